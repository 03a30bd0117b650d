// reader_refs: the highest object number that the objects of a source name
// in a reference, so that an update numbers its new objects above every one
// of them (see reader_fields.h).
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

constexpr size_t kFirstWindow = 4096;
constexpr size_t kLargestWindow = size_t(64) << 20;

}  // namespace

int32_t reader_highest_reference(DocContext* ctx, const char* image, int64_t image_size, ReaderBytesFn read,
                                 void* opaque, int64_t shift) {
    if (!doc_valid(ctx)) return 0;
    const ReaderFields& rd = ctx->rd;
    if (!rd.obj_offsets) return 0;
    HighestRef v;
    v.limit = reader_object_limit(ctx);
    std::vector<char> window;
    for (int32_t number = 1; number < rd.obj_capacity; ++number) {
        const int64_t off = rd.obj_offsets[number];
        if (off < 0 || off >= rd.file_size) continue;
        const int64_t at = off + shift;
        if (at < 0) continue;
        size_t body = 0;
        if (image) {
            if (at >= image_size) continue;
            const size_t n = static_cast<size_t>(image_size);
            if (lex_read_header(image, n, static_cast<size_t>(at), nullptr, nullptr, &body))
                lex_walk_object(image, n, body, v);
            continue;
        }
        if (!read) return 0;
        // Read through the callback: a window that grows until the object's
        // syntax ends inside it (or the file or the largest window ends).
        for (size_t want = kFirstWindow;; want *= 2) {
            window.resize(want);
            const size_t got = read(opaque, at, window.data(), want);
            if (got == 0) break;
            if (!lex_read_header(window.data(), got, 0, nullptr, nullptr, &body)) break;
            HighestRef part = v;
            const LexWalk w = lex_walk_object(window.data(), got, body, part);
            if (w.how != LEX_END_DATA || w.in_stream || got < want || want >= kLargestWindow) {
                v = part;
                break;
            }
        }
    }
    return static_cast<int32_t>(v.highest);
}
