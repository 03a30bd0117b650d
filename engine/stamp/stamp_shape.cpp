// stamp_shape: lines, rectangles and ellipses on the page a job builds, and
// the shape stamp (a straight line sized by a share of the page) drawn on the
// page being written.
#include <cstdint>

#include "engine/content/color.h"
#include "engine/content/gstate.h"
#include "engine/content/path.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/reader/job.h"
#include "engine/stamp/stamp.h"

namespace {

constexpr int32_t kBegunByShape = 3;

bool coord_ok(int32_t v) { return v >= 0 && v < STAMP_COORD_LIMIT; }
bool width_ok(int32_t w) { return w >= 1 && w <= 1000; }

// The job's document with a page open for drawing: the open page, or a new
// page of the job page size that stays open for the next operation.  Null
// for a bad handle or when no page can be begun.
DocContext* page_for_shape(int handle) {
    DocContext* ctx = job_handle_lookup(handle);
    if (!doc_valid(ctx)) return nullptr;
    if (doc_scope(ctx) == DOC_SCOPE_PAGE && ctx->in_stream) return ctx;
    PageDefaults& j = ctx->page_defaults;
    if (!doc_begin_page(ctx, j.page_width, j.page_height)) return nullptr;
    j.page_open = 1;
    j.page_begun_by = kBegunByShape;
    return ctx;
}

// Page space of the page-building shapes: x from the left edge, y down from
// the top edge of the job page.
float page_x(const DocContext* ctx, float x) { return float(ctx->page_defaults.page_box_left) + x; }
float page_y(const DocContext* ctx, float y) {
    return float(ctx->page_defaults.page_box_bottom) + ctx->page_defaults.page_height - y;
}

// Saves the state and sets the colours and the line width: true when the
// state was saved (a full graphics-state stack draws nothing).
bool begin_paint(DocContext* ctx, int32_t width, uint32_t color, int32_t fill, uint32_t fill_color) {
    const int32_t level = ctx->draw.gstate_level;
    gs_save(ctx);
    if (ctx->draw.gstate_level != level + 1) return false;
    float r, g, b;
    stamp_colorref_rgb(color, &r, &g, &b);
    color_set(ctx, "stroke", "rgb", r, g, b, 0);
    if (fill) {
        stamp_colorref_rgb(fill_color, &r, &g, &b);
        color_set(ctx, "fill", "rgb", r, g, b, 0);
    }
    gs_set_line_width(ctx, float(width));
    return true;
}

void end_paint(DocContext* ctx, int32_t fill) {
    if (fill)
        path_fill_stroke(ctx);
    else
        path_stroke(ctx);
    gs_restore(ctx);
}

struct Box {
    int32_t left, right, top, bottom;
};

Box box_of(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return Box{x1 < x2 ? x1 : x2, x1 < x2 ? x2 : x1, y1 < y2 ? y1 : y2, y1 < y2 ? y2 : y1};
}

bool box_args_ok(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width) {
    return coord_ok(x1) && coord_ok(y1) && coord_ok(x2) && coord_ok(y2) && width_ok(width) && x1 != x2 &&
           y1 != y2;
}

// The page a rectangle or ellipse over the box of two corners is drawn on,
// with the box in *b; null when the job, the arguments or the page refuse it.
DocContext* page_for_box_shape(int handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, Box* b) {
    if (!doc_valid(job_handle_lookup(handle))) return nullptr;
    if (!box_args_ok(x1, y1, x2, y2, width)) return nullptr;
    DocContext* ctx = page_for_shape(handle);
    if (!ctx) return nullptr;
    *b = box_of(x1, y1, x2, y2);
    return ctx;
}

}  // namespace

int stamp_draw_line(int handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, uint32_t color) {
    if (!doc_valid(job_handle_lookup(handle))) return 0;
    if (!coord_ok(x1) || !coord_ok(y1) || !coord_ok(x2) || !coord_ok(y2) || !width_ok(width)) return 0;
    DocContext* ctx = page_for_shape(handle);
    if (!ctx) return 0;
    if (!begin_paint(ctx, width, color, 0, 0)) return 0;
    path_move_to(ctx, page_x(ctx, float(x1)), page_y(ctx, float(y1)));
    path_line_to(ctx, page_x(ctx, float(x2)), page_y(ctx, float(y2)));
    end_paint(ctx, 0);
    return 1;
}

