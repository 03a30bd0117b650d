// out_text: the engine's own formatter and number format, the PDF string,
// name and hex writers, and the string routines of the document.
//
// Writers return nothing; a failed write or allocation is latched in the
// output record (out_failed).  Formatting never depends on the process
// locale.
#include "engine/core/out.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"

namespace {

constexpr const char kHexDigits[] = "0123456789ABCDEF";

// Writers that get a document without the right magic or without an output record return without
// writing anything.
bool usable(DocContext* ctx) { return ctx && ctx->magic == DOC_MAGIC && ctx->out; }

// Destination of the formatter: either pieces written straight to the output
// (out_printf) or a growable block from the document's allocator.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void put(const char* s, size_t n) = 0;
    void put(char c) { put(&c, 1); }
};

// Collects pieces in a 512-byte stack buffer and hands them to out_write when the buffer fills and
// when the sink is destroyed. Bytes still held here have not reached the output yet, so a writer's
// sink must go out of scope before anything else is written to the same document.
class OutputSink final : public Sink {
public:
    explicit OutputSink(DocContext* ctx) : ctx_(ctx) {}
    using Sink::put;
    ~OutputSink() override { flush(); }
    void put(const char* s, size_t n) override {
        // Copies as much as fits and flushes on a full buffer; for example, with len_ 500 and n
        // 30, 12 bytes fill the buffer, it is flushed, and the other 18 start a new one.
        while (n) {
            size_t take = sizeof buf_ - len_;
            if (take > n) take = n;
            std::memcpy(buf_ + len_, s, take);
            len_ += take;
            s += take;
            n -= take;
            if (len_ == sizeof buf_) flush();
        }
    }
    void flush() {
        if (len_) out_write(ctx_, buf_, len_);
        len_ = 0;
    }
private:
    DocContext* ctx_;
    char buf_[512];
    size_t len_ = 0;
};

// Keeps a NUL after the data at all times. On an allocation failure it latches failed_ and drops
// every later piece; a block never released is freed by the destructor.
class BlockSink final : public Sink {
public:
    explicit BlockSink(DocContext* ctx) : ctx_(ctx) {}
    using Sink::put;
    ~BlockSink() override { doc_free(ctx_, data_); }
    void put(const char* s, size_t n) override {
        if (failed_) return;
        // The +1 leaves room for the terminating NUL; for example, with len_ 250 and n 10, 261
        // bytes are needed, so the capacity doubles from 256 to 512.
        if (len_ + n + 1 > cap_) {
            size_t cap = cap_ ? cap_ : 256;
            while (len_ + n + 1 > cap) cap *= 2;
            void* p = doc_realloc(ctx_, data_, cap);
            if (!p) {
                failed_ = true;
                return;
            }
            data_ = static_cast<char*>(p);
            cap_ = cap;
        }
        std::memcpy(data_ + len_, s, n);
        len_ += n;
        data_[len_] = '\0';
    }
    // Hands the block to the caller (null when an allocation failed).
    char* release(size_t* len) {
        // Forces an allocation so that an empty result comes back as an allocated "" rather than
        // null, which callers treat as failure.
        if (!failed_ && !data_) put("", 0);
        if (failed_) {
            *len = 0;
            return nullptr;
        }
        char* d = data_;
        data_ = nullptr;
        *len = len_;
        return d;
    }
private:
    DocContext* ctx_;
    char* data_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
    bool failed_ = false;
};

