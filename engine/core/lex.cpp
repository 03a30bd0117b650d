// lex: the engine's one lexer of PDF raw text (see lex.h).
#include "engine/core/lex.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

namespace {

// Cap on every integer these readers build: once the running value reaches 2^40 / 10
// (109951162777), the next digit makes it exactly 2^40 and it stays there. Below that point v * 10
// + 9 is at most 1099511627769, so values never exceed 2^40 and int64 arithmetic cannot overflow.
constexpr int64_t kNumberCap = int64_t(1) << 40;

// The cast to unsigned char makes bytes above 127 reach the classifiers as 128..255 rather than as
// negative values.
bool is_white(const char* s, size_t i) { return lex_is_white(static_cast<unsigned char>(s[i])); }
bool is_regular(const char* s, size_t i) { return lex_is_regular(static_cast<unsigned char>(s[i])); }

// Visitor with empty callbacks, for walks where only the end of the object is wanted
// (lex_object_end).
struct NoVisit {
    void name(size_t, size_t, int) {}
    void ref(const LexRef&) {}
};

}  // namespace

// Reads one token at i and returns the index after it. The value is the saturated digit value, or
// -1 when the token is not all digits. For example, "12 " gives value 12 and len 2, "12.5" gives
// value -1 and len 4, and a delimiter at i gives len 0 and value -1.
size_t lex_detail::read_int_token(const char* s, size_t n, size_t i, IntTok* t)
{
    // One pass: the leading digits with their value, then the rest of the
    // token, if any (which makes it no integer).
    size_t j = i;
    int64_t v = 0;
    while (j < n && lex_is_digit(static_cast<unsigned char>(s[j]))) {
        v = v >= kNumberCap / 10 ? kNumberCap : v * 10 + (s[j] - '0');
        ++j;
    }
    bool digits = j > i;
    // A regular byte right after the digits, such as '.' or a letter, makes the token no integer.
    // The rest of the run is skipped so that len still covers the whole token.
    if (j < n && is_regular(s, j)) {
        digits = false;
        j = lex_skip_regular(s, n, j);
    }
    t->at = i;
    t->len = j - i;
    t->value = digits ? v : -1;
    return j;
}

// Stops at the line break without consuming it; lex_skip_white then takes the break as white
// space.
size_t lex_skip_comment(const char* s, size_t n, size_t i)
{
    while (i < n && s[i] != '\r' && s[i] != '\n') ++i;
    return i;
}

size_t lex_skip_white(const char* s, size_t n, size_t i)
{
    while (i < n) {
        if (is_white(s, i)) ++i;
        else if (s[i] == '%') i = lex_skip_comment(s, n, i);
        else break;
    }
    return i;
}

// Expects i at '('. The depth counts nested parentheses, and a backslash steps over the byte after
// it, so "\)" does not close. For "(a(b)c)" at 0 the result is 7. An unbalanced string gives n,
// and so does a backslash as the last byte, because i passes n and the loop ends.
size_t lex_skip_literal(const char* s, size_t n, size_t i)
{
    int64_t depth = 0;
    while (i < n) {
        char c = s[i];
        if (c == '\\') { i += 2; continue; }
        if (c == '(') ++depth;
        else if (c == ')' && --depth == 0) return i + 1;
        ++i;
    }
    return n;
}

// Does not check that s[i] is '<'. The result is the index after the first '>' from i, or n when
// there is none.
size_t lex_skip_hex(const char* s, size_t n, size_t i)
{
    if (i >= n) return n;
    const void* gt = std::memchr(s + i, '>', n - i);
    return gt ? static_cast<size_t>(static_cast<const char*>(gt) - s) + 1 : n;
}

size_t lex_skip_regular(const char* s, size_t n, size_t i)
{
    while (i < n && is_regular(s, i)) ++i;
    return i;
}

size_t lex_find_endstream(const char* s, size_t n, size_t i)
{
    static const char kKey[] = "endstream";
    while (i + 9 <= n) {
        // The searched length is n - i - 8, so any 'e' found has the nine bytes of "endstream"
        // within n. The match must end a token, but the bytes before it are not checked.
        const void* hit = std::memchr(s + i, 'e', n - i - 8);
        if (!hit) return n;
        i = static_cast<size_t>(static_cast<const char*>(hit) - s);
        if (std::memcmp(s + i, kKey, 9) == 0 && (i + 9 == n || !is_regular(s, i + 9))) return i;
        ++i;
    }
    return n;
}

