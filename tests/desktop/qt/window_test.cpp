// The main window under the offscreen platform: its pages and named
// widgets, drops, the Start/Stop button around a run, Stop in the middle of
// a run, closing during a split, the always-on-top button and the Options
// page writing its keys.  Runs use fake documents (fakes.h); the tests wait
// for the worker by pumping the event loop until a condition holds.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <map>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "desktop/core/app.h"
#include "desktop/core/opener_guard.h"
#include "desktop/core/types.h"
#include "desktop/qt/job_list_view.h"
#include "desktop/qt/main_window.h"
#include "fakes.h"
#include "platform/ini.h"
#include "support/test_support.h"

using folio_desktop::ListKind;
using namespace folio_qt;
using namespace folio_qt_test;

namespace {

// Pumps the event loop until cond holds; false when it never did within a
// generous bound (a hung run fails the test instead of hanging ctest).
bool pumpUntil(const std::function<bool()>& cond) {
    // Each round checks the condition, handles pending events for at most 5 ms and then sleeps 500
    // µs, so the sleeps alone give a bound of at least 30000 × 0.5 ms = 15 s before the helper
    // gives up.
    for (int i = 0; i < 30000; ++i) {
        if (cond()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    // One last check after the final round, so a condition that became true during the last
    // processEvents call still counts as met.
    return cond();
}

// Shared fixture for every window test: it points the window's services at a temporary folder and
// at fake documents, dialogs and opener. The window itself is built lazily, so a test can still
// change the services or the settings file before first use.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings, result log and help page all live in the temporary folder. Tests read keys and
        // log lines back from there, and the settings file exists only once something writes it.
        services_.settings_path = dir_.file("zorvoset.ini");
        services_.log_path = dir_.file("Result.log");
        services_.help_path = dir_.file("help.html");
        // The services hold raw pointers to the fixture's fakes, so each fake must outlive the
        // window that uses them.
        services_.docs = &docs_;
        services_.dialogs = &dialogs_;
        services_.opener = &opener_;
    }
    void TearDown() override {
        // The gate is opened first so that a worker still held there can finish. waitForRuns can
        // then join it before the window is destroyed.
        docs_.gate.open();
        // Only a window that was actually created has runs to wait for.
        if (w_) w_->waitForRuns();
        w_.reset();
    }
    // Builds and shows the window on first call. Settings written before that call are therefore
    // the ones the constructor reads; the start-page test relies on this.
    MainWindow& window() {
        if (!w_) {
            w_ = std::make_unique<MainWindow>(services_);
            w_->show();
        }
        return *w_;
    }
    // A fake source of n pages named name in the test folder.
    std::string source(const std::string& name, int pages) {
        const std::string p = dir_.file(name);
        folio_test::write_file(p, "pages=" + std::to_string(pages) + "\n");
        return p;
    }
    // Searches the whole window tree for the first child of that type and name. A missing name is
    // recorded as a test failure carrying the name, and nullptr is returned.
    template <class T> T* find(const char* name) {
        T* w = window().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // A cell with no item reads as an empty string, so comparing with "" covers both an empty cell
    // and a missing one.
    QString cell(const char* list, int row, int col) {
        auto* v = find<JobListView>(list);
        auto* it = v->item(row, col);
        return it ? it->text() : QString();
    }
    // Reads from the "splitPublic" section of the test's settings file. An absent key comes back
    // as "<missing>", which no stored value matches.
    std::string ini(const char* key) {
        return ini_get_string(services_.settings_path, "splitPublic", key, "<missing>", 511);
    }
    // Closes the gate so the worker blocks at its first document operation, starts the run with
    // the named button, and waits until exactly one worker is held. The run is then known to be in
    // progress at a fixed point.
    void startAndWaitAtGate(ListKind kind, const char* button) {
        docs_.gate.close();
        find<QToolButton>(button)->click();
        ASSERT_TRUE(pumpUntil([&] { return docs_.gate.waitingNow() == 1; }));
        ASSERT_EQ(window().runState(kind), folio_desktop::rsRunning);
    }
    // True once the run of that list is back to rsIdle; the bound of pumpUntil keeps a hung run
    // from stalling the test.
    bool waitIdle(ListKind kind) {
        return pumpUntil([&] { return window().runState(kind) == folio_desktop::rsIdle; });
    }

    folio_test::TempDir dir_;
    // Gate, page counts and output records of the fake documents. Tests close and open its gate to
    // hold a run at a known point.
    FakeDocuments docs_;
    // Records the questions, messages and password prompts the window raises, and supplies the
    // answers set by each test (answer_ok, password_ok, password).
    FakeDialogs dialogs_;
    FakeOpener opener_;
    WindowServices services_;
    // Declared last, so it is destroyed before the fakes its services point to.
    std::unique_ptr<MainWindow> w_;
};

// Drops local files on a widget as the window system would.
void dropFiles(QWidget* target, const QStringList& paths, QPoint at = QPoint(20, 20)) {
    // The mime data stays on the stack because both events only refer to it, and it must live
    // until the drop has been handled.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Checks the fixed layout: three tabs with their captions, the window's fixed size, the named
// widgets, the exact button captions and the list headers.
TEST_F(WindowTest, ThreePagesWithTheirCaptionsAndNamedControls) {
    auto* pages = find<QTabWidget>("PageCtrl");
    ASSERT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->tabText(0), "PDF Split");
    EXPECT_EQ(pages->tabText(1), "PDF Merge");
    EXPECT_EQ(pages->tabText(2), "Options");
    // With no settings file the first page is shown.
    EXPECT_EQ(pages->currentIndex(), 0);   // no settings file: "PDF Split"
    EXPECT_EQ(window().size(), QSize(792, 532));

    const char* named[] = {"Panel9", "Label2", "ImgMin", "ImgExit", "PanelMainMenu", "tbFile", "tbOption",
                           "tbHelp", "tBtnOnTopWin", "PanRight", "TabSheet1", "TabSheet2", "TabSheet5",
                           "ListView1", "ListView2", "ToolBar3", "ToolBar4", "labSrcFile", "labDestFile",
                           "pMenu_List", "pMenu_List2", "edit_password", "DefaultDestinationFolder"};
    // Only checks that each name exists, whatever its widget type.
    for (const char* n : named) EXPECT_NE(window().findChild<QWidget*>(n), nullptr) << n;

    // Captions are compared exactly, including the padding spaces and the & that marks a mnemonic.
    const std::pair<const char*, const char*> captions[] = {
        {"ToolsAdd", " Add Files "}, {"ToolsAddDir", "Add Directories"}, {"ToolsStart", "Start Split"},
        {"MergeAddFiles", " Add Files "}, {"MergeAddDir", "Add Directories"}, {"MergeStart", "Start Merge"},
        {"tbFile", " File (&F) "}, {"tbOption", "Option (&O)"}, {"tbHelp", "Help (&H)"},
        {"rb_range_all_split", "Into Single Page "}, {"rb_range_all_merge", "All Pages"},
        {"autoview", "View After Split/Merge"}, {"ShowLog", "Show Log File After Split/Merge"},
        {"rb_password_popup", "Inquire"}, {"rb_password_default", "Default"}, {"ModifyDocInfo", "Modify..."},
    };
    for (const auto& [name, text] : captions) EXPECT_EQ(find<QAbstractButton>(name)->text(), text) << name;

    auto* split = find<JobListView>("ListView1");
    QStringList heads;
    // Every header cell is read, so an extra or missing column also fails the comparison.
    for (int c = 0; c < split->columnCount(); ++c) heads << split->horizontalHeaderItem(c)->text();
    EXPECT_EQ(heads, QStringList({"Source File", "Pages", "Split Parameters", "Destination Folder", "Output Base"}));
    auto* merge = find<JobListView>("ListView2");
    heads.clear();
    for (int c = 0; c < merge->columnCount(); ++c) heads << merge->horizontalHeaderItem(c)->text();
    EXPECT_EQ(heads, QStringList({"Source File", "Pages", "Merge Parameters", "Destination File"}));

    // Both progress bars have the same fixed size of 180 × 13.
    for (const char* g : {"ProgressBar", "ProgressBarSub"}) EXPECT_EQ(find<QProgressBar>(g)->size(), QSize(180, 13));
}

// The stored value is the digit of the page's object name, not its index. "5" (TabSheet5) selects
// index 2, and a switch to index 1 (TabSheet2) stores "2".
TEST_F(WindowTest, TheStartPageComesFromTheSettingsAndAUserChangeIsStored) {
    // Written before the first window() call, so the constructor sees it.
    ini_write_string(services_.settings_path, "splitPublic", "TabSheet", "5");
    auto* pages = find<QTabWidget>("PageCtrl");
    EXPECT_EQ(pages->currentIndex(), 2);
    pages->setCurrentIndex(1);     // as a click on the tab
    EXPECT_EQ(ini("TabSheet"), "2");
}

TEST_F(WindowTest, AFileDroppedOnAListShowsItsPageCount) {
    const std::string a = source("report.pdf", 7);
    // The drop goes to the list's viewport, where the view takes drops.
    dropFiles(find<JobListView>("ListView1")->viewport(), {toQ(a)});
    auto* v = find<JobListView>("ListView1");
    ASSERT_EQ(v->rowCount(), 1);
    EXPECT_EQ(cell("ListView1", 0, 0), toQ(a));
    // The defaults follow from the source name: report.pdf gives the folder "<dir>/report/" and
    // the base "report".
    EXPECT_EQ(cell("ListView1", 0, 1), "7");
    EXPECT_EQ(cell("ListView1", 0, 2), "Into Single Page");
    EXPECT_EQ(cell("ListView1", 0, 3), toQ(dir_.file("report/")));
    EXPECT_EQ(cell("ListView1", 0, 4), "report");

    // The merge list takes its own defaults; a file that is not a PDF name
    // is refused without a row.
    const std::string bak = source("x.pdf.bak", 2);
    // Both paths arrive in one drop. Only the .pdf name becomes a row; the ".bak" name is refused.
    dropFiles(find<JobListView>("ListView2")->viewport(), {toQ(a), toQ(bak)});
    ASSERT_EQ(find<JobListView>("ListView2")->rowCount(), 1);
    EXPECT_EQ(cell("ListView2", 0, 2), "All Pages");
    // Merge rows default to one output file, merge.pdf, in the source's folder.
    EXPECT_EQ(cell("ListView2", 0, 3), toQ(dir_.file("merge.pdf")));
}

TEST_F(WindowTest, AFolderDroppedOnAListAddsItsTree) {
    // Two folder levels check that the add walks into subfolders.
    ASSERT_EQ(::mkdir(dir_.file("tree").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir_.file("tree/sub").c_str(), 0700), 0);
    source("tree/a.pdf", 1);
    // Upper-case ".PDF" is accepted, while notes.txt is not: 2 rows out of 3 files.
    source("tree/sub/b.PDF", 2);
    source("tree/sub/notes.txt", 3);
    dropFiles(find<JobListView>("ListView2")->viewport(), {toQ(dir_.file("tree"))});
    EXPECT_EQ(find<JobListView>("ListView2")->rowCount(), 2);
}

// A full split of two sources, 3 + 2 pages, held at the gate during the first row. The Start
// button becomes Stop and its controls are locked, then everything comes back when the run ends.
TEST_F(WindowTest, StartShowsStopAndTheCaptionReturnsWhenTheRunEnds) {
    const std::string a = source("a.pdf", 3);
    window().addPaths(ListKind::Split, {toQ(a), toQ(source("b.pdf", 2))});
    startAndWaitAtGate(ListKind::Split, "ToolsStart");
    auto* start = find<QToolButton>("ToolsStart");
    // The current-job report names the row in hand and selects it.
    ASSERT_TRUE(pumpUntil([&] { return find<QLabel>("labSrcFile")->text() == toQ(a); }));
    EXPECT_EQ(find<QLabel>("labDestFile")->text(), toQ(dir_.file("a/a")));
    EXPECT_EQ(find<JobListView>("ListView1")->selectedRowIndexes(), std::vector<int>{0});
    // With two rows and the first in hand, the bar reads 50.
    EXPECT_EQ(find<QProgressBar>("ProgressBar")->value(), 50);
    EXPECT_EQ(start->text(), "Stop");
    // imageIndex 3 is the Stop picture and 2 the Start picture; both are checked again after the
    // run.
    EXPECT_EQ(start->property("imageIndex").toInt(), 3);
    EXPECT_FALSE(find<QToolButton>("ToolsAdd")->isEnabled());
    EXPECT_FALSE(find<JobListView>("ListView1")->isEnabled());
    EXPECT_FALSE(find<QToolButton>("tbFile")->isEnabled());
    docs_.gate.open();
    ASSERT_TRUE(waitIdle(ListKind::Split));
    EXPECT_EQ(start->text(), "Start Split");
    EXPECT_EQ(start->property("imageIndex").toInt(), 2);
    EXPECT_TRUE(find<QToolButton>("ToolsAdd")->isEnabled());
    EXPECT_TRUE(find<JobListView>("ListView1")->isEnabled());
    EXPECT_TRUE(find<QToolButton>("tbFile")->isEnabled());
    EXPECT_EQ(find<QProgressBar>("ProgressBar")->value(), 0);
    EXPECT_EQ(find<QLabel>("labSrcFile")->text(), " ");
    // "Into Single Page" writes one output per page: 3 + 2 = 5 pages added and 5 outputs.
    EXPECT_EQ(docs_.gate.addedNow(), 5);
    EXPECT_EQ(docs_.gate.outputsNow().size(), 5u);
    const std::string log = folio_test::read_file(services_.log_path);
    // The result log uses CRLF line ends and ends a record with a blank line.
    EXPECT_NE(log.find("[Split]\r\n"), std::string::npos);
    EXPECT_NE(log.find("Result= OK\r\n\r\n"), std::string::npos);
    EXPECT_TRUE(dialogs_.messages.empty());   // every row worked: nothing to tell
}

// Source a.pdf has 6 pages. Stop is clicked while its first output is held at the gate, so only
// that output is finished. The log reports 1 of 6 output files, and b.pdf, never begun, gets no
// record.
TEST_F(WindowTest, StopInTheMiddleOfASplitEndsAfterTheOutputInHand) {
    window().addPaths(ListKind::Split, {toQ(source("a.pdf", 6)), toQ(source("b.pdf", 4))});
    startAndWaitAtGate(ListKind::Split, "ToolsStart");
    auto* start = find<QToolButton>("ToolsStart");
    start->click();                          // Stop
    // The caption changes at once, before the worker reaches a point where it can stop.
    EXPECT_EQ(start->text(), "Stopping...");
    EXPECT_EQ(window().runState(ListKind::Split), folio_desktop::rsStopRequested);
    docs_.gate.open();
    ASSERT_TRUE(waitIdle(ListKind::Split));
    EXPECT_EQ(start->text(), "Start Split");
    // The output in hand was completed; nothing after it was written.
    EXPECT_EQ(docs_.gate.outputsNow().size(), 1u);
    EXPECT_EQ(docs_.gate.addedNow(), 1);
    const std::string log = folio_test::read_file(services_.log_path);
    EXPECT_NE(log.find("a.pdf"), std::string::npos);
    EXPECT_NE(log.find("Result= Stopped\r\nDetail= Stopped by the user after 1 of 6 output files"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("b.pdf"), std::string::npos);   // the rest of the rows get no record
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    // Both rows count as not completed: the one that was cut short and the one never begun.
    EXPECT_NE(dialogs_.messages[0].find("The split was stopped: 2 of 2 rows were not completed."), std::string::npos)
        << dialogs_.messages[0];
}

// A merge of 5 + 5 pages stopped at the gate adds fewer than the 10 pages a full merge would.
TEST_F(WindowTest, StopInTheMiddleOfAMergeStillWritesTheFooter) {
    window().addPaths(ListKind::Merge, {toQ(source("a.pdf", 5)), toQ(source("b.pdf", 5))});
    find<QTabWidget>("PageCtrl")->setCurrentIndex(1);
    startAndWaitAtGate(ListKind::Merge, "MergeStart");
    find<QToolButton>("MergeStart")->click();
    docs_.gate.open();
    ASSERT_TRUE(waitIdle(ListKind::Merge));
    EXPECT_EQ(find<QToolButton>("MergeStart")->text(), "Start Merge");
    EXPECT_LT(docs_.gate.addedNow(), 10);
    // The log and the window say the merge was stopped, not completed.
    const std::string log = folio_test::read_file(services_.log_path);
    EXPECT_NE(log.find("[Merge]\r\n"), std::string::npos);
    // The output line is followed directly by the "Stopped" line, and no "Finish." line is
    // written.
    EXPECT_NE(log.find("Output= " + dir_.file("merge.pdf") + "\r\nStopped: the merge was not completed"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Finish."), std::string::npos) << log;
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    // rfind with position 0 only matches at the start, so this checks that the message begins with
    // the notice text.
    EXPECT_EQ(dialogs_.messages[0].rfind("Notice: The merge was stopped: 2 of 2 rows were not completed.", 0), 0u)
        << dialogs_.messages[0];
}

// Answering Cancel to the close question makes close() return false, so the window stays visible
// and the run goes on to write all 3 pages.
TEST_F(WindowTest, ClosingDuringASplitAsksAndCancelKeepsTheRunGoing) {
    window().addPaths(ListKind::Split, {toQ(source("a.pdf", 3))});
    startAndWaitAtGate(ListKind::Split, "ToolsStart");
    // The fake answers every question with this value.
    dialogs_.answer_ok = false;
    EXPECT_FALSE(window().close());
    ASSERT_EQ(dialogs_.questions.size(), 1u);
    EXPECT_EQ(dialogs_.questions[0], " Are you sure to end Conversion and quit?");
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(window().runState(ListKind::Split), folio_desktop::rsRunning);
    docs_.gate.open();
    ASSERT_TRUE(waitIdle(ListKind::Split));
    EXPECT_EQ(docs_.gate.addedNow(), 3);      // the run went on to its end
}

// Answering OK lets close() succeed and moves the run to rsQuitting. After the gate opens, only
// the output in hand (1 of 4 pages) is written, and the log still gets its [Split] record.
TEST_F(WindowTest, ClosingDuringASplitWithOkStopsAfterTheOutputInHand) {
    window().addPaths(ListKind::Split, {toQ(source("a.pdf", 4))});
    startAndWaitAtGate(ListKind::Split, "ToolsStart");
    dialogs_.answer_ok = true;
    EXPECT_TRUE(window().close());
    EXPECT_EQ(window().runState(ListKind::Split), folio_desktop::rsQuitting);
    docs_.gate.open();
    window().waitForRuns();
    EXPECT_EQ(docs_.gate.addedNow(), 1);
    EXPECT_NE(folio_test::read_file(services_.log_path).find("[Split]"), std::string::npos);
}

// Only a split run makes closing ask. A merge run lets close() succeed at once and still writes
// both pages.
TEST_F(WindowTest, ClosingWithoutASplitRunAsksNothing) {
    window().addPaths(ListKind::Merge, {toQ(source("a.pdf", 2))});
    find<QTabWidget>("PageCtrl")->setCurrentIndex(1);
    startAndWaitAtGate(ListKind::Merge, "MergeStart");
    EXPECT_TRUE(window().close());          // a merge alone is not asked about
    EXPECT_TRUE(dialogs_.questions.empty());
    docs_.gate.open();
    window().waitForRuns();
    EXPECT_EQ(docs_.gate.addedNow(), 2);    // and runs to its end
}

// Both runs are held at the gate together (waitingNow == 2). A second click on MergeStart stops
// only the merge, while the split stays rsRunning.
TEST_F(WindowTest, SplitAndMergeRunSideBySideAndEachButtonStopsItsOwnRun) {
    window().addPaths(ListKind::Split, {toQ(source("s.pdf", 3))});
    window().addPaths(ListKind::Merge, {toQ(source("m.pdf", 3))});
    docs_.gate.close();
    find<QToolButton>("ToolsStart")->click();
    find<QToolButton>("MergeStart")->click();
    // Both workers must be waiting before the second click, so the stop lands on a run that is in
    // progress.
    ASSERT_TRUE(pumpUntil([&] { return docs_.gate.waitingNow() == 2; }));
    find<QToolButton>("MergeStart")->click();
    EXPECT_EQ(window().runState(ListKind::Merge), folio_desktop::rsStopRequested);
    EXPECT_EQ(window().runState(ListKind::Split), folio_desktop::rsRunning);
    // While one run goes, ending the other leaves the menu buttons off.
    docs_.gate.open();
    ASSERT_TRUE(waitIdle(ListKind::Merge));
    ASSERT_TRUE(waitIdle(ListKind::Split));
    // The menu buttons come back only after both runs are idle.
    EXPECT_TRUE(find<QToolButton>("tbFile")->isEnabled());
}

// Each click toggles the stay-on-top flag and the button picture between index 1 (on) and 0 (off).
TEST_F(WindowTest, AlwaysOnTopTwiceLeavesTheWindowNormal) {
    auto* b = find<QToolButton>("tBtnOnTopWin");
    b->click();
    EXPECT_TRUE(window().windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(b->property("imageIndex").toInt(), 1);
    b->click();
    EXPECT_FALSE(window().windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(b->property("imageIndex").toInt(), 0);
}

// The first click on a column sorts it descending, and each further click reverses it. Page counts
// sort as numbers: as text, ascending would give "10", "2", "5".
TEST_F(WindowTest, ColumnClicksSortDescendingThenAscending) {
    window().addPaths(ListKind::Split, {toQ(source("a.pdf", 2)), toQ(source("b.pdf", 10)), toQ(source("c.pdf", 5))});
    auto* v = find<JobListView>("ListView1");
    auto pagesColumn = [&] {
        QStringList out;
        for (int r = 0; r < v->rowCount(); ++r) out << v->item(r, 1)->text();
        return out;
    };
    // The header signal is emitted directly, as a click on section 1 would emit it.
    v->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(pagesColumn(), QStringList({"10", "5", "2"}));
    EXPECT_EQ(v->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    v->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(pagesColumn(), QStringList({"2", "5", "10"}));
    v->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(pagesColumn(), QStringList({"10", "5", "2"}));
    // An add removes the arrow.
    window().addPaths(ListKind::Split, {toQ(source("d.pdf", 1))});
    EXPECT_FALSE(v->horizontalHeader()->isSortIndicatorShown());
}

TEST_F(WindowTest, DeleteKeyAndSelectAllWorkOnTheList) {
    window().addPaths(ListKind::Split, {toQ(source("a.pdf", 1)), toQ(source("b.pdf", 1)), toQ(source("c.pdf", 1))});
    auto* v = find<JobListView>("ListView1");
    v->setFocus();
    // Only the middle row is selected, so Delete removes b.pdf and c.pdf moves up to row 1.
    v->selectOnly(1);
    QTest::keyClick(v, Qt::Key_Delete);
    ASSERT_EQ(v->rowCount(), 2);
    EXPECT_TRUE(cell("ListView1", 1, 0).endsWith("c.pdf"));
    // Ctrl+A selects both remaining rows.
    QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(v->selectedRowIndexes().size(), 2u);
}

// The drop carries Qt's item-view mime type but comes from no view, so the list treats it as a
// drop from outside and does not move row 0 onto row 1.
TEST_F(WindowTest, ARowDropWithoutFilesFromOutsideTheListMovesNothing) {
    window().addPaths(ListKind::Split, {toQ(source("a.pdf", 1)), toQ(source("b.pdf", 1))});
    auto* v = find<JobListView>("ListView1");
    v->selectOnly(0);
    QMimeData mime;
    mime.setData("application/x-qabstractitemmodeldatalist", QByteArray("x"));
    // The point lies 2 pixels inside row 1, so an internal move would have put a.pdf there.
    const QPoint at(10, v->rowViewportPosition(1) + 2);
    QDropEvent drop(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v->viewport(), &drop);
    EXPECT_TRUE(cell("ListView1", 0, 0).endsWith("a.pdf"));
}

TEST_F(WindowTest, TheOptionsPageWritesItsKeysAtOnce) {
    // Each option is written to the settings as soon as it changes. rb_range_page_split stores "2"
    // and enables its range box.
    find<QRadioButton>("rb_range_page_split")->click();
    EXPECT_EQ(ini("DefaultSplitPageRange"), "2");
    EXPECT_TRUE(find<QLineEdit>("edit_range_page_split")->isEnabled());
    // The split edit dialog has controls of the same names: look on the page.
    QWidget* options = find<QWidget>("TabSheet5");
    // RadioButton1 stores "3", disables the range box and enables the combo.
    options->findChild<QRadioButton*>("RadioButton1")->click();
    EXPECT_EQ(ini("DefaultSplitPageRange"), "3");
    EXPECT_FALSE(find<QLineEdit>("edit_range_page_split")->isEnabled());
    EXPECT_TRUE(options->findChild<QComboBox*>("ComboBox1")->isEnabled());
    // ShowLog starts unchecked, so one click stores "1".
    find<QCheckBox>("ShowLog")->click();
    EXPECT_EQ(ini("ShowLog"), "1");

    auto* folder = find<QLineEdit>("DefaultDestinationFolder");
    find<QTabWidget>("PageCtrl")->setCurrentIndex(2);
    folder->setFocus();
    // The typed path has no trailing slash. editingFinished adds one, and the slashed path is both
    // shown and stored.
    QTest::keyClicks(folder, dir_.path().c_str());
    emit folder->editingFinished();
    EXPECT_EQ(folder->text(), toQ(dir_.path() + "/"));
    EXPECT_EQ(ini("DefaultDestinationFolder"), dir_.path() + "/");

    // Typing filters: the range box takes digits , - ; only.
    auto* range = find<QLineEdit>("edit_range_page_split");
    // Selecting the range option again re-enables the box before typing.
    find<QRadioButton>("rb_range_page_split")->click();
    range->clear();
    range->setFocus();
    // Each typed letter is refused, so "1a,3;5-x7" keeps only "1,3;5-7", which is stored under
    // DefaultSplitPage2.
    QTest::keyClicks(range, "1a,3;5-x7");
    EXPECT_EQ(range->text(), "1,3;5-7");
    EXPECT_EQ(ini("DefaultSplitPage2"), "1,3;5-7");

    // A new row takes the stored defaults at once.
    window().addPaths(ListKind::Split, {toQ(source("r.pdf", 9))});
    EXPECT_EQ(cell("ListView1", 0, 2), "1,3;5-7");
    EXPECT_EQ(cell("ListView1", 0, 3), toQ(dir_.path() + "/"));
}

// The help item opens help_path through the opener, once, with no other target.
TEST_F(WindowTest, HelpOpensTheProgramsOwnPageOnly) {
    folio_test::write_file(services_.help_path, "<html></html>");
    auto* help = find<QToolButton>("tbHelp");
    QAction* h1 = help->menu()->findChild<QAction*>("h1");
    ASSERT_NE(h1, nullptr);
    h1->trigger();
    ASSERT_EQ(opener_.opened.size(), 1u);
    EXPECT_EQ(opener_.opened[0], services_.help_path);
}

}  // namespace

namespace {

// With Inquire selected, an encrypted source asks for its password. Cancel lists it with 0 pages,
// and the right password gives its 4 pages, a password the row then keeps for the run.
TEST_F(WindowTest, InquireAsksForThePasswordAndCancelListsZeroPages) {
    const std::string locked = dir_.file("locked.pdf");
    // The fake treats a "password=" line as an encrypted source that opens only with that
    // password.
    folio_test::write_file(locked, "pages=4\npassword=sesame\n");
    // The search goes through TabSheet5, so the Options page's radio button is the one clicked.
    window().findChild<QWidget*>("TabSheet5")->findChild<QRadioButton*>("rb_password_popup")->click();
    EXPECT_EQ(ini("DefaultPasswordType"), "0");

    dialogs_.password_ok = false;                  // Cancel
    window().addPaths(ListKind::Split, {toQ(locked)});
    ASSERT_EQ(dialogs_.password_paths.size(), 1u);
    EXPECT_EQ(dialogs_.password_paths[0], locked);
    // Row 0 was added without a password.
    EXPECT_EQ(cell("ListView1", 0, 1), "0");

    dialogs_.password_ok = true;                   // the right password
    dialogs_.password = "sesame";
    window().addPaths(ListKind::Split, {toQ(locked)});
    EXPECT_EQ(cell("ListView1", 1, 1), "4");
    // The row keeps its password for the run: the split opens the source.
    window().splitList().row(0).selected = false;
    startAndWaitAtGate(ListKind::Split, "ToolsStart");
    docs_.gate.open();
    ASSERT_TRUE(waitIdle(ListKind::Split));
    const std::string log = folio_test::read_file(services_.log_path);
    // Row 0 has no password, so opening it fails during the run; row 1 opens with its kept
    // password and adds all 4 pages.
    EXPECT_NE(log.find("Detail= Open the PDF file failed.\r\n"), std::string::npos) << log;   // row 0
    EXPECT_EQ(docs_.gate.addedNow(), 4);                                                   // row 1
}

}  // namespace

namespace {

// Runs fn on the next turn of the event loop (inside a modal dialog's loop).
void whenModal(std::function<void()> fn) {
    // Queues fn for the next loop turn and re-queues itself until a modal widget is active. A
    // caller first arms it and then opens the dialog modally, so fn runs inside the dialog's own
    // event loop and can close it; fn is captured by value so it outlives the call.
    QTimer::singleShot(0, [fn] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            whenModal(fn);
            return;
        }
        fn();
    });
}

// Edits one split row through its dialog twice. The first pass sets a "Per" count, a folder
// without a slash and a base. The second pass reopens from the row's text and switches back to a
// page list.
TEST_F(WindowTest, TheSplitEditDialogSetsPerPagesAndTheFolderSlash) {
    window().addPaths(ListKind::Split, {toQ(source("a.pdf", 8))});
    auto* v = find<JobListView>("ListView1");
    v->selectOnly(0);
    whenModal([] {
        QWidget* d = QApplication::activeModalWidget();
        d->findChild<QRadioButton*>("RadioButton1")->click();
        EXPECT_EQ(d->findChild<QComboBox*>("ComboBox1")->currentText(), "2");   // an empty combo gets 2
        d->findChild<QLineEdit*>("DestinationFolder")->setText("/tmp/out");
        d->findChild<QLineEdit*>("OutputBase")->setText("part");
        static_cast<QDialog*>(d)->accept();
    });
    // The signal opens the modal dialog and returns only after the queued callback has accepted
    // it.
    emit v->rowDoubleClicked();
    EXPECT_EQ(cell("ListView1", 0, 2), "Per 2 page");
    // The typed "/tmp/out" gains its trailing slash when the dialog is accepted.
    EXPECT_EQ(cell("ListView1", 0, 3), "/tmp/out/");
    EXPECT_EQ(cell("ListView1", 0, 4), "part");

    // Opened again, the row's "Per" text selects the combo with its number.
    v->selectOnly(0);
    whenModal([] {
        QWidget* d = QApplication::activeModalWidget();
        EXPECT_TRUE(d->findChild<QRadioButton*>("RadioButton1")->isChecked());
        EXPECT_TRUE(d->findChild<QComboBox*>("ComboBox1")->isEnabled());
        EXPECT_FALSE(d->findChild<QLineEdit*>("SplitParameters")->isEnabled());
        d->findChild<QRadioButton*>("SplitByPage")->click();
        EXPECT_EQ(d->findChild<QLineEdit*>("SplitParameters")->text(), "1");   // an empty box gets 1
        d->findChild<QLineEdit*>("DestinationFolder")->clear();
        static_cast<QDialog*>(d)->accept();
    });
    emit v->rowDoubleClicked();
    EXPECT_EQ(cell("ListView1", 0, 2), "1");
    // A cleared folder does not get a slash added.
    EXPECT_EQ(cell("ListView1", 0, 3), "");      // an emptied folder stays empty
}

// With both rows selected, the merge dialog shows the sources joined by " <---> " and a blank page
// count, and on accept writes the same parameters into every selected row.
TEST_F(WindowTest, TheMergeEditDialogSetsEverySelectedRow) {
    window().addPaths(ListKind::Merge, {toQ(source("a.pdf", 3)), toQ(source("b.pdf", 4))});
    auto* v = find<JobListView>("ListView2");
    v->selectAll();
    whenModal([] {
        QWidget* d = QApplication::activeModalWidget();
        EXPECT_TRUE(d->findChild<QLineEdit*>("SourceEdit")->text().contains(" <---> "));
        EXPECT_EQ(d->findChild<QLabel*>("Pages")->text(), " ");
        d->findChild<QRadioButton*>("SplitByPage")->click();
        d->findChild<QLineEdit*>("SplitParameters")->setText("2-3");
        d->findChild<QLineEdit*>("DestinationFolder")->setText("/tmp/all.pdf");
        static_cast<QDialog*>(d)->accept();
    });
    emit v->rowDoubleClicked();
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(cell("ListView2", r, 2), "2-3");
        EXPECT_EQ(cell("ListView2", r, 3), "/tmp/all.pdf");
    }
}

}  // namespace

namespace {

// A drop on the window itself is taken only over the list area. The split list is the target even
// while the Options page is shown, and folders in such a drop are skipped.
TEST_F(WindowTest, ADropOnTheWindowIsTakenOnlyOverTheListArea) {
    const std::string a = source("a.pdf", 2);
    ASSERT_EQ(::mkdir(dir_.file("folder").c_str(), 0700), 0);
    source("folder/inside.pdf", 1);
    auto* v = find<JobListView>("ListView1");
    QWidget* page = find<QWidget>("TabSheet1");
    // Both points are computed while the split page is current and then mapped into window
    // coordinates, so they still describe where the list lies after the page switch.
    const QPoint overList = page->mapTo(&window(), v->geometry().center());
    const QPoint overTitle = find<QWidget>("Panel9")->mapTo(&window(), QPoint(40, 10));
    find<QTabWidget>("PageCtrl")->setCurrentIndex(2);   // the Options page: the split list is the target

    dropFiles(&window(), {toQ(a)}, overTitle);
    EXPECT_EQ(v->rowCount(), 0);
    dropFiles(&window(), {toQ(a), toQ(dir_.file("folder"))}, overList);
    ASSERT_EQ(v->rowCount(), 1);                        // folders are not opened here
    EXPECT_EQ(cell("ListView1", 0, 0), toQ(a));
}

// The context menu enables its items from the selection. Edit needs exactly one split row but
// accepts several merge rows; Delete, Move Up and Open need any selection; Clear All is always on.
TEST_F(WindowTest, ThePopupMenuEnablesByTheSelection) {
    window().addPaths(ListKind::Split, {toQ(source("a.pdf", 1)), toQ(source("b.pdf", 1))});
    window().addPaths(ListKind::Merge, {toQ(source("c.pdf", 1)), toQ(source("d.pdf", 1))});
    struct Case { const char* list; const char* menu; std::vector<int> rows; bool edit, others; };
    const Case cases[] = {
        {"ListView1", "pMenu_List", {}, false, false},
        {"ListView1", "pMenu_List", {0}, true, true},
        {"ListView1", "pMenu_List", {0, 1}, false, true},    // split: edit one row only
        {"ListView2", "pMenu_List2", {0, 1}, true, true},    // merge: edit several rows
    };
    for (const Case& c : cases) {
        auto* v = find<JobListView>(c.list);
        // Each case starts from no selection, so the rows listed are the whole selection.
        v->clearRowSelection();
        for (int r : c.rows)
            v->selectionModel()->select(v->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(5, 5), v->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(v->viewport(), &ev);
        auto* menu = window().findChild<QMenu*>(c.menu);
        ASSERT_NE(menu, nullptr);
        std::map<QString, bool> on;
        for (QAction* a : menu->actions()) on[a->text()] = a->isEnabled();
        // The menu is hidden before the checks, so the next case finds a closed menu.
        menu->hide();
        EXPECT_EQ(on["&Edit Item..."], c.edit) << c.list << " " << c.rows.size();
        EXPECT_EQ(on["Delete &Item"], c.others) << c.list << " " << c.rows.size();
        EXPECT_EQ(on["Move &Up"], c.others);
        EXPECT_EQ(on["&Open Source File"], c.others);
        EXPECT_TRUE(on["&Clear All Items"]);
    }
}

// Clear All asks every time. No keeps the row and Yes clears the list, so two questions are
// recorded.
TEST_F(WindowTest, ClearAllAsksFirst) {
    window().addPaths(ListKind::Split, {toQ(source("a.pdf", 1))});
    auto* menu = window().findChild<QMenu*>("pMenu_List");
    QAction* clear = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "&Clear All Items") clear = a;
    ASSERT_NE(clear, nullptr);
    dialogs_.answer_ok = false;
    clear->trigger();
    EXPECT_EQ(find<JobListView>("ListView1")->rowCount(), 1);
    dialogs_.answer_ok = true;
    clear->trigger();
    EXPECT_EQ(find<JobListView>("ListView1")->rowCount(), 0);
    ASSERT_EQ(dialogs_.questions.size(), 2u);
    EXPECT_EQ(dialogs_.questions[0], "Are you sure to clear all files?");
}

}  // namespace

namespace {

// Each run that ends with failed rows shows one notice. "1 of 2 rows failed" for the merge gives
// the log path, and the split uses the singular "row".
TEST_F(WindowTest, ARunWithRowsThatFailedSaysSoInTheWindow) {
    // A merge of one source that opens and one that is gone, then a split of
    // a file that does not open.
    window().addPaths(ListKind::Merge, {toQ(source("a.pdf", 2)), toQ(source("b.pdf", 1))});
    ::unlink(dir_.file("b.pdf").c_str());
    find<QTabWidget>("PageCtrl")->setCurrentIndex(1);
    find<QToolButton>("MergeStart")->click();
    ASSERT_TRUE(waitIdle(ListKind::Merge));
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(dialogs_.messages[0],
              "Notice: 1 of 2 rows failed.\nDetails are in the result log:\n" + services_.log_path);

    // The text has no "pages=" line, so the fake cannot open it.
    folio_test::write_file(dir_.file("damaged.pdf"), "not a PDF");
    window().addPaths(ListKind::Split, {toQ(dir_.file("damaged.pdf"))});
    find<QTabWidget>("PageCtrl")->setCurrentIndex(0);
    find<QToolButton>("ToolsStart")->click();
    ASSERT_TRUE(waitIdle(ListKind::Split));
    ASSERT_EQ(dialogs_.messages.size(), 2u);
    EXPECT_NE(dialogs_.messages[1].find("1 of 1 row failed."), std::string::npos) << dialogs_.messages[1];
}

// A fresh install selects Inquire with the default password box off, and asks for the password of
// an encrypted source. Starting and adding write no settings file.
TEST_F(WindowTest, AFreshInstallInquiresForPasswords) {
    // No settings file: "Inquire" is selected, and an encrypted file asks.
    auto* inquire = find<QRadioButton>("rb_password_popup");
    EXPECT_TRUE(inquire->isChecked());
    EXPECT_FALSE(find<QRadioButton>("rb_password_default")->isChecked());
    EXPECT_FALSE(find<QWidget>("TabSheet5")->findChild<QLineEdit*>("edit_password")->isEnabled());
    const std::string locked = dir_.file("locked.pdf");
    folio_test::write_file(locked, "pages=4\npassword=sesame\n");
    dialogs_.password_ok = true;
    dialogs_.password = "sesame";
    window().addPaths(ListKind::Split, {toQ(locked)});
    EXPECT_EQ(dialogs_.password_paths, std::vector<std::string>{locked});
    EXPECT_EQ(cell("ListView1", 0, 1), "4");
    EXPECT_FALSE(folio_test::file_exists(services_.settings_path));   // nothing written by starting
}

// The "Per" boxes take digits only, whether typed into the combo or its line edit. "a1b2" keeps
// "12", and appending "x3" gives "123".
TEST_F(WindowTest, PerBoxesTakeDigitsOnly) {
    // Typed into the combo itself (as a user does) and into its line edit.
    auto* options = find<QComboBox>("ComboBox1");
    // Enabled by hand, since no option has turned the combo on here.
    options->setEnabled(true);
    options->setEditText(QString());
    QTest::keyClicks(options, "a1b2");
    EXPECT_EQ(options->currentText(), "12");
    QTest::keyClicks(options->lineEdit(), "x3");
    EXPECT_EQ(options->currentText(), "123");

    window().addPaths(ListKind::Split, {toQ(source("a.pdf", 8))});
    find<JobListView>("ListView1")->selectOnly(0);
    QString typed;
    whenModal([&typed] {
        QWidget* d = QApplication::activeModalWidget();
        d->findChild<QRadioButton*>("RadioButton1")->click();
        auto* combo = d->findChild<QComboBox*>("ComboBox1");
        combo->setEditText(QString());
        // Only the 4 survives: the letter and the following non-digit character are refused.
        QTest::keyClicks(combo, "4z\xC2\xB2");
        typed = combo->currentText();
        static_cast<QDialog*>(d)->reject();
    });
    emit find<JobListView>("ListView1")->rowDoubleClicked();
    EXPECT_EQ(typed, "4");
}

// Pastes text into a line edit through the clipboard and the paste key,
// over everything it holds.
void pasteOver(QLineEdit* e, const QString& text) {
    // The text goes through the clipboard so the box's paste handling runs.
    QGuiApplication::clipboard()->setText(text);
    e->setFocus();
    // Select all first, so the paste replaces the box's whole text.
    e->selectAll();
    QTest::keySequence(e, QKeySequence::Paste);
}

// Pasting is validated as typing is: a text with a character the box does
// not take is refused whole (the box, its key and the row keep what they
// held); a text it takes is stored.
TEST_F(WindowTest, PastedTextIsCheckedLikeTypedText) {
    find<QTabWidget>("PageCtrl")->setCurrentIndex(2);
    QWidget* options = find<QWidget>("TabSheet5");
    options->findChild<QRadioButton*>("RadioButton1")->click();   // enables the combo
    const struct {
        QLineEdit* box;
        const char* key;
        const char* refused;
        const char* taken;
    } boxes[] = {
        {options->findChild<QComboBox*>("ComboBox1")->lineEdit(), "DefaultSplitPage3", "Q7b", "7"},
        {find<QLineEdit>("SplitStart"), "DefaultSplitStart", "Q7b", "12"},
        {find<QLineEdit>("SplitNumbers"), "DefaultSplitNumbers", "3 ", "3"},
        {find<QLineEdit>("edit_range_page_split"), "DefaultSplitPage2", "1-3;x", "1-3;5"},
        {find<QLineEdit>("edit_range_page_merge"), "DefaultMergePage2", "2\xC2\xB2", "2,4"},
        {find<QLineEdit>("DefaultSplitOutputBase"), "DefaultSplitOutputBase", "a/b", "part"},
    };
    for (const auto& b : boxes) {
        // Enabled by hand, so boxes that the current option leaves disabled still take the paste.
        b.box->setEnabled(true);
        // The accepted text comes first, giving a known value that the refused paste must leave in
        // place.
        pasteOver(b.box, QString::fromUtf8(b.taken));
        EXPECT_EQ(b.box->text(), QString::fromUtf8(b.taken)) << b.key;
        EXPECT_EQ(ini(b.key), b.taken) << b.key;
        pasteOver(b.box, QString::fromUtf8(b.refused));
        EXPECT_EQ(b.box->text(), QString::fromUtf8(b.taken)) << b.key;
        EXPECT_EQ(ini(b.key), b.taken) << b.key;
        // The paste slot and a drop go through the same check.
        b.box->selectAll();
        QGuiApplication::clipboard()->setText(QString::fromUtf8(b.refused));
        // The paste() slot is driven directly, apart from the key, and must refuse the same text.
        b.box->paste();
        EXPECT_EQ(b.box->text(), QString::fromUtf8(b.taken)) << b.key;
    }

    // Split Edit's "Per" combo: the row shows the count pasted only when
    // it is digits.
    window().addPaths(ListKind::Split, {toQ(source("a.pdf", 8))});
    auto* v = find<JobListView>("ListView1");
    // "Q7b" is refused and leaves the "2" set before it, so the row shows "Per 2 page"; "3" is
    // taken and gives "Per 3 page".
    for (const char* paste : {"Q7b", "3"}) {
        v->selectOnly(0);
        QString shown;
        whenModal([paste, &shown] {
            QWidget* d = QApplication::activeModalWidget();
            d->findChild<QRadioButton*>("RadioButton1")->click();
            auto* combo = d->findChild<QComboBox*>("ComboBox1");
            combo->setEditText(QStringLiteral("2"));
            pasteOver(combo->lineEdit(), QString::fromLatin1(paste));
            shown = combo->currentText();
            static_cast<QDialog*>(d)->accept();
        });
        emit v->rowDoubleClicked();
        const QString want = std::string(paste) == "3" ? QStringLiteral("3") : QStringLiteral("2");
        EXPECT_EQ(shown, want) << paste;
        EXPECT_EQ(cell("ListView1", 0, 2), QStringLiteral("Per %1 page").arg(want)) << paste;
    }
}

// The same row's dialog is opened at two window positions. Each time its frame centre must be
// within 4 pixels (Manhattan distance) of the window's centre.
TEST_F(WindowTest, KeptDialogsOpenCentredOverTheWindowEveryTime) {
    window().addPaths(ListKind::Split, {toQ(source("a.pdf", 2))});
    auto* v = find<JobListView>("ListView1");
    std::vector<QPoint> offsets;
    for (QPoint at : {QPoint(10, 20), QPoint(300, 150)}) {
        window().move(at);
        // Lets the move take effect before the dialog reads the window's geometry.
        QApplication::processEvents();
        v->selectOnly(0);
        whenModal([this, &offsets] {
            QWidget* d = QApplication::activeModalWidget();
            offsets.push_back(d->frameGeometry().center() - window().frameGeometry().center());
            static_cast<QDialog*>(d)->reject();
        });
        emit v->rowDoubleClicked();
    }
    ASSERT_EQ(offsets.size(), 2u);
    for (const QPoint& o : offsets) EXPECT_LE(o.manhattanLength(), 4) << o.x() << "," << o.y();
}

// Every column but the last is more than 8 pixels wider than its caption. Their total stays below
// the viewport width, so all captions show in the fixed-size window.
TEST_F(WindowTest, ColumnsShowTheirCaptionsAndTheParameterTexts) {
    for (const char* name : {"ListView1", "ListView2"}) {
        auto* v = find<JobListView>(name);
        find<QTabWidget>("PageCtrl")->setCurrentWidget(v->parentWidget());
        QApplication::processEvents();
        const QFontMetrics hm(v->horizontalHeader()->font());
        int used = 0;
        // The last column is left out of both checks.
        for (int c = 0; c + 1 < v->columnCount(); ++c) {
            const QString caption = v->horizontalHeaderItem(c)->text();
            EXPECT_GT(v->columnWidth(c), hm.horizontalAdvance(caption) + 8) << name << " " << caption.toStdString();
            used += v->columnWidth(c);
        }
        EXPECT_LT(used, v->viewport()->width()) << name;   // all of them fit in the fixed window
    }
    auto* split = find<JobListView>("ListView1");
    // The parameter column is wider than its default split text.
    EXPECT_GT(split->columnWidth(2), split->fontMetrics().horizontalAdvance("Into Single Page") + 4);
}

// The menu is hidden from a queued timer while showMenu runs it. The button must then drop its
// under-mouse state and not stay pressed.
TEST_F(WindowTest, AMenuClosedByAClickElsewhereLeavesItsButtonFlat) {
    auto* file = find<QToolButton>("tbFile");
    // Set by hand as if the menu had been opened with the mouse.
    file->setAttribute(Qt::WA_UnderMouse, true);   // as when the menu was opened by the mouse
    QTimer::singleShot(0, [file] { file->menu()->hide(); });
    file->showMenu();
    ASSERT_TRUE(pumpUntil([file] { return !file->testAttribute(Qt::WA_UnderMouse); }));
    EXPECT_FALSE(file->isDown());
}

TEST_F(WindowTest, TheMailLinkIsAUrlQtAccepts) {
    // Strict mode refuses malformed text, so the link must parse as a valid mailto URL.
    const QUrl url(QString::fromStdString(folio_desktop::SupportMailLink()), QUrl::StrictMode);
    EXPECT_TRUE(url.isValid()) << url.errorString().toStdString();
    EXPECT_EQ(url.scheme(), "mailto");
}

TEST_F(WindowTest, AFolderAddShowsItsRowsAndTheWaitBoxWhileItGoes) {
    ASSERT_EQ(::mkdir(dir_.file("many").c_str(), 0700), 0);
    // The files are created in reverse name order (f130 first), so the sorted rows show that the
    // add orders them by name, not by creation.
    for (int i = 30; i >= 1; --i) source("many/f" + std::to_string(100 + i) + ".pdf", 1);
    // The fake folder picker returns "many/" with subfolders on, and no dialog appears.
    services_.pick_folder = [this](QString* folder, bool* sub) {
        *folder = toQ(dir_.file("many/"));
        *sub = true;
        return true;
    };
    auto* v = find<JobListView>("ListView2");
    std::vector<int> shown;
    bool boxUp = false;
    // Runs on each document open: it records how many rows are listed at that moment, notes
    // whether the wait box is visible, and sleeps to make the add slow.
    docs_.gate.on_open = [&] {
        shown.push_back(v->rowCount());
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "WaitDlg" && w->isVisible()) boxUp = true;
        QThread::msleep(15);   // a slow file system: the add takes a while
    };
    find<QTabWidget>("PageCtrl")->setCurrentIndex(1);
    window().addDirClicked(ListKind::Merge);
    // Cleared after the add, since the hook refers to locals of this test.
    docs_.gate.on_open = nullptr;
    ASSERT_EQ(v->rowCount(), 30);
    EXPECT_TRUE(boxUp);
    // The rows appear while the add goes on, not only at its end.
    ASSERT_EQ(shown.size(), 30u);
    // The count before the last open is above zero, so rows were listed while the add was still
    // going.
    EXPECT_GT(shown.back(), 0);
    EXPECT_EQ(cell("ListView2", 0, 0), toQ(dir_.file("many/f101.pdf")));   // sorted by name
}

}  // namespace
