// stamp: the stamp table of a document, the add operations and the placement,
// link and finishing steps that the shape, image and text drawers share.
#include "engine/stamp/stamp.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/content/annot.h"
#include "engine/content/content.h"
#include "engine/content/gstate.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/reader/job.h"
#include "engine/stamp/stamp_text.h"

namespace {

// Frees the three document-owned strings of an entry and nulls them, so a later free or reset of
// the same slot does not free them a second time.
void free_entry_strings(DocContext* ctx, StampEntry& e) {
    doc_free(ctx, e.file);
    doc_free(ctx, e.text);
    doc_free(ctx, e.link_target);
    e.file = e.text = e.link_target = nullptr;
}

// A copy of text owned by the document: true with *out set (null for a null
// text), false when memory runs out.
bool copy_text(DocContext* ctx, const char* text, char** out) {
    *out = nullptr;
    // A null text is not an error: *out is already null, and the caller stores null in the entry.
    if (!text) return true;
    const size_t n = std::strlen(text);
    // One byte more than the length holds the terminator, which the memcpy below copies along with
    // the text.
    auto* p = static_cast<char*>(doc_malloc(ctx, n + 1));
    if (!p) {
        // The memory error is raised here, so callers only pass the false on and do not raise it
        // again.
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return false;
    }
    std::memcpy(p, text, n + 1);
    *out = p;
    return true;
}

// The first free entry, the table doubled when none is free; null when the
// table cannot grow (it stays as it was).
StampEntry* free_entry(DocContext* ctx) {
    // stamp_record gives null when the document has no stamp record, and then no entry can be
    // handed out.
    StampRecord* r = stamp_record(ctx);
    if (!r) return nullptr;
    // Reuses the lowest free slot before growing, so the table grows only when every slot is in
    // use.
    for (int32_t i = 0; i < r->capacity; ++i)
        if (r->stamps[i].type == STAMP_FREE) return &r->stamps[i];
    const int32_t old_cap = r->capacity;
    // Above 1 << 24 slots the table stops growing, which keeps old_cap * 2 and the byte count far
    // from the int32_t limit.
    if (old_cap > (1 << 24)) return nullptr;
    // Example: capacity 0 starts at STAMP_INITIAL_CAPACITY; capacity 16 grows to 32, and slot 16
    // is returned.
    const int32_t cap = old_cap > 0 ? old_cap * 2 : STAMP_INITIAL_CAPACITY;
    // r->stamps and r->capacity change only after the grown block exists, so a failed growth
    // leaves both as they were.
    void* grown = doc_realloc(ctx, r->stamps, sizeof(StampEntry) * size_t(cap));
    if (!grown) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return nullptr;
    }
    r->stamps = static_cast<StampEntry*>(grown);
    // Only the new tail is zeroed, so the new slots hold null string pointers and stamp_table_free
    // can walk them with the used ones.
    std::memset(r->stamps + old_cap, 0, sizeof(StampEntry) * size_t(cap - old_cap));
    r->capacity = cap;
    return &r->stamps[old_cap];
}

// A free entry reset to `type`, holding document-owned copies of `text`
// (stored in the member `field`, when given) and of `link_target`.  Null
// when memory runs out: nothing is kept then and the table stays as it was.
StampEntry* claim_entry(DocContext* ctx, StampType type, const char* text, char* StampEntry::*field,
                        const char* link_target) {
    char* text_copy = nullptr;
    char* target_copy = nullptr;
    // Both copies are made before a slot is taken, so a failed copy leaves the table untouched;
    // when only the target copy fails, the text copy is freed.
    if (!copy_text(ctx, text, &text_copy) || !copy_text(ctx, link_target, &target_copy)) {
        doc_free(ctx, text_copy);
        return nullptr;
    }
    // free_entry may move the whole table, so no pointer into it taken earlier may be used after
    // this call.
    StampEntry* e = free_entry(ctx);
    if (!e) {
        doc_free(ctx, text_copy);
        doc_free(ctx, target_copy);
        return nullptr;
    }
    *e = StampEntry{};
    e->type = type;
    // field is a pointer to member, &StampEntry::file for images and &StampEntry::text for text;
    // shapes pass null for both field and text.
    if (field) e->*field = text_copy;
    e->link_target = target_copy;
    return e;
}

