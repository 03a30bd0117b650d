// MainWindow: construction, the dialogs and opener behind the core's
// interfaces, the images of the tool buttons, the accessors shared by the
// other parts, and closing, dragging and dropping on the window.  The menus,
// the list pages, the Options page and the runs live in main_window_*.cpp.
#include "desktop/qt/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTabWidget>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop/core/opener_guard.h"
#include "desktop/qt/dialogs.h"
#include "desktop/qt/job_list_view.h"
#include "desktop/qt/main_window_util.h"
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

}  // namespace

// The dialogs of the window behind the core's Dialogs interface.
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

}  // namespace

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
    addFiles(kind, localPaths(e->mimeData()), waitBox_.get());
}

}  // namespace folio_qt
