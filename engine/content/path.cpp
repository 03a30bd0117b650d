// path: path construction, arcs and circles, painting and clipping.
#include "engine/content/path.h"

#include <cmath>

#include "engine/content/content.h"
#include "engine/core/doc.h"
#include "engine/core/out.h"
#include "engine/core/param_fields.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kBuildScopes = DOC_SCOPE_PAGE | DOC_SCOPE_PATTERN | DOC_SCOPE_TEMPLATE | DOC_SCOPE_PATH;

GeometryState* geometry(DocContext* ctx) {
    ContentRecord* r = content_record(ctx);
    if (!r) return nullptr;
    const int level = ctx->draw.gstate_level;
    if (level < 0 || level >= GS_LEVELS) return nullptr;
    return &r->geometry[level];
}

bool in_path(const DocContext* ctx) { return doc_scope(ctx) == DOC_SCOPE_PATH; }

// The current point is kept in the level's geometry and mirrored into core's
// parameter fields, where the "currentx" and "currenty" parameters read it.
void set_current(DocContext* ctx, GeometryState* g, float x, float y) {
    g->current_x = x;
    g->current_y = y;
    ParamPoint* p = param_current_point(ctx);
    p->x = x;
    p->y = y;
}

GeometryState* enter(DocContext* ctx, int mask, const char* what) {
    if (!doc_valid(ctx)) return nullptr;
    doc_check_scope(ctx, mask, what);
    if (!content_in_stream_scope(ctx)) return nullptr;
    return geometry(ctx);
}

float radians(double degrees) { return static_cast<float>(degrees * kPi / 180.0); }

// Writes one painting operator: the nonzero or even-odd form by the fill rule.
void paint(DocContext* ctx, const char* nonzero, const char* evenodd, const char* what) {
    if (!doc_valid(ctx)) return;
    if (!in_path(ctx)) {
        doc_scope_error(ctx, what);
        return;
    }
    // A fill_rule of 1 picks the even-odd form and any other value picks the nonzero one. Stroke,
    // end and close-stroke pass the same operator twice, so the rule does not affect them.
    out_puts(ctx, ctx->fill_rule == 1 ? evenodd : nonzero);
    // Painting always ends the path: path_leave pops the path scope and resets the current point
    // to (0, 0).
    path_leave(ctx);
}

// A sweep of more than two turns draws the same outline as the sweep less an
// even number of turns (and keeps the winding parity): arcs are cut down to
// at most three turns so that the number of pieces stays bounded.
double bound_sweep(double sweep) {
    // The result lies in (360, 1080], so an arc is never cut into more than twelve 90-degree
    // pieces. For a sweep of 1500, floor(1140 / 720) = 1 and the result is 780. For 1081 it gives
    // 361.
    if (sweep > 1080) sweep -= 720.0 * std::floor((sweep - 360) / 720);
    return sweep;
}

// Starts the arc at angle a: a line to the start point when a path is being
// built (unless the current point is already there), else a move.
void arc_start(DocContext* ctx, GeometryState* g, float x, float y, float r, float a) {
    const float ar = radians(a);
    const float px = x + r * static_cast<float>(std::cos(double(ar)));
    const float py = y + r * static_cast<float>(std::sin(double(ar)));
    // Inside a path, a start point equal to the current point adds no zero-length line. Outside a
    // path, path_move_to opens one.
    if (in_path(ctx)) {
        if (g->current_x != px || g->current_y != py) path_line_to(ctx, px, py);
    } else {
        path_move_to(ctx, px, py);
    }
}

}  // namespace

// Any open text object is ended before the path scope is pushed. A call while already in a path
// does nothing.
void path_enter(DocContext* ctx) {
    if (!doc_valid(ctx) || in_path(ctx)) return;
    content_end_text_object(ctx);
    // The scope stack holds indices 0 to 3. When it is full, the path scope is not pushed, so
    // later path-only calls fail their scope check.
    if (ctx->scope_index >= 3) return;  // stack full: not pushed
    ctx->scope_index++;
    ctx->scope[ctx->scope_index] = DOC_SCOPE_PATH;
}

void path_leave(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    // Only a path scope is popped, and never below index 0. The current point is cleared even when
    // no path was open.
    if (in_path(ctx) && ctx->scope_index > 0) ctx->scope_index--;
    if (GeometryState* g = geometry(ctx)) set_current(ctx, g, 0, 0);
}

void path_move_to(DocContext* ctx, float x, float y) {
    GeometryState* g = enter(ctx, kBuildScopes, "path_move_to");
    if (!g) return;
    // Move and rect record the subpath start that path_close returns to. A move inside an open
    // path just adds an "m", because path_enter is then a no-op.
    set_current(ctx, g, x, y);
    g->start_x = x;
    g->start_y = y;
    path_enter(ctx);
    out_printf(ctx, "%f %f m ", double(x), double(y));
}

void path_line_to(DocContext* ctx, float x, float y) {
    GeometryState* g = enter(ctx, DOC_SCOPE_PATH, "path_line_to");
    if (!g) return;
    out_printf(ctx, "%f %f l ", double(x), double(y));
    set_current(ctx, g, x, y);
}

void path_curve_to(DocContext* ctx, float x1, float y1, float x2, float y2, float x3, float y3) {
    GeometryState* g = enter(ctx, DOC_SCOPE_PATH, "path_curve_to");
    if (!g) return;
    // When the second control point equals the end point, the shorter "y" operator is written. It
    // takes only the first control point and the end point.
    if (x2 == x3 && y2 == y3)
        out_printf(ctx, "%f %f %f %f y ", double(x1), double(y1), double(x3), double(y3));
    else
        out_printf(ctx, "%f %f %f %f %f %f c ", double(x1), double(y1), double(x2), double(y2), double(x3),
                   double(y3));
    set_current(ctx, g, x3, y3);
}

