// MainWindow: the Options page, filled from the settings and writing each
// change back through desktop/core.
#include "desktop/qt/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>

#include "desktop/qt/dialogs.h"

using namespace folio_desktop;

namespace folio_qt {

namespace {

// The edit is created with parent as its parent, so Qt deletes it together with the page. The
// object name is the only setting made here.
QLineEdit* lineEdit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

// The tooltip is set only when hint is non-empty, so passing {} leaves the button without one.
QRadioButton* radio(const char* name, const QString& text, const QString& hint, QWidget* parent) {
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    if (!hint.isEmpty()) r->setToolTip(hint);
    return r;
}

// setText on a QLineEdit clears its undo history and moves the cursor to the end. Comparing first
// leaves a box that already holds the stored text untouched.
void setTextIfChanged(QLineEdit* e, const std::string& text) {
    const QString q = toQ(text);
    if (e->text() != q) e->setText(q);
}

}  // namespace

// ---- Options page -------------------------------------------------------------------

QWidget* MainWindow::buildOptionsPage() {
    // The page is a two-column grid. The left column holds Split Ranges, Merge Ranges and Other in
    // rows 0 to 2. The right column holds Output across rows 0 and 1, with Document Info and the
    // password box together in row 2.
    auto* page = new QWidget;
    page->setObjectName("TabSheet5");
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);

    // "Split Ranges"
    auto* splitBox = new QGroupBox(QStringLiteral("Split Ranges"), page);
    auto* sg = new QGridLayout(splitBox);
    // The three split radios share splitBox as their parent. Auto-exclusivity works per parent, so
    // checking one unchecks only the other two.
    opt_.rangeAllSplit = radio("rb_range_all_split", QStringLiteral("Into Single Page "),
                               QStringLiteral("Split into single page. More detail refer Help."), splitBox);
    opt_.rangePer = radio("RadioButton1", QStringLiteral("Per"), {}, splitBox);
    opt_.perCombo = new QComboBox(splitBox);
    opt_.perCombo->setObjectName("ComboBox1");
    // The table of text boxes below connects to perCombo->lineEdit(). Qt returns a line edit only
    // for an editable combo, so setUpPerCombo must leave the combo editable.
    setUpPerCombo(opt_.perCombo);
    opt_.rangePageSplit = radio("rb_range_page_split", QStringLiteral("Pages"),
                                QStringLiteral("Split specify pages, e.g. \"1,3;5-10;2,4,6,8-10\". More detail refer Help."),
                                splitBox);
    opt_.rangeSplit = lineEdit("edit_range_page_split", splitBox);
    filterKeys(opt_.rangeSplit, KeyFilter::rangeChar);
    // The first radio spans all three columns. Columns 1 and 2 hold the fields of the Per and
    // Pages rows.
    sg->addWidget(opt_.rangeAllSplit, 0, 0, 1, 3);
    sg->addWidget(opt_.rangePer, 1, 0);
    auto* perRow = new QHBoxLayout;
    perRow->addWidget(opt_.perCombo);
    perRow->addWidget(new QLabel(QStringLiteral("Page"), splitBox));
    perRow->addStretch(1);
    sg->addLayout(perRow, 1, 1, 1, 2);
    sg->addWidget(opt_.rangePageSplit, 2, 0);
    sg->addWidget(opt_.rangeSplit, 2, 1, 1, 2);
    // The example label is disabled so that it is drawn greyed out.
    auto* eg1 = new QLabel(QStringLiteral("e.g. \"1,3;5-10;2,4,6,8-10\". detail refer Help."), splitBox);
    eg1->setEnabled(false);
    sg->addWidget(eg1, 3, 1, 1, 2);
    // Only column 2 stretches, so the radios keep their natural width and the extra space goes to
    // the fields.
    sg->setColumnStretch(2, 1);

