// lex: the engine's one lexer of PDF raw text.
//
// Every routine works on bytes s[0..n) with an explicit end (NUL bytes are
// ordinary bytes here) and returns a position in 0..n; none reads outside
// the bytes it is given.  Literal strings are skipped with their nesting and
// escapes, hexadecimal strings to their ">", comments to the end of their
// line and stream data to its "endstream", so that nothing inside a string,
// a comment or a stream is ever taken for a key, a reference or "endobj".
// Keywords and keys compare exactly (PDF is case-sensitive).
//
// The reader of existing files, the raw object copier, the end-of-file writer
// and the resource merging all lex through here; the object model of
// engine/filelayer shares the character classes (lex_class.h).
//
// Ownership: nothing is allocated.  Failure values: a routine that finds
// nothing returns LEX_NONE (or false), never a position past n.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/lex_class.h"

constexpr size_t LEX_NONE = static_cast<size_t>(-1);
// Nesting of dictionaries and arrays that lex_skip_value follows; deeper
// values end at the limit (the lexer keeps no stack, so this bounds nothing
// but the counter).
constexpr int LEX_MAX_DEPTH = 1 << 20;

inline bool lex_is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool lex_is_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Past white space and comments from i.
size_t lex_skip_white(const char* s, size_t n, size_t i);
// At "(": past the balanced ")" (escapes honoured); n when it never closes.
size_t lex_skip_literal(const char* s, size_t n, size_t i);
// At "<" of a hexadecimal string: past its ">"; n when it never closes.
size_t lex_skip_hex(const char* s, size_t n, size_t i);
// At "%": to the end of the line (the CR or LF itself is not skipped).
size_t lex_skip_comment(const char* s, size_t n, size_t i);
// Past a run of regular bytes (a name's body, a number or a keyword).
size_t lex_skip_regular(const char* s, size_t n, size_t i);
// Position of the first "endstream" at or after i, or n.  Here and in the
// routines below "endstream" counts only where it ends a token (white
// space, a delimiter or the end of the bytes after it): "endstreamX" is
// data, or the damage of the stream's end.
size_t lex_find_endstream(const char* s, size_t n, size_t i);
// Where stream data whose /Length does not lead to "endstream" stops: at
// the first "endstream" at or after i (*cut false), unless the data was cut
// short and the next object begins first -- a header "N G obj" or the
// keyword "xref", "trailer" or "startxref", starting a token, after which
// the keyword "stream" (starting a token, whatever byte follows it) comes
// before any "endstream", or neither does: the objects that follow are
// whole, and the next "endstream" is a later stream's (*cut true, the
// position of that header or keyword).  Headers followed by an "endstream"
// before any "stream" are bytes of the data.
// n when the bytes end before that is told (*cut false), or, with a header
// seen and nothing after it, when whole is false (more bytes could hold
// its "endstream"; with whole true that header is the stop).
size_t lex_find_stream_stop(const char* s, size_t n, size_t i, bool whole, bool* cut);
// The two steps of lex_find_stream_stop: the first "endstream" or header
// or keyword of another part at or after i (*cut set for the latter), n
// when none; and from there, the first "endstream" (*end true) or keyword
// "stream" (*end false), n when none.
size_t lex_find_stream_candidate(const char* s, size_t n, size_t i, bool* cut);
size_t lex_find_stream_keyword(const char* s, size_t n, size_t i, bool* end);

