// outline: the bookmark tree of a document being written.
//
// Ownership: the table and every title are allocated through the document's
// allocator and freed by outline_cleanup.
// Failure value: outline_add returns 0 when it refuses an entry (no title,
// unknown parent, no memory); the writers write what the table holds.
#include "engine/core/outline.h"

#include <cstring>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"

namespace {

// The first table holds 256 entries, and index 0 of it is the root.
constexpr int32_t kInitialCapacity = 256;

// Object numbers are written as number_base plus the entry's id.
long printed(const DocContext* ctx, int32_t id) { return static_cast<long>(ctx->number_base) + id; }

// The page object a destination points at: the entry's page when the
// document has it, else page 1; 0 when the document has no page at all.
int32_t dest_page_id(const DocContext* ctx, int32_t page) {
    // page_ids is indexed from 1. A page number out of range, or one without an id, falls back to
    // page 1; if page 1 has no id either, the result is 0 and no /Dest is written.
    if (!ctx->page_ids || ctx->page_count < 1) return 0;
    if (page < 1 || page > ctx->page_count || ctx->page_ids[page] <= 0) page = 1;
    return ctx->page_ids[page] > 0 ? ctx->page_ids[page] : 0;
}

// The table is zeroed, so index 0 and id 0 mean "none" in the first, last, prev and next links.
// The root has an id but no title and is open, and an unset open_mode becomes 2.
bool make_table(DocContext* ctx) {
    OutlineTable& t = ctx->outlines;
    auto* e = static_cast<OutlineEntry*>(doc_malloc(ctx, sizeof(OutlineEntry) * kInitialCapacity));
    if (!e) return false;
    std::memset(e, 0, sizeof(OutlineEntry) * kInitialCapacity);
    t.entries = e;
    t.capacity = kInitialCapacity;
    t.count = 0;
    OutlineEntry& root = e[0];
    root.id = obj_new_id(ctx);
    root.open = 1;
    if (ctx->open_mode == 0) ctx->open_mode = 2;  // show the bookmarks panel
    return true;
}

bool grow_table(DocContext* ctx) {
    OutlineTable& t = ctx->outlines;
    // The new entry goes at index count + 1, which must stay below capacity; for example, at
    // capacity 256 and count 255 the table doubles to 512. The limit keeps the doubled count and
    // byte size in range.
    if (t.count + 1 < t.capacity) return true;
    if (t.capacity > (1 << 29)) return false;
    int32_t cap = t.capacity * 2;
    auto* e = static_cast<OutlineEntry*>(doc_realloc(ctx, t.entries, sizeof(OutlineEntry) * cap));
    if (!e) return false;
    std::memset(e + t.capacity, 0, sizeof(OutlineEntry) * (cap - t.capacity));
    t.entries = e;
    t.capacity = cap;
    return true;
}

}  // namespace

// Frees any table left from a previous document, so outline_add starts a fresh one.
void outline_init(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    outline_cleanup(ctx);
}

// Parent 0 is the root, and any other parent must be an entry already added. The new entry points
// at the current page count and the document's bookmark_dest, and it becomes the parent's last
// child, linked to its previous sibling by object ids. The result is its index, 1 or more.
int32_t outline_add(DocContext* ctx, const char* title, int32_t parent, int open) {
    if (!doc_valid(ctx)) return 0;
    OutlineTable& t = ctx->outlines;
    // Before any entry exists count is 0, so the first entry must be added under the root.
    if (!title || parent < 0 || parent > t.count) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return 0;
    }
    doc_check_scope(ctx, DOC_SCOPE_PAGE, "outline_add");
    if (!t.entries && !make_table(ctx)) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return 0;
    }
    if (!grow_table(ctx)) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return 0;
    }
    char* copy = util_strdup(ctx, title);
    if (!copy) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return 0;
    }
    int32_t index = t.count + 1;
    OutlineEntry& e = t.entries[index];
    std::memset(&e, 0, sizeof e);
    e.title = copy;
    e.page = ctx->page_count;
    e.dest_kind = ctx->bookmark_dest;
    e.id = obj_new_id(ctx);
    e.open = open ? 1 : 0;
    e.parent = parent;
    t.count = index;

    OutlineEntry& p = t.entries[parent];
    if (p.last) {
        OutlineEntry& last = t.entries[p.last];
        e.prev_id = last.id;
        last.next_id = e.id;
    } else {
        p.first = index;
    }
    p.last = index;

    // Visible-descendant counts: up from the parent through open entries; a
    // parent index is always smaller than its child's, so this ends.
    for (int32_t n = parent;;) {
        OutlineEntry& node = t.entries[n];
        node.count++;
        if (!node.open || n == 0) break;
        n = node.parent;
        if (n == 0) break;
    }
    return index;
}

