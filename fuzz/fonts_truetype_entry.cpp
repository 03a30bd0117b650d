/*
 * Turns the bytes after the mode byte into font data, either as an extracted collection face or as
 * a plain copy. It reads that data into record 0 of a fresh document's font table and optionally
 * prepares the font. When accepted, the font is used on one page to show characters taken from the
 * end of the input, and the document is closed so its font objects are written. An accepted font
 * must leave a non-empty output buffer.
 */
#include "fuzz/fonts_truetype_entry.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/param_fields.h"
#include "engine/fonts/fonts.h"
#include "engine/fonts/truetype.h"

int folio_fuzz_fonts_truetype(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    DocContext* ctx = doc_new();
    if (!ctx) return 0;
    if (doc_open_file(ctx, nullptr) != 1) {
        doc_delete(ctx);
        return 0;
    }
    const uint8_t mode = data[0];
    const uint8_t* font = data + 1;
    const size_t font_size = size - 1;
    uint8_t* copy = nullptr;
    size_t copy_size = 0;
    // Bit 1 extracts one face, chosen by bits 4..5 (0..3); mode 0x22 asks for face 2. Otherwise
    // the data is copied into document memory.
    if (mode & 2) {
        copy = ttf_extract_face(ctx, font, font_size, (mode >> 4) & 3, &copy_size);
    } else {
        copy = static_cast<uint8_t*>(doc_malloc(ctx, font_size));
        if (copy) std::memcpy(copy, font, font_size);
        copy_size = font_size;
    }
    FontTable* t = font_table(ctx);
    if (!t) std::abort();
    FontRecord* r = &t->fonts[0];
    const int embed = mode & 1;
    // Bit 2 passes -1 instead of 0 for that argument, and bit 0 chooses embedding; a failed
    // extraction or copy counts as not accepted.
    int ok = copy ? ttf_read_font_data(ctx, copy, copy_size, "Fuzz", r, (mode & 4) ? -1 : 0, embed) : 0;
    // Bit 3 also runs gdifont_prepare, whose result replaces ok.
    if (ok && (mode & 8)) ok = gdifont_prepare(ctx, r, embed);
    if (ok) {
        if (!r->name) std::abort();
        r->object_id = obj_new_id(ctx);
        r->embed = embed;
        r->used = 1;
        t->count = 1;
        doc_begin_page(ctx, 100, 100);
        // Font 0 is the record just filled.
        param_text_state(ctx)->font = 0;
        // Characters from the last bytes of the input, two bytes each.
        const size_t n = font_size < 64 ? font_size / 2 : 32;
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = font + font_size - 2 * (i + 1);
            gdifont_write_char(ctx, static_cast<uint32_t>((p[0] << 8) | p[1]));
        }
        doc_end_page(ctx);
    }
    doc_close(ctx);
    size_t n = 0;
    const uint8_t* out = out_take_buffer(ctx, &n);
    if (ok && (!out || n == 0)) std::abort();
    doc_delete(ctx);
    return 0;
}
