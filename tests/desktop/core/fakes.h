// Fakes of the desktop core's seams: documents, report sink, dialogs, wait
// box and opener.
#pragma once
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "desktop/core/document.h"
#include "desktop/core/ui.h"

namespace fake {

// A source the fake knows by path.
struct Source {
    int pages = 1;
    std::string password;          // empty: not encrypted
    bool damaged = false;          // OpenInput gives -1
    std::string reason;            // what Diagnostic tells after a failed open
    folio_desktop::DocInfo info;
};

// What was written to one output path.
struct Output {
    std::vector<std::pair<std::string, int>> pages;  // (source path, page)
    folio_desktop::DocInfo info;
    bool completed = false;
};

// Documents whose sources are declared by the test.  Outputs are recorded
// and, when completed, a small file is written at their path (so tests can
// look at the file system); an output whose folder is missing fails to be
// created.  Thread-safe.
class Docs : public folio_desktop::PdfDocumentFactory {
public:
    std::unique_ptr<folio_desktop::PdfDocument> Make() override;

    void AddSource(const std::string& path, Source s);
    // Paths whose CreateOutput fails (Diagnostic then gives reason) / whose
    // Close fails.  An output whose folder is missing or not a folder fails
    // with the system's reason.
    void FailCreate(const std::string& path, const std::string& reason = "Permission denied");
    void FailClose(const std::string& path);
    // The output at path takes `pages` pages, then its file system is full:
    // every further AddPage gives 0 with OutputFailedOnAdd, and a Close
    // fails; Diagnostic gives "No space left on device".
    void FailWrites(const std::string& path, int pages);
    // From now on every page of the source at path is refused as a page of
    // a source that changed while it was read (AddPage 0, SourceChangedOnAdd).
    void ChangeSource(const std::string& path);
    // These pages of the source at path cannot be copied (a damaged file):
    // AddPage gives 0 and the output stays as it was; Diagnostic gives the
    // document class's reason.
    void FailPages(const std::string& path, std::set<int> pages);
    // Called after every successful AddPage with the count of pages added
    // so far by all documents (tests flip the run word from it).
    void OnPageAdded(std::function<void(int)> fn);

    // Outputs completed (Close) and outputs dropped (Discard).
    std::map<std::string, Output> outputs() const;
    std::vector<std::string> discarded() const;
    std::vector<std::string> output_order() const;  // paths in creation order
    int opens() const;        // OpenInput calls
    int alive() const;        // documents not yet deleted

    // Used by the documents.
    std::mutex mu;
    std::map<std::string, Source> sources;
    std::map<std::string, std::string> fail_create;
    std::set<std::string> fail_close, changed;
    std::map<std::string, int> fail_writes;
    std::map<std::string, std::set<int>> failing_pages;
    std::map<std::string, Output> outs;
    std::vector<std::string> dropped;
    std::vector<std::string> order;
    std::function<void(int)> page_hook;
    int pages_added = 0;
    int open_calls = 0;
    int live = 0;
};

// Records every report; WaitEnd waits for the end of a run.
class Sink : public folio_desktop::ReportSink {
public:
    void OnCurrentJob(const folio_desktop::CurrentJobReport& r) override;
    void OnFileProgress(const folio_desktop::FileProgressReport& r) override;
    void OnRunEnd(const folio_desktop::RunEndReport& r) override;
    // Called on the worker with every per-file report, after it was recorded.
    std::function<void(const folio_desktop::FileProgressReport&)> on_file;
    // Waits (without a time limit) for n end reports in all.
    void WaitEnds(int n);

    mutable std::mutex mu;
    std::condition_variable cv;
    std::vector<folio_desktop::CurrentJobReport> jobs;
    std::vector<folio_desktop::FileProgressReport> progress;
    std::vector<folio_desktop::RunEndReport> ends;
    std::vector<std::string> events;   // "job", "file", "end" in order
};

class Dialogs : public folio_desktop::Dialogs {
public:
    bool AskPassword(const std::string& path, std::string* typed) override;
    bool AskOkCancel(const std::string& text) override;
    void ShowMessage(const std::string& caption, const std::string& text) override;

    bool password_ok = true;       // OK or Cancel on the password dialog
    std::string password_typed;
    bool ok_cancel_answer = true;
    std::vector<std::string> asked;      // paths and questions, in order
    std::vector<std::string> messages;
};

class Opener : public folio_desktop::Opener {
public:
    bool Open(const std::string& target) override
    {
        opened.push_back(target);
        return true;
    }
    std::vector<std::string> opened;
};

class Wait : public folio_desktop::WaitBox {
public:
    void Show(const std::string& text) override { shown.push_back(text); }
    void Hide() override { ++hidden; }
    std::vector<std::string> shown;
    int hidden = 0;
};

}  // namespace fake
