/*
 * Draws a custom title bar in code and puts it on a window in place of the system frame.
 * SkinBitmap paints each named image: the three band pieces and the four button faces.
 * InterFaceEffect::Attach reads the window's button hints, makes it frameless, shrinks it by the
 * system caption height and adds SkinBorder. BuildTitleBar lays the bar's pieces, caption and
 * buttons over the top of the form. The event filter is the shared path for both: form resizes
 * re-place the bar and border, and left clicks on the bar become minimise, maximise, close, drag
 * or double-click. Where buttons sit and when dragging or double-clicking is allowed come from the
 * core functions PlaceSkinButtons, SkinTitleMoves and SkinDoubleClickToggles.
 */
#include "desktop/qt/skin.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QWindow>

using namespace folio_desktop;

namespace folio_qt {

namespace {

// The bar's colours: a blue band lit from above, like the main window's bar.
void paintBand(QPainter& p, const QRect& r) {
    // The gradient runs from the top edge to the bottom edge. A faint white line along the top and
    // a dark line along the bottom frame the band.
    QLinearGradient g(0, r.top(), 0, r.bottom());
    g.setColorAt(0.0, QColor(78, 118, 178));
    g.setColorAt(0.5, QColor(46, 84, 142));
    g.setColorAt(1.0, QColor(30, 60, 110));
    p.fillRect(r, g);
    p.setPen(QColor(255, 255, 255, 60));
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.setPen(QColor(10, 30, 60));
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
}

// The pixmap is not filled first, because paintBand's fillRect covers the whole rectangle.
QPixmap band(int w, int h) {
    QPixmap pm(w, h);
    QPainter p(&pm);
    paintBand(p, pm.rect());
    return pm;
}

enum class Glyph { Minimise, Maximise, Restore, Close };

// The ground is filled first so the rounded corners blend into the bar. The face is inset one
// pixel on each side, and the close button is red where the others are blue. Each glyph is drawn
// around the face's centre c.
QPixmap button(Glyph glyph) {
    QPixmap pm(kSkinButtonBitmap, kSkinButtonBitmap);
    pm.fill(QColor(30, 60, 110));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(pm.rect()).adjusted(1, 1, -1, -1);
    const QColor fill = glyph == Glyph::Close ? QColor(196, 64, 52) : QColor(70, 106, 160);
    QLinearGradient g(face.topLeft(), face.bottomLeft());
    g.setColorAt(0, fill.lighter(135));
    g.setColorAt(1, fill);
    p.setPen(QPen(QColor(255, 255, 255, 150), 1));
    p.setBrush(g);
    p.drawRoundedRect(face, 3.5, 3.5);
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::SquareCap));
    p.setBrush(Qt::NoBrush);
    const QPointF c = face.center();
    switch (glyph) {
    case Glyph::Minimise:
        // The line is 8 pixels wide and sits 3.5 pixels below the centre, near the bottom of the
        // face.
        p.drawLine(QPointF(c.x() - 4, c.y() + 3.5), QPointF(c.x() + 4, c.y() + 3.5));
        break;
    case Glyph::Maximise:
        p.drawRect(QRectF(c.x() - 4.5, c.y() - 4, 9, 8));
        p.drawLine(QPointF(c.x() - 4.5, c.y() - 2.5), QPointF(c.x() + 4.5, c.y() - 2.5));
        break;
    case Glyph::Restore:
        // The front window sits to the lower left. The polyline draws only the visible top and
        // right edges of the back window, so the two shapes do not cross.
        p.drawRect(QRectF(c.x() - 5, c.y() - 1.5, 7, 6));
        p.drawPolyline(QPolygonF({QPointF(c.x() - 2, c.y() - 2), QPointF(c.x() - 2, c.y() - 5),
                                  QPointF(c.x() + 5, c.y() - 5), QPointF(c.x() + 5, c.y() + 1),
                                  QPointF(c.x() + 2.5, c.y() + 1)}));
        break;
    case Glyph::Close:
        p.drawLine(QPointF(c.x() - 4, c.y() - 4), QPointF(c.x() + 4, c.y() + 4));
        p.drawLine(QPointF(c.x() + 4, c.y() - 4), QPointF(c.x() - 4, c.y() + 4));
        break;
    }
    return pm;
}

}  // namespace

