// MainWindow: the split and merge list pages, their popup menu and the list
// commands (adding files and folders, editing, moving, sorting, deleting,
// opening sources and destinations).
#include "desktop/qt/main_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/core/opener_guard.h"
#include "desktop/qt/dialogs.h"
#include "desktop/qt/job_list_view.h"
#include "desktop/qt/main_window_util.h"

using namespace folio_desktop;

namespace folio_qt {

namespace {

// Builds one auto-raised toolbar button with its icon beside the text, and keeps the icon's image
// index as the dynamic property "imageIndex" next to the icon itself; the pin button in
// toggleOnTop keeps the same property the same way.
QToolButton* toolButton(const char* name, const QString& text, const QString& hint, int image, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setIcon(toolIcon(image));
    b->setProperty("imageIndex", image);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    return b;
}

}  // namespace

// ---- list pages ---------------------------------------------------------------------

QWidget* MainWindow::buildListPage(ListKind kind) {
    // Builds one page for either list, and the kind decides every object name, caption and hint on
    // it. The page's widgets are stored in ui(kind), and buildPopup fills in the rest of that
    // ListUi.
    const bool split = kind == ListKind::Split;
    auto* page = new QWidget;
    page->setObjectName(split ? "TabSheet1" : "TabSheet2");
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);
    QStringList columns;
    std::vector<int> widths;
    // Column captions and widths come from the core for this kind, so the split and merge pages
    // can differ in column count without any change here.
    for (int c = 0; c < ColumnCount(kind); ++c) {
        columns << QString::fromUtf8(ColumnCaption(kind, c));
        widths.push_back(ColumnWidth(kind, c));
    }
    // ui(kind) must already return this kind's ListUi, because the view, buttons and popup are
    // written straight into it and every later list command reads them back.
    ListUi& u = ui(kind);
    u.view = new JobListView(columns, widths, page);
    u.view->setObjectName(split ? "ListView1" : "ListView2");
    u.view->fitColumn(2, QString::fromUtf8(split ? kIntoSinglePage : kAllPages));
    v->addWidget(u.view, 1);

    auto* bar = new QToolBar(page);
    bar->setObjectName(split ? "ToolBar3" : "ToolBar4");
    bar->setMovable(false);
    bar->setIconSize(QSize(20, 20));
    u.add = toolButton(split ? "ToolsAdd" : "MergeAddFiles", QStringLiteral(" Add Files "),
                       QStringLiteral("Add files to List"), 0, bar);
    u.addDir = toolButton(split ? "ToolsAddDir" : "MergeAddDir", QStringLiteral("Add Directories"),
                          QStringLiteral("Add directory to List"), 1, bar);
    u.start = toolButton(split ? "ToolsStart" : "MergeStart",
                         QString::fromUtf8(split ? kStartSplitCaption : kStartMergeCaption),
                         split ? QStringLiteral("Start Split PDF Files") : QStringLiteral("Start Merge PDF Files"),
                         kStartImage, bar);
    bar->addWidget(u.add);
    bar->addWidget(u.addDir);
    bar->addSeparator();
    bar->addWidget(u.start);
    v->addWidget(bar);

    // Each handler captures kind, so both pages share one set of methods. A row double-click runs
    // the same editRows as the popup's default item, and files dropped on the view take the same
    // addPaths route that tests use.
    connect(u.add, &QToolButton::clicked, this, [this, kind] { addFilesClicked(kind); });
    connect(u.addDir, &QToolButton::clicked, this, [this, kind] { addDirClicked(kind); });
    connect(u.start, &QToolButton::clicked, this, [this, kind] { startClicked(kind); });
    connect(u.view, &JobListView::columnClicked, this, [this, kind](int c) { columnClicked(kind, c); });
    connect(u.view, &JobListView::deleteKeyPressed, this, [this, kind] { deleteSelected(kind); });
    connect(u.view, &JobListView::contextMenuAt, this, [this, kind](const QPoint& p) { showPopup(kind, p); });
    connect(u.view, &JobListView::rowDoubleClicked, this, [this, kind] { editRows(kind); });
    connect(u.view, &JobListView::pathsDropped, this, [this, kind](const QStringList& p) { addPaths(kind, p); });
    connect(u.view, &JobListView::rowsDragged, this, [this, kind](int t) { dragRows(kind, t); });
    // The popup is built after the view exists. The page itself does not own it, because
    // buildPopup parents the menu to the window.
    buildPopup(kind);
    return page;
}

