// The incremental update of a source the document class drew on: the new
// page tree over every page in list order (source pages written again with
// their new parents, new pages from the queue), the document information,
// the catalog pointing at the new tree, a cross-reference section and a
// trailer with /Prev, appended to the file through the guarded append.
#include <charconv>
#include <cstring>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/eof.h"
#include "engine/core/info.h"
#include "engine/core/lex.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/out_append.h"
#include "engine/core/reader_fields.h"
#include "engine/document/doc_buffer.h"
#include "engine/document/import.h"
#include "engine/document/import_attrs.h"
#include "engine/document/overlay.h"
#include "engine/filelayer/catalog.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/pdfdoc.h"
#include "engine/filelayer/xref.h"

namespace {

long printed(const DocContext* ctx, int32_t id) { return static_cast<long>(ctx->number_base) + id; }

// Catalog index of a source page's object number.  Source pages keep their
// order in the page list (new pages only come between them), so the search
// starts behind the page found last: one pass over the pages for the tree.
int32_t source_index(MirrorRecord* r, long number) {
    for (int32_t k = 0; k < r->source_pages; ++k) {
        int32_t i = (r->tree_cursor + k) % r->source_pages + 1;
        if (r->page_number[i] == number) {
            r->tree_cursor = i;
            return i;
        }
    }
    return 0;
}

// Whether the outer dictionary of an object text holds the key.
bool key_at(const std::string& text, const char* key) {
    size_t open = lex_dict_open(text.data(), text.size(), 0);
    return open != LEX_NONE && lex_dict_key(text.data(), text.size(), open, key) != LEX_NONE;
}

void append_box(std::string& s, const char* key, const PDFRectangle* b) {
    s += key;
    s += " [ ";
    for (double v : {b->x1, b->y1, b->x2, b->y2}) {
        char buf[64];
        // Locale-independent, no exponent.
        auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
        s.append(buf, res.ec == std::errc() ? static_cast<size_t>(res.ptr - buf) : 0);
        if (res.ec != std::errc()) s += '0';
        s += ' ';
    }
    s += "] ";
}

// The attributes a page shows, which the new tree no longer carries above
// it, written into the page where it lacks them, holds them as null or of
// the wrong kind (that entry taken out), by page import's rule
// (import_attrs.h): the page keeps its size, rotation and resources.  A
// page drawn on holds its resources already merged in place by the overlay,
// which took them by the same rule.
void add_inherited(DocContext* ctx, PDFDoc* doc, int32_t index, int32_t number, int32_t generation, bool drawn,
                   std::string& text) {
    ImportPageAttrs attrs;
    if (!import_source_page_attrs(doc, index, &attrs)) return;
    static const char* const kKeys[kAttrCount] = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};
    bool keep[kAttrCount];
    for (int k = 0; k < kAttrCount; ++k) {
        const bool has = key_at(text, kKeys[k]);
        // Drawing was refused on a source with such a page; should one be
        // met here all the same, entries of the page stay as they are.
        keep[k] = attrs.failure || (k == kAttrResources && drawn) ? has : attrs.own[k];
        if (!keep[k] && has) import_text_remove_entry(ctx, &text, kKeys[k]);
    }
    size_t open = lex_dict_open(text.data(), text.size(), 0);
    if (open == LEX_NONE) return;
    std::string add;
    if (!keep[kAttrMediaBox]) append_box(add, "/MediaBox", &attrs.media);
    if (!keep[kAttrCropBox] && attrs.cropped) append_box(add, "/CropBox", &attrs.crop);
    if (!keep[kAttrRotate] && attrs.rotate != 0) add += "/Rotate " + std::to_string(attrs.rotate) + " ";
    if (!keep[kAttrResources] && attrs.resources) {
        uint8_t key[16];
        int key_length = import_object_key(ctx, number, generation, key);
        ImportSourceWrite how;
        how.string_key = key_length ? key : nullptr;
        how.string_key_length = key_length;
        Object o;
        o.initDict(attrs.resources);
        DocText t(ctx);
        if (import_write_source_value(ctx, doc, &o, how, &t) && t.size())
            add += "/Resources " + std::string(t.data(), t.size());
    }
    if (!add.empty()) text.insert(open + 2, " " + add);
}

}  // namespace

