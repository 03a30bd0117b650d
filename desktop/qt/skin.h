// InterFaceEffect: the drawn title bar that the dialogs of folio show in
// place of the window system's caption.  Attach removes the native caption
// (a frameless window with a one-pixel border; the window gets lower by
// the height of the caption it no longer has); BuildTitleBar puts a 28-pixel
// bar of bitmaps on top: a left end, a stretched middle, a right end under
// the buttons, the caption in white, and minimise, maximise and close
// buttons for the border icons the window has.  The bar moves the window
// when dragged (unless it is maximised); a double-click maximises or
// restores only a window with the maximise icon.
//
// The bitmaps are drawn in code at the sizes of the program's skin
// (SkinBitmap).  The object belongs to its form and is deleted with it;
// every control it makes is a child of the form.
#pragma once
#include <QObject>
#include <QPixmap>
#include <QPointer>

#include "desktop/core/skin.h"

class QLabel;
class QWidget;

namespace folio_qt {

// The skin's bitmaps by resource name: "LEFTIMAGE" 39 x 28, "MIDDLEIMAGE"
// 30 x 28, "RIGHTIMAGE" 111 x 28, "MINBTN", "MAXBTN", "RESTOREBTN" and
// "CLOSEBTN" 21 x 21.  A null pixmap for any other name.
QPixmap SkinBitmap(const char* name);

class SkinBorder;

class InterFaceEffect : public QObject {
    Q_OBJECT
public:
    explicit InterFaceEffect(QWidget* form);
    ~InterFaceEffect() override;

    // Removes the form's native caption (nothing when it has none already).
    void Attach(QWidget* form);
    // Builds the title bar unless it exists already.
    void BuildTitleBar(QWidget* form);
    // Shows and places the three buttons for the form's border icons.
    void PlaceButtons(QWidget* form);

    // The border icons taken from the form when it was attached.
    folio_desktop::SkinIcons icons() const { return icons_; }
    QWidget* panel() const { return panel_; }
    QLabel* caption() const { return caption_; }
    QLabel* minimizeButton() const { return min_; }
    QLabel* maximizeButton() const { return max_; }
    QLabel* closeButton() const { return close_; }

    // Handlers of the bar's controls.
    void TitleMouseDown();
    void TitleDblClick();
    void MinimizeClick();
    void MaximizeClick();
    void CloseClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMaximizeBitmap(bool maximised);
    QPointer<QWidget> form_;
    folio_desktop::SkinIcons icons_;
    bool attached_ = false;
    QPointer<QWidget> panel_;
    QPointer<QWidget> border_;   // a SkinBorder
    QLabel* min_ = nullptr;
    QLabel* max_ = nullptr;
    QLabel* close_ = nullptr;
    QLabel* left_ = nullptr;
    QLabel* middle_ = nullptr;
    QLabel* right_ = nullptr;
    QLabel* caption_ = nullptr;
};

}  // namespace folio_qt
