/*
 * Implements the test doubles declared in fakes.h: Docs hands out Doc objects that open sources
 * the test registered by path, copy page handles into recorded outputs and write a one-line file
 * on a successful Close, with failures injected per path through Docs' maps. Every Doc reads and
 * updates its Docs' shared state under Docs::mu, and counts itself in live from construction to
 * destruction. A Doc's state_ is 0 when idle, 1 while an output is built and 2 while a source is
 * open: OpenInput and CreateOutput need 0, GetPage needs 2, AddPage needs 1, and Close or Discard
 * return it to 0. Sink records reports and wakes WaitEnds; Dialogs answers from fields the test
 * sets.
 */
#include "fakes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fstream>

namespace fake {

namespace {

using folio_desktop::DocInfo;
using folio_desktop::PdfPageRef;

// The handle GetPage gives out: the source path and the 1-based page number, which is all AddPage
// needs to record a copy or match an injected failure.
struct Page {
    std::string source;
    int number;
};

class Doc : public folio_desktop::PdfDocument {
public:
    explicit Doc(Docs* owner) : owner_(owner)
    {
        std::lock_guard<std::mutex> l(owner_->mu);
        ++owner_->live;
    }
    // Close runs first so an output still being built is recorded in outs, written or failed,
    // instead of vanishing with the object.
    ~Doc() override
    {
        Close();
        std::lock_guard<std::mutex> l(owner_->mu);
        --owner_->live;
    }

