// runner: the console program's runner and log (see runner.h).
#include "console/runner.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/lex.h"
#include "engine/reader/driver.h"
#include "engine/reader/job.h"
#include "engine/reader/reader.h"
#include "platform/platform.h"
#include "platform/probe.h"

namespace {

// The log is a path the user typed (-LOG), or "Error.log" in the log folder.
// A symbolic link there is followed only when the user (or root) made it: a
// link someone else planted in a folder they can write is refused, while a
// user's own link to their log keeps working.  The engine appends its merge
// records under the same rule.
constexpr PlatLinks kConsoleLogLinks = PlatLinks::FollowTrusted;

// The reason texts of the split log lines.
const char* reason_text(int result)
{
    if (result >= 1) return "Convert OK.";
    switch (result) {
    case 0: return "Parameter error.";
    case -1: return "Open the PDF file failed.";
    case -2: return "Cryptographic PDF file.";
    case -3: return "Version too low (must above PDF-1.1).";
    default: return "Abnormity.";
    }
}

void print_line(const std::string& subject, const std::string& what)
{
    std::fprintf(stderr, "foliocli: %s: %s\n", subject.c_str(), what.c_str());
}

// The system's text of an errno in lower case, as the run's own details
// are written.
std::string system_text(int err)
{
    std::string text = std::strerror(err);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

void print_too_long(const std::string& path)
{
    std::fprintf(stderr, "foliocli: path longer than %zu bytes refused: %.60s...\n", PLAT_PATH_MAX, path.c_str());
}

// Collects the failures of one job run, with what the engine knows about them.
struct Failure {
    std::string path;
    int code;
    std::string detail;  // empty when the engine gave none
};
struct FailureList {
    std::vector<Failure> items;
    static void add(void* user, const char* path, int code, const char* detail)
    {
        static_cast<FailureList*>(user)->items.push_back({path ? path : "", code, detail ? detail : ""});
    }
    JobRunReport report()
    {
        JobRunReport r;
        r.on_failure_detail = &FailureList::add;
        r.user = this;
        return r;
    }
};

std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// True when one of the split outputs prefix + digits + ".pdf" is the file
// at target (which need not exist).
bool is_split_output(const std::string& prefix, const std::string& target)
{
    std::string resolved_prefix = plat_resolve_path(prefix);
    if (!prefix.empty() && prefix.back() == '/' && resolved_prefix.back() != '/') resolved_prefix += '/';
    std::string t = plat_resolve_path(target);
    if (t.size() <= resolved_prefix.size() || t.compare(0, resolved_prefix.size(), resolved_prefix) != 0) return false;
    std::string rest = t.substr(resolved_prefix.size());
    size_t digits = rest.find_first_not_of("0123456789");
    return digits >= 1 && digits <= 6 && rest.substr(digits) == ".pdf";
}

// The words for a failure of a job run.
std::string failure_text(const Failure& f, const std::string& input, const std::string& output)
{
    if (!f.detail.empty()) return f.detail;
    if (f.code == JOB_OPEN_FAILED || f.code == JOB_BAD_VERSION) return source_problem(f.path, f.code);
    if (f.code == JOB_WRITE_FAILED && f.path != input) return output_problem(f.path);
    if (f.code == JOB_PARAMETER_ERROR && !output.empty() && plat_same_file(f.path, output))
        return "the output would replace its source";
    return reason_text(f.code);
}

const char* kUsage =
    "foliocli - split and merge PDF files\n"
    "\n"
    "  foliocli -SPE in.pdf [prefix]          one file per page\n"
    "  foliocli -SPR in.pdf ranges [prefix]   one file per range group, e.g. \"1-3;5,7;9-\" or \"per 2\"\n"
    "  foliocli -SPB in.pdf n [prefix]        as -SPE\n"
    "  foliocli -SPF in.pdf n [prefix]        as -SPE\n"
    "  foliocli -MER -I a.pdf [ranges] -I b.pdf [ranges] -O out.pdf\n"
    "  foliocli -MER -I a.pdf -I b.pdf -O -   merge to standard output\n"
    "  foliocli ... -LOG log.txt              append result records to log.txt\n"
    "\n"
    "The default prefix of in.pdf is in/in (files in/in1.pdf, in/in2.pdf, ...).\n"
    "Exit code 0 when every job succeeded, 1 otherwise; each failure is named on\n"
    "standard error.  See help.html for details.\n";

}  // namespace

std::string split_log_line(int result, const std::string& input, const std::string& shown_output)
{
    return "Split convert.\nInput  file:" + input + "\nOutput file:" + shown_output + "\n" +
           (result >= 1 ? std::string("Convert OK.\n\n") : std::string("Error:") + reason_text(result) + "\n\n");
}

void add_split_log_line(std::vector<std::string>* lines, int result, const std::string& input,
                        const std::string& shown_output)
{
    lines->push_back(split_log_line(result, input, shown_output));
}

int write_log_list(const std::vector<std::string>& lines, const std::string& log_path, std::string* error)
{
    if (lines.empty()) return 1;
    std::string block;
    for (const auto& line : lines) block += line;
    // The default folder is made only now, when there is something to write.
    std::string path = log_path.empty() ? plat_log_dir() + "Error.log" : log_path;
    return plat_append_locked(path, block, error, kConsoleLogLinks);
}

std::vector<std::string> make_output_dirs(const std::string& path, int* error)
{
    return plat_make_output_dirs(path, error);
}

void remove_empty_dirs(const std::vector<std::string>& made)
{
    // rmdir removes only empty folders: one with content stays.
    for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
}

std::string exe_dir_file(const std::string& name)
{
    return plat_exe_dir() + name;
}

std::string source_refusal(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (S_ISFIFO(st.st_mode)) return "is a FIFO, not a regular file";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a regular file";
    if (S_ISSOCK(st.st_mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}

namespace {

// What the offset after the last "startxref" of the file leads to.
enum class XrefStart {
    Unknown,  // no "startxref" with an offset inside the file
    Table,    // an "xref" table (also when counted from the header)
    Stream,   // a cross-reference stream object
    Nothing,  // anything else: the file is damaged
};

XrefStart xref_start(const std::string& path, off_t size, size_t header_at)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return XrefStart::Unknown;
    char tail[1024];
    off_t from = size > static_cast<off_t>(sizeof tail) ? size - static_cast<off_t>(sizeof tail) : 0;
    ssize_t n = ::pread(fd, tail, sizeof tail, from);
    XrefStart result = XrefStart::Unknown;
    const std::string text(tail, n > 0 ? static_cast<size_t>(n) : 0);
    const size_t at = text.rfind("startxref");
    const long long offset = at == std::string::npos ? -1 : std::strtoll(text.c_str() + at + 9, nullptr, 10);
    if (offset >= 0 && offset < size) {
        // Offsets may count from the header when junk stands before it.
        const long long starts[2] = {offset,
                                     header_at > 0 && header_at < 16 ? offset + static_cast<long long>(header_at) : -1};
        result = XrefStart::Nothing;
        for (long long start : starts) {
            char head[4096];
            ssize_t got = start < 0 ? 0 : ::pread(fd, head, sizeof head, static_cast<off_t>(start));
            if (got <= 0) continue;
            const size_t m = static_cast<size_t>(got);
            const size_t i = lex_skip_white(head, m, 0);
            size_t body = 0;
            if (m - i >= 4 && ::strncasecmp(head + i, "xref", 4) == 0) {  // as the reader finds it
                result = XrefStart::Table;
                break;
            }
            if (!lex_read_header(head, m, i, nullptr, nullptr, &body)) continue;
            const size_t open = lex_dict_open(head, m, body);
            const size_t type = open == LEX_NONE ? LEX_NONE : lex_dict_value(head, m, open, "/Type");
            if (type != LEX_NONE && lex_name_at(head, m, type, "/XRef")) result = XrefStart::Stream;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace

std::string source_problem(const std::string& path, int code)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
    std::string refusal = source_refusal(path);
    if (!refusal.empty()) return refusal;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::strerror(errno);
    char head[1024];
    ssize_t n = ::read(fd, head, sizeof head);
    int read_errno = errno;
    ::close(fd);
    if (n < 0) return std::strerror(read_errno);
    std::string text(head, n > 0 ? static_cast<size_t>(n) : 0);
    size_t at = text.find("%PDF-");
    if (at == std::string::npos) return n == 0 ? "empty file, not a PDF file" : "not a PDF file";
    std::string version;
    for (size_t i = at + 5; i < text.size() && version.size() < 8; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isdigit(c) && c != '.') break;
        version += static_cast<char>(c);
    }
    bool readable_version = version.size() == 3 && version[0] == '1' && version[1] == '.' && version[2] >= '1' &&
                            version[2] <= '6';
    // A readable version refused: the header is not where a PDF file has
    // it (other bytes before it that readers differ on).
    if (code == JOB_BAD_VERSION && readable_version)
        return "no PDF header at the start of the file (" + std::to_string(at) +
               " bytes of other data before \"%PDF-\")";
    if (code == JOB_BAD_VERSION || !readable_version)
        return "PDF " + (version.empty() ? std::string("of unknown version") : version) +
               " is not read by the console program";
    if (reader_is_encrypted(path.c_str()) == 1) return "encrypted PDF files are not read by the console program";
    switch (xref_start(path, st.st_size, at)) {
    case XrefStart::Stream: return "cross-reference streams are not read by the console program";
    case XrefStart::Nothing: return "damaged PDF file: its startxref offset leads to no cross-reference section";
    default: return "damaged PDF file, or a structure the console program does not read";
    }
}

std::string output_problem(const std::string& path)
{
    if (path.empty()) return "no output file";
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "is a directory";
    std::string folder = folder_of(path);
    if (::stat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? "output folder does not exist" : std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "output folder is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    size_t slash = path.rfind('/');
    size_t base = slash == std::string::npos ? path.size() : path.size() - slash - 1;
    if (path.size() > PLAT_PATH_MAX || base > static_cast<size_t>(name_max > 0 ? name_max : 255))
        return std::strerror(ENAMETOOLONG);
    return "the output could not be written";
}

std::string log_problem(const std::string& path)
{
    if (path.size() > PLAT_PATH_MAX) return "path too long";
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return "is a directory";
        return plat_append_refusal(path, kConsoleLogLinks);
    }
    if (errno != ENOENT) return std::strerror(errno);
    std::string folder = folder_of(path);
    if (::stat(folder.c_str(), &st) != 0) return errno == ENOENT ? "log folder does not exist" : std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "log folder is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return {};
}

std::string log_clash(const JobTable& table, const std::string& log_path)
{
    if (log_path.empty()) return {};
    for (const auto& r : table.records) {
        bool split = r.kind >= JOB_RECORD_SPLIT_PAGES && r.kind <= JOB_RECORD_SPLIT_F;
        if (!split && r.kind != JOB_RECORD_MERGE_INPUT) continue;
        if (plat_same_file(log_path, r.input)) return "the log would change " + r.input + ", a source of the command line";
        bool output = split ? is_split_output(r.output, log_path)
                            : !r.output.empty() && r.output != "-" && plat_same_file(log_path, r.output);
        if (output) return "the log would be written into an output of the command line";
    }
    return {};
}

namespace {

// Runs a split job and reports its failures; the result for its log line.
int split_job(const std::string& input, const char* range_text, const std::string& prefix)
{
    if (input.size() > PLAT_PATH_MAX || prefix.size() + 16 > PLAT_PATH_MAX) {
        print_too_long(input.size() > PLAT_PATH_MAX ? input : prefix);
        return JOB_PARAMETER_ERROR;
    }
    // A FIFO or a device would be read for ever: it never reaches the engine.
    std::string refusal = source_refusal(input);
    if (!refusal.empty()) {
        print_line(input, refusal);
        return JOB_OPEN_FAILED;
    }
    int handle = split_open_source(input.c_str());
    if (handle <= 0) {
        print_line(input, handle < 0 ? source_problem(input, handle) : reason_text(handle));
        return handle;
    }
    // A folder that cannot be made is reported with mkdir's reason: the run
    // only finds the folder missing.
    int dir_error = 0;
    std::vector<std::string> made = make_output_dirs(prefix, &dir_error);
    // A refused range text leaves nothing to split: a parameter error.
    int accepted = job_set_option(handle, JOB_OPT_SPLIT, 1, range_text ? 2 : 1, range_text, prefix.c_str());
    FailureList failures;
    JobRunReport report = failures.report();
    job_run_report(handle, &report);
    // Folders made for this job that stayed empty go again.
    remove_empty_dirs(made);
    if (!accepted) {
        print_line(input, std::string("range text not accepted: \"") + (range_text ? range_text : "") + "\"");
        return JOB_PARAMETER_ERROR;
    }
    if (failures.items.empty()) return handle;
    const Failure& f = failures.items.front();
    std::string what;
    if (dir_error != 0 && f.code == JOB_WRITE_FAILED && f.path != input) what = system_text(dir_error);
    else if (!f.detail.empty()) what = f.detail;
    else if (f.code == JOB_PARAMETER_ERROR && is_split_output(prefix, input)) what = "the output would replace its source";
    else if (f.code == JOB_PARAMETER_ERROR && range_text)
        what = std::string("no page of the range text \"") + range_text + "\" lies in the source";
    else what = failure_text(f, input, "");
    print_line(f.path.empty() ? input : f.path, what);
    return f.code;
}

}  // namespace

int run_split_job(const std::string& input, const char* range_text, const std::string& prefix)
{
    return split_job(input, range_text, prefix);
}

int run_jobs(const JobTable& table, std::vector<std::string>* lines, bool logging, const std::string& log_path)
{
    int failed = 0;
    const auto& records = table.records;
    for (const auto& r : records) {
        if (r.kind < JOB_RECORD_SPLIT_PAGES || r.kind > JOB_RECORD_SPLIT_F) continue;
        const char* range = r.kind == JOB_RECORD_SPLIT_RANGES && r.has_range ? r.range.c_str() : nullptr;
        int result = run_split_job(r.input, range, r.output);
        if (result <= 0) ++failed;
        if (logging) {
            std::string shown = (r.output.empty() ? r.input : r.output) + "***.pdf";
            add_split_log_line(lines, result > 0 ? 1 : result, r.input, shown);
        }
    }

    // Found only when a merge writes to it, so that no folder is made for a
    // log that is never written.
    std::string engine_log;
    for (size_t i = 0; i < records.size();) {
        const JobRecord& first = records[i];
        if (first.kind != JOB_RECORD_MERGE_INPUT) {
            ++i;
            continue;
        }
        // Consecutive merge inputs with the same output (compared exactly) form one job.
        size_t group_end = i;
        while (group_end < records.size() && records[group_end].kind == JOB_RECORD_MERGE_INPUT &&
               records[group_end].output == first.output)
            ++group_end;
        const std::string& output = first.output;
        if (output.empty()) {
            print_line(first.input, "merge without output file (-O file)");
            ++failed;
            i = group_end;
            continue;
        }
        if (output.size() > PLAT_PATH_MAX) {
            print_too_long(output);
            ++failed;
            i = group_end;
            continue;
        }
        int handle = merge_create_document(output.c_str());
        if (handle <= 0) {
            print_line(output, output_problem(output));  // one line for the whole merge
            ++failed;
            i = group_end;
            continue;
        }
        if (logging) {
            if (engine_log.empty()) engine_log = log_path.empty() ? plat_log_dir() + "Error.log" : log_path;
            job_set_option(handle, JOB_OPT_LOG_PATH, 0, 0, engine_log.c_str(), nullptr);
        }
        size_t k = i;
        bool refused = false;
        for (; k < group_end; ++k) {
            const JobRecord& r = records[k];
            const char* range = r.has_range ? r.range.c_str() : nullptr;
            if (r.input.size() > PLAT_PATH_MAX) {
                print_too_long(r.input);
                refused = true;
                continue;
            }
            std::string refusal = source_refusal(r.input);
            if (!refusal.empty()) {
                print_line(r.input, refusal);
                refused = true;
                continue;
            }
            // Every input handed over is in the job, refused or not: the
            // run reports an input whose range text was refused, at its
            // place in the log; nothing is printed here.
            if (job_set_option(handle, JOB_OPT_MERGE_INPUT, 0, 0, r.input.c_str(), range) <= 0) refused = true;
        }
        FailureList failures;
        JobRunReport report = failures.report();
        job_run_report(handle, &report);
        std::vector<std::string> printed;
        for (const auto& f : failures.items) {
            std::string what = failure_text(f, "", output);
            if (f.code == JOB_PARAMETER_ERROR && f.detail.empty() && f.path != output) {
                // An input refused for its range text.
                for (size_t m = i; m < group_end; ++m)
                    if (records[m].input == f.path && records[m].has_range)
                        what = "range text not accepted: \"" + records[m].range + "\"";
            }
            std::string line = f.path + ": " + what;
            if (std::find(printed.begin(), printed.end(), line) != printed.end()) continue;
            printed.push_back(line);
            std::fprintf(stderr, "foliocli: %s\n", line.c_str());
        }
        if (refused || !failures.items.empty()) ++failed;
        i = group_end;
    }
    return failed;
}

int run_command_line(int argc, const char* const* argv)
{
    CommandLine cl = parse_command_line(argc, argv);
    int failed = 0;
    for (const auto& problem : cl.problems) {
        std::fprintf(stderr, "foliocli: %s\n", problem.c_str());
        ++failed;
    }
    if (cl.table.dropped > 0) {
        std::string names;
        for (const auto& g : cl.table.dropped_groups) names += (names.empty() ? "" : "; ") + g;
        std::fprintf(stderr, "foliocli: more than %d jobs: dropped %s\n", JOB_TABLE_SIZE, names.c_str());
        ++failed;
    }
    if (cl.logging && !cl.log_path.empty()) {
        std::string problem = log_clash(cl.table, cl.log_path);
        if (problem.empty()) problem = log_problem(cl.log_path);
        if (!problem.empty()) {
            print_line(cl.log_path, "log refused: " + problem);
            cl.logging = false;
            ++failed;
        }
    }
    plat_append_take_failure();  // only this run's appends count
    std::vector<std::string> lines;
    failed += run_jobs(cl.table, &lines, cl.logging, cl.log_path);
    if (cl.logging) write_log_list(lines, cl.log_path);
    std::string log_failure = plat_append_take_failure();
    if (!log_failure.empty()) {
        std::fprintf(stderr, "foliocli: %s (log not written)\n", log_failure.c_str());
        ++failed;
    }
    return failed == 0 ? 0 : 1;
}

int foliocli_main(int argc, const char* const* argv)
{
    if (argc <= 1) {
        struct stat st;
        bool opened = ::stat("help.html", &st) == 0 && S_ISREG(st.st_mode) && plat_open_with_shell("help.html");
        if (!opened) std::fputs(kUsage, stdout);
        return 0;
    }
    return run_command_line(argc, argv);
}
