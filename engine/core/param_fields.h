// param_fields: parameter values that no other record of the document holds:
// the text state of each graphics-state level (read and written by the text
// module, copied on save by the graphics state, read by the parameter
// getters), the current point mirrored for the "currentx" and "currenty"
// parameters, and the hooks through which the font, text and image modules
// answer the parameter setters and getters.  The parameter table and its
// setters are in param.h.
#pragma once
#include <cstdint>

struct DocContext;

// Text state of one graphics-state level (20 fields of 32 bits, in this
// order).  Reset values in brackets.
struct TextState {
    float char_spacing;        // Tc, added after every character shown [0]
    float word_spacing;        // Tw, added for every blank shown [0]
    float horiz_scaling;       // factor: 1 = 100 percent (Tz / 100) [1]
    float leading;             // TL [0]
    int32_t font;              // index into the font table, -1 none [-1]
    float font_size;           // Tf [0]
    float text_matrix[6];      // a b c d e f; e and f are the text position [1 0 0 1 0 0]
    int32_t render_mode;       // Tr, 0..7 [0]
    float rise;                // Ts [0]
    float line_matrix[6];      // matrix at the start of the line [1 0 0 1 0 0]
};

// The current point of the path of one level, mirrored here by the path
// module so that the parameter getters can answer without it.
struct ParamPoint {
    float x, y;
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
// The text module's setters behind the number parameters; which is one of
// ParamTextSetting.  Installed with the font table; without it the
// parameter setter only stores the value.
enum ParamTextSetting : int {
    PARAM_TEXT_CHAR_SPACING = 0,
    PARAM_TEXT_WORD_SPACING,
    PARAM_TEXT_HORIZ_SCALING,   // value in percent
    PARAM_TEXT_LEADING,
    PARAM_TEXT_RENDER_MODE,     // value is the whole mode
    PARAM_TEXT_RISE,
};
using ParamTextSetFn = void (*)(DocContext*, int which, float value);

struct ParamFields {
    TextState text[PARAM_GSTATE_LEVELS];
    ParamPoint current[PARAM_GSTATE_LEVELS];
    ParamFontMetricFn font_metric;   // null: no font table yet
    ParamFontTextFn font_text;       // null: no font table yet
    ParamImageValueFn image_value;   // null: no image table yet
    ParamTextSetFn text_set;         // null: no font table yet
};

// Resets the text state and current point of every level (called by
// doc_reset_tables at every open and when a pattern or template begins).
void param_fields_reset(DocContext* ctx);
// Releases these fields and wipes the document's passwords and keys
// (called by doc_cleanup).
void param_fields_free(DocContext* ctx);
// Gives a text state its reset values.
void param_text_state_reset(TextState* t);
// Text state of the current graphics-state level (never null for a valid
// document; the level is clamped to 0..9).
TextState* param_text_state(DocContext* ctx);
// Current point of the current graphics-state level (mirror).
ParamPoint* param_current_point(DocContext* ctx);
