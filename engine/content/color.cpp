// color: device and spot colours, the colour-space table, its resources and
// its objects.
#include "engine/content/color.h"

#include <cstring>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"

namespace {

// Scopes in which the fixed-kind setters (gray and RGB fill, stroke, both) are expected. Document
// scope is added for color_set and color_make_spot, where a colour is only remembered and never
// written.
constexpr int kFixedScopes = DOC_SCOPE_PAGE | DOC_SCOPE_PATTERN | DOC_SCOPE_TEMPLATE;
constexpr int kSetScopes = DOC_SCOPE_DOCUMENT | kFixedScopes;
// Accepts components a little above 1, so 1.00001 passes while 1.0001 is refused silently. NaN
// fails both comparisons in component_ok and is refused too.
constexpr float kComponentMax = 1.000015f;

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

bool component_ok(float v) { return v >= 0 && v <= kComponentMax; }

// Null when there is no content record or the graphics-state level lies outside 0..GS_LEVELS-1;
// every caller then does nothing.
ColorState* level_colors(DocContext* ctx) {
    ContentRecord* r = content_record(ctx);
    if (!r) return nullptr;
    const int level = ctx->draw.gstate_level;
    if (level < 0 || level >= GS_LEVELS) return nullptr;
    return &r->color[level];
}

// Compares the space and only the first n components, so a gray colour is matched on c[0] alone
// and leftover values in c[1..3] never matter.
bool same(const ColorValue& a, const ColorValue& b, int n) {
    if (a.space != b.space) return false;
    for (int i = 0; i < n; ++i)
        if (a.c[i] != b.c[i]) return false;
    return true;
}

// Sets one device colour for "fill", "stroke" or "both": an operator is
// written for each side whose colour changes (not in document scope, nor
// outside a content stream).
void write_device(DocContext* ctx, const char* type, const ColorValue& v, int n, const char* fill_op,
                  const char* stroke_op) {
    ColorState* cs = level_colors(ctx);
    if (!cs || !type) return;
    const bool fill = is(type, "fill") || is(type, "both");
    const bool stroke = is(type, "stroke") || is(type, "both");
    // Outside page, pattern, template or path scope, emit writes nothing, but the remembered
    // colour below is still updated.
    const bool write = content_in_stream_scope(ctx);
    auto emit = [&](const char* op) {
        if (!write) return;
        for (int i = 0; i < n; ++i) out_printf(ctx, "%f ", double(v.c[i]));
        out_puts(ctx, op);
    };
    // The remembered colour changes even when nothing is written, so setting the same colour again
    // writes no operator. In document scope a call therefore only changes state.
    if (fill && !same(cs->fill, v, n)) {
        emit(fill_op);
        cs->fill = v;
    }
    if (stroke && !same(cs->stroke, v, n)) {
        emit(stroke_op);
        cs->stroke = v;
    }
}

void free_names(DocContext* ctx, ContentRecord* r) {
    for (int32_t i = 0; i < r->space_count; ++i) {
        doc_free(ctx, r->spaces[i].name);
        r->spaces[i].name = nullptr;
    }
}

}  // namespace

void color_write_gray(DocContext* ctx, const char* type, float gray) {
    if (!component_ok(gray)) return;
    ColorValue v{CS_DEVICE_GRAY, {gray, 0, 0, 0}};
    write_device(ctx, type, v, 1, "g ", "G ");
}

void color_write_rgb(DocContext* ctx, const char* type, float r, float g, float b) {
    if (!component_ok(r) || !component_ok(g) || !component_ok(b)) return;
    // Equal components are written as gray: (0.5, 0.5, 0.5) becomes "0.500000 g " for fill instead
    // of an rg operator.
    if (r == g && g == b) {
        color_write_gray(ctx, type, r);
        return;
    }
    ColorValue v{CS_DEVICE_RGB, {r, g, b, 0}};
    write_device(ctx, type, v, 3, "rg ", "RG ");
}

void color_write_cmyk(DocContext* ctx, const char* type, float c, float m, float y, float k) {
    if (!component_ok(c) || !component_ok(m) || !component_ok(y) || !component_ok(k)) return;
    ColorValue v{CS_DEVICE_CMYK, {c, m, y, k}};
    write_device(ctx, type, v, 4, "k ", "K ");
}

