// text_show: measuring strings, showing them at the current position, at a
// given position and on the next line, one Unicode character of an installed
// font, and the underline, overline and strikeout lines.  See text.h for the
// rules and failure values.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/content/gstate.h"
#include "engine/content/path.h"
#include "engine/core/doc.h"
#include "engine/core/out.h"
#include "engine/fonts/fonts.h"
#include "engine/fonts/text.h"
#include "engine/fonts/truetype.h"

namespace {

constexpr int kTextScopes = DOC_SCOPE_PAGE | DOC_SCOPE_PATTERN | DOC_SCOPE_TEMPLATE;

// The byte count of a string: length, or up to the NUL when length is 0;
// -1 for a null string or a negative length.
int64_t byte_count(const char* bytes, int32_t length) {
    if (!bytes || length < 0) return -1;
    return length ? length : static_cast<int64_t>(std::strlen(bytes));
}

// Width of the string in text space before the text matrix: the sum of the
// glyph widths and spacings times the horizontal scaling.  0 for a CJK CMap
// font; never NaN or infinite.
double unscaled_width(DocContext* ctx, const FontRecord* r, const unsigned char* b, int64_t n, float size) {
    if (!r || r->encoding == FONT_ENC_CJK || n <= 0) return 0;
    const TextState* t = param_text_state(ctx);
    const double s = double(size) * 0.001;
    double sum = 0;
    for (int64_t i = 0; i < n; ++i) {
        sum += double(r->widths[b[i]]) * s + double(t->char_spacing);
        if (b[i] == 32) sum += double(t->word_spacing);
    }
    const double w = sum * double(t->horiz_scaling);
    return std::isfinite(w) ? w : 0;
}

float measured(DocContext* ctx, const FontRecord* r, const unsigned char* b, int64_t n, float size) {
    const double w = unscaled_width(ctx, r, b, n, size) * double(param_text_state(ctx)->text_matrix[0]);
    return std::isfinite(w) && std::fabs(w) < 3.0e38 ? static_cast<float>(w) : 0.0f;
}

// Moves the text position on by a string shown with the current font: along
// the baseline of the text matrix, as the viewer does.
void advance(DocContext* ctx, const unsigned char* b, int64_t n) {
    TextState* t = param_text_state(ctx);
    const double w = unscaled_width(ctx, font_record(ctx, t->font), b, n, t->font_size);
    const double e = double(t->text_matrix[4]) + w * double(t->text_matrix[0]);
    const double f = double(t->text_matrix[5]) + w * double(t->text_matrix[1]);
    if (std::isfinite(e) && std::fabs(e) < 3.0e38) t->text_matrix[4] = static_cast<float>(e);
    if (std::isfinite(f) && std::fabs(f) < 3.0e38) t->text_matrix[5] = static_cast<float>(f);
}

// The current font, or null (no font set: an argument error).
const FontRecord* current_font(DocContext* ctx) {
    const FontRecord* r = font_record(ctx, param_text_state(ctx)->font);
    if (!r) doc_raise_error(ctx, DOC_ERR_VALUE, "");
    return r;
}

enum Decoration { kUnderline, kOverline, kStrikeout };

void draw_decoration(DocContext* ctx, Decoration kind, const unsigned char* b, int64_t n, float x, float y) {
    if (!doc_valid(ctx) || !text_can_write(ctx)) return;
    const TextState* t = param_text_state(ctx);
    const FontRecord* r = font_record(ctx, t->font);
    if (!b || n <= 0 || !r || r->encoding == FONT_ENC_CJK) return;
    const float size = t->font_size;
    const double w = measured(ctx, r, b, n, size);
    if (w == 0) return;
    const double hs = t->horiz_scaling;
    const double m = std::fmax(std::fabs(double(t->text_matrix[0])), std::fabs(double(t->text_matrix[3])));
    const double s = double(size) * 0.001;
    const double line_width = std::fabs(r->underline_thickness * s * hs * m);
    const double offset = std::fabs(hs) * (r->underline_position * s + double(t->rise)) * m;
    const double ascent = r->ascender * s;
    double ly = y + offset;
    if (kind == kOverline) ly = y + ascent - offset;
    if (kind == kStrikeout) ly = y + 0.5 * ascent + offset;
    const double ends[] = {line_width, ly, double(x) + w};
    for (double v : ends)
        if (!std::isfinite(v) || std::fabs(v) > 3.0e38) return;
    // The line goes inside its own save and restore; at the deepest level the
    // save would be refused and the restore would then undo the caller's
    // level, so nothing is drawn there.
    if (ctx->draw.gstate_level >= PARAM_GSTATE_LEVELS - 1) {
        doc_raise_error(ctx, DOC_ERR_STATE, "");
        return;
    }
    gs_save(ctx);
    gs_set_line_width(ctx, static_cast<float>(line_width));
    gs_set_line_cap(ctx, 0);
    gs_set_dash(ctx, 0, 0);
    path_move_to(ctx, x, static_cast<float>(ly));
    path_line_to(ctx, static_cast<float>(double(x) + w), static_cast<float>(ly));
    path_stroke(ctx);
    gs_restore(ctx);
}

void draw_decorations(DocContext* ctx, const char* bytes, int64_t n, float x, float y) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    if (ctx->draw.underline) draw_decoration(ctx, kUnderline, b, n, x, y);
    if (ctx->draw.overline) draw_decoration(ctx, kOverline, b, n, x, y);
    if (ctx->draw.strikeout) draw_decoration(ctx, kStrikeout, b, n, x, y);
}

