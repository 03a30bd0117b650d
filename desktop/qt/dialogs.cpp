/*
 * Builds the program's Qt dialogs: a folder chooser, the split and merge row editors, the
 * document-information editor, a password prompt, a wait box, a notice and an about box. It also
 * provides helpers that limit typed characters and centre windows. Character limits work in two
 * layers. A KeyFilter swallows single printable keystrokes its accept function rejects, and a
 * CharValidator refuses any whole text, such as a paste, that holds one. Most dialogs get the
 * drawn title bar through skinned once their widgets are laid out. The folder chooser passes the
 * tree's path through the core's FolderChooserResult and keeps the subfolder choice from one call
 * of choose to the next.
 */
#include "desktop/qt/dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "desktop/core/folder_chooser.h"
#include "desktop/core/opener_guard.h"
#include "desktop/qt/skin.h"

namespace folio_qt {

// Page-range texts take digits plus the separators comma, dash and semicolon, so every character
// of "1,3;5-10" passes.
bool KeyFilter::rangeChar(QChar c) {
    return digitChar(c) || c == ',' || c == '-' || c == ';';
}
// The digits 0 to 9 only: the texts are read as decimal numbers.
bool KeyFilter::digitChar(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
// Accepts any character except the nine in the string, so a typed name cannot hold a path
// separator, a wildcard or a quote.
bool KeyFilter::fileNameChar(QChar c) {
    return !QStringLiteral("\\/:*?\"<>|").contains(c);
}

// Only a key press whose text is exactly one printable character can be swallowed. Backspace, the
// arrows and other keys with no printable text always pass. Ctrl combinations pass too, so
// shortcuts such as paste still reach the widget.
bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        const QString t = ke->text();
        // Returning true consumes the event, so the rejected character never reaches the widget.
        if (t.size() == 1 && t[0].isPrint() && !(ke->modifiers() & Qt::ControlModifier) && !accept_(t[0]))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

// One rejected character makes the whole input Invalid, so pasting "1a" into a digits-only box is
// refused as a whole. An empty text is Acceptable, so a box can still be cleared.
QValidator::State CharValidator::validate(QString& input, int& /*pos*/) const {
    for (QChar c : input)
        if (!accept_(c)) return Invalid;
    return Acceptable;
}

// The filter and the validator are created with w as parent, so they are deleted along with the
// widget.
void filterKeys(QWidget* w, KeyFilter::Accept accept) {
    w->installEventFilter(new KeyFilter(accept, w));
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // A non-editable combo has no text to validate and gets only the key filter. On an
        // editable one, QComboBox::setValidator puts the validator on its line edit.
        if (combo->isEditable()) combo->setValidator(new CharValidator(accept, combo));
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // A combo's line edit shares the combo's validator.
        if (!edit->validator()) edit->setValidator(new CharValidator(accept, edit));
    }
}

namespace {
QLineEdit* lineEdit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}
QRadioButton* radio(const char* name, const QString& text, QWidget* parent) {
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    return r;
}
// OK is the default button, so Enter accepts. The two roles are wired to accept and reject, so
// exec returns Accepted only through OK.
QDialogButtonBox* okCancel(QDialog* d, const QString& ok = QStringLiteral("&OK"),
                           const QString& cancel = QStringLiteral("&Cancel")) {
    auto* box = new QDialogButtonBox(d);
    QPushButton* o = box->addButton(ok, QDialogButtonBox::AcceptRole);
    o->setObjectName("btnOK");
    o->setDefault(true);
    QPushButton* c = box->addButton(cancel, QDialogButtonBox::RejectRole);
    c->setObjectName("btnCancel");
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return box;
}
// The drawn title bar in place of the native caption.
InterFaceEffect* skinned(QDialog* d) {
    auto* skin = new InterFaceEffect(d);
    skin->Attach(d);
    skin->BuildTitleBar(d);
    return skin;
}
}  // namespace

// The list offers page counts 2 to 10, while typing allows up to four digits (0 to 9999). Index -1
// leaves the box blank, which is what lets selectPer fill in "2".
void setUpPerCombo(QComboBox* c) {
    c->setEditable(true);
    for (int i = 2; i <= 10; ++i) c->addItem(QString::number(i));
    c->setMaxVisibleItems(20);
    c->lineEdit()->setMaxLength(4);
    c->setCurrentIndex(-1);
    c->setFixedWidth(60);
    // Typing in the combo reaches its line edit without passing the edit's
    // event filters, so the combo is filtered as well.
    filterKeys(c, KeyFilter::digitChar);
    // The line edit already carries the combo's validator, so this call adds only its key filter
    // and no second validator.
    filterKeys(c->lineEdit(), KeyFilter::digitChar);
}

