#include "desktop/qt/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop/core/opener_guard.h"
#include "desktop/qt/dialogs.h"
#include "desktop/qt/job_list_view.h"
#include "desktop/qt/profile_prompts.h"
#include "desktop/qt/report_sink.h"
#include "desktop/qt/title_bar.h"

using namespace folio_desktop;

namespace folio_qt {

QString toQ(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }
std::string fromQ(const QString& text) { return QFile::encodeName(text).toStdString(); }

namespace {

constexpr int kWindowWidth = 792;
constexpr int kWindowHeight = 532;

// The dialogs of the window behind the core's Dialogs interface.
}  // namespace

class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(MainWindow* w) : w_(w) {}
    bool AskPassword(const std::string& path, std::string* typed) override {
        w_->password_->edit_filename->setText(toQ(path));
        w_->password_->edit_password->setFocus();
        if (w_->password_->exec() != QDialog::Accepted) return false;
        *typed = w_->password_->edit_password->text().toStdString();
        return true;
    }
    bool AskOkCancel(const std::string& text) override {
        NoticeDialog d(w_);
        return d.showNotice(toQ(text), true);
    }
    void ShowMessage(const std::string& caption, const std::string& text) override {
        QMessageBox box(QMessageBox::NoIcon, toQ(caption), toQ(text), QMessageBox::Ok, w_);
        box.exec();
    }
private:
    MainWindow* w_;
};

namespace {

// Opens files, folders and links with the desktop's handler, the target as
// one URL (never a shell string).  What may be opened is decided by the
// guards of desktop/core before this is called.
class QtOpener : public Opener {
public:
    bool Open(const std::string& target) override {
        if (!target.empty() && target[0] == '/') return QDesktopServices::openUrl(QUrl::fromLocalFile(toQ(target)));
        const QUrl url(QString::fromStdString(target), QUrl::StrictMode);
        if (!url.isValid()) return false;
        return QDesktopServices::openUrl(url);
    }
};

class QtWaitBox : public WaitBox {
public:
    explicit QtWaitBox(QWidget* parent) : parent_(parent) {}
    void Show(const std::string&) override {
        dlg_ = std::make_unique<WaitDialog>(parent_);
        dlg_->showNow();
    }
    void Hide() override { dlg_.reset(); }
private:
    QWidget* parent_;
    std::unique_ptr<WaitDialog> dlg_;
};

// Tool-bar images drawn in code: 0 add files, 1 add folder, 2 start, 3 stop.
QIcon toolIcon(int image) {
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 70, 120);
    switch (image) {
    case 0: {  // a page with a plus
        p.setPen(QPen(ink, 1.2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3.5, 1.5, 11, 15));
        p.setPen(QPen(QColor(40, 150, 60), 2.4));
        p.drawLine(QPointF(14, 11), QPointF(14, 19));
        p.drawLine(QPointF(10, 15), QPointF(18, 15));
        break;
    }
    case 1: {  // a folder with a plus
        p.setPen(QPen(QColor(150, 110, 20), 1.2));
        p.setBrush(QColor(240, 200, 90));
        QPainterPath path;
        path.moveTo(1.5, 4.5);
        path.lineTo(7, 4.5);
        path.lineTo(9, 6.5);
        path.lineTo(17.5, 6.5);
        path.lineTo(17.5, 15.5);
        path.lineTo(1.5, 15.5);
        path.closeSubpath();
        p.drawPath(path);
        p.setPen(QPen(QColor(40, 150, 60), 2.4));
        p.drawLine(QPointF(15, 11), QPointF(15, 19));
        p.drawLine(QPointF(11, 15), QPointF(19, 15));
        break;
    }
    case 2: {  // start: a green triangle
        p.setPen(QPen(QColor(20, 110, 40), 1.2));
        p.setBrush(QColor(60, 170, 80));
        const QPointF tri[3] = {{5, 3}, {17, 10}, {5, 17}};
        p.drawPolygon(tri, 3);
        break;
    }
    default: {  // stop: a red square
        p.setPen(QPen(QColor(140, 30, 20), 1.2));
        p.setBrush(QColor(210, 60, 45));
        p.drawRoundedRect(QRectF(4, 4, 12, 12), 2, 2);
        break;
    }
    }
    return QIcon(pm);
}