// The same two steps over bytes s[0..n) that the file may go on after
// (more true): a token that the bytes after n could still make or unmake
// (one that reaches n, or whose following byte or, for a header, digits,
// white space, comment or "obj" would be there) is no answer yet: it comes
// back as LEX_HIT_OPEN at the position where the search must go on with
// more bytes.  With more false they answer as the two steps above.
enum LexStreamHit : int {
    LEX_HIT_NONE = 0,  // nothing at or after i (n returned)
    LEX_HIT_END = 1,   // an "endstream"
    LEX_HIT_NEXT = 2,  // a header or keyword of another part; the keyword "stream"
    LEX_HIT_OPEN = 3,  // undecided until the bytes after n are read
};
namespace lex_detail {
size_t stream_candidate(const char* s, size_t n, size_t i, bool more, int* hit);
size_t stream_keyword(const char* s, size_t n, size_t i, bool more, int* hit);
// Reads a header "N G obj" fed in pieces, for one longer than a window
// (long digit strings, white space or comments): feed() answers 1 (a
// header), 0 (none) or -1 (more bytes needed); finish() answers at the end
// of the file.  It reads as lex_read_header does.
struct HeaderFeed {
    int part = 0;  // 0 number, 1 white, 2 generation, 3 white, 4 "obj", 5 the byte after
    size_t got = 0;  // digits of the part, or letters of "obj", read
    bool comment = false;
    int feed(const char* s, size_t n);
    int finish() const { return part == 5 ? 1 : 0; }
};
// Reads a line fed in pieces from its first byte, as lex_line_object_text
// does: spaces and tabs, then "endobj" or a header.  feed() answers 1, 0 or
// -1 (more bytes needed); finish() answers at the end of the file.
struct ObjectLineFeed {
    int part = 0;  // 0 spaces and tabs, 1 "endobj", 2 the byte after it, 3 a header
    size_t blank = 0;  // spaces and tabs before the line's text
    size_t got = 0;  // letters of "endobj" read
    HeaderFeed header;
    int feed(const char* s, size_t n);
    int finish() const { return part == 2 ? 1 : part == 3 ? header.finish() : 0; }
};
}  // namespace lex_detail

