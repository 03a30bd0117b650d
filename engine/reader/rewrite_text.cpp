// rewrite_text: raw-text edits of a page written again by an overlay (see
// rewrite_text.h).
#include "engine/reader/rewrite_text.h"

#include <algorithm>
#include <cstring>

#include "engine/core/doc.h"
#include "engine/core/lex.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/reader_fields.h"

namespace rewrite_text {

namespace {

constexpr size_t npos = std::string::npos;

size_t dict_open_at(const std::string& s, size_t from) {
    size_t open = lex_dict_open(s.data(), s.size(), from);
    if (open == LEX_NONE || lex_dict_end(s.data(), s.size(), open) == LEX_NONE) return npos;
    return open;
}

// Start of the value of an object text (after "N G obj"), or 0 for a bare
// value text.
size_t body_of(const std::string& s) {
    size_t body = 0;
    if (lex_read_header(s.data(), s.size(), 0, nullptr, nullptr, &body)) return body;
    return 0;
}

// Position just before the ">>" that closes the dictionary at open.
size_t before_close(const std::string& s, size_t open) {
    size_t end = lex_dict_end(s.data(), s.size(), open);
    return end == LEX_NONE || end < 2 ? npos : end - 2;
}

// The text inside the array at s[v] == '[' (without the brackets), or npos
// for the end position when the array is not closed.
bool array_inner(const std::string& s, size_t v, std::string* inner) {
    if (v >= s.size() || s[v] != '[') return false;
    size_t e = lex_skip_value(s.data(), s.size(), v);
    if (e == LEX_NONE || e <= v + 1 || s[e - 1] != ']') return false;
    *inner = s.substr(v + 1, e - v - 2);
    return true;
}

// False when the object of that number, in the file's own bytes (held in
// memory or read in pieces), starts with a value that is no array: a page's
// single content stream is then not read whole (and copied) only to find
// that it is no array.  True when it may be one, or when only reading the
// object tells (an object written by this update, a file not held in memory
// nor read in pieces, or offsets that may count from a header after leading
// bytes, where the fetch looks twice).  A source read in pieces is looked at
// over its first 4 KB; a value not begun by then may be an array.
bool may_hold_array(DocContext* ctx, int64_t number) {
    const ReaderFields& rd = ctx->rd;
    if ((!rd.image && !rd.pieces) || (rd.header_offset > 0 && rd.header_offset < 16) || number < 1 ||
        number > READER_MAX_OBJECT)
        return true;
    const int64_t off = reader_known_offset(ctx, static_cast<int32_t>(number));
    if (off < 0 || off >= rd.file_size) return true;
    const int64_t to = rd.image ? rd.file_size : std::min(rd.file_size, off + 4096);
    char* copy = nullptr;
    const char* s = reader_source_span(ctx, off, to, &copy);
    if (!s) return true;
    const size_t n = static_cast<size_t>(to - off);
    size_t body = 0;
    bool may = true;
    if (lex_read_header(s, n, 0, nullptr, nullptr, &body)) {
        const size_t v = lex_skip_white(s, n, body);
        may = v >= n || s[v] == '[';
    }
    doc_free(ctx, copy);
    return may;
}

// The elements of an array object (its value after the header), when the
// object of that number holds an array.
bool array_object_inner(DocContext* ctx, int64_t number, std::string* inner) {
    if (!may_hold_array(ctx, number)) return false;
    std::string obj = fetch_object(ctx, number);
    if (obj.empty()) return false;
    size_t v = lex_skip_white(obj.data(), obj.size(), body_of(obj));
    return array_inner(obj, v, inner);
}

// The entries ("/Name value" pairs) of `entries` whose keys the dictionary
// opening at `open` of `dict` does not hold yet: a page drawn on again names
// the resources of its earlier drawing again, and a key must not appear
// twice.  Text that does not read as entries is kept as it is.
std::string missing_entries(const std::string& dict, size_t open, const std::string& entries) {
    const char* e = entries.data();
    const size_t n = entries.size();
    std::string out;
    size_t i = lex_skip_white(e, n, 0);
    while (i < n) {
        if (e[i] != '/') return out + entries.substr(i);
        const size_t key_end = lex_skip_regular(e, n, i + 1);
        const size_t v = lex_skip_white(e, n, key_end);
        const size_t end = v < n ? lex_skip_entry_value(e, n, v) : n;
        if (end <= i || end > n) return out + entries.substr(i);
        const std::string key = entries.substr(i, key_end - i);
        if (lex_dict_key(dict.data(), dict.size(), open, key.c_str()) == LEX_NONE)
            out += entries.substr(i, end - i) + " ";
        i = lex_skip_white(e, n, end);
    }
    return out;
}

}  // namespace

size_t outer_dict(const std::string& s) { return dict_open_at(s, body_of(s)); }

std::string fetch_object(DocContext* ctx, int64_t number) {
    if (number < 1 || number > READER_MAX_OBJECT) return {};
    char* text = nullptr;
    size_t length = 0;
    if (!reader_fetch_object(ctx, static_cast<int32_t>(number), &text, &length) || !text) return {};
    std::string out(text, length);
    doc_free(ctx, text);
    return out;
}

bool write_object_again(DocContext* ctx, const std::string& text) {
    int64_t number = 0, generation = 0;
    if (!lex_read_header(text.data(), text.size(), 0, &number, &generation, nullptr)) return false;
    if (number < 1 || number > READER_MAX_OBJECT || generation < 0 || generation > 65535) return false;
    // The object starts on a fresh token: a blank is written before it when
    // the output does not end with one already.
    out_putc(ctx, ' ');
    const int64_t at = out_tell(ctx);
    out_write(ctx, text.data(), text.size());
    out_putc(ctx, ' ');
    reader_record_object(ctx, static_cast<int32_t>(number), at, static_cast<int32_t>(generation), 1);
    return true;
}

bool put_contents(DocContext* ctx, std::string& page, const std::vector<std::string>& before,
                  const std::vector<std::string>& after) {
    size_t open = outer_dict(page);
    if (open == npos) return false;
    std::string inner;
    size_t v = lex_dict_value(page.data(), page.size(), open, "/Contents");
    size_t e = npos;
    int64_t number = 0;
    size_t ref_end = 0;
    if (v == LEX_NONE) {
        inner.clear();
    } else if (page[v] == '[') {
        if (!array_inner(page, v, &inner)) return false;
        e = lex_skip_value(page.data(), page.size(), v);
        // A first element that names an array object gives its elements.
        size_t f = lex_skip_white(inner.data(), inner.size(), 0);
        size_t fe = 0;
        std::string elements;
        if (lex_read_ref(inner.data(), inner.size(), f, &number, &fe) && array_object_inner(ctx, number, &elements))
            inner.replace(f, fe - f, " " + elements + " ");
    } else if (lex_read_ref(page.data(), page.size(), v, &number, &ref_end)) {
        e = ref_end;
        if (!array_object_inner(ctx, number, &inner)) inner = " " + page.substr(v, ref_end - v) + " ";
    } else {
        return false;
    }
    std::string value = "[";
    for (const std::string& r : before) value += " " + r + " ";
    value += inner;
    for (const std::string& r : after) value += " " + r + " ";
    value += "] ";
    if (v == LEX_NONE) {
        page.insert(open + 2, "/Contents " + value);
    } else {
        page.replace(v, e - v, value);
    }
    return true;
}

bool put_annots(DocContext* ctx, std::string& page, const std::string& keys) {
    size_t k = keys.find("/Annots");
    if (k == npos) return true;
    size_t a = lex_skip_white(keys.data(), keys.size(), k + 7);
    std::string add;
    if (!array_inner(keys, a, &add)) return true;
    size_t open = outer_dict(page);
    if (open == npos) return false;
    size_t v = lex_dict_value(page.data(), page.size(), open, "/Annots");
    if (v == LEX_NONE) {
        size_t at = before_close(page, open);
        if (at == npos) return false;
        page.insert(at, " /Annots [" + add + "] ");
        return true;
    }
    int64_t number = 0;
    size_t ref_end = 0;
    if (lex_read_ref(page.data(), page.size(), v, &number, &ref_end)) {
        // An array object of the source: its elements take the reference's
        // place, followed by the new annotations.
        std::string elements;
        if (!array_object_inner(ctx, number, &elements)) return false;
        page.replace(v, ref_end - v, "[" + elements + " " + add + "] ");
        return true;
    }
    std::string inner;
    if (!array_inner(page, v, &inner)) return false;
    size_t e = lex_skip_value(page.data(), page.size(), v);
    page.insert(e - 1, " " + add + " ");
    return true;
}

std::vector<ResourceEntries> split_resource_text(const std::string& text) {
    std::vector<ResourceEntries> out;
    const char* s = text.data();
    const size_t n = text.size();
    size_t i = lex_skip_white(s, n, 0);
    while (i < n && s[i] == '/') {
        size_t ke = lex_skip_regular(s, n, i + 1);
        size_t v = lex_skip_white(s, n, ke);
        if (v + 1 >= n || s[v] != '<' || s[v + 1] != '<') break;
        size_t e = lex_dict_end(s, n, v);
        if (e == LEX_NONE || e < v + 4) break;
        ResourceEntries r;
        r.key = text.substr(i, ke - i);
        r.entries = text.substr(v + 2, e - 2 - (v + 2));
        bool merged = false;
        for (ResourceEntries& o : out) {
            if (o.key == r.key) {
                o.entries += " " + r.entries;
                merged = true;
            }
        }
        if (!merged) out.push_back(std::move(r));
        i = lex_skip_white(s, n, e);
    }
    return out;
}

bool merge_resources(DocContext* ctx, std::string& resources, const std::vector<ResourceEntries>& add) {
    if (outer_dict(resources) == npos) return false;
    // ProcSet names first (an indirect /ProcSet array is written again by it).
    if (char* merged = obj_merge_resources(ctx, resources.c_str())) {
        // A text with NUL bytes (strings in the dictionary) keeps its tail.
        size_t first_nul = std::strlen(resources.c_str());
        resources = merged + resources.substr(first_nul);
        doc_free(ctx, merged);
    }
    for (const ResourceEntries& r : add) {
        if (r.entries.find_first_not_of(" \r\n\t") == npos) continue;
        size_t open = outer_dict(resources);
        if (open == npos) return false;
        size_t v = lex_dict_value(resources.data(), resources.size(), open, r.key.c_str());
        if (v == LEX_NONE) {
            resources.insert(open + 2, r.key + " << " + r.entries + " >> ");
            continue;
        }
        int64_t number = 0;
        if (resources[v] == '<') {
            size_t at = before_close(resources, v);
            if (at == npos) return false;
            resources.insert(at, " " + missing_entries(resources, v, r.entries) + " ");
        } else if (lex_read_ref(resources.data(), resources.size(), v, &number, nullptr)) {
            // A dictionary object of the source: written again with the
            // entries added; the reference stays.  Nothing to add: it stays
            // as it is.
            std::string obj = fetch_object(ctx, number);
            size_t o = obj.empty() ? npos : outer_dict(obj);
            size_t at = o == npos ? npos : before_close(obj, o);
            if (at == npos) return false;
            const std::string missing = missing_entries(obj, o, r.entries);
            if (missing.find_first_not_of(" \r\n\t") == npos) continue;
            obj.insert(at, " " + missing + " ");
            if (!write_object_again(ctx, obj)) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace rewrite_text
