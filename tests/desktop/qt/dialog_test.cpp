// The dialogs and the window skin under the offscreen platform: the drawn
// title bar (pieces, caption, button places for every combination of border
// icons, no second bar, maximise only with the icon), the folder chooser's
// modes and its trailing "/", the notice with and without Cancel, the
// password prompt keeping its text, and the profile commands of the main
// window (round trip of both lists, the two message flows and their boxes).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include <gtest/gtest.h>

#include "desktop/core/skin.h"
#include "desktop/qt/dialogs.h"
#include "desktop/qt/job_list_view.h"
#include "desktop/qt/main_window.h"
#include "desktop/qt/profile_prompts.h"
#include "desktop/qt/skin.h"
#include "fakes.h"
#include "platform/ini.h"
#include "support/test_support.h"

using folio_desktop::ListKind;
using namespace folio_qt;

namespace {

// Runs fn inside the next modal dialog's loop.
void inModal(std::function<void(QWidget*)> fn) {
    // exec() starts its loop only after this call returns, so the zero-delay timer re-queues
    // itself until a modal widget exists and then runs fn inside that loop; if no modal ever
    // opens, it keeps re-queuing.
    QTimer::singleShot(0, [fn] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            inModal(fn);
            return;
        }
        fn(modal);
    });
}

void clickLabel(QWidget* w) {
    // Clicks at (5, 5) inside the widget, which lands on the skin's labels that act as buttons.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
}

// Each named skin piece is drawn at its fixed size, and an unknown name yields a null bitmap.
TEST(SkinBitmaps, DrawnAtTheSkinsSizes) {
    const struct {
        const char* name;
        int w, h;
    } table[] = {{"LEFTIMAGE", 39, 28}, {"MIDDLEIMAGE", 30, 28}, {"RIGHTIMAGE", 111, 28}, {"MINBTN", 21, 21},
                 {"MAXBTN", 21, 21},    {"RESTOREBTN", 21, 21},  {"CLOSEBTN", 21, 21}};
    for (const auto& t : table) EXPECT_EQ(SkinBitmap(t.name).size(), QSize(t.w, t.h)) << t.name;
    EXPECT_TRUE(SkinBitmap("OTHER").isNull());
}

// Walks every skinned dialog. Each must be frameless and carry a 28-high SkinPanel across its full
// width, with a caption label in 12-point Times New Roman at (10, 6). The min and max buttons must
// be hidden, and a close button shows at width - 40 unless the dialog has no border icons.
TEST(Skin, EverySkinnedDialogHasTheBarAndThePasswordPromptKeepsItsCaption) {
    QWidget parent;
    SelectDirDialog select(&parent);
    SplitEditDialog split(&parent);
    MergeEditDialog merge(&parent);
    DocInfoDialog info(&parent);
    WaitDialog wait(&parent);
    NoticeDialog notice(&parent);
    AboutDialog about(&parent);
    const struct {
        QDialog* d;
        const char* caption;
        int width;
        bool close;
    } skinned[] = {{&select, "Select", 307, true},
                   {&split, "Split Edit", 454, true},
                   {&merge, "Merge Edit", 456, true},
                   {&info, "Modify Document Information", 456, true},
                   {&wait, "Adding Files...", 300, false},   // no border icons
                   {&notice, "Notice", 371, true},
                   {&about, "About", 412, true}};
    for (const auto& s : skinned) {
        SCOPED_TRACE(s.caption);
        QDialog* d = s.d;
        EXPECT_TRUE(d->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(d->width(), s.width);
        auto* panel = d->findChild<QWidget*>("SkinPanel");
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->geometry(), QRect(0, 0, d->width(), 28));
        auto* caption = d->findChild<QLabel*>("SkinCaption");
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), s.caption);
        EXPECT_EQ(caption->font().family(), "Times New Roman");
        EXPECT_EQ(caption->font().pointSize(), 12);
        EXPECT_FALSE(caption->font().bold());
        EXPECT_EQ(caption->width(), 230);
        EXPECT_EQ(caption->pos(), QPoint(10, 6));
        EXPECT_EQ(d->findChild<QLabel*>("SkinLeft")->width(), 28);
        EXPECT_EQ(d->findChild<QLabel*>("SkinRight")->width(), 110);
        EXPECT_EQ(d->findChild<QLabel*>("SkinClose")->isVisibleTo(d), s.close);
        EXPECT_FALSE(d->findChild<QLabel*>("SkinMin")->isVisibleTo(d));
        EXPECT_FALSE(d->findChild<QLabel*>("SkinMax")->isVisibleTo(d));
        if (s.close) {
            // Same rule as PlaceSkinButtons with left 0; for example, the Select dialog's width of
            // 307 puts close at 267.
            EXPECT_EQ(d->findChild<QLabel*>("SkinClose")->x(), d->width() - 40);
        }
    }
    // The password prompt is left unskinned, so it keeps the system frame and shows its caption as
    // the window title.
    PasswordDialog password(&parent);
    EXPECT_FALSE(password.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(password.findChild<QWidget*>("SkinPanel"), nullptr);
    EXPECT_EQ(password.windowTitle(), "Inquire Password");
}