// The always-on-top button: image 0 a pin lying down, image 1 a pin stuck in.
QIcon pinIcon(int image) {
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(10, 10);
    if (image == 0) p.rotate(60);
    p.setPen(QPen(QColor(90, 90, 90), 1.5));
    p.drawLine(QPointF(0, 2), QPointF(0, 9));
    p.setPen(QPen(QColor(140, 25, 20), 1));
    p.setBrush(image == 1 ? QColor(210, 50, 40) : QColor(190, 120, 110));
    p.drawRoundedRect(QRectF(-4, -8, 8, 5), 1.5, 1.5);
    p.drawRect(QRectF(-2, -3, 4, 5));
    p.drawRoundedRect(QRectF(-5.5, 1, 11, 2.5), 1, 1);
    return QIcon(pm);
}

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

QLineEdit* lineEdit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

QRadioButton* radio(const char* name, const QString& text, const QString& hint, QWidget* parent) {
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    if (!hint.isEmpty()) r->setToolTip(hint);
    return r;
}

void setTextIfChanged(QLineEdit* e, const std::string& text) {
    const QString q = toQ(text);
    if (e->text() != q) e->setText(q);
}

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

// ---- construction ---------------------------------------------------------------

MainWindow::MainWindow(WindowServices services, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowSystemMenuHint),
      services_(std::move(services)),
      settings_(services_.settings_path) {
    setObjectName("PDFTools");
    setWindowTitle(QString::fromUtf8(kProductName));
    setFixedSize(kWindowWidth, kWindowHeight);
    setAcceptDrops(true);

    // Dialogs kept for the whole run (the folder chooser, the row editors,
    // the document-information editor and the password prompt).
    selectDir_ = new SelectDirDialog(this);
    splitEdit_ = new SplitEditDialog(this);
    mergeEdit_ = new MergeEditDialog(this);
    docInfo_ = new DocInfoDialog(this);
    password_ = new PasswordDialog(this);
    for (QWidget* d : std::initializer_list<QWidget*>{selectDir_, splitEdit_, mergeEdit_, docInfo_, password_})
        centreOnEveryShow(d);

    if (!services_.dialogs) ownDialogs_ = std::make_unique<QtDialogs>(this);
    dialogs_ = services_.dialogs ? services_.dialogs : ownDialogs_.get();
    if (!services_.opener) ownOpener_ = std::make_unique<QtOpener>();
    opener_ = services_.opener ? services_.opener : ownOpener_.get();
    if (!services_.profile_prompts) ownProfilePrompts_ = std::make_unique<QtProfilePrompts>(this);
    profilePrompts_ = services_.profile_prompts ? services_.profile_prompts : ownProfilePrompts_.get();
    sink_ = std::make_unique<QtReportSink>(this);
    waitBox_ = std::make_unique<QtWaitBox>(this);

    RunEnvironment env;
    env.docs = services_.docs;
    env.sink = sink_.get();
    env.settings = &settings_;
    env.log_path = services_.log_path;
    splitRun_ = std::make_unique<ListRun>(ListKind::Split, env);
    mergeRun_ = std::make_unique<ListRun>(ListKind::Merge, env);
    adder_ = std::make_unique<ListAdder>(services_.docs, &settings_, dialogs_, &splitRun_->word());
    adder_->SetStepHook([this] { addStep(); });

    auto* frame = new QWidget(this);
    frame->setObjectName("FormFrame");
    frame->setStyleSheet(QStringLiteral("#FormFrame { border: 1px solid #1e3c6e; background: palette(window); }"));
    auto* v = new QVBoxLayout(frame);
    v->setContentsMargins(1, 1, 1, 1);
    v->setSpacing(0);

    titleBar_ = new TitleBar(QString::fromUtf8(kProductName), frame);
    connect(titleBar_, &TitleBar::minimiseRequested, this, &QWidget::showMinimized);
    connect(titleBar_, &TitleBar::closeRequested, this, &QWidget::close);
    v->addWidget(titleBar_);

    auto* menuPanel = new QWidget(frame);
    menuPanel->setObjectName("PanelMainMenu");
    auto* mh = new QHBoxLayout(menuPanel);
    mh->setContentsMargins(2, 1, 2, 1);
    mh->setSpacing(0);
    auto* bar1 = new QToolBar(menuPanel);
    bar1->setObjectName("ToolBar1");
    bar1->setMovable(false);
    bar1->setFloatable(false);
    auto* bar2 = new QToolBar(menuPanel);
    bar2->setObjectName("ToolBar2");
    bar2->setMovable(false);
    mh->addWidget(bar1);
    mh->addStretch(1);
    mh->addWidget(bar2);
    v->addWidget(menuPanel);

    tbFile_ = new QToolButton(bar1);
    tbFile_->setObjectName("tbFile");
    tbFile_->setText(QStringLiteral(" File (&F) "));
    tbOption_ = new QToolButton(bar1);
    tbOption_->setObjectName("tbOption");
    tbOption_->setText(QStringLiteral("Option (&O)"));
    tbHelp_ = new QToolButton(bar1);
    tbHelp_->setObjectName("tbHelp");
    tbHelp_->setText(QStringLiteral("Help (&H)"));
    for (QToolButton* b : {tbFile_, tbOption_, tbHelp_}) {
        b->setPopupMode(QToolButton::InstantPopup);
        b->setAutoRaise(true);
        b->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        bar1->addWidget(b);
    }
    onTopButton_ = new QToolButton(bar2);
    onTopButton_->setObjectName("tBtnOnTopWin");
    onTopButton_->setToolTip(QStringLiteral("Always top most"));
    onTopButton_->setIcon(pinIcon(0));
    onTopButton_->setProperty("imageIndex", 0);
    onTopButton_->setAutoRaise(true);
    bar2->addWidget(onTopButton_);
    connect(onTopButton_, &QToolButton::clicked, this, &MainWindow::toggleOnTop);
    buildMenus();
    // A menu closed by a click elsewhere leaves its button believing the
    // mouse is still over it (the menu held the mouse when it left): the
    // raised frame is dropped unless the pointer really is on the button.
    for (QToolButton* b : {tbFile_, tbOption_, tbHelp_}) {
        connect(b->menu(), &QMenu::aboutToHide, b, [b] {
            QTimer::singleShot(0, b, [b] {
                if (b->rect().contains(b->mapFromGlobal(QCursor::pos()))) return;
                b->setAttribute(Qt::WA_UnderMouse, false);
                b->update();
            });
        });
    }

    auto* body = new QWidget(frame);
    body->setObjectName("PanRight");
    auto* bv = new QVBoxLayout(body);
    bv->setContentsMargins(4, 2, 4, 2);
    pages_ = new QTabWidget(body);
    pages_->setObjectName("PageCtrl");
    splitPage_ = buildListPage(ListKind::Split);
    mergePage_ = buildListPage(ListKind::Merge);
    optionsPage_ = buildOptionsPage();
    pages_->addTab(splitPage_, QStringLiteral("PDF Split"));
    pages_->addTab(mergePage_, QStringLiteral("PDF Merge"));
    pages_->addTab(optionsPage_, QStringLiteral("Options"));
    bv->addWidget(pages_);
    v->addWidget(body, 1);
    v->addWidget(buildStatusArea());
    setCentralWidget(frame);

    connect(pages_, &QTabWidget::currentChanged, this, &MainWindow::pageChanged);

    // FormCreate: the Options page and the start page from the settings file.
    loadOptions();

    // Opens centred on the screen.
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow() {
    quitting_ = true;
    waitForRuns();
}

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
    connect(addFilesAct_, &QAction::triggered, this, [this] {
        if (pages_->currentWidget() != optionsPage_) addFilesClicked(activeKind());
    });
    connect(addDirAct_, &QAction::triggered, this, [this] {
        if (pages_->currentWidget() != optionsPage_) addDirClicked(activeKind());
    });
    connect(startAct_, &QAction::triggered, this, [this] {
        if (pages_->currentWidget() != optionsPage_) startClicked(activeKind());
    });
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
    connect(support, &QAction::triggered, this, [this] { OpenSupportMail(*opener_); });
    connect(web, &QAction::triggered, this, [this] { OpenWebPage(*opener_); });
    connect(about, &QAction::triggered, this, &MainWindow::about);
    tbHelp_->setMenu(help);
}

