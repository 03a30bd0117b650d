// reader_xref: the reader's cross-reference chain: startxref, the classic
// tables along /Prev (each section read once, at most kMaxSections), the
// trailers with /Size, /Root, /Info, /Encrypt, /ID and /XRefStm (a hybrid
// file, refused, as is a chain whose /Prev leads to a cross-reference
// stream; so is a file whose last startxref is followed by a newer
// revision, its tail cut off), the catalog and the page-tree root; and the
// encryption probe.
// Failure values: 1 or 0.
#include <new>
#include <vector>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/lex.h"
#include "engine/core/out.h"
#include "engine/core/reader_fields.h"
#include "engine/reader/reader.h"
#include "engine/reader/job_settings.h"
#include "engine/reader/reader_text.h"
#include "engine/reader/scan.h"

using namespace reader_text;

namespace {

constexpr int32_t kMaxSections = 4096;        // cross-reference sections followed along /Prev
constexpr int32_t kTrailerBytes = 65536;       // bytes of a trailer looked at
// What a look at a section's place reads first: a section is read on as
// its rows and trailer need, so that a chain of many small update sections
// costs what they hold, never a buffer-full from each to the end of the file.
constexpr int32_t kSectionPiece = 4096;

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
    // The objects whose rows in use the section being read gives them
    // (those no newer section listed), checked once an older section shows
    // that this one is an update.
    std::vector<int32_t> rows;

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
        scan_window_fill(ctx, &w, kSectionPiece);
        return w.length > 0;
    }

    bool at(const char* key) {
        int32_t n = static_cast<int32_t>(std::strlen(key));
        scan_window_ensure_piece(ctx, &w, n, kSectionPiece);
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

    // Whether off (or off counted from the header) holds an indirect object
    // whose dictionary is a cross-reference stream's (/Type /XRef): an
    // older section this reader does not read.  Read by the lexer over the
    // first bytes there; anything else (no object header, another kind of
    // object, a dictionary whose /Type lies beyond the bytes looked at)
    // gives false.
    bool stream_section_at(int64_t off) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            int64_t o = off;
            if (attempt == 1) {
                int32_t h = ctx->rd.header_offset;
                if (h <= 0 || h >= 16) return false;
                o = off + h;
            }
            if (!locate(o)) continue;
            scan_window_ensure(ctx, &w, kTrailerBytes);
            const char* s = w.buf + w.cursor;
            const size_t n = static_cast<size_t>(w.length - w.cursor);
            size_t body = 0;
            if (!lex_read_header(s, n, 0, nullptr, nullptr, &body)) continue;
            // The dictionary must open the object's body.
            const size_t open = lex_skip_white(s, n, body);
            if (open + 1 >= n || s[open] != '<' || s[open + 1] != '<') continue;
            const size_t type = lex_dict_value(s, n, open, "/Type");
            if (type != LEX_NONE && lex_name_at(s, n, type, "/XRef")) return true;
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
    bool header_of_another_at(int64_t off, int32_t number);
    bool rows_lead_to_their_objects();
    int read_entries();
    int read_trailer(int64_t* prev);
    const char* read_id(const char* raw, const char* text, const char* p, const char* end);
};

// The reader is taken uncleared: its members are set by its constructor and
// the visited offsets (32 KB) are read only below the count written.  The
// caller constructs it in place.
XrefReader* new_xref_reader(DocContext* ctx) {
    return static_cast<XrefReader*>(doc_realloc(ctx, nullptr, sizeof(XrefReader)));
}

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
            // A row is in use ("n") or free ("f"); any other type is damage,
            // never taken for either (a page would lose what the row lists).
            if (type != 'n' && type != 'f') return 0;
            int64_t number = first + i;
            if (number > limit) continue;
            // Free entries are recorded as deleted and entries in use past
            // the end of the file as such, so that an older section does not
            // bring them back; an object needed from the latter is damage.
            const bool in_use = type == 'n';
            const int64_t recorded = !in_use ? -2 : off < rd.file_size ? off : READER_OFFSET_PAST_END;
            reader_record_object(ctx, static_cast<int32_t>(number), recorded,
                                 gen > 65535 ? 65535 : static_cast<int32_t>(gen), 0);
            if (in_use && recorded >= 0 && number < rd.obj_capacity && rd.obj_offsets &&
                rd.obj_offsets[number] == recorded)
                rows.push_back(static_cast<int32_t>(number));
        }
    }
}