// Understands only %d, %X, %c, %s, %f and %%, with an optional 0 flag, a width and an l modifier
// for d and X; anything else raises DOC_ERR_INTERNAL and is skipped. The result counts every byte
// offered to the sink, even bytes a failed BlockSink dropped, clamped to INT32_MAX.
int format_to(DocContext* ctx, Sink& sink, const char* format, va_list ap) {
    size_t total = 0;
    auto emit = [&](const char* s, size_t n) {
        sink.put(s, n);
        total += n;
    };
    const char* p = format;
    while (*p) {
        const char* run = p;
        while (*p && *p != '%') ++p;
        if (p > run) emit(run, size_t(p - run));
        if (!*p) break;
        ++p;  // past '%'
        char pad = ' ';
        if (*p == '0') {
            pad = '0';
            ++p;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') {
            // Digits stop accumulating once the width reaches 256, and the clamp below caps it at
            // 256, so num[300] holds the padding plus a sign and up to 20 digits; for example,
            // "%999d" gives 999, which is clamped to 256.
            if (width < 256) width = width * 10 + (*p - '0');
            ++p;
        }
        if (width > 256) width = 256;
        bool is_long = false;
        if (*p == 'l') {
            is_long = true;
            ++p;
            // "l" before any other conversion raises an error, skips that character and consumes
            // no argument.
            if (*p != 'd' && *p != 'X') {
                doc_raise_error(ctx, DOC_ERR_INTERNAL, "");
                if (*p) ++p;
                continue;
            }
        }
        char num[300];
        switch (*p) {
        case 'd': {
            // Without l the argument is read as int and widened, matching what a caller passes for
            // %d and %X.
            long v = is_long ? va_arg(ap, long) : long(va_arg(ap, int));
            char* e = out_format_int(num, v, width, pad, 10);
            emit(num, size_t(e - num));
            break;
        }
        case 'X': {
            long v = is_long ? va_arg(ap, long) : long(va_arg(ap, int));
            char* e = out_format_int(num, v, width, pad, 16);
            emit(num, size_t(e - num));
            break;
        }
        case 'c': {
            char c = char(va_arg(ap, int));
            emit(&c, 1);
            break;
        }
        case 's': {
            // A null %s argument writes nothing.
            const char* s = va_arg(ap, const char*);
            if (s) emit(s, std::strlen(s));
            break;
        }
        case 'f': {
            double v = va_arg(ap, double);
            char* e = out_format_float(ctx, num, v);
            emit(num, size_t(e - num));
            break;
        }
        case '%':
            emit("%", 1);
            break;
        // A format that ends right after '%', a flag or a width lands here; the continue skips the
        // ++p so the loop stops at the terminator instead of reading past it.
        case '\0':
            doc_raise_error(ctx, DOC_ERR_INTERNAL, "");
            continue;
        default:
            doc_raise_error(ctx, DOC_ERR_INTERNAL, "");
            break;
        }
        ++p;
    }
    return total > size_t(INT32_MAX) ? INT32_MAX : int(total);
}

// Writes a literal string in pieces through a small stack buffer.
void write_literal_plain(DocContext* ctx, const uint8_t* b, size_t n) {
    // Only newline, carriage return, parentheses and backslash are escaped; every other byte,
    // including zero and bytes above 127, is written as it is. For example, a(b becomes (a\(b).
    OutputSink sink(ctx);
    sink.put('(');
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = b[i];
        switch (c) {
        case '\n': sink.put("\\n", 2); break;
        case '\r': sink.put("\\r", 2); break;
        case '(': case ')': case '\\':
            sink.put('\\');
            sink.put(char(c));
            break;
        default: sink.put(char(c)); break;
        }
    }
    sink.put(')');
}

// Encrypts n bytes with the loaded object key and writes them as upper-case
// hex digits.  RC4 runs on across slices, so a small scratch copy is enough.
void put_encrypted_hex(DocContext* ctx, OutputSink& sink, const uint8_t* b, size_t n) {
    // Each encrypted byte becomes two upper-case digits; for example, 0x3A is written as "3A".
    uint8_t scratch[256];
    while (n) {
        size_t take = n > sizeof scratch ? sizeof scratch : n;
        crypt_object_data(ctx, b, take, scratch);
        for (size_t i = 0; i < take; ++i) {
            char h[2] = {kHexDigits[scratch[i] >> 4], kHexDigits[scratch[i] & 15]};
            sink.put(h, 2);
        }
        b += take;
        n -= take;
    }
}

