// param_fields: reset and release of the parameter fields of a document.
// No allocation; nothing fails.
#include "engine/core/param_fields.h"

#include "engine/core/crypt.h"
#include "engine/core/doc.h"

void param_fields_reset(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    for (ParamTextState& t : ctx->param.text) {
        t = ParamTextState{};
        t.horiz_scaling = 1.0f;
        t.font = -1;
    }
}

void param_fields_free(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    crypt_cleanup(ctx);
}

ParamTextState* param_text_state(DocContext* ctx) {
    int level = ctx->draw.gstate_level;
    if (level < 0) level = 0;
    if (level >= PARAM_GSTATE_LEVELS) level = PARAM_GSTATE_LEVELS - 1;
    return &ctx->param.text[level];
}