// Returns an empty string on Cancel or when nothing was selected; the merge browse keeps its
// current text in that case. The default suffix turns a typed "out" into "out.pdf", and start
// preselects the current destination.
QString askSaveFileName(QWidget* parent, const QString& start) {
    QFileDialog dlg(parent);
    dlg.setObjectName("destDlgFile");
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilter(QStringLiteral("PDF files(*.pdf)"));
    dlg.setDefaultSuffix(QStringLiteral("pdf"));
    if (!start.isEmpty()) dlg.selectFile(start);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().first();
}

// Lets the user pick several existing files at once. Cancel gives an empty list.
QStringList askOpenFileNames(QWidget* parent) {
    QFileDialog dlg(parent);
    dlg.setObjectName("srcDlgFile");
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFiles);
    dlg.setNameFilter(QStringLiteral("PDF files(*.pdf)"));
    if (dlg.exec() != QDialog::Accepted) return {};
    return dlg.selectedFiles();
}

// ---- TFSelectDir ------------------------------------------------------------

SelectDirDialog::SelectDirDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("FSelectDir");
    setWindowTitle(tr("Select"));
    resize(307, 391);
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(tr("Please choose folder"), this));
    model_ = new QFileSystemModel(this);
    // Only folders and drives are listed, without "." and "..". Rooting the model at "/" makes the
    // whole tree reachable.
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setRootPath(QStringLiteral("/"));
    tree_ = new QTreeView(this);
    tree_->setObjectName("stvSelDir");
    tree_->setModel(model_);
    // Hides every column after the name column (size, type, date), so each row shows just the
    // folder name.
    for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
    tree_->header()->hide();
    tree_->setRootIsDecorated(true);
    tree_->setContextMenuPolicy(Qt::NoContextMenu);
    v->addWidget(tree_, 1);
    filter_ = new QComboBox(this);
    filter_->setObjectName("cbPDF");
    filter_->addItem(QStringLiteral("PDF files(*.pdf)"));
    // The filter box only shows which files will be taken; it is disabled, so it cannot be
    // changed.
    filter_->setEnabled(false);
    v->addWidget(filter_);
    sub_ = new QCheckBox(tr("Contain the subdirectories"), this);
    sub_->setObjectName("CheckSubDir");
    sub_->setChecked(true);
    // includeSub_ follows user clicks only. choose copies it back into the box on each call, which
    // is how the choice survives between calls.
    connect(sub_, &QCheckBox::clicked, this, [this](bool on) { includeSub_ = on; });
    v->addWidget(sub_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("btnCancel");
    row->addWidget(ok);
    row->addWidget(cancel);
    v->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &SelectDirDialog::okClicked);
    // Cancel leaves ok_ false. close on a modal dialog ends exec, and choose then returns false.
    connect(cancel, &QPushButton::clicked, this, [this] {
        ok_ = false;
        close();
    });
    skin_ = skinned(this);
}

void SelectDirDialog::okClicked() {
    // An empty selection (nothing chosen in the tree) counts as Cancel.
    std::string folder;
    ok_ = folio_desktop::FolderChooserResult(QFile::encodeName(model_->filePath(tree_->currentIndex())).toStdString(),
                                             &folder);
    path_ = ok_ ? QFile::decodeName(QByteArray::fromStdString(folder)) : QString();
    if (ok_) accept();
    else close();
}

// Clears ok_ and path_ first, so a result from an earlier call never leaks into this one. The mode
// picks which of the filter and subfolder controls appear. An empty start opens at the home
// folder.
bool SelectDirDialog::choose(int mode, const QString& start) {
    ok_ = false;
    mode_ = mode;
    path_.clear();
    const folio_desktop::FolderChooserControls shown = folio_desktop::FolderChooserControlsFor(mode);
    filter_->setVisible(shown.filter_box);
    sub_->setVisible(shown.subfolders_box);
    sub_->setChecked(includeSub_);
    const QString from = start.isEmpty() ? QDir::homePath() : start;
    const QModelIndex idx = model_->index(from);
    tree_->setCurrentIndex(idx);   // an invalid index clears the selection
    if (idx.isValid()) tree_->scrollTo(idx);
    // Blocks until okClicked accepts, Cancel closes, or the title bar closes the dialog. Only the
    // first of these can leave ok_ true.
    exec();
    // Any way out other than an accepted OK returns false with an empty path.
    if (!ok_) path_.clear();
    return ok_;
}