QWidget* MainWindow::buildListPage(ListKind kind) {
    const bool split = kind == ListKind::Split;
    auto* page = new QWidget;
    page->setObjectName(split ? "TabSheet1" : "TabSheet2");
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);
    QStringList columns;
    std::vector<int> widths;
    for (int c = 0; c < ColumnCount(kind); ++c) {
        columns << QString::fromUtf8(ColumnCaption(kind, c));
        widths.push_back(ColumnWidth(kind, c));
    }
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

    connect(u.add, &QToolButton::clicked, this, [this, kind] { addFilesClicked(kind); });
    connect(u.addDir, &QToolButton::clicked, this, [this, kind] { addDirClicked(kind); });
    connect(u.start, &QToolButton::clicked, this, [this, kind] { startClicked(kind); });
    connect(u.view, &JobListView::columnClicked, this, [this, kind](int c) { columnClicked(kind, c); });
    connect(u.view, &JobListView::deleteKeyPressed, this, [this, kind] { deleteSelected(kind); });
    connect(u.view, &JobListView::contextMenuAt, this, [this, kind](const QPoint& p) { showPopup(kind, p); });
    connect(u.view, &JobListView::rowDoubleClicked, this, [this, kind] { editRows(kind); });
    connect(u.view, &JobListView::pathsDropped, this, [this, kind](const QStringList& p) { addPaths(kind, p); });
    connect(u.view, &JobListView::rowsDragged, this, [this, kind](int t) { dragRows(kind, t); });
    buildPopup(kind);
    return page;
}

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

