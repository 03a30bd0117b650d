// Drawing over an existing page of a source opened by the document class:
// the mirror's record, the overlay's begin and end, and the editors of raw
// object text (keys found with the engine's lexer, texts that grow).
#include "engine/document/overlay.h"

#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/content/annot.h"
#include "engine/content/color.h"
#include "engine/content/image.h"
#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/lex.h"
#include "engine/core/md5.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/reader_fields.h"
#include "engine/document/doc_buffer.h"
#include "engine/document/import.h"
#include "engine/filelayer/array.h"
#include "engine/filelayer/catalog.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/pdfdoc.h"
#include "engine/filelayer/stream.h"
#include "engine/filelayer/xref.h"
#include "engine/fonts/fonts.h"

namespace {

// Marks the source as one that cannot be updated; the first reason stays.
void unsupported(MirrorRecord* r, const char* why) {
    if (!r->unsupported_why) r->unsupported_why = why;
    r->unsupported = 1;
}

void release_record(DocContext* ctx, void* p) {
    auto* r = static_cast<MirrorRecord*>(p);
    if (!r) return;
    if (r->page_text) {
        for (int32_t i = 0; i <= r->source_pages; ++i) doc_free(ctx, r->page_text[i]);
    }
    doc_free(ctx, r->page_text);
    doc_free(ctx, r->page_number);
    doc_free(ctx, r->page_gen);
    doc_free(ctx, r);
}

const DocAttachHooks kMirrorHooks = [] {
    DocAttachHooks h;
    h.release = release_record;
    return h;
}();

// The outer dictionary of an object text: its "<<" and the position past
// its ">>", or false when the text holds no complete dictionary.
bool outer_dict(const std::string& s, size_t* open, size_t* close) {
    size_t o = lex_dict_open(s.data(), s.size(), 0);
    if (o == LEX_NONE) return false;
    // A sentinel after the text tells a dictionary that closes from one
    // that merely runs to the end of the bytes.
    const std::string t = s + " ~";
    size_t e = lex_dict_end(t.data(), t.size(), o);
    if (e == LEX_NONE || e > s.size()) return false;
    *open = o;
    if (close) *close = e;
    return true;
}

// Position of the value of a direct key, or LEX_NONE.
size_t key_value(const std::string& s, const char* key) {
    size_t open;
    if (!outer_dict(s, &open, nullptr)) return LEX_NONE;
    size_t at = lex_dict_key(s.data(), s.size(), open, key);
    if (at == LEX_NONE) return LEX_NONE;
    return lex_skip_white(s.data(), s.size(), lex_skip_regular(s.data(), s.size(), at + 1));
}

std::string ref_text(long number, long generation) {
    return std::to_string(number) + " " + std::to_string(generation) + " R";
}

// Takes a new block from a merge routine in place of the text.
void take_merge(DocContext* ctx, std::string& text, char* merged) {
    if (!merged) return;
    text = merged;
    doc_free(ctx, merged);
}

// The engine's used resources merged into a resource dictionary text.
void merge_resources(DocContext* ctx, std::string& res) {
    take_merge(ctx, res, obj_merge_resources(ctx, res.c_str()));
    take_merge(ctx, res, font_merge_page_resources(ctx, res.c_str()));
    take_merge(ctx, res, color_merge_space_resources(ctx, res.c_str()));
    take_merge(ctx, res, pattern_merge_resources(ctx, res.c_str()));
    take_merge(ctx, res, image_merge_xobject_resources(ctx, res.c_str()));
}

// /Contents as an array with the overlay's streams: the streams marked
// "before" right after its "[", the others right before its "]".
bool put_contents(DocContext* ctx, std::string& page) {
    std::string before, after;
    for (int32_t i = 0; i < ctx->content_count; ++i) {
        std::string r = " " + ref_text(static_cast<long>(ctx->number_base) + ctx->content_ids[i], 0) + " ";
        (ctx->content_flags[i] ? before : after) += r;
    }
    size_t v = key_value(page, "/Contents");
    if (v == LEX_NONE) {
        if (!import_text_insert_after(ctx, &page, "<<", "/Contents [ ]")) return false;
    } else if (page[v] != '[') {
        size_t e = lex_skip_entry_value(page.data(), page.size(), v);
        std::string value = page.substr(v, e - v);
        int64_t num;
        size_t next;
        // A single reference becomes a one-element array; anything else
        // (null, a direct stream that cannot stand here) gives way.
        if (lex_read_uint(page.data(), page.size(), v, &num, &next))
            page.replace(v, e - v, "[ " + value + " ] ");
        else
            page.replace(v, e - v, "[ ] ");
    }
    v = key_value(page, "/Contents");
    if (v == LEX_NONE || page[v] != '[') return false;
    size_t end = lex_skip_value(page.data(), page.size(), v);
    if (end == LEX_NONE || end <= v || page[end - 1] != ']') return false;
    page.insert(end - 1, after);
    page.insert(v + 1, before);
    return true;
}

// Removes the earlier of two equal keys in the dictionaries that are values
// of a resource dictionary (a second overlay of a page merges the same
// engine resource names again).
void drop_repeated_keys(std::string& res) {
    size_t open;
    if (!outer_dict(res, &open, nullptr)) return;
    for (const char* sub : {"/Font", "/XObject", "/ColorSpace", "/Pattern"}) {
        size_t k = lex_dict_key(res.data(), res.size(), open, sub);
        if (k == LEX_NONE) continue;
        size_t v = lex_skip_white(res.data(), res.size(), lex_skip_regular(res.data(), res.size(), k + 1));
        if (v >= res.size() || res[v] != '<') continue;
        for (bool again = true; again;) {
            again = false;
            size_t e = lex_dict_end(res.data(), res.size(), v);
            if (e == LEX_NONE) break;
            // Walk the keys of the sub-dictionary; the first key met twice
            // loses its earlier entry.
            size_t i = lex_skip_white(res.data(), e, v + 2);
            std::vector<std::pair<std::string, size_t>> seen;
            while (i < e - 2 && res[i] == '/') {
                size_t key_end = lex_skip_regular(res.data(), e, i + 1);
                std::string key = res.substr(i, key_end - i);
                size_t value_end = lex_skip_entry_value(res.data(), e - 2, key_end);
                for (auto& [name, at] : seen) {
                    if (name != key) continue;
                    size_t first_end = lex_skip_entry_value(res.data(), e - 2, at + name.size());
                    res.erase(at, first_end - at);
                    again = true;
                    break;
                }
                if (again) break;
                seen.emplace_back(key, i);
                i = lex_skip_white(res.data(), e, value_end);
            }
        }
    }
}

// The resources of the page merged with what the new content uses, held
// inline in the page text.  A page drawn on for the first time takes them
// from the object model (its /Resources, else what it inherits), with the
// entries that are references written in place so that the merges can add
// to them; a page drawn on before already holds them inline.  page_obj is
// the source's page object as the caller fetched it.
bool put_resources(DocContext* ctx, PDFDoc* doc, Page* pg, int32_t number, int32_t generation,
                   std::string& page, bool drawn_before, Object* page_obj) {
    std::string res;
    if (drawn_before) {
        size_t v = key_value(page, "/Resources");
        if (v != LEX_NONE && page[v] == '<') {
            size_t e = lex_dict_end(page.data(), page.size(), v);
            if (e == LEX_NONE) return false;
            res = page.substr(v, e - v);
        }
    } else {
        uint8_t key[16];
        int key_length = import_object_key(ctx, number, generation, key);
        ImportSourceWrite how;
        how.inline_top = true;
        how.string_key = key_length ? key : nullptr;
        how.string_key_length = key_length;
        Object own;
        DocText text(ctx);
        if (page_obj->isDict() && page_obj->dictLookup("Resources", &own)->isDict()) {
            import_write_source_value(ctx, doc, &own, how, &text);
        } else if (Dict* inherited = pg ? pg->getResourceDict() : nullptr) {
            Object o;
            o.initDict(inherited);
            import_write_source_value(ctx, doc, &o, how, &text);
        }
        if (text.failed()) return false;
        if (text.size()) res.assign(text.data(), text.size());
    }
    if (res.empty()) res = "<< >> ";
    merge_resources(ctx, res);
    drop_repeated_keys(res);
    import_text_remove_entry(ctx, &page, "/Resources");
    return import_text_insert_after(ctx, &page, "<<", ("/Resources " + res).c_str()) == 1;
}

// True when a /Kids array of the page tree names an object the file does
// not hold (a number beyond the table, a free entry, nothing at its
// offset): the update would carry that reference on.  Walked with an
// explicit stack, each node once.
bool tree_names_missing_object(XRef* xref) {
    Object catalog, root;
    if (!xref->getCatalog(&catalog)->isDict() || !catalog.dictLookupNF("Pages", &root)->isRef()) return false;
    const int size = xref->getSize();
    std::vector<uint8_t> seen(static_cast<size_t>(size > 0 ? size : 1), 0);
    std::vector<Ref> stack{root.getRef()};
    while (!stack.empty()) {
        const Ref node = stack.back();
        stack.pop_back();
        if (node.num < 0 || node.num >= size || xref->getEntry(node.num)->type == xrefEntryFree) return true;
        if (seen[static_cast<size_t>(node.num)]) continue;
        seen[static_cast<size_t>(node.num)] = 1;
        Object obj, kids;
        if (xref->fetch(node.num, node.gen, &obj)->isNull()) return true;
        if (!obj.isDict() || !obj.dictLookupNF("Kids", &kids)->isArray()) continue;
        for (int i = 0; i < kids.arrayGetLength(); ++i) {
            Object kid;
            if (kids.arrayGetNF(i, &kid)->isRef()) stack.push_back(kid.getRef());
        }
    }
    return false;
}

size_t read_file_stream(void* opaque, int64_t pos, void* buf, size_t n) {
    return static_cast<FileStream*>(opaque)->readAt(static_cast<GFileOffset>(pos), buf, n);
}

}  // namespace