// Bytes lex_find_stream_stop_in reads at a time, and the fewest it takes.
constexpr size_t LEX_STREAM_WINDOW = 64 * 1024;
constexpr size_t LEX_STREAM_WINDOW_MIN = 16;
// lex_find_stream_stop over a file read in windows through
// read(offset, buffer, bytes) -> bytes read (fewer only at the file's end),
// from the offset `from` of a file of `size` bytes: the offset of the stop,
// or -1 when the file holds none; the answer of the whole search
// (lex_find_stream_stop over the whole file, whole true) at every offset.
// A token is decided only in a window that holds it with the bytes that
// tell it (the byte before, for where a token starts; the byte after, for
// where it ends); one that reaches a window's end is searched again in the
// next window, which starts just before it.  A header longer than a window
// is read on in pieces.  `window` (clamped to LEX_STREAM_WINDOW_MIN ..
// LEX_STREAM_WINDOW) is for tests.
template <class Read>
int64_t lex_find_stream_stop_in(Read&& read, int64_t from, int64_t size, bool* cut, size_t window = LEX_STREAM_WINDOW)
{
    if (window > LEX_STREAM_WINDOW) window = LEX_STREAM_WINDOW;
    if (window < LEX_STREAM_WINDOW_MIN) window = LEX_STREAM_WINDOW_MIN;
    char buf[LEX_STREAM_WINDOW];
    int64_t header = -1;  // the next object's start, once seen
    *cut = false;
    // Whether the header starting at `at` (longer than a window) is whole.
    auto long_header = [&](int64_t at) {
        lex_detail::HeaderFeed h;
        while (at < size) {
            const size_t want = static_cast<size_t>(size - at < static_cast<int64_t>(window) ? size - at : window);
            size_t n = read(at, buf, want);
            if (n > want) n = want;
            const int r = h.feed(buf, n);
            if (r >= 0) return r == 1;
            if (n < want || n == 0) break;
            at += static_cast<int64_t>(n);
        }
        return h.finish() == 1;
    };
    for (int64_t pos = from < 0 ? 0 : from; pos < size;) {
        // The window keeps the bytes before pos that the search looks back
        // at: one (does a token start here?), three ("end" before "stream").
        const int64_t back = header < 0 ? 1 : 3;
        const int64_t base = pos > back ? pos - back : 0;
        const size_t want = static_cast<size_t>(size - base < static_cast<int64_t>(window) ? size - base : window);
        size_t n = read(base, buf, want);
        if (n > want) n = want;
        const bool more = n == want && base + static_cast<int64_t>(n) < size;
        size_t at = static_cast<size_t>(pos - base);
        if (n <= at) break;
        int hit = LEX_HIT_NONE;
        if (header < 0) {
            at = lex_detail::stream_candidate(buf, n, at, more, &hit);
            if (hit == LEX_HIT_END) return base + static_cast<int64_t>(at);
            if (hit == LEX_HIT_OPEN) {
                const int64_t k = base + static_cast<int64_t>(at);
                if (k > pos) {
                    pos = k;  // the next window starts just before the token
                    continue;
                }
                // A window from the token on does not hold it: a header
                // longer than a window.
                if (!long_header(k)) {
                    pos = k + 1;
                    continue;
                }
                header = pos = k;
                continue;
            }
            if (hit == LEX_HIT_NONE) {
                if (!more) break;
                pos = base + static_cast<int64_t>(n);
                continue;
            }
            header = base + static_cast<int64_t>(at);
        }
        at = lex_detail::stream_keyword(buf, n, at, more, &hit);
        if (hit == LEX_HIT_END) return base + static_cast<int64_t>(at);  // the headers were data
        if (hit == LEX_HIT_NEXT || !more) break;
        const int64_t next = hit == LEX_HIT_OPEN ? base + static_cast<int64_t>(at) : base + static_cast<int64_t>(n);
        // A window holds every keyword with the bytes around it: the search
        // always moves on.
        if (next <= pos) break;
        pos = next;
    }
    *cut = header >= 0;
    return header;
}
// Whether s[i..n), the bytes between the end of the data that a stream's
// /Length gives and the next object, can be no more than what is left of
// the stream's "endstream" and "endobj": at most LEX_STREAM_TAIL bytes, each
// white or a letter of those keywords.
constexpr size_t LEX_STREAM_TAIL = 32;
bool lex_stream_tail_only(const char* s, size_t n, size_t i);
// Whether the line that begins at i begins, past spaces and tabs, with
// "endobj" or an object header "N G obj": 1 yes, 0 no, -1 when bytes after
// n (with `more`) decide.  *text, when given, is where the line's text
// begins past its spaces and tabs (n when they run to n).
int lex_line_object_text(const char* s, size_t n, size_t i, bool more, size_t* text = nullptr);
// Whether a line whose end of line (CR or LF) lies in s[from, to) begins
// its text before `to` with "endobj" or an object header (lex_line_object_text):
// the text of an object standing in stream data whose length had to be
// searched for.  Such data cannot be told from a stream that lost its end
// followed by other objects' bytes.  Bytes up to n (the end of the file)
// may be read to tell a header.
bool lex_data_holds_object_text(const char* s, size_t n, size_t from, size_t to);
// lex_data_holds_object_text over a file of `size` bytes read in windows
// through read(offset, buffer, bytes) -> bytes read (fewer only at the
// file's end): the answer of the whole check at every offset.  A line that
// reaches a window's end before it is told is read on from its end of line;
// the next window starts after that end of line.  `window` (clamped to
// LEX_STREAM_WINDOW_MIN .. LEX_STREAM_WINDOW) is for tests.
template <class Read>
bool lex_data_holds_object_text_in(Read&& read, int64_t from, int64_t to, int64_t size,
                                   size_t window = LEX_STREAM_WINDOW)
{
    if (window > LEX_STREAM_WINDOW) window = LEX_STREAM_WINDOW;
    if (window < LEX_STREAM_WINDOW_MIN) window = LEX_STREAM_WINDOW_MIN;
    if (to > size) to = size;
    char buf[LEX_STREAM_WINDOW];
    auto fill = [&](int64_t at) {
        const size_t want = static_cast<size_t>(size - at < static_cast<int64_t>(window) ? size - at : window);
        size_t n = read(at, buf, want);
        return n > want ? want : n;
    };
    // The line beginning at `at`, fed window by window until it is told.
    auto long_line = [&](int64_t at) {
        lex_detail::ObjectLineFeed f;
        const int64_t line = at;
        int r = -1;
        while (at < size && r < 0) {
            const size_t n = fill(at);
            if (n == 0) break;
            r = f.feed(buf, n);
            at += static_cast<int64_t>(n);
        }
        if (r < 0) r = f.finish();
        return r == 1 && line + static_cast<int64_t>(f.blank) < to;
    };
    for (int64_t pos = from < 0 ? 0 : from; pos < to;) {
        const size_t n = fill(pos);
        if (n == 0) break;
        const bool more = pos + static_cast<int64_t>(n) < size;
        const size_t stop = static_cast<size_t>(to - pos < static_cast<int64_t>(n) ? to - pos : n);
        int64_t next = pos + static_cast<int64_t>(n);
        for (size_t i = 0; i < stop; ++i) {
            if (buf[i] != '\n' && buf[i] != '\r') continue;
            size_t text = 0;
            const int r = lex_line_object_text(buf, n, i + 1, more, &text);
            if (r < 0) {
                if (long_line(pos + static_cast<int64_t>(i) + 1)) return true;
                next = pos + static_cast<int64_t>(i) + 1;
                break;
            }
            if (r == 1 && pos + static_cast<int64_t>(text) < to) return true;
        }
        pos = next;
    }
    return false;
}
// Skips one value at i (after white space): a dictionary or array with all
// it holds, a string, a name, a number or a keyword.  A reference "N G R"
// is three values.  Always moves at least one byte unless i >= n.
size_t lex_skip_value(const char* s, size_t n, size_t i);