QWidget* MainWindow::buildOptionsPage() {
    auto* page = new QWidget;
    page->setObjectName("TabSheet5");
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);

    // "Split Ranges"
    auto* splitBox = new QGroupBox(QStringLiteral("Split Ranges"), page);
    auto* sg = new QGridLayout(splitBox);
    opt_.rangeAllSplit = radio("rb_range_all_split", QStringLiteral("Into Single Page "),
                               QStringLiteral("Split into single page. More detail refer Help."), splitBox);
    opt_.rangePer = radio("RadioButton1", QStringLiteral("Per"), {}, splitBox);
    opt_.perCombo = new QComboBox(splitBox);
    opt_.perCombo->setObjectName("ComboBox1");
    setUpPerCombo(opt_.perCombo);
    opt_.rangePageSplit = radio("rb_range_page_split", QStringLiteral("Pages"),
                                QStringLiteral("Split specify pages, e.g. \"1,3;5-10;2,4,6,8-10\". More detail refer Help."),
                                splitBox);
    opt_.rangeSplit = lineEdit("edit_range_page_split", splitBox);
    filterKeys(opt_.rangeSplit, KeyFilter::rangeChar);
    sg->addWidget(opt_.rangeAllSplit, 0, 0, 1, 3);
    sg->addWidget(opt_.rangePer, 1, 0);
    auto* perRow = new QHBoxLayout;
    perRow->addWidget(opt_.perCombo);
    perRow->addWidget(new QLabel(QStringLiteral("Page"), splitBox));
    perRow->addStretch(1);
    sg->addLayout(perRow, 1, 1, 1, 2);
    sg->addWidget(opt_.rangePageSplit, 2, 0);
    sg->addWidget(opt_.rangeSplit, 2, 1, 1, 2);
    auto* eg1 = new QLabel(QStringLiteral("e.g. \"1,3;5-10;2,4,6,8-10\". detail refer Help."), splitBox);
    eg1->setEnabled(false);
    sg->addWidget(eg1, 3, 1, 1, 2);
    sg->setColumnStretch(2, 1);

    // "Merge Ranges"
    auto* mergeBox = new QGroupBox(QStringLiteral("Merge Ranges"), page);
    auto* mg = new QGridLayout(mergeBox);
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
    opt_.splitStart->setFixedWidth(60);
    filterKeys(opt_.splitStart, KeyFilter::digitChar);
    opt_.splitNumbers = lineEdit("SplitNumbers", outBox);
    opt_.splitNumbers->setFixedWidth(60);
    filterKeys(opt_.splitNumbers, KeyFilter::digitChar);
    opt_.mergeDest = lineEdit("DefaultMergeDestinationFile", outBox);
    auto* browse2 = new QPushButton(QStringLiteral("Browse..."), outBox);
    browse2->setObjectName("Button1");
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
    opt_.pwInquire = radio("rb_password_popup", QStringLiteral("Inquire"), {}, pwBox);
    opt_.pwDefault = radio("rb_password_default", QStringLiteral("Default"), {}, pwBox);
    opt_.password = lineEdit("edit_password", pwBox);
    opt_.password->setEchoMode(QLineEdit::Password);
    pg->addWidget(opt_.pwInquire, 0, 0);
    pg->addWidget(opt_.pwDefault, 1, 0);
    pg->addWidget(opt_.password, 1, 1);
    pg->setColumnStretch(1, 1);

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
    grid->setRowStretch(3, 1);

    // The radio buttons are exclusive within their group box only.
    connect(opt_.rangeAllSplit, &QRadioButton::clicked, this, [this] {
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
        const char* keyName = k;
        QLineEdit* e = box;
        connect(e, &QLineEdit::textEdited, this, [this, keyName](const QString& t) { textChanged(keyName, t); });
        connect(e, &QLineEdit::editingFinished, this, [this, keyName, e] { textChanged(keyName, e->text()); });
    }
    connect(opt_.perCombo, &QComboBox::activated, this,
            [this](int) { textChanged(key::DefaultSplitPage3, opt_.perCombo->currentText()); });
    connect(opt_.destFolder, &QLineEdit::textEdited, this,
            [this](const QString& t) { textChanged(key::DefaultDestinationFolder, t); });
    connect(opt_.destFolder, &QLineEdit::editingFinished, this, [this] {
        std::string err;
        optionsFailed(OnDestinationFolderExit(settings_, &options_, fromQ(opt_.destFolder->text()), &err), err);
        showOptions();
    });
    connect(opt_.mergeDest, &QLineEdit::textEdited, this,
            [this](const QString& t) { textChanged(key::DefaultMergeDestinationFile, t); });
    connect(opt_.mergeDest, &QLineEdit::editingFinished, this, [this] {
        std::string err;
        optionsFailed(OnMergeDestinationExit(settings_, &options_, fromQ(opt_.mergeDest->text()), &err), err);
        showOptions();
    });
    connect(browse1, &QPushButton::clicked, this, &MainWindow::browseDestinationFolder);
    connect(browse2, &QPushButton::clicked, this, &MainWindow::browseMergeDestination);
    connect(modify, &QPushButton::clicked, this, &MainWindow::modifyDocInfo);
    return page;
}

