// Pictures of every dialog for the documentation.  Runs only when
// FOLIO_SHOT_DIR names a folder (scripts/screenshot.sh sets it and runs this
// under a virtual X display); otherwise it is skipped.  Each dialog is shown
// with the texts a user would see, and the screen area it covers is saved
// as folio-dialog-<name>.png.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTreeView>
#include <QWindow>
#include <functional>

#include <gtest/gtest.h>

#include "desktop/qt/dialogs.h"

using namespace folio_qt;

namespace {

void settle(int rounds = 20) {
    for (int i = 0; i < rounds; ++i) {
        QApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

bool shoot(QWidget* w, const QString& dir, const char* name) {
    w->show();
    w->raise();
    w->activateWindow();
    settle();
    QScreen* screen = w->screen();
    const QRect r = w->frameGeometry();
    QPixmap pm = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    if (pm.isNull() || QGuiApplication::platformName() == QLatin1String("offscreen")) pm = w->grab();
    const bool ok = pm.save(dir + "/folio-dialog-" + name + ".png");
    w->hide();
    settle();
    return ok;
}

TEST(DialogScreens, EveryDialog) {
    const QString dir = qEnvironmentVariable("FOLIO_SHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "FOLIO_SHOT_DIR is not set";
    const QString docs = qEnvironmentVariable("FOLIO_SHOT_DOCS", QStringLiteral("/tmp"));

    // A backdrop so that each picture shows only the dialog.
    QWidget back;
    back.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    back.setObjectName("backdrop");
    back.setStyleSheet("#backdrop { background: #5a6f8c; }");
    back.setGeometry(QGuiApplication::primaryScreen()->geometry());
    back.show();
    settle();

    SelectDirDialog select(&back);
    QMetaObject::invokeMethod(&select, [&] {
        settle(100);   // the folder tree reads its folders in the background
        // The picture shows the sample's own folders only, not the rest of
        // the machine.
        const QModelIndex cur = select.tree()->currentIndex();
        if (cur.isValid() && cur.parent().isValid()) select.tree()->setRootIndex(cur.parent());
        select.tree()->setCurrentIndex(cur);
        select.tree()->expand(cur.parent());
        settle(50);
        EXPECT_TRUE(shoot(&select, dir, "select"));
        select.reject();
    }, Qt::QueuedConnection);
    select.choose(0, docs);

    SplitEditDialog split(&back);
    split.SourceEdit->setText(docs + "/annual-report.pdf");
    split.Pages->setText("24");
    split.selectPages();
    split.SplitParameters->setText("1-4;5-12;13-24");
    split.DestinationFolder->setText(docs + "/annual-report/");
    split.OutputBase->setText("annual-report");
    EXPECT_TRUE(shoot(&split, dir, "split-edit"));

    MergeEditDialog merge(&back);
    merge.SourceEdit->setText(docs + "/chapter-01.pdf <---> " + docs + "/chapter-02.pdf");
    merge.Pages->setText(" ");
    merge.selectAll();
    merge.DestinationFolder->setText(docs + "/merge.pdf");
    EXPECT_TRUE(shoot(&merge, dir, "merge-edit"));

    DocInfoDialog info(&back);
    info.DefaultDocTitle->setText("Annual report 2024");
    info.DefaultDocAuthor->setText("Finance department");
    info.DefaultDocCreator->setText("folio");
    EXPECT_TRUE(shoot(&info, dir, "docinfo"));

    PasswordDialog password(&back);
    password.edit_filename->setText(docs + "/invoices-2024.pdf");
    password.edit_password->setText("secret");
    EXPECT_TRUE(shoot(&password, dir, "password"));

    WaitDialog wait(&back);
    EXPECT_TRUE(shoot(&wait, dir, "wait"));

    NoticeDialog notice(&back);
    notice.labContent2->setText(" Are you sure to end Conversion and quit?");
    notice.btnCancel->setVisible(true);
    EXPECT_TRUE(shoot(&notice, dir, "notice"));

    AboutDialog about(&back);
    EXPECT_TRUE(shoot(&about, dir, "about"));
}

}  // namespace