namespace {

// Whether the keyword kw (len bytes) stands at k, ending a token: 1 yes,
// 0 no, -1 when bytes after n (with more) decide.
int keyword_state(const char* s, size_t n, size_t k, const char* kw, size_t len, bool more)
{
    // have is the number of bytes left from k. For example, "endst" at the very end gives -1 when
    // more bytes may follow and 0 otherwise.
    const size_t have = n - k;
    if (have < len) return more && std::memcmp(s + k, kw, have) == 0 ? -1 : 0;
    if (std::memcmp(s + k, kw, len) != 0) return 0;
    // "objx" is a longer token and gives 0. A keyword that ends exactly at n stays undecided when
    // more may follow, because the next byte could extend the token.
    if (have > len) return is_regular(s, k + len) ? 0 : 1;
    return more ? -1 : 1;
}

// Whether the header "N G obj" stands at the digit at k, as
// lex_read_header reads it: 1 yes, 0 no, -1 when bytes after n (with more)
// decide (its digits, white space or comment, or "obj" reach n).
int header_state(const char* s, size_t n, size_t k, bool more)
{
    // open is the answer whenever the text runs out mid-header: -1 when more bytes may follow,
    // else 0. For example, "12 0 obj " gives 1, "12 0 ob" at n gives open, and "12a 0 obj" gives
    // 0.
    const int open = more ? -1 : 0;
    size_t j = k;
    for (int part = 0; part < 2; ++part) {
        if (j >= n || !lex_is_digit(static_cast<unsigned char>(s[j]))) return 0;
        while (j < n && lex_is_digit(static_cast<unsigned char>(s[j]))) ++j;
        if (j == n) return open;
        if (is_regular(s, j)) return 0;
        // The skip also passes comments, matching lex_read_header. A delimiter such as '/' right
        // after a number is not skipped, and the digit test of the next part then fails.
        j = lex_skip_white(s, n, j);
        if (j == n) return open;
    }
    return keyword_state(s, n, j, "obj", 3, more);
}

}  // namespace

// Looks from i for the first place where stream data could stop. "endstream" is tried even inside
// a token and is checked before any other keyword, so an 'e' never starts xref, trailer or
// startxref. The other keywords and "N G obj" headers count only when they start a token. The hit
// is END, NEXT or OPEN (undecided), and n with NONE means nothing was found.
size_t lex_detail::stream_candidate(const char* s, size_t n, size_t i, bool more, int* hit)
{
    *hit = LEX_HIT_NONE;
    for (size_t k = i; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(s[k]);
        int state = 0;
        if (c == 'e') {
            state = keyword_state(s, n, k, "endstream", 9, more);
            if (state == 0) continue;
            *hit = state > 0 ? LEX_HIT_END : LEX_HIT_OPEN;
            return k;
        }
        if (c != 'x' && c != 't' && c != 's' && !lex_is_digit(c)) continue;
        if (k > 0 && is_regular(s, k - 1)) continue;  // inside a token
        if (c == 'x') state = keyword_state(s, n, k, "xref", 4, more);
        else if (c == 't') state = keyword_state(s, n, k, "trailer", 7, more);
        else if (c == 's') state = keyword_state(s, n, k, "startxref", 9, more);
        else state = header_state(s, n, k, more);
        if (state == 0) continue;
        *hit = state > 0 ? LEX_HIT_NEXT : LEX_HIT_OPEN;
        return k;
    }
    return n;
}

