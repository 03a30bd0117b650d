// reader_refs: the highest object number that the objects of a source name
// in a reference, so that an update numbers its new objects above every one
// of them (see reader_fields.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/lex.h"
#include "engine/core/reader_fields.h"

namespace {

// Collects the highest reference of an object's syntax (stream data is not
// looked at: the walk stops at "stream").
struct HighestRef {
    static constexpr bool kStopAtStream = true;
    int64_t limit = 0;
    int64_t highest = 0;
    void name(size_t, size_t, int) {}
    void ref(const LexRef& hit) {
        if (hit.number <= limit && hit.number > highest) highest = hit.number;
    }
};

constexpr size_t kFirstWindow = 512;

bool is_white_or_delim(unsigned char c) { return lex_is_white(c) || std::strchr("()<>[]{}/%", c) != nullptr; }

// The references "N G R" of an object's syntax, found from each "R" back to
// its two numbers: quicker than lexing every token, and a reference spelled
// inside a string only raises the highest number found (never lowers it).
// The syntax ends at the first "stream" keyword (a line end follows it).
// When the bytes go on past n (`cut`: a first look at a longer object), a
// "stream" that ends them is not taken (the byte after it is unknown), and
// false is returned, with nothing counted, when the syntax does not end
// within them: more must be looked at to count what the whole would.
bool scan_refs(const char* s, size_t n, size_t from, HighestRef& v, bool cut = false) {
    size_t end = n;
    bool ended = !cut;
    for (size_t i = from; i + 6 <= n;) {
        const void* hit = std::memchr(s + i, 's', n - i);
        if (!hit) break;
        const size_t k = static_cast<size_t>(static_cast<const char*>(hit) - s);
        if (k + 6 <= n && std::memcmp(s + k, "stream", 6) == 0 &&
            (k + 6 == n ? !cut : s[k + 6] == '\r' || s[k + 6] == '\n') && k > from &&
            is_white_or_delim(static_cast<unsigned char>(s[k - 1]))) {
            end = k;
            ended = true;
            break;
        }
        i = k + 1;
    }
    if (!ended) return false;
    for (size_t i = from; i < end;) {
        const void* hit = std::memchr(s + i, 'R', end - i);
        if (!hit) break;
        const size_t r = static_cast<size_t>(static_cast<const char*>(hit) - s);
        i = r + 1;
        if (r + 1 < end && !is_white_or_delim(static_cast<unsigned char>(s[r + 1]))) continue;
        // Back over white space, the generation, white space, the number.
        size_t p = r;
        auto white = [&] {
            const size_t was = p;
            while (p > from && lex_is_white(static_cast<unsigned char>(s[p - 1]))) --p;
            return p < was;
        };
        auto digits = [&] {
            const size_t was = p;
            while (p > from && was - p < 12 && lex_is_digit(static_cast<unsigned char>(s[p - 1]))) --p;
            return p < was;
        };
        if (!white() || !digits()) continue;
        if (!white()) continue;
        const size_t number_end = p;
        if (!digits() || (p > from && !is_white_or_delim(static_cast<unsigned char>(s[p - 1])))) continue;
        int64_t number = 0;
        for (size_t q = p; q < number_end; ++q) number = number * 10 + (s[q] - '0');
        if (number <= v.limit && number > v.highest) v.highest = number;
    }
    return true;
}

// First look at an object of a source read in pieces, and the most looked
// at: an object whose syntax runs on past it (no "stream" keyword within
// 16 MB) is counted over that much only, so that the pieces held stay
// bounded whatever the file holds.
constexpr size_t kFirstPieceLook = 4096;
constexpr size_t kMostPieceLook = size_t(16) << 20;

// The object at `at` (`span` bytes up to the next object's start) of a
// source read in pieces, counted as scan_refs counts it in an image: looks
// that double until its syntax ends inside one.
void scan_piece_object(DocContext* ctx, int64_t at, size_t span, HighestRef& v) {
    const char* s = reinterpret_cast<const char*>(ctx->rd.pieces) + at;
    for (size_t look = std::min(kFirstPieceLook, span);; look = std::min(span, look * 2)) {
        const bool last = look == span || look >= kMostPieceLook;
        if (reader_piece_need(ctx, at, static_cast<int64_t>(look)) < static_cast<int64_t>(look)) return;
        size_t body = 0;
        if (lex_read_header(s, look, 0, nullptr, nullptr, &body) && (body < look || last)) {
            if (scan_refs(s, look, body, v, !last)) return;
        } else if (last || lex_skip_white(s, look, 0) + 64 < look) {
            return;  // no header at the offset (not one cut by the look)
        }
    }
}

}  // namespace

int32_t reader_highest_reference(DocContext* ctx, const char* image, int64_t image_size, ReaderBytesFn read,
                                 void* opaque, int64_t shift) {
    if (!doc_valid(ctx)) return 0;
    const ReaderFields& rd = ctx->rd;
    if (!rd.obj_offsets || (!image && !rd.pieces && !read)) return 0;
    const int64_t size = image ? image_size : rd.file_size;
    // Each object is read from its offset up to the next object's (the
    // offsets sorted, each once), so the whole walk reads every byte at most
    // once, whatever the table holds.
    std::vector<int64_t> starts;
    for (int32_t number = 1; number < rd.obj_capacity; ++number) {
        const int64_t off = rd.obj_offsets[number];
        if (off < 0 || off >= rd.file_size || off + shift < 0 || off + shift >= size) continue;
        starts.push_back(off + shift);
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    HighestRef v;
    // Numbers up to half of what a reader allocates for the file are taken:
    // new objects numbered above a higher one could pass the table a reader
    // allocates for the updated file, which would then read only by a
    // rebuild, or not at all.
    v.limit = reader_object_limit(ctx) / 2;
    std::vector<char> window;
    for (size_t k = 0; k < starts.size(); ++k) {
        const int64_t at = starts[k];
        const size_t span = static_cast<size_t>((k + 1 < starts.size() ? starts[k + 1] : size) - at);
        size_t body = 0;
        if (image) {
            const char* s = image + at;
            if (lex_read_header(s, span, 0, nullptr, nullptr, &body)) scan_refs(s, span, body, v);
            continue;
        }
        if (rd.pieces) {
            scan_piece_object(ctx, at, span, v);
            // No view into the pieces is held between objects.
            reader_piece_trim(ctx);
            continue;
        }
        // Read through the callback: a window that grows until the object's
        // syntax ends inside it (or the span ends).
        for (size_t want = kFirstWindow < span ? kFirstWindow : span;; want = want * 2 < span ? want * 2 : span) {
            window.resize(want);
            const size_t got = read(opaque, at, window.data(), want);
            if (got == 0 || !lex_read_header(window.data(), got, 0, nullptr, nullptr, &body)) break;
            HighestRef part = v;
            const LexWalk w = lex_walk_object(window.data(), got, body, part);
            if (w.how != LEX_END_DATA || w.in_stream || got < want || want >= span) {
                v = part;
                break;
            }
        }
    }
    return static_cast<int32_t>(v.highest);
}