// One string of the /ID array: the bytes between its delimiters.
struct IdString {
    const char* s = nullptr;
    const char* e = nullptr;
    bool literal = false;
};

// The separators between the strings of an /ID array that the lexer cannot
// read: a literal string ends before ")(" or ")<"; with neither, the text up
// to "]" holds two strings of equal length without a separator.
void recover_id(const char* text, const char* p, const char* end, IdString& a, IdString& b) {
    (void)text;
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
    a = IdString{s1, e1, lit1};
    b = IdString{s2, e2, lit2};
}

// The /ID array as the lexer reads it: "[" and two strings, literal
// (escapes and balanced parentheses honoured) or hexadecimal, or one
// hexadecimal string, then "]", with any white space or comments between
// them.  False when the value is not such an array.
bool lex_id(const char* text, const char* p, const char* end, IdString& a, IdString& b, const char** past) {
    const size_t n = static_cast<size_t>(end - text);
    size_t i = lex_skip_white(text, n, static_cast<size_t>(p - text));
    if (i >= n || text[i] != '[') return false;
    IdString* slot[2] = {&a, &b};
    int count = 0;
    for (;;) {
        i = lex_skip_white(text, n, i + (count == 0 ? 1 : 0));
        if (i >= n) return false;
        if (text[i] == ']') break;
        if (count == 2 || (text[i] != '(' && text[i] != '<') || (text[i] == '<' && i + 1 < n && text[i + 1] == '<'))
            return false;
        const bool literal = text[i] == '(';
        size_t j = literal ? lex_skip_literal(text, n, i) : lex_skip_hex(text, n, i);
        // A string that never closes runs to the end of the bytes.
        if (j >= n || text[j - 1] != (literal ? ')' : '>')) return false;
        slot[count]->s = text + i + 1;
        slot[count]->e = text + j - 1;
        slot[count]->literal = literal;
        ++count;
        i = j;
    }
    // A lone literal string is two identifiers of equal length written
    // without a separator: the recovery splits it.
    if (count == 0 || (count == 1 && a.literal)) return false;
    if (count == 1) b = a;
    *past = text + i + 1;
    return true;
}

