// Font objects of TrueType and OpenType fonts: simple fonts, embedded with
// their font file or not.
#include <cstring>

#include "engine/core/datasource.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/fonts/fonts.h"
#include "engine/fonts/truetype.h"

namespace {

void flush(DocContext* ctx) {
    if (ctx->flush_mode & DOC_FLUSH_CONTENT) out_flush(ctx);
}

void write_name(DocContext* ctx, const char* name) {
    size_t n = std::strlen(name);
    out_write_name(ctx, name, n > FONT_NAME_MAX ? FONT_NAME_MAX : n);
}

}  // namespace

void ttf_write_font(DocContext* ctx, int32_t index) {
    FontRecord* r = font_record(ctx, index);
    if (!r || !r->name) return;
    const long base = ctx->number_base;
    const bool cff = r->kind == FONT_KIND_OPENTYPE_CFF;
    // The font file: the whole TrueType file, or the CFF table alone.
    const uint8_t* data = r->font_data;
    uint32_t size = r->font_data_size;
    if (cff) {
        const bool inside = r->font_data && r->cff_offset <= r->font_data_size &&
                            r->cff_length <= r->font_data_size - r->cff_offset;
        data = inside ? r->font_data + r->cff_offset : nullptr;
        size = inside ? r->cff_length : 0;
    }
    const bool embed = r->embed && data && size > 0;

    obj_begin(ctx, r->object_id);
    out_puts(ctx, " <<");
    out_puts(ctx, "/Type /Font ");
    out_puts(ctx, cff ? "/Subtype /Type1 " : "/Subtype /TrueType ");
    out_printf(ctx, "/Name /F%d ", index);
    out_puts(ctx, "/BaseFont /");
    write_name(ctx, r->name);
    out_puts(ctx, " ");
    out_puts(ctx, "/FirstChar 0 ");
    out_puts(ctx, "/LastChar 255 ");
    out_puts(ctx, "/Widths [ ");
    for (int row = 0; row < 16; ++row) {
        for (int i = 0; i < 16; ++i) out_printf(ctx, " %d", r->widths[row * 16 + i]);
        out_putc(ctx, ' ');
    }
    out_puts(ctx, "] ");
    const EncodingVector* vec = nullptr;
    const int32_t e = font_write_encoding_entry(ctx, r, &vec);
    const int32_t d = obj_new_id(ctx);
    out_printf(ctx, "/FontDescriptor %ld 0 R ", base + d);
    out_puts(ctx, ">> ");
    out_puts(ctx, "endobj ");

    const int32_t f = embed ? obj_new_id(ctx) : 0;
    // An embedded font is described as symbolic: its own cmap serves the
    // codes (poppler and MuPDF still apply /Encoding through the Unicode
    // cmap, so accents, quotes and the Euro sign stay right).
    if (embed) r->flags = FONT_FLAG_SYMBOLIC;
    font_write_descriptor(ctx, r, d, f, r->kind);
    if (e) font_write_encoding_dict(ctx, vec, e);
    if (embed) {
        const bool compress = ctx->compression > 0;
        const int32_t l = obj_new_id(ctx);
        const int32_t l1 = cff ? 0 : obj_new_id(ctx);
        obj_begin(ctx, f);
        out_puts(ctx, " <<");
        out_printf(ctx, "/Length %ld 0 R ", base + l);
        if (cff) out_puts(ctx, "/Subtype /Type1C ");
        else out_printf(ctx, "/Length1 %ld 0 R ", base + l1);
        if (compress) out_puts(ctx, "/Filter /FlateDecode ");
        out_puts(ctx, ">> ");
        out_puts(ctx, " stream\r\n");
        DataSource src{};
        src_memory_setup(&src, data, size);
        const int64_t start = out_tell(ctx);
        // Both routines encrypt the bytes with the stream's key in
        // encrypted outputs.
        if (compress) src_copy_stream(ctx, &src, f, 0);
        else src_copy_encrypted(ctx, &src, f, 0);
        const int64_t length = out_tell(ctx) - start;
        out_puts(ctx, "\rendstream ");
        out_puts(ctx, "endobj ");
        obj_begin(ctx, l);
        out_printf(ctx, "%ld ", static_cast<long>(length));
        out_puts(ctx, "endobj ");
        if (!cff) {
            obj_begin(ctx, l1);
            out_printf(ctx, "%ld ", static_cast<long>(size));
            out_puts(ctx, "endobj ");
        }
    }
    flush(ctx);
}
