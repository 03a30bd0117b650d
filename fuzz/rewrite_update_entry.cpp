#include "fuzz/rewrite_update_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/content/path.h"
#include "engine/core/doc.h"
#include "engine/core/reader_fields.h"
#include "engine/reader/rewrite.h"
#include "engine/stamp/stamp.h"
#include "engine/stamp/stamp_macros.h"
#include "engine/stamp/stamp_text.h"
#include "fuzz/rewrite_update_check.h"

namespace {

// Inputs above this size are skipped: the reader keeps the file in memory.
constexpr size_t kMaxInput = 1 << 20;

void fixed_clock(StampLocalTime* now) { *now = StampLocalTime{2024, 2, 29, 23, 59, 58}; }

// The file rewritten: one per process, in memory-backed storage when the
// machine has it (the update's fsync is then cheap).
const std::string& work_file() {
    static const std::string path = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
        if (!base || !*base) base = "/tmp";
#ifdef FOLIO_FUZZ_REPLAY
        // A replay writes under one fixed name: the name goes into the
        // update's /ID, and with the fixed random and clock sources of the
        // checks every replay then writes the same bytes.
        std::string dir = std::string(base) + "/folio-rewrite-replay-" + std::to_string(getuid());
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) std::abort();
#else
        std::string dir = std::string(base) + "/folio-rewrite-fuzz-XXXXXX";
        if (!mkdtemp(dir.data())) std::abort();
#endif
        static std::string kept;
        kept = dir;
        std::atexit([] {
            std::remove((kept + "/in.pdf").c_str());
            rmdir(kept.c_str());
        });
        return dir + "/in.pdf";
    }();
    return path;
}

bool write_whole(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return done == size;
}

std::string read_whole(const std::string& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

// A text with every kind of macro (page, count, title, dates, Bates) and a
// filled rectangle on page `index`.
void draw_first(DocContext* ctx, int index) {
    if (reader_begin_page_overlay(ctx, index) != 1) return;
    stamp_render_text(ctx, -1, -1, 0, 0, "Page \\p of \\c \\T \\A \\S \\d \\t \\b[0007] \\P3-1", 0x0000FF, 0, 5,
                      5, 0, 0, 0, "Helvetica", 12, 0, nullptr, 0);
    stamp_render_text(ctx, 20, 40, 120, 40, "wrapped words in a box \\f \\F", 0x00FF00, STAMP_TEXT_CENTRE | STAMP_TEXT_WRAP, 0, 0, 30, 0, 1,
                      "Times-Roman", 9, 1, "https://example.org/", 0);
    const float x = static_cast<float>(ctx->page_defaults.page_box_left) + 10;
    const float y = static_cast<float>(ctx->page_defaults.page_box_bottom) + 10;
    path_rect(ctx, x, y, 50, 20);
    path_fill(ctx);
    reader_end_page_overlay(ctx, index);
}

// A stamp table (text and shape) drawn on page `index`.
void draw_table(DocContext* ctx, int index) {
    if (reader_begin_page_overlay(ctx, index) != 1) return;
    stamp_add_text_entry(ctx, -5, -5, 0, 0, "\\p/\\c", 0, 0, 0, 0, 90, 0, 0, "Courier", 10, 2, nullptr, 1);
    stamp_add_shape_entry(ctx, -2, -2, 100, 0xFF0000, 0, 0, 45, 0, 100, 100);
    stamp_draw_all(ctx);
    reader_end_page_overlay(ctx, index);
}

}  // namespace

int folio_fuzz_rewrite_update(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    stamp_set_clock(fixed_clock);
    const std::string& path = work_file();
    if (!write_whole(path, data, size)) return 0;

    DocContext* ctx = reader_new_for_rewrite_passwords(path.c_str(), "o", "userpw");
    if (ctx) {
        const int pages = ctx->rd.page_count;
        if (pages >= 1) draw_first(ctx, 0);
        if (pages >= 2) draw_table(ctx, 1);
        // The first page once more: a page written again is read back from
        // the update's own bytes.
        if (pages >= 1) draw_first(ctx, 0);
        const int engine_pages = ctx->rd.page_count;
        const int closed = doc_close(ctx);
        doc_delete(ctx);
        const std::string before(reinterpret_cast<const char*>(data), size);
        fuzz_check_update("rewrite_update", before, read_whole(path), closed, true, 0, engine_pages, "o", "userpw");
    }
    std::remove(path.c_str());
    return 0;
}