// Decodes the /ID value (two strings, hexadecimal or literal) through the
// lexer; a value the lexer cannot read as such an array (literal strings
// written with unbalanced, unescaped parentheses) is recovered by the
// separators between the strings.  p is on the value in the blanked text;
// raw holds the bytes.  The position past the value.
const char* XrefReader::read_id(const char* raw, const char* text, const char* p, const char* end) {
    ReaderFields& rd = ctx->rd;
    IdString first, second;
    const char* past = nullptr;
    const bool clean = lex_id(text, p, end, first, second, &past);
    // A hexadecimal string holding other bytes is no well-formed string:
    // readers differ on where it ends, and so on what follows it in the
    // trailer.
    auto hex_clean = [](const IdString& id) {
        if (id.literal || !id.s) return true;
        for (const char* c = id.s; c < id.e; ++c) {
            const char h = *c;
            const bool digit = (h >= '0' && h <= '9') || (h >= 'A' && h <= 'F') || (h >= 'a' && h <= 'f');
            if (!is_white(h) && !digit) return false;
        }
        return true;
    };
    if (!id_seen && (!clean || !hex_clean(first) || !hex_clean(second))) rd.id_damaged = 1;
    if (!clean) {
        recover_id(text, p, end, first, second);
        const char* close = ci_find(p, end, "]");
        past = close ? close + 1 : end;
        if (!first.s) return past;
    }
    const char* s1 = first.s;
    const char* e1 = first.e;
    const bool lit1 = first.literal;
    const char* s2 = second.s;
    const char* e2 = second.e;
    const bool lit2 = second.literal;
    if (!id_seen) {
        id_seen = true;
        auto store = [&](char* field, uint8_t& flag, const char* s, const char* e, bool lit) {
            size_t n = static_cast<size_t>(e > s ? e - s : 0);
            if (n > READER_ID_TEXT - 1) n = READER_ID_TEXT - 1;
            // A hexadecimal string's zero bytes are white space, blanked in
            // text, so that the digits after them stay part of the string.
            std::memcpy(field, (lit ? raw : text) + (s - text), n);
            field[n] = 0;
            flag = lit ? 1 : 0;
            // A literal string holding a zero byte cannot be kept as text:
            // its bytes are kept as hexadecimal digits (when they fit).
            char bytes[READER_ID_TEXT];
            if (lit && static_cast<size_t>(e - s) <= sizeof bytes &&
                std::memchr(raw + (s - text), 0, static_cast<size_t>(e - s))) {
                size_t m = static_cast<size_t>(e - s);
                std::memcpy(bytes, raw + (s - text), m);
                reader_unescape_string(bytes, &m);
                if (2 * m < READER_ID_TEXT) {
                    static const char kHex[] = "0123456789ABCDEF";
                    for (size_t k = 0; k < m; ++k) {
                        field[2 * k] = kHex[static_cast<unsigned char>(bytes[k]) >> 4];
                        field[2 * k + 1] = kHex[static_cast<unsigned char>(bytes[k]) & 15];
                    }
                    field[2 * m] = 0;
                    flag = 0;
                }
            }
        };
        store(rd.id1, rd.id1_literal, s1, e1, lit1);
        if (e1 > s1 && static_cast<size_t>(e1 - s1) > READER_ID_TEXT - 1) {
            // Longer than the field: the update's trailer repeats it whole.
            doc_free(ctx, rd.id1_whole);
            rd.id1_whole = dup_bytes(ctx, (lit1 ? raw : text) + (s1 - text), static_cast<size_t>(e1 - s1));
        }
        store(rd.id2, rd.id2_literal, s2, e2, lit2);
        if (ctx->rd.variant == READER_DESKTOP) {
            // The security handler's file identifier: 16 bytes each, the
            // bytes of a literal string (escapes resolved), else hex pairs.
            // The first element is kept whole as well: the password tests
            // hash all of it when it is not 16 bytes long.
            auto decode = [&](uint8_t* out, size_t cap, const char* s, const char* e, bool lit) -> size_t {
                std::memset(out, 0, cap);
                size_t n = static_cast<size_t>(e > s ? e - s : 0);
                if (lit) {
                    char tmp[256];
                    if (n > sizeof tmp) n = sizeof tmp;
                    std::memcpy(tmp, raw + (s - text), n);
                    reader_unescape_string(tmp, &n);
                    if (n > cap) n = cap;
                    std::memcpy(out, tmp, n);
                    return n;
                }
                size_t k = 0;
                int half = -1;
                for (const char* c = s; c < e && k < cap; ++c) {
                    if (is_white(*c)) continue;
                    int v = reader_hex_digit(static_cast<unsigned char>(*c));
                    if (half < 0) {
                        half = v;
                    } else {
                        out[k++] = static_cast<uint8_t>(half * 16 + v);
                        half = -1;
                    }
                }
                if (half >= 0 && k < cap) out[k++] = static_cast<uint8_t>(half * 16);
                return k;
            };
            CryptFields& cf = ctx->crypt;
            size_t whole = decode(cf.file_id_long, sizeof cf.file_id_long, s1, e1, lit1);
            std::memcpy(cf.file_id, cf.file_id_long, 16);
            cf.file_id_length = whole == 16 ? 0 : static_cast<int32_t>(whole);
            uint8_t second[128];
            decode(second, sizeof second, s2, e2, lit2);
            std::memcpy(cf.file_id2, second, 16);
        }
    }
    return past;
}

