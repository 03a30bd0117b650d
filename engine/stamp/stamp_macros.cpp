// stamp_macros: expansion of the two-character macros of stamp texts.
#include "engine/stamp/stamp_macros.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/core/doc.h"

namespace {

void local_clock(StampLocalTime* now) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) {
        *now = StampLocalTime{1970, 1, 1, 0, 0, 0};
        return;
    }
    now->year = tm.tm_year + 1900;
    now->month = tm.tm_mon + 1;
    now->day = tm.tm_mday;
    now->hour = tm.tm_hour;
    now->minute = tm.tm_min;
    now->second = tm.tm_sec;
}

std::atomic<StampClockFn> g_clock{nullptr};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at text[*i] (moving *i past all of them); the value is
// held at LLONG_MAX / 10 at most, so a long run of digits cannot overflow.
long long read_digits(const char* text, size_t* i) {
    long long v = 0;
    while (is_digit(text[*i])) {
        if (v < LLONG_MAX / 100) v = v * 10 + (text[*i] - '0');
        ++*i;
    }
    return v;
}

void append_number(std::string& out, long long v, int width) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%0*lld", width, v);
    out += buf;
}

// A document-information text as 8-bit bytes: plain text as it is; UTF-16BE
// (FE FF mark) with each character below 256 as its byte and any other as
// "?", so no zero byte of the UTF-16 form cuts the text.
void append_info(std::string& out, const char* value) {
    const auto* b = reinterpret_cast<const unsigned char*>(value);
    if (b[0] == 0xFE && b[1] == 0xFF) {
        for (size_t i = 2; b[i] || b[i + 1]; i += 2) {
            unsigned u = (unsigned(b[i]) << 8) | b[i + 1];
            out += u < 256 ? static_cast<char>(u) : '?';
        }
        return;
    }
    out += value;
}

bool bates_delimiter(char c) {
    return c == 0 || c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '/' ||
           c == '[' || c == ']' || c == '<' || c == '>';
}

// \P with the page number p; *i is just behind "\P".
void expand_page_offset(const char* text, size_t* i, long long p, std::string& out) {
    const char c = text[*i];
    if ((c == '+' || c == '-') && is_digit(text[*i + 1])) {
        ++*i;
        long long n = read_digits(text, i);
        append_number(out, c == '+' ? p + n : p - n, 0);
        return;
    }
    if (c >= '1' && c <= '9' && (text[*i + 1] == '+' || text[*i + 1] == '-') && is_digit(text[*i + 2])) {
        const int width = c - '0';
        const char sign = text[*i + 1];
        *i += 2;
        long long n = read_digits(text, i);
        append_number(out, sign == '+' ? p + n : p - n, width);
        return;
    }
    long long n = read_digits(text, i);
    append_number(out, p + n, 0);
}

}  // namespace

void stamp_set_clock(StampClockFn clock) { g_clock.store(clock); }

void stamp_read_clock(StampLocalTime* now) {
    if (!now) return;
    StampClockFn fn = g_clock.load();
    if (fn)
        fn(now);
    else
        local_clock(now);
}