void draw_one(DocContext* ctx, Decoration kind, const char* bytes, int32_t length, float x, float y) {
    if (!doc_valid(ctx) || !std::isfinite(x) || !std::isfinite(y)) return;
    draw_decoration(ctx, kind, reinterpret_cast<const unsigned char*>(bytes), byte_count(bytes, length), x, y);
}

// The end of every show: clipping modes close the text object, and the
// position moves on by the string.
void finish_show(DocContext* ctx, const unsigned char* b, int64_t n) {
    if (param_text_state(ctx)->render_mode >= 4) text_end_object(ctx);
    advance(ctx, b, n);
}

// Checks shared by the show entries: the byte count of a string that can be
// shown with the current font where operators may be written, else -1.
int64_t show_count(DocContext* ctx, const char* bytes, int32_t length, const char* what) {
    doc_check_scope(ctx, kTextScopes, what);
    const int64_t n = byte_count(bytes, length);
    if (n <= 0) {
        if (length < 0) doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return -1;
    }
    if (!current_font(ctx) || !text_can_write(ctx)) return -1;
    return n;
}

}  // namespace

float text_measure(DocContext* ctx, const char* bytes, int32_t length, int32_t font, float size) {
    if (!doc_valid(ctx) || !std::isfinite(size)) return 0;
    const int64_t n = byte_count(bytes, length);
    const FontRecord* r = font_record(ctx, font);
    if (n <= 0 || !r) return 0;
    return measured(ctx, r, reinterpret_cast<const unsigned char*>(bytes), n, size);
}

float text_string_width_len(DocContext* ctx, const char* bytes, int32_t length, int32_t font, float size) {
    if (!doc_valid(ctx)) return 0;
    doc_check_scope(ctx, DOC_SCOPE_DOCUMENT | kTextScopes | DOC_SCOPE_PATH, "text_string_width");
    const int64_t n = byte_count(bytes, length);
    if (n <= 0) return 0;
    if (!font_record(ctx, font) || !std::isfinite(size)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return 0;
    }
    if (size == 0) doc_raise_error(ctx, DOC_ERR_VALUE, "");
    return text_measure(ctx, bytes, length, font, size);
}

float text_string_width(DocContext* ctx, const char* text, int32_t font, float size) {
    return text_string_width_len(ctx, text, 0, font, size);
}

void text_show_len(DocContext* ctx, const char* bytes, int32_t length) {
    if (!doc_valid(ctx)) return;
    const int64_t n = show_count(ctx, bytes, length, "text_show");
    if (n < 0) return;
    TextState* t = param_text_state(ctx);
    draw_decorations(ctx, bytes, n, t->text_matrix[4], t->text_matrix[5]);
    text_begin_object(ctx, ctx->draw.text_open ? 0 : 1);
    text_write_spacing(ctx, " ");
    out_write_literal(ctx, bytes, static_cast<size_t>(n));
    out_puts(ctx, "Tj ");
    finish_show(ctx, reinterpret_cast<const unsigned char*>(bytes), n);
}

void text_show(DocContext* ctx, const char* text) { text_show_len(ctx, text, 0); }

