// copy: the raw object copier (see copy.h for the rules it keeps).
//
// Objects are scanned token by token with the engine's lexer over an
// explicit end: strings (with their nesting and escapes), hexadecimal
// strings, comments and stream data are stepped over, so that only real references are renumbered and the
// scan never runs past the bytes it was given.  Renumbering writes into a
// second buffer and swaps, so an object with many references costs one pass.
#include "engine/reader/copy.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/reader/copy_record.h"
#include "engine/core/doc.h"
#include "engine/core/lex.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/reader_fields.h"

namespace {

constexpr int64_t kReadSlack = 10240;
constexpr size_t kCopySlack = 16384;
constexpr int64_t kWindowChunk = 1 << 20;  // bytes a window reads at the least

bool is_white(unsigned char c) { return lex_is_white(c); }
bool is_digit(unsigned char c) { return lex_is_digit(c); }

int format_number(char* out, int64_t v) {
    char tmp[24];
    int n = 0;
    if (v <= 0) { out[0] = '0'; return 1; }
    while (v > 0 && n < 20) { tmp[n++] = static_cast<char>('0' + v % 10); v /= 10; }
    for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return n;
}

size_t skip_white(const char* s, size_t n, size_t i) {
    while (i < n && is_white(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

using ScanResult = LexWalk;
using RefHit = LexRef;

// The object header "N G obj" at the start of s (after white space).
struct IntToken {
    size_t at = 0;
    size_t len = 0;
    int64_t value = -1;
};
struct Header {
    bool ok = false;
    IntToken num, gen;
    size_t body = 0;       // just past "obj"
};

Header parse_header(const char* s, size_t n) {
    Header h;
    size_t i = skip_white(s, n, 0);
    lex_detail::IntTok t;
    i = lex_detail::read_int_token(s, n, i, &t);
    h.num = {t.at, t.len, t.value};
    if (h.num.value < 0) return h;
    i = skip_white(s, n, i);
    i = lex_detail::read_int_token(s, n, i, &t);
    h.gen = {t.at, t.len, t.value};
    if (h.gen.value < 0) return h;
    i = skip_white(s, n, i);
    if (!lex_keyword_at(s, n, i, "obj")) return h;
    h.body = i + 3;
    h.ok = true;
    return h;
}

template <class Visitor>
ScanResult scan_object(const char* s, size_t n, size_t from, Visitor& v) {
    return lex_walk_object(s, n, from, v);
}

struct NoVisit {
    void name(size_t, size_t, int) {}
    void ref(const RefHit&) {}
};

// ---- allocation helpers ------------------------------------------------------

bool reflist_push(DocContext* ctx, JobRefList* l, int32_t v) {
    if (l->count + 1 >= l->capacity) {
        int32_t cap = l->capacity ? l->capacity * 2 : 300;
        auto* p = static_cast<int32_t*>(doc_realloc(ctx, l->items, sizeof(int32_t) * static_cast<size_t>(cap)));
        if (!p) return false;
        l->items = p;
        l->capacity = cap;
    }
    l->items[l->count++] = v;
    l->items[l->count] = 0;
    return true;
}

void reflist_free(DocContext* ctx, JobRefList* l) {
    doc_free(ctx, l->items);
    *l = JobRefList();
}

// ---- source helpers ------------------------------------------------------------

bool source_has_object(DocContext* src, int64_t number) {
    const ReaderFields& rd = src->rd;
    if (number < 1 || number > JOB_MAX_OBJECT_NUMBER || number >= rd.obj_capacity || !rd.obj_offsets) return false;
    int64_t off = rd.obj_offsets[number];
    return off > 0 && off < rd.file_size;
}

bool is_page_object(DocContext* src, const int32_t* skip, int64_t number) {
    const CopyRecord* rec = copy_record_if_any(src);
    if (rec && rec->page_bits && rec->page_bits_of == skip) {
        const CopyRecord& cp = *rec;
        if (number < 0 || number >= cp.page_bits_count) return false;
        return (cp.page_bits[number >> 3] >> (number & 7)) & 1;
    }
    if (!skip) return false;
    for (const int32_t* p = skip; *p; ++p)
        if (*p == number) return true;
    return false;
}

// Builds the page bit index of the source from the skip list (once per list).
void index_skip_list(DocContext* src, const int32_t* skip) {
    CopyRecord* rec = copy_record(src);
    if (!skip || !rec) return;
    CopyRecord& cp = *rec;
    // The list a page copy holds is indexed once, not once per page.
    if (cp.page_bits && cp.page_bits_of == skip) return;
    uint64_t sum = 0;
    int32_t highest = 0;
    for (const int32_t* p = skip; *p; ++p) {
        sum = sum * 31 + static_cast<uint32_t>(*p);
        if (*p > highest && *p <= JOB_MAX_OBJECT_NUMBER) highest = *p;
    }
    if (cp.page_bits && cp.page_bits_of == skip && cp.page_bits_sum == static_cast<int64_t>(sum)) return;
    doc_free(src, cp.page_bits);
    cp.page_bits = nullptr;
    cp.page_bits_of = nullptr;
    int32_t count = highest + 1;
    auto* bits = static_cast<uint8_t*>(doc_malloc(src, static_cast<size_t>(count) / 8 + 1));
    if (!bits) return;  // the linear search stands in
    std::memset(bits, 0, static_cast<size_t>(count) / 8 + 1);
    for (const int32_t* p = skip; *p; ++p)
        if (*p > 0 && *p <= JOB_MAX_OBJECT_NUMBER) bits[*p >> 3] |= static_cast<uint8_t>(1u << (*p & 7));
    cp.page_bits = bits;
    cp.page_bits_count = count;
    cp.page_bits_of = skip;
    cp.page_bits_sum = static_cast<int64_t>(sum);
}

// Reads `length` bytes at `offset` of the source into dst; the bytes read.
int64_t read_source(DocContext* src, int64_t offset, char* dst, int64_t length) {
    if (!src->seek || !src->read || length <= 0) return 0;
    if (src->seek(src, offset, SEEK_SET) != 1) return 0;  // 1 on success
    int64_t got = 0;
    while (got < length) {
        size_t n = src->read(src, dst + got, static_cast<size_t>(length - got));
        if (n == 0) break;
        got += static_cast<int64_t>(n);
    }
    return got;
}

// Loads the read buffer so that it holds `want` bytes from `offset` (or up to
// the end of the file): the whole file for small sources, else a window.
bool load_window(DocContext* src, int64_t offset, int64_t want) {
    CopyRecord* rec = copy_record(src);
    if (!rec) return false;
    CopyRecord& cp = *rec;
    const int64_t size = src->rd.file_size;
    int windowed = 0;
    int64_t cap = job_read_buffer_size(src, &windowed);
    if (!windowed) {
        if (cp.read_buffer && !cp.windowed) return true;
        offset = 0;
    }
    // A window reads what the object in hand needs (at least a megabyte),
    // not a whole window each time: jumps between distant objects must not
    // read the file again and again.  It grows when an object is larger.
    const int64_t chunk = windowed ? kWindowChunk : cap;
    int64_t need = std::min(std::max(chunk, want), size - offset + 1);
    if (need < 1) need = 1;
    if (!cp.read_buffer || cp.read_capacity < need) {
        doc_free(src, cp.read_buffer);
        cp.read_buffer = nullptr;
        cp.read_capacity = 0;
        cp.read_length = 0;
        int64_t alloc = need;
        cp.read_buffer = static_cast<char*>(doc_malloc(src, static_cast<size_t>(alloc)));
        if (!cp.read_buffer) return false;
        cp.read_capacity = alloc;
    }
    cp.windowed = windowed;
    cp.window_base = offset;
    cp.read_length = read_source(src, offset, cp.read_buffer, std::min(need, size - offset));
    return true;
}

// Finds source object `number` in the read buffer: its header must name it.
// On success *at and *len give its bytes (through "endobj", or up to where
// the object visibly ends) and *how how it ended.
bool locate_recorded(DocContext* src, int32_t number, const char** at, size_t* len, ScanResult* result,
                     int64_t where = -1) {
    if (!source_has_object(src, number)) return false;
    CopyRecord* rec = copy_record(src);
    if (!rec) return false;
    CopyRecord& cp = *rec;
    const ReaderFields& rd = src->rd;
    int64_t offsets[2] = {where >= 0 ? where : rd.obj_offsets[number], -1};
    if (rd.header_offset > 0 && rd.header_offset < 16) offsets[1] = offsets[0] + rd.header_offset;
    if (rd.image) {
        // The whole source is in memory: the object is read where it stands.
        for (int64_t off : offsets) {
            if (off <= 0 || off >= rd.file_size) continue;
            const char* s = reinterpret_cast<const char*>(rd.image) + off;
            size_t n = static_cast<size_t>(rd.file_size - off);
            Header h = parse_header(s, n);
            if (!h.ok || h.num.value != number) continue;
            NoVisit nv;
            ScanResult r = scan_object(s, n, h.body, nv);
            *at = s;
            *len = r.end;
            *result = r;
            return true;
        }
        return false;
    }
    for (int64_t off : offsets) {
        if (off <= 0 || off >= rd.file_size) continue;
        int64_t want = 0;
        for (int attempt = 0; attempt < 64; ++attempt) {
            bool inside = cp.read_buffer && off >= cp.window_base && off < cp.window_base + cp.read_length;
            if ((!inside || want > 0) && !load_window(src, off, want)) return false;
            if (off < cp.window_base || off >= cp.window_base + cp.read_length) break;
            const char* s = cp.read_buffer + (off - cp.window_base);
            size_t n = static_cast<size_t>(cp.window_base + cp.read_length - off);
            bool at_file_end = cp.window_base + cp.read_length >= rd.file_size;
            Header h = parse_header(s, n);
            if (!h.ok || h.num.value != number) {
                // A header cut by the window's end: read again from the object.
                if (!at_file_end && cp.window_base != off && want == 0) {
                    want = READER_WINDOW_BYTES;
                    continue;
                }
                break;
            }
            NoVisit nv;
            ScanResult r = scan_object(s, n, h.body, nv);
            if (r.how == LEX_END_DATA && !at_file_end) {
                // The object runs past the window: read it whole.
                want = std::max<int64_t>(static_cast<int64_t>(n) * 2, READER_WINDOW_BYTES);
                continue;
            }
            *at = s;
            *len = r.end;
            *result = r;
            return true;
        }
    }
    return false;
}

// As locate_recorded; an object whose header is not at its recorded offset
// is looked for a few bytes around it.
bool locate_object(DocContext* src, int32_t number, const char** at, size_t* len, ScanResult* result) {
    if (locate_recorded(src, number, at, len, result)) return true;
    int64_t near = reader_find_object_near(src, number);
    return near >= 0 && locate_recorded(src, number, at, len, result, near);
}

bool append_bytes(JobCopyBuffer* b, size_t* pos, const char* bytes, size_t n) {
    if (!job_copy_buffer_reserve(b, *pos + n)) return false;
    std::memcpy(b->text + *pos, bytes, n);
    *pos += n;
    return true;
}

// Makes the text in buf end with "endobj" when its object had none.
bool close_object_text(JobCopyBuffer* buf, int how, bool in_stream) {
    if (how == LEX_END_ENDOBJ) return true;
    size_t pos = buf->length;
    const char* tail = in_stream ? "\rendstream endobj" : " endobj";
    if (!append_bytes(buf, &pos, tail, std::strlen(tail))) return false;
    buf->length = pos;
    buf->text[pos] = 0;
    return true;
}

// Renumbers the text of buf into buf->scratch and swaps.  own_number is the
// output number of the object itself.
struct Renumberer {
    DocContext* src;
    DocContext* out;
    JobCopyBuffer* buf;
    JobRefList* refs;
    const int32_t* skip;
    JobWorkTable* table;
    int32_t tag;
    bool check_keys;
    const char* s;
    size_t done = 0;       // bytes of s already emitted
    size_t pos = 0;        // bytes of scratch written
    bool failed = false;
    enum { KeyOther, KeyParent, KeyBead } key = KeyOther;
    bool parent_done = false;

    bool emit(const char* p, size_t n) {
        if (pos + n + 1 > buf->scratch_capacity) {
            size_t cap = std::max(buf->scratch_capacity * 2, pos + n + 1024);
            auto* q = static_cast<char*>(doc_realloc(buf->owner, buf->scratch, cap));
            if (!q) return false;
            buf->scratch = q;
            buf->scratch_capacity = cap;
        }
        std::memcpy(buf->scratch + pos, p, n);
        pos += n;
        return true;
    }
    bool emit_upto(size_t at) {
        if (at <= done) return true;
        bool ok = emit(s + done, at - done);
        done = at;
        return ok;
    }
    // Number padded with blanks to old_len, generation "0" + blanks.
    bool emit_number(size_t num_at, size_t num_len, size_t gen_at, size_t gen_len, int64_t value) {
        char digits[24];
        int n = format_number(digits, value);
        if (!emit_upto(num_at) || !emit(digits, static_cast<size_t>(n))) return false;
        for (size_t k = static_cast<size_t>(n); k < num_len; ++k)
            if (!emit(" ", 1)) return false;
        done = num_at + num_len;
        if (!emit_upto(gen_at) || !emit("0", 1)) return false;
        for (size_t k = 1; k < gen_len; ++k)
            if (!emit(" ", 1)) return false;
        done = gen_at + gen_len;
        return true;
    }

    void name(size_t at, size_t len, int depth) {
        if (!check_keys || depth != 1) return;
        if (len == 7 && util_strnicmp(s + at, "/Parent", 7) == 0) key = parent_done ? KeyOther : KeyParent;
        else if (len == 2 && s[at + 1] == 'B') key = KeyBead;
        else key = KeyOther;
    }
    void ref(const RefHit& h) {
        if (failed) return;
        if (check_keys && h.depth == 1 && key == KeyParent) {
            // The page's own /Parent already holds the output node.
            parent_done = true;
            key = KeyOther;
            return;
        }
        bool drop = check_keys && h.depth == 1 && key == KeyBead;
        if (drop || !source_has_object(src, h.number)) {
            if (!emit_upto(h.num_at) || !emit("null", 4)) failed = true;
            done = h.end;
            return;
        }
        int32_t output = 0;
        int m = job_map_object_number(out, table, tag, static_cast<int32_t>(h.number), &output);
        if (m < 0) { failed = true; return; }
        if (!emit_number(h.num_at, h.num_len, h.gen_at, h.gen_len, output)) { failed = true; return; }
        if (is_page_object(src, skip, h.number)) return;  // renumbered, not followed
        if (refs && !job_written_has(out, output) && !reflist_push(out, refs, static_cast<int32_t>(h.number)))
            failed = true;
    }
};

// Renumbers buf (own number to own_output, references by the table).
int64_t renumber_text(DocContext* src, DocContext* out, JobCopyBuffer* buf, JobRefList* refs,
                      const int32_t* skip, JobWorkTable* table, int32_t tag, bool check_keys,
                      int32_t own_output) {
    Header h = parse_header(buf->text, buf->length);
    if (!h.ok) return -1;
    Renumberer rn{src, out, buf, refs, skip, table, tag, check_keys, buf->text};
    if (!rn.emit_number(h.num.at, h.num.len, h.gen.at, h.gen.len, own_output)) return -1;
    ScanResult r = scan_object(buf->text, buf->length, h.body, rn);
    if (rn.failed || !rn.emit_upto(r.end)) return -1;
    if (r.how != LEX_END_ENDOBJ) {
        const char* tail = r.in_stream ? "\rendstream endobj" : " endobj";
        if (!rn.emit(tail, std::strlen(tail))) return -1;
    }
    std::swap(buf->text, buf->scratch);
    std::swap(buf->capacity, buf->scratch_capacity);
    buf->length = rn.pos;
    buf->text[buf->length] = 0;
    return static_cast<int64_t>(buf->length);
}

void write_object(DocContext* out, int32_t number, const JobCopyBuffer* buf) {
    if (!obj_begin_foreign(out, number)) return;
    out_write(out, buf->text, buf->length);
    out_write(out, "\r\n", 2);
}

// Copies the object in buf and every object it reaches.  forced_output: the
// output number of the first object when it must get a fresh one (0 none).
// The start of source object `number` in the source's memory image, when
// the image holds it and its header names it.
bool image_object_start(DocContext* src, int32_t number, const char** at, size_t* n) {
    const ReaderFields& rd = src->rd;
    if (!rd.image || !source_has_object(src, number)) return false;
    int64_t offsets[2] = {rd.obj_offsets[number], -1};
    if (rd.header_offset > 0 && rd.header_offset < 16) offsets[1] = offsets[0] + rd.header_offset;
    for (int64_t off : offsets) {
        if (off <= 0 || off >= rd.file_size) continue;
        const char* s = reinterpret_cast<const char*>(rd.image) + off;
        size_t len = static_cast<size_t>(rd.file_size - off);
        Header h = parse_header(s, len);
        if (!h.ok || h.num.value != number) continue;
        *at = s;
        *n = len;
        return true;
    }
    return false;
}

// Renumbers the object that starts at s (in the source's memory image) and
// writes it at once: the renumbered part from the scratch buffer, the rest
// (usually stream data) straight from the image, so that the object is
// lexed once and its data copied once.  1, or -1 when memory runs out.
int renumber_and_write(DocContext* src, DocContext* out, JobCopyBuffer* buf, const char* s, size_t n,
                       JobRefList* refs, const int32_t* skip, JobWorkTable* table, int32_t tag,
                       int32_t own_output) {
    Header h = parse_header(s, n);
    if (!h.ok) return -1;
    Renumberer rn{src, out, buf, refs, skip, table, tag, false, s};
    if (!rn.emit_number(h.num.at, h.num.len, h.gen.at, h.gen.len, own_output)) return -1;
    ScanResult r = scan_object(s, n, h.body, rn);
    if (rn.failed) return -1;
    if (!obj_begin_foreign(out, own_output)) return -1;
    out_write(out, buf->scratch, rn.pos);
    if (r.end > rn.done) out_write(out, s + rn.done, r.end - rn.done);
    if (r.how != LEX_END_ENDOBJ) out_puts(out, r.in_stream ? "\rendstream endobj" : " endobj");
    out_write(out, "\r\n", 2);
    return 1;
}

// ---- sources read in pieces ------------------------------------------------------
//
// A source read in pieces (reader_new_source_piecewise) holds only the
// pieces of the file that were asked for.  An object is lexed from a first
// look at its start, read further only when its text goes on; the data of a
// large stream whose /Length is confirmed by an "endstream" right after it
// is never read: it goes from the source file to the output file inside the
// kernel (out_copy_from_fd).  A stream without such a length is read and
// scanned to its first "endstream" like any other text.

// Bytes of an object looked at first.
constexpr int64_t kFirstLook = 4096;
// Stream data at least this long is sent from file to file.
constexpr int64_t kSendMin = 32768;
// White bytes allowed between the end of the data and "endstream".
constexpr int64_t kEndstreamSlack = 32;

bool piece_source(const DocContext* src) {
    const ReaderFields& rd = src->rd;
    return rd.pieces && rd.piece_fd >= 0 && !rd.encrypted && rd.encrypt_number == 0;
}

// References met by a walk, applied once the walk is known to have seen
// the object's whole text (a walk over too few bytes leaves no trace).
struct HitList {
    DocContext* owner = nullptr;
    RefHit* items = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    bool failed = false;

    void name(size_t, size_t, int) {}
    void ref(const RefHit& h) {
        if (failed) return;
        if (count == capacity) {
            size_t cap = capacity ? capacity * 2 : 64;
            auto* p = static_cast<RefHit*>(doc_realloc(owner, items, cap * sizeof(RefHit)));
            if (!p) { failed = true; return; }
            items = p;
            capacity = cap;
        }
        items[count++] = h;
    }
    void release() {
        doc_free(owner, items);
        items = nullptr;
        count = capacity = 0;
    }
};

// True when a walk over the n bytes at hand (of `rest` to the end of the
// file) ended where a walk over the whole rest would: the token that ended
// it is followed by a byte at hand.
bool walk_settled(const ScanResult& r, const char* s, size_t n, int64_t rest) {
    if (static_cast<int64_t>(n) >= rest) return true;
    if (r.how == LEX_END_ENDOBJ) return r.end < n;
    if (r.how == LEX_END_NEXT) {
        size_t body = 0;
        return lex_read_header(s, n, r.end, nullptr, nullptr, &body) && body < n;
    }
    return false;
}

// The integer held by source object `number` (the target of an indirect
// /Length).
bool piece_integer_object(DocContext* src, int64_t number, int64_t* value) {
    if (number < 1 || number > JOB_MAX_OBJECT_NUMBER || !source_has_object(src, number)) return false;
    const ReaderFields& rd = src->rd;
    const int64_t off = rd.obj_offsets[number];
    const int64_t have = reader_piece_need(src, off, 256);
    if (have <= 0) return false;
    const char* s = reinterpret_cast<const char*>(rd.pieces) + off;
    const size_t n = static_cast<size_t>(have);
    int64_t num = 0;
    size_t body = 0, next = 0;
    if (!lex_read_header(s, n, 0, &num, nullptr, &body) || num != number) return false;
    return lex_read_uint(s, n, lex_skip_white(s, n, body), value, &next) && next < n;
}

// For a stream object whose data runs past the n bytes at hand (s is the
// object's start, at file offset off): the position just past its "stream"
// keyword (*data) and that of the "endstream" after it (*end), when its
// /Length leads to an "endstream" after at most a few white bytes and no
// "endstream" stands in the data at hand.
bool stream_extent(DocContext* src, int64_t off, const char* s, size_t n, size_t body, size_t* data,
                   size_t* end) {
    const size_t open = lex_dict_open(s, n, body);
    if (open == LEX_NONE) return false;
    const size_t close = lex_dict_end(s, n, open);
    if (close == LEX_NONE) return false;
    const size_t k = lex_skip_white(s, n, close);
    if (k >= n || k + 6 >= n || !lex_keyword_at(s, n, k, "stream")) return false;
    if (lex_find_endstream(s, n, k + 6) < n) return false;
    const size_t v = lex_dict_value(s, n, open, "/Length");
    if (v == LEX_NONE) return false;
    int64_t length = -1, number = 0;
    size_t next = 0;
    if (lex_read_ref(s, n, v, &number, &next)) {
        if (!piece_integer_object(src, number, &length)) return false;
    } else if (!lex_read_uint(s, n, v, &length, &next) || next >= n) {
        return false;
    }
    size_t d = k + 6;
    if (s[d] == '\r' && d + 1 < n && s[d + 1] == '\n') d += 2;
    else if (s[d] == '\n' || s[d] == '\r') d += 1;
    const int64_t rest = src->rd.file_size - off;
    if (length < kSendMin || length > rest - static_cast<int64_t>(d)) return false;
    const int64_t at = off + static_cast<int64_t>(d) + length;
    const int64_t have = reader_piece_need(src, at, kEndstreamSlack + 9);
    const char* t = reinterpret_cast<const char*>(src->rd.pieces) + at;
    int64_t i = 0;
    while (i < have && i < kEndstreamSlack && lex_is_white(static_cast<unsigned char>(t[i]))) ++i;
    if (i + 9 > have || std::memcmp(t + i, "endstream", 9) != 0) return false;
    *data = k + 6;
    *end = d + static_cast<size_t>(length) + static_cast<size_t>(i);
    return true;
}

// Copies source object `number` of a source read in pieces as output object
// own_output: 1 written, 0 when it cannot be read (it is written as null
// when the output is closed), -1 when memory runs out.
int copy_piece_object(DocContext* src, DocContext* out, JobCopyBuffer* buf, HitList* hits, int32_t number,
                      JobRefList* refs, const int32_t* skip, JobWorkTable* table, int32_t tag,
                      int32_t own_output) {
    const ReaderFields& rd = src->rd;
    if (!source_has_object(src, number)) return 0;
    // Where the object may start: the recorded offset, the one counted from
    // the header, and one found near them.
    int64_t offsets[3] = {rd.obj_offsets[number], -1, -1};
    if (rd.header_offset > 0 && rd.header_offset < 16) offsets[1] = offsets[0] + rd.header_offset;
    for (int c = 0; c < 3; ++c) {
        if (c == 2) offsets[2] = reader_find_object_near(src, number);
        const int64_t off = offsets[c];
        if (off <= 0 || off >= rd.file_size) continue;
        const int64_t rest = rd.file_size - off;
        const char* s = reinterpret_cast<const char*>(rd.pieces) + off;
        int64_t look = std::min(kFirstLook, rest);
        for (;;) {
            const int64_t have = reader_piece_need(src, off, look);
            if (have < look) return 0;  // the source shrank or failed: it is reported
            const size_t n = static_cast<size_t>(have);
            Header h = parse_header(s, n);
            if ((!h.ok || h.body >= n) && look < rest && look < kSendMin) {
                look = std::min(rest, look * 2);  // a header cut by the bytes at hand
                continue;
            }
            if (!h.ok || h.num.value != number) break;  // no header of this object here
            hits->count = 0;
            ScanResult r = scan_object(s, n, h.body, *hits);
            if (hits->failed) return -1;
            size_t data = 0, end = 0;
            size_t tail_from = 0;      // first hit after the data
            size_t tail_n = n;
            if (!walk_settled(r, s, n, rest)) {
                // Every reference met must lie before the stream's data.
                if (!(r.how == LEX_END_DATA && r.in_stream && stream_extent(src, off, s, n, h.body, &data, &end) &&
                      (hits->count == 0 || hits->items[hits->count - 1].end + 6 <= data))) {
                    data = end = 0;
                    look = std::min(rest, look * 2);
                    continue;
                }
                // The text after the data: lexed from the "endstream" on.
                tail_from = hits->count;
                int64_t more = 512;
                bool settled = false;
                for (;;) {
                    const int64_t want = std::min(rest - static_cast<int64_t>(end), more);
                    const int64_t got = reader_piece_need(src, off + static_cast<int64_t>(end), want);
                    if (got < want) return 0;
                    tail_n = end + static_cast<size_t>(got);
                    hits->count = tail_from;
                    r = scan_object(s, tail_n, end + 9, *hits);
                    if (hits->failed) return -1;
                    if (walk_settled(r, s, tail_n, rest)) { settled = true; break; }
                    if (want >= rest - static_cast<int64_t>(end)) break;
                    more *= 4;
                }
                if (!settled) return 0;
            }
            // Renumber and write: the renumbered pieces from the scratch
            // buffer, the rest from the source's pieces, the data of a
            // large stream from file to file.
            Renumberer rn{src, out, buf, refs, skip, table, tag, false, s};
            if (!rn.emit_number(h.num.at, h.num.len, h.gen.at, h.gen.len, own_output)) return -1;
            const size_t head_hits = data ? tail_from : hits->count;
            for (size_t i = 0; i < head_hits && !rn.failed; ++i) rn.ref(hits->items[i]);
            if (rn.failed) return -1;
            if (!obj_begin_foreign(out, own_output)) return -1;
            out_write(out, buf->scratch, rn.pos);
            if (data) {
                out_write(out, s + rn.done, data - rn.done);
                const int64_t length = static_cast<int64_t>(end - data);
                if (out_copy_from_fd(out, rd.piece_fd, off + static_cast<int64_t>(data), length) < length)
                    src->rd.piece_short = 1;
                rn.pos = 0;
                rn.done = end;
                for (size_t i = tail_from; i < hits->count && !rn.failed; ++i) rn.ref(hits->items[i]);
                if (rn.failed) return -1;
                out_write(out, buf->scratch, rn.pos);
            }
            if (r.end > rn.done) out_write(out, s + rn.done, r.end - rn.done);
            if (r.how != LEX_END_ENDOBJ) out_puts(out, r.in_stream ? "\rendstream endobj" : " endobj");
            out_write(out, "\r\n", 2);
            return 1;
        }
    }
    return 0;
}

int copy_tree(DocContext* src, DocContext* out, JobCopyBuffer* buf, const int32_t* skip,
              JobWorkTable* table, int32_t tag, bool check_keys, int32_t forced_output) {
    Header h = parse_header(buf->text, buf->length);
    if (!h.ok || h.num.value < 1 || h.num.value > JOB_MAX_OBJECT_NUMBER) return 0;
    int32_t own = forced_output;
    if (!own && job_map_object_number(out, table, tag, static_cast<int32_t>(h.num.value), &own) < 0) return -1;
    if (job_written_has(out, own)) return 0;

    JobRefList pending;  // source numbers still to copy, used as a stack
    JobRefList refs;
    HitList hits;
    hits.owner = out;
    int result = 1;
    int64_t len = renumber_text(src, out, buf, &refs, skip, table, tag, check_keys, own);
    if (len < 0) { reflist_free(out, &refs); return -1; }
    job_written_add(out, own);
    write_object(out, own, buf);
    for (;;) {
        // Children go on the stack in reverse so they are copied in order.
        for (int32_t k = refs.count - 1; k >= 0; --k)
            if (!reflist_push(out, &pending, refs.items[k])) { result = -1; break; }
        refs.count = 0;
        if (result < 0 || pending.count == 0) break;
        int32_t number = pending.items[--pending.count];
        int32_t output = 0;
        if (job_map_object_number(out, table, tag, number, &output) < 0) { result = -1; break; }
        if (job_written_has(out, output)) continue;
        if (piece_source(src)) {
            int r = copy_piece_object(src, out, buf, &hits, number, &refs, skip, table, tag, output);
            if (r < 0) { result = -1; break; }
            if (r > 0) job_written_add(out, output);
            continue;
        }
        const char* at = nullptr;
        size_t n = 0;
        if (image_object_start(src, number, &at, &n)) {
            if (renumber_and_write(src, out, buf, at, n, &refs, skip, table, tag, output) < 0) { result = -1; break; }
            job_written_add(out, output);
            continue;
        }
        if (!job_fetch_source_object_window(src, buf, number)) continue;  // written as null at close
        if (renumber_text(src, out, buf, &refs, skip, table, tag, false, output) < 0) { result = -1; break; }
        job_written_add(out, output);
        write_object(out, output, buf);
    }
    reflist_free(out, &refs);
    reflist_free(out, &pending);
    hits.release();
    return result;
}

int32_t read_own_number(const char* text, size_t n) {
    Header h = parse_header(text, n);
    if (!h.ok || h.num.value > JOB_MAX_OBJECT_NUMBER) return 0;
    return static_cast<int32_t>(h.num.value);
}

}  // namespace

// ---- copy buffer ---------------------------------------------------------------------

int job_copy_buffer_init(DocContext* source, JobCopyBuffer* buf) {
    if (!doc_valid(source) || !buf) return 0;
    *buf = JobCopyBuffer();
    buf->owner = source;
    int windowed = 0;
    int64_t size = job_read_buffer_size(source, &windowed);
    // The buffer grows on demand; a large window need not be mirrored up front.
    size = std::min<int64_t>(size, JOB_WHOLE_FILE_LIMIT);
    return job_copy_buffer_reserve(buf, static_cast<size_t>(size) + kCopySlack);
}

void job_copy_buffer_free(JobCopyBuffer* buf) {
    if (!buf || !buf->owner) return;
    doc_free(buf->owner, buf->text);
    doc_free(buf->owner, buf->scratch);
    DocContext* owner = buf->owner;
    *buf = JobCopyBuffer();
    buf->owner = owner;
}

int job_copy_buffer_reserve(JobCopyBuffer* buf, size_t n) {
    if (!buf || !doc_valid(buf->owner)) return 0;
    if (n + 1 <= buf->capacity && buf->text) return 1;
    size_t cap = std::max<size_t>(buf->capacity * 2, n + 1 + 1024);
    auto* p = static_cast<char*>(doc_realloc(buf->owner, buf->text, cap));
    if (!p) return 0;
    buf->text = p;
    buf->capacity = cap;
    return 1;
}

int job_renumber_in_place(JobCopyBuffer* buf, size_t position, int32_t new_number) {
    if (!buf || !buf->text || position > buf->length) return -1;
    char* s = buf->text;
    size_t n = buf->length;
    size_t a = skip_white(s, n, position);
    size_t b = a;
    while (b < n && is_digit(static_cast<unsigned char>(s[b]))) ++b;
    if (b == a) return -1;
    char digits[24];
    size_t nd = static_cast<size_t>(format_number(digits, new_number));
    size_t old = b - a;
    int grew = 0;
    if (nd > old) {
        size_t extra = nd - old;
        if (!job_copy_buffer_reserve(buf, n + extra)) return -1;
        s = buf->text;
        std::memmove(s + b + extra, s + b, n - b);
        n += extra;
        buf->length = n;
        s[n] = 0;
        b += extra;
        grew = static_cast<int>(extra);
        std::memcpy(s + a, digits, nd);
    } else {
        std::memcpy(s + a, digits, nd);
        std::memset(s + a + nd, ' ', old - nd);
    }
    size_t g = skip_white(s, n, b);
    if (g < n && g > b && is_digit(static_cast<unsigned char>(s[g]))) {
        s[g++] = '0';
        while (g < n && is_digit(static_cast<unsigned char>(s[g]))) s[g++] = ' ';
    }
    return grew;
}

// ---- source read buffer ------------------------------------------------------------

int64_t job_read_buffer_size(DocContext* source, int* windowed) {
    int w = 0;
    int64_t size = 0;
    if (doc_valid(source) && source->rd.image) {
        size = kReadSlack;  // objects are read from the source's memory image
    } else if (doc_valid(source)) {
        int64_t file = std::max<int64_t>(source->rd.file_size, 0);
        if (file <= JOB_WHOLE_FILE_LIMIT) {
            size = file + kReadSlack;
        } else {
            w = 1;
            int64_t largest = std::min(std::max<int64_t>(source->rd.largest_stream, 0), file);
            size = std::max<int64_t>(JOB_WHOLE_FILE_LIMIT, largest + kReadSlack);
        }
    }
    if (windowed) *windowed = w;
    return size;
}

int job_window_holds_object(DocContext* source, int32_t number) {
    if (!doc_valid(source) || !source_has_object(source, number)) return 0;
    if (source->rd.image) {
        const char* at = nullptr;
        size_t len = 0;
        ScanResult how;
        return locate_object(source, number, &at, &len, &how) && how.how == LEX_END_ENDOBJ ? 1 : 0;
    }
    const CopyRecord* rec = copy_record_if_any(source);
    if (!rec) return 0;
    const CopyRecord& cp = *rec;
    int64_t off = source->rd.obj_offsets[number];
    if (!cp.read_buffer || off < cp.window_base || off >= cp.window_base + cp.read_length) return 0;
    const char* s = cp.read_buffer + (off - cp.window_base);
    size_t n = static_cast<size_t>(cp.window_base + cp.read_length - off);
    Header h = parse_header(s, n);
    if (!h.ok) return 0;
    NoVisit nv;
    return scan_object(s, n, h.body, nv).how == LEX_END_ENDOBJ ? 1 : 0;
}

int job_fetch_source_object_window(DocContext* source, JobCopyBuffer* buf, int32_t number) {
    if (!doc_valid(source) || !buf) return 0;
    buf->length = 0;
    const char* at = nullptr;
    size_t len = 0;
    ScanResult how;
    if (!locate_object(source, number, &at, &len, &how)) return 0;
    if (!job_copy_buffer_reserve(buf, len + 32)) return 0;
    std::memcpy(buf->text, at, len);
    buf->length = len;
    buf->text[len] = 0;
    if (!close_object_text(buf, how.how, how.in_stream)) { buf->length = 0; return 0; }
    return 1;
}

void job_free_read_buffer(DocContext* source) {
    if (!doc_valid(source)) return;
    CopyRecord* rec = copy_record_if_any(source);
    if (!rec) return;
    CopyRecord& cp = *rec;
    doc_free(source, cp.read_buffer);
    cp.read_buffer = nullptr;
    cp.read_capacity = 0;
    cp.read_length = 0;
    cp.window_base = 0;
    cp.windowed = 0;
}

// ---- copying ------------------------------------------------------------------------------

int64_t job_copy_object_text(DocContext* source, DocContext* out, JobCopyBuffer* buf, JobRefList* refs,
                             const int32_t* skip, JobWorkTable* table, int32_t tag, int check_keys) {
    if (!doc_valid(source) || !doc_valid(out) || !buf || !buf->text || !table) return -1;
    int32_t number = read_own_number(buf->text, buf->length);
    if (number < 1) return -1;
    int32_t own = 0;
    if (job_map_object_number(out, table, tag, number, &own) < 0) return -1;
    return renumber_text(source, out, buf, refs, skip, table, tag, check_keys != 0, own);
}

int job_copy_object_tree(DocContext* source, DocContext* out, JobCopyBuffer* buf, const int32_t* skip,
                         JobWorkTable* table, int32_t tag, int check_keys) {
    if (!doc_valid(source) || !doc_valid(out) || !buf || !buf->text || !table) return -1;
    return copy_tree(source, out, buf, skip, table, tag, check_keys != 0, 0);
}

int job_set_page_parent(JobCopyBuffer* buf, int32_t parent_id) {
    if (!buf || !buf->text) return 0;
    struct Finder {
        const char* s;
        size_t found = 0;
        void name(size_t at, size_t len, int depth) {
            if (!found && depth == 1 && len == 7 && util_strnicmp(s + at, "/Parent", 7) == 0) found = at + 7;
        }
        void ref(const RefHit&) {}
    } f{buf->text};
    Header h = parse_header(buf->text, buf->length);
    size_t from = h.ok ? h.body : 0;
    scan_object(buf->text, buf->length, from, f);
    if (f.found) {
        size_t v = skip_white(buf->text, buf->length, f.found);
        if (v < buf->length && is_digit(static_cast<unsigned char>(buf->text[v])))
            return job_renumber_in_place(buf, v, parent_id) >= 0 ? 1 : 0;
        return 1;  // a /Parent that is no reference stays as it is
    }
    // No /Parent: give the page one right after its "<<".
    const char* open = static_cast<const char*>(
        memmem(buf->text + from, buf->length - std::min(from, buf->length), "<<", 2));
    if (!open) return 0;
    size_t at = static_cast<size_t>(open - buf->text) + 2;
    char piece[48];
    int n = std::snprintf(piece, sizeof piece, "/Parent %ld 0 R ", static_cast<long>(parent_id));
    if (n <= 0 || !job_copy_buffer_reserve(buf, buf->length + static_cast<size_t>(n))) return 0;
    std::memmove(buf->text + at + n, buf->text + at, buf->length - at);
    std::memcpy(buf->text + at, piece, static_cast<size_t>(n));
    buf->length += static_cast<size_t>(n);
    buf->text[buf->length] = 0;
    return 1;
}

int32_t job_copy_page(DocContext* source, DocContext* out, JobCopyBuffer* buf, int32_t page,
                      const int32_t* skip, JobWorkTable* table, int32_t tag) {
    if (!doc_valid(source) || !doc_valid(out) || !buf || !table) return -1;
    const ReaderFields& rd = source->rd;
    if (page < 1 || page > rd.page_count || page > rd.page_slots || !rd.page_texts || !rd.page_texts[page - 1])
        return 0;
    const char* page_text = rd.page_texts[page - 1];
    size_t length = std::strlen(page_text);
    int32_t number = read_own_number(page_text, length);
    if (number < 1) return 0;
    if (!job_copy_buffer_reserve(buf, length + 64)) return -1;
    std::memcpy(buf->text, page_text, length);
    buf->length = length;
    buf->text[length] = 0;
    index_skip_list(source, skip);

    // Ids the engine took outside the table keep their numbers.
    while (table->count < out->last_id) {
        int32_t k = 0;
        if (job_map_object_number(out, table, 0, table->count + 1, &k) < 0) return -1;
        job_reserved_add(out, k);
    }
    int32_t parent = doc_page_tree_node_next(out);
    if (parent < 1) return -1;
    if (!job_set_page_parent(buf, parent)) return 0;
    int32_t node = 0;
    int m = job_map_object_number(out, table, 0, parent, &node);
    if (m < 0) return -1;
    if (m == 1) job_reserved_add(out, node);

    int32_t page_output = 0;
    if (job_map_object_number(out, table, tag, number, &page_output) < 0) return -1;
    int32_t forced = 0;
    if (job_written_has(out, page_output)) {
        // The same page again: a new page object that shares its resources.
        if (job_map_object_number(out, table, 0, table->count + 1, &forced) < 0) return -1;
        job_reserved_add(out, forced);
        page_output = forced;
    }

    // Copied pages can add up to far more than the engine's own pages: the
    // output is written out in large pieces rather than held whole.
    out_bound_buffer(out);
    int r = copy_tree(source, out, buf, skip, table, tag, true, forced);
    if (r < 0) return -1;
    if (!obj_take_id(out, table->count) || !doc_append_page(out, page_output)) return -1;
    return page_output;
}

void job_copy_info(DocContext* source, DocContext* out) {
    if (!doc_valid(source) || !doc_valid(out)) return;
    struct Pair { int key; char** field; } pairs[] = {
        {READER_INFO_TITLE, &out->info.title},       {READER_INFO_SUBJECT, &out->info.subject},
        {READER_INFO_AUTHOR, &out->info.author},     {READER_INFO_KEYWORDS, &out->info.keywords},
        {READER_INFO_CREATOR, &out->info.creator},   {READER_INFO_CREATION_DATE, &out->info.creation_date},
    };
    for (const Pair& p : pairs) {
        const char* value = source->rd.info[p.key];
        if (!value) continue;
        char* copy = util_strdup(out, value);
        if (!copy) continue;
        doc_free(out, *p.field);
        *p.field = copy;
    }
}

int32_t* job_page_object_numbers(DocContext* source) {
    if (!doc_valid(source)) return nullptr;
    const ReaderFields& rd = source->rd;
    int32_t count = std::max(rd.page_count, 0);
    auto* list = static_cast<int32_t*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(int32_t)));
    if (!list) return nullptr;
    int32_t k = 0;
    for (int32_t i = 0; i < count && i < rd.page_slots; ++i) {
        int32_t number = 0;
        if (rd.page_texts && rd.page_texts[i]) number = read_own_number(rd.page_texts[i], std::strlen(rd.page_texts[i]));
        if (number < 1 && rd.page_numbers) number = rd.page_numbers[i];
        if (number >= 1) list[k++] = number;
    }
    list[k] = 0;
    index_skip_list(source, list);
    return list;
}

// ---- page copy ------------------------------------------------------------------------

int page_copy_begin(PageCopy* pc, DocContext* source) {
    if (!pc) return 0;
    *pc = PageCopy();
    if (!doc_valid(source)) return 0;
    pc->source = source;
    pc->skip = job_page_object_numbers(source);
    if (!pc->skip) return 0;
    if (!job_copy_buffer_init(source, &pc->buf)) {
        std::free(pc->skip);
        pc->skip = nullptr;
        return 0;
    }
    return 1;
}

int page_copy_fork(PageCopy* pc, const PageCopy* from) {
    if (!pc) return 0;
    *pc = PageCopy();
    if (!from || !from->skip || !doc_valid(from->source) || !from->source->rd.image) return 0;
    pc->source = from->source;
    pc->skip = from->skip;
    pc->forked = true;
    if (!job_copy_buffer_init(pc->source, &pc->buf)) {
        pc->skip = nullptr;
        return 0;
    }
    return 1;
}

int page_copy_output(PageCopy* pc, DocContext* out, int32_t tag, int shared_table) {
    if (!pc || !pc->skip || !doc_valid(out)) return 0;
    page_copy_output_end(pc);
    pc->out = out;
    pc->tag = tag;
    if (shared_table) {
        pc->table = job_work_table_of(out);
        pc->own_table = false;
    } else {
        pc->table = job_work_table_new(out, JOB_WORK_TABLE_ONE_PAGE);
        pc->own_table = pc->table != nullptr;
    }
    return pc->table ? 1 : 0;
}

int32_t page_copy_page(PageCopy* pc, int32_t page) {
    if (!pc || !pc->skip || !pc->out || !pc->table) return -1;
    return job_copy_page(pc->source, pc->out, &pc->buf, page, pc->skip, pc->table, pc->tag);
}

void page_copy_output_end(PageCopy* pc) {
    if (!pc) return;
    if (pc->own_table) job_work_table_free(pc->table);
    pc->table = nullptr;
    pc->own_table = false;
    pc->out = nullptr;
}

void page_copy_end(PageCopy* pc) {
    if (!pc) return;
    page_copy_output_end(pc);
    if (pc->buf.owner) job_copy_buffer_free(&pc->buf);
    if (!pc->forked) {
        std::free(pc->skip);
        if (doc_valid(pc->source)) job_free_read_buffer(pc->source);
    }
    pc->skip = nullptr;
    pc->source = nullptr;
}
