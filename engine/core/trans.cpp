// trans: page transition style and display duration of a document; the page
// writer puts them into every page object written after they were set.
// No allocation; nothing fails (unknown names leave the style unchanged).
#include "engine/core/trans.h"

#include <cstring>

#include "engine/core/doc.h"

namespace {

struct TransitionName {
    const char* param;   // value of the "transition" parameter
    const char* pdf;     // name written after /S/
};

// Index = style code; 0 is "none".
const TransitionName kStyles[] = {
    {"none", nullptr}, {"split", "Split"},       {"blinds", "Blinds"},   {"box", "Box"},
    {"wipe", "Wipe"},  {"dissolve", "Dissolve"}, {"glitter", "Glitter"}, {"replace", "R"},
};
constexpr int kStyleCount = sizeof kStyles / sizeof kStyles[0];

}  // namespace

void trans_init(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    ctx->transition = 0;
    ctx->duration = 0.0f;
}

void trans_set(DocContext* ctx, const char* name) {
    if (!doc_valid(ctx)) return;
    if (!name || !*name) {
        ctx->transition = 0;
        return;
    }
    for (int i = 0; i < kStyleCount; ++i) {
        if (std::strcmp(name, kStyles[i].param) == 0) {
            ctx->transition = static_cast<uint8_t>(i);
            return;
        }
    }
}

void trans_set_duration(DocContext* ctx, float seconds) {
    if (!doc_valid(ctx)) return;
    ctx->duration = seconds;
}

void trans_write(DocContext* ctx, std::string& page_text) {
    if (!doc_valid(ctx)) return;
    int style = ctx->transition;
    if (style <= 0 || style >= kStyleCount) return;
    page_text += "/Trans";
    page_text += " <<";
    page_text += "/S/";
    page_text += kStyles[style].pdf;
    page_text += ">> ";
}