// Reads the trailer dictionary after "trailer".  *prev receives /Prev (or -1).
// 1, or 0 when the source is refused (encrypted in the console variant).
int XrefReader::read_trailer(int64_t* prev) {
    ReaderFields& rd = ctx->rd;
    *prev = -1;
    // The trailer runs to "startxref", looked for in growing pieces (up to
    // kTrailerBytes): the span is the one a look at all of them would give.
    const char* start = nullptr;
    int64_t avail = 0;
    const char* stop = nullptr;
    bool found = false;
    for (int32_t want = kSectionPiece;; want *= 4) {
        if (want > kTrailerBytes) want = kTrailerBytes;
        scan_window_ensure_piece(ctx, &w, want, kSectionPiece);
        start = w.buf + w.cursor;
        avail = w.length - w.cursor;
        stop = start;
        found = util_find_key_bounded(ctx, start, avail, &stop, "startxref", "startxref") == -2;
        if (found || want >= kTrailerBytes || avail < want) break;
    }
    int64_t span = found ? stop - start : avail;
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
        // The entries are read by the lexer: white space, comments and
        // whatever stands between the entries (the rest of a value) are
        // stepped over, so that a name in a comment or a string is no key.
        const size_t n = static_cast<size_t>(span);
        size_t i = lex_skip_white(text, n, static_cast<size_t>(p - text));
        if (i >= n || (text[i] == '>' && i + 1 < n && text[i + 1] == '>')) break;
        if (text[i] != '/') {
            p = text + lex_skip_value(text, n, i);
            continue;
        }
        const char* key = text + i;
        p = key + 1;
        while (is_regular(*p)) ++p;
        size_t klen = static_cast<size_t>(p - key);
        const char* v = skip_ws(p);
        // Keys compare as they read (escapes decoded), without regard to case.
        auto is = [&](const char* k) { return lex_name_is(key, klen, k, std::strlen(k), true); };
        int32_t ref = 0;
        if (is("/Size")) {
            int64_t n = 0;
            const char* q = v;
            if (read_uint(q, n) && !size_seen) {
                size_seen = true;
                int64_t highest = n - 1;
                if (n == static_cast<int64_t>(last_count) - 1) highest = last_count - 1;
                // Every listed object takes a 20-byte entry of a table, so
                // a /Size above the file's length (or the reader's object
                // limit) names no object: it must not push the numbers of
                // an update past what readers accept for the file.
                int64_t limit = reader_object_limit(ctx);
                if (rd.file_size > 0 && rd.file_size < limit) limit = rd.file_size;
                if (highest > limit) highest = limit;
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
            if (read_reference(v, ref) && rd.catalog_number == 0) {
                rd.catalog_number = ref;
                int64_t gen = 0;
                const char* g = skip_ws(skip_value(v));
                rd.catalog_generation = read_uint(g, gen) && gen <= 65535 ? static_cast<int32_t>(gen) : -1;
            }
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
                if (!desktop && !source_info_only(ctx)) {
                    result = 0;
                    break;
                }
            }
            p = skip_value(v);
        } else if (lex_name_is(key, klen, "/XRefStm", 8)) {
            // A hybrid file: whatever the value, the trailer says that a
            // cross-reference stream lists objects too (names are compared
            // as every reader compares them: case counts, escapes are
            // decoded).
            rd.hybrid = 1;
            p = skip_value(v);
        } else if (is("/ID") && *v != '[') {
            // Not an array: no identifier, and the keys after it still count.
            p = skip_value(v);
        } else if (is("/ID")) {
            p = read_id(raw, text, v, end);
        } else {
            p = skip_value(v);
        }
        if (p <= key) p = key + 1;
    }
    doc_free(ctx, raw);
    doc_free(ctx, text);
    return result;
}

