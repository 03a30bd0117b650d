// Result-log records and their append; see result_log.h.
#include "desktop/core/result_log.h"

#include <cstdio>
#include <mutex>

#include "platform/platform.h"

namespace folio_desktop {

namespace {

// Serializes appends within this process; plat_append_locked takes the file lock for other
// processes.
std::mutex& log_lock()
{
    static std::mutex m;
    return m;
}

// Text of a failed split code. Only split knows -4, and any code not listed reads "Abnormity.".
const char* split_detail(int code)
{
    switch (code) {
    case 0: return "Parameter error.";
    case -1: return "Open the PDF file failed.";
    case -2: return "Encrypted PDF file.";
    case -3: return "Version incompatibly.";
    case -4: return "The folder is too longer.";
    default: return "Abnormity.";
    }
}

const char* merge_detail(int code)
{
    switch (code) {
    case 0: return "Parameter error.";
    case -1: return "Open the PDF file failed.";
    case -2: return "Encrypted PDF file.";
    case -3: return "Version incompatibly.";
    default: return "Abnormity.";
    }
}

}  // namespace

// Month first, then day and year. 64 bytes hold even out-of-range fields, and snprintf truncates
// rather than overflowing.
std::string LogTimeText(const PlatTime& t)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour, t.minute,
                  t.second);
    return buf;
}

std::string LogTimeNow()
{
    // Fields start at zero, so any field plat_local_time leaves unset prints as 0.
    PlatTime t{};
    plat_local_time(&t);
    return LogTimeText(t);
}

std::string SplitOutputText(const std::string& prefix, const std::string& source)
{
    // Example: prefix "/out/a" gives "/out/a***.pdf", and an empty prefix uses the source path
    // instead.
    return (prefix.empty() ? source : prefix) + "***.pdf";
}

std::string SplitRecord(const std::string& time, const std::string& input, const std::string& output, int code,
                        const std::string& detail)
{
    // Texts are joined, never used as formats: a "%" in a path stays as it is.
    std::string r = "[Split]\nTime= " + time + "\nInput= " + input + "\nOutput= " + output + "\n";
    if (code >= 1) {
        r += "Result= OK\n";
        if (!detail.empty()) r += "Detail= " + detail + "\n";
    } else {
        r += "Result= Error\nDetail= ";
        // Example: code 0 with no detail gives "Detail= Parameter error.".
        r += detail.empty() ? std::string(split_detail(code)) : detail;
        r += "\n";
    }
    // The blank line ends the record in the log.
    r += "\n";
    return r;
}

std::string SplitStoppedRecord(const std::string& time, const std::string& input, const std::string& output,
                               const std::string& detail)
{
    return "[Split]\nTime= " + time + "\nInput= " + input + "\nOutput= " + output + "\nResult= Stopped\nDetail= " +
           detail + "\n\n";
}

std::string MergeInputStoppedRecord(const std::string& path, const std::string& detail)
{
    return "Input= " + path + " ...Stopped:" + detail + "\n";
}

std::string MergeFooterStoppedRecord(const std::string& dest, const std::string& detail)
{
    return "Output= " + dest + "\nStopped: " + detail + "\n\n";
}

std::string MergeHeaderRecord(const std::string& time) { return "[Merge]\nTime= " + time + "\n"; }

std::string MergeInputRecord(const std::string& path, int code, const std::string& detail)
{
    std::string r = "Input= " + path;
    // A detail wins even over code 1, so the input is reported as an error.
    if (!detail.empty()) return r + " ...Error:" + detail + "\n";
    if (code >= 1) return r + "\n";
    return r + " ...Error:" + merge_detail(code) + "\n";
}

std::string MergeFooterRecord(const std::string& dest, const std::string& error)
{
    if (!error.empty()) return "Output= " + dest + " ...Error:" + error + "\n\n";
    return "Output= " + dest + "\nFinish.\n\n";
}

std::vector<std::string> RecordErrors(const std::vector<std::string>& records)
{
    std::vector<std::string> errors;
    static const std::string kError = " ...Error:";
    for (const std::string& rec : records) {
        // A record is a split record only when it begins with "[Split]\n"; every other record is
        // read as merge lines.
        const bool split = rec.rfind("[Split]\n", 0) == 0;
        std::string input;
        bool split_error = false;
        for (size_t at = 0; at < rec.size();) {
            size_t end = rec.find('\n', at);
            if (end == std::string::npos) end = rec.size();
            const std::string line = rec.substr(at, end - at);
            at = end + 1;
            if (split) {
                if (line.rfind("Input= ", 0) == 0) input = line.substr(7);
                if (line == "Result= Error") split_error = true;
                // In a split record, only a Detail that follows "Result= Error" counts, paired
                // with the Input read above it.
                if (split_error && line.rfind("Detail= ", 0) == 0) errors.push_back(input + ": " + line.substr(8));
                continue;
            }
            // "Input= <path> ...Error:<text>" or "Output= <path> ...Error:<text>":
            // a path may hold the marker, the text after the last one never does.
            const size_t from = line.rfind("Input= ", 0) == 0 ? 7 : line.rfind("Output= ", 0) == 0 ? 8 : 0;
            // The last marker splits the line. Example: "Input= a ...Error:b ...Error:c" gives "a
            // ...Error:b: c".
            const size_t mark = line.rfind(kError);
            // from is nonzero only for Input and Output lines, and the marker must come after that
            // prefix.
            if (from && mark != std::string::npos && mark >= from)
                errors.push_back(line.substr(from, mark - from) + ": " + line.substr(mark + kError.size()));
        }
    }
    return errors;
}

std::string ResultLogBytes(const std::vector<std::string>& records)
{
    std::string out;
    for (const std::string& rec : records) {
        for (char c : rec) {
            // Only "\n" is rewritten; other bytes, including "\r", pass through unchanged.
            if (c == '\n') out += "\r\n";
            else out += c;
        }
    }
    return out;
}

bool AppendResultLog(const std::string& path, const std::vector<std::string>& records, std::string* error)
{
    // No records means nothing is written and no lock is taken.
    if (records.empty()) return true;
    std::string bytes = ResultLogBytes(records);
    // One block under the process-wide lock (two runs of this process) and
    // the file lock plat_append_locked takes (another process).  The log
    // lies in a folder others may be able to write: it is never written
    // through a link, and only a regular file is written.
    std::lock_guard<std::mutex> hold(log_lock());
    std::string why;
    // Only a return of 1 counts as written. Links are refused, so the log is never written through
    // a symbolic link.
    if (plat_append_locked(path, bytes, &why, PlatLinks::Refuse) == 1) return true;
    if (error) *error = "The result log was not written: " + why;
    return false;
}

}  // namespace folio_desktop
