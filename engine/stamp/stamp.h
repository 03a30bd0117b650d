// stamp: the document's stamp table and the placement, link and finishing
// rules that the three stamp drawers (shapes, images, text) share.
//
// A stamp is a short drawing put on pages in the same way: a line (shape
// stamp), a picture from an image file (image stamp) or a block of text with
// macros (text stamp).  The table lives in this layer's record, attached to
// the document in slot DOC_SLOT_STAMP: 16 free entries when the document is
// opened, doubled whenever it is full, never shrunk, freed with the document.
//
// Coordinates are whole points measured from the left edge and DOWN from the
// top edge of the job page box (the page as it is stored, before /Rotate:
// its crop box, else its media box, for a page of an existing file).
// Explicit coordinates on a turned page therefore name the stored page;
// position codes and offsets follow the page as the reader sees it.
// Negative x and y from -1 to -9 are position codes: -1 top left, then
// clockwise as the reader sees the page (-2 top centre, -3 top right, -4
// right middle, -5 bottom right, -6 bottom centre, -7 bottom left, -8 left
// middle), -9 centre; boxes placed by a code keep 1 point from the edges.
// Offsets are x to the right and y downwards as the reader sees the page;
// rotations are degrees counter-clockwise and are added to the drawn-page
// rotation.
//
// Ownership: the strings of an entry (image file, text, link target) are
// copies the document owns; callers keep what they pass.
//
// Failure values: the add operations return 1, or 0 with the table
// unchanged (bad document, memory running out, a string that cannot be
// copied).  The public entries taking a job handle give 0 for a bad handle
// (and see each entry).  Drawers return 1 when drawn, 0 when not (no page
// content stream is open, or the image cannot be read), -1 for a picture of
// 14400 pixels or more in either direction.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct DocContext;

enum StampType : uint8_t {
    STAMP_FREE = 0,
    STAMP_IMAGE = 1,
    STAMP_TEXT = 2,
    STAMP_SHAPE = 3,
};

enum StampLinkKind : int32_t {
    STAMP_LINK_NONE = 0,
    STAMP_LINK_URI = 1,       // web address
    STAMP_LINK_PAGE = 2,      // page of this document
    STAMP_LINK_LAUNCH = 3,    // file to launch
    STAMP_LINK_REMOTE = 4,    // page of another PDF file
};

// Text flags of a text stamp.
enum : uint32_t {
    STAMP_TEXT_CENTRE = 0x01,  // wins over right alignment
    STAMP_TEXT_RIGHT = 0x02,
    STAMP_TEXT_WRAP = 0x10,
};

constexpr int STAMP_INITIAL_CAPACITY = 16;
constexpr int STAMP_FONT_NAME_SIZE = 64;     // 63 characters and NUL
// Shape and page-building coordinates must stay below this.
constexpr int32_t STAMP_COORD_LIMIT = 11400;
// Pictures and placed image sizes of this many pixels/points or more are refused.
constexpr int32_t STAMP_SIZE_LIMIT = 14400;

struct StampEntry {
    uint8_t type;              // StampType
    int32_t x;                 // image, text: left edge or position code
    int32_t y;                 // image, text: top edge (down from the top) or position code
    int32_t width;             // image: placed width (0 own); text: block width (0 widest line); shape: line width 1..1000
    int32_t height;            // image: placed height (0 own); text: block height (0 (size + 2) per line)
    char* file;                // image: file name (owned)
    char* text;                // text: the text with its macros (owned)
    uint32_t color;            // text, shape: COLORREF (red in the lowest byte)
    uint32_t text_flags;       // text: STAMP_TEXT_*
    int32_t line_x;            // shape: left end or position code
    int32_t line_y;            // shape: top of the line's box or position code
    int32_t rotation;          // degrees counter-clockwise
    int32_t layer;             // 0 over the page's content, other values under it
    int32_t outline;           // text: non-zero strokes the glyph outlines (Tr 1)
    int32_t offset_x;          // shift right as the reader sees the page
    int32_t offset_y;          // shift down as the reader sees the page
    char font_name[STAMP_FONT_NAME_SIZE];  // text: font name, cut to 63 characters
    int32_t font_size;         // text: points
    int32_t scale_y;           // image: vertical percent; shape: length as percent of the page height
    int32_t scale_x;           // image: horizontal percent; shape: length as percent of the page width
    char* link_target;         // image, text: URI or file name (owned), or null
    int32_t link_kind;         // StampLinkKind
    int32_t link_page;         // page for kinds 2 and 4
};

// ---- the record -----------------------------------------------------------
// The stamp layer's record of a document: the stamp table and the picture
// converter (engine/stamp/stamp_convert.h; null: none).  A new open empties
// the table and keeps the converter.
struct StampRecord {
    StampEntry* stamps;
    int32_t capacity;
    int (*converter)(const char* input, const char* output);
};
// The document's stamp record, made and attached on first use (with the
// content module's record, on which every stamp draws); null for a bad
// document or when memory runs out.
StampRecord* stamp_record(DocContext* ctx);

