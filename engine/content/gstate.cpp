// gstate: graphics-state stack, matrices and line settings.
#include "engine/content/gstate.h"

#include <cmath>
#include <cstring>

#include "engine/content/color.h"
#include "engine/content/content.h"
#include "engine/core/doc.h"
#include "engine/core/out.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The scopes passed to doc_check_scope; the path scope is not among them, although
// content_in_stream_scope, as declared, also admits it, so the two tests do not cover the same
// set.
constexpr int kContentScopes = DOC_SCOPE_PAGE | DOC_SCOPE_PATTERN | DOC_SCOPE_TEMPLATE;

// The current level's geometry, or null (bad document, no memory).
GeometryState* level_geometry(DocContext* ctx) {
    // The level comes from core (ctx->draw), not from the record, so the range test is what keeps
    // the index inside the fixed array of GS_LEVELS entries.
    ContentRecord* r = content_record(ctx);
    if (!r) return nullptr;
    int level = ctx->draw.gstate_level;
    if (level < 0 || level >= GS_LEVELS) return nullptr;
    return &r->geometry[level];
}

// Common entry test: a usable document whose content stream is open.  The
// scope test itself is not reported (a call in another scope goes on), but
// nothing may be written outside a content stream.
GeometryState* enter(DocContext* ctx, const char* what) {
    // doc_valid comes first so that the scope check only ever sees a usable document. The returned
    // geometry pointer serves the callers both as permission to write and as the state to update.
    if (!doc_valid(ctx)) return nullptr;
    doc_check_scope(ctx, kContentScopes, what);
    if (!content_in_stream_scope(ctx)) return nullptr;
    return level_geometry(ctx);
}

// Goes through gs_apply_matrix, so an identity matrix writes nothing and any other writes "cm" and
// updates the CTM.
void apply(DocContext* ctx, float a, float b, float c, float d, float e, float f) {
    const float m[6] = {a, b, c, d, e, f};
    gs_apply_matrix(ctx, m);
}

}  // namespace

// The comparison is exact: a matrix that is off by rounding is not the identity and is written.
bool gs_matrix_is_identity(const float m[6]) {
    return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0;
}

// Every entry of n feeds two results, so all six are computed before any is stored. Example: m =
// (1 0 0 1 5 0), a translation, and n = (2 0 0 2 0 0), a scale, give e = 5*2 = 10 and n = (2 0 0 2
// 10 0).
void gs_matrix_multiply(const float m[6], float n[6]) {
    const float a = m[0] * n[0] + m[1] * n[2];
    const float b = m[0] * n[1] + m[1] * n[3];
    const float c = m[2] * n[0] + m[3] * n[2];
    const float d = m[2] * n[1] + m[3] * n[3];
    const float e = m[4] * n[0] + m[5] * n[2] + n[4];
    const float f = m[4] * n[1] + m[5] * n[3] + n[5];
    n[0] = a;
    n[1] = b;
    n[2] = c;
    n[3] = d;
    n[4] = e;
    n[5] = f;
}

void gs_apply_matrix(DocContext* ctx, const float m[6]) {
    // The identity test comes before the text object is closed, so an identity matrix leaves an
    // open text object open. The CTM becomes m x CTM, the same product the "cm" operator makes in
    // the reader.
    if (gs_matrix_is_identity(m) || !doc_valid(ctx) || !content_in_stream_scope(ctx)) return;
    GeometryState* g = level_geometry(ctx);
    if (!g) return;
    content_end_text_object(ctx);
    out_printf(ctx, "%f %f %f %f %f %f cm ", double(m[0]), double(m[1]), double(m[2]), double(m[3]),
               double(m[4]), double(m[5]));
    gs_matrix_multiply(m, g->ctm);
}

int gs_matrix_invert(DocContext*, float result[6], const float m[6]) {
    // ctx is not used. Example: m = (2 0 0 2 10 0) has det 4, giving a = d = 0.5, e = -(10*0.5) =
    // -5, f = 0, so the result is (0.5 0 0 0.5 -5 0), which maps x' = 2x + 10 back to x.
    const float det = m[0] * m[3] - m[1] * m[2];
    // A NaN determinant fails this test too.
    if (!(std::fabs(det) >= 1.5e-5f)) return 0;
    const float a = m[3] / det;
    const float b = -m[1] / det;
    const float c = -m[2] / det;
    const float d = m[0] / det;
    const float e = -(m[4] * a + m[5] * c);
    const float f = -(m[4] * b + m[5] * d);
    result[0] = a;
    result[1] = b;
    result[2] = c;
    result[3] = d;
    result[4] = e;
    result[5] = f;
    return 1;
}

