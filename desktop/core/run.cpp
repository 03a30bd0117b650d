// Split and merge runs on worker threads; see run.h.
#include "desktop/core/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "desktop/core/opener_guard.h"
#include "desktop/core/pagelist.h"
#include "desktop/core/pdf_text.h"
#include "desktop/core/result_log.h"
#include "platform/platform.h"
#include "platform/probe.h"

namespace folio_desktop {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_nocase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return i == a.size() && !b[i];
}

bool starts_per(const std::string& s)
{
    return s.size() >= 4 && lower(s[0]) == 'p' && lower(s[1]) == 'e' && lower(s[2]) == 'r' && s[3] == ' ';
}

bool split_text_ok(const std::string& s)
{
    if (starts_per(s)) return true;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == ',' || c == '-' || c == ';')) return false;
    return true;
}

void report_file(const RunContext& ctx, ListKind list, FileProgress* fp, long long done, long long total)
{
    int pct = fp->Step(done, total);
    if (pct >= 0 && ctx.sink) ctx.sink->OnFileProgress({list, pct});
}

bool stop_asked(const RunContext& ctx) { return ctx.word && StopAsked(*ctx.word); }

// The log's text for a source that did not open, with the reason the
// document gave when there is one ("" keeps the record's own text).
std::string OpenFailureText(int code, const std::string& reason)
{
    if (code != kResultOpenFailed || reason.empty()) return {};
    std::string t = "Open the PDF file failed. Reason: " + reason;
    if (t.back() != '.') t += '.';
    return t;
}

// True when output number n of prefix would be the file source: the
// resolved source must read as the resolved prefix, a number written as
// SplitOutputName writes it, and ".pdf".  Symbolic links and "." / ".." of
// the existing part are resolved on both sides.
bool output_names_source(const std::string& resolved_source, const std::string& resolved_prefix_folder,
                         const std::string& base, int width, long long first, long long last)
{
    std::string head = resolved_prefix_folder + base;
    const std::string& s = resolved_source;
    if (s.size() < head.size() + 5 || s.compare(0, head.size(), head) != 0 ||
        s.compare(s.size() - 4, 4, ".pdf") != 0)
        return false;
    std::string digits = s.substr(head.size(), s.size() - head.size() - 4);
    if (digits.empty() || digits.size() > 18) return false;
    long long n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < first || n > last) return false;
    return SplitOutputName("", n, width) == digits + ".pdf";
}

// The reason a document gave, added after a message of the log.
std::string WithReason(const std::string& message, const std::string& reason)
{
    if (reason.empty()) return message;
    std::string t = message + " Reason: " + reason;
    if (t.back() != '.') t += '.';
    return t;
}

// A file a job wrote, known by its identity, so that only that file is
// ever removed again (never one put under its name since).
struct WrittenFile {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
};