void path_rect(DocContext* ctx, float x, float y, float width, float height) {
    GeometryState* g = enter(ctx, kBuildScopes, "path_rect");
    if (!g) return;
    set_current(ctx, g, x, y);
    g->start_x = x;
    g->start_y = y;
    path_enter(ctx);
    out_printf(ctx, "%f %f %f %f re ", double(x), double(y), double(width), double(height));
}

void path_close(DocContext* ctx) {
    GeometryState* g = enter(ctx, DOC_SCOPE_PATH, "path_close");
    if (!g) return;
    out_puts(ctx, "h ");
    set_current(ctx, g, g->start_x, g->start_y);
}

void path_arc_segment(DocContext* ctx, float x, float y, float r, float a1, float a2) {
    // h is half the sweep in radians, and k = 4/3·(1 − cos h)/sin h. For a 90-degree piece, h =
    // π/4, and k ≈ 4/3·0.2929/0.7071 ≈ 0.5523. The arc callers never pass a zero sweep, where sin
    // h would be 0.
    const double h = (double(a2) - double(a1)) / 2 * kPi / 180.0;
    const float k = static_cast<float>(4.0 / 3.0 * (1 - std::cos(h)) / std::sin(h));
    const float r1 = radians(a1), r2 = radians(a2);
    const float c1 = static_cast<float>(std::cos(double(r1))), s1 = static_cast<float>(std::sin(double(r1)));
    const float c2 = static_cast<float>(std::cos(double(r2))), s2 = static_cast<float>(std::sin(double(r2)));
    // Each control point lies k·r along the tangent from its end of the arc. The curve's end point
    // becomes the new current point.
    path_curve_to(ctx, x + r * (c1 - k * s1), y + r * (s1 + k * c1), x + r * (c2 + k * s2), y + r * (s2 - k * c2),
                  x + r * c2, y + r * s2);
}

void path_arc_ccw(DocContext* ctx, float x, float y, float radius, float start, float end) {
    GeometryState* g = enter(ctx, kBuildScopes, "path_arc_ccw");
    if (!g || !std::isfinite(start) || !std::isfinite(end)) return;
    arc_start(ctx, g, x, y, radius, start);
    double a = start, b = end;
    // The end is raised by whole turns above the start. For example, start 350 and end 10 give b =
    // 370, a 20-degree sweep. Start 0 and end 360 stay a full circle.
    if (b < a) b += 360.0 * std::ceil((a - b) / 360.0);
    // Equal angles draw only the start point, from arc_start.
    if (b == a) return;
    b = a + bound_sweep(b - a);
    double s = a;
    // A 200-degree sweep from 0 becomes the pieces 0–90, 90–180 and 180–200. The last piece is at
    // most 90 degrees.
    while (b - s > 90) {
        path_arc_segment(ctx, x, y, radius, float(s), float(s + 90));
        s += 90;
    }
    path_arc_segment(ctx, x, y, radius, float(s), float(b));
}

void path_arc_cw(DocContext* ctx, float x, float y, float radius, float start, float end) {
    GeometryState* g = enter(ctx, kBuildScopes, "path_arc_cw");
    if (!g || !std::isfinite(start) || !std::isfinite(end)) return;
    arc_start(ctx, g, x, y, radius, start);
    double a = start, b = end;
    // This mirrors path_arc_ccw. The start is raised above the end, and the pieces step downward
    // by 90 degrees.
    if (a < b) a += 360.0 * std::ceil((b - a) / 360.0);
    if (a == b) return;
    a = b + bound_sweep(a - b);
    double s = a;
    while (s - b > 90) {
        path_arc_segment(ctx, x, y, radius, float(s), float(s - 90));
        s -= 90;
    }
    path_arc_segment(ctx, x, y, radius, float(s), float(b));
}

void path_circle(DocContext* ctx, float x, float y, float r) {
    GeometryState* g = enter(ctx, kBuildScopes, "path_circle");
    // !(r >= 0) rejects both negative and NaN radii.
    if (!g || !(r >= 0)) return;
    // The factor is the 90-degree k of path_arc_segment. It gives four quarter curves that run
    // counterclockwise from (x + r, y).
    const float k = r * 0.5522848f;
    path_move_to(ctx, x + r, y);
    path_curve_to(ctx, x + r, y + k, x + k, y + r, x, y + r);
    path_curve_to(ctx, x - k, y + r, x - r, y + k, x - r, y);
    path_curve_to(ctx, x - r, y - k, x - k, y - r, x, y - r);
    path_curve_to(ctx, x + k, y - r, x + r, y - k, x + r, y);
    // Closing returns the current point to the circle's start, (x + r, y).
    path_close(ctx);
}

// Each wrapper passes its nonzero and even-odd operators and its name, which is used in the scope
// error.
void path_end(DocContext* ctx) { paint(ctx, "n ", "n ", "path_end"); }
void path_stroke(DocContext* ctx) { paint(ctx, "S ", "S ", "path_stroke"); }
void path_close_stroke(DocContext* ctx) { paint(ctx, "s ", "s ", "path_close_stroke"); }
void path_fill(DocContext* ctx) { paint(ctx, "f ", "f* ", "path_fill"); }
void path_fill_stroke(DocContext* ctx) { paint(ctx, "B ", "B* ", "path_fill_stroke"); }
void path_close_fill_stroke(DocContext* ctx) { paint(ctx, "b ", "b* ", "path_close_fill_stroke"); }
void path_clip(DocContext* ctx) { paint(ctx, "W n ", "W* n ", "path_clip"); }
