// obj_merge: adds the engine's ProcSet names to the resources of a page of
// an existing file, and resolves key values of raw object texts.
//
// Works on raw text (no object model) with a few bounded scanners of its own,
// since the reader's scanners live above the core.  Every result that can
// grow is a new block from the document's allocator (the caller frees it
// with doc_free); failures give 0 / null and write nothing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/reader_fields.h"

namespace {

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == 0; }
bool regular(char c) { return !white(c) && !std::strchr("()<>[]{}/%", c); }

struct NameBit {
    uint32_t bit;
    const char* name;
};
constexpr NameBit kNames[] = {{1, "/ImageB"}, {2, "/ImageC"}, {4, "/ImageI"}, {8, "/Text"}};

// Position of key in text before its "endobj" (the key must end there: the
// next character is no regular character), or npos.
size_t find_key(const std::string& text, const char* key) {
    const size_t k = std::strlen(key);
    for (size_t i = 0; i + k <= text.size(); ++i) {
        if (text.compare(i, 6, "endobj") == 0) return std::string::npos;
        if (util_strnicmp(text.c_str() + i, key, k) == 0 && (i + k == text.size() || !regular(text[i + k])))
            return i;
    }
    return std::string::npos;
}

// End (just past the balancing close) of the bracketed value at i, or npos
// when the object's "endobj" or the text's end comes first.
size_t matching_close(const std::string& s, size_t i, const char* open, const char* close) {
    const size_t lo = std::strlen(open), lc = std::strlen(close);
    long depth = 0;
    while (i < s.size()) {
        if (s.compare(i, 6, "endobj") == 0) break;  // the value ends inside its object
        if (s.compare(i, lo, open) == 0) { ++depth; i += lo; continue; }
        if (s.compare(i, lc, close) == 0) {
            if (--depth == 0) return i + lc;
            i += lc;
            continue;
        }
        ++i;
    }
    return std::string::npos;
}

char* to_block(DocContext* ctx, const std::string& s) {
    auto* p = static_cast<char*>(doc_malloc(ctx, s.size() + 1));
    if (!p) return nullptr;
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = 0;
    return p;
}

// The whole text of source object `number` of the document's file, through
// "endobj"; empty when it cannot be read.
std::string read_source_object(DocContext* ctx, long number) {
    const ReaderFields& rd = ctx->rd;
    if (number < 1 || number > READER_MAX_OBJECT || number >= rd.obj_capacity || !rd.obj_offsets) return {};
    const int64_t off = rd.obj_offsets[number];
    if (off <= 0 || off >= rd.file_size || !ctx->seek || !ctx->read) return {};
    if (ctx->seek(ctx, off, SEEK_SET) != 1) return {};  // 1 on success
    std::string text;
    char chunk[65536];
    int64_t left = rd.file_size - off;
    while (left > 0) {
        size_t want = static_cast<size_t>(std::min<int64_t>(left, sizeof chunk));
        size_t got = ctx->read(ctx, chunk, want);
        if (got == 0) break;
        size_t from = text.size() >= 5 ? text.size() - 5 : 0;
        text.append(chunk, got);
        left -= static_cast<int64_t>(got);
        size_t e = text.find("endobj", from);
        if (e != std::string::npos) return text.substr(0, e + 6);
    }
    return {};
}

// Adds the page's missing names before position `at` of s; a name counts as
// present when `present_in` holds it.
std::string missing_names(DocContext* ctx, const std::string& present_in) {
    std::string names;
    for (const NameBit& n : kNames)
        if ((ctx->procset & n.bit) && present_in.find(n.name) == std::string::npos) names += n.name;
    return names;
}

