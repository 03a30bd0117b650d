// Image reader fuzz entries: the bytes become a memory file that the reader
// opens by name, so that the readers' own file handling is what is fuzzed.
#include "fuzz/image_entry.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "engine/content/image.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"

namespace {

// Writes the bytes into a memory file, retrying short writes, and names it through /proc/self/fd.
// It opens an in-memory document and calls open on that name. A handle of 0 or more is placed at
// (0, 0) with 0.5 and then closed. Size and resolution are then probed for the codes 1 to 4 on the
// same file. The file descriptor is closed last, after the document is deleted.
template <typename Open>
int run(const uint8_t* data, size_t size, Open open) {
    const int fd = memfd_create("folio-image", 0);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t k = write(fd, data + done, size - done);
        if (k <= 0) break;
        done += size_t(k);
    }
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    DocContext* ctx = doc_new();
    if (ctx && doc_open_file(ctx, nullptr) == 1) {
        const int h = open(ctx, name.c_str());
        doc_begin_page(ctx, 100, 100);
        // Negative handles are never placed or closed; the empty page is still written.
        if (h >= 0) image_place(ctx, h, 0, 0, 0.5f);
        doc_end_page(ctx);
        if (h >= 0) image_close(ctx, h);
        uint32_t w = 0, ht = 0;
        int32_t x = 0, y = 0;
        for (int code = 1; code <= 4; ++code) {
            image_probe_size(ctx, name.c_str(), code, 1, &w, &ht);
            image_probe_resolution(ctx, name.c_str(), code, 1, &x, &y);
        }
        doc_close(ctx);
    }
    doc_delete(ctx);
    close(fd);
    return 0;
}

}  // namespace

int folio_fuzz_image_png(const uint8_t* d, size_t n) {
    return run(d, n, [](DocContext* c, const char* f) { return image_open_file(c, "png", f, nullptr, 0); });
}
int folio_fuzz_image_gif(const uint8_t* d, size_t n) {
    return run(d, n, [](DocContext* c, const char* f) { return image_open_file(c, "gif", f, nullptr, 0); });
}
int folio_fuzz_image_tiff(const uint8_t* d, size_t n) {
    return run(d, n, [](DocContext* c, const char* f) {
        // The page count is asked for before page 1 is opened.
        tiff_in_page_count(c, f);
        return image_open_file(c, "tiff", f, "page", 1);
    });
}
int folio_fuzz_image_jpeg(const uint8_t* d, size_t n) {
    return run(d, n, [](DocContext* c, const char* f) { return image_open_file(c, "jpeg", f, nullptr, 0); });
}
int folio_fuzz_image_ccitt(const uint8_t* d, size_t n) {
    if (n < 5) return 0;
    // Width and height are little-endian 16-bit values: d[0] = 0x10 and d[1] = 0x01 give 272.
    const int32_t w = d[0] | (d[1] << 8), h = d[2] | (d[3] << 8);
    // K is byte 4 as a signed value shifted right by two. For example, 0xF9 is -7 and gives -2,
    // and its low two bits give flags 1.
    const int32_t k = int8_t(d[4]) >> 2;
    const int flags = d[4] & 3;
    return run(d + 5, n - 5, [&](DocContext* c, const char* f) {
        return ccitt_open_file(c, f, w, h, flags & 1, k, (flags >> 1) & 1);
    });
}