    // "Merge Ranges"
    auto* mergeBox = new QGroupBox(QStringLiteral("Merge Ranges"), page);
    auto* mg = new QGridLayout(mergeBox);
    // Both merge radios are children of mergeBox, so they are exclusive only with each other.
    opt_.rangeAllMerge = radio("rb_range_all_merge", QStringLiteral("All Pages"),
                               QStringLiteral("Merge from every pages. More detail refer Help."), mergeBox);
    opt_.rangePageMerge = radio("rb_range_page_merge", QStringLiteral("Pages"), {}, mergeBox);
    opt_.rangeMerge = lineEdit("edit_range_page_merge", mergeBox);
    filterKeys(opt_.rangeMerge, KeyFilter::rangeChar);
    mg->addWidget(opt_.rangeAllMerge, 0, 0, 1, 2);
    mg->addWidget(opt_.rangePageMerge, 1, 0);
    mg->addWidget(opt_.rangeMerge, 1, 1);
    auto* eg2 = new QLabel(QStringLiteral("e.g. \"1,3,5-10\". detail refer Help."), mergeBox);
    eg2->setEnabled(false);
    mg->addWidget(eg2, 2, 1);
    mg->setColumnStretch(1, 1);

    // "Output"
    auto* outBox = new QGroupBox(QStringLiteral("Output"), page);
    auto* og = new QGridLayout(outBox);
    opt_.destFolder = lineEdit("DefaultDestinationFolder", outBox);
    auto* browse1 = new QPushButton(QStringLiteral("Browse..."), outBox);
    browse1->setObjectName("Button2");
    opt_.outputBase = lineEdit("DefaultSplitOutputBase", outBox);
    filterKeys(opt_.outputBase, KeyFilter::fileNameChar);
    opt_.splitStart = lineEdit("SplitStart", outBox);
    // The start and count fields take digits only and have a fixed width of 60 pixels.
    opt_.splitStart->setFixedWidth(60);
    filterKeys(opt_.splitStart, KeyFilter::digitChar);
    opt_.splitNumbers = lineEdit("SplitNumbers", outBox);
    opt_.splitNumbers->setFixedWidth(60);
    filterKeys(opt_.splitNumbers, KeyFilter::digitChar);
    opt_.mergeDest = lineEdit("DefaultMergeDestinationFile", outBox);
    auto* browse2 = new QPushButton(QStringLiteral("Browse..."), outBox);
    browse2->setObjectName("Button1");
    // The Output box uses a grid of four columns. The path fields span columns 0 to 2 with their
    // Browse button in column 3, and the captions and the output base span all four.
    og->addWidget(new QLabel(QStringLiteral("Split Destination Folder"), outBox), 0, 0, 1, 4);
    og->addWidget(opt_.destFolder, 1, 0, 1, 3);
    og->addWidget(browse1, 1, 3);
    og->addWidget(new QLabel(QStringLiteral("Split Output Base"), outBox), 2, 0, 1, 4);
    og->addWidget(opt_.outputBase, 3, 0, 1, 4);
    auto* numRow = new QHBoxLayout;
    numRow->addWidget(new QLabel(QStringLiteral("Start  "), outBox));
    numRow->addWidget(opt_.splitStart);
    numRow->addSpacing(12);
    numRow->addWidget(new QLabel(QStringLiteral("Numbers  "), outBox));
    numRow->addWidget(opt_.splitNumbers);
    numRow->addStretch(1);
    og->addLayout(numRow, 4, 0, 1, 4);
    og->addWidget(new QLabel(QStringLiteral("Merge Destination File"), outBox), 5, 0, 1, 4);
    og->addWidget(opt_.mergeDest, 6, 0, 1, 3);
    og->addWidget(browse2, 6, 3);
    // Column 0 takes all the extra width, so each Browse button keeps its natural size.
    og->setColumnStretch(0, 1);

    // "Other"
    auto* otherBox = new QGroupBox(QStringLiteral("Other"), page);
    auto* otg = new QVBoxLayout(otherBox);
    opt_.autoView = new QCheckBox(QStringLiteral("View After Split/Merge"), otherBox);
    opt_.autoView->setObjectName("autoview");
    opt_.showLog = new QCheckBox(QStringLiteral("Show Log File After Split/Merge"), otherBox);
    opt_.showLog->setObjectName("ShowLog");
    otg->addWidget(opt_.autoView);
    otg->addWidget(opt_.showLog);

    // "Document Info"
    auto* infoBox = new QGroupBox(QStringLiteral("Document Info"), page);
    auto* ig = new QHBoxLayout(infoBox);
    auto* modify = new QPushButton(QStringLiteral("Modify..."), infoBox);
    modify->setObjectName("ModifyDocInfo");
    ig->addWidget(modify);
    ig->addStretch(1);

