/*
 * Reads the bytes after the first as AFM or PFM into the first record of a fresh document's font
 * table. It can also register the same bytes as the font's outline through a memory file. On
 * success the font is marked used and a page is written, so closing the document writes the font
 * objects. On failure the record is freed and zeroed. A font that was read must leave a non-empty
 * output buffer.
 */
#include "fuzz/fonts_metrics_entry.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/fonts/fonts.h"

int folio_fuzz_fonts_metrics(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    DocContext* ctx = doc_new();
    if (!ctx) return 0;
    // The document is opened with no file name; its output is taken back later with
    // out_take_buffer.
    if (doc_open_file(ctx, nullptr) != 1) {
        doc_delete(ctx);
        return 0;
    }
    FontTable* t = font_table(ctx);
    if (!t) std::abort();
    FontRecord* r = &t->fonts[0];
    const bool pfm = data[0] & 1;
    int ok = pfm ? pfm_read_buffer(ctx, data + 1, size - 1, r) : afm_load_buffer(ctx, r, 0, data + 1, size - 1);
    // Bit 1: the same bytes are the font's Type 1 outline file too, embedded
    // when the document ends (PFB segments, hexadecimal or binary eexec).
    int outline = -1;
    std::string outline_name;
    if (ok && (data[0] & 2)) {
        outline = memfd_create("folio-outline", 0);
        if (outline >= 0) {
            size_t done = 0;
            // Short writes continue from done; an error or a zero write stops the loop, leaving a
            // shorter outline.
            while (done < size - 1) {
                const ssize_t k = write(outline, data + 1 + done, size - 1 - done);
                if (k <= 0) break;
                done += size_t(k);
            }
            outline_name = "/proc/self/fd/" + std::to_string(outline);
            // outline_file points into outline_name, which stays alive until doc_close has written
            // the font.
            r->outline_file = outline_name.c_str();
            r->embed = 1;
        }
    }
    if (ok) {
        if (!r->name) std::abort();
        font_set_flags(ctx, r);
        r->object_id = obj_new_id(ctx);
        r->used = 1;
        // A count of 1 makes record 0 the table's only font.
        t->count = 1;
        doc_begin_page(ctx, 100, 100);
        doc_end_page(ctx);
    } else {
        font_free_record(ctx, r);
        // The record is zeroed after freeing, so it holds no stale pointers when the document
        // closes.
        std::memset(static_cast<void*>(r), 0, sizeof *r);
    }
    doc_close(ctx);
    size_t n = 0;
    const uint8_t* out = out_take_buffer(ctx, &n);
    if (ok && (!out || n == 0)) std::abort();
    doc_delete(ctx);
    // The memory file stays open until the document is deleted, since the outline is read through
    // its /proc path.
    if (outline >= 0) close(outline);
    return 0;
}