// The placement position codes -1 to -9 that job_place_box reads; any other value is an explicit
// coordinate.
bool is_code(int32_t v) { return v >= -9 && v <= -1; }

// Reads the first 10 bytes of a file: true when it gives them.
bool file_gives_ten_bytes(const char* name) {
    // Opened in binary mode so that no line-end translation changes the count of bytes read.
    std::FILE* f = std::fopen(name, "rb");
    if (!f) return false;
    unsigned char head[10];
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // A file shorter than ten bytes fails: a 4-byte file gives n == 4.
    return n == sizeof head;
}

}  // namespace

// ---- the table ------------------------------------------------------------

int stamp_table_reset(DocContext* ctx, StampRecord* r) {
    // Resetting frees the current table first, so every entry and its strings are dropped.
    if (!doc_valid(ctx) || !r) return 0;
    stamp_table_free(ctx, r);
    // Zeroed memory gives every new slot null string pointers.
    void* block = doc_calloc(ctx, sizeof(StampEntry) * STAMP_INITIAL_CAPACITY);
    if (!block) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return 0;
    }
    r->stamps = static_cast<StampEntry*>(block);
    r->capacity = STAMP_INITIAL_CAPACITY;
    return 1;
}

void stamp_table_free(DocContext* ctx, StampRecord* r) {
    if (!ctx || !r) return;
    // Walks every slot up to the capacity, used or not, freeing the strings each holds.
    for (int32_t i = 0; i < r->capacity; ++i) free_entry_strings(ctx, r->stamps[i]);
    doc_free(ctx, r->stamps);
    // Nulling the block and the capacity lets a later free or reset run over an empty table
    // instead of a freed one.
    r->stamps = nullptr;
    r->capacity = 0;
}

StampEntry* stamp_table(DocContext* ctx, int32_t* capacity) {
    // Zero is stored first, so a caller reads a capacity of 0 whenever null is returned.
    if (capacity) *capacity = 0;
    StampRecord* r = stamp_record(ctx);
    if (!r) return nullptr;
    if (capacity) *capacity = r->capacity;
    return r->stamps;
}

const StampEntry* stamp_entry(DocContext* ctx, int32_t index) {
    int32_t cap = 0;
    StampEntry* t = stamp_table(ctx, &cap);
    // Only the capacity bounds the index, so the entry returned may be a free slot.
    if (!t || index < 0 || index >= cap) return nullptr;
    return &t[index];
}

int32_t stamp_used_count(DocContext* ctx) {
    int32_t cap = 0;
    StampEntry* t = stamp_table(ctx, &cap);
    int32_t n = 0;
    // The comparison adds 1 for each slot in use and 0 for each free one.
    for (int32_t i = 0; t && i < cap; ++i) n += t[i].type != STAMP_FREE;
    return n;
}

// ---- adding ---------------------------------------------------------------

int stamp_add_shape_entry(DocContext* ctx, int32_t line_x, int32_t line_y, int32_t width, uint32_t color,
                          int32_t offset_x, int32_t offset_y, int32_t rotation, int32_t layer, int32_t scale_x,
                          int32_t scale_y) {
    if (!doc_valid(ctx)) return 0;
    // Shapes keep no strings: no text, no member and no link target are passed.
    StampEntry* e = claim_entry(ctx, STAMP_SHAPE, nullptr, nullptr, nullptr);
    if (!e) return 0;
    // A shape's position goes into line_x and line_y, not into x and y.
    e->line_x = line_x;
    e->line_y = line_y;
    e->width = width;
    e->color = color;
    e->offset_x = offset_x;
    e->offset_y = offset_y;
    e->rotation = rotation;
    e->layer = layer;
    e->scale_x = scale_x;
    e->scale_y = scale_y;
    return 1;
}