// Bits 0 to 2 pick the minimise, maximise and close icons and bit 3 picks the width, so each
// combination runs at 420 and at 520. The widget buttons must match PlaceSkinButtons: bits 13
// (min, close, width 520) put close at 480, and min takes max's place at 453.
TEST(Skin, ButtonPlacesForEveryCombinationOfBorderIcons) {
    for (int bits = 0; bits < 16; ++bits) {
        const bool min = bits & 1, max = bits & 2, close = bits & 4;
        const int width = bits & 8 ? 520 : 420;
        SCOPED_TRACE(testing::Message() << "min " << min << " max " << max << " close " << close);
        // CustomizeWindowHint with WindowTitleHint turns off Qt's default title buttons, so only
        // the hints added below are set.
        Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (min) f |= Qt::WindowMinimizeButtonHint;
        if (max) f |= Qt::WindowMaximizeButtonHint;
        if (close) f |= Qt::WindowCloseButtonHint;
        QWidget form(nullptr, f);
        form.resize(width, 300);
        form.show();
        InterFaceEffect skin(&form);
        skin.Attach(&form);
        skin.BuildTitleBar(&form);
        const folio_desktop::SkinButtons want =
            folio_desktop::PlaceSkinButtons(0, width, folio_desktop::SkinIcons{min, max, close});
        EXPECT_EQ(skin.minimizeButton()->isVisibleTo(&form), min);
        EXPECT_EQ(skin.maximizeButton()->isVisibleTo(&form), max);
        EXPECT_EQ(skin.closeButton()->isVisibleTo(&form), close);
        if (min) {
            // Buttons sit 2 below the panel top and are 22 square.
            EXPECT_EQ(skin.minimizeButton()->geometry(), QRect(want.min_x, 2, 22, 22));
        }
        if (max) {
            EXPECT_EQ(skin.maximizeButton()->geometry(), QRect(want.max_x, 2, 22, 22));
        }
        if (close) {
            EXPECT_EQ(skin.closeButton()->geometry(), QRect(want.close_x, 2, 22, 22));
        }
    }
}

// Attach and BuildTitleBar may each be called again: a second Attach leaves the height alone, and
// a second build reuses the panel.
TEST(Skin, SecondBuildAddsNothingAndAttachLowersTheHeightOnce) {
    QWidget form(nullptr, Qt::Window);
    form.resize(300, 200);
    InterFaceEffect skin(&form);
    skin.Attach(&form);
    const int h = form.height();
    // Only a drop below 200 is checked, not a fixed amount.
    EXPECT_LT(h, 200);
    skin.Attach(&form);   // no caption any more: unchanged
    EXPECT_EQ(form.height(), h);
    skin.BuildTitleBar(&form);
    QWidget* panel = skin.panel();
    skin.BuildTitleBar(&form);
    EXPECT_EQ(skin.panel(), panel);
    // findChildren searches all descendants, so a duplicate panel or caption anywhere would give a
    // count of 2.
    EXPECT_EQ(form.findChildren<QWidget*>("SkinPanel").size(), 1);
    EXPECT_EQ(form.findChildren<QLabel*>("SkinCaption").size(), 1);
}

