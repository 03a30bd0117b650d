// MainWindow: starting and stopping the runs, the reports they send back
// and the status area that shows them.
#include "desktop/qt/main_window.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/qt/dialogs.h"
#include "desktop/qt/job_list_view.h"
#include "desktop/qt/main_window_util.h"

using namespace folio_desktop;

namespace folio_qt {

namespace {

// The gauge runs from 0 to 100 with no text, has a fixed size of 180 by 13 pixels, and is drawn
// with its own style sheet.
QProgressBar* gauge(const char* name, QWidget* parent) {
    auto* g = new QProgressBar(parent);
    g->setObjectName(name);
    g->setRange(0, 100);
    g->setValue(0);
    g->setTextVisible(false);
    g->setFixedSize(180, 13);
    g->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid #8a8a8a; background: #f4f4f4; border-radius: 2px; }"
        "QProgressBar::chunk { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 #e8584a, stop:1 #b3231a); }"));
    return g;
}

}  // namespace

// ---- status area --------------------------------------------------------------------

QWidget* MainWindow::buildStatusArea() {
    // The status panel is 30 pixels high. Its stretching left part holds the source and
    // destination rows, and its fixed right part holds two stacked gauges.
    auto* panel = new QFrame;
    panel->setObjectName("Panel6");
    panel->setFixedHeight(30);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    auto* h = new QHBoxLayout(panel);
    h->setContentsMargins(6, 0, 6, 0);
    h->setSpacing(4);
    auto* labels = new QGridLayout;
    labels->setContentsMargins(0, 0, 0, 0);
    labels->setVerticalSpacing(0);
    auto* from = new QLabel(QStringLiteral("Form:"), panel);
    from->setEnabled(false);
    auto* to = new QLabel(QStringLiteral("To  :"), panel);
    to->setEnabled(false);
    labSrcFile_ = new QLabel(panel);
    labSrcFile_->setObjectName("labSrcFile");
    labDestFile_ = new QLabel(panel);
    labDestFile_->setObjectName("labDestFile");
    // The four labels are set in 85% of their default font size. For example, 10 points becomes
    // 8.5.
    for (QLabel* l : {from, to, labSrcFile_, labDestFile_}) {
        QFont f = l->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        l->setFont(f);
    }
    labSrcFile_->setMinimumWidth(100);
    labDestFile_->setMinimumWidth(100);
    labels->addWidget(from, 0, 0);
    labels->addWidget(labSrcFile_, 0, 1);
    labels->addWidget(to, 1, 0);
    labels->addWidget(labDestFile_, 1, 1);
    labels->setColumnStretch(1, 1);
    h->addLayout(labels, 1);

    auto* gauges = new QWidget(panel);
    gauges->setObjectName("Panel8");
    auto* gv = new QVBoxLayout(gauges);
    gv->setContentsMargins(0, 1, 0, 1);
    gv->setSpacing(1);
    // progressSub_ sits on top and is driven by file progress reports. progress_ sits below and is
    // driven by current job reports.
    progressSub_ = gauge("ProgressBarSub", gauges);
    progress_ = gauge("ProgressBar", gauges);
    gv->addWidget(progressSub_);
    gv->addWidget(progress_);
    h->addWidget(gauges);
    return panel;
}

// ---- runs -------------------------------------------------------------------------

void MainWindow::setStartButton(ListKind kind, int image, const QString& caption) {
    // The image index is also stored in the "imageIndex" property, so the button's current image
    // can be read back.
    ListUi& u = ui(kind);
    u.start->setIcon(toolIcon(image));
    u.start->setProperty("imageIndex", image);
    u.start->setText(caption);
}

void MainWindow::enableRunControls(bool enable, ListKind kind) {
    const ListKind other = kind == ListKind::Split ? ListKind::Merge : ListKind::Split;
    // EnableRunControls also receives the other list's run state, so the shared menu buttons
    // follow both runs. Only this list's add buttons, popup flag and view are changed.
    const RunControls rc = EnableRunControls(enable, run(other).word());
    tbFile_->setEnabled(rc.menu_buttons);
    tbOption_->setEnabled(rc.menu_buttons);
    ListUi& u = ui(kind);
    u.add->setEnabled(rc.add_buttons);
    u.addDir->setEnabled(rc.add_buttons);
    u.popupEnabled = rc.popup;
    u.view->setEnabled(rc.list);
}