// The result is the next "endstream", or the next "stream" that starts a token. The byte after
// "stream" is not checked.
size_t lex_detail::stream_keyword(const char* s, size_t n, size_t i, bool more, int* hit)
{
    // A later stream shows itself by its keyword "stream" starting a token,
    // whatever byte a damaged file puts after it.
    *hit = LEX_HIT_NONE;
    for (size_t k = i; k < n; ++k) {
        const void* at = std::memchr(s + k, 's', n - k);
        if (!at) return n;
        k = static_cast<size_t>(static_cast<const char*>(at) - s);
        // With fewer than six bytes left, only a prefix of "stream" can match, and it is undecided
        // only when more bytes may follow.
        if (n - k < 6) {
            if (more && std::memcmp(s + k, "stream", n - k) == 0) {
                *hit = LEX_HIT_OPEN;
                return k;
            }
            continue;
        }
        if (std::memcmp(s + k, "stream", 6) != 0) continue;
        // The "end" in front is not required to start a token. "endstreamx" fails keyword_state
        // and the search goes on after this 's'.
        if (k >= 3 && std::memcmp(s + k - 3, "end", 3) == 0) {
            const int state = keyword_state(s, n, k - 3, "endstream", 9, more);
            if (state == 0) continue;
            // Undecided: searched again from "stream", with "end" before it.
            *hit = state > 0 ? LEX_HIT_END : LEX_HIT_OPEN;
            return state > 0 ? k - 3 : k;
        }
        if (k == 0 || !is_regular(s, k - 1)) {
            *hit = LEX_HIT_NEXT;
            return k;
        }
    }
    return n;
}

// Recognises "N G obj" over chunks fed one after another. part, got and comment carry the state
// between calls: parts 0 and 2 are the two numbers, 1 and 3 the white space or comments after
// them, 4 the letters of "obj", and 5 the byte that must end the token. The result is 1 for a
// header, 0 for no header and -1 when more bytes are needed.
int lex_detail::HeaderFeed::feed(const char* s, size_t n)
{
    for (size_t k = 0; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(s[k]);
        switch (part) {
        case 0:
        case 2:
            if (lex_is_digit(c)) {
                ++got;
                continue;
            }
            // No digit at all, or digits running into a regular byte, rules the header out.
            // Otherwise the ending byte falls through and is handled as white space.
            if (got == 0 || lex_is_regular(c)) return 0;
            ++part;
            comment = false;
            [[fallthrough]];
        case 1:
        case 3:
            if (comment) {
                if (c == '\r' || c == '\n') comment = false;
                continue;
            }
            if (lex_is_white(c)) continue;
            if (c == '%') {
                comment = true;
                continue;
            }
            // The first byte that is not white space must start the generation, and got = 1 counts
            // that digit.
            if (part == 1) {
                if (!lex_is_digit(c)) return 0;
                part = 2;
                got = 1;
                continue;
            }
            // After the generation, the first byte that is not white space falls through to be
            // compared with "obj"[0].
            part = 4;
            got = 0;
            [[fallthrough]];
        case 4:
            if (c != "obj"[got]) return 0;
            if (++got == 3) part = 5;
            continue;
        default:
            // Part 5 is decided by the single byte after "obj": a regular byte makes a longer
            // token.
            return lex_is_regular(c) ? 0 : 1;
        }
    }
    return -1;
}

// Runs with more = false, so no undecided hits occur. cut is true only for a structural keyword or
// header, not for "endstream" or for nothing found.
size_t lex_find_stream_candidate(const char* s, size_t n, size_t i, bool* cut)
{
    int hit = LEX_HIT_NONE;
    const size_t k = lex_detail::stream_candidate(s, n, i, false, &hit);
    *cut = hit == LEX_HIT_NEXT;
    return k;
}

size_t lex_find_stream_keyword(const char* s, size_t n, size_t i, bool* end)
{
    int hit = LEX_HIT_NONE;
    const size_t k = lex_detail::stream_keyword(s, n, i, false, &hit);
    *end = hit == LEX_HIT_END;
    return k;
}

// Finds where stream data of unknown length ends. An "endstream" or nothing found is returned as
// it stands. For a cut at a keyword or header, the search goes on for the next stream keyword. If
// "endstream" comes first, the headers were inside the data and that endstream is the answer. For
// example, data holding "1 0 obj" before its "endstream" does not cut.
size_t lex_find_stream_stop(const char* s, size_t n, size_t i, bool whole, bool* cut)
{
    const size_t at = lex_find_stream_candidate(s, n, i, cut);
    if (!*cut) return at;
    bool end = false;
    const size_t k = lex_find_stream_keyword(s, n, at, &end);
    if (end) {
        *cut = false;  // the headers were data
        return k;
    }
    // The cut stands when a later "stream" opens another object or the text is marked whole.
    // Otherwise nothing settles it, and the result is n with cut cleared.
    if (k < n || whole) return at;
    *cut = false;
    return n;
}