// Double-clicking the title maximises only when the form has the maximise icon. The max button's
// "bitmap" property follows the state: MAXBTN when normal, RESTOREBTN when maximised.
TEST(Skin, MaximiseOnlyWithTheIconAndTheButtonShowsRestore) {
    QWidget plain(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    plain.resize(300, 200);
    InterFaceEffect s1(&plain);
    s1.Attach(&plain);
    s1.BuildTitleBar(&plain);
    plain.show();
    // The double-click goes to the SkinMiddle piece of the bar, which ignores it here because the
    // form lacks the maximise icon.
    QTest::mouseDClick(plain.findChild<QLabel*>("SkinMiddle"), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(plain.isMaximized());

    QWidget big(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                             Qt::WindowMaximizeButtonHint);
    big.resize(300, 200);
    InterFaceEffect s2(&big);
    s2.Attach(&big);
    s2.BuildTitleBar(&big);
    big.show();
    EXPECT_EQ(s2.maximizeButton()->property("bitmap").toString(), "MAXBTN");
    // Calls the bar's handlers directly instead of sending mouse events.
    s2.TitleDblClick();
    EXPECT_TRUE(big.isMaximized());
    EXPECT_EQ(s2.maximizeButton()->property("bitmap").toString(), "RESTOREBTN");
    s2.TitleMouseDown();   // a maximised window is not moved
    EXPECT_TRUE(big.isMaximized());
    // Clicking the max button while maximised restores the window.
    clickLabel(s2.maximizeButton());
    EXPECT_FALSE(big.isMaximized());
    EXPECT_EQ(s2.maximizeButton()->property("bitmap").toString(), "MAXBTN");
    // The close button closes the form as the window system would.
    clickLabel(s2.closeButton());
    EXPECT_FALSE(big.isVisible());
}

// For each mode, the filter box and subfolder box show as the core table says and the filter box
// stays disabled. OK returns the chosen folder with "/" appended.
TEST(FolderChooser, ModesShowTheirControlsAndOkAddsTheSlash) {
    folio_test::TempDir dir;
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.file("sub"))));
    QWidget parent;
    SelectDirDialog d(&parent);
    const struct {
        int mode;
        bool filter, sub;
    } modes[] = {{0, true, true}, {1, false, true}, {2, true, false}, {3, false, false}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        // The lambda captures m by reference; it runs inside choose() below, while m is still in
        // scope.
        inModal([&](QWidget* w) {
            EXPECT_EQ(w->findChild<QComboBox*>("cbPDF")->isVisible(), m.filter);
            EXPECT_FALSE(w->findChild<QComboBox*>("cbPDF")->isEnabled());
            EXPECT_EQ(w->findChild<QCheckBox*>("CheckSubDir")->isVisible(), m.sub);
            w->findChild<QPushButton*>("btnOK")->click();
        });
        // choose() blocks in the dialog's loop until the queued lambda presses OK.
        ASSERT_TRUE(d.choose(m.mode, QString::fromStdString(dir.file("sub"))));
        EXPECT_EQ(d.mode(), m.mode);
        EXPECT_EQ(d.path().toStdString(), dir.file("sub") + "/");
    }
    // The root folder already ends with "/": none is added.
    inModal([](QWidget* w) { w->findChild<QPushButton*>("btnOK")->click(); });
    ASSERT_TRUE(d.choose(3, "/"));
    EXPECT_EQ(d.path(), "/");
    // Cancel, the skin's close button and an empty selection count as Cancel.
    inModal([](QWidget* w) { w->findChild<QPushButton*>("btnCancel")->click(); });
    EXPECT_FALSE(d.choose(0, QString::fromStdString(dir.path())));
    // A cancelled choice also clears the path left by the earlier OK.
    EXPECT_TRUE(d.path().isEmpty());
    inModal([](QWidget* w) { clickLabel(w->findChild<QLabel*>("SkinClose")); });
    EXPECT_FALSE(d.choose(0, QString::fromStdString(dir.path())));
    inModal([](QWidget* w) {
        // Clearing the tree's current index leaves nothing selected, so OK acts as Cancel and ok()
        // reports false.
        static_cast<SelectDirDialog*>(w)->tree()->setCurrentIndex(QModelIndex());
        w->findChild<QPushButton*>("btnOK")->click();
    });
    EXPECT_FALSE(d.choose(0, QString::fromStdString(dir.path())));
    EXPECT_FALSE(d.ok());
}

