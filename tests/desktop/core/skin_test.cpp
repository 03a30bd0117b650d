// The drawn title bar's buttons for every combination of border icons, the
// folder chooser's modes and the folder it returns.
#include <gtest/gtest.h>

#include "desktop/core/folder_chooser.h"
#include "desktop/core/skin.h"

using namespace folio_desktop;

namespace {

// Checks the placement rules behind the drawn title bar and the folder chooser as plain functions,
// with no widgets. PlaceSkinButtons takes the panel's left, its width and the three border-icon
// flags, and returns each button's visibility and x. The table walks all eight flag combinations.
// The other checks pin the double-click and move rules, which boxes each chooser mode shows, and
// how a selection becomes the returned folder.
TEST(Skin, ButtonPlacesForEveryCombinationOfIcons)
{
    // R = 0 + 400.  Hidden buttons keep their computed place.
    struct Case {
        bool min, max, close;
        // Traced from the table at width 400: close sits at 400 - 40 = 360. Max sits 27 left of
        // close (333) when close shows, else at 373. Min sits 27 left of max when max shows, else
        // it takes max's place.
        int min_x, max_x, close_x;
    } cases[] = {
        {false, false, false, 373, 373, 360}, {false, false, true, 333, 333, 360},
        {false, true, false, 346, 373, 360},  {false, true, true, 306, 333, 360},
        {true, false, false, 373, 373, 360},  {true, false, true, 333, 333, 360},
        {true, true, false, 346, 373, 360},   {true, true, true, 306, 333, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << c.max << c.close);
        const SkinButtons b = PlaceSkinButtons(0, 400, SkinIcons{c.min, c.max, c.close});
        EXPECT_EQ(b.min_visible, c.min);
        EXPECT_EQ(b.max_visible, c.max);
        EXPECT_EQ(b.close_visible, c.close);
        EXPECT_EQ(b.min_x, c.min_x);
        EXPECT_EQ(b.max_x, c.max_x);
        EXPECT_EQ(b.close_x, c.close_x);
    }
    // The panel's left moves every button with it.
    EXPECT_EQ(PlaceSkinButtons(5, 307, SkinIcons{false, false, true}).close_x, 5 + 307 - 40);
    // Visible buttons never overlap (each is 22 wide).
    const SkinButtons all = PlaceSkinButtons(0, 400, SkinIcons{true, true, true});
    EXPECT_GE(all.max_x - all.min_x, kSkinButtonSize);
    EXPECT_GE(all.close_x - all.max_x, kSkinButtonSize);
}

TEST(Skin, DoubleClickAndMove)
{
    // In these two cases the result follows the max flag alone: min and close without max give
    // false.
    EXPECT_FALSE(SkinDoubleClickToggles(SkinIcons{true, false, true}));
    EXPECT_TRUE(SkinDoubleClickToggles(SkinIcons{false, true, false}));
    EXPECT_TRUE(SkinTitleMoves(false));
    EXPECT_FALSE(SkinTitleMoves(true));
}

TEST(FolderChooser, ModesAndTheReturnedFolder)
{
    struct Mode {
        int mode;
        bool filter, sub;
    } modes[] = {{0, true, true}, {1, false, true}, {2, true, false}, {3, false, false}, {7, false, false}};
    for (const Mode& m : modes) {
        // Mode 7 lies outside 0 to 3 and shows neither box, like mode 3.
        EXPECT_EQ(FolderChooserControlsFor(m.mode).filter_box, m.filter) << m.mode;
        EXPECT_EQ(FolderChooserControlsFor(m.mode).subfolders_box, m.sub) << m.mode;
    }
    // A "/" is appended only when the selection lacks one, so "/home/a" and "/home/a/" both give
    // "/home/a/". An empty selection returns false, and its folder is not checked.
    struct Pick {
        const char* selected;
        bool ok;
        const char* folder;
    } picks[] = {{"/", true, "/"}, {"/home/a", true, "/home/a/"}, {"/home/a/", true, "/home/a/"},
                 {"/abc", true, "/abc/"}, {"", false, ""}};
    for (const Pick& p : picks) {
        std::string folder;
        EXPECT_EQ(FolderChooserResult(p.selected, &folder), p.ok) << p.selected;
        if (p.ok) {
            EXPECT_EQ(folder, p.folder) << p.selected;
        }
    }
}

}  // namespace