// ---- TDlgSplitEdit ----------------------------------------------------------

SplitEditDialog::SplitEditDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("DlgSplitEdit");
    setWindowTitle(tr("Split Edit"));
    resize(454, 366);
    auto* v = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    tabs->addTab(page, tr("General"));
    v->addWidget(tabs);
    auto* pv = new QVBoxLayout(page);

    auto* src = new QGroupBox(tr("Source File"), page);
    auto* sg = new QGridLayout(src);
    sg->addWidget(new QLabel(tr("Pages:"), src), 0, 0);
    Pages = new QLabel(src);
    Pages->setObjectName("Pages");
    sg->addWidget(Pages, 0, 1);
    SourceEdit = lineEdit("SourceEdit", src);
    // The source path is shown for reference only and cannot be edited here.
    SourceEdit->setReadOnly(true);
    sg->addWidget(SourceEdit, 1, 0, 1, 3);
    sg->setColumnStretch(2, 1);
    pv->addWidget(src);

    auto* by = new QGroupBox(tr("Split By Page"), page);
    auto* bg = new QGridLayout(by);
    SplitBySingle = radio("SplitBySingle", tr("Into Single Page"), by);
    bg->addWidget(SplitBySingle, 0, 0, 1, 2);
    RadioButton1 = radio("RadioButton1", tr("Per"), by);
    ComboBox1 = new QComboBox(by);
    ComboBox1->setObjectName("ComboBox1");
    setUpPerCombo(ComboBox1);
    auto* perRow = new QHBoxLayout;
    perRow->addWidget(ComboBox1);
    perRow->addWidget(new QLabel(tr("Page"), by));
    perRow->addStretch(1);
    bg->addWidget(RadioButton1, 1, 0);
    bg->addLayout(perRow, 1, 1);
    SplitByPage = radio("SplitByPage", tr("Pages "), by);
    SplitParameters = lineEdit("SplitParameters", by);
    SplitParameters->setToolTip(tr(" e.g. \"1,3;5-10;2,4,6,8-10\", More detail refer Help."));
    // Limits the range box to digits and the separators , - ;, matching the tooltip's example.
    filterKeys(SplitParameters, KeyFilter::rangeChar);
    auto* help = new QPushButton(tr("Help"), by);
    help->setObjectName("Button4");
    bg->addWidget(SplitByPage, 2, 0);
    bg->addWidget(SplitParameters, 2, 1);
    bg->addWidget(help, 2, 2);
    bg->setColumnStretch(1, 1);
    pv->addWidget(by);

    auto* dst = new QGroupBox(tr("Destination Folder "), page);
    auto* dh = new QHBoxLayout(dst);
    DestinationFolder = lineEdit("DestinationFolder", dst);
    auto* browse = new QPushButton(tr("Browse..."), dst);
    browse->setObjectName("Button3");
    dh->addWidget(DestinationFolder, 1);
    dh->addWidget(browse);
    pv->addWidget(dst);

    auto* base = new QGroupBox(tr("Output Base "), page);
    auto* bh = new QHBoxLayout(base);
    OutputBase = lineEdit("OutputBase", base);
    bh->addWidget(OutputBase);
    pv->addWidget(base);
    v->addWidget(okCancel(this));

    connect(SplitBySingle, &QRadioButton::clicked, this, &SplitEditDialog::selectSingle);
    connect(RadioButton1, &QRadioButton::clicked, this, &SplitEditDialog::selectPer);
    connect(SplitByPage, &QRadioButton::clicked, this, &SplitEditDialog::selectPages);
    // The Help and Browse clicks are re-emitted as the dialog's own signals; the dialog itself
    // does nothing else with them.
    connect(help, &QPushButton::clicked, this, &SplitEditDialog::helpRequested);
    connect(browse, &QPushButton::clicked, this, &SplitEditDialog::browseRequested);
    skin_ = skinned(this);
}

