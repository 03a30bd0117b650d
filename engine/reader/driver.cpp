// driver: job_run, splits, merges, output naming, progress, cancel and log
// records (see driver.h).
#include "engine/reader/driver.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/outline.h"
#include "engine/reader/copy.h"
#include "engine/reader/job.h"
#include "engine/reader/pagelist.h"
#include "engine/reader/reader.h"
#include "platform/platform.h"

namespace {

// ---- paths ------------------------------------------------------------------

// The canonical form of an existing file (empty when it does not exist).
std::string canonical_existing(const char* path)
{
    if (!path || !*path) return {};
    char* real = realpath(path, nullptr);
    if (!real) return {};
    std::string s(real);
    std::free(real);
    return s;
}

// The canonical folder of a path's last component, with a trailing "/"
// (empty when the folder does not exist), and the last component itself.
std::string canonical_folder(const std::string& path, std::string* base)
{
    size_t slash = path.rfind('/');
    std::string folder(".");
    if (slash != std::string::npos) folder.assign(path, 0, slash + 1);
    if (base) base->assign(path, slash == std::string::npos ? 0 : slash + 1, std::string::npos);
    std::string real = canonical_existing(folder.c_str());
    if (real.empty()) return {};
    if (real.back() != '/') real += '/';
    return real;
}

// ---- run state ----------------------------------------------------------------

struct Run {
    DocContext* job;           // the job's own context
    JobRunReport* report;
    int status = 1;            // first failure of the run, else 1

