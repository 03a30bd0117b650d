/*
 * Draws the window's own title bar and its two buttons in code, with no bitmaps. TitleButton
 * paints a rounded face that lights up under the mouse and emits clicked only when a left press is
 * also released over it. TitleBar lays out named, empty regions (left end, middle with the
 * caption, right part with the buttons) and paints the whole gradient strip behind them. A left
 * press on the bar or on any of its regions hands the window to the window system to move. The bar
 * passes the button clicks on as minimiseRequested and closeRequested; whoever connects to those
 * signals acts on them.
 */
#include "desktop/qt/title_bar.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace folio_qt {

TitleButton::TitleButton(Glyph glyph, QWidget* parent) : QWidget(parent), glyph_(glyph) {
    setFixedSize(22, 22);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void TitleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The face is inset by 1.5 pixels, so the 1-pixel outline with rounded corners stays inside
    // the 22 x 22 widget.
    QRectF face = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QColor fill = glyph_ == Glyph::Close ? QColor(196, 64, 52) : QColor(70, 106, 160);
    // Hover and press stack: a pressed button under the mouse is first lightened by 125 and then
    // darkened by 120.
    if (hover_) fill = fill.lighter(125);
    if (down_) fill = fill.darker(120);
    // The face runs from a lighter shade at the top down to the state colour at the bottom.
    QLinearGradient g(face.topLeft(), face.bottomLeft());
    g.setColorAt(0, fill.lighter(130));
    g.setColorAt(1, fill);
    p.setPen(QPen(QColor(255, 255, 255, 150), 1));
    p.setBrush(g);
    p.drawRoundedRect(face, 4, 4);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = face.center();
    // The minimise glyph is a 9-pixel bar 3.5 pixels below the centre. Close is two crossed
    // 8-pixel diagonals.
    if (glyph_ == Glyph::Minimise) {
        p.drawLine(QPointF(c.x() - 4.5, c.y() + 3.5), QPointF(c.x() + 4.5, c.y() + 3.5));
    } else {
        p.drawLine(QPointF(c.x() - 4, c.y() - 4), QPointF(c.x() + 4, c.y() + 4));
        p.drawLine(QPointF(c.x() + 4, c.y() - 4), QPointF(c.x() - 4, c.y() + 4));
    }
}

void TitleButton::enterEvent(QEnterEvent*) { hover_ = true; update(); }
// Leaving also drops the pressed state, so a press dragged out of the button and released
// elsewhere fires nothing.
void TitleButton::leaveEvent(QEvent*) { hover_ = false; down_ = false; update(); }
void TitleButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) { down_ = true; update(); }
}
void TitleButton::mouseReleaseEvent(QMouseEvent* e) {
    // A click needs a press that began here (down_) and a release inside the rect. The state is
    // reset before emitting, so a handler that closes the window finds no stale press.
    const bool fire = down_ && rect().contains(e->position().toPoint());
    down_ = false;
    update();
    if (fire) emit clicked();
}

namespace {
// An empty widget that only marks a region of the bar by name; the bar
// paints the whole strip itself.
QWidget* region(const char* name, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    return w;
}
}  // namespace

TitleBar::TitleBar(const QString& caption, QWidget* parent) : QWidget(parent) {
    setObjectName("Panel9");
    setFixedHeight(28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    QWidget* left = region("ImgLeft", this);
    left->setFixedWidth(10);
    row->addWidget(left);

    QWidget* mid = region("ImgMid", this);
    auto* midRow = new QHBoxLayout(mid);
    midRow->setContentsMargins(0, 0, 0, 0);
    caption_ = new QLabel(caption, mid);
    caption_->setObjectName("Label2");
    caption_->setAttribute(Qt::WA_TranslucentBackground);
    QFont f = caption_->font();
    // The caption is 15% larger than the label's inherited font and bold.
    f.setPointSizeF(f.pointSizeF() * 1.15);
    f.setBold(true);
    caption_->setFont(f);
    caption_->setStyleSheet("color: white; background: transparent;");
    midRow->addWidget(caption_);
    // The stretch keeps the caption at the left of the middle region.
    midRow->addStretch(1);
    row->addWidget(mid, 1);

    auto* panel1 = new QWidget(this);
    panel1->setObjectName("Panel1");
    auto* right = new QHBoxLayout(panel1);
    // The 6-pixel right margin and 4-pixel spacing set how far the buttons sit from the edge and
    // from each other.
    right->setContentsMargins(0, 0, 6, 0);
    right->setSpacing(4);
    QWidget* imgRight = region("ImgRight", panel1);
    imgRight->setFixedWidth(4);
    auto* minBtn = new TitleButton(TitleButton::Glyph::Minimise, panel1);
    minBtn->setObjectName("ImgMin");
    minBtn->setToolTip(tr("Minimize"));
    auto* exitBtn = new TitleButton(TitleButton::Glyph::Close, panel1);
    exitBtn->setObjectName("ImgExit");
    exitBtn->setToolTip(tr("Close"));
    right->addWidget(imgRight);
    right->addWidget(minBtn);
    right->addWidget(exitBtn);
    row->addWidget(panel1);

    connect(minBtn, &TitleButton::clicked, this, &TitleBar::minimiseRequested);
    connect(exitBtn, &TitleButton::clicked, this, &TitleBar::closeRequested);
    // The filter goes on the regions and the caption but not on the buttons, so presses on a
    // button still reach it. Presses anywhere else start a move through eventFilter.
    for (QWidget* w : {left, mid, imgRight, static_cast<QWidget*>(caption_)}) w->installEventFilter(this);
}

void TitleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0.0, QColor(78, 118, 178));
    g.setColorAt(0.5, QColor(46, 84, 142));
    g.setColorAt(1.0, QColor(30, 60, 110));
    p.fillRect(rect(), g);
    p.setPen(QColor(255, 255, 255, 60));
    p.drawLine(0, 0, width(), 0);
    p.setPen(QColor(10, 30, 60));
    p.drawLine(0, height() - 1, width(), height() - 1);
}

void TitleBar::startMove() {
    QWidget* win = window();
    // A maximised window stays where it is.
    if (win->isMaximized()) return;
    // The handle is null until the native window exists. startSystemMove lets the window system do
    // the drag itself.
    if (QWindow* h = win->windowHandle()) h->startSystemMove();
}

bool TitleBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        // Returning true consumes the press, so the region or caption never sees it.
        if (me->button() == Qt::LeftButton) { startMove(); return true; }
    }
    if (event->type() == QEvent::MouseButtonDblClick) return true;  // no maximise
    return QWidget::eventFilter(watched, event);
}

void TitleBar::mousePressEvent(QMouseEvent* e) {
    // This covers the parts of the bar that no filtered child covers, such as the margins around
    // the buttons.
    if (e->button() == Qt::LeftButton) startMove();
}

// Empty on purpose: QWidget's default double-click handler calls mousePressEvent, which would
// start a second move.
void TitleBar::mouseDoubleClickEvent(QMouseEvent*) {}

}  // namespace folio_qt