// The subfolder box starts checked, and its state stays on the same dialog object, so the next
// choose() opens with it unchecked.
TEST(FolderChooser, TheSubfolderChoiceCarriesToTheNextUse) {
    QWidget parent;
    SelectDirDialog d(&parent);
    EXPECT_TRUE(d.includeSubfolders());
    inModal([](QWidget* w) {
        w->findChild<QCheckBox*>("CheckSubDir")->click();
        w->findChild<QPushButton*>("btnOK")->click();
    });
    ASSERT_TRUE(d.choose(0, "/"));
    EXPECT_FALSE(d.includeSubfolders());
    inModal([](QWidget* w) {
        EXPECT_FALSE(w->findChild<QCheckBox*>("CheckSubDir")->isChecked());
        w->findChild<QPushButton*>("btnCancel")->click();
    });
    // The return value is not checked; the call runs only so the lambda above can inspect the box.
    d.choose(0, "/");
}

// A fresh NoticeDialog is made for each case. OK returns true whether or not Cancel is shown,
// while Cancel and the skin's close label return false. Cancel is hidden when with_cancel is
// false.
TEST(Notice, WithAndWithoutCancel) {
    QWidget parent;
    const struct {
        bool with_cancel;
        const char* press;     // "btnOK", "btnCancel" or "SkinClose"
        bool want;
    } cases[] = {{false, "btnOK", true}, {true, "btnOK", true}, {true, "btnCancel", false},
                 {true, "SkinClose", false}, {false, "SkinClose", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.with_cancel << " " << c.press);
        NoticeDialog d(&parent);   // a new dialog for each use
        inModal([&](QWidget* w) {
            EXPECT_EQ(w->windowTitle(), "Notice");
            EXPECT_EQ(w->findChild<QLabel*>("labContent2")->text(), "Are you sure?");
            EXPECT_TRUE(w->findChild<QPushButton*>("btnOK")->isVisible());
            EXPECT_EQ(w->findChild<QPushButton*>("btnCancel")->isVisible(), c.with_cancel);
            // The close control is a label, so it gets a mouse click; the other two are push
            // buttons.
            if (QByteArray(c.press) == "SkinClose") clickLabel(w->findChild<QLabel*>("SkinClose"));
            else w->findChild<QPushButton*>(c.press)->click();
        });
        EXPECT_EQ(d.showNotice("Are you sure?", c.with_cancel), c.want);
    }
}

