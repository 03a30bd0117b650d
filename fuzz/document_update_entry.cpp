#include "fuzz/document_update_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/document/zorvo_document.h"
#include "engine/stamp/layout_item.h"
#include "engine/stamp/stamp_macros.h"
#include "fuzz/rewrite_update_check.h"

namespace {

// Inputs above this size are skipped: the object model and the mirror keep
// the file in memory.
constexpr size_t kMaxInput = 1 << 20;

void fixed_clock(StampLocalTime* now) { *now = StampLocalTime{2024, 2, 29, 23, 59, 58}; }

// The file updated: one per process, in memory-backed storage when the
// machine has it (the update's fsync is then cheap).
const std::string& work_file() {
    static const std::string path = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
        if (!base || !*base) base = "/tmp";
#ifdef FOLIO_FUZZ_REPLAY
        // A replay writes under one fixed name: the name goes into the
        // update's /ID, and with the fixed random and clock sources of the
        // checks every replay then writes the same bytes.
        std::string dir = std::string(base) + "/folio-docupdate-replay-" + std::to_string(getuid());
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) std::abort();
#else
        std::string dir = std::string(base) + "/folio-docupdate-fuzz-XXXXXX";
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

void append_item(ZorvoPdfPage* page, uint8_t kind, void* payload) {
    auto* node = new PageItem{kind, payload, nullptr};
    page->tail->next = node;
    page->tail = node;
}

// A text item as the desktop program makes one: the payload and its texts
// from malloc, released with the page's items.
void add_text(ZorvoPdfPage* page, const char* text, int x, int y, int rotation, int align, int wrap, int width,
              int link_kind, const char* target) {
    auto* t = static_cast<TextItem*>(std::calloc(1, sizeof(TextItem)));
    if (!t) return;
    t->font_name = strdup("Helvetica");
    t->text = strdup(text);
    t->x = x;
    t->y = y;
    t->size = 11;
    t->rotation = rotation;
    t->align = align;
    t->wrap = wrap;
    t->width = width;
    t->link_kind = link_kind;
    // The page frees a text item's font name and text only: the link
    // target stays the caller's.
    t->link_target = const_cast<char*>(target);
    t->link_page = 1;
    append_item(page, 0, t);
}

}  // namespace

int folio_fuzz_document_update(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput) return 0;
    stamp_set_clock(fixed_clock);
    const std::string& path = work_file();
    if (!write_whole(path, data, size)) return 0;

    // Line payloads stay the caller's.
    LineItem line{};
    line.x = -2;
    line.y = -2;
    line.color = 0x0000FF;
    line.thickness = 3;
    line.rotation = 15;
    line.length_width = 50;
    LineItem under{};
    under.x = 10;
    under.y = 10;
    under.thickness = 1;
    under.place_before = 1;
    under.length_height = 30;

    bool drawn = false;
    int added = 0;
    int closed = 1;
    {
        ZorvoPdfDocument doc(0);
        if (doc.OpenInput(path.c_str(), "o", "userpw", 0) == 1) {
            ZorvoPdfPage page;
            add_text(&page, "Page \\p of \\c \\T \\A \\S \\d \\t \\b[0007] \\P3-1 \\f", -1, -1, 0, 0, 0, 0, 0, nullptr);
            add_text(&page, "centred words that wrap in a narrow block", -5, -5, 90, TEXT_ITEM_CENTER, 1, 80,
                     TEXT_ITEM_LINK_PAGE, nullptr);
            add_text(&page, "right\nlines", 30, 40, 200, TEXT_ITEM_RIGHT, 0, 0, TEXT_ITEM_LINK_URI,
                     "https://example.org/");
            append_item(&page, 2, &line);
            append_item(&page, 2, &under);
            if (doc.AddPage(&page, 1, 1) == 1) drawn = true;
            page.Width(200);
            page.Height(300);
            if (doc.AddPage(&page, 0, 1) == 1) {
                drawn = true;
                added = 1;
            }
            // Page 2 of the source after the insertion: the source's first
            // page drawn on a second time.
            if (doc.AddPage(&page, 1, 2) == 1) drawn = true;
            page.ClearItems();
            doc.Close();
            closed = doc.LastCloseResult();
        }
    }
    const std::string before(reinterpret_cast<const char*>(data), size);
    fuzz_check_update("document_update", before, read_whole(path), closed, drawn, added, -1, "o", "userpw");
    std::remove(path.c_str());
    return 0;
}
