// reader: the engine's reader of existing PDF files.
//
// Owned by the reader module.  Fills ReaderFields (engine/core/reader_fields.h)
// from raw text: the classic cross-reference chain, the trailers, the catalog
// and the page tree.  Failure values: opens give 1, -1 or -3; reader_read_xref
// 1 or 0.  Nothing is left open after a failure.  Every loop and recursion
// driven by the file is bounded: cross-reference sections by their offsets
// (each read once, at most kMaxSections), the page tree by a visited set and
// a depth cap, tables by the file size and READER_MAX_OBJECT.
#include "engine/reader/reader.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/lex.h"
#include "engine/core/out.h"
#include "engine/core/reader_fields.h"
#include "engine/reader/scan.h"

namespace {


constexpr int32_t kMaxSections = 4096;        // cross-reference sections followed along /Prev
constexpr int32_t kTrailerBytes = 65536;       // bytes of a trailer looked at
constexpr int32_t kStreamProbeBytes = 131072;  // window of reader_stream_length
constexpr size_t kSpare = 70;                  // zero bytes after every object copy
constexpr int64_t kNumberCap = 999999999999999999LL;

// ---- characters and small text helpers --------------------------------------
//
// Object texts here are NUL-terminated copies whose NUL bytes were blanked
// (blank_nuls), so their length is strlen; every scan goes through the
// engine's lexer (engine/core/lex.h) with that length as its end.

inline bool is_digit(char c) { return lex_is_digit(static_cast<unsigned char>(c)); }
inline bool is_white(char c) { return lex_is_white(static_cast<unsigned char>(c)); }
// A character of a name, number or keyword (stops at NUL).
inline bool is_regular(char c) { return c != 0 && lex_is_regular(static_cast<unsigned char>(c)); }
inline bool is_alnum(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ci_starts(const char* p, const char* key) {
    for (; *key; ++p, ++key) {
        if (*p == 0 || lower(*p) != lower(*key)) return false;
    }
    return true;
}

// Case-insensitive search of key in [p, end); null when absent (used for the
// keywords of cross-reference sections, whose case the reader does not check).
const char* ci_find(const char* p, const char* end, const char* key) {
    size_t n = std::strlen(key);
    for (; p + n <= end; ++p) {
        size_t i = 0;
        while (i < n && lower(p[i]) == lower(key[i])) ++i;
        if (i == n) return p;
    }
    return nullptr;
}

// The lexer over the NUL-terminated text that p points into.
const char* skip_ws(const char* p) { return p + lex_skip_white(p, std::strlen(p), 0); }
const char* skip_string(const char* p) { return p + lex_skip_literal(p, std::strlen(p), 0); }
const char* skip_hex(const char* p) { return p + lex_skip_hex(p, std::strlen(p), 0); }
const char* skip_value(const char* p) { return p + lex_skip_value(p, std::strlen(p), 0); }

// First "<<" of an object text (strings before it skipped); null when none.
const char* dict_open(const char* text) {
    size_t at = lex_dict_open(text, std::strlen(text), 0);
    return at == LEX_NONE ? nullptr : text + at;
}

// Position of the final ">>" of the object's outer dictionary; null when the
// dictionary is missing or unbalanced.
char* dict_close(char* text) {
    size_t n = std::strlen(text);
    size_t open = lex_dict_open(text, n, 0);
    if (open == LEX_NONE) return nullptr;
    size_t e = lex_dict_end(text, n, open);
    return e == LEX_NONE ? nullptr : text + e - 2;
}

// The value of a direct key of the object's outer dictionary, or null.
const char* dict_value(const char* text, const char* key) {
    size_t n = std::strlen(text);
    size_t open = lex_dict_open(text, n, 0);
    if (open == LEX_NONE) return nullptr;
    size_t v = lex_dict_value(text, n, open, key);
    return v == LEX_NONE ? nullptr : text + v;
}

bool has_key(const char* text, const char* key) { return dict_value(text, key) != nullptr; }

// Reads an unsigned decimal integer at p; false when p is no digit.
bool read_uint(const char*& p, int64_t& value) {
    if (!is_digit(*p)) return false;
    value = 0;
    while (is_digit(*p)) {
        value = value > (kNumberCap - 9) / 10 ? kNumberCap : value * 10 + (*p - '0');
        ++p;
    }
    return true;
}

// A reference "N G R" at p: the object number (1..READER_MAX_OBJECT).
bool read_reference(const char* p, int32_t& number) {
    int64_t n = 0;
    if (!lex_read_ref(p, std::strlen(p), 0, &n, nullptr) || n > READER_MAX_OBJECT) return false;
    number = static_cast<int32_t>(n);
    return true;
}

// A signed number (integer or real) at p; false when none stands there.
bool read_real(const char*& p, double& value) {
    size_t next = 0;
    if (!lex_read_real(p, std::strlen(p), 0, &value, &next)) return false;
    p += next;
    return true;
}

// The object number at the start of an object text.
int32_t text_object_number(const char* text) {
    const char* p = skip_ws(text);
    int64_t n = 0;
    if (!read_uint(p, n) || n > READER_MAX_OBJECT) return 0;
    return static_cast<int32_t>(n);
}

// ---- allocation helpers ---------------------------------------------------------

char* dup_bytes(DocContext* ctx, const char* s, size_t n, size_t spare = 1) {
    char* out = static_cast<char*>(doc_malloc(ctx, n + spare));
    if (!out) return nullptr;
    if (n) std::memcpy(out, s, n);
    std::memset(out + n, 0, spare);
    return out;
}

char* dup_text(DocContext* ctx, const char* s) { return s ? dup_bytes(ctx, s, std::strlen(s)) : nullptr; }

// A growable text built from pieces, through the document's allocator.
struct TextBuilder {
    DocContext* ctx;
    char* data = nullptr;
    size_t len = 0;
    size_t cap = 0;
    bool failed = false;

    explicit TextBuilder(DocContext* c) : ctx(c) {}
    ~TextBuilder() { doc_free(ctx, data); }
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    void add(const char* s, size_t n) {
        if (failed || n > (SIZE_MAX >> 2)) {
            failed = true;
            return;
        }
        if (len + n + kSpare + 1 > cap) {
            size_t want = cap ? cap * 2 : 256;
            while (want < len + n + kSpare + 1) want *= 2;
            char* p = static_cast<char*>(doc_realloc(ctx, data, want));
            if (!p) {
                failed = true;
                return;
            }
            data = p;
            cap = want;
        }
        std::memcpy(data + len, s, n);
        len += n;
    }
    void add(const char* s) { add(s, std::strlen(s)); }
    void add_int(int64_t v) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        add(buf, static_cast<size_t>(r.ptr - buf));
    }
    // Hands the text over (NUL-terminated, kSpare zero bytes after it).
    char* take() {
        if (failed || !data) return nullptr;
        std::memset(data + len, 0, cap - len);
        char* out = data;
        data = nullptr;
        return out;
    }
};

// ---- file access ------------------------------------------------------------------

bool file_seek(DocContext* ctx, int64_t off) { return ctx->seek && ctx->seek(ctx, off, 0) == 1; }


// Turns NUL bytes of a text of n bytes into blanks so the text scanners see
// all of it.
void blank_nuls(char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == 0) text[i] = ' ';
    }
}

