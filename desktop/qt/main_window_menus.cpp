// MainWindow: the File, Option and Help menus, the page switch, the
// always-on-top button, the profile commands, help and about.
#include "desktop/qt/main_window.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>

#include "desktop/core/opener_guard.h"
#include "desktop/qt/dialogs.h"
#include "desktop/qt/job_list_view.h"
#include "desktop/qt/main_window_util.h"

using namespace folio_desktop;

namespace folio_qt {

// Dereferences tbFile_, tbOption_ and tbHelp_, so those buttons must exist before this is called.
// Each menu is attached to its button and parented to the window.
void MainWindow::buildMenus() {
    auto* file = new QMenu(QStringLiteral("File"), this);
    file->setObjectName("MainMenuFile");
    addFilesAct_ = file->addAction(QStringLiteral("Add Files..."));
    addFilesAct_->setObjectName("Addfiles2");
    addDirAct_ = file->addAction(QStringLiteral("Add Directories..."));
    addDirAct_->setObjectName("Adddirectory2");
    startAct_ = file->addAction(QStringLiteral("Start Split/Merge"));
    startAct_->setObjectName("Start");
    file->addSeparator();
    QAction* exitAct = file->addAction(QStringLiteral("Exit"));
    exitAct->setObjectName("Exit1");
    // The File commands act on the list of the active page and do nothing while the Options page
    // is shown, even if the action is still enabled.
    connect(addFilesAct_, &QAction::triggered, this, [this] {
        if (pages_->currentWidget() != optionsPage_) addFilesClicked(activeKind());
    });
    connect(addDirAct_, &QAction::triggered, this, [this] {
        if (pages_->currentWidget() != optionsPage_) addDirClicked(activeKind());
    });
    connect(startAct_, &QAction::triggered, this, [this] {
        if (pages_->currentWidget() != optionsPage_) startClicked(activeKind());
    });
    // Exit goes through QWidget::close, so the overridden closeEvent decides whether the window
    // really closes.
    connect(exitAct, &QAction::triggered, this, &QWidget::close);
    tbFile_->setMenu(file);

    auto* option = new QMenu(QStringLiteral("Option"), this);
    option->setObjectName("MainMenuOption");
    QAction* save = option->addAction(QStringLiteral("&Save Profile..."));
    save->setObjectName("f1");
    QAction* load = option->addAction(QStringLiteral("&Load Profile..."));
    load->setObjectName("LoadStampProfile1");
    connect(save, &QAction::triggered, this, &MainWindow::saveProfileClicked);
    connect(load, &QAction::triggered, this, &MainWindow::loadProfileClicked);
    option->addSeparator();
    QAction* opts = option->addAction(QStringLiteral("&Options..."));
    opts->setObjectName("Options");
    connect(opts, &QAction::triggered, this, &MainWindow::showOptionsPage);
    tbOption_->setMenu(option);

    auto* help = new QMenu(QStringLiteral("Help"), this);
    help->setObjectName("MainMenuHelp");
    QAction* h1 = help->addAction(QStringLiteral("&Help           "));
    h1->setObjectName("h1");
    QAction* support = help->addAction(QStringLiteral("&Technical support "));
    support->setObjectName("Technicalsupport1");
    QAction* web = help->addAction(QStringLiteral("&On the web"));
    web->setObjectName("Pictoformontheweb1");
    help->addSeparator();
    QAction* about = help->addAction(QStringLiteral("&About ..."));
    about->setObjectName("About1");
    connect(h1, &QAction::triggered, this, &MainWindow::openHelp);
    // Support mail and the web page are opened by the core through the same opener_ as the list
    // commands.
    connect(support, &QAction::triggered, this, [this] { OpenSupportMail(*opener_); });
    connect(web, &QAction::triggered, this, [this] { OpenWebPage(*opener_); });
    connect(about, &QAction::triggered, this, &MainWindow::about);
    tbHelp_->setMenu(help);
}

// ---- pages, on-top, profiles, help ---------------------------------------------------

void MainWindow::pageChanged(int index) {
    // Does nothing while showOptionsPage switches the page. Index 0 maps to 1, index 1 to 2 and
    // any other index to 5; for example the third tab, index 2, gives 5. The core decides from
    // that value whether the three File actions are enabled, and OnPageChanged's result and error
    // text go to optionsFailed.
    if (programmaticPage_) return;
    const int tab = index == 0 ? 1 : index == 1 ? 2 : 5;
    const bool on = FileCommandsEnabled(tab);
    addFilesAct_->setEnabled(on);
    addDirAct_->setEnabled(on);
    startAct_->setEnabled(on);
    std::string err;
    optionsFailed(OnPageChanged(settings_, tab, &err), err);
}

// The flag makes pageChanged return early during the switch, so the core's page handling is
// skipped; the File actions are turned off here directly instead.
void MainWindow::showOptionsPage() {
    programmaticPage_ = true;
    pages_->setCurrentWidget(optionsPage_);
    programmaticPage_ = false;
    addFilesAct_->setEnabled(false);
    addDirAct_->setEnabled(false);
    startAct_->setEnabled(false);
}

// Changing a window flag hides a visible Qt window, so show() is called again only when the window
// was visible before. Pin image 1 marks on-top and image 0 marks normal, and the property mirrors
// the icon.
void MainWindow::toggleOnTop() {
    onTop_ = !onTop_;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop_);
    if (visible) show();
    onTopButton_->setIcon(pinIcon(onTop_ ? 1 : 0));
    onTopButton_->setProperty("imageIndex", onTop_ ? 1 : 0);
}

// The selected flags of both lists are brought up to date from their views before the core writes
// the profile.
void MainWindow::saveProfileClicked() {
    syncSelection(ListKind::Split);
    syncSelection(ListKind::Merge);
    SaveProfileCommand(*profilePrompts_, splitList_, mergeList_);
}

void MainWindow::loadProfileClicked() {
    // The rows are taken as texts: nothing is opened or probed, and the sort
    // state stays as it is.
    if (!LoadProfileCommand(*profilePrompts_, &splitList_, &mergeList_)) return;
    // The loaded rows are in the profile's order, not sorted: no header
    // shows an arrow.
    splitUi_.view->setSortArrow(-1, true);
    // Both views are redrawn because a profile fills both lists.
    mergeUi_.view->setSortArrow(-1, true);
    refreshList(ListKind::Split);
    refreshList(ListKind::Merge);
}

// The help file path comes from services_, so tests can point it elsewhere.
void MainWindow::openHelp() { OpenOwnFile(*opener_, services_.help_path); }

// The dialog is modal. A link reported as "web" opens the web page, and any other link opens the
// support mail.
void MainWindow::about() {
    AboutDialog d(this);
    connect(&d, &AboutDialog::linkRequested, this, [this](const QString& which) {
        if (which == QLatin1String("web")) OpenWebPage(*opener_);
        else OpenSupportMail(*opener_);
    });
    d.exec();
}

}  // namespace folio_qt