// The keyword (a run of regular bytes) at i equals kw.
bool lex_keyword_at(const char* s, size_t n, size_t i, const char* kw);

// Names.  In a name, "#" and two hexadecimal digits stand for one byte (so
// "/Res#6furces" is the name /Resources); a "#" without two such digits
// stands for itself and a "#00" for nothing, as the object model reads
// names.  Names are compared as they read, never as they are written; the
// bytes of a name are only decoded when it is at least two bytes longer
// than the key it is compared with (an escape is three bytes for at most
// one) and its first letter is the key's or begins an escape.
namespace lex_detail {
bool escaped_name_is(const char* s, size_t len, const char* key, size_t klen, bool fold);
bool same_folded(const char* s, const char* key, size_t n);
inline char fold_letter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace lex_detail
// The name written at s[0..len) (its "/" included) reads as `key` (a name
// with its "/", klen bytes, written without escapes); with fold, ASCII
// letters compare without regard to case.
inline bool lex_name_is(const char* s, size_t len, const char* key, size_t klen, bool fold = false)
{
    if (len == klen) return fold ? lex_detail::same_folded(s, key, klen) : std::memcmp(s, key, klen) == 0;
    if (len < klen + 2 || klen < 2) return false;
    const bool first = fold ? lex_detail::fold_letter(s[1]) == lex_detail::fold_letter(key[1]) : s[1] == key[1];
    return (first || s[1] == '#') && lex_detail::escaped_name_is(s, len, key, klen, fold);
}
// The name at i (a "/" and its regular bytes) reads as `key`.
bool lex_name_at(const char* s, size_t n, size_t i, const char* key, bool fold = false);
// Decodes the name written at s[0..len) into out (at most cap bytes kept);
// the number of bytes it reads as (which may exceed cap).
size_t lex_name_decode(const char* s, size_t len, char* out, size_t cap);
// An unsigned decimal integer at i (capped at 2^40): true, *value and
// *next set; false when no digit stands at i or the token goes on with
// other regular bytes (as in "12.5" or "12abc").
bool lex_read_uint(const char* s, size_t n, size_t i, int64_t* value, size_t* next);
// The value of a decimal text (digits with at most one "."; no sign, no
// exponent), correctly rounded and locale-independent: the double nearest to
// the number written, so that writing it back in its shortest form gives the
// text again.  Too large: HUGE_VAL; too small: 0; no digits: 0.
double lex_decimal_value(const char* s, size_t n);
// The value of digits[0..n) (decimal digits, no point) times 10^exp10,
// correctly rounded: a reader that keeps only a bounded number of a long
// number's digits passes those and the scale.  Too large: HUGE_VAL; too
// small: 0; no digits: 0.
double lex_scaled_decimal_value(const char* digits, size_t n, int exp10);
// A signed number (integer or real) at i.
bool lex_read_real(const char* s, size_t n, size_t i, double* value, size_t* next);
// A reference "N G R" at i: true with the object number (1..2^40) and the
// position past "R".
bool lex_read_ref(const char* s, size_t n, size_t i, int64_t* number, size_t* next);
// The same, also for object number 0 (which names no object: a reference
// the format reads as null).
bool lex_read_ref_any(const char* s, size_t n, size_t i, int64_t* number, size_t* next);

// The object header "N G obj" at i (after white space): true with the
// number, generation and the position past "obj".
bool lex_read_header(const char* s, size_t n, size_t i, int64_t* number, int64_t* generation, size_t* body);
// The position of the header "number generation obj" (any generation when
// generation is -1) that starts a token nearest to `center`, or n when
// none is in s[0..n).  Finds an object whose recorded offset is a few
// bytes off.
size_t lex_find_header_near(const char* s, size_t n, int64_t number, int64_t generation, size_t center);
// Whether the end of a file, from i (just past a "startxref" keyword) to n,
// holds part of a revision written after that startxref's section: past
// its number, the keyword "xref" or "trailer" or an object header
// "N G obj".  White space, NUL bytes, comments ("%%EOF") and other bytes
// after it are no revision.  A file cut short before the last "startxref"
// of its newest revision shows it this way.
bool lex_revision_follows(const char* s, size_t n, size_t i);

// How an object's text ends.
enum LexObjectEnd : int {
    LEX_END_ENDOBJ = 0,   // at its "endobj"
    LEX_END_NEXT = 1,     // at the header of the next object (no "endobj")
    LEX_END_DATA = 2,     // at the end of the bytes
    LEX_END_CUT = 3,      // where stream data ends without its "endstream"
                          // (a visitor's stream_end said so; in_stream set)
    LEX_END_STRING = 4,   // where a literal string still open runs into
                          // another object (a visitor's string_line said so)
};
// The real end of an object whose body starts at `body`: past its "endobj"
// (*how LEX_END_ENDOBJ), at the next "N G obj" (LEX_END_NEXT) or n
// (LEX_END_DATA); *in_stream (when given) is true when the bytes ended in
// stream data.
size_t lex_object_end(const char* s, size_t n, size_t body, int* how, bool* in_stream = nullptr);

// The first "<<" of an object text from i (strings and comments skipped),
// before any "stream" or "endobj"; LEX_NONE when there is none.
size_t lex_dict_open(const char* s, size_t n, size_t i);
// Past the ">>" that closes the dictionary opening at `open`; LEX_NONE when
// it never closes.
size_t lex_dict_end(const char* s, size_t n, size_t open);
// The position of key (a name with its "/", e.g. "/Pages", written without
// escapes) in the dictionary opening at `open`, direct keys only, a key
// written with escapes found by what it reads as (its written length is
// then longer than the key's: step over it with lex_skip_regular);
// LEX_NONE when absent.
size_t lex_dict_key(const char* s, size_t n, size_t open, const char* key);
// The position of the value of that key; LEX_NONE when absent.
size_t lex_dict_value(const char* s, size_t n, size_t open, const char* key);
// Past the value at i, a reference "N G R" taken as one value; i itself
// (after white space) when the dictionary closes there, the key having no
// value.
size_t lex_skip_entry_value(const char* s, size_t n, size_t i);

// Deepest nesting that lex_closes_in_kind follows.
constexpr int LEX_KIND_DEPTH = 1024;
// Whether the dictionary or array opening at `open` closes with each
// dictionary inside ended by ">>" and each array by "]" (the routines above
// count both kinds as one depth, so a stray "]" in a dictionary can end it
// early for them while a parser that tells the kinds apart reads on): true
// with *end (when given) past the close.  A close of the other kind, bytes
// that end first, or nesting deeper than LEX_KIND_DEPTH give false.
bool lex_closes_in_kind(const char* s, size_t n, size_t open, size_t* end);

// Walks the tokens of an object body from `from` and calls v.name(at, len,
// depth) for each name and v.ref(hit) for each reference "N G R"; stops past
// "endobj", before a second object header, or at n (or at "stream" for a
// visitor that declares kStopAtStream).  Depth counts open dictionaries.
// Stream data is stepped over to the first "endstream" after the keyword
// "stream", unless the visitor declares
// v.stream_end(s, n, keyword_at, past_keyword, depth): it then says where
// the data ends (the position of its "endstream", or n when none ends it),
// so that a visitor that knows the stream's length need not search the data.
// A position before n where no "endstream" stands ends the walk there
// (LEX_END_CUT): the stream lost its "endstream" and what follows is the
// next object's.
// A visitor that declares v.string_line(s, n, at) holds literal strings to
// their own object: each line inside a string that begins with an object
// header "N G obj" (at: the header's first digit) is given to it, and where
// it answers true (the reader knows another object to begin there) the
// walk ends at that line (LEX_END_STRING); a string still open at n ends
// the walk with in_string set (LEX_END_DATA).  A string that closes keeps
// the lines it holds, whatever they read as.
// An "R" that does not end a reference of two unsigned integers (as in
// "7 -1 R" or "7.0 0 R": no object of the file), and a keyword that holds
// an "R" without being one ("7 0$R"), are told to a visitor that declares
// v.loose_ref(at).
struct LexRef {
    size_t num_at, num_len, gen_at, gen_len, end;
    int64_t number;
    int depth;
};
// For a visitor that declares kShape, the walk also follows dictionaries
// and arrays in their own kinds (the innermost 64 of them): mixed
// is set where a dictionary is closed by "]", an array by ">>", or either
// close comes with nothing open; open counts the dictionaries and arrays
// still open where the walk ended (at "stream", "endobj", the next header
// or the end of the bytes).  An object with either is damaged for a reader
// that tells the kinds apart: its text reads as something else there.
// It also pairs each dictionary's keys with their values: unpaired is set
// where anything but a name stands where a key belongs (a number, a
// string, a dictionary, an array, a keyword: a reference that lost its "R"
// or its generation, a key that lost its slash or was deleted) or a key has
// no value before ">>".  A reference "N G R" is one value.  Readers pair
// such a dictionary each their own way (a key skipped, a key made up, the
// rest of the dictionary dropped), so its keys are not the ones it was
// written with.
struct LexWalk {
    int how = LEX_END_DATA;
    size_t end = 0;
    bool in_stream = false;
    bool in_string = false;  // LEX_END_DATA inside a literal string (see string_line)
    bool mixed = false;
    int open = 0;
    // A keyword that is no value of an object body (true, false, null, R,
    // obj, stream, endobj): "6 0 P" for a reference, "[tream" for "stream".
    bool stray_keyword = false;
    // A dictionary whose keys and values do not pair (see above).
    bool unpaired = false;
};
// Whether the walk found the object's text out of shape: dictionaries and
// arrays out of kind or still open where it ended, a stray keyword, or a
// dictionary whose keys and values do not pair.
inline bool lex_walk_out_of_shape(const LexWalk& r)
{
    return r.mixed || r.open > 0 || r.stray_keyword || r.unpaired;
}

namespace lex_detail {
struct IntTok {
    size_t at = 0;
    size_t len = 0;
    int64_t value = -1;
};
size_t read_int_token(const char* s, size_t n, size_t i, IntTok* t);

// lex_skip_literal that also hands at_line(position) each line inside the
// string that begins with an object header: *how 0 closed (past its ")"),
// 1 still open at n (n), 2 at_line answered true (that line's position).
// The bytes that skip_literal_lines stops at: a backslash, a parenthesis,
// and the line ends after which a header may begin.  One table look-up per
// byte keeps the walk over long strings as cheap as a plain skip.
struct LiteralStops {
    bool stop[256] = {};
    constexpr LiteralStops()
    {
        stop[static_cast<unsigned char>('\\')] = true;
        stop[static_cast<unsigned char>('(')] = true;
        stop[static_cast<unsigned char>(')')] = true;
        stop[static_cast<unsigned char>('\n')] = true;
        stop[static_cast<unsigned char>('\r')] = true;
    }
};
inline constexpr LiteralStops kLiteralStops{};

template <class AtLine>
size_t skip_literal_lines(const char* s, size_t n, size_t i, AtLine&& at_line, int* how)
{
    int64_t depth = 0;
    while (i < n) {
        if (!kLiteralStops.stop[static_cast<unsigned char>(s[i])]) {
            ++i;
            continue;
        }
        const char c = s[i];
        if (c == '\\') { i += 2; continue; }
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) { *how = 0; return i + 1; }
        } else if ((c == '\n' || c == '\r') && i + 1 < n && lex_is_digit(static_cast<unsigned char>(s[i + 1])) &&
                   lex_read_header(s, n, i + 1, nullptr, nullptr, nullptr) && at_line(i + 1)) {
            *how = 2;
            return i + 1;
        }
        ++i;
    }
    *how = 1;
    return n;
}