    void fail(const char* path, int code, const char* detail = nullptr)
    {
        if (status == 1) status = code;
        if (report) {
            ++report->failures;
            if (report->on_failure) report->on_failure(report->user, path ? path : "", code);
            if (report->on_failure_detail) report->on_failure_detail(report->user, path ? path : "", code, detail);
        }
    }
    bool cancelled() const
    {
        const int* flag = job->job.cancel;
        return flag && (*flag == 1 || *flag == 2);
    }
    void progress(int a, int b, const char* s1, const char* s2) const
    {
        if (job->job.progress) job->job.progress(job->job.progress_user, a, b, s1, s2);
    }
};

// Closes a finished output: 1 when it was completely written under its name.
int close_output(DocContext* out)
{
    return doc_close_delete(out) == 1 ? 1 : JOB_WRITE_FAILED;
}

std::string output_name(const DocContext* source, int number)
{
    char suffix[16];
    job_output_suffix(suffix, source->rd.page_count, number);
    const char* prefix = source->job.output_prefix ? source->job.output_prefix : "";
    return std::string(prefix) + suffix;
}

// ---- split ----------------------------------------------------------------------

// One output per page.  1 written; 0 past the last page; JOB_WRITE_FAILED
// when the output could not be made or written.
int split_write_page(Run& run, DocContext* source, JobCopyBuffer* buf, int n, const int32_t* skip)
{
    const int pages = source->rd.page_count;
    if (n > pages) return 0;
    std::string name = output_name(source, n);
    if (name.size() > PLAT_PATH_MAX) return JOB_WRITE_FAILED;
    DocContext* out = doc_new_file(name.c_str());
    if (!out) return JOB_WRITE_FAILED;
    if (n % 10 == 0) run.progress(-1, static_cast<int>(int64_t(n) * 100 / pages), nullptr, nullptr);
    job_reset_defaults(out, 0);
    job_copy_info(source, out);
    JobWorkTable* table = job_work_table_new(out, JOB_WORK_TABLE_ONE_PAGE);
    int32_t id = table ? job_copy_page(source, out, buf, n, skip, table, 1) : -1;
    job_work_table_free(table);
    if (id <= 0) {
        doc_delete(out);  // never completed: nothing appears under the name
        return JOB_WRITE_FAILED;
    }
    return close_output(out);
}

// Index of the first entry of group g (1-based) of a page list, or -1.
int group_start(const int* list, int entries, int g)
{
    int i = 0;
    for (int k = 1; k < g; ++k) {
        while (i < entries && list[i] != -1 && list[i] != 0) ++i;
        if (i >= entries || list[i] == 0) return -1;
        ++i;  // past the -1
    }
    if (i >= entries || list[i] == 0) return -1;
    return i;
}

int group_count(const int* list, int entries)
{
    int g = 0;
    while (group_start(list, entries, g + 1) >= 0) ++g;
    return g;
}

// Result of a range group that names no page of the source.
constexpr int kGroupEmpty = 2;

// One output per page group.  1 written; 0 when the list has no such group;
// kGroupEmpty (nothing written) when none of its pages lies in the source;
// JOB_WRITE_FAILED when the output could not be made or written.
int split_write_range_group(Run& run, DocContext* source, JobCopyBuffer* buf, const int* list, int g,
                            const int32_t* skip, int entries)
{
    int start = group_start(list, entries, g);
    if (start < 0) return 0;
    const int pages = source->rd.page_count;
    // A group none of whose pages lies in the source would be a file without
    // pages, which viewers refuse: no file is written for it.
    bool any = false;
    for (int i = start; i < entries && list[i] != -1 && list[i] != 0 && !any; ++i) any = list[i] <= pages;
    if (!any) return kGroupEmpty;
    std::string name = output_name(source, g);
    if (name.size() > PLAT_PATH_MAX) return JOB_WRITE_FAILED;
    JobWorkTable* table = job_work_table_of(source);
    if (!table) return JOB_WRITE_FAILED;
    job_work_table_clear(table);
    DocContext* out = doc_new_file(name.c_str());
    if (!out) return JOB_WRITE_FAILED;
    job_reset_defaults(out, 0);
    job_copy_info(source, out);
    for (int i = start; i < entries && list[i] != -1 && list[i] != 0; ++i) {
        if (run.cancelled()) break;  // the output keeps the pages copied so far
        int page = list[i];
        if (page > pages) continue;
        if ((i + 1) % 10 == 0) run.progress(-1, static_cast<int>(int64_t(i + 1) * 100 / entries), nullptr, nullptr);
        if (job_copy_page(source, out, buf, page, skip, table, 1) < 0) {
            doc_delete(out);
            return JOB_WRITE_FAILED;
        }
    }
    return close_output(out);
}

// Refuses a split whose outputs would replace its own source.
bool split_would_overwrite_source(const DocContext* source, int outputs)
{
    std::string real_source = canonical_existing(source->rd.input_name);
    if (real_source.empty()) return false;
    std::string base;
    std::string folder = canonical_folder(source->job.output_prefix ? source->job.output_prefix : "", &base);
    if (folder.empty()) return false;
    for (int n = 1; n <= outputs; ++n) {
        char suffix[16];
        job_output_suffix(suffix, source->rd.page_count, n);
        if (folder + base + suffix == real_source) return true;
    }
    return false;
}

void run_split(Run& run, DocContext* source)
{
    JobFields& j = source->job;
    const int pages = source->rd.page_count;
    if (pages < 1 || j.split_type != 1) return;
    const char* input = source->rd.input_name ? source->rd.input_name : "";

    int* list = nullptr;
    int entries = 0;
    int outputs = pages;
    if (j.split_sub == 2) {
        entries = job_parse_page_ranges(j.range_text, &list, pages);
        outputs = entries > 0 ? group_count(list, entries) : 0;
    }

    if (j.split_sub == 2 && entries <= 0) {
        run.fail(input, entries < 0 ? JOB_WRITE_FAILED : JOB_PARAMETER_ERROR);
    } else if (split_would_overwrite_source(source, outputs)) {
        run.fail(input, JOB_PARAMETER_ERROR);
    } else {
        int32_t* skip = job_page_object_numbers(source);
        JobCopyBuffer buf;
        if (!skip || !job_copy_buffer_init(source, &buf)) {
            run.fail(input, JOB_WRITE_FAILED);
        } else if (j.split_sub == 2) {
            int written = 0;
            for (int g = 1;; ++g) {
                int r = split_write_range_group(run, source, &buf, list, g, skip, entries);
                if (r == JOB_WRITE_FAILED) run.fail(output_name(source, g).c_str(), r);
                if (r == 1) ++written;
                if ((r != 1 && r != kGroupEmpty) || run.cancelled()) break;
            }
            // A range text none of whose pages lies in the source wrote nothing.
            if (written == 0 && !run.cancelled() && run.status == 1) run.fail(input, JOB_PARAMETER_ERROR);
        } else {
            for (int n = 1;; ++n) {
                int r = split_write_page(run, source, &buf, n, skip);
                if (r == JOB_WRITE_FAILED) run.fail(output_name(source, n).c_str(), r);
                if (r != 1 || run.cancelled()) break;
            }
        }
        job_copy_buffer_free(&buf);
        std::free(skip);
        job_free_read_buffer(source);
    }
    std::free(list);

    if (j.log_path) {
        std::string shown = std::string(j.output_prefix ? j.output_prefix : "") + "***.pdf";
        job_log_record(1, run.status, input, shown.c_str(), j.log_path);
    }
}

// ---- merge ----------------------------------------------------------------------

// Appends group g of the page list (or, without a list, every page) of a
// merge input.  With a list: 1 appended, 0 no such group; without: 0.
// JOB_WRITE_FAILED when memory ran out.
int merge_append_source_pages(Run& run, DocContext* merge, DocContext* source, JobCopyBuffer* buf,
                              const int* list, int g, const int32_t* skip, int tag, int total)
{
    JobWorkTable* table = job_work_table_of(merge);
    if (!table) return JOB_WRITE_FAILED;
    const int pages = source->rd.page_count;
    if (!list) {
        for (int page = 1; page <= pages; ++page) {
            if (run.cancelled()) break;
            if (page % 10 == 0) run.progress(-2, static_cast<int>(int64_t(page) * 100 / total), nullptr, nullptr);
            if (job_copy_page(source, merge, buf, page, skip, table, tag) < 0) return JOB_WRITE_FAILED;
        }
        return 0;
    }
    int start = group_start(list, total, g);
    if (start < 0) return 0;
    for (int i = start; i < total && list[i] != -1 && list[i] != 0; ++i) {
        if (run.cancelled()) break;
        int position = i + 1;
        int page = list[i];
        if (page > pages) continue;
        if (position % 10 == 0) run.progress(-2, static_cast<int>(int64_t(position) * 100 / total), nullptr, nullptr);
        if (job_copy_page(source, merge, buf, page, skip, table, tag) < 0) return JOB_WRITE_FAILED;
    }
    return 1;
}

// Returns true when the merge output was refused because it is one of the inputs.
bool merge_output_is_input(Run& run, DocContext* merge)
{
    const JobFields& j = merge->job;
    std::string base;
    std::string folder = canonical_folder(merge->file_name ? merge->file_name : "", &base);
    if (folder.empty()) return false;
    std::string real_output = folder + base;
    bool refused = false;
    for (int32_t i = 0; i < j.merge_count; ++i) {
        if (canonical_existing(j.merge_names[i]) != real_output) continue;
        refused = true;
        if (j.log_path) job_log_record(2, JOB_PARAMETER_ERROR, j.merge_names[i], nullptr, j.log_path);
        run.fail(j.merge_names[i], JOB_PARAMETER_ERROR);
    }
    return refused;
}

// Runs the merge; returns false when the output must be discarded (refused,
// not one input could be opened, or no page was appended).
bool run_merge(Run& run, DocContext* merge)
{
    JobFields& j = merge->job;
    const int inputs = j.merge_count;
    const std::string output = merge->file_name ? merge->file_name : "";
    if (inputs >= 1 && j.log_path) job_log_record(2, 1, nullptr, nullptr, j.log_path);
    if (merge_output_is_input(run, merge)) return false;

    bool any_opened = inputs == 0;
    for (int32_t i = 0; i < inputs; ++i) {
        if (run.cancelled()) {
            any_opened = true;  // a cancelled merge keeps what it has
            break;
        }
        const char* name = j.merge_names[i];
        const char* range = j.merge_ranges[i];
        run.progress(inputs, i + 1, name, output.c_str());
        const char* copy = nullptr;
        std::string temp;
        if (reader_is_encrypted(name)) {
            // A file of that name in the shared temporary folder is not
            // ours (the decryption hook makes no copy): it is never deleted.
            temp = plat_temp_dir() + "smtemp.pdf";
            if (job_decrypt_to_temp(name, temp.c_str(), nullptr, nullptr)) copy = temp.c_str();
        }
        int result = JOB_OPEN_FAILED;
        DocContext* source = reader_new_source(name, copy, 0, &result);
        if (!source) {
            int code = result == JOB_BAD_VERSION ? JOB_BAD_VERSION : JOB_OPEN_FAILED;
            if (j.log_path) job_log_record(2, code, name, nullptr, j.log_path);
            run.fail(name, code);
            continue;
        }
        any_opened = true;
        source->job.temp_copy = copy ? 1 : 0;
        const int pages = source->rd.page_count;
        int* list = nullptr;
        int total = pages;
        if (range) {
            int n = job_parse_page_ranges(range, &list, pages);
            if (n > 0) {
                total = n;
            } else {
                std::free(list);  // no entries: every page is taken
                list = nullptr;
            }
        }
        if (j.log_path) job_log_record(2, 1, name, nullptr, j.log_path);
        int32_t* skip = job_page_object_numbers(source);
        JobCopyBuffer buf;
        if (!skip || !job_copy_buffer_init(source, &buf)) {
            run.fail(name, JOB_WRITE_FAILED);
        } else {
            for (int g = 1;; ++g) {
                int r = merge_append_source_pages(run, merge, source, &buf, list, g, skip, i + 1, total);
                if (r == JOB_WRITE_FAILED) run.fail(name, r);
                if (r != 1 || run.cancelled()) break;
            }
        }
        job_copy_buffer_free(&buf);
        std::free(skip);
        std::free(list);
        doc_close_delete(source);
    }
    // Inputs that opened but whose page lists name no page of theirs leave a
    // file without pages, which viewers refuse: it is not written.
    if (inputs > 0 && any_opened && merge->page_count == 0 && !run.cancelled()) {
        run.fail(output.c_str(), JOB_PARAMETER_ERROR);
        return false;
    }
    return any_opened;
}

}  // namespace

