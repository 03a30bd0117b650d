// copy_text: the copier's helpers on object texts: digits, keys, "endobj",
// strings and streams stepped over, references fed one byte at a time (see
// copy.h).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/lex.h"
#include "engine/core/out.h"
#include "engine/reader/copy.h"

namespace {

bool is_white(unsigned char c) { return lex_is_white(c); }
bool is_delim(unsigned char c) { return lex_is_delim(c); }
bool is_digit(unsigned char c) { return lex_is_digit(c); }
// Only ASCII letters and digits count as word characters here.
bool is_alnum(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// ---- text helpers ------------------------------------------------------------------

int job_digit_count(const char* p) {
    // Counts digits from p; a null p counts 0.
    int n = 0;
    while (p && is_digit(static_cast<unsigned char>(p[n]))) ++n;
    return n;
}

// Sets *flag once the text at p starts with /Parent in any case, or is the name /B or /b followed
// by white space. The flag is never cleared, and nothing happens when the check is disabled or the
// flag is already set.
void job_check_skip_key(const char* p, const char* end, int* flag, int enabled) {
    if (!enabled || !flag || *flag || !p || p >= end) return;
    size_t left = static_cast<size_t>(end - p);
    if (left >= 7 && util_strnicmp(p, "/Parent", 7) == 0) *flag = 1;
    else if (left >= 3 && p[0] == '/' && (p[1] == 'B' || p[1] == 'b') && is_white(static_cast<unsigned char>(p[2])))
        *flag = 1;
    else if (p[0] == '/') {
        // A key written with escapes is the key it reads as.
        const size_t len = lex_skip_regular(p, left, 1);
        // Only names with a '#' escape reach lex_name_is; plain ones were decided above.
        if (std::memchr(p, '#', len) &&
            (lex_name_is(p, len, "/Parent", 7, true) || lex_name_is(p, len, "/B", 2, true)))
            *flag = 1;
    }
}

int job_is_endobj(const char* p, const char* end) {
    return p && end - p >= 6 && std::memcmp(p, "endobj", 6) == 0 ? 1 : 0;
}

void job_skip_stream_or_string(const char* start, const char** cur, const char* end) {
    if (!cur || !*cur || *cur >= end) return;
    const char* p = *cur;
    bool after_word = p > start && is_alnum(static_cast<unsigned char>(p[-1]));
    // A stream keyword counts only at the start or after a non-word character, and before white
    // space. When lex_find_endstream gives no offset inside the text, the rest of the text is
    // skipped.
    if (end - p >= 7 && std::memcmp(p, "stream", 6) == 0 && is_white(static_cast<unsigned char>(p[6])) && !after_word) {
        size_t n = static_cast<size_t>(end - p);
        size_t e = lex_find_endstream(p, n, 6);
        *cur = e >= n ? end : std::min(end, p + e + 9);
        return;
    }
    // A '(' after a backslash is escaped text, not the start of a string.
    if (*p == '(' && !after_word && !(p > start && p[-1] == '\\')) {
        *cur = p + lex_skip_literal(p, static_cast<size_t>(end - p), 0);
    }
}

// Fed one position at a time, it holds the last two numbers seen and returns 1 at a standalone R
// after white space. In "12 0 R", 12 is held, then 0, and the R returns 1, with an offset from
// start kept for each number.
int job_parse_reference(const char* start, const char* p, const char* end, JobRefParser* st) {
    if (!st || !p || p < start || p >= end) return 0;
    unsigned char c = static_cast<unsigned char>(*p);
    unsigned char before = p > start ? static_cast<unsigned char>(p[-1]) : ' ';
    unsigned char after = p + 1 < end ? static_cast<unsigned char>(p[1]) : ' ';
    if (st->number >= 1 && st->generation >= 0 && c == 'R' && is_white(before) && !is_alnum(after)) return 1;
    if (!is_digit(c)) {
        // Any other word or delimiter ends what was held.
        if (!is_white(c)) st->number = st->generation = -1;
        return 0;
    }
    // Later digits of a number fail this test, so each number is read once, at its first digit.
    if (!(p == start || is_white(before) || is_delim(before))) return 0;  // inside a word or number
    if (st->number >= 0 && st->generation >= 0) {
        // A third number: the last two numbers before an R form the reference.
        st->number = st->generation;
        st->number_digits = st->generation_digits;
        st->number_at = st->generation_at;
        st->generation = -1;
    }
    int digits = 0;
    int64_t v = 0;
    while (p + digits < end && is_digit(static_cast<unsigned char>(p[digits]))) {
        // The value stops growing past 2^40, so long digit runs cannot overflow; the digits are
        // still counted.
        if (v < (int64_t(1) << 40)) v = v * 10 + (p[digits] - '0');
        ++digits;
    }
    if (st->number < 0) {
        if (v == 0) return 0;  // no object has number 0
        st->number = v;
        st->number_digits = digits;
        st->number_at = p - start;
    } else {
        st->generation = v;
        st->generation_digits = digits;
        st->generation_at = p - start;
    }
    return 0;
}