// A spot colour is remembered as space CS_SPOT with c[0] the tint and c[1] the table index.
// Comparing two components means a repeat of both index and tint writes nothing.
void color_write_space_color(DocContext* ctx, const char* type, int32_t index, float tint) {
    ContentRecord* r = content_record(ctx);
    ColorState* cs = level_colors(ctx);
    if (!r || !cs || !type) return;
    if (index < 0 || index >= r->space_count) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    // A NaN tint would be written as 0 with an error; it is taken as 0 here
    // so that what is remembered matches what is written.
    if (tint != tint) tint = 0;
    const bool fill = is(type, "fill") || is(type, "both");
    const bool stroke = is(type, "stroke") || is(type, "both");
    const bool write = content_in_stream_scope(ctx);
    ColorValue v{CS_SPOT, {tint, float(index), 0, 0}};
    if (fill && !same(cs->fill, v, 2)) {
        // The resource name /CS plus the prefix letters plus the index is the same one
        // color_write_space_resources lists for this entry.
        if (write) out_printf(ctx, "/CS%s%d cs %f scn ", ctx->prefix_letters, int(index), double(tint));
        cs->fill = v;
    }
    if (stroke && !same(cs->stroke, v, 2)) {
        if (write) out_printf(ctx, "/CS%s%d CS %f SCN ", ctx->prefix_letters, int(index), double(tint));
        cs->stroke = v;
    }
    // The entry is marked used even when no operator was written, so the page's /ColorSpace
    // dictionary still lists it.
    r->spaces[index].used = 1;
}

void color_set(DocContext* ctx, const char* type, const char* space, float c1, float c2, float c3, float c4) {
    if (!doc_valid(ctx)) return;
    doc_check_scope(ctx, kSetScopes, "color_set");
    // An empty type or space text is refused like a missing one; an unknown type text that passes
    // here sets nothing in the writers.
    if (!type || !*type || !space || !*space) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    if (is(space, "gray")) {
        color_write_gray(ctx, type, c1);
    } else if (is(space, "rgb")) {
        color_write_rgb(ctx, type, c1, c2, c3);
    } else if (is(space, "cmyk")) {
        color_write_cmyk(ctx, type, c1, c2, c3, c4);
    } else if (is(space, "spot")) {
        // A float outside the int range has no index; it is refused as one.
        const int32_t index = (c1 >= -2147483648.0f && c1 < 2147483648.0f) ? static_cast<int32_t>(c1) : -1;
        color_write_space_color(ctx, type, index, c2);
    } else if (is(space, "pattern")) {
        // A pattern index is converted like a spot index; out-of-range floats become -1 and are
        // left to pattern_set_color.
        const int32_t index = (c1 >= -2147483648.0f && c1 < 2147483648.0f) ? static_cast<int32_t>(c1) : -1;
        pattern_set_color(ctx, type, index);
    } else {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
    }
}

namespace {
// The fixed-kind setters are meant for page, pattern and template content; a
// call elsewhere is not reported and goes on.
bool fixed_entry(DocContext* ctx, const char* what) {
    if (!doc_valid(ctx)) return false;
    doc_check_scope(ctx, kFixedScopes, what);
    return true;
}
}  // namespace

void color_set_gray_fill(DocContext* ctx, float gray) {
    if (fixed_entry(ctx, "color_set_gray_fill")) color_write_gray(ctx, "fill", gray);
}
void color_set_gray_stroke(DocContext* ctx, float gray) {
    if (fixed_entry(ctx, "color_set_gray_stroke")) color_write_gray(ctx, "stroke", gray);
}
void color_set_gray_both(DocContext* ctx, float gray) {
    if (fixed_entry(ctx, "color_set_gray_both")) color_write_gray(ctx, "both", gray);
}
void color_set_rgb_fill(DocContext* ctx, float r, float g, float b) {
    if (fixed_entry(ctx, "color_set_rgb_fill")) color_write_rgb(ctx, "fill", r, g, b);
}
void color_set_rgb_stroke(DocContext* ctx, float r, float g, float b) {
    if (fixed_entry(ctx, "color_set_rgb_stroke")) color_write_rgb(ctx, "stroke", r, g, b);
}
void color_set_rgb_both(DocContext* ctx, float r, float g, float b) {
    if (fixed_entry(ctx, "color_set_rgb_both")) color_write_rgb(ctx, "both", r, g, b);
}

