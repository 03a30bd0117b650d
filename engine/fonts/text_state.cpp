// text_state: the text state of the current graphics-state level, text
// objects and the text operators (matrix, font, spacing, scaling, leading,
// rendering mode, rise).  See text.h for the rules and failure values.
#include <cmath>

#include "engine/content/content.h"
#include "engine/core/doc.h"
#include "engine/core/out.h"
#include "engine/core/param_fields.h"
#include "engine/fonts/fonts.h"
#include "engine/fonts/text.h"

namespace {

constexpr int kTextScopes = DOC_SCOPE_PAGE | DOC_SCOPE_PATTERN | DOC_SCOPE_TEMPLATE;

bool is_finite(float v) { return std::isfinite(v); }

}  // namespace

bool text_can_write(const DocContext* ctx) {
    const int scope = doc_scope(ctx);
    if (scope == DOC_SCOPE_PAGE) return ctx->in_stream != 0;
    return scope == DOC_SCOPE_PATTERN || scope == DOC_SCOPE_TEMPLATE;
}

void text_write_matrix(DocContext* ctx, const float m[6], const char* end) {
    out_printf(ctx, "%f %f %f %f %f %f Tm", double(m[0]), double(m[1]), double(m[2]), double(m[3]),
               double(m[4]), double(m[5]));
    out_puts(ctx, end);
}

void text_write_spacing(DocContext* ctx, const char* end) {
    if (ctx->draw.text_spacing_set) return;
    const TextState* t = param_text_state(ctx);
    out_printf(ctx, "%f TL", double(t->leading));
    out_puts(ctx, end);
    if (t->word_spacing != 0) {
        out_printf(ctx, "%f Tw", double(t->word_spacing));
        out_puts(ctx, end);
    }
    if (t->char_spacing != 0) {
        out_printf(ctx, "%f Tc", double(t->char_spacing));
        out_puts(ctx, end);
    }
    ctx->draw.text_spacing_set = 1;
}

namespace {

// The parameter setter's way in: installed on the document with the font
// table, so that "charspacing" and the others write or defer like the
// setters themselves.
void param_hook(DocContext* ctx, int which, float value) {
    switch (which) {
        case PARAM_TEXT_CHAR_SPACING: text_set_char_spacing(ctx, value); break;
        case PARAM_TEXT_WORD_SPACING: text_set_word_spacing(ctx, value); break;
        case PARAM_TEXT_HORIZ_SCALING: text_set_horiz_scaling(ctx, value); break;
        case PARAM_TEXT_LEADING: text_set_leading(ctx, value); break;
        case PARAM_TEXT_RENDER_MODE: text_set_render_mode(ctx, static_cast<int32_t>(value)); break;
        case PARAM_TEXT_RISE: text_set_rise(ctx, value); break;
        default: break;
    }
}

// Common entry: a valid document with the font module set up (so that the
// parameter hook is in place from the first text operation on).
TextState* enter(DocContext* ctx) {
    if (!doc_valid(ctx)) return nullptr;
    font_table(ctx);
    return param_text_state(ctx);
}

// Opens a text object without a matrix when operators may be written: true
// when the operator that follows may go out.
bool open_for_operator(DocContext* ctx) {
    if (!text_can_write(ctx)) return false;
    text_begin_object(ctx, 0);
    return true;
}

}  // namespace

void text_install_param_hook(DocContext* ctx) {
    if (doc_valid(ctx)) ctx->param.text_set = param_hook;
}

TextState* text_state(DocContext* ctx) { return doc_valid(ctx) ? param_text_state(ctx) : nullptr; }

void text_begin_object(DocContext* ctx, int write_matrix) {
    if (!doc_valid(ctx) || !text_can_write(ctx)) return;
    if (!ctx->draw.text_open) {
        ctx->procset |= 8;
        ctx->draw.text_open = 1;
        // The content module closes the object through this before an
        // operator that is not text.
        ctx->draw.end_text = text_end_object;
        ctx->draw.text_spacing_set = 0;
        out_puts(ctx, "BT ");
        // A text object starts with no current point.
        if (ContentRecord* r = content_record(ctx)) {
            const int level = ctx->draw.gstate_level;
            if (level >= 0 && level < GS_LEVELS) r->geometry[level].current_x = r->geometry[level].current_y = 0;
        }
        *param_current_point(ctx) = ParamPoint{};
        // Values the parameters stored before this module was set up have
        // not been written: the ones that differ from the viewer's start
        // values go out now (spacing follows with the next string).
        if (ctx->draw.text_unwritten) {
            const TextState* t = param_text_state(ctx);
            if (t->horiz_scaling != 1.0f) out_printf(ctx, "%f Tz ", double(t->horiz_scaling) * 100.0);
            if (t->render_mode != 0) out_printf(ctx, "%d Tr ", int(t->render_mode));
            if (t->rise != 0) out_printf(ctx, "%f Ts ", double(t->rise));
        }
    }
    if (write_matrix || ctx->draw.text_matrix_pending) {
        ctx->draw.text_matrix_pending = 0;
        text_write_matrix(ctx, param_text_state(ctx)->text_matrix, " ");
    }
}