void import_write_pages_node(DocContext* ctx, int32_t id, long parent, const int32_t* kids, int32_t nkids,
                             int32_t count) {
    if (!doc_valid(ctx)) return;
    obj_begin(ctx, id);
    out_puts(ctx, " <<");
    if (parent != -1) out_printf(ctx, "/Parent %ld 0 R ", parent);
    out_puts(ctx, "/Type /Pages ");
    out_puts(ctx, "/Kids[");
    // A source page (an id of 0 or below) is named with its own generation;
    // the cursor of the page lookup is left where the caller had it.
    MirrorRecord* r = mirror_record(ctx);
    const int32_t cursor = r ? r->tree_cursor : 0;
    for (int32_t i = 0; i < nkids; ++i) {
        const long number = printed(ctx, kids[i]);
        const int32_t index = r && kids[i] <= 0 ? source_index(r, number) : 0;
        out_printf(ctx, "%ld %d R ", number, index ? r->page_gen[index] : 0);
    }
    if (r) r->tree_cursor = cursor;
    out_puts(ctx, "]");
    out_printf(ctx, "/Count %d ", count);
    out_puts(ctx, ">> ");
    out_puts(ctx, "endobj ");
}

int32_t import_write_page_tree(DocContext* ctx, PDFDoc* doc, long parent, const int32_t* nodes,
                               const int32_t* pages, int32_t count) {
    if (!doc_valid(ctx) || !nodes || (count > 0 && !pages)) return 0;
    MirrorRecord* r = mirror_record(ctx);
    if (count <= 10) {
        const int32_t id = nodes[0];
        const int32_t n = count < 0 ? 0 : count;
        import_write_pages_node(ctx, id, parent, pages, n, n);
        for (int32_t i = 0; i < n; ++i) {
            if (pages[i] <= 0) {
                int32_t index = r ? source_index(r, printed(ctx, pages[i])) : 0;
                if (index) import_rewrite_source_page(ctx, doc, index, printed(ctx, id));
            } else {
                import_rewrite_new_page(ctx, pages[i], printed(ctx, id));
            }
        }
        return id;
    }
    const int32_t p = obj_new_id(ctx);
    if (p < 1) return 0;
    int64_t m = 10;
    while (10 * m < count) m *= 10;
    int32_t kids[11];
    int32_t nk = 0;
    const int64_t groups = count / m;
    const int64_t per_group = m / 10;
    for (int64_t g = 0; g < groups && nk < 10; ++g)
        kids[nk++] = import_write_page_tree(ctx, doc, printed(ctx, p), nodes + g * per_group, pages + g * m,
                                            static_cast<int32_t>(m));
    if (count % m && nk < 11)
        kids[nk++] = import_write_page_tree(ctx, doc, printed(ctx, p), nodes + groups * per_group,
                                            pages + groups * m, static_cast<int32_t>(count % m));
    import_write_pages_node(ctx, p, parent, kids, nk, count);
    return p;
}

int import_rewrite_source_page(DocContext* ctx, PDFDoc* doc, int32_t index, long node) {
    MirrorRecord* r = mirror_record(ctx);
    if (!r || !doc || index < 1 || index > r->source_pages) return 0;
    const int32_t number = r->page_number[index];
    const int32_t generation = r->page_gen[index];
    std::string text;
    if (r->page_text[index]) {
        // The overlay's text is the page as it stands now.
        text = r->page_text[index];
    } else {
        Object o;
        doc->getXRef()->fetch(number, generation, &o);
        if (!o.isDict()) return 0;
        uint8_t key[16];
        int key_length = import_object_key(ctx, number, generation, key);
        ImportSourceWrite how;
        how.string_key = key_length ? key : nullptr;
        how.string_key_length = key_length;
        DocText t(ctx);
        t.append((std::to_string(number) + " " + std::to_string(generation) + " obj ").c_str());
        import_write_source_value(ctx, doc, &o, how, &t);
        t.append("endobj ");
        if (t.failed()) return 0;
        text.assign(t.data(), t.size());
    }
    add_inherited(ctx, doc, index, number, generation, r->page_text[index] != nullptr, text);
    import_text_remove_entry(ctx, &text, "/Parent");
    import_text_insert_after(ctx, &text, "<<", ("/Parent " + std::to_string(node) + " 0 R").c_str());
    const int64_t offset = out_tell(ctx);
    out_write(ctx, text.data(), text.size());
    reader_record_object(ctx, number, offset, generation, 1);
    return 1;
}

