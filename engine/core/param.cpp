// param: the parameter table and its setters and getters.  See param.h for
// the failure values.  Values that belong to modules of their own (text state,
// transitions, resources) go through those modules' fields and setters.
#include "engine/core/param.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/param_fields.h"
#include "engine/core/resource.h"
#include "engine/core/trans.h"

namespace {

// Each row gives the name, whether a setter accepts it (0 means get only), and the masks that the
// low byte of doc_scope is ANDed with for setting and for getting. Names match exactly and
// case-sensitively. A row's position is the index that param_index and param_entry use.
const ParamEntry kParams[] = {
    {"compress", 1, 63, 63},       {"flush", 1, 63, 63},
    {"resourcefile", 1, 63, 63},   {"debug", 1, 63, 63},
    {"nodebug", 1, 63, 63},        {"compatibility", 1, 1, 1},
    {"prefix", 1, 63, 63},         {"warning", 1, 63, 63},
    {"binding", 1, 63, 63},        {"inerror", 1, 63, 63},
    {"floatdigits", 1, 63, 63},    {"major", 0, 63, 63},
    {"minor", 0, 63, 63},          {"revision", 0, 63, 63},
    {"version", 0, 63, 63},        {"pagewidth", 1, 4, 4},
    {"pageheight", 1, 4, 4},       {"CropBox.llx", 1, 4, 4},
    {"CropBox.lly", 1, 4, 4},      {"CropBox.urx", 1, 4, 4},
    {"CropBox.ury", 1, 4, 4},      {"BleedBox.llx", 1, 4, 4},
    {"BleedBox.lly", 1, 4, 4},     {"BleedBox.urx", 1, 4, 4},
    {"BleedBox.ury", 1, 4, 4},     {"TrimBox.llx", 1, 4, 4},
    {"TrimBox.lly", 1, 4, 4},      {"TrimBox.urx", 1, 4, 4},
    {"TrimBox.ury", 1, 4, 4},      {"ArtBox.llx", 1, 4, 4},
    {"ArtBox.lly", 1, 4, 4},       {"ArtBox.urx", 1, 4, 4},
    {"ArtBox.ury", 1, 4, 4},       {"FontAFM", 1, 63, 63},
    {"FontPFM", 1, 63, 63},        {"FontOutline", 1, 63, 63},
    {"Encoding", 1, 63, 63},       {"textx", 0, 28, 28},
    {"texty", 0, 28, 28},          {"font", 0, 28, 28},
    {"fontsize", 0, 28, 28},       {"leading", 1, 28, 28},
    {"textrise", 1, 28, 28},       {"horizscaling", 1, 30, 30},
    {"textrendering", 1, 28, 28},  {"charspacing", 1, 30, 30},
    {"wordspacing", 1, 30, 30},    {"underline", 1, 28, 28},
    {"overline", 1, 28, 28},       {"strikeout", 1, 28, 28},
    {"fontname", 0, 28, 28},       {"fontencoding", 0, 28, 28},
    {"capheight", 0, 63, 63},      {"ascender", 0, 63, 63},
    {"descender", 0, 63, 63},      {"nativeunicode", 1, 63, 63},
    {"fontwarning", 1, 63, 63},    {"currentx", 0, 28, 28},
    {"currenty", 0, 28, 28},       {"fillrule", 1, 28, 28},
    {"imagewarning", 1, 63, 63},   {"inheritgstate", 1, 63, 63},
    {"passthrough", 1, 63, 63},    {"imagewidth", 0, 62, 62},
    {"imageheight", 0, 62, 62},    {"resx", 0, 62, 62},
    {"resy", 0, 62, 62},           {"openaction", 1, 30, 30},
    {"openmode", 1, 30, 30},       {"bookmarkdest", 1, 30, 30},
    {"transition", 1, 63, 63},     {"duration", 1, 63, 63},
    {"base", 1, 30, 30},
};
// Derived from the array, so adding a row needs no other change.
constexpr int kParamCount = sizeof kParams / sizeof kParams[0];

// The position of a word is the stored value and follows the dest_kind order 0..4 of OutlineEntry,
// so "fitheight" stores 3.
const char* const kDestWords[] = {"retain", "fitpage", "fitwidth", "fitheight", "fitbbox"};
// open_mode stores the position plus one: "none" stores 1 and "fullscreen" stores 4, which keeps 0
// apart from every word.
const char* const kOpenModes[] = {"none", "bookmarks", "thumbnails", "fullscreen"};
const char* const kBoxNames[] = {"CropBox", "BleedBox", "TrimBox", "ArtBox"};
const char* const kCorners[] = {"llx", "lly", "urx", "ury"};

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

int word_index(const char* value, const char* const* words, int n) {
    for (int i = 0; i < n; ++i)
        if (is(value, words[i])) return i;
    return -1;
}

// Index 0..15 of a page-box value name, or -1.
int box_index(const char* name) {
    // The name must start with a box name followed directly by a dot and then a corner word. For
    // example, "TrimBox.urx" gives 2 * 4 + 2 = 10, while "CropBoxX.llx" and "CropBox.LLX" give -1.
    for (int b = 0; b < 4; ++b) {
        size_t bl = std::strlen(kBoxNames[b]);
        if (std::strncmp(name, kBoxNames[b], bl) != 0 || name[bl] != '.') continue;
        for (int c = 0; c < 4; ++c)
            if (is(name + bl + 1, kCorners[c])) return b * 4 + c;
    }
    return -1;
}

// Whole part of a number, false when it lies outside the int range (or is NaN).
bool whole_part(float v, int* out) {
    // NaN fails both comparisons, so the negated test rejects it. The cast truncates toward zero:
    // 9.7 gives 9 and -0.5 gives 0.
    if (!(v > -2147483648.0f && v < 2147483647.0f)) return false;
    *out = static_cast<int>(v);
    return true;
}

void set_debug(DocContext* ctx, const char* value, uint8_t flag) {
    // Each byte of the value sets the flag of that character, so "wF" sets debug['w'] and
    // debug['F']. Reading the bytes as unsigned char keeps indexes at 0..255.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p; ++p)
        ctx->debug[*p] = flag;
}

// Common checks of the entries: the row of a known name, or -1 after raising.
int lookup(DocContext* ctx, const char* name) {
    // A null or empty name raises without searching the table.
    if (!name || !*name) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return -1;
    }
    int i = param_index(name);
    // An unknown name raises here, and every caller stops on -1.
    if (i < 0) doc_raise_error(ctx, DOC_ERR_VALUE, "");
    return i;
}

