// ui: the interfaces the toolkit side implements for the core: the report
// sink (worker -> UI), the dialogs, the wait box and the opener.  Fakes of
// all four live in the tests.
#pragma once
#include <string>
#include <vector>

#include "desktop/core/types.h"

namespace folio_desktop {

// Current job of a run: labels "Form:"/"To  :" show source and destination,
// the run gauge shows percent; the list selects and scrolls to row (only
// when the list has fewer than 200 rows and row is within it).
struct CurrentJobReport {
    ListKind list = ListKind::Split;
    std::string source;
    std::string destination;
    int row = 0;
    int percent = 0;     // 0..100
};

// Progress within the current file: the per-file gauge shows percent.  The
// worker already steps it by about ten percent, at most once per step.
struct FileProgressReport {
    ListKind list = ListKind::Split;
    int percent = 0;     // 0..100
};

// The last report of a run.  Applied on the UI thread by ListRun::ApplyRunEnd
// (run.h), which resets the list's word to rsIdle and says whether the
// controls are reset and what to open.
struct RunEndReport {
    ListKind list = ListKind::Split;
    // Settings read at the end of the run: open the result log, open the
    // first row's destination.  Paths are checked again when opened.
    bool show_log = false;
    std::string log_path;
    bool auto_view = false;
    std::string view_path;       // first row's destination folder or file
    // When the log could not be appended: the reason (records dropped).
    std::string log_failure;
    // When the log was not written: why each failed row failed, as its
    // records said ("<file>: <reason>"), so that the reasons reach the user
    // through the window since they cannot through the log.
    std::vector<std::string> failure_reasons;
    // How the run went: rows of the list, rows that did not succeed, and
    // whether Stop (or quitting) ended it before every row was completed,
    // with the rows left unfinished.
    int rows = 0;
    int failed_rows = 0;
    bool stopped = false;
    int unfinished_rows = 0;
};

// Receives a run's reports on the worker thread, in the order they are made.
// An implementation queues them to the UI thread and applies them there in
// the same order; it must never block on the UI thread (the UI may be waiting
// for the worker to end while quitting).
class ReportSink {
public:
    virtual ~ReportSink() = default;
    virtual void OnCurrentJob(const CurrentJobReport& r) = 0;
    virtual void OnFileProgress(const FileProgressReport& r) = 0;
    // The worker's last act; nothing of the run touches the sink after it.
    virtual void OnRunEnd(const RunEndReport& r) = 0;
};

// Modal dialogs, shown on the UI thread.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The password dialog for the file at path (shown in a read-only box).
    // True on OK with the typed text in *typed; false on Cancel or close.
    virtual bool AskPassword(const std::string& path, std::string* typed) = 0;
    // A notice with OK and Cancel: true on OK, false on Cancel or close.
    virtual bool AskOkCancel(const std::string& text) = 0;
    // A message box with an OK button.
    virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
};

// The "Adding Files..." wait box: shown (and painted) before a long add,
// hidden after it.  Use WaitBoxGuard.
class WaitBox {
public:
    virtual ~WaitBox() = default;
    virtual void Show(const std::string& text) = 0;
    virtual void Hide() = 0;
};
class WaitBoxGuard {
public:
    WaitBoxGuard(WaitBox* box, const std::string& text) : box_(box) { if (box_) box_->Show(text); }
    ~WaitBoxGuard() { if (box_) box_->Hide(); }
    WaitBoxGuard(const WaitBoxGuard&) = delete;
    WaitBoxGuard& operator=(const WaitBoxGuard&) = delete;
private:
    WaitBox* box_;
};

// Opens a file, folder or link with the desktop's handler, the target given
// as one argument (never through a shell string).  True when started.
// Callers go through opener_guard.h, which decides what may be opened.
class Opener {
public:
    virtual ~Opener() = default;
    virtual bool Open(const std::string& target) = 0;
};

}  // namespace folio_desktop