    // Every call is counted, refused ones too. Results: 0 when the document is not idle or the
    // path is empty, -1 for an unknown or damaged source (only damaged sets a reason), -2 when the
    // source has a password and none or another was given, for example "wrong" against "right",
    // and 1 otherwise.
    int OpenInput(const std::string& path, const std::string* password) override
    {
        std::lock_guard<std::mutex> l(owner_->mu);
        ++owner_->open_calls;
        if (state_ != 0 || path.empty()) return 0;
        auto it = owner_->sources.find(path);
        reason_.clear();
        if (it == owner_->sources.end()) return -1;
        if (it->second.damaged) {
            reason_ = it->second.reason;
            return -1;
        }
        if (!it->second.password.empty() && (!password || *password != it->second.password)) return -2;
        state_ = 2;
        path_ = path;
        src_ = it->second;
        return 1;
    }
    int PageCount() override { return state_ == 2 ? src_.pages : 0; }
    // Only non-empty fields are copied, each cut to kInfoTextMax characters; empty fields leave
    // the caller's values as they were.
    int GetInfo(DocInfo* info) override
    {
        if (state_ != 2) return 0;
        auto take = [](const std::string& v, std::string* f) {
            if (!v.empty()) *f = v.substr(0, folio_desktop::kInfoTextMax);
        };
        take(src_.info.title, &info->title);
        take(src_.info.subject, &info->subject);
        take(src_.info.author, &info->author);
        take(src_.info.keywords, &info->keywords);
        take(src_.info.creator, &info->creator);
        return 1;
    }
    // Checks run in order: state and empty path, then an injected failure, then the parent folder.
    // A path with no slash, or only a leading one, skips the folder check. Success resets lost_
    // and out_, so nothing from an earlier output carries over, and appends the path to order.
    int CreateOutput(const std::string& path) override
    {
        std::lock_guard<std::mutex> l(owner_->mu);
        reason_.clear();
        if (state_ != 0 || path.empty()) return 0;
        auto fail = owner_->fail_create.find(path);
        if (fail != owner_->fail_create.end()) {
            reason_ = fail->second;
            return 0;
        }
        size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            struct stat st;
            if (::stat(path.substr(0, slash).c_str(), &st) != 0) {
                reason_ = std::strerror(errno);
                return 0;
            }
            if (!S_ISDIR(st.st_mode)) {
                reason_ = std::strerror(ENOTDIR);
                return 0;
            }
        }
        state_ = 1;
        lost_ = false;
        path_ = path;
        out_ = Output();
        owner_->order.push_back(path);
        return 1;
    }
    // Accepted while building an output or with a source open; only non-empty values overwrite, so
    // an empty field never clears one set earlier.
    int SetInfo(const DocInfo& i) override
    {
        if (state_ == 0) return 0;
        auto put = [](const std::string& v, std::string* f) {
            if (!v.empty()) *f = v;
        };
        put(i.title, &out_.info.title);
        put(i.subject, &out_.info.subject);
        put(i.author, &out_.info.author);
        put(i.keywords, &out_.info.keywords);
        put(i.creator, &out_.info.creator);
        return 1;
    }
    // The handle points at this Doc's single page_ member: the next GetPage overwrites what an
    // earlier handle sees, and a handle is only good while this Doc lives.
    PdfPageRef GetPage(int n) override
    {
        if (state_ != 2 || n < 1 || n > src_.pages) return nullptr;
        page_ = Page{path_, n};
        return &page_;
    }
    // Both flags are reset first so SourceChangedOnAdd and OutputFailedOnAdd describe only the
    // latest call. A full output is checked before a changed source, and a changed source before a
    // failing page. With FailWrites(path, 2) the first two pages are taken; the third sees 2 >= 2
    // and sets lost_. A refused page leaves out_ unchanged.
    int AddPage(PdfPageRef p) override
    {
        changed_ = false;
        output_failed_ = false;
        if (state_ != 1 || !p) return 0;
        const Page* pg = static_cast<const Page*>(p);
        {
            std::lock_guard<std::mutex> l(owner_->mu);
            auto full = owner_->fail_writes.find(path_);
            if (lost_ || (full != owner_->fail_writes.end() && static_cast<int>(out_.pages.size()) >= full->second)) {
                lost_ = output_failed_ = true;
                reason_ = kFull;
                return 0;
            }
            if (owner_->changed.count(pg->source)) {
                changed_ = true;
                reason_ = "the source changed while it was read";
                return 0;
            }
            auto failing = owner_->failing_pages.find(pg->source);
            if (failing != owner_->failing_pages.end() && failing->second.count(pg->number)) {
                reason_ = "page " + std::to_string(pg->number) +
                          " of the source cannot be read whole (the file is damaged)";
                return 0;
            }
        }
        out_.pages.emplace_back(pg->source, pg->number);
        // The hook is copied under the lock but called after it is released, since a hook that
        // calls back into Docs would otherwise block on the non-recursive mutex.
        std::function<void(int)> hook;
        int count;
        {
            std::lock_guard<std::mutex> l(owner_->mu);
            count = ++owner_->pages_added;
            hook = owner_->page_hook;
        }
        if (hook) hook(count);
        return 1;
    }
    // Closing a source or an idle document gives 1. An output fails with the full-disk reason when
    // a write was lost, when FailClose names it, or when FailWrites names it at all, even below
    // its page limit; it is recorded in outs either way, with completed false on failure.
    int Close() override
    {
        int r = 1;
        if (state_ == 1) {
            std::lock_guard<std::mutex> l(owner_->mu);
            if (lost_ || owner_->fail_close.count(path_) || owner_->fail_writes.count(path_)) {
                r = 0;
                reason_ = kFull;
            } else {
                std::ofstream f(path_, std::ios::binary | std::ios::trunc);
                f << "%PDF-1.4 fake with " << out_.pages.size() << " pages\n";
                out_.completed = static_cast<bool>(f);
                r = out_.completed ? 1 : 0;
            }
            owner_->outs[path_] = out_;
        }
        state_ = 0;
        return r;
    }
    // Only an output being built is listed in dropped; no file is written for it.
    void Discard() override
    {
        if (state_ == 1) {
            std::lock_guard<std::mutex> l(owner_->mu);
            owner_->dropped.push_back(path_);
        }
        state_ = 0;
    }
    std::string Diagnostic() const override { return reason_; }
    bool SourceChangedOnAdd() const override { return changed_; }
    bool OutputFailedOnAdd() const override { return output_failed_; }

private:
    static constexpr const char* kFull = "No space left on device";
    Docs* owner_;
    int state_ = 0;
    std::string path_;
    Source src_;
    Output out_;
    Page page_{};
    std::string reason_;
    bool changed_ = false;
    bool output_failed_ = false;
    bool lost_ = false;   // a write failed: the output cannot be completed
};

}  // namespace

