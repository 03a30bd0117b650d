// scan: raw-text scanners over PDF source files (windowed and in-memory).
// Owned by the reader module.  Scanners report nothing beyond their results;
// they never read outside a window's valid bytes (plus its NUL) or past a
// text's NUL.
#include "engine/reader/scan.h"

#include <cstring>

#include "engine/core/doc.h"
#include "engine/core/reader_fields.h"

namespace {

constexpr int64_t kNumberCap = 999999999999999999LL;
// A digit run shorter than this that reaches the end of the window is moved
// to the buffer start and completed from the file, so that a number cut by a
// refill reads whole.
constexpr int32_t kCarryLimit = 64;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_white_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
inline bool is_delim_char(char c) { return c == '/' || c == '[' || c == ']' || c == '<' || c == '>'; }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive test that key stands at p; stops at p's NUL.
bool starts_with(const char* p, const char* key) {
    for (; *key; ++p, ++key) {
        if (*p == 0 || lower(*p) != lower(*key)) return false;
    }
    return true;
}

// As starts_with, with at most avail bytes available at p (NUL bytes compare
// like any other byte).
bool starts_with_n(const char* p, int64_t avail, const char* key) {
    int64_t n = static_cast<int64_t>(std::strlen(key));
    if (n > avail) return false;
    for (int64_t i = 0; i < n; ++i) {
        if (lower(p[i]) != lower(key[i])) return false;
    }
    return true;
}

int64_t add_digit(int64_t value, char c) {
    if (value > (kNumberCap - 9) / 10) return kNumberCap;
    return value * 10 + (c - '0');
}

size_t read_file(DocContext* ctx, void* bytes, size_t n) {
    if (!ctx->read || n == 0) return 0;
    const size_t got = ctx->read(ctx, bytes, n);
    ctx->rd.window_bytes += static_cast<int64_t>(got);
    return got;
}

bool seek_file(DocContext* ctx, int64_t offset) {
    return ctx->seek && ctx->seek(ctx, offset, 0) == 1;
}

void refill(DocContext* ctx, ScanWindow* w) { scan_window_fill(ctx, w, READER_WINDOW_BYTES); }

// Moves the cursor one byte on; at the end of the valid bytes reads the next
// piece of the file.
inline void advance(DocContext* ctx, ScanWindow* w) {
    if (w->cursor < w->length) ++w->cursor;
    if (w->cursor >= w->length) refill(ctx, w);
}

// The cursor is on the first digit of a run.  When the run of digits (and
// '.' when dots) reaches the end of the valid bytes and is short, moves it to
// the buffer start and reads more of the file behind it.
void complete_run(DocContext* ctx, ScanWindow* w, bool dots) {
    int32_t end = w->cursor;
    while (end < w->length && (is_digit(w->buf[end]) || (dots && w->buf[end] == '.'))) ++end;
    if (end < w->length) return;
    int32_t run = end - w->cursor;
    if (run >= kCarryLimit || w->capacity <= kCarryLimit) return;
    std::memmove(w->buf, w->buf + w->cursor, static_cast<size_t>(run));
    int32_t want = READER_WINDOW_BYTES - run;
    if (want > w->capacity - run) want = w->capacity - run;
    size_t got = read_file(ctx, w->buf + run, static_cast<size_t>(want));
    w->length = run + static_cast<int32_t>(got);
    w->buf[w->length] = 0;
    w->cursor = 0;
}

// Skips to the next digit; false when the file ends first.
bool skip_to_digit(DocContext* ctx, ScanWindow* w) {
    if (w->length == 0) return false;
    while (w->cursor < w->length && !is_digit(w->buf[w->cursor])) advance(ctx, w);
    return w->cursor < w->length;
}

}  // namespace

int scan_window_init(DocContext* ctx, ScanWindow* w, int32_t capacity) {
    w->buf = nullptr;
    w->capacity = 0;
    w->length = 0;
    w->cursor = 0;
    if (!ctx || capacity < 1) return 0;
    // Taken uncleared: the bytes past the length are never read (a fill ends
    // them with a zero byte).
    w->buf = static_cast<char*>(doc_realloc(ctx, nullptr, static_cast<size_t>(capacity) + 1));
    if (!w->buf) return 0;
    w->buf[0] = 0;
    w->capacity = capacity;
    return 1;
}

void scan_window_free(DocContext* ctx, ScanWindow* w) {
    if (ctx && w->buf) doc_free(ctx, w->buf);
    w->buf = nullptr;
    w->capacity = 0;
    w->length = 0;
    w->cursor = 0;
}