int stamp_add_image_entry(DocContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height, const char* file,
                          int32_t offset_x, int32_t offset_y, int32_t rotation, int32_t layer, int32_t scale_x,
                          int32_t scale_y, int32_t link_kind, const char* link_target, int32_t link_page) {
    if (!doc_valid(ctx)) return 0;
    StampEntry* e = claim_entry(ctx, STAMP_IMAGE, file, &StampEntry::file, link_target);
    if (!e) return 0;
    e->x = x;
    e->y = y;
    e->width = width;
    e->height = height;
    e->offset_x = offset_x;
    e->offset_y = offset_y;
    e->rotation = rotation;
    e->layer = layer;
    e->scale_x = scale_x;
    e->scale_y = scale_y;
    e->link_kind = link_kind;
    e->link_page = link_page;
    return 1;
}

int stamp_add_text_entry(DocContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height, const char* text,
                         uint32_t color, uint32_t text_flags, int32_t offset_x, int32_t offset_y, int32_t rotation,
                         int32_t layer, int32_t outline, const char* font_name, int32_t font_size,
                         int32_t link_kind, const char* link_target, int32_t link_page) {
    if (!doc_valid(ctx)) return 0;
    StampEntry* e = claim_entry(ctx, STAMP_TEXT, text, &StampEntry::text, link_target);
    if (!e) return 0;
    e->x = x;
    e->y = y;
    e->width = width;
    e->height = height;
    e->color = color;
    e->text_flags = text_flags;
    e->offset_x = offset_x;
    e->offset_y = offset_y;
    e->rotation = rotation;
    e->layer = layer;
    e->outline = outline;
    if (font_name) {
        // strnlen bounds the copy to STAMP_FONT_NAME_SIZE - 1 bytes, so a longer name is cut and
        // the terminator always fits; with a null name the field stays empty from the reset.
        const size_t n = strnlen(font_name, STAMP_FONT_NAME_SIZE - 1);
        std::memcpy(e->font_name, font_name, n);
        e->font_name[n] = '\0';
    }
    e->font_size = font_size;
    e->link_kind = link_kind;
    e->link_page = link_page;
    return 1;
}

int stamp_add_shape(int handle, int32_t x, int32_t y, int32_t width, uint32_t color, int32_t offset_x,
                    int32_t offset_y, int32_t rotation, int32_t layer, int32_t scale_x, int32_t scale_y) {
    DocContext* ctx = job_handle_lookup(handle);
    if (!doc_valid(ctx)) return 0;
    // Coordinates at or beyond STAMP_COORD_LIMIT are refused; the negative position codes pass
    // this test.
    if (x >= STAMP_COORD_LIMIT || y >= STAMP_COORD_LIMIT) return 0;
    // The width is held to 1..1000: 0 becomes 1 and 5000 becomes 1000.
    if (width < 1) width = 1;
    if (width > 1000) width = 1000;
    // Colour 0 is stored as 0x010101, each of the three colour bytes set to 1.
    if (color == 0) color = 0x010101;
    // One turn is added, so -90 becomes 270.
    if (rotation < 0) rotation += 360;
    return stamp_add_shape_entry(ctx, x, y, width, color, offset_x, offset_y, rotation, layer, scale_x, scale_y);
}