// The text of a source object for scanning (NUL bytes blanked), or null.
char* fetch_text(DocContext* ctx, int32_t number) {
    char* text = nullptr;
    size_t n = 0;
    if (!reader_fetch_object(ctx, number, &text, &n)) return nullptr;
    blank_nuls(text, n);
    return text;
}

// The value (a dictionary or an array) that a direct value or a reference
// stands for: a new text from its opening through its balanced close, or null.
// open_of finds the opening in a direct value or in an object's text.
char* resolve_value(DocContext* ctx, const char* value, bool (*is_open)(const char*),
                    const char* (*open_of)(const char*)) {
    if (!value) return nullptr;
    if (is_open(value)) {
        const char* e = skip_value(value);
        return dup_bytes(ctx, value, static_cast<size_t>(e - value), kSpare);
    }
    int32_t number = 0;
    if (!read_reference(value, number)) return nullptr;
    char* obj = fetch_text(ctx, number);
    if (!obj) return nullptr;
    char* out = nullptr;
    if (const char* p = open_of(obj)) {
        const char* e = skip_value(p);
        out = dup_bytes(ctx, p, static_cast<size_t>(e - p), kSpare);
    }
    doc_free(ctx, obj);
    return out;
}

// The dictionary (from "<<" through its ">>") of a value that is a direct
// dictionary or a reference to a dictionary object; a new text or null.
char* resolve_dict(DocContext* ctx, const char* value) {
    return resolve_value(
        ctx, value, [](const char* v) { return v[0] == '<' && v[1] == '<'; }, dict_open);
}

// The array (from "[" through "]") of a value that is a direct array or a
// reference to an array object; a new text or null.
char* resolve_array(DocContext* ctx, const char* value) {
    return resolve_value(
        ctx, value, [](const char* v) { return *v == '['; },
        [](const char* obj) -> const char* {
            const char* p = std::strstr(obj, "obj");
            p = p ? skip_ws(p + 3) : nullptr;
            return p && *p == '[' ? p : nullptr;
        });
}

// ---- object table -----------------------------------------------------------------

// ---- cross-reference chain ----------------------------------------------------------

// The window over the file used while reading the chain.
struct XrefReader {
    DocContext* ctx;
    ScanWindow w{};
    int64_t visited[kMaxSections];
    int32_t nvisited = 0;
    int32_t last_count = 0;     // entry count of the last subsection read
    bool size_seen = false;
    bool id_seen = false;
    bool encrypt_seen = false;  // a trailer named /Encrypt with a value other than null
    bool encrypt_direct = false;
    bool probe = false;         // reader_is_encrypted: read trailers only

    explicit XrefReader(DocContext* c) : ctx(c) {}
    ~XrefReader() { scan_window_free(ctx, &w); }
    XrefReader(const XrefReader&) = delete;
    XrefReader& operator=(const XrefReader&) = delete;

    int64_t base() const { return (ctx->tell ? ctx->tell(ctx) : 0) - w.length; }

    // Puts the cursor on the file offset, reusing the window when it holds it.
    bool locate(int64_t off) {
        if (off < 0 || off >= ctx->rd.file_size) return false;
        if (w.length > 0) {
            int64_t b = base();
            if (off >= b && off < b + w.length) {
                w.cursor = static_cast<int32_t>(off - b);
                return true;
            }
        }
        if (!file_seek(ctx, off)) return false;
        scan_window_fill(ctx, &w, w.capacity);
        return w.length > 0;
    }

    bool at(const char* key) {
        int32_t n = static_cast<int32_t>(std::strlen(key));
        scan_window_ensure(ctx, &w, n);
        return w.length - w.cursor >= n && ci_starts(w.buf + w.cursor, key);
    }

    // Puts the cursor on the "xref" keyword of a section at off (or off
    // counted from the header when the file's offsets count from there).
    bool find_section(int64_t off) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            int64_t o = off;
            if (attempt == 1) {
                int32_t h = ctx->rd.header_offset;
                if (h <= 0 || h >= 16) return false;
                o = off + h;
            }
            if (!locate(o)) continue;
            obj_skip_white(ctx, &w);
            if (at("xref")) {
                w.cursor += 4;
                return true;
            }
        }
        return false;
    }

    bool seen(int64_t off) const {
        for (int32_t i = 0; i < nvisited; ++i) {
            if (visited[i] == off) return true;
        }
        return false;
    }

    int read_chain(int64_t start);
    int read_entries();
    int read_trailer(int64_t* prev);
    void read_id(const char* raw, const char* text, const char* p, const char* end);
};

// Reads the subsections of a section up to "trailer".  1, or 0 on damage.
int XrefReader::read_entries() {
    ReaderFields& rd = ctx->rd;
    const int32_t limit = reader_object_limit(ctx);
    for (;;) {
        obj_skip_white(ctx, &w);
        if (w.length == 0) return 0;
        if (at("trailer")) {
            w.cursor += 7;
            return 1;
        }
        if (!is_digit(w.buf[w.cursor])) return 0;
        int64_t first = obj_read_number(ctx, &w);
        int64_t count = obj_read_split_number(ctx, &w);
        if (w.length == 0 || first > READER_MAX_OBJECT || count > READER_MAX_OBJECT) return 0;
        last_count = static_cast<int32_t>(count);
        for (int64_t i = 0; i < count; ++i) {
            int64_t off = obj_read_number(ctx, &w);
            int64_t gen = obj_read_number(ctx, &w);
            obj_skip_white(ctx, &w);
            if (w.length == 0) return 0;
            char type = w.buf[w.cursor];
            obj_next_char(ctx, &w);
            if (probe) continue;
            int64_t number = first + i;
            if (number > limit) continue;
            // Free entries and offsets outside the file are recorded as
            // deleted, so that an older section does not bring them back.
            bool in_use = type != 'f' && type != 'F' && off < rd.file_size;
            reader_record_object(ctx, static_cast<int32_t>(number), in_use ? off : -2,
                                 gen > 65535 ? 65535 : static_cast<int32_t>(gen), 0);
        }
    }
}

