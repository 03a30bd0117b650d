// param_fields: reset and release of the parameter fields of a document.
// No allocation; nothing fails.
#include "engine/core/param_fields.h"

#include "engine/core/crypt.h"
#include "engine/core/doc.h"

namespace {

int clamped_level(const DocContext* ctx) {
    // Levels outside the arrays are clamped: -1 reads level 0 and 12 reads level 9. The accessors
    // therefore stay inside the 10 slots.
    int level = ctx->draw.gstate_level;
    if (level < 0) level = 0;
    if (level >= PARAM_GSTATE_LEVELS) level = PARAM_GSTATE_LEVELS - 1;
    return level;
}

}  // namespace

void param_text_state_reset(TextState* t) {
    if (!t) return;
    *t = TextState{};
    t->horiz_scaling = 1.0f;
    t->font = -1;
    t->text_matrix[0] = t->text_matrix[3] = 1.0f;
    t->line_matrix[0] = t->line_matrix[3] = 1.0f;
}

void param_fields_reset(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    // Every level is reset, not only the current one.
    for (TextState& t : ctx->param.text) param_text_state_reset(&t);
    for (ParamPoint& p : ctx->param.current) p = ParamPoint{};
}

void param_fields_free(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    // Only the crypt module's data is released here; these fields allocate nothing themselves.
    crypt_cleanup(ctx);
}

TextState* param_text_state(DocContext* ctx) { return &ctx->param.text[clamped_level(ctx)]; }

ParamPoint* param_current_point(DocContext* ctx) { return &ctx->param.current[clamped_level(ctx)]; }