// The password field masks its input and the file name is read-only. The typed text survives an
// accepted run, and is shown again and kept after a rejected one.
TEST(PasswordPrompt, MaskedAndKeepsTheLastPassword) {
    QWidget parent;
    PasswordDialog d(&parent);
    EXPECT_EQ(d.edit_password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(d.edit_filename->isReadOnly());
    inModal([](QWidget* w) {
        QTest::keyClicks(w->findChild<QLineEdit*>("edit_password"), "s3cret");
        // Accepting directly skips the dialog's own buttons.
        static_cast<QDialog*>(w)->accept();
    });
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    inModal([](QWidget* w) {
        EXPECT_EQ(w->findChild<QLineEdit*>("edit_password")->text(), "s3cret");
        static_cast<QDialog*>(w)->reject();
    });
    EXPECT_EQ(d.exec(), QDialog::Rejected);
    EXPECT_EQ(d.edit_password->text(), "s3cret");
}

// ---- profiles from the window ----------------------------------------------------

class RecordingPrompts : public folio_desktop::ProfilePrompts {
public:
    // Warnings log as "caption: text" and questions as "caption? text", so the log shows which
    // kind of box was raised. The fields yes and file set the answers.
    void Warn(const std::string& caption, const std::string& text) override { log.push_back(caption + ": " + text); }
    bool AskYesNo(const std::string& caption, const std::string& text) override {
        log.push_back(caption + "? " + text);
        return yes;
    }
    std::string PickSaveFile() override { return file; }
    std::string PickOpenFile() override { return file; }
    bool yes = true;
    std::string file;
    std::vector<std::string> log;
};

// Builds a shown MainWindow over the fakes, with its settings, log and help paths in a temporary
// folder. source() writes a "pages=N" file, which FakeDocument reads as the page count.
class ProfileWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        services_.settings_path = dir_.file("zorvoset.ini");
        services_.log_path = dir_.file("Result.log");
        services_.help_path = dir_.file("help.html");
        services_.docs = &docs_;
        services_.dialogs = &dialogs_;
        services_.opener = &opener_;
        services_.profile_prompts = &prompts_;
        w_ = std::make_unique<MainWindow>(services_);
        w_->show();
    }
    std::string source(const std::string& name, int pages) {
        const std::string p = dir_.file(name);
        folio_test::write_file(p, "pages=" + std::to_string(pages) + "\n");
        return p;
    }
    QString cell(const char* list, int row, int col) {
        auto* it = w_->findChild<JobListView*>(list)->item(row, col);
        // A cell with no item reads as an empty string.
        return it ? it->text() : QString();
    }
    int rows(const char* list) { return w_->findChild<JobListView*>(list)->rowCount(); }
    void trigger(const char* action) { w_->findChild<QAction*>(action)->trigger(); }

    folio_test::TempDir dir_;
    folio_qt_test::FakeDocuments docs_;
    folio_qt_test::FakeDialogs dialogs_;
    folio_qt_test::FakeOpener opener_;
    RecordingPrompts prompts_;
    WindowServices services_;
    std::unique_ptr<MainWindow> w_;
};

// f1 saves both lists to prompts_.file, and LoadStampProfile1 loads them from it.
TEST_F(ProfileWindowTest, SaveAndLoadBothListsThroughTheOptionMenu) {
    ASSERT_TRUE(w_->findChild<QAction*>("f1")->isEnabled());
    ASSERT_TRUE(w_->findChild<QAction*>("LoadStampProfile1")->isEnabled());
    // Nothing to save yet.
    prompts_.file = dir_.file("both.spf");
    trigger("f1");
    // With both lists empty, saving only warns and writes no file.
    EXPECT_EQ(prompts_.log, std::vector<std::string>{"Save Profile: List is empty!"});
    EXPECT_FALSE(folio_test::file_exists(prompts_.file));

    w_->addPaths(ListKind::Split, {QString::fromStdString(source("a.pdf", 5)), QString::fromStdString(source("b.pdf", 2))});
    w_->addPaths(ListKind::Merge, {QString::fromStdString(source("c.pdf", 3))});
    // An earlier, longer profile at the same path: its extra sections stay
    // in the file and are never loaded.
    folio_test::write_file(prompts_.file,
                           "[Split]\nNum=5\n[Split5]\nSourceFile=/old/e.pdf\n[Merge]\nNum=4\n[Merge4]\nSourceFile=/old/m.pdf\n");
    prompts_.log.clear();
    trigger("f1");
    // A non-empty save raises no box. Num is rewritten to 2, while Split5 and Merge4 from the
    // older file remain.
    EXPECT_TRUE(prompts_.log.empty());
    EXPECT_EQ(ini_get_string(prompts_.file, "Split", "Num", "", 9), "2");
    EXPECT_EQ(ini_get_string(prompts_.file, "Split5", "SourceFile", "", 99), "/old/e.pdf");
    EXPECT_EQ(ini_get_string(prompts_.file, "Merge4", "SourceFile", "", 99), "/old/m.pdf");
    EXPECT_EQ(ini_get_string(prompts_.file, "Merge1", "SourceFile", "", 999), dir_.file("c.pdf"));

    // Other rows in the lists: asked first; No keeps them.
    w_->addPaths(ListKind::Split, {QString::fromStdString(source("d.pdf", 1))});
    prompts_.yes = false;
    // Loading over a non-empty list asks first; with No, the three Split rows (a, b and d) stay.
    trigger("LoadStampProfile1");
    EXPECT_EQ(prompts_.log, std::vector<std::string>{"Load Profile? List already exist.\nAre you sure to replace it?"});
    EXPECT_EQ(rows("ListView1"), 3);

    prompts_.yes = true;
    prompts_.log.clear();
    trigger("LoadStampProfile1");
    // With Yes, the lists are replaced by the saved two Split rows and one Merge row, and d.pdf is
    // gone.
    ASSERT_EQ(rows("ListView1"), 2);
    ASSERT_EQ(rows("ListView2"), 1);
    EXPECT_EQ(cell("ListView1", 0, 0).toStdString(), dir_.file("a.pdf"));
    EXPECT_EQ(cell("ListView1", 0, 1), "5");
    EXPECT_EQ(cell("ListView1", 1, 4), "b");
    EXPECT_EQ(cell("ListView2", 0, 2), "All Pages");
    // FakeDocument records each CreateOutput path, so zero outputs shows that loading started no
    // run.
    EXPECT_EQ(docs_.gate.outputsNow().size(), 0u);
    EXPECT_TRUE(opener_.opened.empty());   // nothing from a profile is opened
}