// Decodes the /ID value (Algorithm of the reader: two strings, hexadecimal or
// literal, with the recovery rules for literal strings written without
// escapes).  p is on the value in the blanked text; raw holds the bytes.
void XrefReader::read_id(const char* raw, const char* text, const char* p, const char* end) {
    ReaderFields& rd = ctx->rd;
    while (p < end && *p != '<' && *p != '(') ++p;
    if (p >= end) return;
    const char* close = ci_find(p, end, "]");
    const char* s1 = p + 1;
    const char* e1 = nullptr;
    const char* s2 = nullptr;
    const char* e2 = nullptr;
    bool lit1 = *p == '(';
    bool lit2 = false;
    const char* after1 = nullptr;
    if (!lit1) {
        e1 = s1;
        while (e1 < end && *e1 != '>') ++e1;
        after1 = e1 < end ? e1 + 1 : e1;
    } else {
        const char* q = ci_find(s1, end, ")(");
        if (!q) q = ci_find(s1, end, ")<");
        if (q) {
            e1 = q;
            after1 = q + 1;
        } else {
            // Two strings of equal length without a separator.
            const char* r = close ? close : end;
            while (r > s1 && (r[-1] == ')' || is_white(r[-1]))) --r;
            size_t half = static_cast<size_t>(r - s1) / 2;
            e1 = s1 + half;
            s2 = e1;
            e2 = r;
            lit2 = true;
            after1 = nullptr;
        }
    }
    if (after1) {
        const char* q = after1;
        while (q < end && *q != '<' && *q != '(' && *q != ']') ++q;
        if (q < end && *q == '<') {
            s2 = q + 1;
            e2 = s2;
            while (e2 < end && *e2 != '>') ++e2;
        } else if (q < end && *q == '(') {
            s2 = q + 1;
            lit2 = true;
            const char* r = ci_find(s2, end, ")]");
            if (!r) {
                r = close ? close : end;
                while (r > s2 && r[-1] != ')') --r;
                if (r > s2) --r;
            }
            e2 = r;
        }
    }
    if (!s2) {
        s2 = s1;
        e2 = e1;
        lit2 = lit1;
    }
    if (!id_seen) {
        id_seen = true;
        auto store = [&](char* field, uint8_t& flag, const char* s, const char* e, bool lit) {
            size_t n = static_cast<size_t>(e > s ? e - s : 0);
            if (n > READER_ID_TEXT - 1) n = READER_ID_TEXT - 1;
            std::memcpy(field, raw + (s - text), n);
            field[n] = 0;
            flag = lit ? 1 : 0;
        };
        store(rd.id1, rd.id1_literal, s1, e1, lit1);
        store(rd.id2, rd.id2_literal, s2, e2, lit2);
        if (ctx->rd.variant == READER_DESKTOP) {
            // The security handler's file identifier: 16 bytes each, the
            // bytes of a literal string (escapes resolved), else hex pairs.
            auto decode = [&](uint8_t* out, const char* s, const char* e, bool lit) {
                std::memset(out, 0, 16);
                size_t n = static_cast<size_t>(e > s ? e - s : 0);
                if (lit) {
                    char tmp[256];
                    if (n > sizeof tmp) n = sizeof tmp;
                    std::memcpy(tmp, raw + (s - text), n);
                    reader_unescape_string(tmp, &n);
                    std::memcpy(out, tmp, n < 16 ? n : 16);
                } else {
                    size_t k = 0;
                    int half = -1;
                    for (const char* c = s; c < e && k < 16; ++c) {
                        if (is_white(*c)) continue;
                        int v = reader_hex_digit(static_cast<unsigned char>(*c));
                        if (half < 0) {
                            half = v;
                        } else {
                            out[k++] = static_cast<uint8_t>(half * 16 + v);
                            half = -1;
                        }
                    }
                    if (half >= 0 && k < 16) out[k] = static_cast<uint8_t>(half * 16);
                }
            };
            decode(ctx->crypt.file_id, s1, e1, lit1);
            decode(ctx->crypt.file_id2, s2, e2, lit2);
        }
    }
}

// Reads the trailer dictionary after "trailer".  *prev receives /Prev (or -1).
// 1, or 0 when the source is refused (encrypted in the console variant).
int XrefReader::read_trailer(int64_t* prev) {
    ReaderFields& rd = ctx->rd;
    *prev = -1;
    scan_window_ensure(ctx, &w, kTrailerBytes);
    const char* start = w.buf + w.cursor;
    int64_t avail = w.length - w.cursor;
    const char* stop = start;
    int64_t span = util_find_key_bounded(ctx, start, avail, &stop, "startxref", "startxref") == -2
                       ? stop - start
                       : avail;
    if (span > kTrailerBytes) span = kTrailerBytes;
    // A blanked copy for the key search; the bytes themselves for /ID.
    char* raw = dup_bytes(ctx, start, static_cast<size_t>(span));
    char* text = dup_bytes(ctx, start, static_cast<size_t>(span));
    if (!raw || !text) {
        doc_free(ctx, raw);
        doc_free(ctx, text);
        return 0;
    }
    blank_nuls(text, static_cast<size_t>(span));
    const char* end = text + span;
    const char* p = text;
    const char* open = ci_find(p, end, "<<");
    p = open ? open + 2 : end;
    const bool desktop = ctx->rd.variant == READER_DESKTOP;
    int result = 1;
    while (p < end) {
        const char* key = p;
        int r = util_find_key_bounded(ctx, text, span, &key, "/", ">>");
        if (r != 0) break;
        p = key + 1;
        while (is_regular(*p)) ++p;
        size_t klen = static_cast<size_t>(p - key);
        const char* v = skip_ws(p);
        auto is = [&](const char* k) { return klen == std::strlen(k) && ci_starts(key, k); };
        int32_t ref = 0;
        if (is("/Size")) {
            int64_t n = 0;
            const char* q = v;
            if (read_uint(q, n) && !size_seen) {
                size_seen = true;
                int64_t highest = n - 1;
                if (n == static_cast<int64_t>(last_count) - 1) highest = last_count - 1;
                if (highest > READER_MAX_OBJECT) highest = READER_MAX_OBJECT;
                if (highest < 0) highest = 0;
                rd.highest_object = static_cast<int32_t>(highest);
            }
            p = q;
        } else if (is("/Prev")) {
            int64_t n = 0;
            const char* q = v;
            if (read_uint(q, n)) *prev = n;
            p = q;
        } else if (is("/Root")) {
            if (read_reference(v, ref) && rd.catalog_number == 0) rd.catalog_number = ref;
            p = skip_value(v);
        } else if (is("/Info")) {
            if (read_reference(v, ref) && rd.info_number == 0) rd.info_number = ref;
            p = skip_value(v);
        } else if (is("/Encrypt")) {
            bool null_value = ci_starts(v, "null") && !is_regular(v[4]);
            if (!null_value) {
                if (!encrypt_seen) {
                    encrypt_seen = true;
                    if (read_reference(v, ref)) rd.encrypt_number = ref;
                    else encrypt_direct = true;
                }
                if (probe) break;
                if (!desktop && !ctx->job.info_only) {
                    result = 0;
                    break;
                }
            }
            p = skip_value(v);
        } else if (is("/ID")) {
            const char* vend = ci_find(v, end, "]");
            read_id(raw, text, v, end);
            p = vend ? vend + 1 : end;
        } else {
            p = skip_value(v);
        }
        if (p <= key) p = key + 1;
    }
    doc_free(ctx, raw);
    doc_free(ctx, text);
    return result;
}

