// Title-bar geometry; see skin.h.
#include "desktop/core/skin.h"

namespace folio_desktop {

SkinButtons PlaceSkinButtons(int panel_left, int form_width, SkinIcons icons)
{
    SkinButtons b;
    b.min_visible = icons.minimise;
    b.max_visible = icons.maximise;
    b.close_visible = icons.system_menu;
    // With all three buttons shown and R = 400, this gives close at 360, maximise at 333 (400 - 27
    // - 40) and minimise at 306 (400 - 27 - 27 - 40).
    const int r = panel_left + form_width;
    b.close_x = r - 40;
    b.max_x = r - 27 - (b.close_visible ? 40 : 0);
    b.min_x = r - 27 - (b.max_visible ? 27 : 0) - (b.close_visible ? 40 : 0);
    return b;
}

}  // namespace folio_desktop