void gs_save(DocContext* ctx) {
    if (!enter(ctx, "gs_save")) return;
    ContentRecord* r = content_record(ctx);
    const int level = ctx->draw.gstate_level;
    // GS_LEVELS - 1 is 9, so a save at level 9 is refused before anything is written.
    if (level >= GS_LEVELS - 1) {
        doc_raise_error(ctx, DOC_ERR_STATE, "");
        return;
    }
    content_end_text_object(ctx);
    out_puts(ctx, "q ");
    ctx->draw.gstate_level = level + 1;
    // The new level starts as a copy of its parent. A restore only lowers the level, so whatever
    // changes at the inner level is dropped without being copied back.
    r->geometry[level + 1] = r->geometry[level];
    r->color[level + 1] = r->color[level];
    ctx->param.text[level + 1] = ctx->param.text[level];
    ctx->param.current[level + 1] = ctx->param.current[level];
}

void gs_restore(DocContext* ctx) {
    if (!enter(ctx, "gs_restore")) return;
    if (ctx->draw.gstate_level <= 0) {
        doc_raise_error(ctx, DOC_ERR_STATE, "");
        return;
    }
    content_end_text_object(ctx);
    out_puts(ctx, "Q ");
    // The level below keeps the state it had before the save, which matches what "Q" restores in
    // the reader.
    ctx->draw.gstate_level--;
}

void gs_translate(DocContext* ctx, float tx, float ty) {
    if (!enter(ctx, "gs_translate")) return;
    // A zero shift writes nothing, and neither does a scale of 1 or an angle of 0 below.
    if (tx == 0 && ty == 0) return;
    apply(ctx, 1, 0, 0, 1, tx, ty);
}

void gs_scale(DocContext* ctx, float sx, float sy) {
    if (!enter(ctx, "gs_scale")) return;
    if (sx == 1 && sy == 1) return;
    apply(ctx, sx, 0, 0, sy, 0, 0);
}

void gs_rotate(DocContext* ctx, float angle) {
    if (!enter(ctx, "gs_rotate")) return;
    if (angle == 0) return;
    // Degrees become radians. Example: 90 gives s = 1 and c close to 0 but not exactly 0, because
    // p is rounded to float.
    const float p = static_cast<float>(angle * kPi / 180.0);
    const float c = static_cast<float>(std::cos(double(p)));
    const float s = static_cast<float>(std::sin(double(p)));
    apply(ctx, c, s, -s, c, 0, 0);
}

void gs_skew(DocContext* ctx, float alpha, float beta) {
    if (!enter(ctx, "gs_skew")) return;
    if (alpha == 0 && beta == 0) return;
    // NaN fails the range test and is ignored with the other bad angles.
    if (!(alpha >= -360 && alpha <= 360 && beta >= -360 && beta <= 360)) return;
    // Exactly plus or minus 90 and 270 are refused because tan has no finite value there; other
    // angles outside -360..360 were already refused above.
    for (float v : {alpha, beta})
        if (v == 90 || v == -90 || v == 270 || v == -270) return;
    const double a = alpha * kPi / 180.0;
    const double b = beta * kPi / 180.0;
    // The matrix is (1 tan(alpha) tan(beta) 1 0 0). Example: alpha 45 and beta 0 give (1 1 0 1 0
    // 0), which maps the point (1,0) to (1,1).
    apply(ctx, 1, static_cast<float>(std::tan(a)), static_cast<float>(std::tan(b)), 1, 0, 0);
}

void gs_concat(DocContext* ctx, float a, float b, float c, float d, float e, float f) {
    if (!enter(ctx, "gs_concat")) return;
    apply(ctx, a, b, c, d, e, f);
}