// Whether off (or off counted from the header), after white space and
// comments, holds the header of an object other than `number`.
bool XrefReader::header_of_another_at(int64_t off, int32_t number) {
    const int64_t size = ctx->rd.file_size;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int64_t o = off;
        if (attempt == 1) {
            const int32_t h = ctx->rd.header_offset;
            if (h <= 0 || h >= 16) break;
            o = off + h;
        }
        if (o < 0 || o >= size) continue;
        const int64_t to = o + 96 < size ? o + 96 : size;
        char* copy = nullptr;
        const char* s = reader_source_span(ctx, o, to, &copy);
        if (!s) continue;
        const size_t n = static_cast<size_t>(to - o);
        int64_t num = -1;
        const bool other = lex_read_header(s, n, lex_skip_white(s, n, 0), &num, nullptr, nullptr) && num != number;
        doc_free(ctx, copy);
        if (other) return true;
    }
    return false;
}

// An update's row that leads to another object's header (a subsection
// whose first number was changed, so that its rows are listed under other
// numbers) is damage, as a row of another generation is: the object it was
// written for keeps an older row, or none, and a page would come out changed
// or blank.  Rows that lead to their own header (also a few bytes before
// it, or counted from the header) are sound; a row that leads to no header
// at all fails where its object is needed.  The oldest section is not
// checked: its rows are read as they are needed.
bool XrefReader::rows_lead_to_their_objects() {
    for (const int32_t number : rows) {
        if (reader_object_start(ctx, number) >= 0) continue;
        if (header_of_another_at(reader_known_offset(ctx, number), number)) return false;
    }
    rows.clear();
    return true;
}

// Follows the chain from the newest section.  1, or 0.
int XrefReader::read_chain(int64_t start) {
    int64_t off = start;
    for (;;) {
        if (seen(off)) break;  // a chain that comes back ends there
        if (nvisited >= kMaxSections) break;
        visited[nvisited++] = off;
        if (!find_section(off)) {
            // A /Prev that leads to a cross-reference stream: the objects
            // that older section lists would be taken for absent (pages
            // blank or lost), so the file is refused as a hybrid file is.
            // A /Prev that leads to anything else ends the chain there, and
            // the table is known to be cut short.
            if (nvisited > 1 && stream_section_at(off)) ctx->rd.hybrid = 1;
            else if (nvisited > 1) ctx->rd.chain_cut = 1;
            return nvisited == 1 ? 0 : 1;
        }
        // The section read before this older one is an update.
        if (!rows_lead_to_their_objects()) return 0;
        if (!read_entries()) return 0;
        int64_t prev = -1;
        if (!read_trailer(&prev)) return 0;
        if (probe && encrypt_seen) return 1;
        if (prev >= ctx->rd.file_size) ctx->rd.chain_cut = 1;
        if (prev < 0 || prev >= ctx->rd.file_size) break;
        off = prev;
    }
    return 1;
}

// Finds "startxref" in the last 1024 bytes and reads the offset after it.
// *newer (when given) tells whether a newer revision follows that
// startxref's section: the file was cut short before its own "startxref".
bool find_startxref(DocContext* ctx, ScanWindow* w, int64_t* offset, bool* newer = nullptr) {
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
            if (newer) *newer = lex_revision_follows(w->buf, static_cast<size_t>(w->length), static_cast<size_t>(i) + 9);
            return v < size;
        }
    }
    return false;
}

}  // namespace

