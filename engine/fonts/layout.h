// layout: several lines of text on a page.
//
// The box layout (layout_show_in_box) fills a rectangle with a text in the
// current font, breaking lines at blanks and at line ends, aligned left,
// right, centred or justified, and reports how many bytes did not fit; with
// the feature "blind" it only measures.  The text items of the document
// class are drawn by the stamp layer (engine/stamp/layout_item.h).
//
// Ownership: the caller keeps every text.  Failure values:
// layout_show_in_box returns 0 for a bad document or an empty text, else the
// bytes not placed.  Nothing is thrown or printed.
#pragma once
#include <cstddef>
#include <cstdint>

struct DocContext;

// Alignment modes of the box layout.
enum LayoutMode : int {
    LAYOUT_LEFT = 0,
    LAYOUT_RIGHT = 1,
    LAYOUT_CENTER = 2,
    LAYOUT_JUSTIFY = 3,
    LAYOUT_FULLJUSTIFY = 4,
};

// ---- box layout (layout.cpp) ----
// Lays text out in the box (x, y, width, height), y the bottom edge; mode
// "left", "right", "center", "justify" or "fulljustify" (null, empty or
// unknown: left); feature "" or "blind" (measure only: nothing written and
// the text state unchanged).  Width and height both 0: the text is shown as
// one line at (x, y).  Returns the bytes of text not placed (0 when
// everything fit).  A leading of 0 or less places at most nothing and ends
// the layout; justification never divides by zero.
int layout_show_in_box(DocContext* ctx, const char* text, float x, float y, float width, float height,
                       const char* mode, const char* feature);
// Width of length bytes of text in the current font and size, without the
// character spacing after the last character.  0 without a font.
float layout_line_width(DocContext* ctx, const char* text, size_t length);
// Shows length bytes at (x, y): LAYOUT_RIGHT moves x left by the line
// width, LAYOUT_CENTER by half of it.
void layout_show_line_aligned(DocContext* ctx, const char* text, size_t length, float x, float y, int mode);