// encryption: outside a stream, a string of an encrypted output is written as
// hex digits of its bytes encrypted under the key of the object being written,
// each string with a fresh keystream; inside a stream the stream's own
// encryption covers it.
void write_literal(DocContext* ctx, const uint8_t* b, size_t n) {
    OutputBuffer* ob = ctx->out;
    // The hex form is used only when encryption is on, no stream is being compressed and
    // ctx->crypt.stream_cipher is clear; in every other case the string goes out as an escaped
    // literal.
    if (!ctx->crypt.encrypt || ob->compressing || ctx->crypt.stream_cipher) {
        write_literal_plain(ctx, b, n);
        return;
    }
    // The key is set before the first byte of this string is encrypted, so no keystream carries
    // over from a previous string.
    crypt_set_object_key(ctx);
    OutputSink sink(ctx);
    sink.put('<');
    put_encrypted_hex(ctx, sink, b, n);
    sink.put('>');
}

// Printable ASCII other than the delimiters and '#' goes out as it is; everything else becomes
// #XX. For example, a space becomes "#20" and '/' becomes "#2F".
bool name_byte_plain(uint8_t c) {
    return c >= 33 && c <= 126 && !std::strchr("()<>[]{}/%#", c);
}

// Checks for a leading FE FF mark; text[1] is read only when text[0] is 0xFE, so an empty string
// is not read past its terminator.
bool is_unicode(const char* text) {
    return uint8_t(text[0]) == 0xFE && uint8_t(text[1]) == 0xFF;
}

}  // namespace

// ---------------------------------------------------------------------------
// Formatter

void out_printf(DocContext* ctx, const char* format, ...) {
    if (!usable(ctx) || !format) return;
    va_list ap;
    va_start(ap, format);
    OutputSink sink(ctx);
    format_to(ctx, sink, format, ap);
    va_end(ap);
}

// *out is null and the result 0 on any failure; on success the caller owns the block, which came
// from the document's allocator.
int out_vsprintf(DocContext* ctx, char** out, const char* format, va_list ap) {
    if (out) *out = nullptr;
    if (!usable(ctx) || !out || !format) return 0;
    BlockSink sink(ctx);
    int n = format_to(ctx, sink, format, ap);
    size_t len = 0;
    *out = sink.release(&len);
    return *out ? n : 0;
}

// Writes no terminator and returns the end of what it wrote; every base other than 16 is treated
// as 10. The width counts digits only: (-5, width 3, pad '0') gives "-005", while zero is always
// padded with '0', so (0, width 3, pad ' ') gives "000".
char* out_format_int(char* out, long value, int width, char pad, int base) {
    if (width < 0) width = 0;
    if (value == 0) {
        int k = width > 1 ? width : 1;
        std::memset(out, '0', size_t(k));
        return out + k;
    }
    uint64_t mag;
    if (base == 16) {
        // Hexadecimal takes 32-bit values as unsigned ("-1" is FFFFFFFF).
        mag = (value < 0 && value >= INT32_MIN) ? uint64_t(uint32_t(int32_t(value))) : uint64_t(value);
    } else {
        base = 10;
        if (value < 0) {
            *out++ = '-';
            // Negating in uint64_t gives the right magnitude even for the most negative long,
            // whose negation does not fit in a long.
            mag = uint64_t(0) - uint64_t(value);
        } else {
            mag = uint64_t(value);
        }
    }
    char digits[24];
    int nd = 0;
    while (mag) {
        digits[nd++] = kHexDigits[mag % uint64_t(base)];
        mag /= uint64_t(base);
    }
    for (int i = nd; i < width; ++i) *out++ = pad;
    while (nd) *out++ = digits[--nd];
    return out;
}