MirrorRecord* mirror_record(DocContext* ctx) {
    return static_cast<MirrorRecord*>(doc_attached(ctx, DOC_SLOT_MIRROR));
}

int mirror_attach_record(DocContext* ctx, PDFDoc* doc) {
    if (!doc_valid(ctx) || !doc || !doc->getCatalog()) return 0;
    if (mirror_record(ctx)) return 1;
    auto* r = static_cast<MirrorRecord*>(doc_calloc(ctx, sizeof(MirrorRecord)));
    if (!r) return 0;
    r->doc = doc;
    Catalog* cat = doc->getCatalog();
    const int32_t n = cat->getNumPages();
    r->source_pages = n;
    const size_t slots = static_cast<size_t>(n) + 1;
    r->page_number = static_cast<int32_t*>(doc_calloc(ctx, slots * sizeof(int32_t)));
    r->page_gen = static_cast<int32_t*>(doc_calloc(ctx, slots * sizeof(int32_t)));
    r->page_text = static_cast<char**>(doc_calloc(ctx, slots * sizeof(char*)));
    if (!r->page_number || !r->page_gen || !r->page_text || !doc_attach(ctx, DOC_SLOT_MIRROR, r, &kMirrorHooks)) {
        release_record(ctx, r);
        return 0;
    }
    XRef* xref = doc->getXRef();
    // A cross-reference that had to be rebuilt from the objects is damaged:
    // an update chained to it with /Prev would be read no better.
    if (!xref || xref->wasReconstructed()) unsupported(r, "the source's cross-reference is damaged");
    // A file cut after the object model read its cross-reference (another
    // program truncated it while it was being opened) no longer holds the
    // section an update would chain to with /Prev, nor the objects behind it.
    if (xref && ctx->rd.file_size <= static_cast<int64_t>(xref->getStart() + xref->getLastXRefPos()))
        unsupported(r, "the source was cut after it was read");
    if (xref && xref->isEncrypted()) {
        if (xref->getAesFlag()) unsupported(r, "the source is encrypted with AES");
        // The key of an encrypted file is made from the first /ID element,
        // which the update's trailer repeats whole from the source record; a
        // source without one, or with one too long for that record, would
        // no longer open after the update.
        Object* trailer = xref->getTrailerDict();
        Object ids, first;
        if (!trailer->isDict() || !trailer->dictLookup("ID", &ids)->isArray() ||
            !ids.arrayGet(0, &first)->isString() || first.getString()->getLength() < 1 ||
            2 * static_cast<int64_t>(first.getString()->getLength()) + 1 > READER_ID_TEXT)
            unsupported(r, "the encrypted source has no usable first /ID element");
    }
    if (xref && tree_names_missing_object(xref)) unsupported(r, "the page tree names an object the file lacks");
    // New objects are numbered above every number an object of the source
    // names, so that a reference to an object the file lacks never comes to
    // name one of them.
    if (auto* f = xref ? dynamic_cast<FileStream*>(doc->getBaseStream()) : nullptr) {
        const int32_t named = reader_highest_reference(ctx, nullptr, 0, read_file_stream, f,
                                                       static_cast<int64_t>(xref->getStart()));
        if (named > ctx->number_base) ctx->rd.highest_object = ctx->number_base = named;
    }
    int32_t highest = 0;
    std::unordered_set<int32_t> named;
    for (int32_t i = 1; i <= n; ++i) {
        Page* pg = cat->getPage(i);
        Ref ref = pg ? pg->getRef() : Ref{-1, 0};
        // A page written as a direct object has no number an update could
        // give it again.
        if (ref.num < 1) unsupported(r, "a page of the source is a direct object");
        // A page the tree names twice is one object: what the update drew
        // on one of its places would show on the other too.
        else if (!named.insert(ref.num).second) unsupported(r, "the page tree names a page more than once");
        r->page_number[i] = ref.num;
        r->page_gen[i] = ref.gen;
        if (ref.num > highest) highest = ref.num;
    }
    // Entries of the page list are object number - number base: every
    // source page must come out negative and below -1, which the drawing
    // modules read as "no page yet".
    if (highest - ctx->number_base > -2) ctx->number_base = highest + 2;
    for (int32_t i = 1; i <= n; ++i) {
        if (ctx->page_count + 1 >= ctx->page_capacity) doc_grow_page_ids(ctx);
        if (!ctx->page_ids || ctx->page_count + 1 >= ctx->page_capacity) return 0;
        ++ctx->page_count;
        ctx->page_ids[ctx->page_count] = r->page_number[i] - ctx->number_base;
        if (doc_page_tree_node_next(ctx) < 1) return 0;
    }
    ctx->rd.page_count = n;
    return 1;
}