void check_scope(DocContext* ctx, const char* name, uint32_t mask) {
    // Only the low 8 bits of the scope are tested. When no bit matches, param_scope_error is
    // called and the caller carries on after it returns.
    if ((static_cast<uint32_t>(static_cast<uint8_t>(doc_scope(ctx))) & mask) == 0)
        param_scope_error(ctx, name);
}

void add_resource(DocContext* ctx, const char* category, const char* value) {
    // If the copy fails, nothing is added and no error is raised here. The copy is split in place
    // and freed on every other path.
    char* copy = util_strdup_bytes(ctx, value);
    if (!copy) return;
    // The split is at the first '='. A value without one cannot name a resource.
    char* eq = std::strchr(copy, '=');
    if (!eq) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
    } else {
        *eq = 0;
        // Two signs add the text after them without the resource prefix: "F1==/x/a.afm" adds
        // "/x/a.afm". One sign adds it with ctx->resource_prefix: "F1=a.afm" adds "a.afm".
        if (eq[1] == '=')
            res_add(ctx, category, copy, eq + 2, nullptr);
        else
            res_add(ctx, category, copy, eq + 1, ctx->resource_prefix);
    }
    doc_free(ctx, copy);
}

// The text parameters go to the text module's setters, which write their
// operators at once or defer them.  Before the font module is set up the
// value is only stored and marked, and the text module writes the marked
// values with the first text object it opens.
void set_text_value(DocContext* ctx, int which, float value) {
    // Infinities and NaN are refused before anything is stored, so neither the hook nor the text
    // state ever sees them.
    if (!std::isfinite(value)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    if (ctx->param.text_set) {
        // The hook receives the value as given, horizontal scaling still in percent. The stored
        // fallback below is then skipped.
        ctx->param.text_set(ctx, which, value);
        return;
    }
    // Without the hook, the value goes to the text state of the current graphics-state level only.
    TextState* ts = param_text_state(ctx);
    switch (which) {
        case PARAM_TEXT_CHAR_SPACING: ts->char_spacing = value; break;
        case PARAM_TEXT_WORD_SPACING: ts->word_spacing = value; break;
        // Stored as a factor: 80 percent is stored as 0.8f. param_get_value turns it back through
        // percent_of_factor.
        case PARAM_TEXT_HORIZ_SCALING: ts->horiz_scaling = value * 0.01f; break;
        case PARAM_TEXT_LEADING: ts->leading = value; break;
        // Truncation is harmless here because param_set_value has already limited the mode to a
        // whole 0..7.
        case PARAM_TEXT_RENDER_MODE: ts->render_mode = static_cast<int32_t>(value); break;
        case PARAM_TEXT_RISE: ts->rise = value; break;
        default: break;
    }
    ctx->draw.text_spacing_set = 0;
    ctx->draw.text_unwritten = 1;
}

// The percent whose factor (percent * 0.01f, as the setters store it) is
// factor, so that the value set comes back rather than a neighbour: several
// floats next to factor * 100 give the same factor, and the one with the
// fewest decimals is the one a caller sets (80, not 79.9999924); among equals
// the nearest to factor * 100.  factor * 100 when none gives the factor.
float percent_of_factor(float factor) {
    // The product is taken in double so that exact is the true value of factor * 100. best starts
    // as that value rounded to float and is kept when no candidate passes.
    const double exact = double(factor) * 100.0;
    float best = float(exact);
    if (!std::isfinite(best)) return best;
    float v = best;
    // Stepping four floats down lets the nine steps below cover best and four neighbours on each
    // side.
    for (int k = 0; k < 4; ++k) v = std::nextafter(v, -INFINITY);
    int best_decimals = 99;
    double best_off = 0;
    for (int step = 0; step < 9; ++step, v = std::nextafter(v, INFINITY)) {
        // Only candidates that map back to the stored factor under the setters' own multiplication
        // can be the value that was set.
        if (v * 0.01f != factor) continue;
        // Decimals: the least k for which v * 10^k is whole (exact in
        // double: 24 bits times at most 24 bits).
        int decimals = 99;
        double scaled = v;
        // A candidate with no whole multiple up to 10^7 keeps 99 decimals. Because best_off starts
        // at 0 and a tie needs a strictly smaller offset, such a candidate never replaces best.
        for (int k = 0; k <= 7; ++k, scaled *= 10.0) {
            if (scaled == std::round(scaled)) {
                decimals = k;
                break;
            }
        }
        const double off = std::fabs(double(v) - exact);
        // Fewer decimals win, so 80 beats 79.9999924. Between candidates with the same decimals,
        // the one closer to exact wins.
        if (decimals < best_decimals || (decimals == best_decimals && off < best_off)) {
            best = v;
            best_decimals = decimals;
            best_off = off;
        }
    }
    return best;
}

void replace_text(DocContext* ctx, char** field, const char* value) {
    // The old text is freed before the new copy is stored, so repeated sets do not pile up copies.
    doc_free(ctx, *field);
    *field = util_strdup_bytes(ctx, value);
}

}  // namespace