// Each select method also checks its own radio button, so it can set a mode in code as well as
// follow a click. Only the input of the chosen mode stays enabled.
void SplitEditDialog::selectSingle() {
    SplitBySingle->setChecked(true);
    SplitParameters->setEnabled(false);
    ComboBox1->setEnabled(false);
}
void SplitEditDialog::selectPer() {
    RadioButton1->setChecked(true);
    ComboBox1->setEnabled(true);
    SplitParameters->setEnabled(false);
    // A blank count becomes "2", the smallest count the list offers, so the Per mode never starts
    // empty.
    if (ComboBox1->currentText().isEmpty()) ComboBox1->setEditText(QStringLiteral("2"));
}
void SplitEditDialog::selectPages() {
    SplitByPage->setChecked(true);
    SplitParameters->setEnabled(true);
    ComboBox1->setEnabled(false);
    // A blank range becomes "1", so choosing Pages starts with a range that has content.
    if (SplitParameters->text().isEmpty()) SplitParameters->setText(QStringLiteral("1"));
}

// ---- TDlgMergeEdit ----------------------------------------------------------

MergeEditDialog::MergeEditDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("DlgMergeEdit");
    setWindowTitle(tr("Merge Edit"));
    resize(456, 328);
    auto* v = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    tabs->addTab(page, tr("General"));
    v->addWidget(tabs);
    auto* pv = new QVBoxLayout(page);

    auto* src = new QGroupBox(tr("Source File"), page);
    auto* sg = new QGridLayout(src);
    sg->addWidget(new QLabel(tr("Pages:"), src), 0, 0);
    Pages = new QLabel(src);
    Pages->setObjectName("Pages");
    sg->addWidget(Pages, 0, 1);
    SourceEdit = lineEdit("SourceEdit", src);
    SourceEdit->setReadOnly(true);
    sg->addWidget(SourceEdit, 1, 0, 1, 3);
    sg->setColumnStretch(2, 1);
    pv->addWidget(src);

    auto* by = new QGroupBox(tr("Merge By Page"), page);
    auto* bg = new QGridLayout(by);
    // Here SplitBySingle stands for "All Pages" and SplitByPage for a page range; the member names
    // match the split dialog's.
    SplitBySingle = radio("SplitBySingle", tr("All Pages"), by);
    bg->addWidget(SplitBySingle, 0, 0, 1, 2);
    SplitByPage = radio("SplitByPage", tr("Pages   "), by);
    SplitParameters = lineEdit("SplitParameters", by);
    SplitParameters->setToolTip(tr("e.g. \"1,3,5-10\", More detail refer Help."));
    filterKeys(SplitParameters, KeyFilter::rangeChar);
    bg->addWidget(SplitByPage, 1, 0);
    bg->addWidget(SplitParameters, 1, 1);
    // The hint is also shown as a visible label under the range box, not only as a tooltip.
    bg->addWidget(new QLabel(tr("e.g. \"1,3,5-10\", More detail refer Help."), by), 2, 1);
    bg->setColumnStretch(1, 1);
    pv->addWidget(by);

    auto* dst = new QGroupBox(tr("Destination File"), page);
    auto* dh = new QHBoxLayout(dst);
    DestinationFolder = lineEdit("DestinationFolder", dst);
    auto* browse = new QPushButton(tr("Browse..."), dst);
    browse->setObjectName("Button3");
    dh->addWidget(DestinationFolder, 1);
    dh->addWidget(browse);
    pv->addWidget(dst);
    v->addWidget(okCancel(this));

    connect(SplitBySingle, &QRadioButton::clicked, this, &MergeEditDialog::selectAll);
    connect(SplitByPage, &QRadioButton::clicked, this, &MergeEditDialog::selectPages);
    // The file dialog starts from the current text, and the text is replaced only when the user
    // picks a file.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString f = askSaveFileName(this, DestinationFolder->text());
        if (!f.isEmpty()) DestinationFolder->setText(f);
    });
    skin_ = skinned(this);
}

void MergeEditDialog::selectAll() {
    SplitBySingle->setChecked(true);
    SplitParameters->setEnabled(false);
}
// Unlike the split dialog, an empty range is not filled with a default here.
void MergeEditDialog::selectPages() {
    SplitByPage->setChecked(true);
    SplitParameters->setEnabled(true);
}