int import_object_key(DocContext* ctx, int32_t number, int32_t generation, uint8_t key[16]) {
    if (!doc_valid(ctx) || !ctx->crypt.encrypt) return 0;
    int n = ctx->crypt.key_length;
    if (n < 5 || n > 16) n = 5;
    uint8_t buf[21];
    std::memcpy(buf, ctx->crypt.file_key, static_cast<size_t>(n));
    buf[n] = static_cast<uint8_t>(number);
    buf[n + 1] = static_cast<uint8_t>(number >> 8);
    buf[n + 2] = static_cast<uint8_t>(number >> 16);
    buf[n + 3] = static_cast<uint8_t>(generation);
    buf[n + 4] = static_cast<uint8_t>(generation >> 8);
    Md5Context md;
    md5_init(&md);
    md5_update(&md, buf, static_cast<size_t>(n) + 5);
    md5_final(key, &md);
    return n + 5 < 16 ? n + 5 : 16;
}

int import_text_insert_after(DocContext* ctx, std::string* text, const char* key, const char* insert) {
    if (!doc_valid(ctx) || !text || !key || !insert) return 0;
    size_t open;
    if (!outer_dict(*text, &open, nullptr)) return 0;
    size_t at;
    if (std::strcmp(key, "<<") == 0) {
        at = open + 2;
    } else {
        size_t k = lex_dict_key(text->data(), text->size(), open, key);
        if (k == LEX_NONE) return 0;
        at = lex_skip_regular(text->data(), text->size(), k + 1);
    }
    // A blank on both sides: a name right behind the key would run into it.
    text->insert(at, " " + std::string(insert) + " ");
    return 1;
}