void gs_set_matrix(DocContext* ctx, float a, float b, float c, float d, float e, float f) {
    GeometryState* g = enter(ctx, "gs_set_matrix");
    if (!g) return;
    float inverse[6];
    // The current CTM is undone by its inverse and the new matrix is then applied, so up to two
    // "cm" are written and the CTM ends close to (a..f), within float rounding. A singular CTM
    // refuses the whole call before anything is written.
    if (!gs_matrix_invert(ctx, inverse, g->ctm)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    gs_apply_matrix(ctx, inverse);
    apply(ctx, a, b, c, d, e, f);
}

void gs_set_dash(DocContext* ctx, float on, float off) {
    GeometryState* g = enter(ctx, "gs_set_dash");
    if (!g) return;
    // Negative or NaN lengths are ignored.
    if (!(on >= 0 && off >= 0)) return;
    if (on == 0 && off == 0) {
        // The solid-line reset is written only while a dash is set, so repeated resets write
        // nothing. A non-zero dash, in contrast, is written every time, even when it is unchanged.
        if (g->dash_set) {
            out_puts(ctx, "[] 0 d ");
            g->dash_set = 0;
        }
        return;
    }
    out_printf(ctx, "[%f %f] 0 d ", double(on), double(off));
    g->dash_set = 1;
}

void gs_set_dash_array(DocContext* ctx, const float* values, int32_t count) {
    GeometryState* g = enter(ctx, "gs_set_dash_array");
    if (!g) return;
    // Unlike gs_set_dash, a count of 0 or 1 writes the reset every time, and it does so before
    // values is tested, so a null pointer is accepted here.
    if (count == 0 || count == 1) {
        out_puts(ctx, "[] 0 d ");
        g->dash_set = 0;
        return;
    }
    if (!values || count < 0) return;
    // Only the first 8 values are used. One negative or NaN value among them refuses the whole
    // call before "[" is written.
    const int32_t used = count > 8 ? 8 : count;
    for (int32_t i = 0; i < used; ++i)
        if (!(values[i] >= 0)) return;
    out_puts(ctx, "[");
    for (int32_t i = 0; i < used; ++i) out_printf(ctx, "%f ", double(values[i]));
    out_puts(ctx, "] 0 d ");
    g->dash_set = 1;
}

void gs_set_flatness(DocContext* ctx, float value) {
    GeometryState* g = enter(ctx, "gs_set_flatness");
    // The flatness starts at -1, so the first value set in a content is always written.
    if (!g || !(value >= 0 && value <= 100) || value == g->flatness) return;
    out_printf(ctx, "%f i ", double(value));
    g->flatness = value;
}

void gs_set_line_join(DocContext* ctx, int32_t join) {
    GeometryState* g = enter(ctx, "gs_set_line_join");
    if (!g || join < 0 || join > 2 || join == g->line_join) return;
    out_printf(ctx, "%d j ", int(join));
    g->line_join = join;
}

void gs_set_line_cap(DocContext* ctx, int32_t cap) {
    GeometryState* g = enter(ctx, "gs_set_line_cap");
    if (!g || cap < 0 || cap > 2 || cap == g->line_cap) return;
    out_printf(ctx, "%d J ", int(cap));
    g->line_cap = cap;
}

void gs_set_miter_limit(DocContext* ctx, float limit) {
    GeometryState* g = enter(ctx, "gs_set_miter_limit");
    if (!g || !(limit >= 1) || limit == g->miter_limit) return;
    out_printf(ctx, "%f M ", double(limit));
    g->miter_limit = limit;
}

void gs_set_line_width(DocContext* ctx, float width) {
    GeometryState* g = enter(ctx, "gs_set_line_width");
    if (!g || !(width > 0) || width == g->line_width) return;
    out_printf(ctx, "%f w ", double(width));
    g->line_width = width;
}

// Each setter writes only on a change, so a reset over a state that is already at the defaults
// writes nothing except what color_set writes.
void gs_reset_params(DocContext* ctx) {
    GeometryState* g = enter(ctx, "gs_reset_params");
    if (!g) return;
    color_set(ctx, "both", "gray", 0, 0, 0, 0);
    gs_set_line_width(ctx, 1.0f);
    gs_set_line_cap(ctx, 0);
    gs_set_line_join(ctx, 0);
    gs_set_miter_limit(ctx, 10.0f);
    gs_set_dash(ctx, 0, 0);
    // The flatness is reset only if this content has set one, which leaves an unset flatness
    // unwritten.
    if (g->flatness != -1) gs_set_flatness(ctx, 1.0f);
}

void gs_init(DocContext* ctx) {
    GeometryState* g = enter(ctx, "gs_init");
    if (!g) return;
    float inverse[6];
    // The inverse is computed before anything else, so a singular CTM refuses the whole call with
    // nothing written. The parameters are reset while the old CTM is still in force, the inverse
    // then undoes the CTM, and gs_reset_level finally makes the stored CTM the exact identity
    // instead of the rounded product.
    if (!gs_matrix_invert(ctx, inverse, g->ctm)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    gs_reset_params(ctx);
    gs_apply_matrix(ctx, inverse);
    gs_reset_level(ctx);
}

void gs_reset_level(DocContext* ctx) {
    // No scope test and no output: only the stored state changes. The subpath start is kept, every
    // other field returns to its default, the flatness goes back to -1 ("never set"), and the fill
    // rule goes to 0.
    GeometryState* g = level_geometry(ctx);
    if (!g) return;
    const float sx = g->start_x, sy = g->start_y;
    *g = GeometryState{};
    g->ctm[0] = g->ctm[3] = 1;
    g->start_x = sx;
    g->start_y = sy;
    g->line_width = 1.0f;
    g->miter_limit = 10.0f;
    g->flatness = -1;
    ctx->fill_rule = 0;
}