int stamp_draw_rect(int handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, uint32_t color,
                    int32_t fill, uint32_t fill_color) {
    Box b{};
    DocContext* ctx = page_for_box_shape(handle, x1, y1, x2, y2, width, &b);
    if (!ctx) return 0;
    if (!begin_paint(ctx, width, color, fill, fill_color)) return 0;
    // From the top-right corner with a negative width and height: the
    // rectangle covers the box.
    path_rect(ctx, page_x(ctx, float(b.right)), page_y(ctx, float(b.top)), float(b.left - b.right),
              float(b.top - b.bottom));
    end_paint(ctx, fill);
    return 1;
}

int stamp_draw_rect_alias(int handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width,
                          uint32_t color, int32_t fill, uint32_t fill_color) {
    return stamp_draw_rect(handle, x1, y1, x2, y2, width, color, fill, fill_color);
}

void stamp_draw_curve(DocContext* ctx, float x0, float y0, float x1, float y1, float x2, float y2, int32_t width,
                      uint32_t color, int32_t fill, uint32_t fill_color) {
    if (!doc_valid(ctx) || doc_scope(ctx) != DOC_SCOPE_PAGE || !ctx->in_stream) return;
    if (!begin_paint(ctx, width, color, fill, fill_color)) return;
    const float sx = page_x(ctx, x0), sy = page_y(ctx, y0);
    path_move_to(ctx, sx, sy);
    path_curve_to(ctx, sx, sy, page_x(ctx, x1), page_y(ctx, y1), page_x(ctx, x2), page_y(ctx, y2));
    end_paint(ctx, fill);
}

int stamp_draw_ellipse(int handle, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, uint32_t color,
                       int32_t fill, uint32_t fill_color) {
    Box b{};
    DocContext* ctx = page_for_box_shape(handle, x1, y1, x2, y2, width, &b);
    if (!ctx) return 0;
    const float l = float(b.left), r = float(b.right), t = float(b.top), bo = float(b.bottom);
    const float cx = (l + r) / 2, cy = (t + bo) / 2;
    stamp_draw_curve(ctx, r, cy, r, bo, cx, bo, width, color, fill, fill_color);
    stamp_draw_curve(ctx, cx, bo, l, bo, l, cy, width, color, fill, fill_color);
    stamp_draw_curve(ctx, l, cy, l, t, cx, t, width, color, fill, fill_color);
    stamp_draw_curve(ctx, cx, t, r, t, r, cy, width, color, fill, fill_color);
    return 1;
}

int stamp_render_shape(DocContext* ctx, int32_t line_x, int32_t line_y, int32_t width, uint32_t color,
                       int32_t offset_x, int32_t offset_y, int32_t rotation, int32_t layer, int32_t scale_x,
                       int32_t scale_y) {
    if (!doc_valid(ctx)) return 0;
    const PageDefaults& j = ctx->page_defaults;
    // The length follows the page as the reader sees it: on a quarter-turned
    // page its width is the stored height.
    const bool quarter = j.drawn_rotation == 90 || j.drawn_rotation == 270;
    const float seen_w = quarter ? j.page_height : j.page_width;
    const float seen_h = quarter ? j.page_width : j.page_height;
    int32_t length;
    if (scale_y > 0)
        length = stamp_truncate(double(seen_h) * scale_y * 0.01);
    else if (scale_x > 0)
        length = stamp_truncate(double(seen_w) * scale_x * 0.01);
    else
        length = stamp_truncate(seen_w);

    // The line's box is length x width, turned with the stamp so that a
    // position code names where the reader sees the line.
    StampPlacement p;
    if (!stamp_place(ctx, &p, line_x, line_y, length, width, rotation, offset_x, offset_y, true)) return 0;
    if (!stamp_begin_drawing(ctx, &p)) return 0;
    float r, g, b;
    stamp_colorref_rgb(color, &r, &g, &b);
    color_set(ctx, "stroke", "rgb", r, g, b, 0);
    gs_set_line_width(ctx, float(width));
    if (p.rotation != 0) {
        // Turned around P, the box's centre: the line runs through it.
        path_move_to(ctx, -float(length) / 2, 0);
        path_line_to(ctx, float(length) / 2, 0);
    } else {
        // Along the middle of its box, so that the whole stroke lies in it.
        const float x0 = stamp_page_x(&p, float(p.x));
        const float y0 = stamp_page_y(&p, float(p.y) + float(width) / 2);
        path_move_to(ctx, x0, y0);
        path_line_to(ctx, x0 + float(length), y0);
    }
    path_stroke(ctx);
    stamp_finish(ctx, &p, layer);
    return 1;
}
