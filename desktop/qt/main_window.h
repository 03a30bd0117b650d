// MainWindow (TPDFTools): the main window of folio.  It shows the split and
// merge lists, the Options page and the run progress, and forwards what the
// user does to desktop/core, which decides everything: list edits, adds,
// settings, runs and what may be opened.  Reports of the runs arrive from
// the worker threads through QtReportSink (queued to this window's thread)
// and are applied here in the order they were made.
//
// The class is written in parts: main_window.cpp (construction, closing,
// drag and drop), main_window_menus.cpp, main_window_lists.cpp (the split
// and merge pages), main_window_options.cpp and main_window_runs.cpp (runs,
// their reports and the status area).
//
// Paths stay bytes (std::string) in desktop/core; they become QString only
// where a widget shows or returns them (toQ / fromQ: the local 8-bit
// encoding, so that any file name a dialog returns reaches the core as the
// bytes the file system holds).
#pragma once
#include <QMainWindow>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "desktop/core/adder.h"
#include "desktop/core/app.h"
#include "desktop/core/document.h"
#include "desktop/core/job_list.h"
#include "desktop/core/profile.h"
#include "desktop/core/run.h"
#include "desktop/core/settings.h"
#include "desktop/core/ui.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace folio_qt {

class JobListView;
class SelectDirDialog;
class SplitEditDialog;
class MergeEditDialog;
class DocInfoDialog;
class PasswordDialog;
class TitleBar;

QString toQ(const std::string& bytes);
std::string fromQ(const QString& text);

// Where the program keeps its files and what it works with.  Tests give
// their own folder, a fake document factory, dialogs and opener.
struct WindowServices {
    std::string settings_path;   // zorvoset.ini
    std::string log_path;        // Result.log
    std::string help_path;       // help.html next to the program
    folio_desktop::PdfDocumentFactory* docs = nullptr;
    folio_desktop::Dialogs* dialogs = nullptr;   // null: the window's own dialogs
    folio_desktop::Opener* opener = nullptr;     // null: the desktop's handler
    // Message boxes and file dialogs of the profile commands (null: the
    // window's own).
    folio_desktop::ProfilePrompts* profile_prompts = nullptr;
    // Files picked by "Add Files..." (null: the open dialog).  Returns the
    // picked paths, empty when cancelled.
    std::function<QStringList()> pick_files;
    // Folder picked by "Add Directories..." (null: the folder chooser):
    // true when confirmed, with the folder and the subfolder choice.
    std::function<bool(QString* folder, bool* subfolders)> pick_folder;
};