// ---- public entries ------------------------------------------------------------

int job_output_suffix(char* out, int page_count, int number)
{
    int width = page_count < 10 ? 1 : page_count < 100 ? 2 : page_count < 1000 ? 3
              : page_count < 10000 ? 4 : page_count < 100000 ? 5 : 6;
    std::snprintf(out, 16, "%0*d.pdf", width, number);
    return 1;
}

const char* job_split_result_text(int status)
{
    if (status >= 1) return "Result=OK\n\n";
    switch (status) {
    case 0: return "Result=Error\nDetail=Parameter error.\n\n";
    case -1: return "Result=Error\nDetail=Open the PDF file failed.\n\n";
    case -2: return "Result=Error\nDetail=Encrypted PDF file.\n\n";
    case -3: return "Result=Error\nDetail=Version too low (must above PDF-1.1).\n\n";
    default: return "Result=Error\nDetail=Abnormity.\n\n";
    }
}

const char* job_merge_result_text(int status)
{
    if (status >= 1) return "\n";
    switch (status) {
    case 0: return " ...Error:Parameter error.\n";
    case -1: return " ...Error:Open the PDF file failed.\n";
    case -2: return " ...Error:Encrypted PDF file.\n";
    case -3: return " ...Error:Version too low (must above PDF-1.1).\n";
    default: return " ...Error:Abnormity.\n";
    }
}