// Follows the chain from the newest section.  1, or 0.
int XrefReader::read_chain(int64_t start) {
    int64_t off = start;
    for (;;) {
        if (seen(off)) break;  // a chain that comes back ends there
        if (nvisited >= kMaxSections) break;
        visited[nvisited++] = off;
        if (!find_section(off)) return nvisited == 1 ? 0 : 1;
        if (!read_entries()) return 0;
        int64_t prev = -1;
        if (!read_trailer(&prev)) return 0;
        if (probe && encrypt_seen) return 1;
        if (prev < 0 || prev >= ctx->rd.file_size) break;
        off = prev;
    }
    return 1;
}

// Finds "startxref" in the last 1024 bytes and reads the offset after it.
bool find_startxref(DocContext* ctx, ScanWindow* w, int64_t* offset) {
    int64_t size = ctx->rd.file_size;
    int64_t from = size > 1024 ? size - 1024 : 0;
    if (!file_seek(ctx, from)) return false;
    scan_window_fill(ctx, w, static_cast<int32_t>(size - from));
    if (w->length < 9) return false;
    for (int32_t i = w->length - 9; i >= 0; --i) {
        if (ci_starts(w->buf + i, "startxref")) {
            const char* p = w->buf + i + 9;
            const char* end = w->buf + w->length;
            while (p < end && !is_digit(*p)) ++p;
            int64_t v = 0;
            if (p >= end || !read_uint(p, v)) return false;
            *offset = v;
            return v < size;
        }
    }
    return false;
}

// ---- information dictionary -----------------------------------------------------------

const char* const kInfoKeys[READER_INFO_COUNT] = {"/Title",   "/Author",       "/Subject",
                                                  "/Keywords", "/Creator",     "/Producer",
                                                  "/CreationDate", "/ModDate", "/Trapped"};

// ---- page tree -------------------------------------------------------------------------

// Attributes a page takes from its ancestors.
struct Inherited {
    const char* resources = nullptr;  // dictionary text
    const char* mediabox = nullptr;   // array text
    const char* cropbox = nullptr;
    const char* rotate = nullptr;     // number text
    double box[4] = {0, 0, 0, 0};     // the media box's numbers
};

struct PageWalk {
    DocContext* ctx;
    uint8_t* visited = nullptr;      // one flag per object number of the table
    int32_t visited_size = 0;
    int32_t index = 0;               // next page slot
    int32_t limit = 0;               // page count of the root

    explicit PageWalk(DocContext* c) : ctx(c) {}
    ~PageWalk() { doc_free(ctx, visited); }
    PageWalk(const PageWalk&) = delete;
    PageWalk& operator=(const PageWalk&) = delete;

    bool visit(int32_t number) {
        if (number < 0 || number >= visited_size || visited[number]) return false;
        visited[number] = 1;
        return true;
    }

    void walk(char* root);
    bool enter(struct WalkFrame& f, const Inherited& up);
    void record_page(const char* page, const Inherited& up);
    bool grow_slots();
};

// Reads the four numbers of a box array text.
bool box_numbers(const char* array, double out[4]) {
    const char* p = array;
    if (*p != '[') return false;
    ++p;
    for (int i = 0; i < 4; ++i) {
        p = skip_ws(p);
        if (!read_real(p, out[i])) return false;
    }
    return true;
}

// The value text of a key as a short token (a number or a name), or null.
const char* simple_value(const char* text, const char* key) {
    const char* v = dict_value(text, key);
    if (!v || !(is_regular(*v) || *v == '-' || *v == '+' || *v == '.')) return nullptr;
    return v;
}

// Raises *counter to n + 1 for every name prefix followed by a number n in
// the dictionary text.
void raise_counter(const char* dict, const char* prefix, int32_t* counter) {
    if (!dict) return;
    size_t n = std::strlen(prefix);
    for (const char* p = dict; *p; ++p) {
        if (*p == '(') {
            p = skip_string(p) - 1;
            continue;
        }
        if (!ci_starts(p, prefix) || !is_digit(p[n])) continue;
        const char* q = p + n;
        int64_t v = 0;
        read_uint(q, v);
        if (v >= 0x7FFFFFFE) v = 0x7FFFFFFE;
        if (v + 1 > *counter) *counter = static_cast<int32_t>(v + 1);
        p = q - 1;
    }
}

bool PageWalk::grow_slots() {
    ReaderFields& rd = ctx->rd;
    if (index + 2 < rd.page_slots) return true;
    int64_t want = static_cast<int64_t>(rd.page_slots) * 2;
    if (want > static_cast<int64_t>(limit) + 2) want = static_cast<int64_t>(limit) + 2;
    if (want <= index + 2) return false;
    auto* texts = static_cast<char**>(doc_realloc(ctx, rd.page_texts, sizeof(char*) * static_cast<size_t>(want)));
    if (!texts) return false;
    rd.page_texts = texts;
    auto* nums = static_cast<int32_t*>(doc_realloc(ctx, rd.page_numbers, sizeof(int32_t) * static_cast<size_t>(want)));
    if (!nums) return false;
    rd.page_numbers = nums;
    for (int64_t i = rd.page_slots; i < want; ++i) {
        texts[i] = nullptr;
        nums[i] = 0;
    }
    rd.page_slots = static_cast<int32_t>(want);
    return true;
}

