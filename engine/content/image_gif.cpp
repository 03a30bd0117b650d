// image_gif: the first picture of a GIF file as an indexed image whose LZW
// codes are passed through, re-packed from GIF's bit order (least significant
// bit first) into the PDF LZW filter's (most significant bit first) and
// written with /EarlyChange 0, which matches GIF's code-width changes.
#include <cstring>

#include "engine/content/image.h"
#include "engine/core/doc.h"
#include "engine/core/out.h"

namespace {

constexpr size_t kOutBuffer = 512;   // one sub-block of 255 bytes re-packs into at most 258

// reader_state words while the data is written.
enum : int { kWidth = 0, kCounter, kAccumulator, kAccBits, kOutByte, kOutBits };
// priv words of the source: 0 buffer, 1 data offset, 2 record, 3 ended.

int fail(DocContext* ctx, FILE* f, uint8_t* palette, const char* name) {
    if (ctx->debug[uint8_t('i')]) doc_raise_error(ctx, DOC_ERR_WARNING, "%s", name);
    if (f) std::fclose(f);
    doc_free(ctx, palette);
    return -1;
}

bool read_exact(FILE* f, void* buf, size_t n) { return std::fread(buf, 1, n, f) == n; }

// Reads count RGB entries; false when the file ended early.
bool read_colormap(FILE* f, int count, uint8_t* table) { return read_exact(f, table, size_t(count) * 3); }

// Skips sub-blocks up to the terminator; false when the file ended inside them.
bool skip_blocks(FILE* f) {
    // Each sub-block is a length byte followed by that many bytes, and a zero length byte ends the
    // chain.
    for (;;) {
        const int n = std::fgetc(f);
        if (n == EOF) return false;
        if (n == 0) return true;
        uint8_t buf[255];
        if (!read_exact(f, buf, size_t(n))) return false;
    }
}

// Writes codes most significant bit first into the fill call's buffer. The partial byte and its
// bit count live in reader_state, not in the Packer, so a code split across two fill calls goes on
// where the last call stopped.
struct Packer {
    ImageRecord* r;
    uint8_t* out;
    size_t n = 0;
    bool put(uint32_t code, int width) {
        auto& ob = r->reader_state[kOutByte].num;
        auto& bits = r->reader_state[kOutBits].num;
        // Example: code 257 at width 9 (binary 100000001) gives byte 0x80 from its first eight
        // bits and leaves one pending 1 bit with bits = 1.
        for (int i = width - 1; i >= 0; --i) {
            ob = (ob << 1) | ((code >> i) & 1);
            if (++bits == 8) {
                // A full buffer is refused before anything is written, and the pending bits stay
                // in place.
                if (n >= kOutBuffer) return false;
                out[n++] = uint8_t(ob);
                ob = 0;
                bits = 0;
            }
        }
        return true;
    }
    void flush() {
        auto& ob = r->reader_state[kOutByte].num;
        auto& bits = r->reader_state[kOutBits].num;
        // The last partial byte is padded with zero bits on the right, so one pending 1 bit
        // becomes 0x80.
        if (bits > 0 && n < kOutBuffer) out[n++] = uint8_t(ob << (8 - bits));
        ob = 0;
        bits = 0;
    }
};

// Runs before the first fill. It allocates the output buffer and sets width 9 and counter 257,
// which is just past the clear code 256 and the end code 257. It seeks back to the data offset
// that gif_open stored in priv[1].
void gif_source_init(DocContext* ctx, DataSource* src) {
    auto* r = static_cast<ImageRecord*>(src->priv[2].ptr);
    src->priv[0].ptr = doc_malloc(ctx, kOutBuffer);
    src->priv[3].num = 0;
    r->reader_state[kWidth].num = 9;
    r->reader_state[kCounter].num = 257;
    r->reader_state[kAccumulator].num = 0;
    r->reader_state[kAccBits].num = 0;
    r->reader_state[kOutByte].num = 0;
    r->reader_state[kOutBits].num = 0;
    if (r->file) std::fseek(r->file, long(src->priv[1].num), SEEK_SET);
}

int gif_source_fill(DocContext* ctx, DataSource* src) {
    auto* r = static_cast<ImageRecord*>(src->priv[2].ptr);
    auto* out = static_cast<uint8_t*>(src->priv[0].ptr);
    // Once priv[3] marks the end, every further call returns 0, which ends the stream.
    if (!out || !r->file || src->priv[3].num) return 0;
    Packer p{r, out};
    auto& width = r->reader_state[kWidth].num;
    auto& counter = r->reader_state[kCounter].num;
    auto& acc = r->reader_state[kAccumulator].num;
    auto& acc_bits = r->reader_state[kAccBits].num;
    // Sub-blocks too short to finish a code give no byte: read on.
    for (;;) {
    const int n = std::fgetc(r->file);
    uint8_t block[255];
    // A zero length byte, the end of the file or a short block all count as the end of the data.
    const bool more = n != EOF && n != 0 && read_exact(r->file, block, size_t(n));
    if (!more) {
        // The data ended without an end code: the end code is written so that
        // the stream is complete.
        p.put(257, int(width));
        p.flush();
        src->priv[3].num = 1;
        src->next = out;
        src->available = uint32_t(p.n);
        return p.n > 0;
    }
    for (int i = 0; i < n; ++i) {
        // GIF packs codes least significant bit first: each byte goes in above the bits already
        // held, and codes are taken from the bottom of the accumulator.
        acc |= int64_t(block[i]) << acc_bits;
        acc_bits += 8;
        while (acc_bits >= width) {
            // Example: at width 9, bytes 0x00 then 0x01 give acc = 0x100, so the first code is
            // 256, the clear code.
            const uint32_t code = uint32_t(acc & ((int64_t(1) << width) - 1));
            acc >>= width;
            acc_bits -= width;
            if (width == 12 && counter >= 4096 && code != 256 && code != 257)
                doc_raise_error(ctx, DOC_ERR_IO, "");
            if (!p.put(code, int(width))) {
                src->priv[3].num = 1;
                break;
            }
            // The width grows when the counter reaches the next power of two. Starting from 257,
            // 255 more codes make 512, and from then on codes are 10 bits wide.
            counter++;
            if (code == 256) {
                // The clear code puts the width back to 9 and overrides the increment above,
                // setting the counter back to 257.
                width = 9;
                counter = 257;
            } else if (code == 257) {
                // The end code is the last code copied: the pending bits are flushed and priv[3]
                // stops further reads, even when sub-blocks follow.
                p.flush();
                src->priv[3].num = 1;
                src->next = out;
                src->available = uint32_t(p.n);
                return 1;
            } else if (counter >= (int64_t(1) << width) && width < 12) {
                width++;
            }
        }
        if (src->priv[3].num) break;
    }
    if (p.n == 0 && !src->priv[3].num) continue;
    src->next = out;
    src->available = uint32_t(p.n);
    return p.n > 0;
    }
}

// Also serves as terminate. Clearing priv[0] makes any later fill return 0 instead of using the
// freed buffer.
int gif_source_free(DocContext* ctx, DataSource* src) {
    doc_free(ctx, src->priv[0].ptr);
    src->priv[0].ptr = nullptr;
    return 0;
}

}  // namespace