int32_t stamp_page_count(const DocContext* ctx) {
    if (!doc_valid(ctx)) return 0;
    // Pages of the source plus the pages begun in this document.  Pages of
    // a source that the document class lists in its page table carry
    // negative entries there and are counted among the source's pages.
    int64_t count = ctx->rd.page_count > 0 ? ctx->rd.page_count : 0;
    const int32_t* ids = ctx->page_ids;
    if (ids) {
        // Entries 1 .. page_count inside the table; one pass without
        // branches, since a stamp on every page of a long source asks for
        // the count on every page.
        const int32_t last = ctx->page_count < ctx->page_capacity - 1 ? ctx->page_count : ctx->page_capacity - 1;
        int32_t lanes[8] = {};
        int32_t i = 1;
        for (; i + 7 <= last; i += 8)
            for (int k = 0; k < 8; ++k) lanes[k] += ids[i + k] > 0 ? 1 : 0;
        for (; i <= last; ++i) lanes[0] += ids[i] > 0 ? 1 : 0;
        for (int32_t lane : lanes) count += lane;
    }
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

int32_t stamp_current_page(const DocContext* ctx) {
    if (!doc_valid(ctx)) return 0;
    // An existing page open for drawing: the document class gives its
    // number as the insertion position, a file opened for rewriting its
    // index from 0.
    if (ctx->page_insert_pos > 0) return ctx->page_insert_pos;
    if (ctx->mode == JOB_MODE_REWRITE && ctx->rd.overlay_page >= 0) return ctx->rd.overlay_page + 1;
    // A page being built is the last one.
    return stamp_page_count(ctx);
}

int stamp_expand_bates(const char* text, std::string& out, size_t* index, long long number) {
    if (!text || !index) return 0;
    size_t i = *index;
    if (text[i] != '\\' || !text[i + 1] || !text[i + 2]) return 0;
    const size_t start = i + 3;  // behind "\b" and the byte passed over
    size_t end = start;
    while (!bates_delimiter(text[end])) ++end;
    if (text[end] != ']') return 0;
    const size_t length = end - start;
    size_t j = start;
    long long first = 0;
    if (j < end) {
        // The value of the leading digits of the bracket text.
        while (j < end && is_digit(text[j])) {
            if (first < LLONG_MAX / 100) first = first * 10 + (text[j] - '0');
            ++j;
        }
    }
    if (first < 1) first = 1;
    long long value = first + number - 1;
    char digits[64];
    std::snprintf(digits, sizeof digits, "%lld", value < 0 ? -value : value);
    const size_t have = std::strlen(digits);
    if (value < 0) out += '-';
    // Zero-padded to the bracket text's length; the padding grows with it.
    const size_t sign = value < 0 ? 1 : 0;
    if (length > have + sign) out.append(length - have - sign, '0');
    out += digits;
    *index = end + 1;
    return 1;
}

int stamp_expand_macros(DocContext* ctx, const char* text, std::string& out) {
    out.clear();
    if (!doc_valid(ctx) || !text) return 0;
    const size_t n = std::strlen(text);
    out.reserve(n + 16);
    // The page number and count only when a macro may use them.
    const bool numbered = std::strchr(text, '\\') != nullptr;
    const long long page = numbered ? stamp_current_page(ctx) : 0;
    const long long count = numbered ? stamp_page_count(ctx) : 0;
    char buf[96];
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c != '\\' || i + 1 >= n) {
            out += c;
            ++i;
            continue;
        }
        const char m = text[i + 1];
        switch (m) {
        case 't': {
            StampLocalTime now{};
            stamp_read_clock(&now);
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", now.hour, now.minute, now.second);
            out += buf;
            i += 2;
            break;
        }
        case 'd':
        case 'D': {
            StampLocalTime now{};
            stamp_read_clock(&now);
            if (m == 'd')
                std::snprintf(buf, sizeof buf, "%02d-%02d-%4d", now.month, now.day, now.year);
            else
                std::snprintf(buf, sizeof buf, "%02d-%02d-%4d", now.day, now.month, now.year);
            out += buf;
            i += 2;
            break;
        }
        case 'p':
            append_number(out, page, 0);
            i += 2;
            break;
        case 'P':
            i += 2;
            expand_page_offset(text, &i, page, out);
            break;
        case 'c':
            append_number(out, count, 0);
            i += 2;
            break;
        case 'T':
        case 'A':
        case 'S': {
            const char* v = m == 'T' ? ctx->info.title : m == 'A' ? ctx->info.author : ctx->info.subject;
            if (v && *v)
                append_info(out, v);
            else
                out.append(text + i, 2);
            i += 2;
            break;
        }
        case '\\':
            out += '\\';
            i += 2;
            break;
        case 'n':
            out += '\n';
            i += 2;
            break;
        case 'f':
        case 'F': {
            if (ctx->file_name) {
                const char* name = ctx->file_name;
                const char* slash = std::strrchr(name, '/');
                if (m == 'f')
                    out += slash ? slash + 1 : name;
                else if (slash)
                    out.append(name, static_cast<size_t>(slash - name));
            }
            i += 2;
            break;
        }
        case 'b':
        case 'B':
            if (!stamp_expand_bates(text, out, &i, m == 'b' ? page : count)) i += 2;
            break;
        case 'h':
            out += '1';
            i += 2;
            break;
        case 'H':
            out += "XXX";
            i += 2;
            break;
        default:
            out.append(text + i, 2);
            i += 2;
            break;
        }
    }
    return 1;
}
