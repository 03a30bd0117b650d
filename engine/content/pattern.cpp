// pattern: tiling patterns and templates (form XObjects).  A definition opens
// a pattern or template scope whose content stream takes the same operators
// as a page; its end writes the stream's length and a resource dictionary of
// what the content used.  Templates occupy a slot of the image table and an
// XObject entry, so that they are placed and closed like images.
#include <cstdio>
#include <cstring>

#include "engine/content/color.h"
#include "engine/content/content.h"
#include "engine/content/gstate.h"
#include "engine/content/image.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/param_fields.h"

namespace {

// Object numbers are written as the id plus the document's number base, so with a base of 40 the
// id 3 is written as 43.
long printed(const DocContext* ctx, int32_t id) { return long(ctx->number_base) + id; }

// Resets what a new content starts with and pushes the definition's scope.
void open_definition(DocContext* ctx, int scope, float width, float height) {
    // The definition's size stands in for the page size, and the drawing, parameter,
    // graphics-state and colour levels start fresh, so what was set on the document level does not
    // carry into the stream.
    ctx->page_width = width;
    ctx->page_height = height;
    ctx->thumbnail = -1;
    ctx->scope_index++;
    ctx->scope[ctx->scope_index] = static_cast<int8_t>(scope);
    ctx->procset = 0;
    ctx->draw = DocDrawState{};
    param_fields_reset(ctx);
    gs_reset_level(ctx);
    color_reset_level(ctx);
}

void begin_stream(DocContext* ctx, ImageTables* t, int32_t object) {
    out_puts(ctx, " stream\r\n");
    out_begin_deflate(ctx, object, 0);
    // The start is taken after deflate begins, so the length worked out at the end counts only the
    // stream's own bytes.
    t->stream_start = out_tell(ctx);
}

void end_definition(DocContext* ctx, int scope) {
    ImageTables* t = image_tables(ctx);
    // Only the scope that the matching begin pushed can be ended; a mismatched end is reported
    // under the caller's entry name and changes nothing.
    if (!t || doc_scope(ctx) != scope || ctx->scope_index == 0) {
        doc_scope_error(ctx, scope == DOC_SCOPE_PATTERN ? "pattern_end" : "tmpl_end");
        return;
    }
    // Unbalanced saves are not refused: the content is written as it stands.
    content_end_text_object(ctx);
    out_end_deflate(ctx);
    // The dictionary refers to /Length and /Resources by ids reserved at begin, since neither is
    // known until the content is done; both objects are written here, after the stream.
    const int64_t length = out_tell(ctx) - t->stream_start;
    out_puts(ctx, "\rendstream ");
    out_puts(ctx, "endobj ");
    obj_begin(ctx, t->length_id);
    out_printf(ctx, "%ld ", long(length));
    out_puts(ctx, "endobj ");
    obj_begin(ctx, t->resources_id);
    out_puts(ctx, " <<");
    doc_write_procset(ctx);
    // The same resource writers as a page end: colour spaces, patterns,
    // XObjects and the fonts of the font module.
    doc_notify(ctx, &DocAttachHooks::page_resources);
    out_puts(ctx, ">> ");
    out_puts(ctx, "endobj ");
    ctx->draw = DocDrawState{};
    // What the definition set for its text does not reach what follows.
    param_text_state_reset(param_text_state(ctx));
    // Popping the scope returns to the document level that the begin required.
    ctx->scope_index--;
    if (ctx->flush_mode & DOC_FLUSH_PAGE) out_flush(ctx);
}

// Null when there is no content record yet or the graphics-state level is outside the table;
// pattern_set_color then does nothing.
ColorState* level_colors(DocContext* ctx) {
    ContentRecord* r = content_record(ctx);
    const int level = ctx->draw.gstate_level;
    if (!r || level < 0 || level >= GS_LEVELS) return nullptr;
    return &r->color[level];
}

void write_components(DocContext* ctx, const ColorValue& v) {
    switch (v.space) {
    case CS_DEVICE_RGB: out_printf(ctx, "%f %f %f", double(v.c[0]), double(v.c[1]), double(v.c[2])); break;
    case CS_DEVICE_CMYK:
        out_printf(ctx, "%f %f %f %f", double(v.c[0]), double(v.c[1]), double(v.c[2]), double(v.c[3]));
        break;
    default: out_printf(ctx, "%f", double(v.c[0])); break;
    }
}

// One side (fill or stroke) of a pattern colour.  The remembered colour
// becomes the pattern (code 7), so that setting a device colour afterwards
// is written again; the device colour it replaced is kept as the base of
// uncoloured patterns.
void set_side(DocContext* ctx, ColorValue& current, ColorValue& base, int32_t index, int32_t paint_type,
              bool write, bool fill) {
    // Only spaces ordered at or before device CMYK count as device colours here; when the current
    // colour is already a pattern, the old base stays in place.
    if (current.space <= CS_DEVICE_CMYK) base = current;
    if (paint_type == 2) {
        // An uncoloured pattern takes its colour from the base, so a spot colour leaves this side
        // unchanged, as does a failed colour space registration.
        if (current.space == CS_SPOT) return;
        const int cs = color_space_add(ctx, CS_PATTERN, nullptr, &base);
        if (cs < 0) return;
        if (write) {
            // Example: with a red RGB base and pattern 2 on the fill side, this writes the pattern
            // colour space's cs operator and 1.000000 0.000000 0.000000, then the /P name with the
            // prefix letters and 2, followed by scn.
            out_printf(ctx, fill ? "/CS%s%d cs " : "/CS%s%d CS ", ctx->prefix_letters, cs);
            write_components(ctx, base);
        }
    } else if (paint_type == 1 && write) {
        out_puts(ctx, fill ? "/Pattern cs " : "/Pattern CS ");
    }
    if (write) out_printf(ctx, fill ? "/P%s%d scn " : "/P%s%d SCN ", ctx->prefix_letters, int(index));
    // The side is remembered as the pattern even when nothing is written, so later colour calls
    // see the pattern as the current colour.
    current = ColorValue{CS_PATTERN, {float(index), 0, 0, 0}};
}

}  // namespace

