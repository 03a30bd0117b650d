// obj: object ids and offsets, pages, content streams, the page-tree groups
// and the queue of page objects written at the end of the file.
//
// Ownership: the object, page, group, content and queue tables belong to the
// document (its allocator); queued texts are copies freed at document
// clean-up.  Failure value: none of the page entries returns a result; they
// raise errors that record nothing.  obj_new_id returns 0 when the object
// table cannot grow.
#include "engine/core/obj.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/out.h"
#include "engine/core/trans.h"

namespace {

// Object numbers in the file are table indexes shifted by number_base: with base 40, id 3 is
// written as 43. Tables are indexed by id, output and queued objects use the printed number.
long printed(const DocContext* ctx, int32_t id) { return static_cast<long>(ctx->number_base) + id; }

// Grows an array of T from *cap entries to at least need + 1 entries by
// doubling, filling new entries with fill.  False when it cannot grow.
template <typename T>
bool grow_array(DocContext* ctx, T*& array, int32_t& cap, int64_t need, T fill) {
    // need is the index that must become valid, so the array needs need + 1 entries; need < cap
    // means it already has them. Example: cap 16, need 40 doubles 16 to 32 to 64.
    if (need < cap) return true;
    int64_t n = cap > 0 ? cap : 16;
    while (n <= need) n *= 2;
    // Past 2^30 entries the count would no longer fit the int32_t capacity safely after doubling;
    // on this or a failed reallocation, array and cap are left unchanged.
    if (n > (int64_t{1} << 30)) return false;
    T* p = static_cast<T*>(doc_realloc(ctx, array, sizeof(T) * static_cast<size_t>(n)));
    if (!p) return false;
    // Only the added slots, from the old capacity up, get the fill value; existing entries keep
    // their contents.
    for (int64_t i = cap; i < n; ++i) p[i] = fill;
    array = p;
    cap = static_cast<int32_t>(n);
    return true;
}

// The standard six-fraction-digit "%f" form (594 -> "594.000000"), made
// without the C locale so that a comma-decimal locale cannot change it.
void append_f6(std::string& s, double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    // A value too long for 64 characters, such as 1e60 (61 integer digits plus ".000000"), makes
    // to_chars fail, and "0.000000" is written instead.
    if (r.ec != std::errc()) {
        s += "0.000000";
        return;
    }
    s.append(buf, r.ptr);
}

void append_long(std::string& s, long v) {
    // 24 characters hold any 64-bit long, sign included, so the result is not checked.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

void append_ref(std::string& s, long number) {
    append_long(s, number);
    s += " 0 R";
}

// Page-tree group counting shared by the two node lookups.
bool count_page_in_group(DocContext* ctx) {
    // Pages are grouped ten to a page-tree node. With ten pages already counted, the eleventh
    // starts group 1 with a new node id and a count of 1. Group 0's node is made when its first
    // page arrives, or after doc_rewind restored it as 0. Callers return 0 when this returns
    // false.
    if (!ctx->page_nodes) return false;
    if (ctx->pages_in_group >= 10) {
        int32_t next = ctx->group_index + 1;
        if (!grow_array<int32_t>(ctx, ctx->page_nodes, ctx->node_capacity, next, 0)) {
            doc_raise_error(ctx, DOC_ERR_MEMORY, "");
            return false;
        }
        ctx->group_index = next;
        // If obj_new_id fails this slot holds 0, and pages of the group get node 0.
        ctx->page_nodes[next] = obj_new_id(ctx);
        ctx->pages_in_group = 1;
    } else {
        ctx->pages_in_group++;
    }
    if (ctx->group_index == 0 && ctx->page_nodes[0] == 0) ctx->page_nodes[0] = obj_new_id(ctx);
    return true;
}

}  // namespace

// Ids start at 1, so slot 0 of obj_offsets is never used; -1 marks an id not yet written.
int32_t obj_new_id(DocContext* ctx) {
    if (!doc_valid(ctx)) return 0;
    int32_t id = ctx->last_id + 1;
    if (!grow_array<int64_t>(ctx, ctx->obj_offsets, ctx->obj_capacity, id, -1)) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return 0;
    }
    ctx->last_id = id;
    // The slot is reset even when it already existed, so an id handed out again after a rewind
    // carries no stale offset.
    ctx->obj_offsets[id] = -1;
    return id;
}