// A frame of one pixel drawn over the form's edge; it takes no input.
class SkinBorder : public QWidget {
public:
    // The border lets mouse events pass through to the widgets beneath it and paints no
    // background, so only its outline covers the form.
    explicit SkinBorder(QWidget* form) : QWidget(form) {
        setObjectName("SkinBorder");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QColor(30, 60, 110));
        // With a one-pixel pen, drawRect on the full rect would draw its right and bottom edges
        // one pixel outside the widget. Shrinking the rect by one keeps all four edges visible.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

namespace {

// All margins are zeroed and the label aligns to the top left, so the pixmap starts at the label's
// origin.
QLabel* piece(const char* name, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setContentsMargins(0, 0, 0, 0);
    l->setMargin(0);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

// The image name is kept in the label's "bitmap" property, so the image currently shown can be
// read back from the label.
void showBitmap(QLabel* l, const char* name) {
    l->setPixmap(SkinBitmap(name));
    l->setProperty("bitmap", QString::fromLatin1(name));
}

}  // namespace

// Any name not listed below returns a null QPixmap.
QPixmap SkinBitmap(const char* name) {
    const QByteArray n(name);
    if (n == "LEFTIMAGE") {
        QPixmap pm = band(kSkinLeftBitmapWidth, kSkinBarHeight);
        QPainter p(&pm);
        // A lit rounded end on the left.
        QLinearGradient g(0, 0, 12, 0);
        g.setColorAt(0, QColor(255, 255, 255, 70));
        g.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(QRect(0, 1, 12, pm.height() - 2), g);
        p.setPen(QColor(255, 255, 255, 110));
        p.drawLine(0, 1, 0, pm.height() - 2);
        return pm;
    }
    if (n == "MIDDLEIMAGE") return band(kSkinMiddleBitmapWidth, kSkinBarHeight);
    if (n == "RIGHTIMAGE") {
        QPixmap pm = band(kSkinRightBitmapWidth, kSkinBarHeight);
        QPainter p(&pm);
        // A darker ground under the buttons, fading in from the left.
        QLinearGradient g(0, 0, 30, 0);
        g.setColorAt(0, QColor(20, 40, 80, 0));
        g.setColorAt(1, QColor(20, 40, 80, 90));
        p.fillRect(QRect(0, 1, pm.width(), pm.height() - 2), g);
        return pm;
    }
    if (n == "MINBTN") return button(Glyph::Minimise);
    if (n == "MAXBTN") return button(Glyph::Maximise);
    if (n == "RESTOREBTN") return button(Glyph::Restore);
    if (n == "CLOSEBTN") return button(Glyph::Close);
    return {};
}

InterFaceEffect::InterFaceEffect(QWidget* form) : QObject(form) {}

// The panel and border are children of the form, so the form may already have deleted them. In
// that case QPointer::data() returns null, and deleting null does nothing.
InterFaceEffect::~InterFaceEffect() {
    // The buttons, the caption and the pieces are children of the panel.
    delete panel_.data();
    delete border_.data();
    form_ = nullptr;
}

void InterFaceEffect::Attach(QWidget* form) {
    form_ = form;
    // form_ is set even on an early return. Attaching a second time, or to a form that is already
    // frameless, changes nothing else.
    if (attached_ || (form->windowFlags() & Qt::FramelessWindowHint)) return;
    attached_ = true;
    const Qt::WindowFlags f = form->windowFlags();
    // The hints are read before FramelessWindowHint is added, because they describe the buttons
    // the bar must show.
    icons_.minimise = f.testFlag(Qt::WindowMinimizeButtonHint);
    icons_.maximise = f.testFlag(Qt::WindowMaximizeButtonHint);
    // The toolkit sets the system-menu hint along with the minimise and
    // maximise hints; the close hint is what stands for the system menu's
    // close command here.
    icons_.system_menu = f.testFlag(Qt::WindowCloseButtonHint);
    // The caption's height goes with it.
    const int caption = form->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, form);
    // A form whose minimum and maximum sizes are equal counts as fixed and stays fixed at its new
    // size. Other forms are only resized.
    const bool fixed = form->minimumSize() == form->maximumSize();
    // Qt hides a visible widget when its window flags change, so a form that was already shown
    // must be shown again after Attach.
    form->setWindowFlags(f | Qt::FramelessWindowHint);
    const QSize s(form->width(), std::max(kSkinBarHeight + 1, form->height() - caption));
    if (fixed) form->setFixedSize(s);
    else form->resize(s);
    // A one-pixel border in place of the window system's frame.
    border_ = new SkinBorder(form);
    border_->setGeometry(form->rect());
    border_->raise();
    // The filter's Resize branch keeps the border the same size as the form.
    form->installEventFilter(this);
    form->update();
}

void InterFaceEffect::BuildTitleBar(QWidget* form) {
    form_ = form;
    // The bar is built only once per effect. Later calls just update form_.
    if (panel_) return;
    panel_ = new QWidget(form);
    panel_->setObjectName("SkinPanel");
    panel_->setFixedHeight(kSkinBarHeight);
    auto* row = new QHBoxLayout(panel_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    left_ = piece("SkinLeft", panel_);
    left_->setFixedWidth(kSkinLeftWidth);
    showBitmap(left_, "LEFTIMAGE");
    middle_ = piece("SkinMiddle", panel_);
    showBitmap(middle_, "MIDDLEIMAGE");
    // The middle band is stretched to whatever width the row gives it. The Ignored policy lets
    // that width shrink to as little as one pixel when the form is narrow.
    middle_->setScaledContents(true);
    middle_->setMinimumWidth(1);
    middle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    right_ = piece("SkinRight", panel_);
    right_->setFixedWidth(kSkinRightWidth);
    showBitmap(right_, "RIGHTIMAGE");
    row->addWidget(left_);
    row->addWidget(middle_, 1);
    row->addWidget(right_);

    // The caption is not in the row layout. It is placed by absolute position over the band and
    // follows the form's title through windowTitleChanged.
    caption_ = new QLabel(form->windowTitle(), panel_);
    caption_->setObjectName("SkinCaption");
    caption_->setAttribute(Qt::WA_TranslucentBackground);
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSize(kSkinCaptionPoints);
    font.setBold(false);
    font.setItalic(false);
    caption_->setFont(font);
    caption_->setStyleSheet(QStringLiteral("color: white; background: transparent; border: none;"));
    caption_->setFixedSize(kSkinCaptionWidth, kSkinBarHeight - kSkinCaptionTop);
    caption_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    caption_->move(kSkinCaptionLeft, kSkinCaptionTop);
    connect(form, &QWidget::windowTitleChanged, caption_, &QLabel::setText);

    min_ = piece("SkinMin", panel_);
    max_ = piece("SkinMax", panel_);
    close_ = piece("SkinClose", panel_);
    showBitmap(min_, "MINBTN");
    showBitmap(max_, "MAXBTN");
    showBitmap(close_, "CLOSEBTN");
    // The buttons have no click handling of their own. The event filter turns their left-button
    // releases into actions.
    for (QLabel* b : {min_, max_, close_}) {
        b->setFixedSize(kSkinButtonSize, kSkinButtonSize);
        b->setCursor(Qt::PointingHandCursor);
        b->installEventFilter(this);
    }
    // Presses on these widgets drag the window. left_ is not among them, so pressing it does
    // nothing.
    for (QWidget* w : {static_cast<QWidget*>(middle_), static_cast<QWidget*>(right_), static_cast<QWidget*>(caption_)})
        w->installEventFilter(this);

    // The form's own content goes below the bar.
    if (QLayout* l = form->layout()) {
        const QMargins m = l->contentsMargins();
        l->setContentsMargins(m.left(), m.top() + kSkinBarHeight, m.right(), m.bottom());
    }
    form->installEventFilter(this);
    // The panel is positioned by hand, not by the form's layout, so the Resize branch of the
    // filter must keep its width equal to the form's.
    panel_->setGeometry(0, 0, form->width(), kSkinBarHeight);
    panel_->raise();
    if (border_) border_->raise();
    PlaceButtons(form);
}

void InterFaceEffect::PlaceButtons(QWidget* form) {
    if (!panel_) return;
    // PlaceSkinButtons receives the panel's x position, the form's width and the button hints. It
    // returns which buttons are visible and each one's x position. The y position is always
    // kSkinButtonTop.
    const SkinButtons b = PlaceSkinButtons(panel_->x(), form->width(), icons_);
    min_->setVisible(b.min_visible);
    max_->setVisible(b.max_visible);
    close_->setVisible(b.close_visible);
    min_->move(b.min_x, kSkinButtonTop);
    max_->move(b.max_x, kSkinButtonTop);
    close_->move(b.close_x, kSkinButtonTop);
    // Raising the caption first and the buttons last stacks the buttons above the caption wherever
    // they overlap.
    caption_->raise();
    for (QLabel* l : {min_, max_, close_}) l->raise();
}

void InterFaceEffect::TitleMouseDown() {
    // SkinTitleMoves decides from the maximised state whether a drag is allowed. startSystemMove
    // hands the drag to the window system, and windowHandle() is null until the form has a native
    // window.
    if (!form_ || !SkinTitleMoves(form_->isMaximized())) return;
    if (QWindow* h = form_->windowHandle()) h->startSystemMove();
}

void InterFaceEffect::showMaximizeBitmap(bool maximised) {
    if (max_) showBitmap(max_, maximised ? "RESTOREBTN" : "MAXBTN");
}

// SkinDoubleClickToggles decides from the button hints whether a double-click maximises or
// restores the window.
void InterFaceEffect::TitleDblClick() {
    if (!form_ || !SkinDoubleClickToggles(icons_)) return;
    MaximizeClick();
}

void InterFaceEffect::MinimizeClick() {
    if (form_) form_->showMinimized();
}

// Restoring shows the maximise image, and maximising shows the restore image, so the button always
// shows the action it will take next.
void InterFaceEffect::MaximizeClick() {
    if (!form_) return;
    if (form_->isMaximized()) {
        form_->showNormal();
        showMaximizeBitmap(false);
    } else {
        form_->showMaximized();
        showMaximizeBitmap(true);
    }
}

void InterFaceEffect::CloseClick() {
    // As the window system's close: a dialog counts it as Cancel.
    if (form_) form_->close();
}

// Events on the form are never consumed. Only the Resize event is acted on. On the bar's widgets,
// only left-button press, release and double-click events go further.
bool InterFaceEffect::eventFilter(QObject* watched, QEvent* event) {
    if (watched == form_.data()) {
        if (event->type() == QEvent::Resize) {
            if (panel_) {
                panel_->setGeometry(0, 0, form_->width(), kSkinBarHeight);
                PlaceButtons(form_);
            }
            if (border_) {
                border_->setGeometry(form_->rect());
                border_->raise();
            }
        }
        return false;
    }
    const QEvent::Type t = event->type();
    const bool left = (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease ||
                       t == QEvent::MouseButtonDblClick) &&
                      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    if (!left) return false;
    if (watched == min_ || watched == max_ || watched == close_) {
        // A button acts only when released inside its own rectangle. Its press and double-click
        // events are swallowed. For example, pressing close and releasing it after dragging the
        // pointer off the label closes nothing.
        if (t != QEvent::MouseButtonRelease) return true;
        auto* label = static_cast<QLabel*>(watched);
        if (!label->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) return true;
        if (watched == min_) MinimizeClick();
        else if (watched == max_) MaximizeClick();
        else CloseClick();
        return true;
    }
    // A press on the middle band, the right piece or the caption starts a window move.
    if (t == QEvent::MouseButtonPress) {
        TitleMouseDown();
        return true;
    }
    // Only the middle band handles double-clicks. A double-click on the right piece or the caption
    // is passed on unhandled.
    if (t == QEvent::MouseButtonDblClick && watched == middle_) {
        TitleDblClick();
        return true;
    }
    return false;
}

}  // namespace folio_qt