int import_text_remove_key(DocContext* ctx, std::string* text, const char* key) {
    if (!doc_valid(ctx) || !text || !key) return 0;
    size_t open;
    if (!outer_dict(*text, &open, nullptr)) return 0;
    size_t k = lex_dict_key(text->data(), text->size(), open, key);
    if (k == LEX_NONE) return 0;
    text->erase(k, lex_skip_regular(text->data(), text->size(), k + 1) - k);
    return 1;
}

int import_text_remove_entry(DocContext* ctx, std::string* text, const char* key) {
    if (!doc_valid(ctx) || !text || !key) return 0;
    size_t open;
    if (!outer_dict(*text, &open, nullptr)) return 0;
    size_t k = lex_dict_key(text->data(), text->size(), open, key);
    if (k == LEX_NONE) return 0;
    size_t e = lex_skip_entry_value(text->data(), text->size(), lex_skip_regular(text->data(), text->size(), k + 1));
    if (e == LEX_NONE || e < k) return 0;
    text->replace(k, e - k, " ");
    return 1;
}

int import_begin_overlay(PDFDoc* doc, DocContext* ctx, int page) {
    MirrorRecord* r = mirror_record(ctx);
    if (!r || !doc || r->unsupported || page < 1 || page > r->source_pages || r->overlay_page) return 0;
    const int scope = doc_scope(ctx);
    if (scope == DOC_SCOPE_PAGE || scope == DOC_SCOPE_PATH || ctx->in_stream) return 0;
    Page* pg = doc->getCatalog()->getPage(page);
    if (!pg) return 0;
    const PDFRectangle* box = pg->isCropped() ? pg->getCropBox() : pg->getMediaBox();
    auto whole = [](double v) {
        if (!std::isfinite(v)) return 0.0f;
        if (v > 1e7) v = 1e7;
        if (v < -1e7) v = -1e7;
        return static_cast<float>(static_cast<int32_t>(v));
    };
    float left = whole(box->x1), bottom = whole(box->y1);
    float width = whole(box->x2 - box->x1), height = whole(box->y2 - box->y1);
    ctx->page_defaults.page_width = width;
    ctx->page_defaults.page_height = height;
    ctx->page_defaults.drawn_rotation = pg->getRotate();
    ctx->page_width = width;
    ctx->page_height = height;
    // Items and stamps place their boxes from the box's corner.
    ctx->page_defaults.page_box_left = static_cast<int32_t>(left);
    ctx->page_defaults.page_box_bottom = static_cast<int32_t>(bottom);
    r->overlay_page = page;

    ctx->content_count = 0;
    ctx->in_stream = 0;
    ctx->procset = 0;
    ctx->thumbnail = -1;
    for (float& b : ctx->boxes) b = 0;
    ctx->page_insert_pos = page;
    doc_set_scope(ctx, DOC_SCOPE_PAGE);
    ctx->draw = DocDrawState{};
    // No font or text position of an earlier overlay carries into this one.
    doc_reset_text_state(ctx);
    ctx->fill_rule = 0;
    doc_notify(ctx, &DocAttachHooks::page_begin);

    // The page's own contents run inside their own saved state; the new
    // content starts from the default state.
    doc_begin_contents(ctx);
    out_puts(ctx, "q ");
    doc_end_contents(ctx);
    if (ctx->content_count > 0) ctx->content_flags[ctx->content_count - 1] = 1;
    doc_begin_contents(ctx);
    out_puts(ctx, "Q ");
    doc_end_contents(ctx);
    doc_begin_contents(ctx);
    if (ctx->content_count == 3 && ctx->in_stream) return 1;
    // Memory ran out: nothing is drawn and the document is left as it was.
    doc_end_contents(ctx);
    annot_list_free(ctx);
    r->overlay_page = 0;
    ctx->page_defaults.page_box_left = 0;
    ctx->page_defaults.page_box_bottom = 0;
    doc_set_scope(ctx, DOC_SCOPE_DOCUMENT);
    return 0;
}