// Id 0 asks for a fresh id. The offset is recorded only for an id inside the table; the header is
// printed either way.
int32_t obj_begin(DocContext* ctx, int32_t id) {
    if (!doc_valid(ctx)) return 0;
    if (id == 0) id = obj_new_id(ctx);
    if (id > 0 && id <= ctx->last_id && ctx->obj_offsets) ctx->obj_offsets[id] = out_tell(ctx);
    // Strings of this object are encrypted with its key: note whose it is.
    if (ctx->out) {
        // The printed number, not the table index, becomes the owner of the string key, with
        // generation always 0.
        ctx->out->key_object = static_cast<int32_t>(printed(ctx, id));
        ctx->out->key_generation = 0;
    }
    out_printf(ctx, "%ld 0 obj ", printed(ctx, id));
    return id;
}

void doc_grow_page_ids(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    // need equal to the current capacity forces one doubling step (16 from an empty table); new
    // slots read -1.
    if (!grow_array<int32_t>(ctx, ctx->page_ids, ctx->page_capacity, ctx->page_capacity, -1))
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
}

// Reserves a given id: ids between the old last_id and it are marked unwritten, and an id at or
// below last_id is accepted with no change.
int obj_take_id(DocContext* ctx, int32_t id) {
    if (!doc_valid(ctx) || id < 1) return 0;
    if (!grow_array<int64_t>(ctx, ctx->obj_offsets, ctx->obj_capacity, id, -1)) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return 0;
    }
    if (id > ctx->last_id) {
        for (int32_t i = ctx->last_id + 1; i <= id; ++i) ctx->obj_offsets[i] = -1;
        ctx->last_id = id;
    }
    return 1;
}

// Unlike obj_begin, records the offset but prints no header and sets no string-key owner, leaving
// both to the caller.
int obj_begin_foreign(DocContext* ctx, int32_t id) {
    if (!obj_take_id(ctx, id)) return 0;
    ctx->obj_offsets[id] = out_tell(ctx);
    return 1;
}

int doc_append_page(DocContext* ctx, int32_t id) {
    if (!doc_valid(ctx) || id < 1) return 0;
    if (!grow_array<int32_t>(ctx, ctx->page_ids, ctx->page_capacity, ctx->page_count + 1, -1)) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return 0;
    }
    // page_ids is 1-based: the count is raised first and the id stored at the new count, which the
    // grow call made a valid index.
    ctx->page_ids[++ctx->page_count] = id;
    return 1;
}

void doc_mark(DocContext* ctx, DocMark* mark) {
    if (!mark) return;
    *mark = DocMark{};
    if (!doc_valid(ctx)) return;
    mark->position = out_tell(ctx);
    mark->last_id = ctx->last_id;
    mark->page_count = ctx->page_count;
    mark->group_index = ctx->group_index;
    mark->pages_in_group = ctx->pages_in_group;
    // The first group's node is saved because doc_rewind puts page_nodes[0] back to it.
    mark->first_node = ctx->page_nodes ? ctx->page_nodes[0] : 0;
}

int doc_rewind(DocContext* ctx, const DocMark* mark) {
    // A mark recording more ids than now exist cannot come from an earlier state of this document
    // and is refused.
    if (!doc_valid(ctx) || !mark || mark->last_id > ctx->last_id) return 0;
    const int exact = out_rewind(ctx, mark->position);
    if (ctx->obj_offsets) {
        // An id written since the mark has an offset at or after it.
        for (int32_t id = 1; id <= mark->last_id; ++id)
            if (ctx->obj_offsets[id] >= mark->position) ctx->obj_offsets[id] = -1;
        for (int32_t id = mark->last_id + 1; id <= ctx->last_id; ++id) ctx->obj_offsets[id] = -1;
    }
    // Only when out_rewind reports an exact rewind are later ids handed out again; otherwise they
    // stay allocated and unwritten.
    if (exact) ctx->last_id = mark->last_id;
    // page_count is only ever lowered; page_ids slots are kept, which lets doc_begin_page_at reuse
    // those ids.
    if (mark->page_count <= ctx->page_count) ctx->page_count = mark->page_count;
    if (ctx->page_nodes) {
        // Nodes of groups begun since the mark are made again when a page
        // reaches them.
        for (int32_t g = mark->group_index + 1; g <= ctx->group_index && g < ctx->node_capacity; ++g)
            ctx->page_nodes[g] = 0;
        ctx->page_nodes[0] = mark->first_node;
    }
    ctx->group_index = mark->group_index;
    ctx->pages_in_group = mark->pages_in_group;
    return exact;
}

void out_bound_buffer(DocContext* ctx) {
    // Both calls only set a bit in flush_mode; what the bit does is decided by the output code.
    if (doc_valid(ctx)) ctx->flush_mode |= DOC_FLUSH_LARGE_SOURCE;
}