// Builds the right-click menu of one list. Which of its items are enabled is not settled here:
// showPopup sets the open, browse, edit, delete and move items each time the menu opens.
void MainWindow::buildPopup(ListKind kind) {
    const bool split = kind == ListKind::Split;
    ListUi& u = ui(kind);
    u.popup = new QMenu(this);
    u.popup->setObjectName(split ? "pMenu_List" : "pMenu_List2");
    u.popAdd = u.popup->addAction(QStringLiteral("&Add Files..."));
    u.popAddDir = u.popup->addAction(QStringLiteral("Add &Directories..."));
    u.popStart = u.popup->addAction(split ? QStringLiteral("&Start Split") : QStringLiteral("&Start Merge"));
    u.popup->addSeparator();
    u.popOpen = u.popup->addAction(QStringLiteral("&Open Source File"));
    u.popBrowse = u.popup->addAction(split ? QStringLiteral("&Browse Destination Folder")
                                           : QStringLiteral("&Browse Destination File  "));
    u.popup->addSeparator();
    u.popEdit = u.popup->addAction(QStringLiteral("&Edit Item..."));
    QFont bold = u.popEdit->font();
    bold.setBold(true);
    u.popEdit->setFont(bold);   // the default item
    u.popDelete = u.popup->addAction(QStringLiteral("Delete &Item"));
    u.popClear = u.popup->addAction(QStringLiteral("&Clear All Items"));
    u.popup->addSeparator();
    u.popUp = u.popup->addAction(QStringLiteral("Move &Up"));
    u.popDown = u.popup->addAction(QStringLiteral("Move &Down"));
    // These actions call the same methods as the toolbar buttons and keys, so a command behaves
    // the same whichever way it is reached.
    connect(u.popAdd, &QAction::triggered, this, [this, kind] { addFilesClicked(kind); });
    connect(u.popAddDir, &QAction::triggered, this, [this, kind] { addDirClicked(kind); });
    connect(u.popStart, &QAction::triggered, this, [this, kind] { startClicked(kind); });
    connect(u.popOpen, &QAction::triggered, this, [this, kind] { openSources(kind); });
    connect(u.popBrowse, &QAction::triggered, this, [this, kind] { browseDestinations(kind); });
    connect(u.popEdit, &QAction::triggered, this, [this, kind] { editRows(kind); });
    connect(u.popDelete, &QAction::triggered, this, [this, kind] { deleteSelected(kind); });
    connect(u.popClear, &QAction::triggered, this, [this, kind] { clearAll(kind); });
    connect(u.popUp, &QAction::triggered, this, [this, kind] { moveRows(kind, true); });
    connect(u.popDown, &QAction::triggered, this, [this, kind] { moveRows(kind, false); });
}
// Rebuilds the whole view from the core list. Every cell is converted from bytes with toQ, and the
// view's selection is replaced by the rows whose selected flag is set. For example, with three
// rows of which only row 1 is selected, setRows gets three string lists and the selection {1}. The
// core list is the source of truth, so any selection held only by the view is lost unless
// syncSelection ran first.
void MainWindow::refreshList(ListKind kind) {
    JobList& l = list(kind);
    std::vector<QStringList> rows;
    std::vector<int> selected;
    rows.reserve(l.size());
    for (size_t i = 0; i < l.size(); ++i) {
        QStringList cells;
        for (int c = 0; c < ColumnCount(kind); ++c) cells << toQ(l.Cell(i, c));
        rows.push_back(cells);
        if (l.row(i).selected) selected.push_back(int(i));
    }
    ui(kind).view->setRows(rows, selected);
}

// Copies the view's selection into the core list. The list is cleared first, so rows the user
// deselected also lose their flag, and view indexes outside the list's size are ignored. Every
// command that reads selected rows calls this first.
void MainWindow::syncSelection(ListKind kind) {
    JobList& l = list(kind);
    l.ClearSelection();
    for (int r : ui(kind).view->selectedRowIndexes())
        if (r >= 0 && size_t(r) < l.size()) l.Select(size_t(r), true);
}