int import_rewrite_new_page(DocContext* ctx, int32_t id, long node) {
    if (!doc_valid(ctx) || id < 1 || id > ctx->last_id) return 0;
    const long number = printed(ctx, id);
    for (int32_t i = 0; i < ctx->queue_count; ++i) {
        QueuedObject* q = ctx->queue[i];
        if (!q || q->number != number) continue;
        std::string text = q->text;
        // The blank-padded number field behind "/Parent ": the node's number
        // written into it (the field grows when the number is longer).
        size_t at = text.find("/Parent ");
        if (at != std::string::npos) {
            size_t v = at + 8;
            size_t e = v;
            while (e < text.size() && (lex_is_digit(static_cast<unsigned char>(text[e])) || text[e] == ' ')) ++e;
            // The field ends before the generation "0" of "0 R".
            while (e > v && text[e - 1] == ' ') --e;
            if (e > v && text[e - 1] == '0') --e;
            std::string field = std::to_string(node);
            if (field.size() + 1 < e - v) field.append(e - v - field.size() - 1, ' ');
            field += ' ';
            text.replace(v, e - v, field);
        }
        ctx->obj_offsets[id] = out_tell(ctx);
        out_write(ctx, text.data(), text.size());
        return 1;
    }
    return 0;
}

int import_write_update(DocContext* ctx, PDFDoc* doc) {
    MirrorRecord* r = mirror_record(ctx);
    if (!r || !doc) return -1;
    // Fonts and colour spaces the new content uses.
    doc_notify(ctx, &DocAttachHooks::file_objects);

    int32_t root = 0;
    r->tree_cursor = 0;
    if (ctx->page_count > 0 && ctx->page_nodes && ctx->page_ids)
        root = import_write_page_tree(ctx, doc, -1, ctx->page_nodes, ctx->page_ids + 1, ctx->page_count);

    int64_t info_offset = out_tell(ctx);
    // An information object that is also the catalog, the page-tree root or
    // a page (a damaged trailer) is not written over: the update gets an
    // information object of its own instead.
    bool info_taken = ctx->info_id == ctx->rd.catalog_number || ctx->info_id == ctx->rd.root_number;
    for (int32_t i = 1; i <= r->source_pages && !info_taken; ++i) info_taken = r->page_number[i] == ctx->info_id;
    const bool had_info = ctx->rd.info_number > 0 && ctx->info_id > 0 && !info_taken;
    if (!had_info) ctx->info_id = 0;
    info_write_update(ctx);
    if (!had_info) {
        // A source without information gets a new object, listed with the
        // other new objects.
        ctx->rd.info_number = static_cast<int32_t>(printed(ctx, ctx->info_id));
        info_offset = 0;
    }

    int64_t catalog_offset = 0;
    if (root > 0) {
        catalog_offset = out_tell(ctx);
        doc_rewrite_catalog_pages(ctx, static_cast<int32_t>(printed(ctx, root)));
    }

    out_putc(ctx, '\r');
    const int64_t xref = out_tell(ctx);
    doc_write_update_xref(ctx, info_offset, catalog_offset, xref);
    out_puts(ctx, "\rstartxref\r");
    out_printf(ctx, "\r%ld\r", static_cast<long>(xref));
    out_puts(ctx, "%%EOF\r\n");
    return out_append_finish(ctx);
}

int import_check_page_attrs(DocContext* ctx, PDFDoc* doc, int32_t* page, const char** why) {
    MirrorRecord* r = mirror_record(ctx);
    if (!r || !doc) return 0;
    // The update writes every page of the source again below a tree that
    // carries no attributes: each must be written as it shows, so one on
    // whose attributes readers differ (or whose attribute names an object
    // the file does not give whole) leaves the source undrawn.  The pages
    // are read once per open source.
    if (!r->attrs_checked) {
        r->attrs_checked = 1;
        for (int32_t i = 1; i <= r->source_pages; ++i) {
            ImportPageAttrs attrs;
            if (import_source_page_attrs(doc, i, &attrs) && attrs.failure) {
                r->attrs_page = i;
                r->attrs_why = attrs.failure;
                break;
            }
        }
    }
    if (page) *page = r->attrs_page;
    if (why) *why = r->attrs_why;
    return r->attrs_why ? 0 : 1;
}