void text_end_object(DocContext* ctx) {
    if (!doc_valid(ctx) || !ctx->draw.text_open) return;
    ctx->draw.text_open = 0;
    out_puts(ctx, "ET ");
}

void text_reset_state(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    param_text_state_reset(param_text_state(ctx));
    ctx->draw.text_spacing_set = 0;
    ctx->draw.underline = ctx->draw.overline = ctx->draw.strikeout = 0;
}

void text_set_char_spacing(DocContext* ctx, float value) {
    TextState* t = enter(ctx);
    if (!t) return;
    if (!is_finite(value)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    // A non-zero value goes out with the next string; 0 must be written now,
    // because the string writes only non-zero spacing.
    if (value == 0 && open_for_operator(ctx)) out_printf(ctx, "%f Tc ", double(value));
    t->char_spacing = value;
    ctx->draw.text_spacing_set = 0;
}

void text_set_word_spacing(DocContext* ctx, float value) {
    TextState* t = enter(ctx);
    if (!t) return;
    if (!is_finite(value)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    if (value == 0 && open_for_operator(ctx)) out_printf(ctx, "%f Tw ", double(value));
    t->word_spacing = value;
    ctx->draw.text_spacing_set = 0;
}

void text_set_horiz_scaling(DocContext* ctx, float percent) {
    TextState* t = enter(ctx);
    if (!t) return;
    if (!is_finite(percent)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    // 0 is reported but let through: widths then measure 0.
    if (percent == 0) doc_raise_error(ctx, DOC_ERR_VALUE, "");
    if (percent != t->horiz_scaling * 100.0f && open_for_operator(ctx))
        out_printf(ctx, "%f Tz ", double(percent));
    t->horiz_scaling = percent * 0.01f;
}

void text_set_leading(DocContext* ctx, float value) {
    TextState* t = enter(ctx);
    if (!t) return;
    if (!is_finite(value)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    if (value == t->leading) return;
    t->leading = value;
    ctx->draw.text_spacing_set = 0;
}

void text_set_render_mode(DocContext* ctx, int32_t mode) {
    TextState* t = enter(ctx);
    if (!t) return;
    if (mode < 0 || mode > 7) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    if (mode != t->render_mode && doc_scope(ctx) != DOC_SCOPE_DOCUMENT && open_for_operator(ctx))
        out_printf(ctx, "%d Tr ", int(mode));
    t->render_mode = mode;
}

void text_set_rise(DocContext* ctx, float value) {
    TextState* t = enter(ctx);
    if (!t) return;
    if (!is_finite(value)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    if (value != t->rise && open_for_operator(ctx)) out_printf(ctx, "%f Ts ", double(value));
    t->rise = value;
}

void text_set_matrix(DocContext* ctx, float a, float b, float c, float d, float e, float f) {
    TextState* t = enter(ctx);
    if (!t) return;
    doc_check_scope(ctx, DOC_SCOPE_DOCUMENT | kTextScopes, "text_set_matrix");
    const float m[6] = {a, b, c, d, e, f};
    for (float v : m) {
        if (!is_finite(v)) {
            doc_raise_error(ctx, DOC_ERR_VALUE, "");
            return;
        }
    }
    // "Tm" sets the viewer's line matrix too: the line start follows, so that
    // the next line begins under this matrix's origin.
    for (int i = 0; i < 6; ++i) t->text_matrix[i] = t->line_matrix[i] = m[i];
    if (doc_scope(ctx) != DOC_SCOPE_DOCUMENT) text_begin_object(ctx, 1);
}

void text_set_position(DocContext* ctx, float x, float y) {
    TextState* t = enter(ctx);
    if (!t) return;
    doc_check_scope(ctx, kTextScopes, "text_set_position");
    if (!is_finite(x) || !is_finite(y)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    t->text_matrix[4] = t->line_matrix[4] = x;
    t->text_matrix[5] = t->line_matrix[5] = y;
    text_begin_object(ctx, 1);
}

int text_set_font(DocContext* ctx, int32_t font, float size) {
    TextState* t = enter(ctx);
    if (!t) return 0;
    doc_check_scope(ctx, kTextScopes, "text_set_font");
    // A size of 0 or less would make every width 0 or negative and the
    // leading that follows from it useless: refused like a bad index.
    if (!font_record(ctx, font) || !is_finite(size) || !(size > 0)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return 0;
    }
    font_mark_used(ctx, font);
    t->font_size = size;
    t->font = font;
    if (open_for_operator(ctx))
        out_printf(ctx, "/F%s%d %f Tf ", ctx->prefix_letters, int(font), double(size));
    text_set_leading(ctx, size);
    return 1;
}