// Appends a number to the list of rewritten objects (no duplicates); the
// list always keeps a final -1 cell.
void mark_rewritten(DocContext* ctx, int32_t number) {
    ReaderFields& rd = ctx->rd;
    int32_t i = 0;
    if (rd.rewritten) {
        for (; i < rd.rewritten_capacity && rd.rewritten[i] != -1; ++i)
            if (rd.rewritten[i] == number) return;
    }
    if (!rd.rewritten || i >= rd.rewritten_capacity) {
        int32_t cap = rd.rewritten_capacity > 0 ? rd.rewritten_capacity * 2 : 128;
        auto* p = static_cast<int32_t*>(doc_realloc(ctx, rd.rewritten, sizeof(int32_t) * (static_cast<size_t>(cap) + 1)));
        if (!p) return;
        for (int32_t k = rd.rewritten ? rd.rewritten_capacity : 0; k <= cap; ++k) p[k] = -1;
        rd.rewritten = p;
        rd.rewritten_capacity = cap;
    }
    rd.rewritten[i] = number;
}

}  // namespace

int obj_resolve_key_value(DocContext* ctx, const char* text, char** out, const char* key) {
    if (!doc_valid(ctx) || !text || !out || !key || !*key) return 0;
    const std::string s(text);
    size_t at = find_key(s, key);
    if (at == std::string::npos) return 0;
    size_t v = at + std::strlen(key);
    while (v < s.size() && white(s[v])) ++v;
    std::string value;
    if (v < s.size() && s[v] == '<') {
        size_t e = matching_close(s, v, "<<", ">>");
        if (e == std::string::npos) return 0;
        value = s.substr(v, e - v);
    } else if (v < s.size() && s[v] == '[') {
        size_t e = matching_close(s, v, "[", "]");
        if (e == std::string::npos) return 0;
        value = s.substr(v, e - v);
    } else {
        size_t d = v;
        while (d < s.size() && !(s[d] >= '0' && s[d] <= '9')) {
            if (s.compare(d, 6, "endobj") == 0) return 0;
            ++d;
        }
        long number = 0;
        while (d < s.size() && s[d] >= '0' && s[d] <= '9' && number <= READER_MAX_OBJECT) number = number * 10 + (s[d++] - '0');
        value = read_source_object(ctx, number);
        if (value.empty()) return 0;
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
    size_t key = find_key(s, "/ProcSet");
    if (key == std::string::npos) {
        size_t open = s.find("<<");
        if (open != std::string::npos) s.insert(open + 2, "/ProcSet[/PDF " + missing_names(ctx, "") + "] ");
        return to_block(ctx, s);
    }
    size_t v = key + 8;
    while (v < s.size() && white(s[v])) ++v;
    if (v < s.size() && s[v] == '[') {
        size_t e = matching_close(s, v, "[", "]");
        if (e != std::string::npos) s.insert(e - 1, missing_names(ctx, s));
        return to_block(ctx, s);
    }
    if (v < s.size() && s[v] == '/') {
        size_t e = v + 1;
        while (e < s.size() && regular(s[e])) ++e;
        std::string wrapped = "[" + s.substr(v, e - v) + missing_names(ctx, s) + " ] ";
        s.replace(v, e - v, wrapped);
        return to_block(ctx, s);
    }
    if (v < s.size() && s[v] >= '0' && s[v] <= '9') {
        // An indirect array: write the object again with the names added,
        // as a replacement of the source's object.
        char* object = nullptr;
        if (obj_resolve_key_value(ctx, resources_text, &object, "/ProcSet")) {
            const char* p = object;
            while (*p && !(*p >= '0' && *p <= '9')) ++p;
            long n = 0;
            while (*p >= '0' && *p <= '9' && n <= READER_MAX_OBJECT) n = n * 10 + (*p++ - '0');
            char* merged = obj_merge_procset(ctx, object);
            if (merged && n >= 1 && n < ctx->rd.obj_capacity && ctx->rd.obj_offsets) {
                out_puts(ctx, " ");
                ctx->rd.obj_offsets[n] = out_tell(ctx);
                out_puts(ctx, merged);
                mark_rewritten(ctx, static_cast<int32_t>(n));
            }
            doc_free(ctx, merged);
            doc_free(ctx, object);
        }
    }
    return to_block(ctx, s);
}