// Walks the header, the logical screen descriptor and the blocks up to the first image descriptor.
// It then fills the slot and writes the XObject at once, and the file stays open only for that
// write.
int gif_open(DocContext* ctx, int32_t slot, const char* file_name, const char* option, int32_t value) {
    ImageTables* t = image_tables(ctx);
    if (!t || slot < 0 || slot >= t->image_capacity || !file_name) return -1;
    ImageRecord& r = t->images[slot];
    int32_t mask = -1;
    int32_t key_flag = 0;
    // "masked" takes value as the mask handle, and a refused handle raises a value error and
    // leaves the image unmasked. "ignoremask" presets the colour-key flag, which a transparency
    // entry later flips.
    if (option && *option) {
        if (std::strcmp(option, "masked") == 0) {
            if (!image_check_mask_handle(ctx, value, &mask)) {
                doc_raise_error(ctx, DOC_ERR_VALUE, "");
                mask = -1;
            }
        } else if (std::strcmp(option, "ignoremask") == 0) {
            key_flag = 1;
        } else {
            doc_raise_error(ctx, DOC_ERR_VALUE, "");
        }
    }
    FILE* f = std::fopen(file_name, "rb");
    if (!f) return fail(ctx, nullptr, nullptr, file_name);
    uint8_t header[6];
    if (!read_exact(f, header, 6) || std::memcmp(header, "GIF", 3) != 0 ||
        (std::memcmp(header + 3, "87a", 3) != 0 && std::memcmp(header + 3, "89a", 3) != 0))
        return fail(ctx, f, nullptr, file_name);
    // In the logical screen descriptor, byte 4 holds the global colour table flag (0x80) and its
    // size code in the low three bits, and byte 6 holds the pixel aspect ratio.
    uint8_t screen[7];
    if (!read_exact(f, screen, 7)) return fail(ctx, f, nullptr, file_name);
    // Zeroed: a file without a colour table gets black entries, never
    // uninitialised memory.
    auto* palette = static_cast<uint8_t*>(doc_calloc(ctx, 768));
    if (!palette) return fail(ctx, f, nullptr, file_name);
    // A size code n means 2 << n entries, so code 7 gives 256 entries of 3 bytes, which is the 768
    // bytes allocated above.
    int32_t palette_count = 2 << (screen[4] & 7);
    if ((screen[4] & 0x80) && !read_colormap(f, palette_count, palette)) return fail(ctx, f, palette, file_name);
    float res_x = 0, res_y = 0;
    if (screen[6] != 0) {
        // A non-zero aspect byte v gives the ratio (v + 15) / 64, stored negative as aspect only.
        // For example, v = 49 gives -1 against -1, which means square pixels.
        res_x = -(float(screen[6]) + 15.0f) / 64.0f;
        res_y = -1;
    }
    int32_t width = 0, height = 0;
    // Extensions are skipped, and a trailer or end of file before any image fails. Any other byte
    // is passed over one at a time.
    for (;;) {
        const int c = std::fgetc(f);
        if (c == EOF || c == ';') return fail(ctx, f, palette, file_name);
        if (c == '!') {
            const int label = std::fgetc(f);
            if (label == EOF) return fail(ctx, f, palette, file_name);
            if (label == 0xF9) {
                const int n = std::fgetc(f);
                if (n == EOF) return fail(ctx, f, palette, file_name);
                // A zero length is the terminator: the extension carries
                // nothing and ends here.
                if (n == 0) continue;
                uint8_t block[255];
                // The graphic-control block holds 4 bytes; a shorter one
                // is malformed.
                if (n < 4 || !read_exact(f, block, size_t(n))) return fail(ctx, f, palette, file_name);
                // Bit 0 of the graphic-control flags marks a transparent colour, and its index in
                // byte 3 becomes the colour key.
                if (block[0] & 1) {
                    key_flag = !key_flag;
                    r.color_key[0] = block[3];
                }
            }
            if (!skip_blocks(f)) return fail(ctx, f, palette, file_name);
        } else if (c == ',') {
            uint8_t d[9];
            if (!read_exact(f, d, 9)) return fail(ctx, f, palette, file_name);
            // Left and top come before these little-endian fields and are not used.
            width = d[4] | (d[5] << 8);
            height = d[6] | (d[7] << 8);
            // Interlaced pictures (flag 0x40) are refused, because their rows are stored out of
            // order and the data is passed through unchanged.
            if ((d[8] & 0x40) || !image_size_ok(width, height)) return fail(ctx, f, palette, file_name);
            if (d[8] & 0x80) {
                // A local colour table replaces the global one for this picture.
                palette_count = 2 << (d[8] & 7);
                if (!read_colormap(f, palette_count, palette)) return fail(ctx, f, palette, file_name);
            }
            // The LZW minimum code size must be 8, since the source starts at 9-bit codes with
            // clear 256 and end 257.
            if (std::fgetc(f) != 8) return fail(ctx, f, palette, file_name);
            break;
        }
    }
    r.file = f;
    r.width = float(width);
    r.height = float(height);
    r.bits_per_component = 8;
    r.components = 1;
    r.color_space = IMG_CS_INDEXED;
    r.palette = palette;
    r.palette_count = palette_count;
    r.has_color_key = key_flag;
    r.mask_image = mask;
    r.resolution_x = res_x;
    r.resolution_y = res_y;
    r.filter = IMG_FILTER_LZW;
    r.passthrough = 1;
    r.decode_parms = util_strdup_bytes(ctx, "/EarlyChange 0");
    r.source = DataSource{};
    r.source.init = gif_source_init;
    r.source.fill = gif_source_fill;
    r.source.terminate = gif_source_free;
    // The file now stands at the first data sub-block, and gif_source_init seeks back to this
    // offset.
    r.source.priv[1].num = std::ftell(f);
    r.source.priv[2].ptr = &r;
    r.in_use = 1;
    r.file_name = util_strdup_bytes(ctx, file_name);
    image_write_xobject(ctx, slot, 1);
    std::fclose(f);
    // The file and palette pointers are cleared in the slot before the palette is freed, so the
    // record holds no pointer to a closed file or to freed memory.
    ImageRecord& again = image_tables(ctx)->images[slot];
    again.file = nullptr;
    again.palette = nullptr;
    doc_free(ctx, palette);
    return slot;
}
