// merge: adds the content module's used colour spaces and the open page's
// annotations to the raw text of a page (or its resources) of an existing
// file.  Dictionaries and arrays are found by the engine's lexer with their
// nesting, so a ">>" or "]" inside a string, a name or a nested value is
// never taken for the end; results grow as needed (new blocks from the
// document's allocator).
#include <cstring>
#include <string>

#include "engine/content/annot.h"
#include "engine/content/color.h"
#include "engine/core/doc.h"
#include "engine/core/lex.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/reader_fields.h"

namespace {

ContentRecord* attached(DocContext* ctx) {
    return static_cast<ContentRecord*>(doc_attached(ctx, DOC_SLOT_CONTENT));
}

char* to_block(DocContext* ctx, const std::string& s) {
    auto* p = static_cast<char*>(doc_malloc(ctx, s.size() + 1));
    if (!p) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return nullptr;
    }
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = 0;
    return p;
}

// The "/CS... N 0 R " entries of the used colour spaces (flags cleared).
std::string used_space_entries(DocContext* ctx, ContentRecord* r) {
    std::string out;
    char line[96];
    for (int32_t i = 0; i < r->space_count; ++i) {
        ColorSpaceRecord& e = r->spaces[i];
        if (!e.used) continue;
        std::snprintf(line, sizeof line, "/CS%s%d %ld 0 R ", ctx->prefix_letters, int(i),
                      long(ctx->number_base) + e.object);
        out += line;
        e.used = 0;
    }
    return out;
}

bool any_space_used(const ContentRecord* r) {
    for (int32_t i = 0; r && i < r->space_count; ++i)
        if (r->spaces[i].used) return true;
    return false;
}

// Past the ">>" or "]" that closes the dictionary or array opening at
// `open`, or LEX_NONE when it never closes.  The lexer stops at the end of
// the bytes, where a text that merely ends in ">>" would look closed; a
// sentinel keyword after the text tells the two apart.
size_t closed_end(const std::string& s, size_t open) {
    if (open >= s.size()) return LEX_NONE;
    const std::string t = s + " ~";
    const bool dict = s[open] == '<';
    const size_t e = dict ? lex_dict_end(t.data(), t.size(), open) : lex_skip_value(t.data(), t.size(), open);
    if (e == LEX_NONE || e > s.size() || e <= open) return LEX_NONE;
    if (!dict && (s[open] != '[' || s[e - 1] != ']')) return LEX_NONE;
    return e;
}

// The first dictionary of s, complete: its "<<", or LEX_NONE.
size_t first_dict(const std::string& s) {
    const size_t open = lex_dict_open(s.data(), s.size(), 0);
    return open == LEX_NONE || closed_end(s, open) == LEX_NONE ? LEX_NONE : open;
}

// Inserts text before the ">>" that closes the first dictionary of s;
// false when s has no complete dictionary.
bool insert_before_dict_end(std::string& s, const std::string& text) {
    const size_t open = first_dict(s);
    if (open == LEX_NONE) return false;
    s.insert(closed_end(s, open) - 2, text);
    return true;
}

// Writes a replaced source object at the current end of the output and
// points the source's object table at the new copy.
void rewrite_source_object(DocContext* ctx, int64_t number, const std::string& text) {
    int64_t num = 0, gen = 0;
    size_t body = 0;
    if (!lex_read_header(text.data(), text.size(), 0, &num, &gen, &body) || num != number) return;
    out_puts(ctx, " ");
    const int64_t offset = out_tell(ctx);
    out_write(ctx, text.data(), text.size());
    out_puts(ctx, " ");
    reader_record_object(ctx, static_cast<int32_t>(number), offset, static_cast<int32_t>(gen), 1);
}

// The source object's text, through its "endobj"; empty when unreadable.
std::string fetch(DocContext* ctx, int64_t number) {
    if (number < 1 || number > READER_MAX_OBJECT) return {};
    char* text = nullptr;
    size_t length = 0;
    if (!reader_fetch_object(ctx, static_cast<int32_t>(number), &text, &length)) return {};
    std::string s(text, length);
    doc_free(ctx, text);
    return s;
}