bool lex_stream_tail_only(const char* s, size_t n, size_t i)
{
    // Needs at most LEX_STREAM_TAIL bytes from i, each white space or one of the letters of
    // "endstream" and "endobj". An empty tail (i == n) passes, and i past n fails.
    if (i > n || n - i > LEX_STREAM_TAIL) return false;
    for (; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (!lex_is_white(c) && !std::memchr("endstrambjo", c, 11)) return false;
    }
    return true;
}

// Only spaces and tabs are skipped, not line breaks or comments. *text gets the first other byte,
// and the result is the keyword_state or header_state of "endobj" or of an "N G obj" header there.
int lex_line_object_text(const char* s, size_t n, size_t i, bool more, size_t* text)
{
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (text) *text = i;
    if (i >= n) return more ? -1 : 0;
    if (s[i] == 'e') return keyword_state(s, n, i, "endobj", 6, more);
    return lex_is_digit(static_cast<unsigned char>(s[i])) ? header_state(s, n, i, more) : 0;
}

// Fed in chunks, this is the counterpart of lex_line_object_text: blank counts the leading spaces
// and tabs, part 1 matches "endobj" and part 2 checks the byte after it. From the first digit on,
// every byte goes to header, which keeps its own state between calls.
int lex_detail::ObjectLineFeed::feed(const char* s, size_t n)
{
    for (size_t k = 0; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(s[k]);
        switch (part) {
        case 0:
            if (c == ' ' || c == '\t') {
                ++blank;
                continue;
            }
            if (c == 'e') {
                part = 1;
                got = 1;
                continue;
            }
            if (!lex_is_digit(c)) return 0;
            part = 3;
            // The header is fed from the digit itself, so that digit is counted as its first.
            return header.feed(s + k, n - k);
        case 1:
            if (c != static_cast<unsigned char>("endobj"[got])) return 0;
            if (++got == 6) part = 2;
            continue;
        case 2:
            return lex_is_regular(c) ? 0 : 1;
        default:
            return header.feed(s + k, n - k);
        }
    }
    return -1;
}

// Checks each line break in [from, to) for a following line that starts with "endobj" or an object
// header. Only the start of that text must lie before to, since the header may run on up to n.
// With more = false, a header cut off at n does not count.
bool lex_data_holds_object_text(const char* s, size_t n, size_t from, size_t to)
{
    if (to > n) to = n;
    for (size_t i = from; i < to; ++i) {
        if (s[i] != '\n' && s[i] != '\r') continue;
        size_t text = 0;
        if (lex_line_object_text(s, n, i + 1, false, &text) == 1 && text < to) return true;
    }
    return false;
}

// Skips one value after white space and returns the index after it. Arrays and dictionaries share
// one depth counter and mismatched closers are not checked (lex_closes_in_kind does that), a name
// is '/' plus its regular run, and a token is a regular run. For example, "/Type/Page" at 0 gives
// 5.
size_t lex_skip_value(const char* s, size_t n, size_t i)
{
    i = lex_skip_white(s, n, i);
    if (i >= n) return n;
    char c = s[i];
    if (c == '(') return lex_skip_literal(s, n, i);
    if (c == '/') return lex_skip_regular(s, n, i + 1);
    if (c == '<' && !(i + 1 < n && s[i + 1] == '<')) return lex_skip_hex(s, n, i);
    if (c == '[' || c == '<') {
        int64_t depth = 0;
        while (i < n) {
            char d = s[i];
            if (d == '(') {
                i = lex_skip_literal(s, n, i);
            } else if (d == '%') {
                i = lex_skip_comment(s, n, i);
            } else if (d == '<' && i + 1 < n && s[i + 1] == '<') {
                ++depth;
                i += 2;
            } else if (d == '>' && i + 1 < n && s[i + 1] == '>') {
                i += 2;
                if (--depth <= 0) return i;
            } else if (d == '<') {
                i = lex_skip_hex(s, n, i);
            } else if (d == '[') {
                ++depth;
                ++i;
            } else if (d == ']') {
                ++i;
                if (--depth <= 0) return i;
            } else {
                ++i;
            }
        }
        return n;
    }
    // A lone delimiter such as ')' or '{' is stepped over as one byte, so callers always advance.
    if (!is_regular(s, i)) return i + 1;
    return lex_skip_regular(s, n, i);
}

