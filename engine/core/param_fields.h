// param_fields: parameter values that no other record of the document holds:
// the text state of each graphics-state level (read and written by the text
// and geometry modules) and the hooks through which the font and image
// modules answer the parameter getters.  The parameter table and its setters
// are in param.h.
#pragma once
#include <cstdint>

struct DocContext;

// Text state of one graphics-state level.
struct ParamTextState {
    float text_x, text_y;      // text position
    float current_x, current_y;// current point of the path
    float leading;
    float rise;
    float char_spacing;
    float word_spacing;
    float horiz_scaling;       // factor: 1 = 100 percent
    int32_t render_mode;       // 0..7
    int32_t font;              // index into the font table, -1 none
    float font_size;
};

constexpr int PARAM_GSTATE_LEVELS = 10;

// Hooks the font and image modules install when they set up their tables.
// which: 0 cap height, 1 ascender, 2 descender (whole 1/1000 units).
using ParamFontMetricFn = int (*)(DocContext*, int32_t font, int which, float* out);
// which: 0 the current font's name, 1 its encoding name; null when no font
// is current.
using ParamFontTextFn = const char* (*)(DocContext*, int which);
// which: 0 width, 1 height, 2 horizontal resolution, 3 vertical resolution;
// returns 0 for a handle outside the image table or a slot not in use.
using ParamImageValueFn = int (*)(DocContext*, int32_t handle, int which, float* out);

struct ParamFields {
    ParamTextState text[PARAM_GSTATE_LEVELS];
    ParamFontMetricFn font_metric;   // null: no font table yet
    ParamFontTextFn font_text;       // null: no font table yet
    ParamImageValueFn image_value;   // null: no image table yet
};

// Resets the text state of every level (called by doc_reset_tables at every open).
void param_fields_reset(DocContext* ctx);
// Releases these fields and wipes the document's passwords and keys
// (called by doc_cleanup).
void param_fields_free(DocContext* ctx);
// Text state of the current graphics-state level.
ParamTextState* param_text_state(DocContext* ctx);