// Writes nothing when no entry was added. Otherwise it writes the root, then every entry in index
// order; the root's first link is always set, because the first entry must be a child of the root.
void outline_write_all(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    const OutlineTable& t = ctx->outlines;
    if (!t.entries || t.count == 0) return;
    const OutlineEntry& root = t.entries[0];
    obj_begin(ctx, root.id);
    out_puts(ctx, " <<");
    if (root.count) out_printf(ctx, "/Count %d ", root.count);
    out_printf(ctx, "/First %ld 0 R ", printed(ctx, t.entries[root.first].id));
    out_printf(ctx, "/Last %ld 0 R ", printed(ctx, t.entries[root.last].id));
    out_puts(ctx, ">> endobj ");
    for (int32_t i = 1; i <= t.count; ++i) outline_write_item(ctx, i);
}

void outline_write_catalog_ref(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    const OutlineTable& t = ctx->outlines;
    if (!t.entries || t.count == 0) return;
    out_printf(ctx, "/Outlines %ld 0 R ", printed(ctx, t.entries[0].id));
}

// The output's key object is set before the title is written, so an encrypted title uses this
// entry's object number. Dest kinds 0 to 4 are written, and any other kind raises an error and
// writes no /Dest.
void outline_write_item(DocContext* ctx, int32_t index) {
    if (!doc_valid(ctx)) return;
    const OutlineTable& t = ctx->outlines;
    if (!t.entries || index < 1 || index > t.count) return;
    const OutlineEntry& e = t.entries[index];
    obj_begin(ctx, e.id);
    if (ctx->out) {
        ctx->out->key_object = ctx->number_base + e.id;
        ctx->out->key_generation = 0;
        if (ctx->crypt.encrypt) crypt_set_object_key(ctx);
    }
    out_puts(ctx, " <<");
    out_printf(ctx, "/Parent %ld 0 R  ", printed(ctx, t.entries[e.parent].id));
    int32_t page = dest_page_id(ctx, e.page);
    if (page) {
        long n = printed(ctx, page);
        switch (e.dest_kind) {
            case 0: out_printf(ctx, "/Dest[%ld 0 R /XYZ null null 0] ", n); break;
            case 1: out_printf(ctx, "/Dest[%ld 0 R /Fit] ", n); break;
            case 2: out_printf(ctx, "/Dest[%ld 0 R /FitH 2000] ", n); break;
            case 3: out_printf(ctx, "/Dest[%ld 0 R /FitV 0] ", n); break;
            case 4: out_printf(ctx, "/Dest[%ld 0 R /FitB]  ", n); break;
            default: doc_raise_error(ctx, DOC_ERR_VALUE, ""); break;
        }
    }
    out_puts(ctx, "/Title");
    out_write_text(ctx, e.title ? e.title : "");
    out_putc(ctx, ' ');
    if (e.prev_id) out_printf(ctx, "/Prev %ld 0 R  ", printed(ctx, e.prev_id));
    if (e.next_id) out_printf(ctx, "/Next %ld 0 R  ", printed(ctx, e.next_id));
    if (e.first) {
        out_printf(ctx, "/First %ld 0 R  ", printed(ctx, t.entries[e.first].id));
        out_printf(ctx, "/Last %ld 0 R  ", printed(ctx, t.entries[e.last].id));
    }
    // A closed entry's count is written negated; for example, a closed entry with 3 counted
    // descendants writes "/Count -3".
    if (e.count) out_printf(ctx, "/Count %d  ", e.open ? e.count : -e.count);
    out_puts(ctx, ">> endobj ");
}

// Frees every title from the root through count (the root's is null), bounded by capacity, then
// resets the table to empty.
void outline_cleanup(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    OutlineTable& t = ctx->outlines;
    if (t.entries) {
        for (int32_t i = 0; i <= t.count && i < t.capacity; ++i) doc_free(ctx, t.entries[i].title);
        doc_free(ctx, t.entries);
    }
    t.entries = nullptr;
    t.count = 0;
    t.capacity = 0;
}
