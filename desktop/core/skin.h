// skin: the geometry of the drawn title bar that the program's dialogs show
// in place of the window system's caption (the toolkit side draws it).
#pragma once

namespace folio_desktop {

// Sizes of the title bar's pieces, in pixels.
constexpr int kSkinBarHeight = 28;
constexpr int kSkinLeftWidth = 28;        // left end shown (its bitmap is 39 wide)
constexpr int kSkinRightWidth = 110;      // right end shown (its bitmap is 111 wide)
constexpr int kSkinLeftBitmapWidth = 39;
constexpr int kSkinMiddleBitmapWidth = 30;
constexpr int kSkinRightBitmapWidth = 111;
constexpr int kSkinButtonBitmap = 21;     // the button bitmaps are 21 x 21
constexpr int kSkinButtonSize = 22;       // shown in 22 x 22 images
constexpr int kSkinButtonTop = 2;
constexpr int kSkinCaptionWidth = 230;
constexpr int kSkinCaptionTop = 6;        // below the middle piece's top
constexpr int kSkinCaptionLeft = 10;      // right of the left piece's left edge
constexpr int kSkinCaptionPoints = 12;

// The border icons of a window: which title-bar buttons it shows.
struct SkinIcons {
    bool minimise = false;
    bool maximise = false;
    bool system_menu = false;   // the close button
};

// Where the three buttons stand (x of their left edges) and which show.
struct SkinButtons {
    bool min_visible = false, max_visible = false, close_visible = false;
    int min_x = 0, max_x = 0, close_x = 0;
};

// With R = panel_left + form_width: close at R - 40; maximise at R - 27,
// less 40 when the close button shows; minimise at R - 27, less 27 when the
// maximise button shows and less 40 when the close button shows.  A hidden
// button keeps its place.
SkinButtons PlaceSkinButtons(int panel_left, int form_width, SkinIcons icons);

// A double-click on the title bar: true when it maximises or restores the
// window (only a window with the maximise icon).
inline bool SkinDoubleClickToggles(SkinIcons icons) { return icons.maximise; }
// Mouse down on the title bar starts a move unless the window is maximised.
inline bool SkinTitleMoves(bool maximised) { return !maximised; }

}  // namespace folio_desktop
