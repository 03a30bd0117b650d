// reader_text: the text helpers shared by the files of the engine's reader
// (see reader_text.h).
#include "engine/reader/reader_text.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine/core/reader_fields.h"
#include "engine/reader/reader.h"

namespace reader_text {

// ---- characters and small text helpers --------------------------------------
//
// Object texts here are NUL-terminated copies whose NUL bytes were blanked
// (blank_nuls), so their length is strlen; every scan goes through the
// engine's lexer (engine/core/lex.h) with that length as its end.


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

bool text_has_reference_generation(const char* text, const char* p) {
    // The common shape first: digits and plain white space, read in place
    // (this runs for every kid of the page tree).
    auto white = [](const char*& q) {
        while (*q && lex_is_white(static_cast<unsigned char>(*q))) ++q;
    };
    {
        const char* q = p;
        const char* h = text;
        int64_t num = 0, gen = 0, hnum = 0, hgen = -1;
        white(h);
        if (read_uint(q, num) && (white(q), read_uint(q, gen)) && read_uint(h, hnum) && (white(h), read_uint(h, hgen)))
            return hgen == gen;
    }
    // Otherwise through the lexer (comments between the numbers): a
    // reference and a header are short, so only their first bytes are read.
    const size_t n = strnlen(p, 64);
    int64_t number = 0, want = 0, have = -1;
    size_t j = 0;
    if (!lex_read_uint(p, n, 0, &number, &j) || !lex_read_uint(p, n, lex_skip_white(p, n, j), &want, nullptr))
        return false;
    return lex_read_header(text, strnlen(text, 256), 0, nullptr, &have, nullptr) && have == want;
}

// ---- allocation helpers ---------------------------------------------------------

char* dup_bytes(DocContext* ctx, const char* s, size_t n, size_t spare) {
    // Every byte is written below: no zero-filled block is needed.
    char* out = static_cast<char*>(doc_realloc(ctx, nullptr, n + spare));
    if (!out) return nullptr;
    if (n) std::memcpy(out, s, n);
    std::memset(out + n, 0, spare);
    return out;
}

char* dup_text(DocContext* ctx, const char* s) { return s ? dup_bytes(ctx, s, std::strlen(s)) : nullptr; }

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
    ctx->rd.walk_bytes += static_cast<int64_t>(n);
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
// With `whole`, an object's dictionary counts only when it reads whole:
// closed in its own kind and followed by nothing but "endobj" (or a
// stream's data).  One that runs on (a close lost to damage) would take in
// the object's stream data and "endobj", which a page written with it would
// carry.
char* resolve_dict(DocContext* ctx, const char* value, bool whole) {
    auto is_dict = [](const char* v) { return v[0] == '<' && v[1] == '<'; };
    if (!whole) return resolve_value(ctx, value, is_dict, dict_open);
    return resolve_value(ctx, value, is_dict, [](const char* obj) -> const char* {
        const char* p = dict_open(obj);
        if (!p) return nullptr;
        const size_t n = std::strlen(obj);
        size_t end = 0;
        if (!lex_closes_in_kind(obj, n, static_cast<size_t>(p - obj), &end)) return nullptr;
        const size_t k = lex_skip_white(obj, n, end);
        if (k < n && !lex_keyword_at(obj, n, k, "endobj") && !lex_keyword_at(obj, n, k, "stream")) return nullptr;
        return p;
    });
}

// The array (from "[" through "]") of a value that is a direct array or a
// reference to an array object; a new text or null.
char* resolve_array(DocContext* ctx, const char* value) {
    return resolve_value(
        ctx, value, [](const char* v) { return *v == '['; },
        [](const char* obj) -> const char* {
            size_t body = 0;
            if (!lex_read_header(obj, std::strlen(obj), 0, nullptr, nullptr, &body)) return nullptr;
            const char* p = skip_ws(obj + body);
            return *p == '[' ? p : nullptr;
        });
}

// ---- strings ----------------------------------------------------------------------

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

}  // namespace reader_text

// ---- string helpers of the interface ----------------------------------------------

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