// Clicking column 1 sorts the list and shows the header arrow; replacing the list from a profile
// hides it again.
TEST_F(ProfileWindowTest, ALoadedProfileShowsNoSortArrow) {
    w_->addPaths(ListKind::Split, {QString::fromStdString(source("a.pdf", 1)), QString::fromStdString(source("b.pdf", 2))});
    auto* view = w_->findChild<JobListView*>("ListView1");
    // The view's signal is emitted directly rather than clicking the header.
    emit view->columnClicked(1);
    ASSERT_TRUE(view->horizontalHeader()->isSortIndicatorShown());
    prompts_.file = dir_.file("p.spf");
    folio_test::write_file(prompts_.file, "[Split]\nNum=1\n[Split1]\nSourceFile=/x.pdf\nPages=9\n");
    trigger("LoadStampProfile1");
    ASSERT_EQ(rows("ListView1"), 1);
    EXPECT_FALSE(view->horizontalHeader()->isSortIndicatorShown());
}

// With both lists empty, loading asks nothing. Num=2 yields two Merge rows even though only Merge1
// exists, and the missing one shows " " as its source.
TEST_F(ProfileWindowTest, LoadingWithBothListsEmptyAsksNothing) {
    prompts_.file = dir_.file("p.spf");
    folio_test::write_file(prompts_.file, "[Merge]\nNum=2\n[Merge1]\nSourceFile=/x.pdf\n");
    trigger("LoadStampProfile1");
    EXPECT_TRUE(prompts_.log.empty());
    ASSERT_EQ(rows("ListView2"), 2);
    EXPECT_EQ(cell("ListView2", 1, 0), " ");
}

// The real message boxes of the two flows: caption, text, icon and buttons.
TEST(ProfileMessages, CaptionsButtonsAndIcon) {
    // Unlike the fixture, this uses QtProfilePrompts, so real QMessageBox dialogs open and are
    // answered from inside their own loops.
    QWidget parent;
    QtProfilePrompts prompts(&parent);
    inModal([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "Save Profile");
        EXPECT_EQ(box->text(), "List is empty!");
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        box->button(QMessageBox::Ok)->click();
    });
    prompts.Warn("Save Profile", "List is empty!");
    // Both answers are checked, which shows AskYesNo returns the button pressed rather than a
    // fixed value.
    for (bool yes : {true, false}) {
        inModal([yes](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), "Load Profile");
            EXPECT_EQ(box->text(), "List already exist.\nAre you sure to replace it?");
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        EXPECT_EQ(prompts.AskYesNo("Load Profile", "List already exist.\nAre you sure to replace it?"), yes);
    }
}

}  // namespace
