// layout_item: the text item of the document class, the text block of a
// page built or overlaid through the document class: a font chosen by name,
// a text with stamp macros, colour, alignment by leading blanks, rotation, an
// optional outline look and an optional link over the block.  It is drawn
// with the font module's text and layout and placed by the job interface's
// placement rules.
//
// Ownership: the caller keeps every text and the item; the line lists are
// owned by their TextItemLines value.  Failure values: layout_draw_text_item
// returns 1 when drawn, 0 for a bad document or item, a font that cannot be
// found, or memory running out.  Nothing is thrown or printed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DocContext;

// Alignment codes of a text item (any other value: left).
enum : int32_t {
    TEXT_ITEM_CENTER = 17,
    TEXT_ITEM_RIGHT = 18,
};

// Link kinds of a text item (any other value: no link).
enum : int32_t {
    TEXT_ITEM_LINK_URI = 1,
    TEXT_ITEM_LINK_PAGE = 2,
    TEXT_ITEM_LINK_LAUNCH = 3,
    TEXT_ITEM_LINK_REMOTE = 4,
};

// Most lines of one text item, and most leading blanks of one line.
constexpr int32_t TEXT_ITEM_MAX_LINES = 1024;
constexpr int32_t TEXT_ITEM_MAX_PAD = 2047;

// The payload of a text item (page item kind 0).  The texts belong to the
// page item that carries the payload; the drawing only reads them.
struct TextItem {
    char* font_name;        // one of the 14 standard fonts, or an installed font's face name
    char* text;             // with stamp macros
    int32_t x, y;           // block position or position codes -1..-9 (job_place_box); 0 = 1
    uint32_t color;         // COLORREF: red in the lowest byte, then green, then blue
    int32_t size;           // font size in points (0 or below: nothing drawn)
    int32_t outline;        // 1: stroked (rendering mode 1) instead of filled
    int32_t rotation;       // degrees, added to the drawn page's rotation
    int32_t place_before;   // existing page: 1 the new content comes before its contents, 0 after
    int32_t unused9, unused10;
    int32_t wrap;           // break too long lines at their last blank
    int32_t width;          // block width; 0 or below: the widest line
    int32_t height;         // block height; 0 or below: (size + 2) x lines
    int32_t unused14;
    int32_t align;          // TEXT_ITEM_CENTER, TEXT_ITEM_RIGHT, else left
    int32_t offset_x, offset_y;  // block offset, turned with the page rotation
    int32_t link_kind;      // TEXT_ITEM_LINK_*
    char* link_target;      // URI or file name (null or empty: no link)
    int32_t link_page;      // page number of a page link
};

// The broken lines of a text item: whole-point widths, the widest of them.
struct TextItemLines {
    std::vector<std::string> lines;
    std::vector<int32_t> widths;
    int32_t widest = 0;
};

// Draws a text item on the page open in ctx (a new page, or an existing
// page opened for drawing).  Ends the content stream afterwards and marks
// the streams that hold the item with item->place_before.
int layout_draw_text_item(DocContext* ctx, const TextItem* item);
// Breaks text into lines in font font_index at size: width and height 0 or
// below mean no limit; wrap breaks at the last blank.  At most
// TEXT_ITEM_MAX_LINES lines, and height / size lines when height > 0.
// Lines are also cut where they would be wider than the job page width - 2.
// 1, or 0 for a bad document or font.
int layout_break_lines(DocContext* ctx, const char* text, int32_t font_index, float size, int32_t width,
                       int32_t height, int32_t wrap, TextItemLines* out);
// Leading blanks for centred (TEXT_ITEM_CENTER) or right (TEXT_ITEM_RIGHT)
// lines narrower than block_width; at most TEXT_ITEM_MAX_PAD per line.
void layout_pad_lines(DocContext* ctx, TextItemLines* lines, int32_t font_index, float size,
                      int32_t block_width, int32_t align);
// Sets the text position of the block's first line (translating and
// rotating the graphics state for a rotated block) and adds the item's link
// over the block.  (cx, cy) is the block's centre in page space, (w, h) its
// unrotated size, angle the effective rotation.
void layout_place_lines(DocContext* ctx, const TextItem* item, float cx, float cy, float w, float h,
                        float angle);