QWidget* MainWindow::buildStatusArea() {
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
    progressSub_ = gauge("ProgressBarSub", gauges);
    progress_ = gauge("ProgressBar", gauges);
    gv->addWidget(progressSub_);
    gv->addWidget(progress_);
    h->addWidget(gauges);
    return panel;
}

// ---- helpers ----------------------------------------------------------------------

MainWindow::ListUi& MainWindow::ui(ListKind kind) { return kind == ListKind::Split ? splitUi_ : mergeUi_; }
JobList& MainWindow::list(ListKind kind) { return kind == ListKind::Split ? splitList_ : mergeList_; }
ListRun& MainWindow::run(ListKind kind) { return kind == ListKind::Split ? *splitRun_ : *mergeRun_; }
ListKind MainWindow::activeKind() const {
    return pages_->currentWidget() == mergePage_ ? ListKind::Merge : ListKind::Split;
}
int MainWindow::runState(ListKind kind) const {
    return (kind == ListKind::Split ? splitRun_ : mergeRun_)->word().load();
}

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

void MainWindow::syncSelection(ListKind kind) {
    JobList& l = list(kind);
    l.ClearSelection();
    for (int r : ui(kind).view->selectedRowIndexes())
        if (r >= 0 && size_t(r) < l.size()) l.Select(size_t(r), true);
}

// ---- lists ------------------------------------------------------------------------

void MainWindow::preparePasswordChoice() {
    adder_->SetPasswordChoice(options_.password_type == 0, options_.password);
}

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
    if (now - lastAddStep_ < std::chrono::milliseconds(200)) return;
    lastAddStep_ = now;
    refreshList(addingKind_);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::addPaths(ListKind kind, const QStringList& paths) {
    std::vector<std::string> bytes;
    for (const QString& p : paths) bytes.push_back(fromQ(p));
    beginAdding(kind);
    adder_->AddDropped(bytes, &list(kind), &sort_);
    adder_->ShowRefusals();
    ui(kind).view->setSortArrow(-1, true);
    refreshList(kind);
}

void MainWindow::addFilesClicked(ListKind kind) {
    const QStringList files = services_.pick_files ? services_.pick_files() : askOpenFileNames(this);
    if (files.isEmpty()) return;
    beginAdding(kind);
    {
        WaitBoxGuard wait(size_t(files.size()) > kWaitBoxFileCount ? waitBox_.get() : nullptr, kAddingFilesText);
        for (const QString& f : files) {
            adder_->AddFile(fromQ(f), &list(kind), &sort_);
            addStep();
        }
    }
    adder_->ShowRefusals();
    ui(kind).view->setSortArrow(-1, true);
    refreshList(kind);
}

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
        if (subfolders) adder_->AddFolderTree(fromQ(folder), &list(kind), &sort_);
        else adder_->AddFolderFiles(fromQ(folder), &list(kind), &sort_);
        splitUi_.start->setEnabled(true);
        splitUi_.popStart->setEnabled(true);
    }
    adder_->ShowRefusals();
    ui(kind).view->setSortArrow(-1, true);
    refreshList(kind);
}

void MainWindow::columnClicked(ListKind kind, int column) {
    if (runState(kind) == rsRunning) return;
    syncSelection(kind);
    sort_.Click(column);
    list(kind).Sort(sort_.column, sort_.descending);
    ui(kind).view->setSortArrow(sort_.column, sort_.descending);
    refreshList(kind);
}

void MainWindow::deleteSelected(ListKind kind) {
    syncSelection(kind);
    list(kind).DeleteSelected();
    refreshList(kind);
}

void MainWindow::clearAll(ListKind kind) {
    if (!dialogs_->AskOkCancel(kClearQuestion)) return;
    list(kind).Clear();
    refreshList(kind);
}

void MainWindow::moveRows(ListKind kind, bool up) {
    syncSelection(kind);
    if (up ? list(kind).MoveUp() : list(kind).MoveDown()) refreshList(kind);
}