std::string job_log_record_text(int kind, int status, const char* input, const char* output)
{
    PlatTime t{};
    plat_local_time(&t);
    char when[64];
    std::snprintf(when, sizeof when, "%02d-%02d-%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour,
                  t.minute, t.second);
    std::string r;
    if (kind == 1) {
        r = std::string("[Split Convert]\nTime=") + when + "\nInput File=" + (input ? input : "") +
            "\nOutput File=" + (output ? output : "") + "\n" + job_split_result_text(status);
    } else if (kind == 2) {
        if (!input && !output) r = std::string("[Merge Convert]\nTime=") + when + "\n";
        else if (input && !output) r = std::string("Input File=") + input + job_merge_result_text(status);
        // The footer carries the output's own result: "\n" when it was written.
        else if (output && !input) r = std::string("Output File=") + output + job_merge_result_text(status) + "Finish.\n\n";
    }
    return r;
}

void job_log_append(const std::string& record, const char* log_path)
{
    if (record.empty()) return;
    // A failure is kept by the platform for the program to report.
    plat_append_locked(log_path && *log_path ? std::string(log_path) : plat_log_dir() + "Error.log", record, nullptr);
}

void job_log_record(int kind, int status, const char* input, const char* output, const char* log_path)
{
    job_log_append(job_log_record_text(kind, status, input, output), log_path);
}

int job_run(int handle)
{
    return job_run_report(handle, nullptr);
}

int job_run_report(int handle, JobRunReport* report)
{
    DocContext* ctx = job_handle_lookup(handle);
    if (!ctx) return 0;
    Run run{ctx, report};
    bool keep_output = true;
    const int mode = ctx->rd.mode;
    if (mode == JOB_MODE_SOURCE) {
        run_split(run, ctx);
    } else if (mode == JOB_MODE_MERGE_OUTPUT) {
        keep_output = run_merge(run, ctx);
    }

    // A page of the job's own document that is still open ends here, with
    // its pending bookmark.
    if (ctx->job.page_open) {
        if (ctx->job.bookmark[0]) outline_add(ctx, ctx->job.bookmark, 0, 1);
        doc_end_page(ctx);
        ctx->job.page_open = 0;
    }

    // The log path outlives the reset: the merge footer follows the close.
    std::string log_path = ctx->job.log_path ? ctx->job.log_path : "";
    std::string output = ctx->file_name ? ctx->file_name : "";
    const bool merge_logged = mode == JOB_MODE_MERGE_OUTPUT && ctx->job.merge_count >= 1 && !log_path.empty();
    job_reset_defaults(ctx, 0);
    job_handle_free(handle);
    int closed = 1;
    if (mode == JOB_MODE_SOURCE || keep_output) {
        closed = doc_close_delete(ctx);
    } else {
        doc_delete(ctx);  // refused or empty merge: no output file
    }
    if (mode != JOB_MODE_SOURCE && keep_output && closed != 1) run.fail(output.c_str(), JOB_WRITE_FAILED);
    if (merge_logged)
        job_log_record(2, keep_output && closed == 1 ? 1 : (closed != 1 ? JOB_WRITE_FAILED : run.status),
                       nullptr, output.c_str(), log_path.c_str());
    return 1;
}
