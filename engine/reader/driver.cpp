// driver: job_run, splits, merges, output naming, progress, cancel and log
// records (see driver.h).
#include "engine/reader/driver.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/out_append.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/outline.h"
#include "engine/reader/copy.h"
#include "engine/reader/job.h"
#include "engine/reader/job_settings.h"
#include "engine/reader/pagelist.h"
#include "engine/reader/reader.h"
#include "platform/platform.h"

namespace {

// ---- failure details ----------------------------------------------------------

constexpr const char* kReplacesSource = "the output would replace its source";
constexpr const char* kNoFolder = "the output folder does not exist";
constexpr const char* kNoPages = "the source has no pages";
constexpr const char* kPageUnreadable = "the page could not be read from the source";
constexpr const char* kNoPageAdded = "no page was added, so the output was not written";
constexpr const char* kNoInput = "the merge has no input";
constexpr const char* kNoMemory = "memory ran out";
constexpr const char* kPathTooLong = "the output path is too long";
constexpr const char* kSourceChanged = "the source changed while it was read";

// What the system said about a failed output: the text of errno (in lower
// case, like the other details) when it holds one, else a plain statement.
std::string system_detail(int err)
{
    if (!err) return "could not be written";
    std::string text = std::strerror(err);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string no_page_in_range(const char* range)
{
    return std::string("no page of the range text \"") + (range ? range : "") + "\" lies in the source";
}

std::string range_not_accepted(const char* range)
{
    return std::string("range text not accepted: \"") + (range ? range : "") + "\"";
}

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
    JobSettings* record;         // its job settings (null: no settings)
    JobRunReport* report;
    int status = 1;            // first failure of the run, else 1
    bool merge_damaged = false; // a merge input turned out damaged mid-copy
    bool merge_output_lost = false; // a write of the merge output failed: the rest is not copied

    void fail(const char* path, int code, const std::string& detail)
    {
        if (status == 1) status = code;
        if (report) {
            ++report->failures;
            if (report->on_failure) report->on_failure(report->user, path ? path : "", code);
            if (report->on_failure_detail)
                report->on_failure_detail(report->user, path ? path : "", code, detail.empty() ? nullptr : detail.c_str());
        }
    }
    bool cancelled() const
    {
        const int* flag = record ? record->cancel : nullptr;
        return flag && (*flag == 1 || *flag == 2);
    }
    void progress(int a, int b, const char* s1, const char* s2) const
    {
        if (record && record->progress) record->progress(record->progress_user, a, b, s1, s2);
    }
    const char* log_path() const { return record ? record->log_path : nullptr; }

    // The merge record (header, inputs, footer) is made here and appended
    // whole when the merge ends, so that two runs sharing a log never
    // interleave their records.  Meanwhile the record so far, ended as a
    // failed output, is left with the platform for its signal handler.
    std::string merge_record{};
    std::string merge_output{};
    void merge_log(const std::string& text)
    {
        if (!log_path()) return;
        merge_record += text;
        const std::string stopped = merge_record + job_log_record_text(2, JOB_WRITE_FAILED, nullptr, merge_output.c_str());
        plat_pending_log_set(log_path(), stopped.c_str(), kJobLogLinks);
    }
};

// Outcome of one output or one merge input.
struct Outcome {
    int code = 1;              // 1 written; JOB_PARAMETER_ERROR, JOB_WRITE_FAILED
    std::string detail;
};

// Closes a finished output: 1 when it was completely written under its name;
// else JOB_WRITE_FAILED with what the system said.
Outcome close_output(DocContext* out)
{
    errno = 0;
    int closed = doc_close(out);
    // The output keeps the error number of its first failed write (a write
    // long before the close, when the disk filled); errno tells only of the
    // close's own calls.
    int err = out_error(out);
    if (!err) err = errno;
    // The update of a rewritten file says why it failed.
    const char* refusal = out_append_refusal(out);
    std::string detail = refusal ? refusal : system_detail(err);
    doc_delete(out);
    if (closed == 1) return {};
    return {JOB_WRITE_FAILED, detail};
}

// A new output document under name, or null with *failure filled.
DocContext* open_output(const std::string& name, Outcome* failure)
{
    if (name.size() > PLAT_PATH_MAX) {
        *failure = {JOB_WRITE_FAILED, kPathTooLong};
        return nullptr;
    }
    errno = 0;
    DocContext* out = doc_new_file(name.c_str());
    if (!out) *failure = {JOB_WRITE_FAILED, system_detail(errno)};
    return out;
}

const char* output_prefix(const JobSettings* record)
{
    return record && record->output_prefix ? record->output_prefix : "";
}

std::string output_name(const DocContext* source, const JobSettings* record, int number)
{
    char suffix[16];
    job_output_suffix(suffix, source->rd.page_count, number);
    return std::string(output_prefix(record)) + suffix;
}

// ---- split ----------------------------------------------------------------------

// Result of an output that names no page the source can give: nothing written.
constexpr int kNothingWritten = 2;
// Result of an output whose page needs an object the source lists but does
// not hold (a damaged file): nothing written, and the job ends as a damaged
// source with no output of it left.
constexpr int kSourceDamaged = 3;
// The failure of a damaged source: reported on the input, in the words the
// console uses for a source it cannot read.
const Outcome kDamagedSource{JOB_OPEN_FAILED, {}};

// One output per page, without progress reports (the caller makes them).
// 1 written; 0 past the last page; kNothingWritten when the copier refused
// the page (no file; *failure says why); kSourceDamaged when the page needs
// an object the source does not hold (no file); JOB_WRITE_FAILED when the output
// could not be made or written.  Touches nothing but pc and its own output,
// so that several threads may run it on forked page copies.
int write_page_output(PageCopy& pc, const JobSettings* record, int n, Outcome* failure)
{
    DocContext* source = pc.source;
    if (n > source->rd.page_count) return 0;
    DocContext* out = open_output(output_name(source, record, n), failure);
    if (!out) return JOB_WRITE_FAILED;
    job_reset_defaults(out, 0);
    job_copy_info(source, out);
    int32_t id = page_copy_output(&pc, out, 1, 0) ? page_copy_page(&pc, n) : -1;
    page_copy_output_end(&pc);
    if (id <= 0) {
        doc_delete(out);  // never completed: nothing appears under the name
        if (id == JOB_COPY_DAMAGED) {
            *failure = kDamagedSource;
            return kSourceDamaged;
        }
        if (id < 0) {
            *failure = {JOB_WRITE_FAILED, kNoMemory};
            return JOB_WRITE_FAILED;
        }
        *failure = {JOB_PARAMETER_ERROR, kPageUnreadable};
        return kNothingWritten;
    }
    *failure = close_output(out);
    return failure->code;
}

int split_write_page(Run& run, PageCopy& pc, int n, Outcome* failure)
{
    const int pages = pc.source->rd.page_count;
    if (n <= pages && n % 10 == 0) run.progress(-1, static_cast<int>(int64_t(n) * 100 / pages), nullptr, nullptr);
    return write_page_output(pc, run.record, n, failure);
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

// One output per page group.  1 written; 0 when the list has no such group;
// kNothingWritten when none of its pages lies in the source or could be
// copied (a file without pages, which viewers refuse, is never written);
// JOB_WRITE_FAILED when the output could not be made or written.
int split_write_range_group(Run& run, PageCopy& pc, const int* list, int g, int entries, Outcome* failure)
{
    DocContext* source = pc.source;
    int start = group_start(list, entries, g);
    if (start < 0) return 0;
    const int pages = source->rd.page_count;
    bool any = false;
    for (int i = start; i < entries && list[i] != -1 && list[i] != 0 && !any; ++i) any = list[i] <= pages;
    if (!any) return kNothingWritten;
    DocContext* out = open_output(output_name(source, run.record, g), failure);
    if (!out) return JOB_WRITE_FAILED;
    job_reset_defaults(out, 0);
    job_copy_info(source, out);
    if (!page_copy_output(&pc, out, 1, 0)) {
        doc_delete(out);
        *failure = {JOB_WRITE_FAILED, kNoMemory};
        return JOB_WRITE_FAILED;
    }
    for (int i = start; i < entries && list[i] != -1 && list[i] != 0; ++i) {
        if (run.cancelled()) break;  // the output keeps the pages copied so far
        int page = list[i];
        if (page > pages) continue;
        if ((i + 1) % 10 == 0) run.progress(-1, static_cast<int>(int64_t(i + 1) * 100 / entries), nullptr, nullptr);
        if (int32_t id = page_copy_page(&pc, page); id < 0) {
            page_copy_output_end(&pc);
            doc_delete(out);
            if (id == JOB_COPY_DAMAGED) {
                *failure = kDamagedSource;
                return kSourceDamaged;
            }
            *failure = {JOB_WRITE_FAILED, kNoMemory};
            return JOB_WRITE_FAILED;
        }
        // A write failed (the disk is full): the close says why; the rest
        // of the group is not copied into a file that cannot be written.
        if (out_failed(out)) break;
    }
    page_copy_output_end(&pc);
    if (out->page_count == 0) {
        doc_delete(out);
        return kNothingWritten;
    }
    *failure = close_output(out);
    return failure->code;
}

const char* source_input(const DocContext* source)
{
    return source->rd.input_name ? source->rd.input_name : "";
}

// Why a page needed an object the source did not give: the source changed
// under the job, or it is damaged.
Outcome damage_of(DocContext* source)
{
    if (reader_source_changed(source)) return {JOB_OPEN_FAILED, kSourceChanged};
    return kDamagedSource;
}

// Refuses a split whose outputs would replace its own source.
bool split_would_overwrite_source(const DocContext* source, const JobSettings* record, int outputs)
{
    std::string real_source = canonical_existing(source->rd.input_name);
    if (real_source.empty()) return false;
    std::string base;
    std::string folder = canonical_folder(output_prefix(record), &base);
    if (folder.empty()) return false;
    for (int n = 1; n <= outputs; ++n) {
        char suffix[16];
        job_output_suffix(suffix, source->rd.page_count, n);
        if (folder + base + suffix == real_source) return true;
    }
    return false;
}

// Threads of a per-page split: a few, since each output is small and the
// file system takes its share; one below this many pages.
constexpr int kParallelPages = 64;
constexpr unsigned kMaxSplitThreads = 4;

unsigned split_threads(const PageCopy& pc)
{
    if (!pc.source->rd.image || pc.source->rd.page_count < kParallelPages) return 1;
    unsigned n = std::thread::hardware_concurrency();
    return n < 2 ? 1 : std::min(n, kMaxSplitThreads);
}

// A per-page split on several threads.  Workers take page numbers in
// increasing order and write each output completely (under a temporary
// name, renamed when complete); this thread takes their results in page
// order and does what the one-thread loop does with each: the progress
// reports, the failure reports, the cancel flag and the stop after a failed
// output.  An output that a worker finished beyond the page where the run
// stopped is removed again, so the files written are those the one-thread
// loop would have written.  Returns how many files were written, or -1
// when not one worker could be started (memory, threads): the caller then
// runs the one-thread loop.
int split_pages_parallel(Run& run, PageCopy& pc, unsigned threads) noexcept
try {
    const int pages = pc.source->rd.page_count;
    struct Result {
        int r = 0;
        Outcome failure;
        bool done = false;
    };
    std::vector<Result> results(static_cast<size_t>(pages) + 1);
    std::atomic<int> next{1};
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable ready;
    int running = 0;

    std::vector<PageCopy> copies(threads);
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) {
        if (!page_copy_fork(&copies[t], &pc)) break;
        {
            std::lock_guard<std::mutex> hold(lock);
            ++running;
        }
        try {
            workers.emplace_back([&, t] {
            for (;;) {
                if (stop.load()) break;
                int n = next.fetch_add(1);
                if (n > pages) break;
                Outcome failure;
                int r = write_page_output(copies[t], run.record, n, &failure);
                std::lock_guard<std::mutex> hold(lock);
                results[n] = Result{r, failure, true};
                ready.notify_all();
            }
            std::lock_guard<std::mutex> hold(lock);
            --running;
            ready.notify_all();
            });
        } catch (...) {
            // No more threads to be had: go on with those that started.
            std::lock_guard<std::mutex> hold(lock);
            --running;
            break;
        }
    }
    if (workers.empty()) {
        for (PageCopy& c : copies) page_copy_end(&c);
        return -1;
    }

    int written = 0;
    bool damaged = false;
    int last = 0;  // the last page whose result was taken
    for (int n = 1; n <= pages; ++n) {
        Result result;
        {
            std::unique_lock<std::mutex> hold(lock);
            ready.wait(hold, [&] { return results[n].done || running == 0; });
            if (!results[n].done) break;  // no worker could start (memory)
            result = results[n];
        }
        last = n;
        if (n % 10 == 0) run.progress(-1, static_cast<int>(int64_t(n) * 100 / pages), nullptr, nullptr);
        if (result.r == 1) ++written;
        if (result.r == kSourceDamaged) damaged = true;
        else if (result.failure.code != 1)
            run.fail(output_name(pc.source, run.record, n).c_str(), result.failure.code, result.failure.detail);
        if ((result.r != 1 && result.r != kNothingWritten) || run.cancelled()) break;
    }
    stop.store(true);
    for (std::thread& w : workers) w.join();
    for (PageCopy& c : copies) page_copy_end(&c);
    // Outputs finished past the stop are not part of the run; after a
    // damaged page none is.
    for (int n = damaged ? 1 : last + 1; n <= pages; ++n)
        if (results[n].done && results[n].r == 1) std::remove(output_name(pc.source, run.record, n).c_str());
    if (damaged) {
        const Outcome why = damage_of(pc.source);
        run.fail(source_input(pc.source), why.code, why.detail);
        return 0;
    }
    return written;
} catch (...) {
    // Memory ran out before a worker started (the tables above): nothing was
    // written yet, so the one-thread loop can do the whole split.
    return -1;
}

// Runs the outputs of a split through one page copy; returns how many
// files were written.
int split_outputs(Run& run, PageCopy& pc, const int* list, int entries)
{
    if (run.record->split_sub != 2) {
        unsigned threads = split_threads(pc);
        if (threads > 1) {
            int written = split_pages_parallel(run, pc, threads);
            if (written >= 0) return written;
        }
    }
    const JobSettings& j = *run.record;
    int written = 0;
    std::vector<int> done;  // the outputs written
    for (int n = 1;; ++n) {
        Outcome failure;
        int r = j.split_sub == 2 ? split_write_range_group(run, pc, list, n, entries, &failure)
                                 : split_write_page(run, pc, n, &failure);
        if (r == kSourceDamaged) {
            // Part of the source is lost: no output of it stands as if whole.
            for (int k : done) std::remove(output_name(pc.source, run.record, k).c_str());
            const Outcome why = damage_of(pc.source);
            run.fail(source_input(pc.source), why.code, why.detail);
            return 0;
        }
        if (r == 1) {
            ++written;
            done.push_back(n);
        }
        if (failure.code != 1) run.fail(output_name(pc.source, run.record, n).c_str(), failure.code, failure.detail);
        reader_piece_trim(pc.source);  // a large source keeps a bounded part of itself
        if ((r != 1 && r != kNothingWritten) || run.cancelled()) break;
    }
    return written;
}

void run_split(Run& run, DocContext* source)
{
    if (!run.record || run.record->split_type != 1) return;
    const JobSettings& j = *run.record;
    const int pages = source->rd.page_count;
    const char* input = source->rd.input_name ? source->rd.input_name : "";

    int* list = nullptr;
    int entries = 0;
    int outputs = pages;
    if (pages >= 1 && j.split_sub == 2) {
        entries = job_parse_page_ranges(j.range_text, &list, pages);
        outputs = entries > 0 ? group_count(list, entries) : 0;
    }

    if (pages < 1) {
        // A source without pages gives no file: nothing to split.
        run.fail(input, JOB_PARAMETER_ERROR, kNoPages);
    } else if (j.split_sub == 2 && entries <= 0) {
        if (entries < 0) run.fail(input, JOB_WRITE_FAILED, kNoMemory);
        else run.fail(input, JOB_PARAMETER_ERROR, range_not_accepted(j.range_text));
    } else if (split_would_overwrite_source(source, run.record, outputs)) {
        run.fail(input, JOB_PARAMETER_ERROR, kReplacesSource);
    } else if (canonical_folder(output_prefix(run.record), nullptr).empty()) {
        run.fail(output_name(source, run.record, 1).c_str(), JOB_WRITE_FAILED, kNoFolder);
    } else {
        PageCopy pc;
        if (!page_copy_begin(&pc, source)) {
            run.fail(input, JOB_WRITE_FAILED, kNoMemory);
        } else {
            int written = split_outputs(run, pc, list, entries);
            // Nothing written and nothing reported yet: every group lay beyond
            // the source, or every page was refused.
            if (written == 0 && !run.cancelled() && run.status == 1)
                run.fail(input, JOB_PARAMETER_ERROR, j.split_sub == 2 ? no_page_in_range(j.range_text) : kPageUnreadable);
            // Outputs made from a file that changed meanwhile may mix two versions.
            if (reader_source_changed(source)) run.fail(input, JOB_OPEN_FAILED, kSourceChanged);
        }
        page_copy_end(&pc);
    }
    std::free(list);

    if (j.log_path) {
        std::string shown = std::string(output_prefix(run.record)) + "***.pdf";
        job_log_record(1, run.status, input, shown.c_str(), j.log_path);
    }
}

// ---- merge ----------------------------------------------------------------------

// Result of a merge input whose pages could not be written: a write of the
// output failed (the disk is full).  The input is not at fault; the merge
// ends and the output's close reports why.
constexpr int kOutputLost = 4;

// Appends group g of the page list (or, without a list, every page) of a
// merge input through the page copy.  With a list: 1 appended, 0 no such
// group; without: 0.  JOB_WRITE_FAILED when memory ran out; kOutputLost
// when a write of the output failed.
int merge_append_source_pages(Run& run, PageCopy& pc, const int* list, int g, int total)
{
    const int pages = pc.source->rd.page_count;
    if (!list) {
        for (int page = 1; page <= pages; ++page) {
            if (run.cancelled()) break;
            if (page % 10 == 0) run.progress(-2, static_cast<int>(int64_t(page) * 100 / total), nullptr, nullptr);
            if (int32_t id = page_copy_page(&pc, page); id < 0)
                return id == JOB_COPY_DAMAGED ? kSourceDamaged : JOB_WRITE_FAILED;
            if (out_failed(pc.out)) return kOutputLost;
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
        if (int32_t id = page_copy_page(&pc, page); id < 0)
            return id == JOB_COPY_DAMAGED ? kSourceDamaged : JOB_WRITE_FAILED;
        if (out_failed(pc.out)) return kOutputLost;
    }
    return 1;
}

// Returns true when the merge output was refused because it is one of the inputs.
bool merge_output_is_input(Run& run, DocContext* merge)
{
    const JobSettings& j = *run.record;
    std::string base;
    std::string folder = canonical_folder(merge->file_name ? merge->file_name : "", &base);
    if (folder.empty()) return false;
    std::string real_output = folder + base;
    bool refused = false;
    for (int32_t i = 0; i < j.merge_count; ++i) {
        const char* name = j.merge_inputs[i].name;
        if (canonical_existing(name) != real_output) continue;
        refused = true;
        run.merge_log(job_log_record_text(2, JOB_PARAMETER_ERROR, name, nullptr));
        run.fail(name, JOB_PARAMETER_ERROR, kReplacesSource);
    }
    return refused;
}

// Opens one merge input and appends its pages.  The outcome: 1 when it added
// a page (or the run was cancelled), else why it added none.
Outcome merge_input(Run& run, DocContext* merge, int index)
{
    const MergeInput& in = run.record->merge_inputs[index];
    if (in.refused) return {JOB_PARAMETER_ERROR, range_not_accepted(in.range)};
    const char* copy = nullptr;
    std::string temp;
    int result = JOB_OPEN_FAILED;
    // Read in pieces: the data of large streams goes from file to file.  The
    // console reader refuses an encrypted file, so a file that opens needs
    // no second look for encryption.
    DocContext* source = reader_new_source_piecewise(in.name, nullptr, &result);
    if (!source && reader_is_encrypted(in.name)) {
        // A file of that name in the shared temporary folder is not ours
        // (the decryption hook makes no copy): it is never deleted.
        temp = plat_temp_dir() + "smtemp.pdf";
        if (job_decrypt_to_temp(in.name, temp.c_str(), nullptr, nullptr)) copy = temp.c_str();
        result = JOB_OPEN_FAILED;
        source = reader_new_source_piecewise(in.name, copy, &result);
    }
    if (!source) return {result == JOB_BAD_VERSION ? JOB_BAD_VERSION : JOB_OPEN_FAILED, {}};
    if (copy) {
        if (JobSettings* sj = job_settings(source)) sj->temp_copy = 1;
    }
    const int pages = source->rd.page_count;
    int* list = nullptr;
    int total = pages;
    if (in.range) {
        int n = job_parse_page_ranges(in.range, &list, pages);
        if (n > 0) {
            total = n;
        } else {
            std::free(list);  // no entries: every page is taken
            list = nullptr;
        }
    }
    Outcome outcome;
    const int32_t before = merge->page_count;
    PageCopy pc;
    if (!page_copy_begin(&pc, source) || !page_copy_output(&pc, merge, index + 1, 1)) {
        outcome = {JOB_WRITE_FAILED, kNoMemory};
    } else {
        for (int g = 1;; ++g) {
            int r = merge_append_source_pages(run, pc, list, g, total);
            reader_piece_trim(source);
            if (r == JOB_WRITE_FAILED) outcome = {JOB_WRITE_FAILED, kNoMemory};
            if (r == kSourceDamaged) {
                outcome = damage_of(source);
                run.merge_damaged = true;
            }
            if (r == kOutputLost) run.merge_output_lost = true;
            if (r != 1 || run.cancelled()) break;
        }
    }
    page_copy_end(&pc);
    std::free(list);
    // Pages copied from a file that changed meanwhile may mix two versions.
    if (outcome.code == 1 && reader_source_changed(source)) outcome = {JOB_OPEN_FAILED, kSourceChanged};
    doc_close_delete(source);
    if (outcome.code == 1 && merge->page_count == before && !run.cancelled() && !run.merge_output_lost)
        outcome = {JOB_PARAMETER_ERROR, pages < 1 ? kNoPages : in.range ? no_page_in_range(in.range) : kPageUnreadable};
    return outcome;
}

// Runs the merge; returns false when the output must be discarded (refused,
// or no page was appended, whatever the cause).
bool run_merge(Run& run, DocContext* merge)
{
    const std::string output = merge->file_name ? merge->file_name : "";
    run.merge_output = output;
    run.merge_log(job_log_record_text(2, 1, nullptr, nullptr));
    const int inputs = run.record ? run.record->merge_count : 0;
    if (inputs == 0) {
        run.fail(output.c_str(), JOB_PARAMETER_ERROR, kNoInput);
        return false;
    }
    if (merge_output_is_input(run, merge)) return false;

    for (int32_t i = 0; i < inputs; ++i) {
        if (run.cancelled()) break;
        const char* name = run.record->merge_inputs[i].name;
        run.progress(inputs, i + 1, name, output.c_str());
        Outcome outcome = merge_input(run, merge, i);
        // The record of each input stands at its place: after the input's
        // pages, before the next input.
        run.merge_log(job_log_record_text(2, outcome.code, name, nullptr));
        if (outcome.code != 1) run.fail(name, outcome.code, outcome.detail);
        // The output cannot be written: no later input is read for it.
        if (run.merge_output_lost) break;
    }
    // An output a write of which failed is closed, which fails and says why
    // (nothing is left under its name).
    if (run.merge_output_lost) return true;
    // A file without pages, which viewers refuse, is never written (a
    // cancelled merge included); an earlier file of that name stays.  The
    // output is reported only when no failed input already says why.
    if (merge->page_count == 0) {
        if (run.status == 1) run.fail(output.c_str(), JOB_PARAMETER_ERROR, kNoPageAdded);
        return false;
    }
    // An input found damaged while its pages were copied left part of them
    // in the output: the output is not written.
    return !run.merge_damaged;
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
    plat_append_locked(log_path && *log_path ? std::string(log_path) : plat_log_dir() + "Error.log", record, nullptr,
                       kJobLogLinks);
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
    const int mode = ctx->mode;
    // Only sources and merges have run settings; a record that cannot be
    // made leaves a split with nothing to do and a merge without inputs.
    JobSettings* record = mode == JOB_MODE_SOURCE || mode == JOB_MODE_MERGE_OUTPUT ? job_settings(ctx) : nullptr;
    Run run{ctx, record, report};
    bool keep_output = true;
    if (mode == JOB_MODE_SOURCE) {
        run_split(run, ctx);
    } else if (mode == JOB_MODE_MERGE_OUTPUT) {
        keep_output = run_merge(run, ctx);
    }

    // A page of the job's own document that is still open ends here, with
    // its pending bookmark.
    PageDefaults& defaults = ctx->page_defaults;
    if (defaults.page_open) {
        if (defaults.bookmark[0]) outline_add(ctx, defaults.bookmark, 0, 1);
        doc_end_page(ctx);
        defaults.page_open = 0;
    }

    // The log path outlives the close: the merge footer follows it.
    std::string log_path = run.log_path() ? run.log_path() : "";
    std::string output = ctx->file_name ? ctx->file_name : "";
    const bool merge_logged = mode == JOB_MODE_MERGE_OUTPUT && !log_path.empty();
    job_reset_defaults(ctx, 0);
    job_handle_free(handle);
    int footer = JOB_PARAMETER_ERROR;  // no output written: no page was added, or refused
    if (mode == JOB_MODE_SOURCE) {
        doc_close_delete(ctx);
    } else if (keep_output) {
        Outcome closed = close_output(ctx);
        if (closed.code != 1) run.fail(output.c_str(), closed.code, closed.detail);
        footer = closed.code;
    } else {
        doc_delete(ctx);  // never completed: an earlier file of that name stays
    }
    if (merge_logged) {
        // The pending record goes first: a signal from here on loses the
        // record rather than writing it twice.
        plat_pending_log_clear();
        job_log_append(run.merge_record + job_log_record_text(2, footer, nullptr, output.c_str()), log_path.c_str());
    }
    return 1;
}