void MainWindow::dragRows(ListKind kind, int target) {
    syncSelection(kind);
    if (list(kind).DragMove(target)) refreshList(kind);
}

void MainWindow::editRows(ListKind kind) {
    syncSelection(kind);
    if (kind == ListKind::Split) {
        SplitEditForm form;
        if (!SplitEditFromList(splitList_, &form)) return;
        SplitEditDialog* d = splitEdit_;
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
            f->mode = d->SplitByPage->isChecked() ? SplitMode::Pages
                      : d->RadioButton1->isChecked() ? SplitMode::Per : SplitMode::Single;
        };
        show(form);
        // The mode buttons go through the core's mapping while the dialog is up.
        QList<QMetaObject::Connection> links;
        auto modeLink = [&](QRadioButton* b, SplitMode m) {
            links << connect(b, &QRadioButton::clicked, this, [&form, read, show, m] {
                read(&form);
                SplitEditSelectMode(&form, m);
                show(form);
            });
        };
        d->SplitBySingle->disconnect(d);
        d->SplitByPage->disconnect(d);
        d->RadioButton1->disconnect(d);
        modeLink(d->SplitBySingle, SplitMode::Single);
        modeLink(d->SplitByPage, SplitMode::Pages);
        modeLink(d->RadioButton1, SplitMode::Per);
        links << connect(d, &SplitEditDialog::browseRequested, this, [this, d] {
            if (selectDir_->choose(3, d->DestinationFolder->text())) d->DestinationFolder->setText(selectDir_->path());
        });
        links << connect(d, &SplitEditDialog::helpRequested, this, &MainWindow::openHelp);
        const bool ok = d->exec() == QDialog::Accepted;
        for (const auto& c : links) disconnect(c);
        if (!ok) return;
        read(&form);
        ApplySplitEdit(form, &splitList_);
        refreshList(kind);
        return;
    }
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
    form.all_pages = !d->SplitByPage->isChecked();
    form.parameters = fromQ(d->SplitParameters->text());
    ApplyMergeEdit(form, &mergeList_);
    refreshList(kind);
}

void MainWindow::openSources(ListKind kind) {
    syncSelection(kind);
    const JobList& l = list(kind);
    for (size_t i = 0; i < l.size(); ++i)
        if (l.row(i).selected) OpenUserPath(*opener_, l.row(i).source);
}

void MainWindow::browseDestinations(ListKind kind) {
    syncSelection(kind);
    const JobList& l = list(kind);
    for (size_t i = 0; i < l.size(); ++i) {
        if (!l.row(i).selected || l.row(i).dest.empty()) continue;
        if (kind == ListKind::Split) OpenUserPath(*opener_, l.row(i).dest);
        else OpenMergeDestination(*opener_, l.row(i).dest);
    }
}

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

// ---- runs -------------------------------------------------------------------------

void MainWindow::setStartButton(ListKind kind, int image, const QString& caption) {
    ListUi& u = ui(kind);
    u.start->setIcon(toolIcon(image));
    u.start->setProperty("imageIndex", image);
    u.start->setText(caption);
}

void MainWindow::enableRunControls(bool enable, ListKind kind) {
    const ListKind other = kind == ListKind::Split ? ListKind::Merge : ListKind::Split;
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
    syncSelection(kind);
    ListRun::Press press = r.PressStart(list(kind));
    if (press == ListRun::Press::NeedFiles) {
        const QStringList files = services_.pick_files ? services_.pick_files() : askOpenFileNames(this);
        if (files.isEmpty()) return;
        preparePasswordChoice();
        for (const QString& f : files) adder_->AddFile(fromQ(f), &list(kind), &sort_);
        adder_->ShowRefusals();
        ui(kind).view->setSortArrow(-1, true);
        refreshList(kind);
        press = r.PressStart(list(kind), true);
    }
    if (press == ListRun::Press::StopRequested) {
        setStartButton(kind, kStartImage, QString::fromUtf8(kStoppingCaption));
        return;
    }
    if (press != ListRun::Press::Started) return;
    setStartButton(kind, kStopImage, QString::fromUtf8(kStopCaption));
    if (kind == ListKind::Merge) ui(kind).view->setFocus();
    enableRunControls(false, kind);
    ui(kind).fileThreshold = 0;
}

