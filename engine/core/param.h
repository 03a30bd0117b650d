// param: engine parameters by name.  A text setter, a number setter and the
// getters look the name up in one constant table and act on the document's
// fields or call the owning module.
//
// Failure values: refusals go to the engine's error routine and are not
// reported; setters leave the value unchanged, the number getter returns 0,
// the text getter null.
#pragma once
#include <cstdint>

struct DocContext;

struct ParamEntry {
    const char* name;
    int32_t settable;          // 0: can only be read
    uint32_t set_scope;        // scope mask for setting
    uint32_t get_scope;        // scope mask for getting (equal in every row)
};

void param_set(DocContext* ctx, const char* name, const char* value);
void param_set_value(DocContext* ctx, const char* name, float value);
float param_get_value(DocContext* ctx, const char* name, float modifier);
// Width (which 1) or height (which 2) of an image, -1 for another which.
float param_get_image_size(DocContext* ctx, int which, int32_t image);
// Text answers: "true"/"false" for underline, overline, strikeout and
// inheritgstate, the font's name or encoding for fontname/fontencoding when
// the font module provides them; null for every other name.
const char* param_get(DocContext* ctx, const char* name, float modifier);

int param_index(const char* name);
const ParamEntry* param_entry(int index);
int param_bool(DocContext* ctx, const char* name, const char* value);
float param_check_box_value(DocContext* ctx, const char* name, float value, int min_level);
void param_scope_error(DocContext* ctx, const char* name);