// Returns the new pattern's index, or -1 for an invalid document, a missing table, a scope stack
// three deep, or a scope other than the document.
int pattern_begin(DocContext* ctx, float width, float height, float xstep, float ystep, int32_t paint_type) {
    if (!doc_valid(ctx)) return -1;
    doc_check_scope(ctx, DOC_SCOPE_DOCUMENT, "pattern_begin");
    ImageTables* t = image_tables(ctx);
    if (!t || !t->patterns || ctx->scope_index >= 3) return -1;
    if (doc_scope(ctx) != DOC_SCOPE_DOCUMENT) return -1;  // never inside a page or another definition
    if (t->pattern_count >= t->pattern_capacity) {
        // When full, the capacity doubles; growth is refused above 2^24 entries, before the
        // doubled size could overflow.
        if (t->pattern_capacity > (1 << 24)) return -1;
        const int32_t cap = t->pattern_capacity * 2;
        auto* grown = static_cast<PatternEntry*>(doc_realloc(ctx, t->patterns, sizeof(PatternEntry) * size_t(cap)));
        if (!grown) {
            doc_raise_error(ctx, DOC_ERR_MEMORY, "");
            return -1;
        }
        // New entries start with object -1 and are marked unused.
        for (int32_t i = t->pattern_capacity; i < cap; ++i) grown[i] = PatternEntry{-1, 0, 0};
        t->patterns = grown;
        t->pattern_capacity = cap;
    }
    // The pattern's object is begun before the scope opens, and its id is kept in the entry for
    // the resource dictionaries.
    const int32_t object = obj_begin(ctx, 0);
    PatternEntry& e = t->patterns[t->pattern_count];
    e.object = object;
    e.paint_type = paint_type;
    e.used = 0;
    open_definition(ctx, DOC_SCOPE_PATTERN, width, height);
    t->resources_id = obj_new_id(ctx);
    t->length_id = obj_new_id(ctx);
    out_puts(ctx, " <<");
    out_puts(ctx, "/PatternType 1 ");
    out_printf(ctx, "/PaintType %d ", paint_type);
    out_puts(ctx, "/TilingType 1 ");
    out_printf(ctx, "/BBox[0 0 %f %f] ", double(width), double(height));
    out_printf(ctx, "/XStep %f ", double(xstep));
    out_printf(ctx, "/YStep %f ", double(ystep));
    out_printf(ctx, "/Resources %ld 0 R ", printed(ctx, t->resources_id));
    out_printf(ctx, "/Length %ld 0 R ", printed(ctx, t->length_id));
    if (ctx->compression > 0) out_puts(ctx, "/Filter /FlateDecode ");
    out_puts(ctx, ">> ");
    begin_stream(ctx, t, object);
    // The count moves past the new entry only once its stream is open; until the end, index
    // count-1 is the pattern being defined.
    return t->pattern_count++;
}

void pattern_end(DocContext* ctx) {
    if (doc_valid(ctx)) end_definition(ctx, DOC_SCOPE_PATTERN);
}

