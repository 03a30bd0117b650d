// stamp_text: text stamps, the page-building text operations of a job and
// the text measurers.
//
// A text stamp (StampEntry of type STAMP_TEXT, engine/stamp/stamp.h) is a
// block of text with macros (engine/stamp/stamp_macros.h) in a named font,
// size and colour, broken into lines inside a box, aligned, placed by
// coordinates or a position code, turned, optionally outlined and optionally
// linked; stamp_render_text draws one on the page whose content stream is
// open.
//
// The page-building text operations (stamp_draw_text, stamp_draw_text_box,
// stamp_draw_text_link) write text with the job's text defaults (font name,
// encoding, size and margins of the document's PageDefaults) onto the page
// the job builds, beginning a page of the job page size when none is open;
// the page stays open.  Coordinates are whole points, x from the left edge
// and y down from the top edge.  The text-box operations can also only
// measure.  The measurers give the size of a text in a font for the job
// interface's values 250 and 251.
//
// Line breaking, shared by stamps and boxes: a line ends at a line feed, at
// the end of the text, and where it would become wider than the box width
// (with word wrap at its last blank; a word with no blank before it keeps
// the part that fits and drops the rest up to the next blank or line end).
// At most STAMP_TEXT_MAX_LINES lines.  Widths are whole points (the measured
// width truncated).  Centred or right-aligned lines narrower than the box get
// leading blanks (at most STAMP_TEXT_MAX_PAD).
//
// Ownership: callers keep every text they pass; the working buffers (the
// expanded text, the lines) come from the document's allocator and are freed
// before each call returns.
//
// Failure values: every entry returns 0 when refused or when its working
// memory cannot be had, with nothing drawn; see each entry.  A font name the
// font table cannot load is not a failure: no string is shown then (not even
// in a font selected earlier on the page), the lines measure 0, and the rest
// of the drawing (colour, background, link) goes on.  Nothing is thrown or
// printed.
#pragma once
#include <cstdint>

struct DocContext;

// Flags of the text-box operations (STAMP_TEXT_CENTRE, STAMP_TEXT_RIGHT and
// STAMP_TEXT_WRAP of stamp.h are shared with text stamps).
constexpr uint32_t STAMP_TEXT_MEASURE = 0x400;   // only measure: width and height receive the result
constexpr uint32_t STAMP_TEXT_GROW = 0x800;      // grow the box to the text

// A background colour that draws no box.
constexpr uint32_t STAMP_NO_BACKGROUND = 0xFFFFFFFFu;
constexpr int32_t STAMP_TEXT_MAX_LINES = 1024;
constexpr int32_t STAMP_TEXT_MAX_PAD = 2047;

// ---- text stamps ------------------------------------------------------------
// Adds a text stamp to the table of the job's document.  1, or 0 with the
// table unchanged: a bad handle, a null text, a null or empty font name or
// one longer than 63 characters (never cut), a font size of 0 or less, a
// negative width or height, or memory running out.  A negative rotation gets
// 360 added once.  text_flags: STAMP_TEXT_CENTRE, STAMP_TEXT_RIGHT,
// STAMP_TEXT_WRAP; link_kind a StampLinkKind.
int stamp_add_text(int handle, int32_t x, int32_t y, int32_t width, int32_t height, const char* text,
                   uint32_t color, uint32_t text_flags, int32_t offset_x, int32_t offset_y, int32_t rotation,
                   int32_t layer, int32_t outline, const char* font_name, int32_t font_size, int32_t link_kind,
                   const char* link_target, int32_t link_page);

// Draws one text stamp on the page whose content stream is open: macros
// expanded for this page, width 0 = the widest line, height 0 = (size + 2)
// per line, placed like every stamp (stamp_place), filled (or with outline
// stroked, rendering mode 1) in the COLORREF colour, linked when link_kind
// asks; then the content stream is ended and a new one begun, the stamp's
// streams flagged with layer.  1 when drawn; 0 for a bad document, a null
// text or font name, a font size of 0 or less, no open page content stream,
// or memory running out.
int stamp_render_text(DocContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height, const char* text,
                      uint32_t color, uint32_t text_flags, int32_t offset_x, int32_t offset_y, int32_t rotation,
                      int32_t layer, int32_t outline, const char* font_name, int32_t font_size,
                      int32_t link_kind, const char* link_target, int32_t link_page);

// ---- page-building text -------------------------------------------------------
// Text at (x, y) in the job's font, size and the COLORREF colour; with
// (-1, -1) it goes on at the current text position, and the position is
// set only when x and y are both above 0.  Each line feed starts a new line
// one leading lower.  1, or 0: a bad handle, a null text, x or y negative
// (other than the pair (-1, -1)), or a page that cannot be begun.
int stamp_draw_text(int handle, int32_t x, int32_t y, const char* text, uint32_t color);

// A text box at (x, y) of *width x *height points: the text (macros not
// expanded) broken to the width, aligned by the flags, over an optional
// background (STAMP_NO_BACKGROUND: none) filled and stroked with a line width
// of 1.  With STAMP_TEXT_GROW the box grows to the text (wider when the
// widest line is wider and word wrap is off; taller when the lines need it:
// size for one line, (size + 4) x lines for more).  With STAMP_TEXT_MEASURE
// nothing is drawn or begun and the grown size is written to *width and
// *height; without it they are only read.  1, or 0: a bad handle, a null
// text, a null width or height or one of 0 or less, x or y negative (other
// than the pair (-1, -1)), or memory running out.
int stamp_draw_text_box(int handle, int32_t x, int32_t y, int32_t* width, int32_t* height, const char* text,
                        uint32_t color, uint32_t background, uint32_t flags);
// As stamp_draw_text_box, with a link (StampLinkKind) over the box.  Refused
// (0) for a document opened as a source or as a merge output.  In measure
// mode the results are first set to 0, so the text is measured with no width
// limit.
int stamp_draw_text_link(int handle, int32_t x, int32_t y, int32_t* width, int32_t* height, const char* text,
                         uint32_t color, uint32_t background, uint32_t flags, int32_t link_kind,
                         const char* link_target, int32_t link_page);

// ---- measurers ----------------------------------------------------------------
// Width in whole points of the widest line of text (split at line feeds only,
// at most STAMP_TEXT_MAX_LINES lines) in the font of that name in the job's
// text encoding at font_size.  0 for a bad document, a null or empty text, a
// null font name or one the font table cannot load, or a font size of 0 or
// less.  stamp_measure_text_alias is the same entry under its second name.
int stamp_measure_text(DocContext* ctx, const char* text, const char* font_name, int32_t font_size);
int stamp_measure_text_alias(DocContext* ctx, const char* text, const char* font_name, int32_t font_size);
// Height of the same text: font_size for one line, (font_size + 4) x lines
// for more; 0 in the cases where the width is 0.
int stamp_measure_text_height(DocContext* ctx, const char* text, const char* font_name, int32_t font_size);

// The job interface's values 250 (width) and 251 (height) of text: b < 0
// gives 0; b = 0 means the job's text font size; a = 0 means the job's text
// font name, else the base-14 code a (0 for an unknown code).  Installed as
// the job interface's text measurer by stamp_install_job_hooks.
int stamp_text_extent(DocContext* ctx, int code, intptr_t a, intptr_t b, const char* text);

// The parameter that switches outline text: "textrendering".
const char* stamp_param_textrendering();
