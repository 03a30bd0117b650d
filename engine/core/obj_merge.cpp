// obj_merge: adds the engine's ProcSet names to the resources of a page of
// an existing file, and resolves key values of raw object texts.
//
// Works on raw text (no object model) through the engine's lexer; objects
// of the source are read and marked rewritten through the source record.  Every result that can
// grow is a new block from the document's allocator (the caller frees it
// with doc_free); failures give 0 / null and write nothing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/lex.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/reader_fields.h"

namespace {

struct NameBit {
    uint32_t bit;
    const char* name;
};
constexpr NameBit kNames[] = {{1, "/ImageB"}, {2, "/ImageC"}, {4, "/ImageI"}, {8, "/Text"}};

// Position of the value of key in the outer dictionary of an object text or
// dictionary text, or npos.
size_t value_of(const std::string& s, const char* key) {
    size_t open = lex_dict_open(s.data(), s.size(), 0);
    if (open == LEX_NONE || lex_dict_end(s.data(), s.size(), open) == LEX_NONE) return std::string::npos;
    size_t v = lex_dict_value(s.data(), s.size(), open, key);
    return v == LEX_NONE ? std::string::npos : v;
}

char* to_block(DocContext* ctx, const std::string& s) {
    auto* p = static_cast<char*>(doc_malloc(ctx, s.size() + 1));
    if (!p) return nullptr;
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = 0;
    return p;
}

// The whole text of source object `number`, through its "endobj"; empty
// when it cannot be read.
std::string read_source_object(DocContext* ctx, int64_t number) {
    if (number < 1 || number > READER_MAX_OBJECT) return {};
    char* text = nullptr;
    size_t length = 0;
    if (!reader_fetch_object(ctx, static_cast<int32_t>(number), &text, &length)) return {};
    std::string out(text, length);
    doc_free(ctx, text);
    return out;
}

// Adds the page's missing names before position `at` of s; a name counts as
// present when `present_in` holds it.
std::string missing_names(DocContext* ctx, const std::string& present_in) {
    std::string names;
    for (const NameBit& n : kNames)
        if ((ctx->procset & n.bit) && present_in.find(n.name) == std::string::npos) names += n.name;
    return names;
}

}  // namespace

int obj_resolve_key_value(DocContext* ctx, const char* text, char** out, const char* key) {
    if (!doc_valid(ctx) || !text || !out || !key || !*key) return 0;
    const std::string s(text);
    size_t v = value_of(s, key);
    if (v == std::string::npos || v >= s.size()) return 0;
    std::string value;
    int64_t number = 0;
    if (s[v] == '<' || s[v] == '[') {
        size_t e = lex_skip_value(s.data(), s.size(), v);
        value = s.substr(v, e - v);
    } else if (lex_read_ref(s.data(), s.size(), v, &number, nullptr)) {
        value = read_source_object(ctx, number);
        if (value.empty()) return 0;
    } else {
        return 0;
    }
    char* block = to_block(ctx, value);
    if (!block) return 0;
    *out = block;
    return 1;
}

char* obj_merge_procset(DocContext* ctx, const char* procset_text) {
    if (!doc_valid(ctx) || !procset_text) return nullptr;
    std::string s(procset_text);
    const std::string names = missing_names(ctx, s);
    size_t close = s.find(']');
    if (close == std::string::npos) s += names;
    else s.insert(close, names);
    return to_block(ctx, s);
}

char* obj_merge_resources(DocContext* ctx, const char* resources_text) {
    if (!doc_valid(ctx) || !resources_text) return nullptr;
    std::string s(resources_text);
    // A text without a complete dictionary (damaged, or cut at a zero byte)
    // is left alone: a /ProcSet it holds could not be found, and a second
    // one would be added.
    const size_t dict = lex_dict_open(s.data(), s.size(), 0);
    if (dict == LEX_NONE || lex_dict_end(s.data(), s.size(), dict) == LEX_NONE) return nullptr;
    size_t v = value_of(s, "/ProcSet");
    if (v == std::string::npos) {
        size_t open = lex_dict_open(s.data(), s.size(), 0);
        if (open != LEX_NONE) s.insert(open + 2, "/ProcSet[/PDF " + missing_names(ctx, "") + "] ");
        return to_block(ctx, s);
    }
    if (v < s.size() && s[v] == '[') {
        size_t e = lex_skip_value(s.data(), s.size(), v);
        if (e <= s.size() && e > v && s[e - 1] == ']') s.insert(e - 1, missing_names(ctx, s));
        return to_block(ctx, s);
    }
    if (v < s.size() && s[v] == '/') {
        size_t e = lex_skip_regular(s.data(), s.size(), v + 1);
        std::string wrapped = "[" + s.substr(v, e - v) + missing_names(ctx, s) + " ] ";
        s.replace(v, e - v, wrapped);
        return to_block(ctx, s);
    }
    if (v < s.size() && s[v] >= '0' && s[v] <= '9') {
        // An indirect array: write the object again with the names added,
        // as a replacement of the source's object.
        char* object = nullptr;
        int64_t n = 0;
        if (lex_read_ref(s.data(), s.size(), v, &n, nullptr) &&
            obj_resolve_key_value(ctx, resources_text, &object, "/ProcSet")) {
            char* merged = obj_merge_procset(ctx, object);
            if (merged && n >= 1 && n < ctx->rd.obj_capacity && ctx->rd.obj_offsets) {
                out_puts(ctx, " ");
                ctx->rd.obj_offsets[n] = out_tell(ctx);
                out_puts(ctx, merged);
                reader_mark_rewritten(ctx, static_cast<int32_t>(n));
            }
            doc_free(ctx, merged);
            doc_free(ctx, object);
        }
    }
    return to_block(ctx, s);
}
