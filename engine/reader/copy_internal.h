// copy_internal: what the copier's files share (copy.cpp: renumbering and
// the tree walk; copy_source.cpp: finding a source object and reading it;
// copy_piece.cpp: sources read in pieces).  Not part of the engine's
// interface.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/doc.h"
#include "engine/core/lex.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/reader_fields.h"
#include "engine/reader/copy.h"
#include "engine/reader/copy_record.h"

namespace copy_detail {

inline constexpr int64_t kReadSlack = 10240;
inline constexpr size_t kCopySlack = 16384;
inline constexpr int64_t kWindowChunk = 1 << 20;  // bytes a window reads at the least

inline bool is_white(unsigned char c) { return lex_is_white(c); }
inline bool is_digit(unsigned char c) { return lex_is_digit(c); }

inline int format_number(char* out, int64_t v) {
    char tmp[24];
    int n = 0;
    if (v <= 0) { out[0] = '0'; return 1; }
    while (v > 0 && n < 20) { tmp[n++] = static_cast<char>('0' + v % 10); v /= 10; }
    for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return n;
}

inline size_t skip_white(const char* s, size_t n, size_t i) {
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

inline Header parse_header(const char* s, size_t n) {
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

// Whether a line inside a literal string of a source object (whose text
// starting s stands at file offset base; -1: text that is not the source's
// own bytes) begins the object the table places there: the string runs on
// into that object instead of closing inside its own (see lex.h).
inline bool string_runs_on(DocContext* src, int64_t base, const char* s, size_t n, size_t at) {
    return base >= 0 && reader_string_runs_on(src, s, n, at, base + static_cast<int64_t>(at)) == 1;
}
// A walk that only finds where an object ends, its strings held to it.
struct EndVisit {
    DocContext* src;
    int64_t base;
    void name(size_t, size_t, int) {}
    void ref(const RefHit&) {}
    bool string_line(const char* s, size_t n, size_t at) { return string_runs_on(src, base, s, n, at); }
};
// A walk that ended in a literal string that does not close inside its
// object: at the next object's header, or at the end of the bytes (the
// file's end where they reach it).
inline bool string_left_open(const ScanResult& r) { return r.how == LEX_END_STRING || r.in_string; }

bool reflist_push(DocContext* ctx, JobRefList* l, int32_t v);
void reflist_free(DocContext* ctx, JobRefList* l);
// True when the source's table gives the object an offset inside the file.
bool source_has_object(DocContext* src, int64_t number);
bool is_page_object(DocContext* src, const int32_t* skip, int64_t number);
// Finds source object `number` (its header must name it): *at and *len
// give its bytes, *result how its text ended.
bool locate_object(DocContext* src, int32_t number, const char** at, size_t* len, ScanResult* result);
// The start of source object `number` in the source's memory image, when
// the image holds it and its header names it.
bool image_object_start(DocContext* src, int32_t number, const char** at, size_t* n);

// Where the data of a stream ends, and whether its /Length says so.
struct StreamExtent {
    size_t endstream = 0;  // position of the "endstream" that ends the data (n when none does; see below)
    bool fix = false;      // the dictionary's /Length is missing or does not give the data's length
    int64_t length = 0;    // with fix: the bytes between the EOL after "stream" and the EOL before "endstream"
    bool damaged = false;  // the data was cut short: the next object begins before any "endstream"
};
// For the stream of the object that starts at s (n bytes at hand; whole:
// they reach the end of the object's bytes), whose keyword "stream" stands
// at keyword_at and ends at past_keyword, depth the dictionaries still open
// there: when its /Length (direct, or the integer of the object it names)
// leads to an "endstream" after at most a few white bytes, the data ends
// there (the data is not searched).  Otherwise the data ends at the first
// "endstream" after the keyword, and, when the object's dictionary closes
// right before the keyword, fix is set with the length of the data up to
// it (up to n when none) -- unless the next object's header (or the table)
// comes first: the stream was cut, and is damaged, except where /Length
// ends the data before it with no more than what is left of "endstream
// endobj" after it (endstream is then that end, where no "endstream"
// stands).  With bytes not whole, n is given back where more are needed.
StreamExtent stream_data_end(DocContext* src, const char* s, size_t n, size_t keyword_at, size_t past_keyword,
                             int depth, bool whole = true);
// The integer held by source object `number` (the target of an indirect
// /Length), read where its own header proves it stands.
bool source_integer_object(DocContext* src, int64_t number, int64_t* value);

// The mark a reference to copy carries on the work stack when it was met
// below a /Resources (above every object number).
inline constexpr int32_t kBelowResources = 1 << 30;
static_assert(kBelowResources > JOB_MAX_OBJECT_NUMBER, "the mark must not be an object number");

// Where a walk of one object is inside the value of a /Resources key (of a
// page, a node, a form, a Type 3 font, an appearance).  Names and
// references come with the depth of the dictionaries open around them; the
// value lasts while they are deeper than the key, or, at its depth, until
// the next name there (the next key).
struct ResourcesValue {
    int depth = -1;  // of the /Resources key being read; -1 none
    // The shortest name name() need be told of: one as long as /Resources
    // while no value is read, every name while one is (the next key ends it).
    size_t gate = 10;
    void name(const char* s, size_t len, int at_depth) {
        if (depth >= 0) {
            if (at_depth > depth) return;
            depth = -1;
            gate = 10;
        }
        if (len >= 10 && lex_name_is(s, len, "/Resources", 10)) {
            depth = at_depth;
            gate = 0;
        }
    }
    bool holds(int at_depth) {
        if (depth < 0) return false;
        if (at_depth >= depth) return true;
        depth = -1;
        gate = 10;
        return false;
    }
};

// Renumbers the text of buf into buf->scratch and swaps.  own_number is the
// output number of the object itself.
struct Renumberer {
    static constexpr bool kShape = true;  // the walk follows the object's shape (lex_walk_out_of_shape)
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
    bool damaged = false;  // a reference names an object listed where the file has none
    enum { KeyOther, KeyParent, KeyBead } key = KeyOther;
    bool parent_done = false;
    bool stream_seen = false;  // the walk met the object's "stream" keyword
    int64_t base = -1;         // file offset of s (-1: a copy of the text)
    // The object was reached through a /Resources; mark: references pushed
    // onto refs from below one carry kBelowResources.
    bool below = false;
    bool mark = false;
    ResourcesValue res = {};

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

    // Replaces scratch bytes [a, b) by t.
    bool splice(size_t a, size_t b, const char* t, size_t tn) {
        const size_t tail = pos - b;
        const size_t need = a + tn + tail + 1;
        if (need > buf->scratch_capacity) {
            size_t cap = std::max(buf->scratch_capacity * 2, need + 1024);
            auto* q = static_cast<char*>(doc_realloc(buf->owner, buf->scratch, cap));
            if (!q) return false;
            buf->scratch = q;
            buf->scratch_capacity = cap;
        }
        std::memmove(buf->scratch + a + tn, buf->scratch + b, tail);
        std::memcpy(buf->scratch + a, t, tn);
        pos = a + tn + tail;
        return true;
    }
    // Writes `length` as the /Length of the stream dictionary emitted so far
    // (the object's text up to its keyword "stream" at keyword_at), in place
    // of the value the source gave, or as a key of its own when it had none.
    // A length object the value named is left as it is (other streams may
    // share it).
    bool fix_length(size_t keyword_at, int64_t length) {
        if (!emit_upto(keyword_at)) return false;
        const char* t = buf->scratch;
        const size_t open = lex_dict_open(t, pos, 0);
        if (open == LEX_NONE) return false;
        char text[40];
        size_t tn = 0;
        size_t a = open + 2, b = open + 2;
        const size_t v = lex_dict_value(t, pos, open, "/Length");
        if (v == LEX_NONE) {
            std::memcpy(text, " /Length ", 9);
            tn = 9;
        } else {
            a = v;
            b = lex_skip_entry_value(t, pos, v);
            if (v == 0 || !lex_is_white(static_cast<unsigned char>(t[v - 1]))) text[tn++] = ' ';
        }
        tn += static_cast<size_t>(format_number(text + tn, length));
        if (b < pos && lex_is_regular(static_cast<unsigned char>(t[b]))) text[tn++] = ' ';
        return splice(a, b, text, tn);
    }
    // The object's stream (the first "stream" keyword only: one met after
    // its data is no stream of this object's dictionary).
    size_t stream_end(const char* text, size_t n, size_t keyword_at, size_t past_keyword, int depth) {
        if (stream_seen) return lex_find_endstream(text, n, past_keyword);
        stream_seen = true;
        StreamExtent x = stream_data_end(src, text, n, keyword_at, past_keyword, depth);
        if (x.damaged) damaged = true;
        else if (x.fix && !failed && !fix_length(keyword_at, x.length)) failed = true;
        return x.endstream;
    }

    // The page's keys compare as they read (escapes decoded): a /Parent
    // written with escapes must not lead the copy into the source's tree.
    void name(size_t at, size_t len, int depth) {
        if (!below) res.name(s + at, len, depth);
        if (!check_keys || depth != 1) return;
        if (lex_name_is(s + at, len, "/Parent", 7, true)) key = parent_done ? KeyOther : KeyParent;
        else if (lex_name_is(s + at, len, "/B", 2)) key = KeyBead;
        else key = KeyOther;
    }
    // An "R" that ends no reference ("7 -1 R"): copied as written it would
    // name another object of the output.
    void loose_ref(size_t) { damaged = true; }
    bool string_line(const char* t, size_t n, size_t at) { return string_runs_on(src, base, t, n, at); }
    void ref(const RefHit& h) { ref_in(h, below || res.holds(h.depth)); }
    // A reference met below a /Resources when in_resources.
    void ref_in(const RefHit& h, bool in_resources) {
        if (failed) return;
        if (check_keys && h.depth == 1 && key == KeyParent) {
            // The page's own /Parent already holds the output node.
            parent_done = true;
            key = KeyOther;
            return;
        }
        bool drop = check_keys && h.depth == 1 && key == KeyBead;
        if (drop || !source_has_object(src, h.number)) {
            // Listed in use, but past the end of the file, or not listed
            // where the cross-reference chain is cut short (the lost section
            // may list it): the object the reference needs is lost, which no
            // null may stand in for.
            if (!drop && h.number <= JOB_MAX_OBJECT_NUMBER &&
                (src->rd.chain_cut || reader_object_listed(src, static_cast<int32_t>(h.number))))
                damaged = true;
            if (!emit_upto(h.num_at) || !emit("null", 4)) failed = true;
            done = h.end;
            return;
        }
        int32_t output = 0;
        int m = job_map_object_number(out, table, tag, static_cast<int32_t>(h.number), &output);
        if (m < 0) { failed = true; return; }
        if (!emit_number(h.num_at, h.num_len, h.gen_at, h.gen_len, output)) { failed = true; return; }
        if (is_page_object(src, skip, h.number)) {
            // Pages are named from annotations, actions, destinations and
            // beads (renumbered, not followed); one named from resources (a
            // font, an image, a graphics state) is damage: readers show the
            // page without that resource, the copy would point it at
            // another page, or at nothing.
            if (in_resources) damaged = true;
            return;
        }
        const int32_t item = static_cast<int32_t>(h.number) | (mark && in_resources ? kBelowResources : 0);
        if (refs && !job_written_has(out, output) && !reflist_push(out, refs, item)) failed = true;
    }
};

// References met by a walk, applied once the walk is known to have seen
// the object's whole text (a walk over too few bytes leaves no trace).
struct HitList {
    static constexpr bool kShape = true;  // the walk follows the object's shape (lex_walk_out_of_shape)
    static constexpr bool kInlineClose = true;  // the walk's hot loop (see lex_walk_object)
    // A reference met and whether it stands below a /Resources.
    struct Hit {
        RefHit h;
        bool resources;
    };
    DocContext* owner = nullptr;
    DocContext* src = nullptr;
    const char* text = nullptr;  // the bytes walked (for the names' spelling)
    ResourcesValue res = {};
    Hit* items = nullptr;
    size_t count = 0;
    size_t capacity = 0;
    bool failed = false;
    // The stream of the last walk whose /Length must be written anew
    // (stream_fix_at: its keyword "stream"; 0 none).
    size_t stream_fix_at = 0;
    int64_t stream_fix_length = 0;
    bool stream_seen = false;
    bool whole = true;     // the bytes of the walk reach the end of the file
    bool damaged = false;  // the stream of the last walk was cut short
    int64_t base = -1;     // file offset of the walked object's start

    // Before a walk of the object from its start.
    void begin(bool bytes_whole) {
        count = 0;
        stream_fix_at = 0;
        stream_seen = false;
        whole = bytes_whole;
        damaged = false;
        loose = false;
        res = ResourcesValue();
    }
    size_t stream_end(const char* s, size_t n, size_t keyword_at, size_t past_keyword, int depth) {
        if (stream_seen) return lex_find_endstream(s, n, past_keyword);
        stream_seen = true;
        StreamExtent x = stream_data_end(src, s, n, keyword_at, past_keyword, depth, whole);
        damaged = x.damaged;
        if (x.fix) {
            stream_fix_at = keyword_at;
            stream_fix_length = x.length;
        }
        return x.endstream;
    }
    // Only a name that may be /Resources, or one met while its value is
    // read, is looked at (out of line: the walk stays small and quick).
    void name(size_t at, size_t len, int depth) {
        if (len >= res.gate) resources_name(at, len, depth);
    }
    [[gnu::noinline]] void resources_name(size_t at, size_t len, int depth) {
        if (text) res.name(text + at, len, depth);
    }
    bool string_line(const char* s, size_t n, size_t at) { return string_runs_on(src, base, s, n, at); }
    // An "R" that ends no reference (see Renumberer::loose_ref).
    bool loose = false;
    void loose_ref(size_t) { loose = true; }
    void ref(const RefHit& h) {
        if (failed) return;
        if (count == capacity) {
            size_t cap = capacity ? capacity * 2 : 64;
            auto* p = static_cast<Hit*>(doc_realloc(owner, items, cap * sizeof(Hit)));
            if (!p) { failed = true; return; }
            items = p;
            capacity = cap;
        }
        items[count++] = Hit{h, res.holds(h.depth)};
    }
    void release() {
        doc_free(owner, items);
        items = nullptr;
        count = capacity = 0;
    }
};

// True for a source read in pieces (reader_new_source_piecewise).
bool piece_source(const DocContext* src);
// The integer held by source object `number` of a source read in pieces.
bool piece_integer_object(DocContext* src, int64_t number, int64_t* value);
// Copies source object `number` of a source read in pieces as output object
// own_output: 1 written, 0 when it cannot be read, -1 when memory runs out,
// -2 when it needs an object that the file does not hold.
// below: the object was reached through a /Resources.
int copy_piece_object(DocContext* src, DocContext* out, JobCopyBuffer* buf, HitList* hits, int32_t number,
                      JobRefList* refs, const int32_t* skip, JobWorkTable* table, int32_t tag,
                      int32_t own_output, bool below);

}  // namespace copy_detail