// Uses the document's floatdigits, clamped to 3..6 (4 without a valid document). NaN raises an
// error and writes "0", and magnitudes below 0.000015 write "0". Values below 32768 get rounded
// fixed-point digits with trailing zeros trimmed; larger values are rounded to an integer.
char* out_format_float(DocContext* ctx, char* out, double v) {
    int d = ctx && ctx->magic == DOC_MAGIC ? ctx->floatdigits : 4;
    if (d < 3) d = 3;
    if (d > 6) d = 6;
    if (std::isnan(v)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        *out++ = '0';
        return out;
    }
    if (std::fabs(v) < 0.000015) {
        *out++ = '0';
        return out;
    }
    char* sign = nullptr;
    if (v < 0) {
        sign = out;
        *out++ = '-';
        v = -v;
    }
    if (v < 32768.0) {
        long scale = 1;
        for (int i = 0; i < d; ++i) scale *= 10;
        double whole = std::floor(v);
        long w = long(whole);
        // Rounds the fraction half up; for example, with d 4 and v 1.23456 the fraction gives
        // floor(2345.6 + 0.5) = 2346, written as "1.2346". With v 2.99999 it gives 10000, which
        // carries into the whole part and yields "3".
        long r = long(std::floor(double(scale) * (v - whole) + 0.5));
        if (r >= scale) {
            r = 0;
            ++w;
        }
        // A negative value that rounds to zero drops its sign; for example, -0.00002 with d 3
        // gives w 0 and r 0 and is written as "0", not "-0".
        if (w == 0 && r == 0 && sign) out = sign;
        out = out_format_int(out, w, 0, ' ', 10);
        if (r != 0) {
            char frac[8];
            // Zero-pads the fraction to d digits, then trims trailing zeros: with d 4, r 5 gives
            // ".0005" and r 2300 gives ".23".
            out_format_int(frac, r, d, '0', 10);
            int len = d;
            while (len > 0 && frac[len - 1] == '0') --len;
            *out++ = '.';
            std::memcpy(out, frac, size_t(len));
            out += len;
        }
        return out;
    }
    if (v > 2147483647.0) {
        // Out of range for a PDF integer: written as the largest one.
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return out_format_int(out, 2147483647L, 0, ' ', 10);
    }
    // Rounds half up, so 32768.5 is written as 32769.
    double rounded = std::floor(v + 0.5);
    if (rounded > 2147483647.0) rounded = 2147483647.0;
    return out_format_int(out, long(rounded), 0, ' ', 10);
}

// ---------------------------------------------------------------------------
// Strings, names and hex

void out_write_literal(DocContext* ctx, const void* bytes, size_t n) {
    if (!usable(ctx)) return;
    // Null bytes are written as the empty string "()".
    write_literal(ctx, static_cast<const uint8_t*>(bytes), bytes ? n : 0);
}

void out_write_text(DocContext* ctx, const char* text) {
    if (!usable(ctx)) return;
    if (!text) {
        write_literal(ctx, nullptr, 0);
        return;
    }
    // A UTF-16 text's length includes its FE FF mark and stops before its 00 00 unit; a byte
    // text's length stops before its NUL.
    size_t n = is_unicode(text) ? util_utf16_length(text, SIZE_MAX) : std::strlen(text);
    write_literal(ctx, reinterpret_cast<const uint8_t*>(text), n);
}

void out_write_text_n(DocContext* ctx, const char* text, size_t n) {
    if (!usable(ctx)) return;
    // Without encryption, or for a null text, n is ignored and the text is measured by
    // out_write_text.
    if (!ctx->crypt.encrypt || !text) {
        out_write_text(ctx, text);
        return;
    }
    size_t count = n;
    if (count > 0 && n >= 2 && is_unicode(text)) count -= 1;
    // encryption: the bytes were encrypted by the caller already.
    write_literal_plain(ctx, reinterpret_cast<const uint8_t*>(text), count);
}

// Writes no leading '/'. A null pointer writes nothing; for example, "A B" becomes A#20B.
void out_write_name(DocContext* ctx, const void* bytes, size_t n) {
    if (!usable(ctx) || !bytes) return;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    OutputSink sink(ctx);
    for (size_t i = 0; i < n; ++i) {
        if (name_byte_plain(b[i])) {
            sink.put(char(b[i]));
        } else {
            char e[3] = {'#', kHexDigits[b[i] >> 4], kHexDigits[b[i] & 15]};
            sink.put(e, 3);
        }
    }
}

// out must have room for 3 * n + 1 bytes, because every byte may become three; the result is
// NUL-terminated, and a null bytes pointer yields "".
char* util_escape_name(DocContext*, const void* bytes, size_t n, char* out) {
    if (!out) return nullptr;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    char* o = out;
    for (size_t i = 0; b && i < n; ++i) {
        if (name_byte_plain(b[i])) {
            *o++ = char(b[i]);
        } else {
            *o++ = '#';
            *o++ = kHexDigits[b[i] >> 4];
            *o++ = kHexDigits[b[i] & 15];
        }
    }
    *o = '\0';
    return out;
}