void pattern_set_color(DocContext* ctx, const char* type, int32_t index) {
    if (!doc_valid(ctx) || !type) return;
    ImageTables* t = image_tables(ctx);
    ColorState* cs = level_colors(ctx);
    if (!t || !cs || index < 0 || index >= t->pattern_count) return;
    // The pattern that is still being defined cannot be used as a colour inside its own content.
    if (doc_scope(ctx) == DOC_SCOPE_PATTERN && index == t->pattern_count - 1) return;
    const int32_t paint = t->patterns[index].paint_type;
    // Outside a content stream, the colour state changes but no operators are written.
    const bool write = content_in_stream_scope(ctx);
    // type must be exactly fill, stroke or both; both sets the two sides.
    const bool fill = std::strcmp(type, "fill") == 0 || std::strcmp(type, "both") == 0;
    const bool stroke = std::strcmp(type, "stroke") == 0 || std::strcmp(type, "both") == 0;
    if (fill) set_side(ctx, cs->fill, cs->fill_base, index, paint, write, true);
    if (stroke) set_side(ctx, cs->stroke, cs->stroke_base, index, paint, write, false);
    // Marking the pattern used puts it into the next resource dictionary.
    t->patterns[index].used = 1;
}

// Used flags are cleared as entries are written, so each resource dictionary lists only the
// patterns used since the previous one.
void pattern_write_resources(DocContext* ctx) {
    ImageTables* t = image_tables(ctx);
    if (!t || !t->patterns) return;
    bool any = false;
    // The first pass avoids writing an empty /Pattern dictionary.
    for (int32_t i = 0; i < t->pattern_count; ++i) any = any || t->patterns[i].used;
    if (!any) return;
    out_puts(ctx, "/Pattern");
    out_puts(ctx, " <<");
    for (int32_t i = 0; i < t->pattern_count; ++i) {
        PatternEntry& e = t->patterns[i];
        if (!e.used) continue;
        out_printf(ctx, "/P%s%d %ld 0 R ", ctx->prefix_letters, int(i), printed(ctx, e.object));
        e.used = 0;
    }
    out_puts(ctx, ">> ");
}

int tmpl_begin(DocContext* ctx, float width, float height) {
    if (!doc_valid(ctx)) return -1;
    doc_check_scope(ctx, DOC_SCOPE_DOCUMENT, "tmpl_begin");
    ImageTables* t = image_tables(ctx);
    if (!t || ctx->scope_index >= 3 || doc_scope(ctx) != DOC_SCOPE_DOCUMENT) return -1;
    // A template takes an image slot and an XObject entry, so it is placed and closed through the
    // image functions; the slot number is returned.
    const int32_t slot = image_take_slot(ctx);
    if (slot < 0) return -1;
    const int32_t index = image_xobject_add(ctx, XOBJ_TEMPLATE, 0);
    if (index < 0) return -1;
    // The tables are fetched again after the slot and XObject calls rather than kept from before
    // them.
    t = image_tables(ctx);
    ImageRecord& r = t->images[slot];
    r.in_use = 1;
    r.xobject = index;
    r.width = width;
    r.height = height;
    open_definition(ctx, DOC_SCOPE_TEMPLATE, width, height);
    // template_defined records which slot holds the template now being defined.
    t->template_defined = slot;
    t->resources_id = obj_new_id(ctx);
    t->length_id = obj_new_id(ctx);
    out_puts(ctx, " <<");
    out_puts(ctx, "/Type/XObject ");
    out_puts(ctx, "/Subtype/Form ");
    out_puts(ctx, "/FormType 1 ");
    out_puts(ctx, "/Matrix[1 0 0 1 0 0] ");
    out_printf(ctx, "/Resources %ld 0 R ", printed(ctx, t->resources_id));
    out_printf(ctx, "/BBox[0 0 %f %f] ", double(width), double(height));
    out_printf(ctx, "/Length %ld 0 R ", printed(ctx, t->length_id));
    if (ctx->compression > 0) out_puts(ctx, "/Filter/FlateDecode ");
    out_puts(ctx, ">> ");
    // The stream belongs to the object of the XObject entry, not to a newly begun one.
    begin_stream(ctx, t, t->xobjects[index].object);
    return slot;
}

void tmpl_end(DocContext* ctx) {
    if (doc_valid(ctx)) end_definition(ctx, DOC_SCOPE_TEMPLATE);
}

// Adds the entries of the used patterns to a caller's resource text under /Pattern through the
// content module, and returns its result.
char* pattern_merge_resources(DocContext* ctx, const char* resources_text) {
    if (!doc_valid(ctx) || !resources_text) return nullptr;
    ImageTables* t = image_tables(ctx);
    std::string entries;
    char line[96];
    for (int32_t i = 0; t && t->patterns && i < t->pattern_count; ++i) {
        PatternEntry& e = t->patterns[i];
        if (!e.used) continue;
        std::snprintf(line, sizeof line, "/P%s%d %ld 0 R ", ctx->prefix_letters, int(i), printed(ctx, e.object));
        entries += line;
    }
    char* merged = content_merge_resource_entries(ctx, resources_text, "/Pattern", entries);
    // The entries count as written only when the text took them.
    if (merged && t)
        for (int32_t i = 0; t->patterns && i < t->pattern_count; ++i) t->patterns[i].used = 0;
    return merged;
}
