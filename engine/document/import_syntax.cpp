// PDF syntax of the values that page import writes: names, strings and
// numbers, each followed by nothing (the caller adds the blank).
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/document/doc_buffer.h"
#include "engine/document/import.h"

namespace {
bool plain_name_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
}  // namespace

void import_escape_name(const char* name, DocText* text) {
    static const char kHex[] = "0123456789ABCDEF";
    if (!name || !text) return;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        if (plain_name_byte(*p)) {
            text->append(static_cast<char>(*p));
        } else {
            const char esc[3] = {'#', kHex[*p >> 4], kHex[*p & 15]};
            text->append(esc, 3);
        }
    }
}

void import_write_string(const char* bytes, size_t n, DocText* text) {
    if (!text) return;
    bool has_zero = false;
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] == 0) {
            has_zero = true;
            break;
        }
    }
    text->append('(');
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (has_zero) {
            const char oct[4] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                                 static_cast<char>('0' + (c & 7))};
            text->append(oct, 4);
        } else if (c == '\n') {
            text->append("\\n", 2);
        } else if (c == '\r') {
            text->append("\\r", 2);
        } else if (c == '(' || c == ')' || c == '\\') {
            const char esc[2] = {'\\', static_cast<char>(c)};
            text->append(esc, 2);
        } else {
            text->append(static_cast<char>(c));
        }
    }
    text->append(')');
}

namespace {

// A finite value in fixed notation, the shortest form that reads back as the
// same value ("2", "0.5", "-1250.75"); false when it does not fit.  The
// magnitude of a number from a file is bounded by the lexer, yet the buffer
// holds any double.
bool fixed_shortest(double value, DocText* text, bool* has_point) {
    // Most numbers in files have a few decimals and a modest size: there the
    // shortest form is m / 10^k for the smallest k that gives the value back
    // (below 1e9 with k up to 6, m is exact and no other m of that k comes
    // as near), written without the general conversion.
    static const double kPow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    if (value > -1e9 && value < 1e9) {
        for (int k = 0; k <= 6; ++k) {
            const double m = std::nearbyint(value * kPow10[k]);
            if (m / kPow10[k] != value) continue;
            char digits[24];
            long long u = static_cast<long long>(m < 0 ? -m : m);
            int n = 0;
            do {
                digits[n++] = static_cast<char>('0' + u % 10);
                u /= 10;
            } while (u != 0 || n <= k);
            char buf[32];
            size_t len = 0;
            if (m < 0) buf[len++] = '-';
            for (int i = n - 1; i >= 0; --i) {
                if (i == k - 1) buf[len++] = '.';
                buf[len++] = digits[i];
            }
            *has_point = k > 0;
            text->append(buf, len);
            return true;
        }
    }
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (r.ec != std::errc()) return false;
    const size_t n = static_cast<size_t>(r.ptr - buf);
    *has_point = std::memchr(buf, '.', n) != nullptr;
    text->append(buf, n);
    return true;
}

}  // namespace

void import_write_number(double value, DocText* text) {
    if (!text) return;
    bool point = false;
    // Zero of either sign is 0.
    if (!std::isfinite(value) || value == 0 || !fixed_shortest(value, text, &point)) text->append('0');
}

void import_write_real(double value, DocText* text) {
    if (!text) return;
    // A real keeps its kind: a whole value gets its decimal point ("2.0"),
    // since readers take "2" for an integer (in a /Differences array, a
    // character code where the real was no code).  Zero of either sign is
    // 0.0: the format has no signed zero.
    bool point = false;
    if (!std::isfinite(value) || value == 0 || !fixed_shortest(value, text, &point)) {
        text->append("0.0", 3);
        return;
    }
    if (!point) text->append(".0", 2);
}