void out_flush_when_full(DocContext* ctx) {
    if (doc_valid(ctx)) ctx->flush_mode |= DOC_FLUSH_HEAVY;
}

void doc_grow_queued_objects(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    if (!grow_array<QueuedObject*>(ctx, ctx->queue, ctx->queue_capacity, ctx->queue_capacity, nullptr))
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
}

// The number stored is the printed object number. Text and its terminating NUL share one block
// with the header, sized from the offset of the text field.
void doc_queue_object(DocContext* ctx, int32_t number, const char* text, size_t length) {
    if (!doc_valid(ctx) || !text) return;
    // Growing to queue_count makes the next free slot valid before the block is allocated.
    if (!grow_array<QueuedObject*>(ctx, ctx->queue, ctx->queue_capacity, ctx->queue_count, nullptr)) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return;
    }
    auto* q = static_cast<QueuedObject*>(doc_malloc(ctx, offsetof(QueuedObject, text) + length + 1));
    if (!q) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return;
    }
    q->number = number;
    std::memcpy(q->text, text, length);
    q->text[length] = '\0';
    ctx->queue[ctx->queue_count++] = q;
}

int32_t doc_page_tree_node_next(DocContext* ctx) {
    // Counts the current page in the group counters, then returns the current group's node, or 0
    // on failure.
    if (!doc_valid(ctx) || !count_page_in_group(ctx)) return 0;
    return ctx->page_nodes[ctx->group_index];
}

// Also counts the page, so group counters advance for inserted pages too. Position 25 selects
// group 2; if only group 1 exists, group 1's node is used.
int32_t doc_page_tree_node_of(DocContext* ctx, int32_t position) {
    if (!doc_valid(ctx) || !count_page_in_group(ctx)) return 0;
    int32_t group = position / 10;
    // A group that no page reached yet has no node: take the current one.
    if (group < 0 || group > ctx->group_index) group = ctx->group_index;
    return ctx->page_nodes[group];
}

int doc_begin_page(DocContext* ctx, float width, float height) {
    return doc_begin_page_at(ctx, width, height, 0);
}

int doc_begin_page_at(DocContext* ctx, float width, float height, int32_t position) {
    if (!doc_valid(ctx)) return 0;
    // A page that is still open (its content stream unfinished) would be left
    // without its /Length, page object and resources, yet listed in the page
    // tree; a size that is not a finite number would be written as "nan" or
    // "inf" inside /MediaBox.  Either would make a malformed file: refused,
    // nothing written.
    const int scope = doc_scope(ctx);
    if (scope == DOC_SCOPE_PAGE || scope == DOC_SCOPE_PATH || ctx->in_stream) {
        doc_raise_error(ctx, DOC_ERR_STATE, "");
        return 0;
    }
    if (!std::isfinite(width) || !std::isfinite(height)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return 0;
    }
    doc_check_scope(ctx, DOC_SCOPE_DOCUMENT, "doc_begin_page");
    // No return follows these raises, unlike the checks above; a bad size goes on to be written.
    if (width <= 0 || height <= 0) doc_raise_error(ctx, DOC_ERR_VALUE, "");
    // With compatibility 13 or above, a width of 50 passes and only sizes outside 3 to 14400 warn;
    // below 13 the same width raises a state error.
    if (ctx->compatibility >= 13) {
        if (width < 3 || width > 14400 || height < 3 || height > 14400)
            doc_raise_error(ctx, DOC_ERR_WARNING, "");
    } else if (width < 72 || width > 3240 || height < 72 || height > 3240) {
        doc_raise_error(ctx, DOC_ERR_STATE, "");
    }

    int32_t insert = 0;
    // Insertion is used only with number_base at least 1 and a position inside 1..rd.page_count;
    // otherwise 0 means append.
    if (ctx->number_base >= 1 && position >= 1 && position <= ctx->rd.page_count) insert = position;
    ctx->page_insert_pos = insert;

    int32_t old_count = ctx->page_count;
    int32_t count = old_count + 1;
    if (!grow_array<int32_t>(ctx, ctx->page_ids, ctx->page_capacity, count + 1, -1)) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return 0;
    }
    ctx->page_count = count;
    // A slot already holding an id, left by doc_rewind lowering page_count, keeps that id instead
    // of allocating one.
    if (ctx->page_ids[count] == -1) {
        if (insert) {
            // Example: five pages and insert 2 moves slots 2..5 up to 3..6, then the new id goes
            // into slot 2.
            for (int32_t i = old_count; i >= insert; --i) ctx->page_ids[i + 1] = ctx->page_ids[i];
            ctx->page_ids[insert] = obj_new_id(ctx);
        } else {
            ctx->page_ids[count] = obj_new_id(ctx);
        }
    }

    // The stored defaults are truncated toward zero (595.9 becomes 595); the exact sizes go to
    // page_width and page_height for /MediaBox.
    ctx->page_defaults.page_width = static_cast<float>(static_cast<int32_t>(width));
    ctx->page_defaults.page_height = static_cast<float>(static_cast<int32_t>(height));
    ctx->page_width = width;
    ctx->page_height = height;
    // -1 means no thumbnail, zero content streams so far, and all-zero boxes are skipped when the
    // page is written.
    ctx->thumbnail = -1;
    ctx->content_count = 0;
    ctx->in_stream = 0;
    ctx->procset = 0;
    for (float& b : ctx->boxes) b = 0;

    // Scope is page before the hooks run; in_stream was cleared above, so doc_begin_contents opens
    // the first stream.
    doc_set_scope(ctx, DOC_SCOPE_PAGE);
    ctx->draw = DocDrawState{};
    // Text values set between pages do not carry over into the page.
    doc_reset_text_state(ctx);
    ctx->fill_rule = 0;
    doc_notify(ctx, &DocAttachHooks::page_begin);
    doc_begin_contents(ctx);
    return 1;
}

