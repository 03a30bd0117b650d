// result_log: the records of a run and their append to the result log.
//
// A run collects records as texts whose lines end with "\n"; at the end
// AppendResultLog writes them in order, every "\n" as CR LF, as one block in
// one write under a process-wide lock (and an advisory file lock), so that
// two runs never interleave.  Paths and texts given by the user are
// arguments of fixed formats and reach the file byte for byte ("%" stays).
// Passwords never appear in a record.
#pragma once
#include <string>
#include <vector>

struct PlatTime;

namespace folio_desktop {

// "MM-DD-YYYY hh:mm:ss" of the given time.
std::string LogTimeText(const PlatTime& t);
// The same for the current local time (platform clock; tests replace it
// with plat_set_time_source).
std::string LogTimeNow();

// Split record: "[Split]\nTime= ..\nInput= ..\nOutput= ..\n" and the result
// text of code (1 OK, 0 parameter error, -1 open failed, -2 encrypted, -3
// version, -4 folder too long, below -4 abnormity).  A non-empty detail
// replaces the code's detail line: with code 1 it is added as
// "Detail= <detail>\n" after "Result= OK"; with a failure code it is the
// "Detail= " text.  Codes above 1 count as 1.
std::string SplitRecord(const std::string& time, const std::string& input,
                        const std::string& output, int code,
                        const std::string& detail = std::string());
// Split record of a job stopped by the user before it was completed:
// "[Split]..Output= ..\nResult= Stopped\nDetail= <detail>\n\n".
std::string SplitStoppedRecord(const std::string& time, const std::string& input,
                               const std::string& output, const std::string& detail);
// The output text of a split record: prefix (or the source when the prefix
// is empty) followed by "***.pdf".
std::string SplitOutputText(const std::string& prefix, const std::string& source);

// Merge header "[Merge]\nTime= ..\n".
std::string MergeHeaderRecord(const std::string& time);
// Merge input "Input= <path>" and the text of code (1 "\n", 0, -1, -2, -3,
// below -3 " ...Error:<text>.\n"); a non-empty detail gives
// " ...Error:<detail>\n" instead.
std::string MergeInputRecord(const std::string& path, int code,
                             const std::string& detail = std::string());
// Merge input stopped before all its pages were copied:
// "Input= <path> ...Stopped:<detail>\n".
std::string MergeInputStoppedRecord(const std::string& path, const std::string& detail);
// Merge footer of a destination whose merge was stopped before it was
// completed: "Output= <dest>\nStopped: <detail>\n\n".
std::string MergeFooterStoppedRecord(const std::string& dest, const std::string& detail);
// Merge footer "Output= <dest>\nFinish.\n\n"; with a non-empty error
// "Output= <dest> ...Error:<error>\n\n" (the destination was not written).
std::string MergeFooterRecord(const std::string& dest, const std::string& error = std::string());

// The errors the records tell, one text each, "<file>: <reason>": the
// Detail of a split record whose result is an error (with its Input), and
// every merge input or footer marked " ...Error:".  Stopped jobs are no
// errors.
std::vector<std::string> RecordErrors(const std::vector<std::string>& records);

// The bytes a block of records becomes in the file ("\n" -> CR LF).
std::string ResultLogBytes(const std::vector<std::string>& records);

// Appends the records to the log at path as one block.  Nothing (and true)
// for no records.  False when the file cannot be opened or written, or is
// not a regular file of its own (a symbolic link, a file with other hard
// links of the user, a device: never written), with
// "The result log was not written: <path>: <reason>" in *error (when not
// null); the records are then dropped.
bool AppendResultLog(const std::string& path, const std::vector<std::string>& records,
                     std::string* error = nullptr);

}  // namespace folio_desktop
