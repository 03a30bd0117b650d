/*
 * Each handler copies the report into a lambda and queues that lambda to the window's thread.
 * Using w as the context object means the call is skipped if the window no longer exists when the
 * queue is processed.
 */
#include "desktop/qt/report_sink.h"

#include <QMetaObject>

#include "desktop/qt/main_window.h"

namespace folio_qt {

void QtReportSink::OnCurrentJob(const folio_desktop::CurrentJobReport& r) {
    MainWindow* w = window_;
    QMetaObject::invokeMethod(w, [w, r] { w->applyCurrentJob(r); }, Qt::QueuedConnection);
}

void QtReportSink::OnFileProgress(const folio_desktop::FileProgressReport& r) {
    MainWindow* w = window_;
    QMetaObject::invokeMethod(w, [w, r] { w->applyFileProgress(r); }, Qt::QueuedConnection);
}

void QtReportSink::OnRunEnd(const folio_desktop::RunEndReport& r) {
    MainWindow* w = window_;
    QMetaObject::invokeMethod(w, [w, r] { w->applyRunEnd(r); }, Qt::QueuedConnection);
}

}  // namespace folio_qt