int reader_read_xref(DocContext* ctx) {
    if (!doc_valid(ctx)) return 0;
    ReaderFields& rd = ctx->rd;
    const bool desktop = ctx->rd.variant == READER_DESKTOP;
    int64_t cap = rd.file_size < READER_WHOLE_FILE_LIMIT ? rd.file_size : READER_WHOLE_FILE_LIMIT;
    // A source read in pieces fills only what the window asks for: a window
    // as large as the file would read all of it from the table on.
    constexpr int64_t kPieceWindow = 65536;
    if (rd.pieces && cap > kPieceWindow) cap = kPieceWindow;
    if (cap < 1024) cap = 1024;
    auto* xr = new_xref_reader(ctx);
    if (!xr) return 0;
    new (xr) XrefReader(ctx);
    int ok = 0;
    int64_t start = 0;
    // A section, trailer or object after the last "startxref" belongs to a
    // newer revision whose own "startxref" was cut off: the chain found
    // starts at an older revision, whose pages may lack what the newer one
    // changed, so the file is damaged.
    bool newer = false;
    if (scan_window_init(ctx, &xr->w, static_cast<int32_t>(cap)) && find_startxref(ctx, &xr->w, &start, &newer) &&
        !newer) {
        ok = xr->read_chain(start);
    }
    const bool encrypted = xr->encrypt_seen;
    const bool direct = xr->encrypt_direct;
    xr->~XrefReader();
    doc_free(ctx, xr);
    if (!ok) return 0;
    // Objects that only the cross-reference stream of a hybrid file (or the
    // stream section a /Prev leads to) lists would be taken for absent (written as null, or a page left out): the
    // file is refused as a structure this reader does not read.
    if (rd.hybrid) return 0;
    rd.xref_offset = start;
    // New objects are numbered after every object a section lists: a
    // trailer without /Size, or with one too small, must not make an update
    // reuse the numbers of the file's own objects.
    if (rd.obj_offsets) {
        for (int32_t n = rd.obj_capacity - 1; n > rd.highest_object; --n) {
            if (rd.obj_offsets[n] != -1) {
                rd.highest_object = n;
                break;
            }
        }
    }
    // An /Info beyond them names no object (a damaged trailer): its number
    // is one an update gives to a new object, so the information is
    // written as an object of its own.
    if (rd.info_number > rd.highest_object) rd.info_number = 0;
    ctx->number_base = rd.highest_object;

    if (encrypted && desktop) {
        if (direct || !reader_read_encrypt_dict(ctx)) return 0;
    }
    if (rd.info_number > 0) reader_read_info(ctx);

    // Catalog and the page tree root.
    if (rd.catalog_number <= 0) return 0;
    // A /Root or /Pages under a generation its object does not have names
    // no object: readers find no catalog or no pages in the file.
    char* catalog = fetch_text(ctx, rd.catalog_number);
    int64_t catalog_gen = -1;
    if (catalog) lex_read_header(catalog, strnlen(catalog, 256), 0, nullptr, &catalog_gen, nullptr);
    if (!catalog || text_object_number(catalog) != rd.catalog_number || catalog_gen != rd.catalog_generation) {
        doc_free(ctx, catalog);
        return 0;
    }
    doc_free(ctx, rd.catalog_text);
    rd.catalog_text = catalog;
    int32_t root = 0;
    const char* pages = dict_value(catalog, "/Pages");
    if (!pages || !read_reference(pages, root)) return 0;
    char* root_text = fetch_text(ctx, root);
    if (root_text && !text_has_reference_generation(root_text, pages)) {
        doc_free(ctx, root_text);
        return 0;
    }
    if (!root_text) {
        // A file opened for rewriting is refused by its caller for the
        // root it lacks; a source without its root is damaged.
        if (ctx->mode != JOB_MODE_REWRITE || !reader_object_listed(ctx, root)) return 0;
        rd.root_number = root;
        return 1;
    }
    rd.root_number = root;
    doc_free(ctx, rd.root_text);
    rd.root_text = root_text;
    int64_t count = 0;
    if (const char* c = dict_value(root_text, "/Count")) {
        const char* q = c;
        read_uint(q, count);
    }
    rd.page_count = count > READER_MAX_OBJECT ? READER_MAX_OBJECT : static_cast<int32_t>(count);
    // A page the tree names but the file does not give whole fails the
    // open: a split or merge never leaves a page out and calls it a success.
    if ((ctx->mode == JOB_MODE_SOURCE || ctx->mode == JOB_MODE_REWRITE) && !reader_read_pages(ctx)) return 0;
    return 1;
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
            auto* xr = new_xref_reader(ctx);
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