void MainWindow::applyCurrentJob(const CurrentJobReport& r) {
    if (quitting_) return;
    labSrcFile_->setText(toQ(r.source));
    labDestFile_->setText(toQ(r.destination));
    progress_->setValue(r.percent);
    JobListView* v = ui(r.list).view;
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
    const ListRun::EndEffects fx = lr.ApplyRunEnd(r, quitting_ ? nullptr : opener_);
    if (!fx.reset_controls || quitting_) return;
    labSrcFile_->setText(QStringLiteral(" "));
    labDestFile_->setText(QStringLiteral(" "));
    progress_->setValue(0);
    progressSub_->setValue(0);
    JobListView* v = ui(r.list).view;
    if (v->rowCount() < 200) v->scrollToTop();
    v->clearRowSelection();
    list(r.list).ClearSelection();
    setStartButton(r.list, kStartImage,
                   QString::fromUtf8(r.list == ListKind::Split ? kStartSplitCaption : kStartMergeCaption));
    enableRunControls(true, r.list);
    if (!r.log_failure.empty()) dialogs_->ShowMessage(kErrorCaption, r.log_failure);
    // A run with a row that did not succeed, or that was stopped, says so.
    const std::string notice = RunEndNotice(r);
    if (!notice.empty()) dialogs_->ShowMessage(kNoticeCaption, notice);
}

void MainWindow::waitForRuns() {
    if (splitRun_) splitRun_->Join();
    if (mergeRun_) mergeRun_->Join();
}

// ---- window -----------------------------------------------------------------------

bool MainWindow::confirmExit() { return ConfirmExit(&splitRun_->word(), dialogs_); }

void MainWindow::closeEvent(QCloseEvent* e) {
    if (quitting_) {
        e->accept();
        return;
    }
    if (!confirmExit()) {
        e->ignore();
        return;
    }
    quitting_ = true;
    e->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData() && e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e) {
    // A drop outside the lists: taken only when it lies inside the area of
    // the list of the page shown (the split list on the Options page), and
    // only files are added (a folder fails the file test).
    const ListKind kind = pages_->currentWidget() == mergePage_ ? ListKind::Merge : ListKind::Split;
    JobListView* v = ui(kind).view;
    QWidget* page = kind == ListKind::Merge ? mergePage_ : splitPage_;
    const QPoint inPage = page->mapFrom(this, e->position().toPoint());
    const QRect r = v->geometry();
    if (!(inPage.x() > r.left() && inPage.x() < r.right() && inPage.y() > r.top() && inPage.y() < r.bottom())) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    const QStringList paths = localPaths(e->mimeData());
    beginAdding(kind);
    {
        WaitBoxGuard wait(waitBox_.get(), kAddingFilesText);
        for (const QString& p : paths) {
            adder_->AddFile(fromQ(p), &list(kind), &sort_);
            addStep();
        }
    }
    adder_->ShowRefusals();
    ui(kind).view->setSortArrow(-1, true);
    refreshList(kind);
}

void MainWindow::pageChanged(int index) {
    if (programmaticPage_) return;
    const int tab = index == 0 ? 1 : index == 1 ? 2 : 5;
    const bool on = FileCommandsEnabled(tab);
    addFilesAct_->setEnabled(on);
    addDirAct_->setEnabled(on);
    startAct_->setEnabled(on);
    std::string err;
    optionsFailed(OnPageChanged(settings_, tab, &err), err);
}

void MainWindow::showOptionsPage() {
    programmaticPage_ = true;
    pages_->setCurrentWidget(optionsPage_);
    programmaticPage_ = false;
    addFilesAct_->setEnabled(false);
    addDirAct_->setEnabled(false);
    startAct_->setEnabled(false);
}

void MainWindow::toggleOnTop() {
    onTop_ = !onTop_;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop_);
    if (visible) show();
    onTopButton_->setIcon(pinIcon(onTop_ ? 1 : 0));
    onTopButton_->setProperty("imageIndex", onTop_ ? 1 : 0);
}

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
    mergeUi_.view->setSortArrow(-1, true);
    refreshList(ListKind::Split);
    refreshList(ListKind::Merge);
}

void MainWindow::openHelp() { OpenOwnFile(*opener_, services_.help_path); }

void MainWindow::about() {
    AboutDialog d(this);
    connect(&d, &AboutDialog::linkRequested, this, [this](const QString& which) {
        if (which == QLatin1String("web")) OpenWebPage(*opener_);
        else OpenSupportMail(*opener_);
    });
    d.exec();
}

// ---- Options page -------------------------------------------------------------------

void MainWindow::loadOptions() {
    options_ = LoadSettings(settings_);
    showOptions();
    programmaticPage_ = true;
    pages_->setCurrentIndex(options_.tab == 2 ? 1 : options_.tab == 5 ? 2 : 0);
    programmaticPage_ = false;
}