// The alternate is copied from the current fill colour, so that colour must be a device colour; a
// pattern or spot fill is a state error.
int color_make_spot(DocContext* ctx, const char* name, int32_t length) {
    if (!doc_valid(ctx)) return -1;
    doc_check_scope(ctx, kSetScopes, "color_make_spot");
    ColorState* cs = level_colors(ctx);
    if (!cs || !name || !*name || length < 0) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return -1;
    }
    if (cs->fill.space == CS_PATTERN || cs->fill.space == CS_SPOT) {
        doc_raise_error(ctx, DOC_ERR_STATE, "");
        return -1;
    }
    // With length 0 the name runs to its NUL. With a given length, a NUL within those n bytes is
    // refused below.
    const size_t n = length == 0 ? std::strlen(name) : size_t(length);
    // A name cannot hold a zero byte, not even escaped.
    if (std::memchr(name, 0, n)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return -1;
    }
    // Room for every byte to grow to three characters, plus a terminator: a 5-byte name gets a
    // 16-byte buffer.
    char* escaped = static_cast<char*>(doc_malloc(ctx, n * 3 + 1));
    if (!escaped) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return -1;
    }
    util_escape_name(ctx, name, n, escaped);
    const ColorValue alternate = cs->fill;
    // color_space_add copies the escaped name, so the buffer is freed right after.
    const int index = color_space_add(ctx, CS_SPOT, escaped, &alternate);
    doc_free(ctx, escaped);
    return index;
}

// Capacity goes 0, 4, 8, 16 and so on. Growth is refused once capacity exceeds 2^28, so the table
// never passes 2^29 entries. Returns 1 on success, 0 when refused or out of memory, leaving the
// old table intact.
int color_space_table_grow(DocContext* ctx) {
    ContentRecord* r = content_record(ctx);
    if (!r) return 0;
    if (r->space_capacity > (1 << 28)) return 0;
    const int32_t cap = r->space_capacity ? r->space_capacity * 2 : 4;
    auto* grown = static_cast<ColorSpaceRecord*>(doc_realloc(ctx, r->spaces, sizeof(ColorSpaceRecord) * size_t(cap)));
    if (!grown) return 0;
    // New slots are zeroed, so their name pointers are null and free_names can free every slot up
    // to space_count.
    std::memset(grown + r->space_capacity, 0, sizeof(ColorSpaceRecord) * size_t(cap - r->space_capacity));
    r->spaces = grown;
    r->space_capacity = cap;
    return 1;
}

int color_space_add(DocContext* ctx, uint8_t kind, const char* name, const ColorValue* color) {
    ContentRecord* r = content_record(ctx);
    // Only spot and pattern entries are accepted; a pattern entry keeps no name.
    if (!r || !color || (kind != CS_SPOT && kind != CS_PATTERN)) return -1;
    if (r->space_count >= r->space_capacity && !color_space_table_grow(ctx)) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return -1;
    }
    char* copy = nullptr;
    if (kind == CS_SPOT) {
        copy = util_strdup(ctx, name ? name : "");
        if (!copy) {
            doc_raise_error(ctx, DOC_ERR_MEMORY, "");
            return -1;
        }
    }
    // The object id is reserved now and written later by color_write_space_objects. If it cannot
    // be reserved, the name copy is released and the count is unchanged.
    const int32_t id = obj_new_id(ctx);
    if (id <= 0) {
        doc_free(ctx, copy);
        return -1;
    }
    ColorSpaceRecord& e = r->spaces[r->space_count];
    e.object = id;
    e.name = copy;
    e.kind = kind;
    e.alternate = *color;
    // A new entry counts as used, so it appears in the next page's resource dictionary even if no
    // content selects it.
    e.used = 1;
    // Returns the slot index, then counts the entry.
    return r->space_count++;
}

void color_write_space_resources(DocContext* ctx) {
    // Uses doc_attached rather than content_record, so writing resources never creates a record.
    ContentRecord* r = static_cast<ContentRecord*>(doc_attached(ctx, DOC_SLOT_CONTENT));
    if (!r) return;
    bool any = false;
    for (int32_t i = 0; i < r->space_count; ++i) any = any || r->spaces[i].used;
    if (!any) return;
    out_puts(ctx, "/ColorSpace");
    out_puts(ctx, " <<");
    for (int32_t i = 0; i < r->space_count; ++i) {
        ColorSpaceRecord& e = r->spaces[i];
        if (!e.used) continue;
        // The object number is shifted by the document's number base; the name matches the one
        // written by color_write_space_color.
        out_printf(ctx, "/CS%s%d %ld 0 R ", ctx->prefix_letters, int(i), long(ctx->number_base) + e.object);
        // Flags are cleared as they are listed, so each page lists only the entries used since the
        // previous resource dictionary.
        e.used = 0;
    }
    out_puts(ctx, ">> ");
}