// Sets the job interface's image prober and text measurer (job_get_value
// values 201..205, 250 and 251) to this layer's: the image module's prober
// and the text stamps' measurer.  A program that uses the job interface
// calls it once before it asks for those values; until then they are 0.
// Calling it again changes nothing; safe from any thread.
void stamp_install_job_hooks();

// ---- the table ------------------------------------------------------------
// The entries and their count (used and free); null and 0 for a bad document
// or when the content record cannot be made.  The pointer is valid until the
// next add operation.
StampEntry* stamp_table(DocContext* ctx, int32_t* capacity);
// Entry i (0-based) or null outside the table.
const StampEntry* stamp_entry(DocContext* ctx, int32_t index);
// Number of used entries.
int32_t stamp_used_count(DocContext* ctx);
// Called by the stamp record only: (re)makes the 16 free entries (1, or 0
// when memory runs out, leaving an empty table that the first add grows),
// and frees every entry's strings and the array.
int stamp_table_reset(DocContext* ctx, StampRecord* record);
void stamp_table_free(DocContext* ctx, StampRecord* record);

// ---- adding ---------------------------------------------------------------
// Each stores one entry in the first free slot (the table doubled when none
// is free) and returns 1, or 0 with the table unchanged.
int stamp_add_shape_entry(DocContext* ctx, int32_t line_x, int32_t line_y, int32_t width, uint32_t color,
                          int32_t offset_x, int32_t offset_y, int32_t rotation, int32_t layer, int32_t scale_x,
                          int32_t scale_y);
int stamp_add_image_entry(DocContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height, const char* file,
                          int32_t offset_x, int32_t offset_y, int32_t rotation, int32_t layer, int32_t scale_x,
                          int32_t scale_y, int32_t link_kind, const char* link_target, int32_t link_page);
int stamp_add_text_entry(DocContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height, const char* text,
                         uint32_t color, uint32_t text_flags, int32_t offset_x, int32_t offset_y, int32_t rotation,
                         int32_t layer, int32_t outline, const char* font_name, int32_t font_size,
                         int32_t link_kind, const char* link_target, int32_t link_page);

// Public entries taking a job handle.
// x and y below 11400 (negative: position codes), else 0; the width is
// clamped into 1..1000, colour 0 becomes 0x010101, a negative rotation gets
// 360 added once.
int stamp_add_shape(int handle, int32_t x, int32_t y, int32_t width, uint32_t color, int32_t offset_x,
                    int32_t offset_y, int32_t rotation, int32_t layer, int32_t scale_x, int32_t scale_y);
// 1, 0 (bad handle, null file, a file that cannot give its first 10 bytes)
// or -1 (width or height of 14400 or more).  A negative rotation gets 360
// added once.
int stamp_add_image(int handle, int32_t x, int32_t y, int32_t width, int32_t height, const char* file,
                    int32_t offset_x, int32_t offset_y, int32_t rotation, int32_t layer, int32_t scale_x,
                    int32_t scale_y, int32_t link_kind, const char* link_target, int32_t link_page);

// ---- drawing --------------------------------------------------------------
// One entry's values on the page whose content stream is open.
int stamp_render_shape(DocContext* ctx, int32_t line_x, int32_t line_y, int32_t width, uint32_t color,
                       int32_t offset_x, int32_t offset_y, int32_t rotation, int32_t layer, int32_t scale_x,
                       int32_t scale_y);
int stamp_render_image(DocContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height, const char* file,
                       int32_t offset_x, int32_t offset_y, int32_t rotation, int32_t layer, int32_t scale_x,
                       int32_t scale_y, int32_t link_kind, const char* link_target, int32_t link_page);
// (stamp_render_text is in engine/stamp/stamp_text.h.)

// Draws every used entry on the page whose content stream is open, in table
// order, each by the drawer of its type.  Returns the number of entries
// drawn.
int stamp_draw_all(DocContext* ctx);

// ---- placement shared by the drawers ----------------------------------------
// Stamp space: x from the page box's left edge, y down from its top edge.
// Page space: (L + dx + u, B + dy + H - v) with the job page box's left L and
// bottom B, the job page height H and the offset (dx, dy).
struct StampPlacement {
    int32_t rotation;          // effective: the entry's plus the drawn-page rotation
    int32_t w, h;              // the placed box (the turned box's extent when turned)
    int32_t w0, h0;            // the unturned box
    int32_t x, y;              // the placed box's top-left corner in stamp space
    int32_t cx, cy;            // its centre in stamp space
    float dx, dy;              // the offset in page space
    float left, bottom;        // job page box L, B
    float height;              // job page height H
    int32_t first_stream;      // index of the content stream open when drawing began, -1 none
    int32_t saved;             // stamp_begin_drawing saved the graphics state
};