void scan_window_fill(DocContext* ctx, ScanWindow* w, int32_t max_bytes) {
    if (!w->buf) {
        w->length = 0;
        w->cursor = 0;
        return;
    }
    if (max_bytes > w->capacity) max_bytes = w->capacity;
    if (max_bytes < 0) max_bytes = 0;
    size_t got = read_file(ctx, w->buf, static_cast<size_t>(max_bytes));
    w->length = static_cast<int32_t>(got);
    w->buf[w->length] = 0;
    w->cursor = 0;
}

void scan_window_ensure(DocContext* ctx, ScanWindow* w, int32_t n) { scan_window_ensure_piece(ctx, w, n, 0); }

void scan_window_ensure_piece(DocContext* ctx, ScanWindow* w, int32_t n, int32_t piece) {
    if (!w->buf) return;
    if (n > w->capacity) n = w->capacity;
    int32_t have = w->length - w->cursor;
    if (have >= n) return;
    if (have > 0) std::memmove(w->buf, w->buf + w->cursor, static_cast<size_t>(have));
    else have = 0;
    // Without a piece, the rest of the buffer is filled.
    int64_t want = piece > 0 ? (static_cast<int64_t>(n) - have + piece - 1) / piece * piece : w->capacity - have;
    if (want > w->capacity - have) want = w->capacity - have;
    size_t got = read_file(ctx, w->buf + have, static_cast<size_t>(want));
    w->length = have + static_cast<int32_t>(got);
    w->buf[w->length] = 0;
    w->cursor = 0;
}

int64_t obj_read_number(DocContext* ctx, ScanWindow* w) {
    if (!skip_to_digit(ctx, w)) return 0;
    complete_run(ctx, w, true);
    int64_t value = 0;
    for (int32_t i = w->cursor; i < w->length && is_digit(w->buf[i]); ++i) value = add_digit(value, w->buf[i]);
    while (w->cursor < w->length && (is_digit(w->buf[w->cursor]) || w->buf[w->cursor] == '.')) advance(ctx, w);
    return value;
}

int64_t obj_read_split_number(DocContext* ctx, ScanWindow* w) {
    if (!skip_to_digit(ctx, w)) return 0;
    complete_run(ctx, w, false);
    int32_t end = w->cursor;
    while (end < w->length && is_digit(w->buf[end])) ++end;
    int32_t run = end - w->cursor;
    if (run > 10) {
        int32_t lead = run - 10;
        int32_t used = lead > 31 ? 31 : lead;
        int64_t value = 0;
        for (int32_t i = 0; i < used; ++i) value = add_digit(value, w->buf[w->cursor + i]);
        w->cursor += lead;
        return value;
    }
    int64_t value = 0;
    for (int32_t i = w->cursor; i < end; ++i) value = add_digit(value, w->buf[i]);
    while (w->cursor < w->length && is_digit(w->buf[w->cursor])) advance(ctx, w);
    return value;
}

void obj_next_char(DocContext* ctx, ScanWindow* w) {
    if (w->length > 0) advance(ctx, w);
}

void obj_skip_white(DocContext* ctx, ScanWindow* w) {
    while (w->cursor < w->length && (is_white_char(w->buf[w->cursor]) || w->buf[w->cursor] == 0)) advance(ctx, w);
}

void obj_skip_token(DocContext* ctx, ScanWindow* w) {
    while (w->cursor < w->length) {
        char c = w->buf[w->cursor];
        if (c == 0 || is_white_char(c) || is_delim_char(c)) break;
        advance(ctx, w);
    }
}

void obj_skip_to_char(DocContext* ctx, ScanWindow* w, char c) {
    while (w->cursor < w->length && w->buf[w->cursor] != c) advance(ctx, w);
}

int obj_skip_to_either(DocContext* ctx, ScanWindow* w, char a, char b) {
    while (w->cursor < w->length) {
        char c = w->buf[w->cursor];
        if (c == a) return 0;
        if (c == b) return 1;
        advance(ctx, w);
    }
    return -1;
}

namespace {

// Recorded offset of a source object, or -1 when unknown or outside the file.
int64_t source_offset(DocContext* ctx, int32_t number) {
    const ReaderFields& rd = ctx->rd;
    if (number < 0 || number >= rd.obj_capacity || !rd.obj_offsets) return -1;
    int64_t off = rd.obj_offsets[number];
    if (off < 0 || (rd.file_size > 0 && off >= rd.file_size)) return -1;
    return off;
}

}  // namespace