void PageWalk::record_page(const char* page, const Inherited& up) {
    ReaderFields& rd = ctx->rd;
    if (!rd.image && rd.file_size > READER_WHOLE_FILE_LIMIT) reader_stream_length(ctx, page);
    // Every page is kept, also a blank one without /Contents: page numbers
    // must stay those that viewers show.  A page with no resources of its
    // own or inherited gets an empty dictionary.
    const char* own_res = dict_value(page, "/Resources");

    // Build the recorded text: the page's own text with the inherited
    // attributes it lacks inserted before its final ">>".
    TextBuilder tb(ctx);
    const char* close = dict_close(const_cast<char*>(page));
    bool need_res = !own_res;
    const bool own_box = has_key(page, "/MediaBox");
    const bool box_ok = up.mediabox && up.box[2] != 0 && up.box[3] != 0;
    bool need_box = !own_box && box_ok;
    // The crop box follows an inherited /CropBox; without one it equals the
    // inserted media box.
    bool need_crop = !has_key(page, "/CropBox") && (up.cropbox || need_box);
    bool need_rotate = up.rotate && !has_key(page, "/Rotate");
    if (close && (need_res || need_box || need_crop || need_rotate)) {
        tb.add(page, static_cast<size_t>(close - page));
        if (need_res) {
            tb.add(" /Resources ");
            tb.add(up.resources ? up.resources : "<< >>");
            tb.add(" ");
        }
        if (need_box) {
            tb.add(" /MediaBox ");
            tb.add(up.mediabox);
        }
        if (need_crop) {
            tb.add(" /CropBox ");
            tb.add(up.cropbox ? up.cropbox : up.mediabox);
        }
        if (need_box || need_crop) tb.add(" ");
        if (need_rotate) {
            tb.add(" /Rotate ");
            const char* e = up.rotate;
            if (*e == '-' || *e == '+') ++e;
            while (is_regular(*e)) ++e;
            tb.add(up.rotate, static_cast<size_t>(e - up.rotate));
            tb.add(" ");
        }
        tb.add(close);
    } else {
        tb.add(page);
    }
    char* text = tb.take();
    if (!text) return;

    // Resource-name counters from the page's resources.
    const char* res_value = dict_value(text, "/Resources");
    char* res = resolve_dict(ctx, res_value);
    if (res) {
        struct {
            const char* key;
            const char* prefix;
            int32_t* counter;
        } const cats[] = {{"/Font", "/F", &rd.font_counter},
                          {"/ColorSpace", "/CS", &rd.cs_counter},
                          {"/Pattern", "/P", &rd.pattern_counter},
                          {"/XObject", "/I", &rd.image_counter}};
        for (const auto& c : cats) {
            char* d = resolve_dict(ctx, dict_value(res, c.key));
            raise_counter(d, c.prefix, c.counter);
            doc_free(ctx, d);
        }
        doc_free(ctx, res);
    }

    if (!grow_slots()) {
        doc_free(ctx, text);
        return;
    }
    rd.page_texts[index] = text;
    rd.page_numbers[index] = text_object_number(text);
    ++index;
}

// One node of the page tree on the work stack: its text, the attributes it
// passes down, the texts it owns, and where its /Kids array has been read to.
struct WalkFrame {
    char* text = nullptr;      // the node's object text (owned)
    Inherited here;
    char* own_box = nullptr;
    char* own_crop = nullptr;
    char* own_res = nullptr;
    char* kids = nullptr;      // its /Kids array text, null for a page
    const char* next = nullptr;
};

void free_frame(DocContext* ctx, WalkFrame& f) {
    doc_free(ctx, f.text);
    doc_free(ctx, f.own_box);
    doc_free(ctx, f.own_crop);
    doc_free(ctx, f.own_res);
    doc_free(ctx, f.kids);
    f = WalkFrame();
}

// Takes the attributes of a node (its own box, crop box, rotation and
// resources over the inherited ones) and, for an intermediate node, its
// /Kids array.  A node without /Kids is recorded as a page.
bool PageWalk::enter(WalkFrame& f, const Inherited& up) {
    const char* node = f.text;
    f.here = up;
    if (const char* v = dict_value(node, "/MediaBox")) {
        f.own_box = resolve_array(ctx, v);
        double nums[4];
        if (f.own_box && box_numbers(f.own_box, nums)) {
            f.here.mediabox = f.own_box;
            std::memcpy(f.here.box, nums, sizeof nums);
        }
    }
    if (const char* v = dict_value(node, "/CropBox")) {
        f.own_crop = resolve_array(ctx, v);
        double nums[4];
        if (f.own_crop && box_numbers(f.own_crop, nums)) f.here.cropbox = f.own_crop;
    }
    if (const char* v = simple_value(node, "/Rotate")) f.here.rotate = v;
    const char* kids_value = dict_value(node, "/Kids");
    if (!kids_value) {
        record_page(node, f.here);
        return false;
    }
    if (const char* v = dict_value(node, "/Resources")) {
        f.own_res = resolve_dict(ctx, v);
        if (f.own_res) f.here.resources = f.own_res;
    }
    f.kids = resolve_array(ctx, kids_value);
    if (!f.kids) return false;
    f.next = f.kids + 1;
    return true;
}

// Walks the tree depth first with an explicit stack: each node is fetched
// and entered once (the visited set ends cycles and shared kids), so a tree
// of any depth is walked in bounded memory and time.
void PageWalk::walk(char* root) {
    std::vector<WalkFrame> stack;
    WalkFrame first;
    first.text = root;
    Inherited none;
    if (!enter(first, none)) {
        first.text = nullptr;  // the caller owns the root text
        free_frame(ctx, first);
        return;
    }
    stack.push_back(first);
    while (!stack.empty() && index < limit) {
        WalkFrame& top = stack.back();
        const char* p = skip_ws(top.next);
        if (*p == 0 || *p == ']') {
            if (stack.size() == 1) top.text = nullptr;  // the root text is the caller's
            free_frame(ctx, top);
            stack.pop_back();
            continue;
        }
        int32_t number = 0;
        if (!(is_digit(*p) && read_reference(p, number))) {
            const char* q = skip_value(p);
            top.next = q > p ? q : p + 1;
            continue;
        }
        for (int t = 0; t < 3; ++t) p = skip_value(skip_ws(p));
        top.next = p;
        if (!visit(number)) continue;
        char* kid = fetch_text(ctx, number);
        if (!kid) continue;
        WalkFrame f;
        f.text = kid;
        Inherited up = top.here;
        if (enter(f, up)) stack.push_back(f);
        else free_frame(ctx, f);
    }
    for (size_t i = 0; i < stack.size(); ++i) {
        if (i == 0) stack[i].text = nullptr;
        free_frame(ctx, stack[i]);
    }
}

// ---- passwords and strings of the desktop variant --------------------------------