void MainWindow::showOptions() {
    const OptionsPage& p = options_;
    QList<QObject*> all = {opt_.rangeAllSplit, opt_.rangePer, opt_.perCombo, opt_.rangePageSplit, opt_.rangeSplit,
                           opt_.rangeAllMerge, opt_.rangePageMerge, opt_.rangeMerge, opt_.destFolder,
                           opt_.outputBase, opt_.splitStart, opt_.splitNumbers, opt_.mergeDest, opt_.autoView,
                           opt_.showLog, opt_.pwInquire, opt_.pwDefault, opt_.password};
    std::vector<std::unique_ptr<QSignalBlocker>> blocks;
    for (QObject* o : all) blocks.push_back(std::make_unique<QSignalBlocker>(o));

    setTextIfChanged(opt_.destFolder, p.dest_folder);
    setTextIfChanged(opt_.mergeDest, p.merge_dest);
    setTextIfChanged(opt_.outputBase, p.output_base);
    setTextIfChanged(opt_.splitStart, p.split_start);
    setTextIfChanged(opt_.splitNumbers, p.split_numbers);
    setTextIfChanged(opt_.rangeSplit, p.split_page2);
    if (opt_.perCombo->currentText() != toQ(p.split_page3)) opt_.perCombo->setEditText(toQ(p.split_page3));
    setTextIfChanged(opt_.rangeMerge, p.merge_page2);
    setTextIfChanged(opt_.password, p.password);

    // Radio buttons of a group: none selected is possible (auto-exclusive
    // buttons cannot all be cleared, so exclusivity is lifted meanwhile).
    auto select = [](std::initializer_list<std::pair<QRadioButton*, bool>> group) {
        for (auto& [b, on] : group) b->setAutoExclusive(false);
        for (auto& [b, on] : group) b->setChecked(on);
        for (auto& [b, on] : group) b->setAutoExclusive(true);
    };
    select({{opt_.rangeAllSplit, p.split_range == 1}, {opt_.rangePageSplit, p.split_range == 2},
            {opt_.rangePer, p.split_range == 3}});
    select({{opt_.rangeAllMerge, p.merge_range == 1}, {opt_.rangePageMerge, p.merge_range == 2}});
    select({{opt_.pwInquire, p.password_type == 0}, {opt_.pwDefault, p.password_type == 1}});
    opt_.rangeSplit->setEnabled(p.split_page2_enabled);
    opt_.perCombo->setEnabled(p.split_page3_enabled);
    opt_.rangeMerge->setEnabled(p.merge_page2_enabled);
    opt_.password->setEnabled(p.password_enabled);
    opt_.autoView->setChecked(p.auto_view);
    opt_.showLog->setChecked(p.show_log);
}

void MainWindow::optionsFailed(bool ok, const std::string& error) {
    if (!ok && !error.empty()) dialogs_->ShowMessage(kErrorCaption, error);
}

void MainWindow::textChanged(const char* keyName, const QString& text) {
    std::string err;
    optionsFailed(OnTextChanged(settings_, &options_, keyName, fromQ(text), &err), err);
}

void MainWindow::modifyDocInfo() {
    const DocInfo cur = settings_.DocDefaults();
    docInfo_->DefaultDocTitle->setText(toQ(cur.title));
    docInfo_->DefaultDocSubject->setText(toQ(cur.subject));
    docInfo_->DefaultDocAuthor->setText(toQ(cur.author));
    docInfo_->DefaultDocKeywords->setText(toQ(cur.keywords));
    docInfo_->DefaultDocCreator->setText(toQ(cur.creator));
    if (docInfo_->exec() != QDialog::Accepted) return;
    DocInfo info;
    info.title = fromQ(docInfo_->DefaultDocTitle->text());
    info.subject = fromQ(docInfo_->DefaultDocSubject->text());
    info.author = fromQ(docInfo_->DefaultDocAuthor->text());
    info.keywords = fromQ(docInfo_->DefaultDocKeywords->text());
    info.creator = fromQ(docInfo_->DefaultDocCreator->text());
    std::string err;
    optionsFailed(settings_.WriteDocDefaults(info, &err), err);
}

void MainWindow::browseDestinationFolder() {
    if (!selectDir_->choose(3, opt_.destFolder->text())) return;
    std::string err;
    optionsFailed(OnDestinationFolderExit(settings_, &options_, fromQ(selectDir_->path()), &err), err);
    showOptions();
}

void MainWindow::browseMergeDestination() {
    const QString f = askSaveFileName(this, opt_.mergeDest->text());
    if (f.isEmpty()) return;
    std::string err;
    optionsFailed(OnTextChanged(settings_, &options_, key::DefaultMergeDestinationFile, fromQ(f), &err), err);
    showOptions();
}

}  // namespace folio_qt