void MainWindow::startClicked(ListKind kind) {
    ListRun& r = run(kind);
    // The selection is synced first so that PressStart works on the rows selected now.
    syncSelection(kind);
    ListRun::Press press = r.PressStart(list(kind));
    if (press == ListRun::Press::NeedFiles) {
        // services_.pick_files, when set, replaces the standard open dialog. An empty pick ends
        // the press without starting anything.
        const QStringList files = services_.pick_files ? services_.pick_files() : askOpenFileNames(this);
        if (files.isEmpty()) return;
        preparePasswordChoice();
        for (const QString& f : files) adder_->AddFile(fromQ(f), &list(kind), &sort_);
        showAdded(kind);
        // After the picked files are added, PressStart is tried again with true passed as its
        // second argument.
        press = r.PressStart(list(kind), true);
    }
    if (press == ListRun::Press::StopRequested) {
        // A stop request only changes the caption. The controls stay disabled, and applyRunEnd
        // re-enables them when the run reports its end.
        setStartButton(kind, kStartImage, QString::fromUtf8(kStoppingCaption));
        return;
    }
    if (press != ListRun::Press::Started) return;
    setStartButton(kind, kStopImage, QString::fromUtf8(kStopCaption));
    // Only a merge run moves the keyboard focus to its list.
    if (kind == ListKind::Merge) ui(kind).view->setFocus();
    enableRunControls(false, kind);
    ui(kind).fileThreshold = 0;
}

void MainWindow::applyCurrentJob(const CurrentJobReport& r) {
    // Reports that are still queued while the window quits are ignored.
    if (quitting_) return;
    labSrcFile_->setText(toQ(r.source));
    labDestFile_->setText(toQ(r.destination));
    progress_->setValue(r.percent);
    JobListView* v = ui(r.list).view;
    // The row is scrolled to and selected only in lists under 200 rows, and only when the row
    // index is valid. With 250 rows, for example, the labels and the gauge update but the
    // selection stays where it was.
    if (v->rowCount() < 200 && r.row >= 0 && r.row < v->rowCount()) {
        v->showRow(r.row);
        v->selectOnly(r.row);
    }
}

void MainWindow::applyFileProgress(const FileProgressReport& r) {
    if (quitting_) return;
    progressSub_->setValue(r.percent);
}

void MainWindow::applyRunEnd(const RunEndReport& r) {
    ListRun& lr = run(r.list);
    // ApplyRunEnd runs for every end report. While quitting it receives a null opener instead of
    // opener_, and the display is not reset.
    const ListRun::EndEffects fx = lr.ApplyRunEnd(r, quitting_ ? nullptr : opener_);
    if (!fx.reset_controls || quitting_) return;
    labSrcFile_->setText(QStringLiteral(" "));
    labDestFile_->setText(QStringLiteral(" "));
    progress_->setValue(0);
    progressSub_->setValue(0);
    JobListView* v = ui(r.list).view;
    // The scroll to the top is limited to lists under 200 rows, like the row tracking in
    // applyCurrentJob. The selection is cleared in both the view and the list.
    if (v->rowCount() < 200) v->scrollToTop();
    v->clearRowSelection();
    list(r.list).ClearSelection();
    setStartButton(r.list, kStartImage,
                   QString::fromUtf8(r.list == ListKind::Split ? kStartSplitCaption : kStartMergeCaption));
    enableRunControls(true, r.list);
    // A run with a row that did not succeed, or that was stopped, says so;
    // its notice carries a log failure and, since the log holds none, the
    // rows' reasons.  A run without such a row says only that the log
    // failed.
    const std::string notice = RunEndNotice(r);
    // A run-end notice takes the place of a separate message about the log failure. The log error
    // is shown alone only when there is no notice.
    if (!notice.empty()) dialogs_->ShowMessage(kNoticeCaption, notice);
    else if (!r.log_failure.empty()) dialogs_->ShowMessage(kErrorCaption, r.log_failure);
}

void MainWindow::waitForRuns() {
    // Workers post their reports without waiting for the UI thread, so joining here cannot block
    // them. Reports still queued are applied after the join, once events are processed.
    if (splitRun_) splitRun_->Join();
    if (mergeRun_) mergeRun_->Join();
}

}  // namespace folio_qt