int import_end_overlay(PDFDoc* doc, DocContext* ctx, int page) {
    MirrorRecord* r = mirror_record(ctx);
    if (!r || !doc || page < 1 || page > r->source_pages || r->overlay_page != page) return 0;
    if (ctx->draw.gstate_level > 0) doc_raise_error(ctx, DOC_ERR_STATE, "");
    doc_end_contents(ctx);
    doc_reset_text_state(ctx);
    r->overlay_page = 0;
    ctx->page_defaults.page_box_left = 0;
    ctx->page_defaults.page_box_bottom = 0;

    const int32_t number = r->page_number[page];
    const int32_t generation = r->page_gen[page];
    std::string text;
    const bool drawn_before = r->page_text[page] != nullptr;
    // The source's page object, fetched once for its text and its resources.
    Object o;
    if (drawn_before) {
        // Drawn on before: the earlier overlay's text is the page now.
        text = r->page_text[page];
    } else {
        uint8_t key[16];
        int key_length = import_object_key(ctx, number, generation, key);
        ImportSourceWrite how;
        how.mode = -1;
        how.string_key = key_length ? key : nullptr;
        how.string_key_length = key_length;
        doc->getXRef()->fetch(number, generation, &o);
        DocText t(ctx);
        t.append((std::to_string(number) + " " + std::to_string(generation) + " obj ").c_str());
        if (o.isDict()) import_write_source_value(ctx, doc, &o, how, &t);
        t.append("endobj ");
        if (t.failed() || !o.isDict()) {
            annot_list_free(ctx);
            doc_set_scope(ctx, DOC_SCOPE_DOCUMENT);
            return 0;
        }
        text.assign(t.data(), t.size());
    }

    bool ok = put_contents(ctx, text);
    if (ok) take_merge(ctx, text, annot_merge_into_page(ctx, text.c_str()));
    Page* pg = doc->getCatalog()->getPage(page);
    ok = ok && put_resources(ctx, doc, pg, number, generation, text, drawn_before, &o);
    if (ok) {
        const int32_t group = (page - 1) / 10;
        long node = 0;
        if (ctx->page_nodes && group < ctx->node_capacity && ctx->page_nodes[group] > 0)
            node = static_cast<long>(ctx->number_base) + ctx->page_nodes[group];
        if (node > 0) {
            import_text_remove_entry(ctx, &text, "/Parent");
            import_text_insert_after(ctx, &text, "<<", ("/Parent " + ref_text(node, 0)).c_str());
        }
        const int64_t offset = out_tell(ctx);
        out_write(ctx, text.data(), text.size());
        reader_record_object(ctx, number, offset, generation, 1);
        char* keep = static_cast<char*>(doc_malloc(ctx, text.size() + 1));
        if (keep) {
            std::memcpy(keep, text.c_str(), text.size() + 1);
            doc_free(ctx, r->page_text[page]);
            r->page_text[page] = keep;
        } else {
            ok = false;
        }
        annot_write_objects(ctx);
    }
    annot_list_free(ctx);
    doc_set_scope(ctx, DOC_SCOPE_DOCUMENT);
    if (ctx->flush_mode & DOC_FLUSH_PAGE) out_flush(ctx);
    return ok ? 1 : 0;
}