bool take_identity(WrittenFile* f)
{
    struct stat st;
    if (::lstat(f->name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    f->device = st.st_dev;
    f->inode = st.st_ino;
    return true;
}

// Removes the file when it is still the one written; true when it is gone.
bool remove_written(const WrittenFile& f)
{
    struct stat st;
    if (::lstat(f.name.c_str(), &st) != 0 || st.st_dev != f.device || st.st_ino != f.inode) return false;
    return ::unlink(f.name.c_str()) == 0;
}

// Reasons of the pages a merge input lost that its log record gives.
constexpr long long kLostReasons = 3;

// One output file of a split, made when its first page arrives, so that a
// group without pages writes no file.
struct SplitOutput {
    std::unique_ptr<PdfDocument> doc;
    std::string name;
    long long number = 0;
    bool open = false;      // created
    bool failed = false;    // could not be created or written: further pages are skipped
    int pages = 0;
    std::vector<int> lost;  // pages of its group that could not be copied, each once
    std::set<int> lost_set; // the same, to tell a page the group names again
};

// "1, 3, 7" for the pages a written group file lacks; a long list names its
// first pages and how many more there are.
std::string page_numbers(const std::vector<int>& pages)
{
    constexpr size_t kNamed = 20;
    std::string t;
    for (size_t i = 0; i < pages.size() && i < kNamed; ++i) t += (i ? ", " : "") + std::to_string(pages[i]);
    if (pages.size() > kNamed) t += " and " + std::to_string(pages.size() - kNamed) + " more";
    return t;
}

// The log text of a merge source whose pages did not reach the destination
// because of what befell the whole merge: why, then the pages it could not
// give (named, with the first reasons) when it had any.
std::string NotMergedText(const std::string& why, const std::vector<int>& lost, const std::string& lost_why)
{
    std::string t = "Not merged: " + why + ".";
    if (!lost.empty())
        t += " " + WithReason((lost.size() == 1 ? "Page " : "Pages ") + page_numbers(lost) +
                                  " could not be copied from the source.",
                              lost_why);
    return t;
}

// What became of one source of a merge, kept until the destination's fate
// is known.
struct MergeInputLine {
    std::string source;
    int res = kResultOk;        // the result of opening it
    bool reached = true;        // false: not read, the merge had failed before it
    bool changed = false;       // it changed while it was read (text says so)
    bool stopped = false;       // the user stopped the run in it (text says how far)
    std::string text;           // its record's detail when the destination is written
    std::vector<int> lost;      // its pages that could not be copied
    std::string lost_why;       // the reasons of the first few
};

// The input record of a merge source.  When the destination was not
// written (not_written says why), a source that opened reads as not merged
// with that reason; one that did not open, or that changed while it was
// read, keeps its own reason.
std::string MergeInputLineRecord(const MergeInputLine& line, const std::string& not_written)
{
    if (not_written.empty())
        return line.stopped ? MergeInputStoppedRecord(line.source, line.text)
                            : MergeInputRecord(line.source, line.res, line.text);
    if (line.changed || (line.reached && line.res < 1)) return MergeInputRecord(line.source, line.res, line.text);
    return MergeInputRecord(line.source, kResultParameterError, NotMergedText(not_written, line.lost, line.lost_why));
}

}  // namespace

std::vector<JobRecord> BuildSplitJobs(const JobList& list)
{
    std::vector<JobRecord> jobs;
    for (const JobRow& r : list.rows()) {
        JobRecord j;
        j.kind = r.params.find("Single Page") != std::string::npos ? kJobSplitSingle : kJobSplitParams;
        j.source = r.source;
        j.destination = r.dest + r.base;
        if (j.kind == kJobSplitParams) j.parameters = r.params;
        j.password = r.password;
        jobs.push_back(std::move(j));
    }
    return jobs;
}

std::vector<JobRecord> BuildMergeJobs(const JobList& list)
{
    std::vector<JobRecord> jobs;
    for (const JobRow& r : list.rows()) {
        JobRecord j;
        j.kind = kJobMerge;
        j.source = r.source;
        j.destination = r.dest;
        j.parameters = r.params;
        j.password = r.password;
        jobs.push_back(std::move(j));
    }
    return jobs;
}

RunValues ReadRunValues(const Settings& s)
{
    RunValues v;
    v.split_start = s.SplitStart();
    v.split_width = s.SplitNumbers();
    // The defaults are typed in the window as UTF-8; outputs carry them as
    // PDF text strings.  The source's own entries are already PDF strings.
    v.defaults = s.DocDefaults();
    for (std::string* t : {&v.defaults.title, &v.defaults.subject, &v.defaults.author, &v.defaults.keywords,
                           &v.defaults.creator})
        *t = PdfTextString(*t);
    return v;
}

std::string SplitOutputName(const std::string& prefix, long long n, int width)
{
    // A width beyond any path length gives a name that is refused as too
    // long; the padding is capped so the text stays bounded.
    if (width > static_cast<int>(PLAT_PATH_MAX) + 1) width = static_cast<int>(PLAT_PATH_MAX) + 1;
    if (width < 1) width = 1;
    std::string digits = std::to_string(n < 0 ? 0 : n);
    if (digits.size() < static_cast<size_t>(width)) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return prefix + digits + ".pdf";
}

int FileProgress::Step(long long done, long long total)
{
    if (total <= 0) return -1;
    long long pct = done * 100 / total;
    if (pct < threshold_) return -1;
    threshold_ += 10;
    return static_cast<int>(pct > 100 ? 100 : (pct < 0 ? 0 : pct));
}

SplitOutcome SplitFile(const RunContext& ctx, const std::string& source, const std::string* parameters,
                       const std::string& prefix, int start, int width, const SecretString& password)
{
    SplitOutcome out;
    if (parameters && !split_text_ok(*parameters)) {
        out.code = kResultParameterError;
        return out;
    }
    std::unique_ptr<PdfDocument> src = ctx.docs ? ctx.docs->Make() : nullptr;
    if (!src || src->OpenInput(source, password.get()) < 1) {
        out.code = kResultOpenFailed;
        if (src) out.detail = OpenFailureText(kResultOpenFailed, src->Diagnostic());
        return out;
    }
    const int page_count = src->PageCount();
    std::vector<int> list;
    long long outputs = page_count;
    if (parameters) {
        list = ParsePageList(*parameters, page_count);
        outputs = 0;
        for (size_t k = 0; k + 1 < list.size(); ++k)
            if ((k == 0 || list[k] == -1) && list[k + 1] != 0) ++outputs;
    }

    // No output may replace the source: refuse the job before anything is
    // written.
    {
        size_t slash = prefix.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : prefix.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
        std::string rfolder = plat_resolve_path(folder.empty() ? std::string(".") : folder);
        if (!rfolder.empty() && rfolder.back() != '/') rfolder += '/';
        if (outputs > 0 && output_names_source(plat_resolve_path(source), rfolder, base, width, start,
                                               static_cast<long long>(start) + outputs - 1)) {
            src->Close();
            out.code = kResultOk;
            out.failed = true;
            out.detail = "An output file would replace the source file; nothing was written.";
            return out;
        }
    }

    // A folder that cannot be made fails the first output with mkdir's own
    // reason (the open in the missing folder would only say it is missing).
    int dir_error = 0;
    plat_make_output_dirs(prefix, &dir_error);
    DocInfo info;
    src->GetInfo(&info);

    std::vector<std::string> problems;
    std::vector<WrittenFile> written;   // the outputs this job completed
    // The job ends early: an output could not be created (the next ones
    // would fail the same way, once per page), or the source changed.
    bool ended = false;
    bool source_changed = false;
    auto ended_text = [&] {
        return " The job was ended there: " + std::to_string(out.outputs_written) + " of " +
               std::to_string(outputs) + " output files were written.";
    };
    auto open_output = [&](SplitOutput* o) {
        o->doc = ctx.docs->Make();
        if (o->name.size() > PLAT_PATH_MAX) {
            o->failed = true;
            ended = true;
            problems.push_back("The output file name is too long: " + o->name.substr(0, 200) + "..." + ended_text());
            return;
        }
        if (dir_error != 0 || !o->doc || !o->doc->CreateOutput(o->name)) {
            o->failed = true;
            ended = true;
            std::string why = dir_error != 0 ? std::string(std::strerror(dir_error))
                              : o->doc       ? o->doc->Diagnostic()
                                             : std::string();
            problems.push_back(WithReason("The output file could not be created: " + o->name, why) + ended_text());
            return;
        }
        o->open = true;
        o->doc->SetInfo(info);
        o->doc->SetInfo(ctx.values_defaults ? *ctx.values_defaults : DocInfo());
    };
    // A write of an output failed (the disk is full): the next outputs
    // would fail the same way, so the job ends; the files written stay.
    auto output_lost = [&](SplitOutput* o, const std::string& why) {
        o->failed = true;
        ended = true;
        problems.push_back(WithReason("The output file could not be written: " + o->name, why) + ended_text());
    };
    auto finish_output = [&](SplitOutput* o) {
        if (o->open && o->pages == 0) {
            // Every page of this output failed (each is in the problems):
            // no file for it, not even one without pages or with a blank
            // page that would look like the output.
            o->doc->Discard();
            o->open = false;
            problems.push_back("The output file " + o->name + " was not written.");
        } else if (o->open) {
            if (o->doc->Close()) {
                ++out.outputs_written;
                WrittenFile f;
                f.name = o->name;
                if (take_identity(&f)) written.push_back(f);
                // A group file that lost pages is named, with the pages.
                if (!o->lost.empty())
                    problems.push_back("The output file " + o->name + " was written without page(s) " +
                                       page_numbers(o->lost) + " of its group.");
            } else {
                o->open = false;
                output_lost(o, o->doc->Diagnostic());
            }
        } else if (!o->failed && o->number >= 0) {
            problems.push_back("Page group " + std::to_string(o->number - start + 1) +
                               " has no pages; no file was written for it.");
        }
        o->doc.reset();
    };
    auto add_page = [&](SplitOutput* o, int page) {
        if (o->failed || ended) return;
        PdfPageRef p = src->GetPage(page);
        if (!p) return;
        if (!o->open) open_output(o);
        if (o->open && o->doc->AddPage(p)) ++o->pages;
        else if (o->open && o->doc->OutputFailedOnAdd()) {
            // Not the source's fault: the output cannot be written.  It is
            // dropped (nothing of it is left) and the job ends.
            const std::string why = o->doc->Diagnostic();
            o->doc->Discard();
            o->open = false;
            output_lost(o, why);
        } else if (o->open) {
            // The document class says why when it knows.  A page the group
            // names more than once is told once.
            if (o->lost_set.insert(page).second) {
                std::string why = o->doc->Diagnostic();
                o->lost.push_back(page);
                problems.push_back("Page " + std::to_string(page) + " could not be copied from the source" +
                                   (why.empty() ? std::string(".") : ": " + why + "."));
            }
            if (o->doc->SourceChangedOnAdd()) {
                // What was read may mix two versions of the source: the
                // output in hand is dropped and the job ends.
                source_changed = true;
                ended = true;
                o->doc->Discard();
                o->open = false;
                o->failed = true;
            }
        }
    };

    FileProgress fp;
    if (parameters) {
        const long long n = static_cast<long long>(list.size()) - 1;
        long long c = start;
        SplitOutput cur;
        cur.number = -1;
        for (size_t k = 0;; ++k) {
            if (list[k] == 0) {
                finish_output(&cur);
                break;
            }
            if (k == 0 || list[k] == -1) {
                finish_output(&cur);
                if (list[k + 1] == 0 || ended) break;
                report_file(ctx, ListKind::Split, &fp, static_cast<long long>(k), n);
                if (stop_asked(ctx)) {
                    out.stopped = true;
                    break;
                }
                ++out.outputs_made;
                cur = SplitOutput();
                cur.number = c;
                cur.name = SplitOutputName(prefix, c, width);
                ++c;
            }
            if (list[k] != -1) add_page(&cur, list[k]);
            if (ended) {
                finish_output(&cur);
                break;
            }
        }
    } else {
        for (int p = 1; p <= page_count; ++p) {
            report_file(ctx, ListKind::Split, &fp, p, page_count);
            SplitOutput o;
            o.number = -1;  // a page that cannot be taken is not an empty group
            o.name = SplitOutputName(prefix, static_cast<long long>(start) + p - 1, width);
            add_page(&o, p);
            finish_output(&o);
            if (ended) break;
            ++out.outputs_made;
            if (stop_asked(ctx)) {
                out.stopped = p < page_count;
                break;
            }
        }
    }
    out.outputs_planned = outputs;
    src->Close();
    if (source_changed) {
        // No output of a source that changed while it was read may look
        // complete: the ones this job wrote are removed again.
        long long removed = 0;
        for (const WrittenFile& f : written)
            if (remove_written(f)) ++removed;
        out.outputs_written -= static_cast<int>(removed);
        problems.push_back("The source file changed while it was read; the " + std::to_string(removed) +
                           " output file(s) this job had written were removed.");
    }
    out.code = kResultOk;
    // An output that could not be made is an error of the job; a group
    // without pages is only noted.
    for (const std::string& p : problems) {
        if (p.rfind("Page group", 0) != 0) out.failed = true;
        if (!out.detail.empty()) out.detail += " ";
        out.detail += p;
    }
    return out;
}

RunSummary RunJobs(const RunContext& ctx, std::vector<JobRecord>* jobs, const RunValues& values,
                   std::vector<std::string>* records)
{
    RunContext c = ctx;
    c.values_defaults = &values.defaults;
    RunSummary sum;
    long long split_count = 0, merge_count = 0;
    for (const JobRecord& j : *jobs) {
        if (j.kind == kJobSplitSingle || j.kind == kJobSplitParams) ++split_count;
        else if (j.kind == kJobMerge) ++merge_count;
    }
    sum.rows = static_cast<int>(split_count + merge_count);
    if (split_count == 0 && merge_count == 0) return sum;
    const long long count = static_cast<long long>(jobs->size());

    // Split pass.
    long long split_done = 0;
    for (long long i = 0; i < count && split_count > 0; ++i) {
        JobRecord& j = (*jobs)[static_cast<size_t>(i)];
        if (j.kind == kJobSplitSingle || j.kind == kJobSplitParams) {
            if (c.sink)
                c.sink->OnCurrentJob({ListKind::Split, j.source, j.destination, static_cast<int>(i),
                                      static_cast<int>((100 * i + 100) / split_count)});
            const std::string* params = j.kind == kJobSplitParams ? &j.parameters : nullptr;
            SplitOutcome o = SplitFile(c, j.source, params, j.destination, values.split_start, values.split_width,
                                       j.password);
            int code = o.code > 1 ? 1 : o.code;
            if (code == kResultOk && o.failed) code = -5;  // an error with its own detail
            if (code != kResultOk) ++sum.failed;
            ++split_done;
            const std::string output = SplitOutputText(j.destination, j.source);
            if (o.stopped && code == kResultOk) {
                ++sum.unfinished;
                if (records)
                    records->push_back(SplitStoppedRecord(
                        LogTimeNow(), j.source, output,
                        "Stopped by the user after " + std::to_string(o.outputs_made) + " of " +
                            std::to_string(o.outputs_planned) + " output files; the job was not completed."));
            } else if (records) {
                records->push_back(SplitRecord(LogTimeNow(), j.source, output, code, o.detail));
            }
        }
        if (stop_asked(c)) {
            sum.unfinished += static_cast<int>(split_count - split_done);
            break;
        }
    }

    // Merge pass.
    std::vector<char> failed(static_cast<size_t>(count), 0);
    for (long long i = 0; i < count && merge_count > 0; ++i) {
        if ((*jobs)[static_cast<size_t>(i)].kind != kJobMerge) continue;
        const std::string dest = (*jobs)[static_cast<size_t>(i)].destination;
        if (records) records->push_back(MergeHeaderRecord(LogTimeNow()));
        // The rows of this destination, compared byte for byte (the file
        // system tells case apart).
        std::vector<size_t> group;
        for (long long j = i; j < count; ++j) {
            const JobRecord& r = (*jobs)[static_cast<size_t>(j)];
            if (r.kind == kJobMerge && r.destination == dest && (j == i || !dest.empty()))
                group.push_back(static_cast<size_t>(j));
        }
        // A destination that is one of its own sources would be replaced
        // while being read: the whole destination is refused.
        bool replaces_source = false;
        for (size_t j : group)
            if (!dest.empty() && plat_same_file((*jobs)[j].source, dest)) replaces_source = true;
        std::unique_ptr<PdfDocument> out = c.docs ? c.docs->Make() : nullptr;
        std::string create_error;
        if (replaces_source) create_error = "The output file is one of its source files; nothing was written.";
        else if (dest.size() > PLAT_PATH_MAX) create_error = "The output file name is too long.";
        else if (!out || !out->CreateOutput(dest))
            create_error = WithReason("Create the PDF file failed.", out ? out->Diagnostic() : std::string());
        if (!create_error.empty()) {
            for (size_t j : group) {
                JobRecord& r = (*jobs)[j];
                if (replaces_source && records)
                    records->push_back(MergeInputRecord(
                        r.source, kResultParameterError,
                        plat_same_file(r.source, dest)
                            ? std::string("The input is the output file.")
                            : NotMergedText("the output file is one of the source files of this merge", {}, {})));
                r.kind = kJobConsumed;
                failed[j] = 1;
            }
            if (records) records->push_back(MergeFooterRecord(dest, create_error));
            if (stop_asked(c)) break;
            continue;
        }
        out->SetInfo(values.defaults);
        long long added = 0;         // pages added to this destination
        bool group_stopped = false;  // a stop came before the group's last page
        // A source of the group changed while it was read: the destination
        // is not written (it would look complete without that source's
        // pages, or with pages of two versions of it).
        bool source_changed = false;
        // A write of the destination failed (the disk is full): it cannot be
        // written, so no further page or source is read for it.
        bool output_lost = false;
        std::string output_why;
        // The input records wait for the destination's fate: a source is
        // merged only when the destination is written.
        std::vector<MergeInputLine> lines;
        for (size_t gi = 0; gi < group.size(); ++gi) {
            const size_t j = group[gi];
            JobRecord& r = (*jobs)[j];
            MergeInputLine line;
            line.source = r.source;
            if (source_changed || output_lost) {
                line.reached = false;
                lines.push_back(std::move(line));
                r.kind = kJobConsumed;
                continue;
            }
            if (c.sink)
                c.sink->OnCurrentJob({ListKind::Merge, r.source, r.destination, static_cast<int>(j),
                                      static_cast<int>((100 * static_cast<long long>(j) + 100) / merge_count)});
            FileProgress fp;
            std::unique_ptr<PdfDocument> src = c.docs->Make();
            int res = src ? src->OpenInput(r.source, r.password.get()) : kResultOpenFailed;
            const std::string why = res < 1 && src ? src->Diagnostic() : std::string();
            long long copied = 0, wanted = 0;
            // The pages the document class could not copy, each once however
            // often the row names it (the count and the names of the record
            // are of pages, not of requests), and the reasons it gave for the
            // first few.
            std::vector<int> lost;
            std::set<int> lost_set;
            std::string lost_why;
            int changed_at = 0;     // the page refused because the source changed
            bool input_stopped = false;
            auto add = [&](int page) {
                // A page that fails leaves the output as it was: the
                // destination keeps only the pages that were copied whole.
                if (out->AddPage(src->GetPage(page))) {
                    ++added;
                } else if (out->OutputFailedOnAdd()) {
                    output_lost = true;
                    output_why = out->Diagnostic();
                } else {
                    if (out->SourceChangedOnAdd()) changed_at = page;
                    if (lost_set.insert(page).second) {
                        lost.push_back(page);
                        const long long n = static_cast<long long>(lost.size());
                        const std::string reason = out->Diagnostic();
                        if (!reason.empty() && n <= kLostReasons)
                            lost_why += (lost_why.empty() ? "" : "; ") + reason;
                        else if (!lost_why.empty() && n == kLostReasons + 1) lost_why += "; ...";
                    }
                }
                ++copied;
            };
            if (res >= 1) {
                int pages = src->PageCount();
                if (!r.parameters.empty() && !equal_nocase(r.parameters, "all pages")) {
                    std::vector<int> list = ParsePageList(r.parameters, pages);
                    long long n = static_cast<long long>(list.size()) - 1;
                    for (int e : list) wanted += e > 0 ? 1 : 0;
                    for (size_t k = 0; list[k] != 0; ++k) {
                        if (list[k] != -1) {
                            report_file(c, ListKind::Merge, &fp, static_cast<long long>(k), n);
                            add(list[k]);
                            if (changed_at || output_lost) break;
                        }
                        if (stop_asked(c)) {
                            input_stopped = list[k + 1] != 0;
                            break;
                        }
                    }
                } else {
                    wanted = pages;
                    for (int p = 1; p <= pages; ++p) {
                        report_file(c, ListKind::Merge, &fp, p, pages);
                        if (stop_asked(c)) {
                            input_stopped = true;
                            break;
                        }
                        add(p);
                        if (changed_at || output_lost) break;
                    }
                }
                src->Close();
            }
            src.reset();
            if (res < 1 || !lost.empty()) failed[j] = 1;
            line.res = res;
            line.lost_why = lost_why;
            if (changed_at) {
                source_changed = true;
                line.changed = true;
                line.text = "Page " + std::to_string(changed_at) +
                            " could not be copied from the source: the source changed while it was read.";
            } else if (input_stopped) {
                group_stopped = true;
                ++sum.unfinished;
                line.stopped = true;
                line.text = "Stopped by the user after " + std::to_string(copied) + " of " + std::to_string(wanted) +
                            " pages; the input was not completed.";
            } else if (res < 1) {
                line.text = OpenFailureText(res, why);
            } else if (!lost.empty()) {
                line.text = WithReason(std::to_string(lost.size()) +
                                           " page(s) could not be copied from the source and were left out of "
                                           "the output file.",
                                       lost_why);
            }
            line.lost = std::move(lost);
            lines.push_back(std::move(line));
            r.kind = kJobConsumed;
            if (stop_asked(c)) {
                if (gi + 1 < group.size()) group_stopped = true;
                break;
            }
        }
        // Why nothing of the group reached the destination; empty when the
        // destination was written.
        std::string not_written;
        std::string footer;
        if (output_lost) {
            // Nothing is left of it; an existing file at the destination stays.
            out->Discard();
            not_written = "the output file could not be written";
            footer = WithReason("Write the PDF file failed.", output_why);
        } else if (source_changed) {
            // An existing file at the destination stays.
            out->Discard();
            not_written = "another source file of this merge changed while it was read";
            footer = "A source file changed while it was read, so the output file was not written.";
        } else if (added == 0) {
            // Nothing to write: an existing file at the destination stays.
            out->Discard();
            not_written = "no page was added, so the output file was not written";
            footer = "Parameter error. No page was added, so the output file was not written.";
        } else if (out->Close() == 0) {
            // Completed also after a stop: the output keeps the pages copied so far.
            not_written = "the output file could not be written";
            footer = WithReason("Write the PDF file failed.", out->Diagnostic());
        }
        if (!not_written.empty())
            for (size_t j : group) failed[j] = 1;
        if (records) {
            for (const MergeInputLine& line : lines) records->push_back(MergeInputLineRecord(line, not_written));
            if (!not_written.empty())
                records->push_back(MergeFooterRecord(dest, footer));
            else if (group_stopped)
                records->push_back(MergeFooterStoppedRecord(
                    dest, "the merge was not completed; the file holds the " + std::to_string(added) +
                              " pages copied before the stop."));
            else
                records->push_back(MergeFooterRecord(dest));
        }
        out.reset();
        if (stop_asked(c)) break;
    }
    if (merge_count > 0) {
        for (long long i = 0; i < count; ++i) {
            const JobRecord& r = (*jobs)[static_cast<size_t>(i)];
            if (failed[static_cast<size_t>(i)]) ++sum.failed;
            if (r.kind == kJobMerge) ++sum.unfinished;   // never reached
        }
    }
    if (stop_asked(c) && sum.unfinished > 0) sum.stopped = true;
    return sum;
}

// ---- ListRun ----------------------------------------------------------------------

ListRun::~ListRun() { Join(); }

void ListRun::Join()
{
    if (worker_.joinable()) worker_.join();
}

void ListRun::ConfirmQuit()
{
    if (kind_ == ListKind::Split && word_.load() == rsRunning) word_.store(rsQuitting);
}

ListRun::Press ListRun::PressStart(const JobList& list, bool allow_empty)
{
    if (word_.load() != rsIdle) {
        word_.store(rsStopRequested);
        return Press::StopRequested;
    }
    if (list.empty() && !allow_empty) return Press::NeedFiles;
    Join();  // a finished worker whose end was applied
    word_.store(rsRunning);
    std::vector<JobRecord> jobs = kind_ == ListKind::Split ? BuildSplitJobs(list) : BuildMergeJobs(list);
    // Captured now: the worker never looks at the list.
    std::string first_dest = list.empty() ? std::string() : list.row(0).dest;
    bool had_rows = !list.empty();
    worker_ = std::thread([this, jobs = std::move(jobs), first_dest, had_rows]() mutable {
        std::vector<std::string> records;
        RunEndReport end;
        end.list = kind_;
        if (had_rows) {
            RunValues values = env_.settings ? ReadRunValues(*env_.settings) : RunValues();
            RunContext ctx;
            ctx.docs = env_.docs;
            ctx.sink = env_.sink;
            ctx.word = &word_;
            const RunSummary sum = RunJobs(ctx, &jobs, values, &records);
            end.rows = sum.rows;
            end.failed_rows = sum.failed;
            end.stopped = sum.stopped;
            end.unfinished_rows = sum.unfinished;
            bool logged = records.empty();
            if (!records.empty() && !env_.log_path.empty()) {
                std::string error;
                logged = AppendResultLog(env_.log_path, records, &error);
                if (!logged) end.log_failure = error;
            }
            // The reasons would be lost with the records: the notice carries them.
            if (!logged) end.failure_reasons = RecordErrors(records);
            if (env_.settings) {
                end.show_log = env_.settings->ShowLogAtRunEnd();
                end.auto_view = env_.settings->AutoViewAtRunEnd();
            }
            end.log_path = env_.log_path;
            end.view_path = first_dest;
        }
        jobs.clear();  // passwords wiped before the end is reported
        if (env_.sink) env_.sink->OnRunEnd(end);
    });
    return Press::Started;
}

ListRun::EndEffects ListRun::ApplyRunEnd(const RunEndReport& r, Opener* opener)
{
    EndEffects e;
    bool quitting = word_.load() == rsQuitting;
    e.reset_controls = !quitting;
    if (!quitting && opener) {
        if (r.show_log) e.opened_log = OpenOwnFile(*opener, r.log_path);
        if (r.auto_view && !r.view_path.empty())
            e.opened_result = kind_ == ListKind::Split ? OpenUserPath(*opener, r.view_path)
                                                        : OpenMergeDestination(*opener, r.view_path);
    }
    word_.store(rsIdle);
    Join();
    return e;
}

std::string RunEndNotice(const RunEndReport& r)
{
    if (!r.stopped && r.failed_rows <= 0) return {};
    const char* what = r.list == ListKind::Split ? "split" : "merge";
    auto rows = [&](int n) {
        return std::to_string(n) + " of " + std::to_string(r.rows) + (r.rows == 1 ? " row" : " rows");
    };
    std::string t;
    if (r.stopped)
        t += std::string("The ") + what + " was stopped: " + rows(r.unfinished_rows) +
             (r.unfinished_rows == 1 ? " was" : " were") + " not completed.\n";
    if (r.failed_rows > 0) t += rows(r.failed_rows) + " failed.\n";
    if (!r.log_failure.empty() || r.log_path.empty()) {
        t += "The result log could not be written.";
        if (!r.log_failure.empty()) t += "\n" + r.log_failure;
        // The log holds no reason, so the notice gives them: the first few,
        // each cut to a few lines' length.
        constexpr size_t kShown = 5;
        constexpr size_t kLength = 400;
        if (!r.failure_reasons.empty()) t += "\n\nWhat failed:";
        for (size_t i = 0; i < r.failure_reasons.size() && i < kShown; ++i) {
            const std::string& why = r.failure_reasons[i];
            t += "\n" + (why.size() > kLength ? why.substr(0, kLength) + "..." : why);
        }
        if (r.failure_reasons.size() > kShown)
            t += "\n... and " + std::to_string(r.failure_reasons.size() - kShown) + " more.";
    } else {
        t += "Details are in the result log:\n" + r.log_path;
    }
    return t;
}

RunControls EnableRunControls(bool enable, const RunWord& other_word)
{
    RunControls c;
    c.menu_buttons = enable && other_word.load() == rsIdle;
    c.add_buttons = enable;
    c.popup = enable;
    c.list = enable;
    return c;
}

}  // namespace folio_desktop
