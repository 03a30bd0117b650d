// QtReportSink: the report sink of the runs.  Workers call it on their own
// threads; each report is copied and queued to the main window's thread,
// where it is applied in the order it was made (one queue, one receiver).
// Posting never waits for the UI thread, so a worker can always finish while
// the window waits for it.  Reports queued to a window that is already
// destroyed are dropped by the event queue.
#pragma once
#include "desktop/core/ui.h"

namespace folio_qt {

class MainWindow;

class QtReportSink : public folio_desktop::ReportSink {
public:
    explicit QtReportSink(MainWindow* window) : window_(window) {}
    void OnCurrentJob(const folio_desktop::CurrentJobReport& r) override;
    void OnFileProgress(const folio_desktop::FileProgressReport& r) override;
    void OnRunEnd(const folio_desktop::RunEndReport& r) override;
private:
    MainWindow* window_;
};

}  // namespace folio_qt