void param_scope_error(DocContext*, const char*) {}

int param_index(const char* name) {
    // A null name gives -1 without raising, unlike lookup.
    if (!name) return -1;
    for (int i = 0; i < kParamCount; ++i)
        if (is(kParams[i].name, name)) return i;
    return -1;
}

const ParamEntry* param_entry(int index) {
    // Any index outside 0..kParamCount-1 gives null.
    return index >= 0 && index < kParamCount ? &kParams[index] : nullptr;
}

int param_bool(DocContext*, const char*, const char* value) {
    // Only the exact word "true" gives 1. "TRUE", "1", "yes" and null give 0 without any error.
    return value && is(value, "true") ? 1 : 0;
}

float param_check_box_value(DocContext* ctx, const char*, float value, int min_level) {
    // min_level is compared with ctx->compatibility, which the "compatibility" setter sets to 12,
    // 13 or 14. The value is returned unchanged whatever was raised.
    if (ctx->compatibility < min_level) doc_raise_error(ctx, DOC_ERR_STATE, "");
    if (value <= 0) doc_raise_error(ctx, DOC_ERR_VALUE, "");
    return value;
}

void param_set(DocContext* ctx, const char* name, const char* value) {
    if (!doc_valid(ctx)) return;
    int row = lookup(ctx, name);
    // A null value returns silently after the name check, while an empty one raises below.
    if (row < 0 || !value) return;
    if (!*value) doc_raise_error(ctx, DOC_ERR_VALUE, "");
    check_scope(ctx, name, kParams[row].set_scope);
    // Computed once for the boolean names; the other branches ignore it.
    int b = param_bool(ctx, name, value);

    if (is(name, "flush")) {
        // "none" clears every flush flag. The other words OR their flag in, so "page" followed by
        // "content" keeps both.
        if (is(value, "none")) ctx->flush_mode = DOC_FLUSH_NONE;
        else if (is(value, "page")) ctx->flush_mode |= DOC_FLUSH_PAGE;
        else if (is(value, "content")) ctx->flush_mode |= DOC_FLUSH_CONTENT;
        else if (is(value, "heavy")) ctx->flush_mode |= DOC_FLUSH_HEAVY;
        else doc_raise_error(ctx, DOC_ERR_VALUE, "");
    } else if (is(name, "resourcefile")) {
        // The resource file and the prefix are meant to be set once; an already set value raises a
        // state error.
        if (ctx->resource_file) doc_raise_error(ctx, DOC_ERR_STATE, "");
        replace_text(ctx, &ctx->resource_file, value);
    } else if (is(name, "prefix")) {
        if (ctx->resource_prefix) doc_raise_error(ctx, DOC_ERR_STATE, "");
        replace_text(ctx, &ctx->resource_prefix, value);
    } else if (is(name, "binding")) {
        // Only the first binding is kept; later values are dropped silently.
        if (!ctx->binding) ctx->binding = util_strdup(ctx, value);
    } else if (is(name, "debug")) {
        set_debug(ctx, value, 1);
        // Debug flag 'u' requires document scope. Engine output is flushed first and then the
        // stdio buffer, so buffered bytes reach the file before the stream becomes unbuffered.
        if (std::strchr(value, 'u')) {
            if (doc_scope(ctx) != DOC_SCOPE_DOCUMENT) param_scope_error(ctx, name);
            if (ctx->file && ctx->write) {
                out_flush(ctx);
                std::fflush(ctx->file);
                std::setvbuf(ctx->file, nullptr, _IONBF, 0);
            }
        }
    } else if (is(name, "nodebug")) {
        set_debug(ctx, value, 0);
    } else if (is(name, "compatibility")) {
        if (is(value, "1.2")) ctx->compatibility = 12;
        else if (is(value, "1.3")) ctx->compatibility = 13;
        else if (is(value, "1.4")) ctx->compatibility = 14;
        else doc_raise_error(ctx, DOC_ERR_VALUE, "");
    } else if (is(name, "warning")) {
        // These booleans are kept as debug flags. passthrough is inverted: "true" clears flag 'P'.
        ctx->debug['w'] = static_cast<uint8_t>(b);
    } else if (is(name, "fontwarning")) {
        ctx->debug['F'] = static_cast<uint8_t>(b);
    } else if (is(name, "imagewarning")) {
        ctx->debug['i'] = static_cast<uint8_t>(b);
    } else if (is(name, "passthrough")) {
        ctx->debug['P'] = static_cast<uint8_t>(!b);
    } else if (is(name, "inheritgstate")) {
        ctx->inheritgstate = b;
    } else if (is(name, "inerror")) {
        // The value is ignored; any text moves the document to the error scope.
        doc_set_scope(ctx, DOC_SCOPE_ERROR);
    } else if (is(name, "FontAFM") || is(name, "FontPFM") || is(name, "FontOutline") ||
               is(name, "Encoding")) {
        // The parameter name itself is the resource category.
        add_resource(ctx, name, value);
    } else if (is(name, "underline")) {
        ctx->draw.underline = b;
    } else if (is(name, "overline")) {
        ctx->draw.overline = b;
    } else if (is(name, "strikeout")) {
        ctx->draw.strikeout = b;
    } else if (is(name, "nativeunicode")) {
        // Nothing is stored. A boolean word only warns, and any other word raises a value error.
        doc_raise_error(ctx, is(value, "true") || is(value, "false") ? DOC_ERR_WARNING : DOC_ERR_VALUE, "");
    } else if (is(name, "fillrule")) {
        if (is(value, "winding")) ctx->fill_rule = 0;
        else if (is(value, "evenodd")) ctx->fill_rule = 1;
        else doc_raise_error(ctx, DOC_ERR_VALUE, "");
    } else if (is(name, "openaction") || is(name, "bookmarkdest")) {
        // Both names share one word list; "fitwidth" gives 2.
        int w = word_index(value, kDestWords, 5);
        if (w < 0) doc_raise_error(ctx, DOC_ERR_VALUE, "");
        else if (is(name, "openaction")) ctx->open_action = static_cast<uint8_t>(w);
        else ctx->bookmark_dest = static_cast<uint8_t>(w);
    } else if (is(name, "openmode")) {
        int w = word_index(value, kOpenModes, 4);
        if (w < 0) doc_raise_error(ctx, DOC_ERR_VALUE, "");
        else ctx->open_mode = static_cast<uint8_t>(w + 1);
    } else if (is(name, "transition")) {
        trans_set(ctx, value);
    } else if (is(name, "base")) {
        // Unlike prefix and resourcefile, the base can be replaced any number of times.
        replace_text(ctx, &ctx->base_uri, value);
    } else {
        // A number name, a get-only name or one without a value.
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
    }
}