// Matches kw only as a whole token: "R/" matches "R", but "Rx" does not.
bool lex_keyword_at(const char* s, size_t n, size_t i, const char* kw)
{
    size_t k = std::strlen(kw);
    if (i > n || n - i < k || std::memcmp(s + i, kw, k) != 0) return false;
    return i + k == n || !is_regular(s, i + k);
}

namespace {

int hex_value(unsigned char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The next byte the name written at s[*i..len) reads as, -1 at its end;
// escapes that read as nothing are stepped over.
int next_name_byte(const char* s, size_t len, size_t* i)
{
    while (*i < len) {
        const unsigned char c = static_cast<unsigned char>(s[*i]);
        ++*i;
        if (c != '#') return c;
        const int h1 = *i < len ? hex_value(static_cast<unsigned char>(s[*i])) : -1;
        const int h2 = *i + 1 < len ? hex_value(static_cast<unsigned char>(s[*i + 1])) : -1;
        if (h1 < 0 || h2 < 0) return c;
        *i += 2;
        const int b = (h1 << 4) | h2;
        if (b != 0) return b;
    }
    return -1;
}

// Folds ASCII capitals only; bytes above 127 are left as they are.
int fold_byte(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

}  // namespace

// Compares the decoded bytes with key one for one and then requires the name to end. For example,
// "Ty#70e" matches "Type", but "Types" does not.
bool lex_detail::escaped_name_is(const char* s, size_t len, const char* key, size_t klen, bool fold)
{
    size_t i = 0;
    for (size_t k = 0; k < klen; ++k) {
        const int c = next_name_byte(s, len, &i);
        const int want = static_cast<unsigned char>(key[k]);
        if (c < 0 || (fold ? fold_byte(c) != fold_byte(want) : c != want)) return false;
    }
    return next_name_byte(s, len, &i) < 0;
}

// Compares n raw bytes with ASCII case folded and decodes no escapes; both texts must hold n
// bytes.
bool lex_detail::same_folded(const char* s, const char* key, size_t n)
{
    for (size_t k = 0; k < n; ++k) {
        if (fold_byte(static_cast<unsigned char>(s[k])) != fold_byte(static_cast<unsigned char>(key[k]))) return false;
    }
    return true;
}

// s[i] must be '/'. The name runs over the regular bytes after it, and the slice passed to
// lex_name_is includes the '/'.
bool lex_name_at(const char* s, size_t n, size_t i, const char* key, bool fold)
{
    if (i >= n || s[i] != '/') return false;
    const size_t e = lex_skip_regular(s, n, i + 1);
    return lex_name_is(s + i, e - i, key, std::strlen(key), fold);
}

// Stores at most cap bytes and writes no NUL, but returns the full decoded length. For example,
// "A#42C" with cap 2 stores "AB" and returns 3, so a result above cap shows the name was cut.
size_t lex_name_decode(const char* s, size_t len, char* out, size_t cap)
{
    size_t i = 0, k = 0;
    for (int c = next_name_byte(s, len, &i); c >= 0; c = next_name_byte(s, len, &i)) {
        if (k < cap) out[k] = static_cast<char>(c);
        ++k;
    }
    return k;
}

// Reads unsigned digits only, so there is no sign, and the value saturates at 2^40. A regular byte
// after the digits, as in "12.5" or "12R", fails, and then neither *value nor *next is written.
bool lex_read_uint(const char* s, size_t n, size_t i, int64_t* value, size_t* next)
{
    if (i >= n || !lex_is_digit(static_cast<unsigned char>(s[i]))) return false;
    int64_t v = 0;
    size_t j = i;
    while (j < n && lex_is_digit(static_cast<unsigned char>(s[j]))) {
        v = v >= kNumberCap / 10 ? kNumberCap : v * 10 + (s[j] - '0');
        ++j;
    }
    if (j < n && is_regular(s, j)) return false;
    *value = v;
    if (next) *next = j;
    return true;
}

// Converts in fixed format, so there is no exponent. A value out of range is HUGE_VAL when a
// non-zero digit stands before the point, as in 400 digits of "1000...", and 0 when only fraction
// digits carry it, as in "0.000...1". Any other failed parse gives 0.
double lex_decimal_value(const char* s, size_t n)
{
    double v = 0;
    auto r = std::from_chars(s, s + n, v, std::chars_format::fixed);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: a non-zero digit before the
        // point makes it too large.
        for (size_t k = 0; k < n && s[k] != '.'; ++k) {
            if (s[k] >= '1' && s[k] <= '9') return HUGE_VAL;
        }
        return 0;
    }
    return r.ec == std::errc() ? v : 0;
}

// Gives digits × 10^exp10, where digits is a run of decimal digits and n == 0 gives 0. For
// example, "125" with exp10 -2 gives 1.25. The 16 spare bytes hold the 'e' and an int exponent
// with its sign.
double lex_scaled_decimal_value(const char* digits, size_t n, int exp10)
{
    if (n == 0) return 0;
    // "<digits>e<exp10>", converted as one: the conversion rounds once.
    // Numbers are frequent tokens: the text is built on the stack when it
    // fits.
    char local[1024];
    std::string heap;
    char* text = local;
    if (n + 16 > sizeof local) {
        heap.resize(n + 16);
        text = heap.data();
    }
    std::memcpy(text, digits, n);
    size_t len = n;
    text[len++] = 'e';
    len = static_cast<size_t>(std::to_chars(text + len, text + n + 16, exp10).ptr - text);
    double v = 0;
    auto r = std::from_chars(text, text + len, v, std::chars_format::scientific);
    if (r.ec == std::errc::result_out_of_range) {
        // Out of range: too large when the first non-zero digit stands at
        // 10^0 or above, too small otherwise.
        size_t lead = 0;
        while (lead < n && digits[lead] == '0') ++lead;
        // The value's top digit stands at 10^(exp10 + significant digits - 1). For example, "5"
        // with exp10 400 gives HUGE_VAL, and "5" with exp10 -400 gives 0. The long long cast keeps
        // the sum from overflowing int.
        return static_cast<long long>(exp10) + static_cast<long long>(n - lead) > 0 ? HUGE_VAL : 0;
    }
    return r.ec == std::errc() ? v : 0;
}

bool lex_read_real(const char* s, size_t n, size_t i, double* value, size_t* next)
{
    size_t j = i;
    bool neg = false;
    if (j < n && (s[j] == '+' || s[j] == '-')) {
        neg = s[j] == '-';
        ++j;
    }
    bool any = false;
    const size_t from = j;
    while (j < n && lex_is_digit(static_cast<unsigned char>(s[j]))) {
        ++j;
        any = true;
    }
    if (j < n && s[j] == '.') {
        ++j;
        while (j < n && lex_is_digit(static_cast<unsigned char>(s[j]))) {
            ++j;
            any = true;
        }
    }
    if (!any) return false;
    const double v = lex_decimal_value(s + from, j - from);
    *value = neg ? -v : v;
    if (next) *next = j;
    return true;
}

// Reads "N G R" with white space or comments between. The generation is read but dropped, the
// number may be 0, and *next lands just after 'R'.
bool lex_read_ref_any(const char* s, size_t n, size_t i, int64_t* number, size_t* next)
{
    int64_t num = 0, gen = 0;
    size_t j = 0;
    if (!lex_read_uint(s, n, i, &num, &j)) return false;
    j = lex_skip_white(s, n, j);
    if (!lex_read_uint(s, n, j, &gen, &j)) return false;
    j = lex_skip_white(s, n, j);
    if (!lex_keyword_at(s, n, j, "R")) return false;
    *number = num;
    if (next) *next = j + 1;
    return true;
}

bool lex_read_ref(const char* s, size_t n, size_t i, int64_t* number, size_t* next)
{
    int64_t num = 0;
    size_t j = 0;
    if (!lex_read_ref_any(s, n, i, &num, &j) || num < 1) return false;
    *number = num;
    if (next) *next = j;
    return true;
}

// Unlike the reference readers, this skips white space before the number. *body is the index just
// after "obj"; for example, "  7 0 obj<<" gives 7, 0 and body 9.
bool lex_read_header(const char* s, size_t n, size_t i, int64_t* number, int64_t* generation, size_t* body)
{
    size_t j = lex_skip_white(s, n, i);
    int64_t num = 0, gen = 0;
    if (!lex_read_uint(s, n, j, &num, &j)) return false;
    j = lex_skip_white(s, n, j);
    if (!lex_read_uint(s, n, j, &gen, &j)) return false;
    j = lex_skip_white(s, n, j);
    if (!lex_keyword_at(s, n, j, "obj")) return false;
    if (number) *number = num;
    if (generation) *generation = gen;
    if (body) *body = j + 3;
    return true;
}

// Scans all of s for headers that start a token and have this number, and this generation unless
// generation is negative. It keeps the one whose start lies nearest center, and on equal distance
// the earlier one, because the test is a strict less-than. The result is n when there is none.
size_t lex_find_header_near(const char* s, size_t n, int64_t number, int64_t generation, size_t center)
{
    size_t best = n;
    size_t best_distance = SIZE_MAX;
    for (size_t i = 0; i < n; ++i) {
        if (!lex_is_digit(static_cast<unsigned char>(s[i]))) continue;
        if (i > 0 && lex_is_regular(static_cast<unsigned char>(s[i - 1]))) continue;
        int64_t num = 0, gen = 0;
        if (!lex_read_header(s, n, i, &num, &gen, nullptr) || num != number) continue;
        if (generation >= 0 && gen != generation) continue;
        const size_t d = i > center ? i - center : center - i;
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

// Called just after "startxref". It reports whether xref, trailer or an object header starts a
// token anywhere after it, that is, whether a later revision was appended. Strings, hex strings
// and names are skipped, so text inside them does not count.
bool lex_revision_follows(const char* s, size_t n, size_t i)
{
    // The startxref's own number.
    i = lex_skip_white(s, n, i);
    int64_t offset = 0;
    // The result is ignored; with no number, i stays where it was.
    lex_read_uint(s, n, i, &offset, &i);
    while ((i = lex_skip_white(s, n, i)) < n) {
        const char c = s[i];
        if (c == '(') {
            i = lex_skip_literal(s, n, i);
        } else if (c == '<' && !(i + 1 < n && s[i + 1] == '<')) {
            i = lex_skip_hex(s, n, i);
        } else if (c == '/') {
            i = lex_skip_regular(s, n, i + 1);
        } else if (!is_regular(s, i)) {
            ++i;
        } else if (lex_keyword_at(s, n, i, "xref") || lex_keyword_at(s, n, i, "trailer") ||
                   lex_read_header(s, n, i, nullptr, nullptr, nullptr)) {
            return true;
        } else {
            i = lex_skip_regular(s, n, i);
        }
    }
    return false;
}

// Runs lex_walk_object from body with NoVisit and only passes on the walk's end, how and
// in_stream.
size_t lex_object_end(const char* s, size_t n, size_t body, int* how, bool* in_stream)
{
    NoVisit nv;
    LexWalk r = lex_walk_object(s, n, body, nv);
    if (how) *how = r.how;
    if (in_stream) *in_stream = r.in_stream;
    return r.end;
}

// Finds the first "<<" from i, skipping strings, hex strings and comments so that their contents
// are not mistaken for it. The search gives up at a whole "stream" or "endobj" token, so it never
// runs into stream data or past the object.
size_t lex_dict_open(const char* s, size_t n, size_t i)
{
    while (i < n) {
        char c = s[i];
        if (c == '(') {
            i = lex_skip_literal(s, n, i);
        } else if (c == '%') {
            i = lex_skip_comment(s, n, i);
        } else if (c == '<' && i + 1 < n && s[i + 1] == '<') {
            return i;
        } else if (c == '<') {
            i = lex_skip_hex(s, n, i);
        } else if (is_regular(s, i)) {
            size_t j = lex_skip_regular(s, n, i);
            if ((j - i == 6 && (std::memcmp(s + i, "stream", 6) == 0 || std::memcmp(s + i, "endobj", 6) == 0)))
                return LEX_NONE;
            i = j;
        } else {
            ++i;
        }
    }
    return LEX_NONE;
}

size_t lex_dict_end(const char* s, size_t n, size_t open)
{
    if (open >= n || open + 1 >= n || s[open] != '<' || s[open + 1] != '<') return LEX_NONE;
    size_t e = lex_skip_value(s, n, open);
    // "<<>>" is the shortest form, hence open + 4. A dictionary cut off by n leaves lex_skip_value
    // at n without a closing ">>" and gives LEX_NONE.
    if (e < open + 4 || e > n || s[e - 1] != '>' || s[e - 2] != '>') return LEX_NONE;
    return e;
}

// Checks that the array or dictionary at open closes with matching brackets at every level, for
// example "[ >>" fails, and stores in *end the index after the close. Nesting deeper than
// LEX_KIND_DEPTH, or text ending open, also fails.
bool lex_closes_in_kind(const char* s, size_t n, size_t open, size_t* end)
{
    if (open >= n || (s[open] != '[' && !(s[open] == '<' && open + 1 < n && s[open + 1] == '<'))) return false;
    // One bit per depth: set for a dictionary, clear for an array.
    uint64_t dict_at[LEX_KIND_DEPTH / 64] = {};
    int depth = 0;
    size_t i = open;
    while (i < n) {
        const char c = s[i];
        const bool two = i + 1 < n && s[i + 1] == c;
        if (c == '(') {
            i = lex_skip_literal(s, n, i);
        } else if (c == '%') {
            i = lex_skip_comment(s, n, i);
        } else if ((c == '<' && two) || c == '[') {
            if (depth >= LEX_KIND_DEPTH) return false;
            // The kind of level depth is kept in bit depth % 64 of word depth / 64.
            const uint64_t bit = uint64_t{1} << (depth % 64);
            if (c == '<') dict_at[depth / 64] |= bit;
            else dict_at[depth / 64] &= ~bit;
            ++depth;
            i += c == '<' ? 2 : 1;
        } else if (c == '<') {
            i = lex_skip_hex(s, n, i);
        } else if ((c == '>' && two) || c == ']') {
            if (depth == 0) return false;
            --depth;
            const bool was_dict = (dict_at[depth / 64] >> (depth % 64)) & 1;
            if (was_dict != (c == '>')) return false;
            i += c == '>' ? 2 : 1;
            if (depth == 0) {
                if (end) *end = i;
                return true;
            }
        } else {
            ++i;
        }
    }
    return false;
}

// The reference is tried first, because lex_skip_value alone would stop after the 3 of "3 0 R".
// With the reference, "3 0 R /Next" gives the index after R.
size_t lex_skip_entry_value(const char* s, size_t n, size_t i)
{
    i = lex_skip_white(s, n, i);
    // A key with no value before its dictionary's close: nothing to skip,
    // so the close stays whole for whoever edits or scans the entry.
    if (i + 1 < n && s[i] == '>' && s[i + 1] == '>') return i;
    int64_t num = 0;
    size_t next = 0;
    if (lex_read_ref(s, n, i, &num, &next)) return next;
    return lex_skip_value(s, n, i);
}

// Walks the entries of the dictionary at open and returns the index of the '/' of key, or LEX_NONE
// at ">>" or at n. Each other key's value is skipped whole, so a name value such as the /Pages in
// "/Type /Pages" and the keys of nested dictionaries are never taken as keys.
size_t lex_dict_key(const char* s, size_t n, size_t open, const char* key)
{
    if (open >= n || open + 1 >= n || s[open] != '<' || s[open + 1] != '<') return LEX_NONE;
    const size_t klen = std::strlen(key);
    size_t i = open + 2;
    for (;;) {
        i = lex_skip_white(s, n, i);
        if (i >= n) return LEX_NONE;
        if (s[i] == '>' && i + 1 < n && s[i + 1] == '>') return LEX_NONE;
        if (s[i] == '/') {
            size_t e = lex_skip_regular(s, n, i + 1);
            if (lex_name_is(s + i, e - i, key, klen)) return i;
            i = lex_skip_entry_value(s, n, e);
            continue;
        }
        // Anything other than a name where a key should stand is skipped as a value, moving at
        // least one byte so the loop always ends.
        size_t j = lex_skip_value(s, n, i);
        i = j > i ? j : i + 1;
    }
}

size_t lex_dict_value(const char* s, size_t n, size_t open, const char* key)
{
    size_t k = lex_dict_key(s, n, open, key);
    if (k == LEX_NONE) return LEX_NONE;
    // The value starts after the key's name and any white space or comments.
    return lex_skip_white(s, n, lex_skip_regular(s, n, k + 1));
}