void text_show_at_len(DocContext* ctx, const char* bytes, int32_t length, float x, float y) {
    if (!doc_valid(ctx)) return;
    if (!std::isfinite(x) || !std::isfinite(y)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    TextState* t = param_text_state(ctx);
    if (!bytes) {
        doc_check_scope(ctx, kTextScopes, "text_show_at");
        t->text_matrix[4] = t->line_matrix[4] = x;
        t->text_matrix[5] = t->line_matrix[5] = y;
        return;
    }
    const int64_t n = show_count(ctx, bytes, length, "text_show_at");
    if (n < 0) return;
    draw_decorations(ctx, bytes, n, x, y);
    t->text_matrix[4] = t->line_matrix[4] = x;
    t->text_matrix[5] = t->line_matrix[5] = y;
    text_begin_object(ctx, 1);
    text_write_spacing(ctx, " ");
    out_write_literal(ctx, bytes, static_cast<size_t>(n));
    out_puts(ctx, "Tj ");
    finish_show(ctx, reinterpret_cast<const unsigned char*>(bytes), n);
}

void text_show_at(DocContext* ctx, const char* text, float x, float y) { text_show_at_len(ctx, text, 0, x, y); }

void text_continue_line_len(DocContext* ctx, const char* bytes, int32_t length) {
    if (!doc_valid(ctx)) return;
    doc_check_scope(ctx, kTextScopes, "text_continue_line");
    // A null text is shown as an empty string, whatever length comes with it.
    if (!bytes) {
        bytes = "";
        length = 0;
    }
    const int64_t n = byte_count(bytes, length);
    if (n < 0) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    if (!current_font(ctx) || !text_can_write(ctx)) return;
    // The next line starts one leading below the line start, along the text
    // matrix as the viewer's "'" moves it; both matrices take the new start.
    TextState* t = param_text_state(ctx);
    const double lead = t->leading;
    const double e = double(t->line_matrix[4]) - lead * double(t->text_matrix[2]);
    const double f = double(t->line_matrix[5]) - lead * double(t->text_matrix[3]);
    if (!std::isfinite(e) || !std::isfinite(f) || std::fabs(e) > 3.0e38 || std::fabs(f) > 3.0e38) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    t->text_matrix[4] = t->line_matrix[4] = static_cast<float>(e);
    t->text_matrix[5] = t->line_matrix[5] = static_cast<float>(f);
    draw_decorations(ctx, bytes, n, t->text_matrix[4], t->text_matrix[5]);
    if (ctx->draw.text_open) {
        text_write_spacing(ctx, " ");
        out_write_literal(ctx, bytes, static_cast<size_t>(n));
        out_puts(ctx, "'\n");
    } else {
        text_begin_object(ctx, 1);
        text_write_spacing(ctx, " ");
        out_write_literal(ctx, bytes, static_cast<size_t>(n));
        out_puts(ctx, "Tj ");
    }
    finish_show(ctx, reinterpret_cast<const unsigned char*>(bytes), n);
}

void text_continue_line(DocContext* ctx, const char* text) { text_continue_line_len(ctx, text, 0); }

void text_show_unicode_char_at(DocContext* ctx, uint32_t unicode, float x, float y) {
    if (!doc_valid(ctx) || unicode == 32) return;
    doc_check_scope(ctx, kTextScopes, "text_show_unicode_char_at");
    if (!std::isfinite(x) || !std::isfinite(y)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    if (!current_font(ctx) || !text_can_write(ctx)) return;
    TextState* t = param_text_state(ctx);
    t->text_matrix[4] = t->line_matrix[4] = x;
    t->text_matrix[5] = t->line_matrix[5] = y;
    text_begin_object(ctx, 1);
    text_write_spacing(ctx, "\n");
    // A character the font cannot write leaves no operand: no "Tj" then.
    if (!gdifont_write_char(ctx, unicode)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    out_puts(ctx, "Tj\n");
    if (t->render_mode >= 4) text_end_object(ctx);
}

void text_draw_underline(DocContext* ctx, const char* bytes, int32_t length, float x, float y) {
    draw_one(ctx, kUnderline, bytes, length, x, y);
}

void text_draw_overline(DocContext* ctx, const char* bytes, int32_t length, float x, float y) {
    draw_one(ctx, kOverline, bytes, length, x, y);
}

void text_draw_strikeout(DocContext* ctx, const char* bytes, int32_t length, float x, float y) {
    draw_one(ctx, kStrikeout, bytes, length, x, y);
}