// Writes only the hex digits, without angle brackets, keyed to object number_base + id with
// generation 0. It does not look at ctx->crypt.encrypt.
void out_write_encrypted_hex(DocContext* ctx, int32_t id, const char* text) {
    if (!usable(ctx) || !text) return;
    OutputBuffer* ob = ctx->out;
    ob->key_object = ctx->number_base + id;
    ob->key_generation = 0;
    crypt_set_object_key(ctx);
    OutputSink sink(ctx);
    // A UTF-16 text holds zero bytes: it runs up to its 00 00 unit, not to
    // its first zero byte.
    size_t n = is_unicode(text) ? util_utf16_length(text, SIZE_MAX) : std::strlen(text);
    put_encrypted_hex(ctx, sink, reinterpret_cast<const uint8_t*>(text), n);
}

// ---------------------------------------------------------------------------
// String routines

size_t util_utf16_length(const char* text, size_t limit) {
    // Returns 0 for null. For example, FE FF 00 41 00 00 gives 4: the units at 0 and 2 are not 00
    // 00, and the one at 4 is.
    if (!text) return 0;
    // Two-byte units from the start; the text ends at the first 00 00 unit or
    // at the limit, whichever comes first.
    size_t i = 0;
    while (i + 1 < limit) {
        if (text[i] == 0 && text[i + 1] == 0) return i;
        i += 2;
    }
    return limit < i ? limit : i;
}

// Counts the terminator: two bytes for a UTF-16 text and one for a byte text. For example, "ab"
// gives 3.
size_t util_text_length(const char* text) {
    if (!text) return 0;
    if (is_unicode(text)) return util_utf16_length(text, SIZE_MAX) + 2;
    return std::strlen(text) + 1;
}

// Copies the text with its terminator (both zero bytes of a UTF-16 text) and adds one more zero
// byte.
char* util_strdup(DocContext* ctx, const char* text) {
    if (!text || !ctx) return nullptr;
    size_t n = util_text_length(text);
    char* copy = static_cast<char*>(doc_malloc(ctx, n + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

// Measures with strlen, so a UTF-16 text is cut at its first zero byte.
char* util_strdup_bytes(DocContext* ctx, const char* bytes) {
    if (!bytes || !ctx) return nullptr;
    size_t n = std::strlen(bytes);
    char* copy = static_cast<char*>(doc_malloc(ctx, n + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, bytes, n + 1);
    return copy;
}

namespace {
inline int ascii_lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
}  // namespace

// Folds only ASCII A-Z, independent of locale, and stops after n bytes or at a NUL both strings
// share; the result is the difference of the folded bytes.
int util_strnicmp(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        int ca = ascii_lower(uint8_t(a[i]));
        int cb = ascii_lower(uint8_t(b[i]));
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
    return 0;
}

// With SIZE_MAX the comparison ends only at a shared NUL or the first difference.
int util_stricmp(const char* a, const char* b) { return util_strnicmp(a, b, SIZE_MAX); }

// A radix outside 2..36 becomes 10, and only decimal gets a minus sign. Other radices show the
// 64-bit two's-complement form in lower case; for example, -1 in radix 16 gives sixteen 'f'
// digits, and tmp holds up to 64 binary digits.
char* util_itoa(long value, char* out, int radix) {
    if (!out) return nullptr;
    if (radix < 2 || radix > 36) radix = 10;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    char tmp[72];
    int n = 0;
    char* o = out;
    uint64_t mag;
    if (radix == 10 && value < 0) {
        *o++ = '-';
        mag = uint64_t(0) - uint64_t(value);
    } else {
        mag = uint64_t(value);
    }
    do {
        tmp[n++] = digits[mag % uint64_t(radix)];
        mag /= uint64_t(radix);
    } while (mag);
    while (n) *o++ = tmp[--n];
    *o = '\0';
    return out;
}

const char* util_getenv(const char* name) { return name ? std::getenv(name) : nullptr; }