int stamp_add_image(int handle, int32_t x, int32_t y, int32_t width, int32_t height, const char* file,
                    int32_t offset_x, int32_t offset_y, int32_t rotation, int32_t layer, int32_t scale_x,
                    int32_t scale_y, int32_t link_kind, const char* link_target, int32_t link_page) {
    DocContext* ctx = job_handle_lookup(handle);
    if (!doc_valid(ctx)) return 0;
    if (!file) return 0;
    // An oversized image returns -1, apart from the 0 of the other failures, and is caught before
    // the file is opened.
    if (width >= STAMP_SIZE_LIMIT || height >= STAMP_SIZE_LIMIT) return -1;
    // The file is checked before any entry is claimed, so an unreadable file leaves the table
    // unchanged.
    if (!file_gives_ten_bytes(file)) return 0;
    if (rotation < 0) rotation += 360;
    return stamp_add_image_entry(ctx, x, y, width, height, file, offset_x, offset_y, rotation, layer, scale_x,
                                 scale_y, link_kind, link_target, link_page);
}

// ---- drawing the table ------------------------------------------------------

int stamp_draw_all(DocContext* ctx) {
    int32_t cap = 0;
    // Without a table nothing is drawn and 0 is returned.
    if (!stamp_table(ctx, &cap)) return 0;
    int drawn = 0;
    // The drawers add no entries, but index the table afresh every time all
    // the same: nothing here keeps a pointer across a drawer.
    for (int32_t i = 0; i < cap; ++i) {
        // The entry is fetched by index on each pass, so no pointer is held across a drawer call.
        const StampEntry* e = stamp_entry(ctx, i);
        if (!e) break;
        int r = 0;
        switch (e->type) {
            case STAMP_SHAPE:
                r = stamp_render_shape(ctx, e->line_x, e->line_y, e->width, e->color, e->offset_x, e->offset_y,
                                       e->rotation, e->layer, e->scale_x, e->scale_y);
                break;
            case STAMP_IMAGE:
                r = stamp_render_image(ctx, e->x, e->y, e->width, e->height, e->file, e->offset_x, e->offset_y,
                                       e->rotation, e->layer, e->scale_x, e->scale_y, e->link_kind,
                                       e->link_target, e->link_page);
                break;
            case STAMP_TEXT:
                r = stamp_render_text(ctx, e->x, e->y, e->width, e->height, e->text, e->color, e->text_flags,
                                      e->offset_x, e->offset_y, e->rotation, e->layer, e->outline, e->font_name,
                                      e->font_size, e->link_kind, e->link_target, e->link_page);
                break;
            default:
                break;
        }
        // Only a drawer result of exactly 1 counts; 0 and any other value are treated as not
        // drawn.
        if (r == 1) ++drawn;
    }
    return drawn;
}

// ---- placement --------------------------------------------------------------

int32_t stamp_effective_rotation(DocContext* ctx, int32_t rotation) {
    // Whole turns change nothing; dropping them keeps the sum in range.
    const int32_t drawn = doc_valid(ctx) ? ctx->page_defaults.drawn_rotation % 360 : 0;
    // Example: rotation 450 on a page drawn at 90 gives (90 + 90) % 360 = 180; each remainder
    // keeps its sign, so the result lies in -359..359.
    return (rotation % 360 + drawn) % 360;
}

int32_t stamp_truncate(double v) {
    // v == v is false only for NaN, which becomes 0.
    if (!(v == v)) return 0;
    // Values beyond the limit are clamped rather than wrapped, so a huge coordinate stays on the
    // same side of the page.
    if (v > double(STAMP_MAX_EXTENT)) return STAMP_MAX_EXTENT;
    if (v < -double(STAMP_MAX_EXTENT)) return -STAMP_MAX_EXTENT;
    return static_cast<int32_t>(v);
}