// ---- TDlgDocInfo1 -----------------------------------------------------------

DocInfoDialog::DocInfoDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("DlgDocInfo1");
    setWindowTitle(tr("Modify Document Information"));
    resize(456, 311);
    auto* v = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    tabs->addTab(page, tr("Document Information"));
    v->addWidget(tabs);
    auto* pv = new QVBoxLayout(page);
    pv->addWidget(new QLabel(tr("Changes will be applied to all new documents."), page));
    pv->addWidget(new QLabel(tr("If a field is empty a value from the original file will be used."), page));
    auto* g = new QGroupBox(tr("Default"), page);
    auto* form = new QFormLayout(g);
    DefaultDocTitle = lineEdit("DefaultDocTitle", g);
    DefaultDocSubject = lineEdit("DefaultDocSubject", g);
    DefaultDocAuthor = lineEdit("DefaultDocAuthor", g);
    DefaultDocKeywords = lineEdit("DefaultDocKeywords", g);
    DefaultDocCreator = lineEdit("DefaultDocCreator", g);
    // Each field holds at most 259 characters, the same number as kInfoTextMax in the core.
    for (QLineEdit* e : {DefaultDocTitle, DefaultDocSubject, DefaultDocAuthor, DefaultDocKeywords, DefaultDocCreator})
        e->setMaxLength(259);
    form->addRow(tr("Title:"), DefaultDocTitle);
    form->addRow(tr("Subject:"), DefaultDocSubject);
    form->addRow(tr("Author:"), DefaultDocAuthor);
    form->addRow(tr("Keywords:"), DefaultDocKeywords);
    form->addRow(tr("Creator:"), DefaultDocCreator);
    pv->addWidget(g);
    v->addWidget(okCancel(this));
    skin_ = skinned(this);
}

// ---- TDlgPassword -----------------------------------------------------------

PasswordDialog::PasswordDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("DlgPassword");
    setWindowTitle(tr("Inquire Password"));
    resize(384, 216);
    auto* v = new QVBoxLayout(this);
    auto* g1 = new QGroupBox(tr("Source File"), this);
    auto* l1 = new QVBoxLayout(g1);
    // The prompted file is shown read-only. This dialog is built without the drawn title bar.
    edit_filename = lineEdit("edit_filename", g1);
    edit_filename->setReadOnly(true);
    l1->addWidget(edit_filename);
    v->addWidget(g1);
    auto* g2 = new QGroupBox(tr("Owner or User Password"), this);
    auto* l2 = new QVBoxLayout(g2);
    edit_password = lineEdit("edit_password", g2);
    // Typed characters are masked in the password box.
    edit_password->setEchoMode(QLineEdit::Password);
    l2->addWidget(edit_password);
    v->addWidget(g2);
    v->addStretch(1);
    v->addWidget(okCancel(this));
}

// ---- TWaitDlg ---------------------------------------------------------------

WaitDialog::WaitDialog(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("WaitDlg");
    setWindowTitle(tr("Adding Files..."));
    // The box has a fixed size, so it cannot be resized.
    setFixedSize(300, 89);
    auto* v = new QVBoxLayout(this);
    auto* l = new QLabel(tr("Please waitting ...."), this);
    l->setAlignment(Qt::AlignCenter);
    v->addWidget(l);
    skin_ = skinned(this);
}

void WaitDialog::showNow() {
    // The box is centred before it is shown, so it first appears in place over its parent.
    if (parentWidget()) centreOver(this, parentWidget());
    show();
    // Under a window manager the box is mapped some time after show(): it
    // is painted once the window system has exposed it (bounded wait), so
    // that it is on the screen before the work starts.
    QElapsedTimer waited;
    waited.start();
    while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    // repaint paints at once instead of queuing the paint, and the final processEvents flushes it
    // to the screen.
    repaint();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

namespace {
class CentreOnShow : public QObject {
public:
    using QObject::QObject;
protected:
    // Re-centres on every Show event, so a dialog shown again after its parent moved still opens
    // over it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            centreOver(w, w->parentWidget());
        }
        return QObject::eventFilter(watched, event);
    }
};
}  // namespace

// The filter is a child of the dialog, so it is deleted along with it.
void centreOnEveryShow(QWidget* dialog) { dialog->installEventFilter(new CentreOnShow(dialog)); }