class QtReportSink;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(WindowServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Waits until both runs have ended (their end-of-run reports may still
    // be queued; they are dropped once the window is quitting).
    void waitForRuns();
    folio_desktop::JobList& splitList() { return splitList_; }
    folio_desktop::JobList& mergeList() { return mergeList_; }
    int runState(folio_desktop::ListKind kind) const;

    // Adds paths to a list as a drop on it would (tests and the program).
    void addPaths(folio_desktop::ListKind kind, const QStringList& paths);
    // Applies one report on the UI thread (called through the queue).
    void applyCurrentJob(const folio_desktop::CurrentJobReport& r);
    void applyFileProgress(const folio_desktop::FileProgressReport& r);
    void applyRunEnd(const folio_desktop::RunEndReport& r);

    // Menu commands, routed by the active page.
    void addFilesClicked(folio_desktop::ListKind kind);
    void addDirClicked(folio_desktop::ListKind kind);
    void startClicked(folio_desktop::ListKind kind);
    // Quitting: asks when a split run is going; true when the window may close.
    bool confirmExit();
    // Option menu: "&Save Profile..." (f1Click) and "&Load Profile..."
    // (LoadStampProfile1Click).
    void saveProfileClicked();
    void loadProfileClicked();
    // The folder chooser kept for the whole run (FSelectDir).
    SelectDirDialog* folderChooser() const { return selectDir_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    struct ListUi;
    void buildMenus();
    QWidget* buildListPage(folio_desktop::ListKind kind);
    QWidget* buildOptionsPage();
    QWidget* buildStatusArea();
    void buildPopup(folio_desktop::ListKind kind);
    ListUi& ui(folio_desktop::ListKind kind);
    folio_desktop::JobList& list(folio_desktop::ListKind kind);
    folio_desktop::ListRun& run(folio_desktop::ListKind kind);
    folio_desktop::ListKind activeKind() const;

    void refreshList(folio_desktop::ListKind kind);
    void syncSelection(folio_desktop::ListKind kind);
    void columnClicked(folio_desktop::ListKind kind, int column);
    void deleteSelected(folio_desktop::ListKind kind);
    void clearAll(folio_desktop::ListKind kind);
    void moveRows(folio_desktop::ListKind kind, bool up);
    void dragRows(folio_desktop::ListKind kind, int target);
    void editRows(folio_desktop::ListKind kind);
    void openSources(folio_desktop::ListKind kind);
    void browseDestinations(folio_desktop::ListKind kind);
    void showPopup(folio_desktop::ListKind kind, const QPoint& pos);
    void enableRunControls(bool enable, folio_desktop::ListKind kind);
    void setStartButton(folio_desktop::ListKind kind, int image, const QString& caption);
    void pageChanged(int index);
    void showOptionsPage();
    void toggleOnTop();
    void openHelp();
    void about();

    // Options page.
    void loadOptions();
    void showOptions();
    void optionsFailed(bool ok, const std::string& error);
    void textChanged(const char* key, const QString& text);
    void modifyDocInfo();
    void browseDestinationFolder();
    void browseMergeDestination();

    void preparePasswordChoice();
    // Around a long add: the list that receives the rows, and the step run
    // after each file (shows the rows so far, keeps the window painted).
    void beginAdding(folio_desktop::ListKind kind);
    void addStep();
    // Adds files one by one to a list (the wait box, when given, is up
    // meanwhile), then shows the outcome as showAdded does.
    void addFiles(folio_desktop::ListKind kind, const QStringList& files, folio_desktop::WaitBox* wait);
    // After an add: the refused files are told and the list shows its rows
    // with no sort arrow.
    void showAdded(folio_desktop::ListKind kind);

    WindowServices services_;
    folio_desktop::Settings settings_;
    folio_desktop::OptionsPage options_;
    folio_desktop::JobList splitList_{folio_desktop::ListKind::Split};
    folio_desktop::JobList mergeList_{folio_desktop::ListKind::Merge};
    folio_desktop::SortState sort_;
    std::unique_ptr<folio_desktop::Dialogs> ownDialogs_;
    std::unique_ptr<folio_desktop::Opener> ownOpener_;
    std::unique_ptr<folio_desktop::ProfilePrompts> ownProfilePrompts_;
    folio_desktop::ProfilePrompts* profilePrompts_ = nullptr;
    folio_desktop::Dialogs* dialogs_;
    folio_desktop::Opener* opener_;
    std::unique_ptr<QtReportSink> sink_;
    std::unique_ptr<folio_desktop::WaitBox> waitBox_;
    std::unique_ptr<folio_desktop::ListRun> splitRun_;
    std::unique_ptr<folio_desktop::ListRun> mergeRun_;
    std::unique_ptr<folio_desktop::ListAdder> adder_;
    folio_desktop::ListKind addingKind_ = folio_desktop::ListKind::Split;
    std::chrono::steady_clock::time_point lastAddStep_{};
    bool quitting_ = false;
    bool programmaticPage_ = false;
    bool onTop_ = false;

    TitleBar* titleBar_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QWidget* splitPage_ = nullptr;
    QWidget* mergePage_ = nullptr;
    QWidget* optionsPage_ = nullptr;
    QToolButton* tbFile_ = nullptr;
    QToolButton* tbOption_ = nullptr;
    QToolButton* tbHelp_ = nullptr;
    QToolButton* onTopButton_ = nullptr;
    QAction* addFilesAct_ = nullptr;
    QAction* addDirAct_ = nullptr;
    QAction* startAct_ = nullptr;
    QLabel* labSrcFile_ = nullptr;
    QLabel* labDestFile_ = nullptr;
    QProgressBar* progressSub_ = nullptr;
    QProgressBar* progress_ = nullptr;

    struct ListUi {
        JobListView* view = nullptr;
        QToolButton* add = nullptr;
        QToolButton* addDir = nullptr;
        QToolButton* start = nullptr;
        QMenu* popup = nullptr;
        bool popupEnabled = true;
        QAction* popAdd = nullptr;
        QAction* popAddDir = nullptr;
        QAction* popStart = nullptr;
        QAction* popOpen = nullptr;
        QAction* popBrowse = nullptr;
        QAction* popEdit = nullptr;
        QAction* popDelete = nullptr;
        QAction* popClear = nullptr;
        QAction* popUp = nullptr;
        QAction* popDown = nullptr;
        int fileThreshold = 0;
    };
    ListUi splitUi_, mergeUi_;

    // Options page controls.
    struct OptionsUi {
        QRadioButton* rangeAllSplit = nullptr;
        QRadioButton* rangePer = nullptr;
        QComboBox* perCombo = nullptr;
        QRadioButton* rangePageSplit = nullptr;
        QLineEdit* rangeSplit = nullptr;
        QRadioButton* rangeAllMerge = nullptr;
        QRadioButton* rangePageMerge = nullptr;
        QLineEdit* rangeMerge = nullptr;
        QLineEdit* destFolder = nullptr;
        QLineEdit* outputBase = nullptr;
        QLineEdit* splitStart = nullptr;
        QLineEdit* splitNumbers = nullptr;
        QLineEdit* mergeDest = nullptr;
        QCheckBox* autoView = nullptr;
        QCheckBox* showLog = nullptr;
        QRadioButton* pwInquire = nullptr;
        QRadioButton* pwDefault = nullptr;
        QLineEdit* password = nullptr;
    } opt_;

    SelectDirDialog* selectDir_ = nullptr;
    SplitEditDialog* splitEdit_ = nullptr;
    MergeEditDialog* mergeEdit_ = nullptr;
    DocInfoDialog* docInfo_ = nullptr;
    PasswordDialog* password_ = nullptr;

    friend class QtDialogs;
};

}  // namespace folio_qt