// Effective rotation: rotation + the drawn-page rotation, whole turns
// dropped (-400 turns as -40, 270 on a page turned by 90 as 0).
int32_t stamp_effective_rotation(DocContext* ctx, int32_t rotation);
// Sizes and coordinates of stamps are kept within +-STAMP_MAX_EXTENT points
// so that the placement arithmetic stays in range; stamp_truncate truncates
// toward zero into that range (NaN gives 0).
constexpr int32_t STAMP_MAX_EXTENT = 1 << 22;
int32_t stamp_truncate(double v);
// Steps shared by the drawers: the effective rotation; when turn_box is set
// and the stamp is turned, w x h replaced by the turned box's extent
// (truncated; w0 x h0 keep the unturned box); job_place_box with margins 1
// (position codes become coordinates; for explicit coordinates the centre is
// the box's own centre); the offset through job_page_vector; the page box and
// height.  Returns 0 (nothing to draw on) when no page content stream is open.
int stamp_place(DocContext* ctx, StampPlacement* p, int32_t x, int32_t y, int32_t w, int32_t h, int32_t rotation,
                int32_t offset_x, int32_t offset_y, bool turn_box);
// Page-space coordinates of a stamp-space point.
float stamp_page_x(const StampPlacement* p, float u);
float stamp_page_y(const StampPlacement* p, float v);
// The pivot P: the placed box's centre in page space.
void stamp_pivot(const StampPlacement* p, float* px, float* py);
// Saves the graphics state; when turned, translates to P and turns by the
// effective rotation (drawing then goes relative to P).  1, or 0 with nothing
// written when the graphics-state stack is full.
int stamp_begin_drawing(DocContext* ctx, StampPlacement* p);
// The link rectangle: when turned, the turned box centred on P; otherwise
// (llx, lly) to (llx + w, lly + h).
void stamp_link_rect(const StampPlacement* p, float llx, float lly, float rect[4]);
// Adds the entry's link over rect (border "solid", width 0): kind 1 a URI, 2
// a page of this document (clamped into 1..page count; page 1 while the
// document has no page), 3 a file to launch
// ("\" turned into "/"), 4 a page of another PDF (below 1 becomes 1); kinds
// 1, 3 and 4 need a non-empty target.  1 when a link was added, else 0.
int stamp_add_link(DocContext* ctx, const float rect[4], int32_t link_kind, const char* link_target,
                   int32_t link_page);
// Restores the graphics state (when stamp_begin_drawing saved it), ends the
// open content stream and begins a new one, and gives every stream from the one open when drawing began to the one
// just ended the layer's placement flag (non-zero: before the page's own
// contents).
void stamp_finish(DocContext* ctx, const StampPlacement* p, int32_t layer);
// COLORREF to the three "rgb" components.
void stamp_colorref_rgb(uint32_t color, float* r, float* g, float* b);

// ---- page-building shapes (job handle; x from the left, y down from the top) --
// Coordinates 0..11399, width 1..1000, else 0; the ellipse and the rectangle
// also refuse x1 = x2 or y1 = y2.  A page of the job page size is begun when
// none is open (and stays open).  1 when drawn.
int stamp_draw_line(int handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, uint32_t color);
int stamp_draw_ellipse(int handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, uint32_t color,
                       int32_t fill, uint32_t fill_color);
int stamp_draw_rect(int handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, uint32_t color,
                    int32_t fill, uint32_t fill_color);
int stamp_draw_rect_alias(int handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width,
                          uint32_t color, int32_t fill, uint32_t fill_color);
// One curve piece of the ellipse (y down from the top), painted on its own.
void stamp_draw_curve(DocContext* ctx, float x0, float y0, float x1, float y1, float x2, float y2, int32_t width,
                      uint32_t color, int32_t fill, uint32_t fill_color);

// ---- pages from pictures ----------------------------------------------------
// One page per picture of a TIFF (every frame, or the job's image frames),
// JPEG or PNG file, each of its picture's size unless a page is open; other
// files go through the converter (engine/stamp/stamp_convert.h), which is
// not available by default.  1 added, 0 refused or failed (a TIFF frame that
// fails after earlier frames were added also gives 0; their pages stay), -1
// a picture of 14400 pixels or more.
int stamp_add_image_pages(int handle, const char* file_name);
// A raw bitmap in memory (rows of (width x bits + 7) / 8 bytes, top row
// first; bits 1, 8 or 24) as a page; length must hold every row.  1, or 0
// (bad handle or bits, a size of 0 or of 14400 or more, a short length, a
// failed open).
int stamp_add_raw_image_page(int handle, const void* data, int32_t width, int32_t height, int32_t bits,
                             int64_t length);
// The running program's folder followed by name, into out.  1, or 0 (out
// emptied) when the program's path cannot be read, name is null, empty or
// holds a "/", or the result is longer than a path may be (nothing is cut).
int stamp_program_folder_file(std::string& out, const char* name);