void param_set_value(DocContext* ctx, const char* name, float value) {
    if (!doc_valid(ctx)) return;
    int row = lookup(ctx, name);
    if (row < 0) return;
    check_scope(ctx, name, kParams[row].set_scope);
    int whole = 0;
    // Computed once for the names that need a whole number.
    bool has_whole = whole_part(value, &whole);
    // -1 for every name that is not a page-box corner.
    int box = box_index(name);

    if (is(name, "compress")) {
        // Levels run 0..9; a non-finite value or one outside that range is refused.
        if (!has_whole || whole < 0 || whole > 9) {
            doc_raise_error(ctx, DOC_ERR_VALUE, "");
            return;
        }
        if (doc_scope(ctx) == DOC_SCOPE_PAGE) {
            // The open content stream ends so the new level applies to what follows.
            doc_end_contents(ctx);
            ctx->compression = whole;
            doc_begin_contents(ctx);
        } else {
            ctx->compression = whole;
        }
    } else if (is(name, "floatdigits")) {
        // The whole part decides, so 4.9 is taken as 4.
        if (!has_whole || whole < 3 || whole > 6) doc_raise_error(ctx, DOC_ERR_VALUE, "");
        else ctx->floatdigits = whole;
    } else if (is(name, "pagewidth") || is(name, "pageheight")) {
        // From level 13 on, values outside 3..14400 only warn. Below it, values outside 72..3240
        // raise a state error: 50 at level 12 raises it. Both paths then need level 12 and a
        // positive value.
        if (ctx->compatibility >= 13) {
            if (value < 3 || value > 14400) doc_raise_error(ctx, DOC_ERR_WARNING, "");
        } else if (value < 72 || value > 3240) {
            doc_raise_error(ctx, DOC_ERR_STATE, "");
        }
        float v = param_check_box_value(ctx, name, value, 12);
        if (is(name, "pagewidth")) ctx->page_width = v;
        else ctx->page_height = v;
    } else if (box >= 0) {
        // Box indexes 0..3 are the CropBox corners, which need level 12; the other boxes need
        // level 13.
        ctx->boxes[box] = param_check_box_value(ctx, name, value, box < 4 ? 12 : 13);
    } else if (is(name, "leading")) {
        set_text_value(ctx, PARAM_TEXT_LEADING, value);
    } else if (is(name, "textrise")) {
        set_text_value(ctx, PARAM_TEXT_RISE, value);
    } else if (is(name, "horizscaling")) {
        // Passed in percent; the factor is formed when the value is stored.
        set_text_value(ctx, PARAM_TEXT_HORIZ_SCALING, value);
    } else if (is(name, "charspacing")) {
        set_text_value(ctx, PARAM_TEXT_CHAR_SPACING, value);
    } else if (is(name, "wordspacing")) {
        set_text_value(ctx, PARAM_TEXT_WORD_SPACING, value);
    } else if (is(name, "textrendering")) {
        // Modes outside 0..7 would write an invalid Tr operator.
        if (!has_whole || whole < 0 || whole > 7) doc_raise_error(ctx, DOC_ERR_VALUE, "");
        else set_text_value(ctx, PARAM_TEXT_RENDER_MODE, static_cast<float>(whole));
    } else if (is(name, "duration")) {
        trans_set_duration(ctx, value);
    } else {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
    }
}