// Decodes the string value at v (in the blanked text; bytes from raw at the
// same place): hexadecimal pairs, or a literal string unescaped.  Returns a
// new block with two NUL bytes after the bytes, and its length.
char* decode_string(DocContext* ctx, const char* text, const char* raw, const char* v, size_t* length) {
    *length = 0;
    if (*v == '<' && v[1] != '<') {
        const char* e = skip_hex(v);
        char* out = static_cast<char*>(doc_malloc(ctx, static_cast<size_t>(e - v) / 2 + 3));
        if (!out) return nullptr;
        size_t k = 0;
        int half = -1;
        for (const char* c = v + 1; c < e && *c != '>'; ++c) {
            if (is_white(*c)) continue;
            int d = reader_hex_digit(static_cast<unsigned char>(*c));
            if (half < 0) {
                half = d;
            } else {
                out[k++] = static_cast<char>(half * 16 + d);
                half = -1;
            }
        }
        if (half >= 0) out[k++] = static_cast<char>(half * 16);
        out[k] = out[k + 1] = 0;
        *length = k;
        return out;
    }
    if (*v == '(') {
        const char* e = skip_string(v);
        const char* s = v + 1;
        size_t n = static_cast<size_t>(e - s);
        if (n > 0 && e[-1] == ')') --n;
        char* out = dup_bytes(ctx, raw + (s - text), n, 2);
        if (!out) return nullptr;
        reader_unescape_string(out, &n);
        out[n] = out[n + 1] = 0;
        *length = n;
        return out;
    }
    return nullptr;
}

}  // namespace

// ---- public entries ---------------------------------------------------------------------

void reader_set_document_variant(DocContext* ctx, int variant) {
    if (doc_valid(ctx)) ctx->rd.variant = variant == READER_DESKTOP ? READER_DESKTOP : READER_CONSOLE;
}

void reader_stream_length(DocContext* ctx, const char* text) {
    if (!doc_valid(ctx) || !text) return;
    const char* p = std::strstr(text, "obj");
    p = p ? p + 3 : text;
    bool skip_next = false;
    ScanWindow w{};
    int64_t found = 0;
    // References N G R of the object, not those behind /Parent or /B.
    while (*p && !ci_starts(p, "endobj") && found == 0) {
        if (*p == '(') {
            p = skip_string(p);
            continue;
        }
        if (*p == '/') {
            const char* name = p;
            ++p;
            while (is_regular(*p)) ++p;
            size_t n = static_cast<size_t>(p - name);
            if ((n == 7 && ci_starts(name, "/Parent")) || (n == 2 && ci_starts(name, "/B"))) skip_next = true;
            continue;
        }
        int32_t number = 0;
        if (is_digit(*p) && (p == text || !is_alnum(p[-1])) && read_reference(p, number)) {
            for (int t = 0; t < 3; ++t) p = skip_value(skip_ws(p));
            if (skip_next) {
                skip_next = false;
                continue;
            }
            if (!w.buf && !scan_window_init(ctx, &w, kStreamProbeBytes)) return;
            int64_t off = reader_known_offset(ctx, number);
            if (off < 0 || !file_seek(ctx, off)) continue;
            scan_window_fill(ctx, &w, kStreamProbeBytes);
            blank_nuls(w.buf, static_cast<size_t>(w.length));
            const char* d = dict_open(w.buf);
            const char* v = d ? dict_value(w.buf, "/Length") : nullptr;
            if (!v) continue;
            int64_t len = 0;
            int32_t lref = 0;
            if (read_reference(v, lref)) {
                char* lobj = fetch_text(ctx, lref);
                if (lobj) {
                    const char* q = std::strstr(lobj, "obj");
                    if (q) {
                        q = skip_ws(q + 3);
                        read_uint(q, len);
                    }
                    doc_free(ctx, lobj);
                }
            } else {
                const char* q = v;
                read_uint(q, len);
            }
            if (len >= 1) found = len;
            continue;
        }
        ++p;
    }
    scan_window_free(ctx, &w);
    if (found > ctx->rd.largest_stream) ctx->rd.largest_stream = found;
}

int reader_read_pages(DocContext* ctx) {
    if (!doc_valid(ctx)) return 1;
    ReaderFields& rd = ctx->rd;
    int32_t count = rd.page_count;
    rd.page_count = 0;
    if (count <= 0 || !rd.root_text) return 1;
    PageWalk pw(ctx);
    // /Count sizes the first table only: every page the tree holds is kept
    // (each is an object of its own, so the object table bounds them).
    pw.limit = rd.obj_capacity > count ? rd.obj_capacity : count;
    int32_t slots = (count < 1024 ? count : 1024) + 2;
    rd.page_texts = static_cast<char**>(doc_calloc(ctx, sizeof(char*) * static_cast<size_t>(slots)));
    rd.page_numbers = static_cast<int32_t*>(doc_calloc(ctx, sizeof(int32_t) * static_cast<size_t>(slots)));
    pw.visited_size = rd.obj_capacity;
    pw.visited = static_cast<uint8_t*>(doc_calloc(ctx, static_cast<size_t>(pw.visited_size > 0 ? pw.visited_size : 1)));
    if (!rd.page_texts || !rd.page_numbers || !pw.visited) {
        doc_free(ctx, rd.page_texts);
        doc_free(ctx, rd.page_numbers);
        rd.page_texts = nullptr;
        rd.page_numbers = nullptr;
        return 1;
    }
    rd.page_slots = slots;
    pw.visit(rd.root_number);
    pw.walk(rd.root_text);
    rd.page_count = pw.index;
    return 1;
}

int reader_read_xref(DocContext* ctx) {
    if (!doc_valid(ctx)) return 0;
    ReaderFields& rd = ctx->rd;
    const bool desktop = ctx->rd.variant == READER_DESKTOP;
    int64_t cap = rd.file_size < READER_WHOLE_FILE_LIMIT ? rd.file_size : READER_WHOLE_FILE_LIMIT;
    if (cap < 1024) cap = 1024;
    auto* xr = static_cast<XrefReader*>(doc_malloc(ctx, sizeof(XrefReader)));
    if (!xr) return 0;
    new (xr) XrefReader(ctx);
    int ok = 0;
    int64_t start = 0;
    if (scan_window_init(ctx, &xr->w, static_cast<int32_t>(cap)) && find_startxref(ctx, &xr->w, &start)) {
        ok = xr->read_chain(start);
    }
    const bool encrypted = xr->encrypt_seen;
    const bool direct = xr->encrypt_direct;
    xr->~XrefReader();
    doc_free(ctx, xr);
    if (!ok) return 0;
    rd.xref_offset = start;
    ctx->number_base = rd.highest_object;

    if (encrypted && desktop) {
        if (direct || !reader_read_encrypt_dict(ctx)) return 0;
    }
    if (rd.info_number > 0) reader_read_info(ctx);

    // Catalog and the page tree root.
    if (rd.catalog_number <= 0) return 0;
    char* catalog = fetch_text(ctx, rd.catalog_number);
    if (!catalog || text_object_number(catalog) != rd.catalog_number) {
        doc_free(ctx, catalog);
        return 0;
    }
    doc_free(ctx, rd.catalog_text);
    rd.catalog_text = catalog;
    int32_t root = 0;
    const char* pages = dict_value(catalog, "/Pages");
    if (!pages || !read_reference(pages, root)) return 0;
    char* root_text = fetch_text(ctx, root);
    if (!root_text) return 0;
    rd.root_number = root;
    doc_free(ctx, rd.root_text);
    rd.root_text = root_text;
    int64_t count = 0;
    if (const char* c = dict_value(root_text, "/Count")) {
        const char* q = c;
        read_uint(q, count);
    }
    rd.page_count = count > READER_MAX_OBJECT ? READER_MAX_OBJECT : static_cast<int32_t>(count);
    if (rd.mode == JOB_MODE_SOURCE || rd.mode == JOB_MODE_REWRITE) reader_read_pages(ctx);
    return 1;
}