// ---- lists ------------------------------------------------------------------------

void MainWindow::preparePasswordChoice() {
    // The choice is read from options_ at the start of each add, so a change made on the Options
    // page applies to the next add. A password_type of 0 is passed as true and any other value as
    // false.
    adder_->SetPasswordChoice(options_.password_type == 0, options_.password);
}

// Records which list addStep refreshes and resets the step time, so the first step of this add is
// not held back by the timestamp of an earlier add.
void MainWindow::beginAdding(ListKind kind) {
    addingKind_ = kind;
    lastAddStep_ = {};
    preparePasswordChoice();
}

void MainWindow::addStep() {
    // At most five times a second: the rows added so far are shown and the
    // window (and the wait box) repainted; clicks and keys wait until the
    // add is over.
    const auto now = std::chrono::steady_clock::now();
    // Throttles the refresh. For example, after a refresh at 1000 ms a step at 1150 ms returns at
    // once, and a step at 1210 ms refreshes and restarts the 200 ms window.
    if (now - lastAddStep_ < std::chrono::milliseconds(200)) return;
    lastAddStep_ = now;
    refreshList(addingKind_);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Converts each dropped path to bytes with fromQ and hands them all to the adder in one call. No
// wait box is shown and addStep is not called here, but the refusals and the unsorted arrow are
// still shown through showAdded.
void MainWindow::addPaths(ListKind kind, const QStringList& paths) {
    std::vector<std::string> bytes;
    for (const QString& p : paths) bytes.push_back(fromQ(p));
    beginAdding(kind);
    adder_->AddDropped(bytes, &list(kind), &sort_);
    showAdded(kind);
}

// Uses the pick_files hook when one is given and the open dialog otherwise. An empty result means
// the user cancelled, so nothing is added. The wait box is passed only when more than
// kWaitBoxFileCount files were picked; otherwise it is null.
void MainWindow::addFilesClicked(ListKind kind) {
    const QStringList files = services_.pick_files ? services_.pick_files() : askOpenFileNames(this);
    if (files.isEmpty()) return;
    addFiles(kind, files, size_t(files.size()) > kWaitBoxFileCount ? waitBox_.get() : nullptr);
}

// Adds the files one at a time, calling addStep after each so that the rows appear while the add
// goes on. The inner block ends the guard, and so removes the wait box, before showAdded reports
// the refused files.
void MainWindow::addFiles(ListKind kind, const QStringList& files, WaitBox* wait) {
    beginAdding(kind);
    {
        WaitBoxGuard shown(wait, kAddingFilesText);
        for (const QString& f : files) {
            adder_->AddFile(fromQ(f), &list(kind), &sort_);
            addStep();
        }
    }
    showAdded(kind);
}

// The added rows break any sort order, so the header loses its arrow (column -1) before the list
// is redrawn.
void MainWindow::showAdded(ListKind kind) {
    adder_->ShowRefusals();
    ui(kind).view->setSortArrow(-1, true);
    refreshList(kind);
}

// Uses the pick_folder hook when one is given, otherwise the shared folder chooser. subfolders
// starts true, and the hook or the chooser decides its final value. A cancel at either stage
// returns before beginAdding.
void MainWindow::addDirClicked(ListKind kind) {
    QString folder;
    bool subfolders = true;
    if (services_.pick_folder) {
        if (!services_.pick_folder(&folder, &subfolders)) return;
    } else {
        if (!selectDir_->choose(0)) return;
        folder = selectDir_->path();
        subfolders = selectDir_->includeSubfolders();
    }
    beginAdding(kind);
    {
        WaitBoxGuard wait(waitBox_.get(), kAddingFilesText);
        // The start commands of the split list are off while a tree is read.
        splitUi_.start->setEnabled(false);
        splitUi_.popStart->setEnabled(false);
        // With subfolders set, the whole folder tree is read; otherwise only the files directly in
        // the folder are added.
        if (subfolders) adder_->AddFolderTree(fromQ(folder), &list(kind), &sort_);
        else adder_->AddFolderFiles(fromQ(folder), &list(kind), &sort_);
        splitUi_.start->setEnabled(true);
        splitUi_.popStart->setEnabled(true);
    }
    showAdded(kind);
}

// Ignored while this list's run is running. The selection is synced first so that the selected
// flags move with their rows. sort_ is the one SortState shared by both lists: Click updates its
// column and direction, the list is sorted by it, and the header arrow is set to match.
void MainWindow::columnClicked(ListKind kind, int column) {
    if (runState(kind) == rsRunning) return;
    syncSelection(kind);
    sort_.Click(column);
    list(kind).Sort(sort_.column, sort_.descending);
    ui(kind).view->setSortArrow(sort_.column, sort_.descending);
    refreshList(kind);
}

// Deletes with no confirmation, unlike clearAll; the view's selection is first copied to the core,
// which then decides which rows go.
void MainWindow::deleteSelected(ListKind kind) {
    syncSelection(kind);
    list(kind).DeleteSelected();
    refreshList(kind);
}

// Cancelling the question leaves the list untouched.
void MainWindow::clearAll(ListKind kind) {
    if (!dialogs_->AskOkCancel(kClearQuestion)) return;
    list(kind).Clear();
    refreshList(kind);
}

// The view is redrawn only when the core reports that a move happened, for example not when the
// selection is already at the top and the move is upward.
void MainWindow::moveRows(ListKind kind, bool up) {
    syncSelection(kind);
    if (up ? list(kind).MoveUp() : list(kind).MoveDown()) refreshList(kind);
}

// target is the row the view reports as the drop position. As with moveRows, the view is redrawn
// only when the core actually moved rows.
void MainWindow::dragRows(ListKind kind, int target) {
    syncSelection(kind);
    if (list(kind).DragMove(target)) refreshList(kind);
}

// Both branches build a form from the selected rows in the core; when the core refuses (false), no
// dialog is shown. The edit dialogs are reused window members, so everything connected to them
// here must be undone before returning.
void MainWindow::editRows(ListKind kind) {
    syncSelection(kind);
    if (kind == ListKind::Split) {
        SplitEditForm form;
        if (!SplitEditFromList(splitList_, &form)) return;
        SplitEditDialog* d = splitEdit_;
        // show writes every field of the form into the dialog. read takes back only the editable
        // ones: source and the pages label are display-only and are never read.
        auto show = [d](const SplitEditForm& f) {
            d->SourceEdit->setText(toQ(f.source));
            d->Pages->setText(toQ(f.pages_label));
            d->DestinationFolder->setText(toQ(f.dest_folder));
            d->OutputBase->setText(toQ(f.output_base));
            d->SplitBySingle->setChecked(f.mode == SplitMode::Single);
            d->SplitByPage->setChecked(f.mode == SplitMode::Pages);
            d->RadioButton1->setChecked(f.mode == SplitMode::Per);
            d->SplitParameters->setText(toQ(f.parameters));
            d->SplitParameters->setEnabled(f.parameters_enabled);
            d->ComboBox1->setEditText(toQ(f.per_count));
            d->ComboBox1->setEnabled(f.per_enabled);
        };
        auto read = [d](SplitEditForm* f) {
            f->dest_folder = fromQ(d->DestinationFolder->text());
            f->output_base = fromQ(d->OutputBase->text());
            f->parameters = fromQ(d->SplitParameters->text());
            f->per_count = fromQ(d->ComboBox1->currentText());
            // SplitByPage gives Pages, otherwise RadioButton1 gives Per, and with neither checked
            // the mode is Single.
            f->mode = d->SplitByPage->isChecked() ? SplitMode::Pages
                      : d->RadioButton1->isChecked() ? SplitMode::Per : SplitMode::Single;
        };
        show(form);
        // The mode buttons go through the core's mapping while the dialog is up.
        QList<QMetaObject::Connection> links;
        auto modeLink = [&](QRadioButton* b, SplitMode m) {
            // A click reads the current texts into form, lets the core apply the new mode (which
            // may change values and which fields are enabled), and shows the result. form is
            // captured by reference; this connection is removed at the end of this branch, before
            // form goes out of scope.
            links << connect(b, &QRadioButton::clicked, this, [&form, read, show, m] {
                read(&form);
                SplitEditSelectMode(&form, m);
                show(form);
            });
        };
        // Removes every connection from these buttons to the dialog object itself, so that only
        // the core's mode mapping reacts to them while this edit is open.
        d->SplitBySingle->disconnect(d);
        d->SplitByPage->disconnect(d);
        d->RadioButton1->disconnect(d);
        modeLink(d->SplitBySingle, SplitMode::Single);
        modeLink(d->SplitByPage, SplitMode::Pages);
        modeLink(d->RadioButton1, SplitMode::Per);
        // Opens the folder chooser at the current destination text. A confirmed choice replaces
        // the text; a cancel keeps it.
        links << connect(d, &SplitEditDialog::browseRequested, this, [this, d] {
            if (selectDir_->choose(3, d->DestinationFolder->text())) d->DestinationFolder->setText(selectDir_->path());
        });
        links << connect(d, &SplitEditDialog::helpRequested, this, &MainWindow::openHelp);
        const bool ok = d->exec() == QDialog::Accepted;
        // The links are removed before the accepted check, so they go on both Ok and Cancel.
        for (const auto& c : links) disconnect(c);
        if (!ok) return;
        // The fields are read once more after Ok, because a user may type after the last mode
        // click. ApplySplitEdit then writes the form into splitList_.
        read(&form);
        ApplySplitEdit(form, &splitList_);
        refreshList(kind);
        return;
    }
    // The merge dialog has no live mode mapping. The all_pages flag is shown as the SplitBySingle
    // / SplitByPage radio pair, and the parameters field stays enabled or disabled as the form
    // first set it.
    MergeEditForm form;
    if (!MergeEditFromList(mergeList_, &form)) return;
    MergeEditDialog* d = mergeEdit_;
    d->SourceEdit->setText(toQ(form.source));
    d->Pages->setText(toQ(form.pages_label));
    d->DestinationFolder->setText(toQ(form.destination));
    d->SplitBySingle->setChecked(form.all_pages);
    d->SplitByPage->setChecked(!form.all_pages);
    d->SplitParameters->setText(toQ(form.parameters));
    d->SplitParameters->setEnabled(form.parameters_enabled);
    if (d->exec() != QDialog::Accepted) return;
    form.destination = fromQ(d->DestinationFolder->text());
    // all_pages is true unless SplitByPage is checked.
    form.all_pages = !d->SplitByPage->isChecked();
    form.parameters = fromQ(d->SplitParameters->text());
    ApplyMergeEdit(form, &mergeList_);
    refreshList(kind);
}

// Opens the source of each selected row in turn through opener_, which is either the one from
// services_ or the window's own.
void MainWindow::openSources(ListKind kind) {
    syncSelection(kind);
    const JobList& l = list(kind);
    for (size_t i = 0; i < l.size(); ++i)
        if (l.row(i).selected) OpenUserPath(*opener_, l.row(i).source);
}

// Rows with an empty destination are skipped. A split row's destination goes to OpenUserPath, a
// merge row's to OpenMergeDestination.
void MainWindow::browseDestinations(ListKind kind) {
    syncSelection(kind);
    const JobList& l = list(kind);
    for (size_t i = 0; i < l.size(); ++i) {
        if (!l.row(i).selected || l.row(i).dest.empty()) continue;
        if (kind == ListKind::Split) OpenUserPath(*opener_, l.row(i).dest);
        else OpenMergeDestination(*opener_, l.row(i).dest);
    }
}

// Nothing is shown when popupEnabled is false. Otherwise the selection is synced, so that
// PopupStateFor judges the rows the user sees as selected; the add, add-directory, start and clear
// items are not changed here.
void MainWindow::showPopup(ListKind kind, const QPoint& pos) {
    ListUi& u = ui(kind);
    if (!u.popupEnabled) return;
    syncSelection(kind);
    const PopupState s = PopupStateFor(list(kind));
    u.popOpen->setEnabled(s.open_source);
    u.popBrowse->setEnabled(s.browse_dest);
    u.popEdit->setEnabled(s.edit);
    u.popDelete->setEnabled(s.delete_item);
    u.popUp->setEnabled(s.move_up);
    u.popDown->setEnabled(s.move_down);
    u.popup->popup(pos);
}

}  // namespace folio_qt
