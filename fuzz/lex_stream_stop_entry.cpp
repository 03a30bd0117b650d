// Entry of the stream-end search fuzz target (see lex_stream_stop_entry.h).
#include "fuzz/lex_stream_stop_entry.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/lex.h"

namespace {

// Reads the file as the windowed searches read one.
auto reader(const char* file, size_t n)
{
    // Copies at most k bytes from pos, clamped to the end. With n = 10, pos = 8 and k = 5, two
    // bytes are copied; a negative pos or one at or past n gives 0.
    return [file, n](int64_t pos, char* b, size_t k) {
        if (pos < 0 || static_cast<uint64_t>(pos) >= n) return size_t{0};
        if (k > n - static_cast<size_t>(pos)) k = n - static_cast<size_t>(pos);
        std::memcpy(b, file + pos, k);
        return k;
    };
}

void compare(const char* file, size_t n, size_t from, size_t window)
{
    bool whole_cut = false;
    const size_t at = lex_find_stream_stop(file, n, from, true, &whole_cut);
    // The whole search answers n when it finds no stop; unless that answer is cut, the windowed
    // form is expected to give -1.
    const int64_t want = at == n && !whole_cut ? -1 : static_cast<int64_t>(at);
    auto read = reader(file, n);
    // cut starts opposite to the expected value, so the windowed search must set it itself.
    bool cut = !whole_cut;
    const int64_t got = lex_find_stream_stop_in(read, static_cast<int64_t>(from), static_cast<int64_t>(n), &cut, window);
    if (got != want || cut != whole_cut) {
        std::fprintf(stderr,
                     "stream stop differs: %zu bytes from %zu, window %zu: whole %" PRId64 "%s, windowed %" PRId64 "%s\n",
                     n, from, window, want, whole_cut ? " cut" : "", got, cut ? " cut" : "");
        std::abort();
    }
}

// The check for another object's text in data [from, to), over the whole
// file and in windows.
void compare_text(const char* file, size_t n, size_t from, size_t to, size_t window)
{
    const bool want = lex_data_holds_object_text(file, n, from, to);
    auto read = reader(file, n);
    const bool got = lex_data_holds_object_text_in(read, static_cast<int64_t>(from), static_cast<int64_t>(to),
                                                   static_cast<int64_t>(n), window);
    if (got != want) {
        std::fprintf(stderr, "object text differs: %zu bytes [%zu, %zu), window %zu: whole %d, windowed %d\n", n, from,
                     to, window, want, got);
        std::abort();
    }
}

}  // namespace

int folio_fuzz_lex_stream_stop(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    // 255 chooses the full window; any other byte adds to the minimum, so 10 gives
    // LEX_STREAM_WINDOW_MIN + 10.
    const size_t window = data[0] == 255 ? LEX_STREAM_WINDOW : LEX_STREAM_WINDOW_MIN + data[0];
    const char* file = reinterpret_cast<const char*>(data + 2);
    const size_t n = size - 2;
    // from lies in 0..n, so a start at the very end is tried too.
    const size_t from = data[1] % (n + 1);
    compare(file, n, from, window);
    compare(file, n, 0, window);
    // These two searches use the smallest windows, from the middle and from half the start.
    compare(file, n, n / 2, LEX_STREAM_WINDOW_MIN);
    compare(file, n, from / 2, LEX_STREAM_WINDOW_MIN + 1);
    compare_text(file, n, from, n, window);
    // A middle range: n = 20 and from = 4 give [2, 12).
    compare_text(file, n, from / 2, from + (n - from) / 2, window);
    compare_text(file, n, 0, from, LEX_STREAM_WINDOW_MIN);
    return 0;
}