namespace {

// Opens a file for reading only when it is a regular file: a FIFO, a
// device or a folder is refused at once (opening a FIFO would wait for a
// writer for ever).  *st receives the file's status.
std::FILE* open_regular_file(const char* name, struct stat* st) {
    int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return nullptr;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) ::close(fd);
    return f;
}

}  // namespace

int reader_source_changed(DocContext* ctx) {
    if (!doc_valid(ctx) || !ctx->file || !ctx->rd.input_name) return 0;
    const ReaderFields& rd = ctx->rd;
    struct stat now {};
    if (::fstat(fileno(ctx->file), &now) != 0) return 1;
    const int64_t mtime = static_cast<int64_t>(now.st_mtim.tv_sec) * 1000000000 + now.st_mtim.tv_nsec;
    if (static_cast<int64_t>(now.st_size) != rd.source_size || mtime != rd.source_mtime_ns) return 1;
    // Replaced under its name (for example by a rename) while it was read.
    const char* name = ctx->file_name ? ctx->file_name : rd.input_name;
    struct stat by_name {};
    if (::stat(name, &by_name) != 0) return 1;
    if (static_cast<int64_t>(by_name.st_dev) != rd.source_device ||
        static_cast<int64_t>(by_name.st_ino) != rd.source_inode)
        return 1;
    return 0;
}

int reader_open_source(DocContext* ctx, const char* file_name, const char* decrypted_name) {
    const char* name = decrypted_name ? decrypted_name : file_name;
    if (!name || !*name || !file_name) return -1;
    struct stat st {};
    std::FILE* f = open_regular_file(name, &st);
    if (!f) return -1;
    char head[24] = {0};
    size_t got = std::fread(head, 1, sizeof head, f);
    int32_t h = 0;
    while (h < 16 && h < static_cast<int32_t>(got) && head[h] != '%') ++h;
    const bool desktop = ctx->rd.variant == READER_DESKTOP;
    bool accepted = false;
    if (h < 16 && static_cast<size_t>(h) + 8 <= got && ci_starts(head + h, "%PDF-1.")) {
        char v = head[h + 7];
        accepted = v >= (desktop ? '2' : '1') && v <= '6';
    }
    if (!accepted) {
        std::fclose(f);
        return -3;
    }
    if (!doc_valid(ctx)) {
        std::fclose(f);
        return -1;
    }
    // The tables are reset at open; keep what the caller set before it.
    const int32_t info_only = ctx->job.info_only;
    uint8_t owner_pw[32], user_pw[32];
    std::memcpy(owner_pw, ctx->crypt.owner_pw, 32);
    std::memcpy(user_pw, ctx->crypt.user_pw, 32);
    ctx->rd.mode = JOB_MODE_SOURCE;
    doc_init_modules(ctx);
    ctx->job.info_only = info_only;
    std::memcpy(ctx->crypt.owner_pw, owner_pw, 32);
    std::memcpy(ctx->crypt.user_pw, user_pw, 32);
    ReaderFields& rd = ctx->rd;
    if (!rd.obj_offsets || !rd.rewritten) {
        std::fclose(f);
        return -1;
    }
    rd.header_offset = h;
    rd.source_size = static_cast<int64_t>(st.st_size);
    rd.source_mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    rd.source_device = static_cast<int64_t>(st.st_dev);
    rd.source_inode = static_cast<int64_t>(st.st_ino);
    ctx->file = f;
    ctx->write = doc_file_write;
    ctx->read = doc_file_read;
    ctx->seek = doc_file_seek;
    ctx->tell = doc_file_tell;
    ctx->file_name = dup_text(ctx, name);
    rd.input_name = dup_text(ctx, file_name);
    int64_t size = 0;
    if (ctx->seek(ctx, 0, 2) == 1) size = ctx->tell(ctx);
    rd.file_size = size;

    auto fail = [&]() {
        std::fclose(f);
        ctx->file = nullptr;
        ctx->write = nullptr;
        return -1;
    };
    if (!ctx->file_name || !rd.input_name || size <= 0) return fail();
    reader_load_image(ctx);
    if (reader_read_xref(ctx) != 1) return fail();
    ctx->seek(ctx, 0, 2);
    if (ctx->out) ctx->out->flushed = size;
    ctx->catalog_id = rd.catalog_number;
    ctx->info_id = rd.info_number;
    return 1;
}

DocContext* reader_new_source(const char* file_name, const char* decrypted_name, int info_only, int* result) {
    return reader_new_source_variant(file_name, decrypted_name, info_only, READER_CONSOLE, result);
}

DocContext* reader_new_source_variant(const char* file_name, const char* decrypted_name, int info_only,
                                      int variant, int* result) {
    DocContext* ctx = doc_new_default();
    if (!ctx) {
        if (result) *result = -1;
        return nullptr;
    }
    if (info_only == 1) ctx->job.info_only = 1;
    reader_set_document_variant(ctx, variant);
    int r = reader_open_source(ctx, file_name, decrypted_name);
    if (result) *result = r;
    if (r != 1) {
        doc_delete(ctx);
        return nullptr;
    }
    return ctx;
}

int reader_is_encrypted(const char* file_name) {
    if (!file_name || !*file_name) return 0;
    DocContext* ctx = doc_new_default();
    if (!ctx) return 0;
    int result = 0;
    struct stat st {};
    std::FILE* f = open_regular_file(file_name, &st);
    if (f) {
        ctx->file = f;
        ctx->read = doc_file_read;
        ctx->seek = doc_file_seek;
        ctx->tell = doc_file_tell;
        if (ctx->seek(ctx, 0, 2) == 1) ctx->rd.file_size = ctx->tell(ctx);
        // The header offset matters for offsets counted from the header.
        char head[16] = {0};
        ctx->seek(ctx, 0, 0);
        size_t got = std::fread(head, 1, sizeof head, f);
        int32_t h = 0;
        while (h < static_cast<int32_t>(got) && head[h] != '%') ++h;
        ctx->rd.header_offset = h;
        if (ctx->rd.file_size > 0) {
            int64_t cap = ctx->rd.file_size < READER_WHOLE_FILE_LIMIT ? ctx->rd.file_size : READER_WHOLE_FILE_LIMIT;
            if (cap < 1024) cap = 1024;
            auto* xr = static_cast<XrefReader*>(doc_malloc(ctx, sizeof(XrefReader)));
            if (xr) {
                new (xr) XrefReader(ctx);
                xr->probe = true;
                int64_t start = 0;
                if (scan_window_init(ctx, &xr->w, static_cast<int32_t>(cap)) && find_startxref(ctx, &xr->w, &start)) {
                    xr->read_chain(start);
                    result = xr->encrypt_seen ? 1 : 0;
                }
                xr->~XrefReader();
                doc_free(ctx, xr);
            }
        }
        std::fclose(f);
        ctx->file = nullptr;
    }
    doc_delete(ctx);
    return result;
}