void obj_load_source_object(DocContext* ctx, ScanWindow* w, int32_t number) {
    w->length = 0;
    w->cursor = 0;
    if (w->buf) w->buf[0] = 0;
    int64_t off = source_offset(ctx, number);
    if (off < 0 || !seek_file(ctx, off)) return;
    scan_window_fill(ctx, w, READER_WINDOW_BYTES);
}

void obj_read_source_window(DocContext* ctx, ScanWindow* w, int32_t number) {
    int32_t want = w->length;
    w->length = 0;
    w->cursor = 0;
    if (w->buf) w->buf[0] = 0;
    int64_t off = number == 0 ? 0 : source_offset(ctx, number);
    if (off < 0 || !seek_file(ctx, off)) return;
    scan_window_fill(ctx, w, want);
}

void obj_copy_object_text(DocContext* ctx, ScanWindow* w, int32_t /*number*/, char** copy) {
    if (*copy) {
        doc_free(ctx, *copy);
        *copy = nullptr;
    }
    if (!w->buf) return;
    const char* start = w->buf + w->cursor;
    const char* p = start;
    util_find_key(&p, "endobj");
    size_t n = static_cast<size_t>(p - start);
    if (*p) n += 6;  // on "endobj": include it
    char* out = static_cast<char*>(doc_malloc(ctx, n + 70));
    if (!out) return;
    std::memcpy(out, start, n);
    std::memset(out + n, 0, 70);
    *copy = out;
}

void obj_copy_object_text_bounded(DocContext* ctx, ScanWindow* w, int32_t /*number*/, char** copy) {
    if (*copy) {
        doc_free(ctx, *copy);
        *copy = nullptr;
    }
    if (!w->buf) return;
    const char* start = w->buf + w->cursor;
    const char* p = start;
    int64_t avail = w->length - w->cursor;
    int r = util_find_key_bounded(ctx, start, avail, &p, "endobj", "endobj");
    size_t n = static_cast<size_t>(p - start);
    if (r != -1) n += 6;
    char* out = static_cast<char*>(doc_malloc(ctx, n + 70));
    if (!out) return;
    std::memcpy(out, start, n);
    std::memset(out + n, 0, 70);
    *copy = out;
    w->length = static_cast<int32_t>(n);
}

// ---- text scanners ----------------------------------------------------------

int util_is_white(const char* p) { return is_white_char(*p) ? 1 : 0; }
int util_is_delim(const char* p) { return is_delim_char(*p) ? 1 : 0; }

int64_t util_read_number(const char** cur) {
    const char* p = *cur;
    while (*p && !is_digit(*p)) ++p;
    int64_t value = 0;
    for (const char* q = p; is_digit(*q); ++q) value = add_digit(value, *q);
    while (is_digit(*p) || *p == '.') ++p;
    *cur = p;
    return value;
}

void util_next_char(const char** cur) {
    if (**cur) ++*cur;
}

void util_skip_white(const char** cur) {
    while (is_white_char(**cur)) ++*cur;
}

void util_skip_token(const char** cur) {
    const char* p = *cur;
    while (*p && !is_white_char(*p) && !is_delim_char(*p)) ++p;
    *cur = p;
}

int util_find_key(const char** cur, const char* key) {
    const char* p = *cur;
    for (; *p; ++p) {
        if (starts_with(p, "endobj")) break;
        if (starts_with(p, key)) {
            *cur = p;
            return 1;
        }
    }
    *cur = p;
    return 0;
}

int util_find_key_bounded(DocContext* /*ctx*/, const char* start, int64_t length, const char** cur,
                          const char* key, const char* stop) {
    const char* end = start + (length > 0 ? length : 0);
    const char* p = *cur;
    if (p < start) p = start;
    for (; p < end; ++p) {
        int64_t avail = end - p;
        if (starts_with_n(p, avail, stop)) {
            *cur = p;
            return -2;
        }
        if (starts_with_n(p, avail, key)) {
            *cur = p;
            return 0;
        }
    }
    *cur = end > *cur ? end : *cur;
    return -1;
}

int util_find_matching_close(const char* text, const char* open, const char* close, const char** end) {
    const size_t no = std::strlen(open);
    const size_t nc = std::strlen(close);
    if (no == 0 || nc == 0) return 0;
    long count = 0;
    const char* p = text;
    while (*p) {
        if (starts_with(p, open)) {
            ++count;
            p += no;
        } else if (starts_with(p, close)) {
            --count;
            if (count == 0) {
                *end = p + nc;
                return 1;
            }
            p += nc;
        } else {
            ++p;
        }
    }
    return 0;
}
