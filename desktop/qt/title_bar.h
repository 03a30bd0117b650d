// The window chrome of folio: a drawn title bar in place of the window
// manager's caption, with the product name, a minimise and a close button.
// The window is dragged by the bar (the window system moves it, so it works
// under X11 and Wayland alike); a maximised window is not moved, and a
// double-click on the bar does nothing.
#pragma once
#include <QWidget>

class QLabel;
class QToolButton;

namespace folio_qt {

// A small square button drawn in code (no bitmaps): a minimise bar or a
// close cross on a rounded face that lights up under the mouse.
class TitleButton : public QWidget {
    Q_OBJECT
public:
    enum class Glyph { Minimise, Close };
    TitleButton(Glyph glyph, QWidget* parent);
    QSize sizeHint() const override { return {22, 22}; }
signals:
    void clicked();
protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
private:
    Glyph glyph_;
    bool hover_ = false;
    bool down_ = false;
};

// The 28-pixel bar at the top of the main window (Panel9).  Its pieces keep
// the names of the window's layout so that tests and style sheets find them:
// ImgLeft (left end), ImgMid (middle), Label2 (caption), Panel1 holding
// ImgRight, ImgMin and ImgExit.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    TitleBar(const QString& caption, QWidget* parent);
    QLabel* captionLabel() const { return caption_; }
signals:
    void minimiseRequested();
    void closeRequested();
protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
private:
    void startMove();
    QLabel* caption_;
};

}  // namespace folio_qt
