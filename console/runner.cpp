// runner: the console program's runner and log (see runner.h).
#include "console/runner.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "engine/reader/driver.h"
#include "engine/reader/job.h"
#include "platform/platform.h"

namespace {

// The reason texts of the split log lines, also used on standard error.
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

void print_failure(const std::string& path, int code)
{
    std::fprintf(stderr, "foliocli: %s: %s\n", path.c_str(), reason_text(code));
}

void print_too_long(const std::string& path)
{
    std::fprintf(stderr, "foliocli: path longer than %zu bytes refused: %.60s...\n", PLAT_PATH_MAX, path.c_str());
}

// Collects the failures of one job run.
struct FailureList {
    std::vector<std::pair<std::string, int>> items;
    static void add(void* user, const char* path, int code)
    {
        static_cast<FailureList*>(user)->items.emplace_back(path ? path : "", code);
    }
};

const char* kUsage =
    "foliocli - split and merge PDF files\n"
    "\n"
    "  foliocli -SPE in.pdf [prefix]          one file per page\n"
    "  foliocli -SPR in.pdf ranges [prefix]   one file per range group, e.g. \"1-3;5,7;9-\" or \"per 2\"\n"
    "  foliocli -SPB in.pdf n [prefix]        as -SPE\n"
    "  foliocli -SPF in.pdf n [prefix]        as -SPE\n"
    "  foliocli -MER -I a.pdf [ranges] -I b.pdf [ranges] -O out.pdf\n"
    "  foliocli ... -LOG log.txt              append result records to log.txt\n"
    "\n"
    "The default prefix of in.pdf is in/in (files in/in1.pdf, in/in2.pdf, ...).\n"
    "See help.html for details.\n";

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

void write_log_list(const std::vector<std::string>& lines, const std::string& log_path)
{
    if (lines.empty()) return;
    std::string path = log_path.empty() ? plat_log_dir() + "Error.log" : log_path;
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (!f) return;
    for (const auto& line : lines) std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}

void make_output_dirs(const std::string& path)
{
    for (size_t i = path.find('/'); i != std::string::npos; i = path.find('/', i + 1)) {
        if (i == 0) continue;  // the root folder
        ::mkdir(path.substr(0, i).c_str(), 0777);
    }
}

std::string exe_dir_file(const std::string& name)
{
    return plat_exe_dir() + name;
}

namespace {

// Runs a split job and reports its failures; the result for its log line.
int split_job(const std::string& input, const char* range_text, const std::string& prefix)
{
    if (input.size() > PLAT_PATH_MAX || prefix.size() + 16 > PLAT_PATH_MAX) {
        print_too_long(input.size() > PLAT_PATH_MAX ? input : prefix);
        return JOB_PARAMETER_ERROR;
    }
    int handle = split_open_source(input.c_str());
    if (handle <= 0) {
        print_failure(input, handle);
        return handle;
    }
    make_output_dirs(prefix);
    // A refused range text leaves nothing to split: a parameter error.
    int accepted = job_set_option(handle, JOB_OPT_SPLIT, 1, range_text ? 2 : 1, range_text, prefix.c_str());
    FailureList failures;
    JobRunReport report;
    report.on_failure = &FailureList::add;
    report.user = &failures;
    job_run_report(handle, &report);
    int result = handle;
    if (!accepted) result = JOB_PARAMETER_ERROR;
    else if (!failures.items.empty()) result = failures.items.front().second;
    if (result <= 0) print_failure(input, result);
    return result;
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

    const std::string engine_log = log_path.empty() ? plat_log_dir() + "Error.log" : log_path;
    for (size_t i = 0; i < records.size();) {
        const JobRecord& first = records[i];
        if (first.kind != JOB_RECORD_MERGE_INPUT) {
            ++i;
            continue;
        }
        if (first.output.size() > PLAT_PATH_MAX) {
            print_too_long(first.output);
            ++failed;
            ++i;
            continue;
        }
        int handle = first.output.empty() ? 0 : merge_create_document(first.output.c_str());
        if (handle <= 0) {
            print_failure(first.output.empty() ? first.input : first.output, JOB_PARAMETER_ERROR);
            ++failed;
            ++i;
            continue;
        }
        if (logging) job_set_option(handle, JOB_OPT_LOG_PATH, 0, 0, engine_log.c_str(), nullptr);
        size_t k = i;
        bool refused = false;
        // Consecutive merge inputs with the same output (compared exactly) form one job.
        for (; k < records.size() && records[k].kind == JOB_RECORD_MERGE_INPUT && records[k].output == first.output; ++k) {
            const JobRecord& r = records[k];
            const char* range = r.has_range ? r.range.c_str() : nullptr;
            if (r.input.size() > PLAT_PATH_MAX) {
                print_too_long(r.input);
                refused = true;
                continue;
            }
            if (job_set_option(handle, JOB_OPT_MERGE_INPUT, 0, 0, r.input.c_str(), range) <= 0) {
                print_failure(r.input, JOB_PARAMETER_ERROR);
                refused = true;
            }
        }
        FailureList failures;
        JobRunReport report;
        report.on_failure = &FailureList::add;
        report.user = &failures;
        job_run_report(handle, &report);
        for (const auto& f : failures.items) print_failure(f.first, f.second);
        if (refused || !failures.items.empty()) ++failed;
        i = k;
    }
    return failed;
}

int run_command_line(int argc, const char* const* argv)
{
    CommandLine cl = parse_command_line(argc, argv);
    int failed = 0;
    if (cl.table.dropped > 0) {
        std::fprintf(stderr, "foliocli: more than %d jobs: %d ignored\n", JOB_TABLE_SIZE, cl.table.dropped);
        ++failed;
    }
    std::vector<std::string> lines;
    failed += run_jobs(cl.table, &lines, cl.logging, cl.log_path);
    if (cl.logging) write_log_list(lines, cl.log_path);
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