// Each Doc keeps this pointer and locks its mutex in the destructor, so the Docs must outlive
// every document it made.
std::unique_ptr<folio_desktop::PdfDocument> Docs::Make() { return std::make_unique<Doc>(this); }

// A second call for the same path replaces the earlier source.
void Docs::AddSource(const std::string& path, Source s)
{
    std::lock_guard<std::mutex> l(mu);
    sources[path] = std::move(s);
}
void Docs::FailCreate(const std::string& path, const std::string& reason)
{
    std::lock_guard<std::mutex> l(mu);
    fail_create[path] = reason;
}
void Docs::ChangeSource(const std::string& path)
{
    std::lock_guard<std::mutex> l(mu);
    changed.insert(path);
}
void Docs::FailPages(const std::string& path, std::set<int> pages)
{
    std::lock_guard<std::mutex> l(mu);
    failing_pages[path] = std::move(pages);
}
void Docs::FailWrites(const std::string& path, int pages)
{
    std::lock_guard<std::mutex> l(mu);
    fail_writes[path] = pages;
}
void Docs::FailClose(const std::string& path)
{
    std::lock_guard<std::mutex> l(mu);
    fail_close.insert(path);
}
void Docs::OnPageAdded(std::function<void(int)> fn)
{
    std::lock_guard<std::mutex> l(mu);
    page_hook = std::move(fn);
}
// The const_cast is needed because Docs::mu is not mutable; a copy is returned so the caller reads
// it without holding the lock.
std::map<std::string, Output> Docs::outputs() const
{
    std::lock_guard<std::mutex> l(const_cast<std::mutex&>(mu));
    return outs;
}
std::vector<std::string> Docs::discarded() const
{
    std::lock_guard<std::mutex> l(const_cast<std::mutex&>(mu));
    return dropped;
}
std::vector<std::string> Docs::output_order() const
{
    std::lock_guard<std::mutex> l(const_cast<std::mutex&>(mu));
    return order;
}
int Docs::opens() const
{
    std::lock_guard<std::mutex> l(const_cast<std::mutex&>(mu));
    return open_calls;
}
int Docs::alive() const
{
    std::lock_guard<std::mutex> l(const_cast<std::mutex&>(mu));
    return live;
}

void Sink::OnCurrentJob(const folio_desktop::CurrentJobReport& r)
{
    std::lock_guard<std::mutex> l(mu);
    jobs.push_back(r);
    events.push_back("job");
}
// on_file runs after the lock is released, so it may read the recorded fields under mu itself.
void Sink::OnFileProgress(const folio_desktop::FileProgressReport& r)
{
    {
        std::lock_guard<std::mutex> l(mu);
        progress.push_back(r);
        events.push_back("file");
    }
    if (on_file) on_file(r);
}
void Sink::OnRunEnd(const folio_desktop::RunEndReport& r)
{
    {
        std::lock_guard<std::mutex> l(mu);
        ends.push_back(r);
        events.push_back("end");
    }
    cv.notify_all();
}
// The predicate counts every end report so far, not only those after the call, and makes spurious
// wakeups harmless.
void Sink::WaitEnds(int n)
{
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return static_cast<int>(ends.size()) >= n; });
}

// The path is recorded even on Cancel, and typed is left untouched then.
bool Dialogs::AskPassword(const std::string& path, std::string* typed)
{
    asked.push_back(path);
    if (!password_ok) return false;
    *typed = password_typed;
    return true;
}
bool Dialogs::AskOkCancel(const std::string& text)
{
    asked.push_back(text);
    return ok_cancel_answer;
}
// Caption and text are joined as "caption: text", so tests can search one string.
void Dialogs::ShowMessage(const std::string& caption, const std::string& text)
{
    messages.push_back(caption + ": " + text);
}

}  // namespace fake