void doc_end_page(DocContext* ctx) { doc_finish_page(ctx); }

void doc_reset_text_state(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    ctx->draw.underline = ctx->draw.overline = ctx->draw.strikeout = 0;
    ctx->draw.text_spacing_set = 0;
    param_text_state_reset(param_text_state(ctx));
}

void doc_set_text_position(DocContext* ctx, float x, float y) {
    if (!doc_valid(ctx) || !std::isfinite(x) || !std::isfinite(y)) return;
    TextState* t = param_text_state(ctx);
    t->text_matrix[4] = t->line_matrix[4] = x;
    t->text_matrix[5] = t->line_matrix[5] = y;
    ctx->draw.text_matrix_pending = 1;
}

void doc_begin_contents(DocContext* ctx) {
    // Does nothing while a stream is open, so streams never nest.
    if (!doc_valid(ctx) || ctx->in_stream) return;
    if (ctx->content_count >= ctx->content_capacity) {
        int32_t cap = ctx->content_capacity;
        bool ok = grow_array<int32_t>(ctx, ctx->content_ids, cap, ctx->content_count, 0);
        int32_t cap2 = ctx->content_capacity;
        ok = ok && grow_array<uint8_t>(ctx, ctx->content_flags, cap2, ctx->content_count, 0);
        if (!ok) {
            doc_raise_error(ctx, DOC_ERR_MEMORY, "");
            return;
        }
        // Each grow works on its own copy of the capacity; the smaller result is kept so every
        // index below it is valid in both arrays.
        ctx->content_capacity = cap < cap2 ? cap : cap2;
    }
    int32_t c = obj_begin(ctx, 0);
    ctx->content_ids[ctx->content_count] = c;
    ctx->content_flags[ctx->content_count] = 0;
    ctx->in_stream = 1;
    out_puts(ctx, " <<");
    // The length is unknown until the stream ends, so it goes into a separate object whose id is
    // reserved now and written by doc_end_contents.
    int32_t l = obj_new_id(ctx);
    ctx->length_id = l;
    out_printf(ctx, "/Length %ld 0 R ", printed(ctx, l));
    if (ctx->compression != 0) out_puts(ctx, "/Filter /FlateDecode ");
    out_puts(ctx, ">> ");
    // CR LF: a lone CR would let a reader take a leading LF of the data as
    // part of the line end.
    out_puts(ctx, " stream\r\n");
    out_begin_deflate(ctx, c, 0);
    // Measured after compression begins, so the length counts only the stream data.
    ctx->stream_start = out_tell(ctx);
    ctx->content_count++;
}

void doc_end_contents(DocContext* ctx) {
    if (!doc_valid(ctx) || !ctx->in_stream) return;
    // Hooks run while in_stream is still 1, before compression ends, so they can still write into
    // the stream.
    doc_notify(ctx, &DocAttachHooks::content_end);
    ctx->draw.text_open = 0;
    ctx->in_stream = 0;
    out_end_deflate(ctx);
    int64_t length = out_tell(ctx) - ctx->stream_start;
    out_puts(ctx, "\rendstream endobj ");
    // The length object is written right after the stream, with its own header and the byte count.
    obj_begin(ctx, ctx->length_id);
    out_printf(ctx, "%ld endobj ", static_cast<long>(length));
}