void centreOver(QWidget* dialog, QWidget* over) {
    if (!over) return;
    // Centres on the top-level window frame of over, not on over itself. For a frame at 100,100
    // sized 800 x 600 the centre is (499, 399), so a 300 x 89 dialog moves to (349, 355).
    const QRect r = over->window()->frameGeometry();
    dialog->move(r.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
}

// ---- TDlgError --------------------------------------------------------------

NoticeDialog::NoticeDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("DlgError");
    setWindowTitle(tr("Notice"));
    resize(371, 153);
    auto* v = new QVBoxLayout(this);
    // Four labels are made, but only the second is kept and given text by showNotice; the others
    // stay empty and serve as spacing.
    for (int i = 1; i <= 4; ++i) {
        auto* l = new QLabel(this);
        l->setObjectName(QStringLiteral("labContent%1").arg(i));
        l->setWordWrap(true);
        if (i == 2) labContent2 = l;
        v->addWidget(l);
    }
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    btnOK = new QPushButton(tr("OK"), this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    v->addLayout(row);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    skin_ = skinned(this);
}

bool NoticeDialog::showNotice(const QString& text, bool withCancel) {
    labContent2->setText(text);
    // When Cancel is hidden, OK is the only button. Closing through the title bar still ends with
    // a reject, so showNotice returns false.
    btnCancel->setVisible(withCancel);
    return exec() == QDialog::Accepted;
}

namespace {
const QString kVersion = QStringLiteral("1.0");
}

// ---- TDlgAbout --------------------------------------------------------------

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("DlgAbout");
    setWindowTitle(tr("About"));
    resize(412, 158);
    auto* h = new QHBoxLayout(this);
    auto* mark = new QLabel(this);
    // The mark is drawn on a transparent 64 x 64 pixmap at run time, so no image file is needed.
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    {
        // The program's mark: two sheets of paper, one split off the other.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(30, 60, 110), 2));
        p.setBrush(QColor(250, 250, 250));
        p.drawRect(8, 6, 34, 44);
        p.setBrush(QColor(220, 232, 248));
        p.drawRect(22, 16, 34, 44);
        p.setPen(QPen(QColor(196, 64, 52), 2));
        // Draws four red lines, at y = 26, 34, 42 and 50, on the front sheet.
        for (int y = 26; y <= 50; y += 8) p.drawLine(28, y, 50, y);
    }
    mark->setPixmap(pm);
    h->addWidget(mark, 0, Qt::AlignTop);
    auto* g = new QGridLayout;
    // The product name comes from the core's constant. kVersion is shown here and again on the
    // Version row.
    g->addWidget(new QLabel(QStringLiteral("<b>%1 %2</b>").arg(QString::fromUtf8(folio_desktop::kProductName), kVersion), this), 0, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("The folio developers"), this), 1, 0, 1, 2);
    g->addWidget(new QLabel(tr("Version:"), this), 2, 0);
    g->addWidget(new QLabel(kVersion, this), 2, 1);
    g->addWidget(new QLabel(tr("Website:"), this), 3, 0);
    // The link target is the keyword "web" (and "mail" below), not the address. linkRequested
    // therefore receives only the keyword, and the receiver decides what to open. The address text
    // is HTML-escaped so that the label shows it literally.
    auto* web = new QLabel(QStringLiteral("<a href=\"web\">%1</a>").arg(QString::fromUtf8(folio_desktop::kWebAddress).toHtmlEscaped()), this);
    web->setObjectName("Label2");
    web->setCursor(Qt::PointingHandCursor);
    g->addWidget(web, 3, 1);
    g->addWidget(new QLabel(tr("Technical Support:"), this), 4, 0);
    auto* mail = new QLabel(QStringLiteral("<a href=\"mail\">%1</a>").arg(QString::fromUtf8(folio_desktop::kSupportAddress).toHtmlEscaped()), this);
    mail->setObjectName("Label5");
    mail->setCursor(Qt::PointingHandCursor);
    g->addWidget(mail, 4, 1);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("Button1");
    g->addWidget(ok, 5, 1, Qt::AlignRight);
    h->addLayout(g, 1);
    connect(web, &QLabel::linkActivated, this, &AboutDialog::linkRequested);
    connect(mail, &QLabel::linkActivated, this, &AboutDialog::linkRequested);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    skin_ = skinned(this);
}

}  // namespace folio_qt