// ---- desktop variant ------------------------------------------------------------------

int reader_read_encrypt_dict(DocContext* ctx) {
    if (!doc_valid(ctx)) return 0;
    ReaderFields& rd = ctx->rd;
    char* raw = nullptr;
    size_t n = 0;
    if (!reader_fetch_object(ctx, rd.encrypt_number, &raw, &n)) return 0;
    char* text = dup_bytes(ctx, raw, n, kSpare);
    if (!text) {
        doc_free(ctx, raw);
        return 0;
    }
    blank_nuls(text, n);
    int ok = 0;
    CryptFields& cf = ctx->crypt;
    const char* pv = dict_value(text, "/P");
    const char* ov = dict_value(text, "/O");
    const char* uv = dict_value(text, "/U");
    if (!dict_value(text, "/CF") && pv && ov && uv) {
        double p = 0;
        const char* q = pv;
        if (read_real(q, p)) {
            int64_t pi = static_cast<int64_t>(p);
            cf.p = static_cast<int32_t>(static_cast<uint32_t>(pi & 0xFFFFFFFF));
            int64_t bits = 0;
            if (const char* lv = dict_value(text, "/Length")) {
                const char* l = lv;
                read_uint(l, bits);
            }
            cf.key_length = bits == 128 ? 16 : 5;
            int64_t rev = 0;
            if (const char* rv = dict_value(text, "/R")) {
                const char* r = rv;
                read_uint(r, rev);
            }
            cf.revision = (rev == 2 || rev == 3) ? static_cast<int32_t>(rev) : 0;
            size_t on = 0, un = 0;
            char* o = decode_string(ctx, text, raw, ov, &on);
            char* u = decode_string(ctx, text, raw, uv, &un);
            if (o && u && on >= 32 && un >= 32) {
                std::memcpy(cf.o, o, 32);
                std::memcpy(cf.u, u, 32);
                if (crypt_check_password(ctx) == 1) {
                    rd.encrypted = 1;
                    ok = 1;
                }
            }
            doc_free(ctx, o);
            doc_free(ctx, u);
        }
    }
    doc_free(ctx, text);
    doc_free(ctx, raw);
    return ok;
}

void reader_read_info_entry(DocContext* ctx, const char* info_text, size_t length, const char* key) {
    if (!doc_valid(ctx) || !info_text || !key) return;
    int k = 0;
    while (k < READER_INFO_COUNT && std::strcmp(kInfoKeys[k], key) != 0) ++k;
    if (k == READER_INFO_COUNT) return;
    char* text = dup_bytes(ctx, info_text, length, kSpare);
    if (!text) return;
    blank_nuls(text, length);
    ReaderFields& rd = ctx->rd;
    if (const char* v = dict_value(text, key)) {
        size_t n = 0;
        char* s = nullptr;
        int32_t ref = 0;
        if (is_digit(*v) && read_reference(v, ref)) {
            // A string kept in an object of its own.
            char* raw = nullptr;
            size_t rn = 0;
            if (ref != rd.info_number && reader_fetch_object(ctx, ref, &raw, &rn)) {
                char* blank = dup_bytes(ctx, raw, rn, kSpare);
                if (blank) {
                    blank_nuls(blank, rn);
                    size_t body = 0;
                    if (lex_read_header(blank, rn, 0, nullptr, nullptr, &body)) {
                        body = lex_skip_white(blank, rn, body);
                        s = decode_string(ctx, blank, raw, blank + body, &n);
                    }
                }
                doc_free(ctx, blank);
            }
            doc_free(ctx, raw);
        } else {
            s = decode_string(ctx, text, info_text, v, &n);
        }
        if (s) {
            if (rd.encrypted && ctx->out) {
                ctx->out->key_object = ref > 0 ? ref : rd.info_number;
                ctx->out->key_generation = 0;
                crypt_set_object_key(ctx);
                crypt_object_data(ctx, reinterpret_cast<const uint8_t*>(s), n, reinterpret_cast<uint8_t*>(s));
            }
            doc_free(ctx, rd.info[k]);
            rd.info[k] = s;
        }
    }
    doc_free(ctx, text);
}

void reader_read_info(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    char* raw = nullptr;
    size_t n = 0;
    if (!reader_fetch_object(ctx, ctx->rd.info_number, &raw, &n)) return;
    for (const char* key : kInfoKeys) reader_read_info_entry(ctx, raw, n, key);
    doc_free(ctx, raw);
}

int reader_hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

int reader_octal_value(const char* text) {
    int v = 0;
    for (int i = 0; i < 3 && text[i] >= '0' && text[i] <= '7'; ++i) v = v * 8 + (text[i] - '0');
    return v & 0xFF;
}

void reader_unescape_string(char* text, size_t* length) {
    if (!text || !length) return;
    size_t n = *length;
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c != '\\' || i + 1 >= n) {
            text[out++] = c;
            continue;
        }
        char e = text[++i];
        switch (e) {
            case 'n': text[out++] = '\n'; break;
            case 'r': text[out++] = '\r'; break;
            case 't': text[out++] = '\t'; break;
            case 'b': text[out++] = '\b'; break;
            case 'f': text[out++] = '\f'; break;
            case '\r':  // line continuation
                if (i + 1 < n && text[i + 1] == '\n') ++i;
                break;
            case '\n': break;
            default:
                if (e >= '0' && e <= '7') {
                    char oct[4] = {0, 0, 0, 0};
                    size_t k = 0;
                    while (k < 3 && i + k < n && text[i + k] >= '0' && text[i + k] <= '7') {
                        oct[k] = text[i + k];
                        ++k;
                    }
                    text[out++] = static_cast<char>(reader_octal_value(oct));
                    i += k - 1;
                } else {
                    text[out++] = e;  // \( \) \\ and unknown escapes
                }
        }
    }
    *length = out;
    if (out < n) text[out] = 0;
}