float param_get_value(DocContext* ctx, const char* name, float modifier) {
    // These names are answered with 0 before the validity, lookup and scope checks, even for an
    // invalid document.
    if (name && (is(name, "major") || is(name, "minor") || is(name, "revision"))) return 0.0f;
    if (!doc_valid(ctx)) return 0.0f;
    int row = lookup(ctx, name);
    if (row < 0) return 0.0f;
    check_scope(ctx, name, kParams[row].get_scope);
    // Only get-only parameters take a modifier. The value is still answered after the raise.
    if (kParams[row].settable && modifier != 0.0f) doc_raise_error(ctx, DOC_ERR_VALUE, "");
    // Both are taken from the current graphics-state level, clamped to 0..9.
    const TextState* ts = param_text_state(ctx);
    const ParamPoint* cp = param_current_point(ctx);

    if (is(name, "textx")) return ts->text_matrix[4];
    if (is(name, "texty")) return ts->text_matrix[5];
    if (is(name, "leading")) return ts->leading;
    if (is(name, "textrise")) return ts->rise;
    if (is(name, "charspacing")) return ts->char_spacing;
    if (is(name, "wordspacing")) return ts->word_spacing;
    if (is(name, "currentx")) return cp->x;
    if (is(name, "currenty")) return cp->y;
    // Setting 80 stores 0.8f, and the search brings back 80 rather than a neighbouring float.
    if (is(name, "horizscaling")) return percent_of_factor(ts->horiz_scaling);
    if (is(name, "textrendering")) return static_cast<float>(ts->render_mode);
    if (is(name, "font")) return static_cast<float>(ts->font);
    if (is(name, "fontsize")) return ts->font_size;

    // The modifier is the font index. Metrics come in 1/1000 units, so a cap height of 718 is
    // returned as 0.718.
    int which = is(name, "capheight") ? 0 : is(name, "ascender") ? 1 : is(name, "descender") ? 2 : -1;
    if (which >= 0) {
        int font = 0;
        float v = 0;
        // Refused when the modifier is out of the int range or negative, when no font hook is
        // installed, or when the hook declines. A modifier of 2.9 asks for font 2.
        if (!whole_part(modifier, &font) || font < 0 ||
            !ctx->param.font_metric || !ctx->param.font_metric(ctx, font, which, &v)) {
            doc_raise_error(ctx, DOC_ERR_VALUE, "");
            return 0.0f;
        }
        return v * 0.001f;
    }
    // The modifier is the image handle, and the hook's value is returned unscaled.
    which = is(name, "imagewidth") ? 0 : is(name, "imageheight") ? 1 : is(name, "resx") ? 2
          : is(name, "resy") ? 3 : -1;
    if (which >= 0) {
        int image = 0;
        float v = 0;
        if (!whole_part(modifier, &image) || image < 0 ||
            !ctx->param.image_value || !ctx->param.image_value(ctx, image, which, &v)) {
            doc_raise_error(ctx, DOC_ERR_VALUE, "");
            return 0.0f;
        }
        return v;
    }
    doc_raise_error(ctx, DOC_ERR_VALUE, "");
    return 0.0f;
}