// true, false and null: the keywords an object body holds as values.
inline bool is_value_keyword(const char* p, size_t len)
{
    return (len == 4 && (std::memcmp(p, "true", 4) == 0 || std::memcmp(p, "null", 4) == 0)) ||
           (len == 5 && std::memcmp(p, "false", 5) == 0);
}

// How a shape walk pairs a dictionary's keys and values, one step per
// token: the state after a token of each kind, kPairBad set where the
// token stands out of place.
enum : uint8_t { kNoDict, kKey, kValue, kAfterNumber, kAfterGeneration };
constexpr uint8_t kPairState = 0x7f;
constexpr uint8_t kPairBad = 0x80;
enum : int { kTokName, kTokInteger, kTokR, kTokOther };
inline constexpr uint8_t kPairNext[4][5] = {
    // kNoDict, kKey, kValue, kAfterNumber, kAfterGeneration
    {kNoDict, kValue, kKey, kValue, kValue | kPairBad},                     // a name
    {kNoDict, kKey | kPairBad, kAfterNumber, kAfterGeneration, kKey | kPairBad},  // an integer
    {kNoDict, kKey | kPairBad, kKey | kPairBad, kKey | kPairBad, kKey},     // the "R" of "N G R"
    {kNoDict, kKey | kPairBad, kKey, kKey | kPairBad, kKey | kPairBad},     // any other value
};
}  // namespace lex_detail