void doc_write_procset(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    out_puts(ctx, "/ProcSet[/PDF ");
    // Bits 1, 2, 4 and 8 add /ImageB, /ImageC, /ImageI and /Text; /PDF is always listed.
    if (ctx->procset & 1) out_puts(ctx, "/ImageB");
    if (ctx->procset & 2) out_puts(ctx, "/ImageC");
    if (ctx->procset & 4) out_puts(ctx, "/ImageI");
    if (ctx->procset & 8) out_puts(ctx, "/Text");
    out_puts(ctx, "] ");
}

void doc_finish_page(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    doc_check_scope(ctx, DOC_SCOPE_PAGE, "doc_end_page");
    // An unbalanced graphics-state level raises an error, but the page is still finished.
    if (ctx->draw.gstate_level > 0) doc_raise_error(ctx, DOC_ERR_STATE, "");

    doc_end_contents(ctx);
    doc_reset_text_state(ctx);

    const int32_t insert = ctx->page_insert_pos;
    const int32_t page_index = insert ? insert : ctx->page_count;
    const int32_t page_id =
        (ctx->page_ids && page_index >= 1 && page_index < ctx->page_capacity) ? ctx->page_ids[page_index] : 0;
    // This lookup also counts the page into its ten-page group.
    const int32_t node = insert ? doc_page_tree_node_of(ctx, insert) : doc_page_tree_node_next(ctx);

    std::string t;
    t.reserve(512);
    append_long(t, printed(ctx, page_id));
    t += " 0 obj  <<";
    t += "/Parent ";
    append_long(t, printed(ctx, node));
    t += "     0 R ";  // fixed-width field: a node number may be written into it later
    t += "/MediaBox[0 0 ";
    append_f6(t, ctx->page_width);
    t += ' ';
    append_f6(t, ctx->page_height);
    t += "] ";
    static const char* const kBoxes[4] = {"/CropBox[", "/BleedBox[", "/TrimBox[", "/ArtBox["};
    for (int b = 0; b < 4; ++b) {
        const float* v = &ctx->boxes[b * 4];
        // An all-zero box is left out; a box with right not above left or top not above bottom
        // raises an error but is still written.
        if (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0) continue;
        if (v[2] <= v[0] || v[3] <= v[1]) doc_raise_error(ctx, DOC_ERR_VALUE, "");
        t += kBoxes[b];
        for (int k = 0; k < 4; ++k) {
            if (k) t += ' ';
            append_f6(t, v[k]);
        }
        t += "] ";
    }
    t += "/Type /Page ";
    // Only 90, 180 and 270 write /Rotate; 0 and any other value write nothing.
    switch (ctx->page_defaults.rotation) {
        case 90: t += "/Rotate 90 "; break;
        case 180: t += "/Rotate 180 "; break;
        case 270: t += "/Rotate 270 "; break;
        default: break;
    }
    if (ctx->duration > 0) {
        t += "/Dur ";
        append_f6(t, ctx->duration);
        t += ' ';
    }
    trans_write(ctx, t);
    t += "/Contents[";
    // Every content stream of the page is listed in the order it was begun.
    for (int32_t i = 0; i < ctx->content_count; ++i) {
        append_ref(t, printed(ctx, ctx->content_ids[i]));
        t += ' ';
    }
    t += "] ";
    // The resources id is reserved now for the reference; the object itself is written right after
    // the page text is queued.
    int32_t resources = obj_new_id(ctx);
    t += "/Resources ";
    append_ref(t, printed(ctx, resources));
    t += ' ';
    if (ctx->thumbnail != -1) {
        t += "/Thumb ";
        append_ref(t, printed(ctx, ctx->thumbnail));
        t += ' ';
    }
    doc_notify_page_keys(ctx, t);
    t += ">> endobj ";

    // The page object is not written now: it is queued under its printed number for the end of the
    // file.
    doc_queue_object(ctx, static_cast<int32_t>(printed(ctx, page_id)), t.data(), t.size());
    doc_notify(ctx, &DocAttachHooks::page_objects);

    obj_begin(ctx, resources);
    out_puts(ctx, " <<");
    doc_write_procset(ctx);
    doc_notify(ctx, &DocAttachHooks::page_resources);
    out_puts(ctx, ">> endobj ");

    doc_set_scope(ctx, DOC_SCOPE_DOCUMENT);
    // The output is flushed after a page only when the DOC_FLUSH_PAGE bit is set.
    if (ctx->flush_mode & DOC_FLUSH_PAGE) out_flush(ctx);
}