float param_get_image_size(DocContext* ctx, int which, int32_t image) {
    // The handle travels as the float modifier of the number getter.
    if (which == 1) return param_get_value(ctx, "imagewidth", static_cast<float>(image));
    if (which == 2) return param_get_value(ctx, "imageheight", static_cast<float>(image));
    return -1.0f;
}

const char* param_get(DocContext* ctx, const char* name, float) {
    if (!doc_valid(ctx)) return nullptr;
    int row = lookup(ctx, name);
    if (row < 0) return nullptr;
    check_scope(ctx, name, kParams[row].get_scope);
    // Booleans are answered as string literals that the caller does not free.
    if (is(name, "underline")) return ctx->draw.underline ? "true" : "false";
    if (is(name, "overline")) return ctx->draw.overline ? "true" : "false";
    if (is(name, "strikeout")) return ctx->draw.strikeout ? "true" : "false";
    if (is(name, "inheritgstate")) return ctx->inheritgstate ? "true" : "false";
    // fontname and fontencoding: answered by the font module when it has a table.
    if (!is(name, "fontname") && !is(name, "fontencoding")) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return nullptr;
    }
    // Null when no font hook is installed or when the hook has no current font.
    return ctx->param.font_text ? ctx->param.font_text(ctx, is(name, "fontname") ? 0 : 1) : nullptr;
}