void color_write_space_objects(DocContext* ctx) {
    ContentRecord* r = static_cast<ContentRecord*>(doc_attached(ctx, DOC_SLOT_CONTENT));
    if (!r) return;
    static const char* const kBase[3] = {"DeviceGray", "DeviceRGB", "DeviceCMYK"};
    for (int32_t i = 0; i < r->space_count; ++i) {
        const ColorSpaceRecord& e = r->spaces[i];
        const ColorValue& a = e.alternate;
        obj_begin(ctx, e.object);
        // A spot entry becomes a Separation space whose type 2 function, with N 1, runs linearly
        // from C0 at tint 0 to C1 at tint 1.
        if (e.kind == CS_SPOT) {
            out_puts(ctx, "[/Separation/");
            out_puts(ctx, e.name ? e.name : "");
            out_puts(ctx, " ");
            // Tint 0 is no colorant at all: white in the additive spaces,
            // no ink in CMYK; tint 1 is the alternate colour.
            switch (a.space) {
            case CS_DEVICE_RGB:
                out_puts(ctx, "/DeviceRGB<< ");
                out_puts(ctx, "/Range[0 1 0 1 0 1] ");
                out_puts(ctx, "/C0[1 1 1] ");
                out_printf(ctx, "/C1[%f %f %f] ", double(a.c[0]), double(a.c[1]), double(a.c[2]));
                break;
            case CS_DEVICE_CMYK:
                out_puts(ctx, "/DeviceCMYK<< ");
                out_puts(ctx, "/Range[0 1 0 1 0 1 0 1] ");
                out_puts(ctx, "/C0[0 0 0 0] ");
                out_printf(ctx, "/C1[%f %f %f %f] ", double(a.c[0]), double(a.c[1]), double(a.c[2]),
                           double(a.c[3]));
                break;
            default:
                out_puts(ctx, "/DeviceGray<< ");
                out_puts(ctx, "/Range[0 1] ");
                out_puts(ctx, "/C0[1] ");
                // Any alternate that is not RGB or CMYK uses DeviceGray, and its C1 is the gray
                // value only when the alternate really is gray, else 0.
                out_printf(ctx, "/C1[%f] ", double(a.space == CS_DEVICE_GRAY ? a.c[0] : 0));
                break;
            }
            out_puts(ctx, "/FunctionType 2 ");
            out_puts(ctx, "/Domain[0 1] ");
            out_puts(ctx, "/N 1 ");
            out_puts(ctx, ">> ");
            out_puts(ctx, "] ");
        } else {
            // A pattern entry's underlying space comes from its alternate; space values beyond
            // CS_DEVICE_CMYK fall back to DeviceGray.
            const char* base = a.space <= CS_DEVICE_CMYK ? kBase[a.space] : kBase[0];
            out_printf(ctx, "[/Pattern/%s] ", base);
        }
        out_puts(ctx, "endobj ");
    }
}

// Frees any old table, then allocates the first four empty slots.
void color_space_table_init(DocContext* ctx) {
    ContentRecord* r = content_record(ctx);
    if (!r) return;
    color_space_table_free(ctx);
    color_space_table_grow(ctx);
}

// Leaves the table empty with capacity 0, so the next grow starts again at four slots.
void color_space_table_free(DocContext* ctx) {
    ContentRecord* r = static_cast<ContentRecord*>(doc_attached(ctx, DOC_SLOT_CONTENT));
    if (!r) return;
    free_names(ctx, r);
    doc_free(ctx, r->spaces);
    r->spaces = nullptr;
    r->space_capacity = 0;
    r->space_count = 0;
}

void color_reset_level(DocContext* ctx) {
    ColorState* cs = level_colors(ctx);
    if (!cs) return;
    // Only the space and c[0] are set; the stale c[1..3] are harmless because gray comparisons
    // look at c[0] alone.
    cs->fill.space = CS_DEVICE_GRAY;
    cs->fill.c[0] = 0;
    cs->stroke.space = CS_DEVICE_GRAY;
    cs->stroke.c[0] = 0;
}