    // "Opening Password (if need) "
    auto* pwBox = new QGroupBox(QStringLiteral("Opening Password (if need) "), page);
    auto* pg = new QGridLayout(pwBox);
    // The two password radios share pwBox and are exclusive only with each other.
    opt_.pwInquire = radio("rb_password_popup", QStringLiteral("Inquire"), {}, pwBox);
    opt_.pwDefault = radio("rb_password_default", QStringLiteral("Default"), {}, pwBox);
    opt_.password = lineEdit("edit_password", pwBox);
    // Password echo mode hides the typed characters. The stored value is still written through the
    // key table below.
    opt_.password->setEchoMode(QLineEdit::Password);
    pg->addWidget(opt_.pwInquire, 0, 0);
    pg->addWidget(opt_.pwDefault, 1, 0);
    pg->addWidget(opt_.password, 1, 1);
    pg->setColumnStretch(1, 1);

    // The Output box spans rows 0 and 1 of the right column.
    grid->addWidget(splitBox, 0, 0);
    grid->addWidget(mergeBox, 1, 0);
    grid->addWidget(otherBox, 2, 0);
    grid->addWidget(outBox, 0, 1, 2, 1);
    auto* rightLow = new QHBoxLayout;
    rightLow->addWidget(infoBox);
    rightLow->addWidget(pwBox, 1);
    grid->addLayout(rightLow, 2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Row 3 is empty, and stretching it pushes every group box toward the top of the page.
    grid->setRowStretch(3, 1);

    // The radio buttons are exclusive within their group box only.
    connect(opt_.rangeAllSplit, &QRadioButton::clicked, this, [this] {
        // The empty error text means optionsFailed never shows a message here. showOptions then
        // redraws every control from options_, because the core call can change other fields, such
        // as which text boxes are enabled.
        optionsFailed(OnSplitRangeAll(settings_, &options_), {});
        showOptions();
    });
    connect(opt_.rangePageSplit, &QRadioButton::clicked, this, [this] {
        optionsFailed(OnSplitRangePages(settings_, &options_), {});
        showOptions();
    });
    connect(opt_.rangePer, &QRadioButton::clicked, this, [this] {
        optionsFailed(OnSplitRangePer(settings_, &options_), {});
        showOptions();
    });
    connect(opt_.rangeAllMerge, &QRadioButton::clicked, this, [this] {
        optionsFailed(OnMergeRangeAll(settings_, &options_), {});
        showOptions();
    });
    connect(opt_.rangePageMerge, &QRadioButton::clicked, this, [this] {
        optionsFailed(OnMergeRangePages(settings_, &options_), {});
        showOptions();
    });
    connect(opt_.pwInquire, &QRadioButton::clicked, this, [this] {
        optionsFailed(OnPasswordInquire(settings_, &options_), {});
        showOptions();
    });
    connect(opt_.pwDefault, &QRadioButton::clicked, this, [this] {
        optionsFailed(OnPasswordDefault(settings_, &options_), {});
        showOptions();
    });
    connect(opt_.autoView, &QCheckBox::clicked, this, [this](bool on) {
        // The checkboxes write their new state only. No redraw follows, so the box stays as the
        // user clicked it.
        optionsFailed(OnAutoView(settings_, &options_, on), {});
    });
    connect(opt_.showLog, &QCheckBox::clicked, this, [this](bool on) {
        optionsFailed(OnShowLog(settings_, &options_, on), {});
    });

    // Text boxes write their key on every change and when they lose the focus.
    const std::pair<QLineEdit*, const char*> boxes[] = {
        {opt_.rangeSplit, key::DefaultSplitPage2},   {opt_.rangeMerge, key::DefaultMergePage2},
        {opt_.splitStart, key::DefaultSplitStart},   {opt_.splitNumbers, key::DefaultSplitNumbers},
        {opt_.outputBase, key::DefaultSplitOutputBase}, {opt_.password, key::DefaultPassword},
        {opt_.perCombo->lineEdit(), key::DefaultSplitPage3},
    };
    for (const auto& [box, k] : boxes) {
        // Copying the pair into plain locals lets each lambda capture them by value. A structured
        // binding cannot be captured by a lambda before C++20.
        const char* keyName = k;
        QLineEdit* e = box;
        // textEdited fires only on user typing, never on setText. The updates made by showOptions
        // are therefore not written back. editingFinished writes again when the user presses
        // Return or the box loses focus.
        connect(e, &QLineEdit::textEdited, this, [this, keyName](const QString& t) { textChanged(keyName, t); });
        connect(e, &QLineEdit::editingFinished, this, [this, keyName, e] { textChanged(keyName, e->text()); });
    }
    // Choosing an item from the drop-down list changes the text without a textEdited signal from
    // the combo's line edit. activated covers that case.
    connect(opt_.perCombo, &QComboBox::activated, this,
            [this](int) { textChanged(key::DefaultSplitPage3, opt_.perCombo->currentText()); });
    connect(opt_.destFolder, &QLineEdit::textEdited, this,
            [this](const QString& t) { textChanged(key::DefaultDestinationFolder, t); });
    // On leaving the destination folder, OnDestinationFolderExit gets the final text and may
    // report an error. That error is shown, and the controls are redrawn with whatever the core
    // kept.
    connect(opt_.destFolder, &QLineEdit::editingFinished, this, [this] {
        std::string err;
        optionsFailed(OnDestinationFolderExit(settings_, &options_, fromQ(opt_.destFolder->text()), &err), err);
        showOptions();
    });
    connect(opt_.mergeDest, &QLineEdit::textEdited, this,
            [this](const QString& t) { textChanged(key::DefaultMergeDestinationFile, t); });
    // The merge file is handled like the destination folder: written on each keystroke, then
    // passed through OnMergeDestinationExit when editing ends.
    connect(opt_.mergeDest, &QLineEdit::editingFinished, this, [this] {
        std::string err;
        optionsFailed(OnMergeDestinationExit(settings_, &options_, fromQ(opt_.mergeDest->text()), &err), err);
        showOptions();
    });
    // The two Browse buttons and Modify open dialogs through the methods below.
    connect(browse1, &QPushButton::clicked, this, &MainWindow::browseDestinationFolder);
    connect(browse2, &QPushButton::clicked, this, &MainWindow::browseMergeDestination);
    connect(modify, &QPushButton::clicked, this, &MainWindow::modifyDocInfo);
    return page;
}
void MainWindow::loadOptions() {
    // options_ is replaced completely by what LoadSettings returns, then all controls are redrawn
    // from it.
    options_ = LoadSettings(settings_);
    showOptions();
    // programmaticPage_ is true only while setCurrentIndex runs, so a handler that reacts to page
    // changes can tell this switch apart from one made by the user.
    programmaticPage_ = true;
    // Stored tab 2 selects page index 1, and tab 5 selects index 2. Any other value, including 0,
    // selects index 0.
    pages_->setCurrentIndex(options_.tab == 2 ? 1 : options_.tab == 5 ? 2 : 0);
    programmaticPage_ = false;
}

void MainWindow::showOptions() {
    const OptionsPage& p = options_;
    // This list names every control that writes settings. Leaving one out would let the updates
    // below trigger a write back to the settings.
    QList<QObject*> all = {opt_.rangeAllSplit, opt_.rangePer, opt_.perCombo, opt_.rangePageSplit, opt_.rangeSplit,
                           opt_.rangeAllMerge, opt_.rangePageMerge, opt_.rangeMerge, opt_.destFolder,
                           opt_.outputBase, opt_.splitStart, opt_.splitNumbers, opt_.mergeDest, opt_.autoView,
                           opt_.showLog, opt_.pwInquire, opt_.pwDefault, opt_.password};
    std::vector<std::unique_ptr<QSignalBlocker>> blocks;
    // The blockers live in the vector until the function returns. All signals stay blocked until
    // the last control has been set, and are then released together.
    for (QObject* o : all) blocks.push_back(std::make_unique<QSignalBlocker>(o));

    setTextIfChanged(opt_.destFolder, p.dest_folder);
    setTextIfChanged(opt_.mergeDest, p.merge_dest);
    setTextIfChanged(opt_.outputBase, p.output_base);
    setTextIfChanged(opt_.splitStart, p.split_start);
    setTextIfChanged(opt_.splitNumbers, p.split_numbers);
    setTextIfChanged(opt_.rangeSplit, p.split_page2);
    // The combo's text is compared with the stored text before it is set, like the line edits, so
    // an unchanged combo keeps its edit state.
    if (opt_.perCombo->currentText() != toQ(p.split_page3)) opt_.perCombo->setEditText(toQ(p.split_page3));
    setTextIfChanged(opt_.rangeMerge, p.merge_page2);
    setTextIfChanged(opt_.password, p.password);

    // Radio buttons of a group: none selected is possible (auto-exclusive
    // buttons cannot all be cleared, so exclusivity is lifted meanwhile).
    auto select = [](std::initializer_list<std::pair<QRadioButton*, bool>> group) {
        // Qt refuses to uncheck the checked button of an auto-exclusive group. Exclusivity is
        // switched off for the whole group before any button is set, and switched back on only
        // afterwards. Turning it back on does not change any check state.
        for (auto& [b, on] : group) b->setAutoExclusive(false);
        for (auto& [b, on] : group) b->setChecked(on);
        for (auto& [b, on] : group) b->setAutoExclusive(true);
    };
    // split_range is 1 for a single page, 2 for listed pages and 3 for per N pages. Any other
    // value, such as 0, leaves all three unchecked.
    select({{opt_.rangeAllSplit, p.split_range == 1}, {opt_.rangePageSplit, p.split_range == 2},
            {opt_.rangePer, p.split_range == 3}});
    select({{opt_.rangeAllMerge, p.merge_range == 1}, {opt_.rangePageMerge, p.merge_range == 2}});
    // password_type 0 selects Inquire and 1 selects Default. Any other value checks neither.
    select({{opt_.pwInquire, p.password_type == 0}, {opt_.pwDefault, p.password_type == 1}});
    // Whether a field is enabled comes from flags in options_, not from which radio is checked
    // here.
    opt_.rangeSplit->setEnabled(p.split_page2_enabled);
    opt_.perCombo->setEnabled(p.split_page3_enabled);
    opt_.rangeMerge->setEnabled(p.merge_page2_enabled);
    opt_.password->setEnabled(p.password_enabled);
    opt_.autoView->setChecked(p.auto_view);
    opt_.showLog->setChecked(p.show_log);
}

// A message appears only when the call failed and has error text. A failure with empty text, or
// text attached to a success, shows nothing.
void MainWindow::optionsFailed(bool ok, const std::string& error) {
    if (!ok && !error.empty()) dialogs_->ShowMessage(kErrorCaption, error);
}

// Each call writes one key through OnTextChanged. No redraw follows, so the text and cursor in the
// box being edited are never disturbed.
void MainWindow::textChanged(const char* keyName, const QString& text) {
    std::string err;
    optionsFailed(OnTextChanged(settings_, &options_, keyName, fromQ(text), &err), err);
}

void MainWindow::modifyDocInfo() {
    // The dialog is refilled from the stored defaults each time it opens, so edits from a
    // cancelled run of the dialog do not carry over.
    const DocInfo cur = settings_.DocDefaults();
    docInfo_->DefaultDocTitle->setText(toQ(cur.title));
    docInfo_->DefaultDocSubject->setText(toQ(cur.subject));
    docInfo_->DefaultDocAuthor->setText(toQ(cur.author));
    docInfo_->DefaultDocKeywords->setText(toQ(cur.keywords));
    docInfo_->DefaultDocCreator->setText(toQ(cur.creator));
    // Any result other than Accepted leaves the stored defaults unchanged.
    if (docInfo_->exec() != QDialog::Accepted) return;
    DocInfo info;
    info.title = fromQ(docInfo_->DefaultDocTitle->text());
    info.subject = fromQ(docInfo_->DefaultDocSubject->text());
    info.author = fromQ(docInfo_->DefaultDocAuthor->text());
    info.keywords = fromQ(docInfo_->DefaultDocKeywords->text());
    info.creator = fromQ(docInfo_->DefaultDocCreator->text());
    std::string err;
    // The document defaults are written to the settings directly, not through options_, and no
    // redraw of the page follows.
    optionsFailed(settings_.WriteDocDefaults(info, &err), err);
}

void MainWindow::browseDestinationFolder() {
    // If the dialog is cancelled, nothing changes. A chosen folder goes through the same
    // OnDestinationFolderExit check as leaving the edit field.
    if (!selectDir_->choose(3, opt_.destFolder->text())) return;
    std::string err;
    optionsFailed(OnDestinationFolderExit(settings_, &options_, fromQ(selectDir_->path()), &err), err);
    showOptions();
}

void MainWindow::browseMergeDestination() {
    const QString f = askSaveFileName(this, opt_.mergeDest->text());
    // An empty name means the dialog was cancelled. A chosen name is written through
    // OnTextChanged, not OnMergeDestinationExit, and then the page is redrawn.
    if (f.isEmpty()) return;
    std::string err;
    optionsFailed(OnTextChanged(settings_, &options_, key::DefaultMergeDestinationFile, fromQ(f), &err), err);
    showOptions();
}

}  // namespace folio_qt