int stamp_place(DocContext* ctx, StampPlacement* p, int32_t x, int32_t y, int32_t w, int32_t h, int32_t rotation,
                int32_t offset_x, int32_t offset_y, bool turn_box) {
    if (!doc_valid(ctx) || !p) return 0;
    *p = StampPlacement{};
    // A first_stream of -1 tells stamp_finish that no stream was recorded, whatever the early
    // return.
    p->first_stream = -1;
    // A stamp is drawn into the open content stream of a page; anywhere else
    // it would write operators outside any stream.
    if (doc_scope(ctx) != DOC_SCOPE_PAGE || !ctx->in_stream || ctx->content_count < 1) return 0;
    // The open stream is the last one, so the stamp's content begins there.
    p->first_stream = ctx->content_count - 1;
    p->rotation = stamp_effective_rotation(ctx, rotation);
    // The sizes pass through double and are clamped to STAMP_MAX_EXTENT before any arithmetic uses
    // them.
    w = stamp_truncate(w);
    h = stamp_truncate(h);
    p->w0 = w;
    p->h0 = h;
    // The unturned size stays in w0 and h0; only when the caller asks is the box widened to its
    // turned extent.
    if (turn_box && p->rotation != 0) {
        float fw = float(w), fh = float(h);
        job_rotated_extent(&fw, &fh, float(p->rotation));
        // The turned extent of a quarter turn is exact; float noise must not
        // truncate 100 to 99.
        w = stamp_truncate(double(fw) + 0.001);
        h = stamp_truncate(double(fh) + 0.001);
    }
    p->w = w;
    p->h = h;
    // Explicit coordinates far off the page stay far off it, within a range
    // that the placement arithmetic cannot overflow.
    int32_t px = is_code(x) ? x : stamp_truncate(x), py = is_code(y) ? y : stamp_truncate(y), cx = 0, cy = 0;
    job_place_box(ctx, w, h, 1, 1, &px, &py, &cx, &cy);
    // An explicit corner turns around the box's own centre (the placement
    // rule's centre of an explicit box is that of a box at the margins).
    if (!is_code(x)) cx = stamp_truncate(double(px) + w / 2);
    if (!is_code(y)) cy = stamp_truncate(double(py) + h / 2);
    p->x = px;
    p->y = py;
    p->cx = cx;
    p->cy = cy;
    // The offset is turned with the page rotation into dx and dy, which the page-space helpers
    // below add.
    job_page_vector(ctx, float(offset_x), float(offset_y), &p->dx, &p->dy);
    p->left = float(ctx->page_defaults.page_box_left);
    p->bottom = float(ctx->page_defaults.page_box_bottom);
    p->height = ctx->page_defaults.page_height;
    return 1;
}

// Placement x grows rightward from the page box's left edge, shifted by the turned offset.
float stamp_page_x(const StampPlacement* p, float u) { return p->left + p->dx + u; }

// Placement y runs down from the top: with height 792, bottom 0 and dy 0, v = 100 becomes page y
// 692.
float stamp_page_y(const StampPlacement* p, float v) { return p->bottom + p->dy + p->height - v; }

// The pivot is the box centre cx, cy carried into page space; rotation and rotated links both turn
// around it.
void stamp_pivot(const StampPlacement* p, float* px, float* py) {
    *px = stamp_page_x(p, float(p->cx));
    *py = stamp_page_y(p, float(p->cy));
}

int stamp_begin_drawing(DocContext* ctx, StampPlacement* p) {
    if (!doc_valid(ctx) || !p) return 0;
    // The level is compared after the save: if it did not rise by exactly one, saved stays 0 and
    // stamp_finish will not restore.
    const int32_t level = ctx->draw.gstate_level;
    gs_save(ctx);
    if (ctx->draw.gstate_level != level + 1) return 0;
    p->saved = 1;
    // Translating to the pivot and then rotating makes the drawer's coordinates relative to the
    // box centre.
    if (p->rotation != 0) {
        float px, py;
        stamp_pivot(p, &px, &py);
        gs_translate(ctx, px, py);
        gs_rotate(ctx, float(p->rotation));
    }
    return 1;
}