template <class Visitor>
LexWalk lex_walk_object(const char* s, size_t n, size_t from, Visitor& v)
{
    using lex_detail::is_value_keyword;
    using lex_detail::IntTok;
    LexWalk r;
    IntTok prev2, prev1;
    int depth = 0;
    size_t i = from;
    // Only the values tell whether the tokens before an "R" or "obj" are
    // integers; their places are read only then.
    auto reset = [&] { prev2.value = -1; prev1.value = -1; };
    // A visitor that declares kShape has the object's shape followed (see
    // LexWalk): the kinds of the innermost 64 open dictionaries and arrays,
    // one bit each (set: array), deeper ones only counted.
    constexpr bool shape = requires { Visitor::kShape; };
    uint64_t kinds = 0;
    int nest = 0;
    // Where the innermost dictionary is between its keys and values: a key,
    // its value, or, after an integer value, the generation and the "R"
    // that would make it a reference (see lex_detail::kPairNext); kNoDict
    // while the innermost container is no dictionary whose kind is kept (an
    // array, the object's top, one deeper than 64).  pair_bad gathers the
    // steps that found a token out of place (bit 7).
    using namespace lex_detail;
    uint8_t pair = kNoDict;
    uint8_t pair_bad = 0;
    auto step = [&](int token) {
        if constexpr (shape) {
            if (pair == kNoDict) return;  // most tokens: array members
            const uint8_t t = kPairNext[token][pair];
            pair_bad |= t;
            pair = t & kPairState;
        }
    };
    // Whether the object's own dictionary closed right after its key
    // /Length: the one key without a value a copy mends, when a stream
    // follows (it writes the data's length there).
    bool bare_length = false;
    // The key written right before the ">>" at `close` (white space
    // between them) is /Length.
    auto length_key_before = [&](size_t close) {
        size_t e = close;
        while (e > from && lex_is_white(static_cast<unsigned char>(s[e - 1]))) --e;
        size_t k = e;
        while (k > from && lex_is_regular(static_cast<unsigned char>(s[k - 1]))) --k;
        return k > from && s[k - 1] == '/' && lex_name_is(s + k - 1, e - k + 1, "/Length", 7);
    };
    auto open_kind = [&](uint64_t array) {
        if constexpr (shape) {
            step(kTokOther);  // a dictionary or array is a value
            if (nest < 64) kinds = (kinds << 1) | array;
            ++nest;
            pair = nest <= 64 && !array ? kKey : kNoDict;
        }
    };
    auto close_kind = [&](uint64_t array) {
        if constexpr (shape) {
            if (nest == 0) {
                r.mixed = true;
                return;
            }
            // A key without its value, or an integer after an integer value
            // where a key belongs ("/Parent 3 0 >>").
            if (!array && (pair == kValue || pair == kAfterGeneration)) {
                if (pair == kValue && nest == 1 && length_key_before(i))
                    bare_length = true;
                else
                    pair_bad = kPairBad;
            }
            if (--nest < 64) {
                if ((kinds & 1) != array) r.mixed = true;
                kinds >>= 1;
            }
            // The closed container was its dictionary's value.
            pair = nest > 0 && nest <= 64 && (kinds & 1) == 0 ? kKey : kNoDict;
        }
    };
    // The same close, inlined in the walk of a visitor that declares
    // kInlineClose (where the visitor's own steps are few, the walk is
    // quicker so; elsewhere the compiler keeps close_kind out of line).
    auto close_inline = [&](uint64_t array) __attribute__((always_inline)) {
        if constexpr (shape) {
            if (nest == 0) {
                r.mixed = true;
                return;
            }
            // A key without its value, or an integer after an integer value
            // where a key belongs ("/Parent 3 0 >>").
            if (!array && (pair == kValue || pair == kAfterGeneration)) {
                if (pair == kValue && nest == 1 && length_key_before(i))
                    bare_length = true;
                else
                    pair_bad = kPairBad;
            }
            if (--nest < 64) {
                if ((kinds & 1) != array) r.mixed = true;
                kinds >>= 1;
            }
            // The closed container was its dictionary's value.
            pair = nest > 0 && nest <= 64 && (kinds & 1) == 0 ? kKey : kNoDict;
        }
    };
    auto close = [&](uint64_t array) {
        if constexpr (requires { Visitor::kInlineClose; }) close_inline(array);
        else close_kind(array);
    };
    auto done = [&](int how, size_t end) {
        r.how = how;
        r.end = end;
        r.open = nest;
        // A /Length without a value in a dictionary that no stream follows.
        r.unpaired = (pair_bad & kPairBad) != 0 || bare_length;
        return r;
    };
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (lex_is_white(c)) { ++i; continue; }
        switch (c) {
        case '%':
            i = lex_skip_comment(s, n, i);
            continue;
        case '(':
            step(kTokOther);
            if constexpr (requires { v.string_line(s, n, i); }) {
                int open = 0;
                i = lex_detail::skip_literal_lines(s, n, i, [&](size_t at) { return v.string_line(s, n, at); }, &open);
                if (open == 2) return done(LEX_END_STRING, i);
                if (open == 1) { r.in_string = true; return done(LEX_END_DATA, n); }
            } else {
                i = lex_skip_literal(s, n, i);
            }
            reset();
            continue;
        case '<':
            if (i + 1 < n && s[i + 1] == '<') { ++depth; open_kind(0); i += 2; }
            else { step(kTokOther); i = lex_skip_hex(s, n, i); }
            reset();
            continue;
        case '>':
            if (i + 1 < n && s[i + 1] == '>') { if (depth > 0) --depth; close(0); i += 2; }
            else { step(kTokOther); ++i; }
            reset();
            continue;
        case '[': case ']':
            if (c == '[') open_kind(1);
            else close(1);
            ++i;
            reset();
            continue;
        case '{': case '}': case ')':
            step(kTokOther);
            ++i;
            reset();
            continue;
        case '/': {
            size_t j = lex_skip_regular(s, n, i + 1);
            step(kTokName);
            v.name(i, j - i, depth);
            reset();
            i = j;
            continue;
        }
        default:
            break;
        }
        IntTok t;
        size_t j = lex_detail::read_int_token(s, n, i, &t);
        if (t.value >= 0) {
            prev2 = prev1;
            prev1 = t;
            step(kTokInteger);
        } else if (t.len == 1 && s[i] == 'R') {
            if (prev2.value >= 0 && prev1.value >= 0) {
                LexRef hit{prev2.at, prev2.len, prev1.at, prev1.len, j, prev2.value, depth};
                v.ref(hit);
                step(kTokR);
            } else {
                if constexpr (requires { v.loose_ref(i); }) v.loose_ref(i);
                step(kTokOther);
            }
            reset();
        } else if (t.len == 6 && std::memcmp(s + i, "stream", 6) == 0) {
            // A visitor that looks only at the object's syntax stops here.
            if constexpr (requires { Visitor::kStopAtStream; }) {
                r.in_stream = true;
                return done(LEX_END_DATA, j);
            }
            // Nothing may stay open before a stream's data.
            if (nest > 0) r.mixed = true;
            bare_length = false;
            size_t e = n;
            if constexpr (requires { v.stream_end(s, n, i, j, depth); }) e = v.stream_end(s, n, i, j, depth);
            else e = lex_find_endstream(s, n, j);
            if (e >= n) { r.in_stream = true; return done(LEX_END_DATA, n); }
            if (n - e < 9 || std::memcmp(s + e, "endstream", 9) != 0) {
                r.in_stream = true;
                return done(LEX_END_CUT, e);
            }
            i = e + 9;
            reset();
            continue;
        } else if (t.len == 6 && std::memcmp(s + i, "endobj", 6) == 0) {
            return done(LEX_END_ENDOBJ, j);
        } else if (t.len == 3 && std::memcmp(s + i, "obj", 3) == 0 && prev2.value >= 0 && prev1.value >= 0) {
            return done(LEX_END_NEXT, prev2.at);
        } else {
            // A keyword that begins or ends with an "R" glued to a stray
            // byte ("0$R" in "7 0$R", "R$"): no keyword of an object body
            // does, so this is a reference written out of shape.  Only the
            // two ends are looked at, which costs nothing on true, false,
            // null and reals.
            if constexpr (requires { v.loose_ref(i); }) {
                if (s[i] == 'R' || s[j - 1] == 'R') v.loose_ref(i);
            }
            if constexpr (shape) {
                if (lex_is_alpha(c) && !is_value_keyword(s + i, j - i)) r.stray_keyword = true;
            }
            step(kTokOther);
            reset();
        }
        i = j;
    }
    return done(LEX_END_DATA, n);
}