// " N 0 R" for each annotation of the page, each given a new id.
std::string annotation_refs(DocContext* ctx, ContentRecord* r) {
    std::string out;
    for (AnnotationNode* n = r->annots; n; n = n->next) {
        n->object = obj_new_id(ctx);
        out += " " + std::to_string(long(ctx->number_base) + n->object) + " 0 R ";
    }
    return out;
}

}  // namespace

char* color_insert_space_refs(DocContext* ctx, const char* dict_text) {
    ContentRecord* r = attached(ctx);
    if (!doc_valid(ctx) || !dict_text) return nullptr;
    std::string s(dict_text);
    if (r && any_space_used(r)) {
        std::string probe = s;
        if (!insert_before_dict_end(probe, "")) return nullptr;
        insert_before_dict_end(s, used_space_entries(ctx, r));
    }
    return to_block(ctx, s);
}

char* content_merge_resource_entries(DocContext* ctx, const char* resources_text, const char* key,
                                     const std::string& entries) {
    if (!doc_valid(ctx) || !resources_text || !key) return nullptr;
    std::string s(resources_text);
    if (entries.empty()) return to_block(ctx, s);
    const size_t open = first_dict(s);
    if (open == LEX_NONE) return nullptr;
    const size_t v = lex_dict_value(s.data(), s.size(), open, key);
    if (v == LEX_NONE) {
        s.insert(open + 2, std::string(key) + " << " + entries + " >> ");
        return to_block(ctx, s);
    }
    int64_t number = 0;
    if (v < s.size() && s[v] == '<') {
        const size_t end = closed_end(s, v);
        if (end == LEX_NONE || s[v + 1] != '<') return nullptr;
        s.insert(end - 2, entries);
    } else if (lex_read_ref(s.data(), s.size(), v, &number, nullptr)) {
        // A dictionary object of the source: it is written again with the
        // entries added; the resources text stays as it is.
        std::string object = fetch(ctx, number);
        if (object.empty()) return nullptr;
        if (first_dict(object) == LEX_NONE) return nullptr;
        insert_before_dict_end(object, entries);
        rewrite_source_object(ctx, number, object);
    } else {
        return nullptr;
    }
    return to_block(ctx, s);
}

char* color_merge_space_resources(DocContext* ctx, const char* resources_text) {
    if (!doc_valid(ctx) || !resources_text) return nullptr;
    ContentRecord* r = attached(ctx);
    if (!r || !any_space_used(r)) return to_block(ctx, resources_text);
    // The entries are taken (and their flags cleared) only once the text is
    // known to hold a complete dictionary.
    if (first_dict(resources_text) == LEX_NONE) return nullptr;
    return content_merge_resource_entries(ctx, resources_text, "/ColorSpace", used_space_entries(ctx, r));
}

char* annot_merge_into_page(DocContext* ctx, const char* page_text) {
    if (!doc_valid(ctx) || !page_text) return nullptr;
    ContentRecord* r = attached(ctx);
    std::string s(page_text);
    if (!r || !r->annots) return to_block(ctx, s);
    const size_t open = first_dict(s);
    if (open == LEX_NONE) return nullptr;
    const size_t v = lex_dict_value(s.data(), s.size(), open, "/Annots");
    if (v == LEX_NONE) {
        insert_before_dict_end(s, " /Annots [" + annotation_refs(ctx, r) + "] ");
        return to_block(ctx, s);
    }
    int64_t number = 0;
    size_t after = 0;
    if (lex_read_ref(s.data(), s.size(), v, &number, &after)) {
        // An array object of the source: its elements take the reference's
        // place, so the page lists the old annotations and the new ones
        // directly.  An unreadable or other object refuses the merge: as an
        // element of /Annots it would name no annotation.
        std::string elements;
        std::string object = fetch(ctx, number);
        size_t body = 0;
        if (!object.empty() && lex_read_header(object.data(), object.size(), 0, nullptr, nullptr, &body)) {
            const size_t a = lex_skip_white(object.data(), object.size(), body);
            const size_t e = closed_end(object, a);
            if (e != LEX_NONE) elements = object.substr(a, e - a) + " ";
        }
        if (elements.empty()) return nullptr;
        s.replace(v, after - v, elements);
    }
    const size_t e = closed_end(s, v);
    if (e == LEX_NONE || s[v] != '[') return nullptr;
    s.insert(e - 1, annotation_refs(ctx, r));
    return to_block(ctx, s);
}