void stamp_link_rect(const StampPlacement* p, float llx, float lly, float rect[4]) {
    // A rotated link is the turned box centred on the pivot: pivot (300, 400) with w 100 and h 50
    // gives 250, 375, 350, 425.
    if (p->rotation != 0) {
        float px, py;
        stamp_pivot(p, &px, &py);
        rect[0] = px - float(p->w) / 2;
        rect[1] = py - float(p->h) / 2;
        rect[2] = px + float(p->w) / 2;
        rect[3] = py + float(p->h) / 2;
        return;
    }
    // Unrotated, the caller's lower-left corner and the box size give the rectangle.
    rect[0] = llx;
    rect[1] = lly;
    rect[2] = llx + float(p->w);
    rect[3] = lly + float(p->h);
}

int stamp_add_link(DocContext* ctx, const float rect[4], int32_t link_kind, const char* link_target,
                   int32_t link_page) {
    if (!doc_valid(ctx) || !rect) return 0;
    // An empty target counts as none, so URI, launch and remote links are then refused.
    const bool has_target = link_target && link_target[0];
    switch (link_kind) {
        case STAMP_LINK_URI:
            if (!has_target) return 0;
            annot_set_border_style(ctx, "solid", 0);
            return link_add_uri(ctx, rect[0], rect[1], rect[2], rect[3], link_target);
        case STAMP_LINK_PAGE: {
            // The document's pages: those it writes, or those of the file it
            // rewrites when that is more.
            int32_t count = ctx->page_count > ctx->rd.page_count ? ctx->page_count : ctx->rd.page_count;
            if (count < 1) count = 1;
            // The page is clamped: 0 becomes 1, and 50 in a 10-page document becomes 10.
            int32_t page = link_page < 1 ? 1 : link_page > count ? count : link_page;
            annot_set_border_style(ctx, "solid", 0);
            return link_add_local_page(ctx, rect[0], rect[1], rect[2], rect[3], page, "retain");
        }
        case STAMP_LINK_LAUNCH: {
            if (!has_target) return 0;
            // A copy is changed so the caller's target stays as it is: a\b.pdf becomes a/b.pdf.
            std::string file(link_target);
            for (char& c : file)
                if (c == '\\') c = '/';
            annot_set_border_style(ctx, "solid", 0);
            return link_add_launch(ctx, rect[0], rect[1], rect[2], rect[3], file.c_str());
        }
        case STAMP_LINK_REMOTE: {
            if (!has_target) return 0;
            // The other file's page count is not known here: only pages below
            // 1 are raised to 1.
            const int32_t page = link_page < 1 ? 1 : link_page;
            annot_set_border_style(ctx, "solid", 0);
            return link_add_remote_pdf(ctx, rect[0], rect[1], rect[2], rect[3], link_target, page, nullptr);
        }
        default:
            return 0;
    }
}

void stamp_finish(DocContext* ctx, const StampPlacement* p, int32_t layer) {
    if (!doc_valid(ctx) || !p) return;
    // The state is restored only when stamp_begin_drawing saved it, so the save and restore always
    // pair.
    if (p->saved) gs_restore(ctx);
    if (!ctx->in_stream || p->first_stream < 0) return;
    // Ending the stream fixes the content count; every stream from first_stream to the last gets
    // the layer mark, then a new stream is opened so later drawing still has one.
    doc_end_contents(ctx);
    const int32_t last = ctx->content_count - 1;
    // The content capacity also bounds the loop, so the flags are never written past their array.
    for (int32_t i = p->first_stream; i <= last && i < ctx->content_capacity; ++i)
        ctx->content_flags[i] = layer != 0 ? 1 : 0;
    doc_begin_contents(ctx);
}

void stamp_colorref_rgb(uint32_t color, float* r, float* g, float* b) {
    // The factor is 1 / 255, so 0xFF maps to 1.0: colour 0x0000FF gives r 1, g 0 and b 0.
    constexpr float k = 0.00392156862745098f;
    *r = float(color & 0xFF) * k;
    *g = float((color >> 8) & 0xFF) * k;
    *b = float((color >> 16) & 0xFF) * k;
}
