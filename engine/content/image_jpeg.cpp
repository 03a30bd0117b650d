// image_jpeg: the JPEG marker walker (the stream is passed through as
// DCTDecode from its SOI marker on, never decoded) and the raw CCITT reader
// (Group 3 or 4 data passed through, its bit order reversed when asked).
#include <cstring>

#include "engine/content/content.h"
#include "engine/content/image.h"
#include "engine/core/doc.h"
#include "engine/core/out.h"

namespace {

constexpr int64_t kSoiWindow = 768;   // the stream must start within this many bytes
// Size of each read while the stream is passed through.
constexpr uint32_t kChunk = 1024;

// Results of jpeg_scan: the SOI offset (-1 until found), the first frame header's fields, a
// resolution taken from JFIF or Photoshop data, and whether an Adobe segment was seen.
struct JpegInfo {
    int64_t soi = -1;
    int32_t width = 0, height = 0, components = 0, precision = 0;
    float res_x = 0, res_y = 0;
    bool adobe = false;
};

int read_byte(FILE* f) { return std::fgetc(f); }

// Big-endian 16-bit value, or -1 when either byte is missing.
int read_u16(FILE* f) {
    const int a = std::fgetc(f);
    const int b = std::fgetc(f);
    if (a == EOF || b == EOF) return -1;
    return (a << 8) | b;
}

// The next marker code, or 256 at the end of the file.  A stuffed FF 00 is
// passed over; so are fill bytes.
int next_marker(FILE* f) {
    // Example: FF FF D9 gives 0xD9, because the extra FF is fill, while FF 00 is skipped and the
    // search goes on.
    for (;;) {
        int c = read_byte(f);
        while (c != EOF && c != 0xFF) c = read_byte(f);
        if (c == EOF) return 256;
        do c = read_byte(f); while (c == 0xFF);
        if (c == EOF) return 256;
        if (c != 0) return c;
    }
}

// Reads a segment of n - 2 bytes into buf (at most cap kept); false at a
// short read.  A segment length below 2 is malformed.
bool read_segment(FILE* f, int n, uint8_t* buf, size_t cap, size_t* kept) {
    // A segment length counts its own two bytes, so a length of 2 means an empty body.
    if (n < 2) return false;
    const size_t body = size_t(n) - 2;
    // Bytes beyond cap are skipped by seeking instead of being read.
    const size_t keep = body < cap ? body : cap;
    if (keep && std::fread(buf, 1, keep, f) != keep) return false;
    if (body > keep && std::fseek(f, long(body - keep), SEEK_CUR) != 0) return false;
    // fseek past the end succeeds: check that the bytes were there.
    if (body > keep) {
        const long pos = std::ftell(f);
        if (std::fseek(f, 0, SEEK_END) != 0) return false;
        const long end = std::ftell(f);
        if (pos > end || std::fseek(f, pos, SEEK_SET) != 0) return false;
    }
    *kept = keep;
    return true;
}

// Reads the resolution from Photoshop image resources. p starts at 14, past the identifier, and
// each resource holds 8BIM, a 2-byte id, a Pascal name padded to even length, a 4-byte size and
// data padded to even length.
void photoshop_resolution(const uint8_t* b, size_t n, JpegInfo& info) {
    if (n < 9 || std::memcmp(b, "Photoshop", 9) != 0) return;
    size_t p = 14;
    // Each resource advances p by at least 12 bytes: the walk ends.
    while (p + 4 <= n && std::memcmp(b + p, "8BIM", 4) == 0) {
        p += 4;
        if (p + 3 > n) return;
        const int id = (b[p] << 8) | b[p + 1];
        p += 2;
        const size_t name_len = b[p];
        // The name's length byte plus the name take an even count, so length 0 takes 2 bytes and
        // length 3 takes 4.
        p += (name_len % 2 == 0) ? name_len + 2 : name_len + 1;
        if (p + 4 > n) return;
        const uint64_t size = (uint64_t(b[p]) << 24) | (uint64_t(b[p + 1]) << 16) | (uint64_t(b[p + 2]) << 8) | b[p + 3];
        p += 4;
        if (size > n - p) return;
        // Resource 1005 holds the horizontal resolution as 16.16 fixed point at offset 0 and the
        // vertical one at offset 8. For example, 00 48 00 00 gives 72.0.
        if (id == 1005 && size >= 16) {
            const uint8_t* d = b + p;
            info.res_x = float(((d[0] << 8) | d[1])) + float((d[2] << 8) | d[3]) / 65536.0f;
            info.res_y = float(((d[8] << 8) | d[9])) + float((d[10] << 8) | d[11]) / 65536.0f;
            return;
        }
        p += size + (size & 1);
    }
}

// Start search, marker walk and APP segments.  0, or -1 for a file that
// cannot be carried.
int jpeg_scan(DocContext* ctx, FILE* f, JpegInfo& info) {
    // Start of the stream: FF D8 within the first bytes of the file.
    for (;;) {
        int c = read_byte(f);
        while (c != EOF && c != 0xFF) c = read_byte(f);
        if (c == EOF) return -1;
        // at follows the last FF of a run, so FF FF D8 places the SOI at the second FF.
        int64_t at = std::ftell(f) - 1;
        do {
            c = read_byte(f);
            if (c == 0xFF) at = std::ftell(f) - 1;
        } while (c == 0xFF);
        // The SOI may start only at offsets 0 to 768, and a file with a later one is refused.
        if (at >= kSoiWindow + 1) return -1;
        if (c == EOF) return -1;
        if (c == 0xD8) {
            info.soi = at;
            // The file is positioned just after FF D8, so the marker walk starts at the next
            // marker.
            if (std::fseek(f, long(at) + 2, SEEK_SET) != 0) return -1;
            break;
        }
    }
    // Holds any segment body, whose 16-bit length caps it at 65533 bytes.
    static thread_local uint8_t seg[65536];
    bool frame = false;
    while (!frame) {
        const int m = next_marker(f);
        if (m == 256) return -1;
        switch (m) {
        // SOF0, SOF1, SOF2 and SOF10 are carried, but the two progressive ones are refused when
        // ctx->compatibility is 12 or lower.
        case 0xC0: case 0xC1: case 0xC2: case 0xCA: {
            if ((m == 0xC2 || m == 0xCA) && ctx->compatibility <= 12) return -1;
            if (read_u16(f) < 0) return -1;
            // After the length come precision, height, width and component count. The walk stops
            // at this first frame header, so later segments are never read.
            info.precision = read_byte(f);
            info.height = read_u16(f);
            info.width = read_u16(f);
            info.components = read_byte(f);
            if (info.precision == EOF || info.height < 0 || info.width < 0 || info.components == EOF) return -1;
            frame = true;
            break;
        }
        // Lossless, differential and arithmetic-coded frames other than SOF10 are refused.
        case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC9: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
            return -1;
        // TEM, RST0 to RST7 and a repeated SOI have no length field and are passed over.
        case 0x01: case 0xD0: case 0xD1: case 0xD2: case 0xD3: case 0xD4: case 0xD5: case 0xD6: case 0xD7:
        case 0xD8:
            break;
        case 0xD9: return -1;  // EOI before any frame header
        default: {
            const int n = read_u16(f);
            size_t kept = 0;
            // Only APP13 keeps its whole body, for the Photoshop walk, while other segments keep
            // their first 255 bytes, which is enough for the JFIF and Adobe fields.
            const size_t cap = m == 0xED ? sizeof seg : 255;
            if (n < 0 || !read_segment(f, n, seg, cap, &kept)) return -1;
            // In the JFIF body, the units byte is at offset 7 and the X and Y densities are at
            // offsets 8 and 10.
            if (m == 0xE0 && n >= 14 && kept >= 12 && std::memcmp(seg, "JFIF", 4) == 0) {
                const int units = seg[7];
                const int dx = (seg[8] << 8) | seg[9];
                const int dy = (seg[10] << 8) | seg[11];
                // A zero density gives 0, meaning unknown. Units 0 is aspect only and is stored
                // negative. Units 2 is dots per centimetre, so 118 becomes 299.72 per inch, and
                // any other unit is taken as dots per inch.
                if (dx == 0 || dy == 0) {
                    info.res_x = info.res_y = 0;
                } else if (units == 0) {
                    info.res_x = -float(dx);
                    info.res_y = -float(dy);
                } else if (units == 2) {
                    info.res_x = float(dx) * 2.54f;
                    info.res_y = float(dy) * 2.54f;
                } else {
                    info.res_x = float(dx);
                    info.res_y = float(dy);
                }
            } else if (m == 0xED) {
                photoshop_resolution(seg, kept, info);
            } else if (m == 0xEE && n >= 12 && kept >= 5 && std::memcmp(seg, "Adobe", 5) == 0) {
                // With four components, this flag makes jpeg_open set invert.
                info.adobe = true;
            }
            break;
        }
        }
    }
    return 0;
}

void jpeg_source_init(DocContext* ctx, DataSource* src) {
    auto* r = static_cast<ImageRecord*>(src->priv[2].ptr);
    src->priv[0].ptr = doc_malloc(ctx, kChunk);
    // Seeks to the SOI offset kept in reader_state[0], so the bytes before the marker are not
    // written.
    if (r->file) std::fseek(r->file, long(r->reader_state[0].num), SEEK_SET);
}

int jpeg_source_fill(DocContext*, DataSource* src) {
    auto* r = static_cast<ImageRecord*>(src->priv[2].ptr);
    auto* buf = static_cast<uint8_t*>(src->priv[0].ptr);
    if (!buf || !r->file) return 0;
    const size_t n = std::fread(buf, 1, kChunk, r->file);
    // The end of the file ends the stream, and a read error looks the same.
    if (n == 0) return 0;
    src->next = buf;
    src->available = uint32_t(n);
    return 1;
}

int jpeg_source_free(DocContext* ctx, DataSource* src) {
    doc_free(ctx, src->priv[0].ptr);
    src->priv[0].ptr = nullptr;
    return 0;
}

// Opens, scans and closes the file for both probes. A frame with a zero side or no components
// counts as unreadable.
int probe(DocContext* ctx, const char* file_name, JpegInfo& info) {
    if (!doc_valid(ctx) || !file_name) return -1;
    FILE* f = std::fopen(file_name, "rb");
    if (!f) return -1;
    const int rc = jpeg_scan(ctx, f, info);
    std::fclose(f);
    if (rc < 0 || info.width <= 0 || info.height <= 0 || info.components <= 0) return -1;
    return 1;
}

// No seek is done: reading starts at offset 0 of the freshly opened file, and the whole file is
// the stream.
void ccitt_source_init(DocContext* ctx, DataSource* src) { src->priv[0].ptr = doc_malloc(ctx, kChunk); }

int ccitt_source_fill(DocContext*, DataSource* src) {
    auto* r = static_cast<ImageRecord*>(src->priv[2].ptr);
    auto* buf = static_cast<uint8_t*>(src->priv[0].ptr);
    if (!buf || !r->file) return 0;
    const size_t n = std::fread(buf, 1, kChunk, r->file);
    if (n == 0) return 0;
    // reader_state[0] holds the reverse flag set by ccitt_open_file.
    if (r->reader_state[0].num) ccitt_reverse_bits(buf, n);
    src->next = buf;
    src->available = uint32_t(n);
    return 1;
}

}  // namespace

// Scans the file, then checks the size, 8-bit precision, the option and the component count. It
// fills the slot and writes the XObject while the file is open, and the file is closed on every
// path.
int jpeg_open(DocContext* ctx, int32_t slot, const char* file_name, const char* option, int32_t value) {
    ImageTables* t = image_tables(ctx);
    if (!t || slot < 0 || slot >= t->image_capacity || !file_name) return -1;
    FILE* f = std::fopen(file_name, "rb");
    if (!f) return -1;
    JpegInfo info;
    int32_t space = -1, mask = -1;
    bool ok = jpeg_scan(ctx, f, info) == 0 && image_size_ok(info.width, info.height) && info.precision == 8;
    if (ok && option && *option) {
        if (std::strcmp(option, "colorize") == 0) {
            ContentRecord* c = content_record(ctx);
            // "colorize" is accepted only for one-component images, with value indexing the
            // content record's colour-space table. The stored code is that index plus 10.
            ok = info.components == 1 && c && value >= 0 && value < c->space_count;
            space = value + IMG_CS_SPOT_BASE;
        } else if (std::strcmp(option, "masked") == 0) {
            ok = image_check_mask_handle(ctx, value, &mask) != 0;
        } else if (std::strcmp(option, "ignoremask") == 0) {
            // Given by the opening by type code whenever the image-mask job
            // option is set; a JPEG has no transparency to ignore.
        } else {
            ok = false;
        }
    }
    if (ok && info.components != 1 && info.components != 3 && info.components != 4) ok = false;
    if (!ok) {
        std::fclose(f);
        return -1;
    }
    ImageRecord& r = t->images[slot];
    r.file = f;
    r.width = float(info.width);
    r.height = float(info.height);
    r.bits_per_component = 8;
    r.components = info.components;
    r.filter = IMG_FILTER_DCT;
    r.passthrough = 1;
    r.mask_image = mask;
    r.resolution_x = info.res_x;
    r.resolution_y = info.res_y;
    // The colour space follows the component count: 1 is grey or the colorize space, 3 is RGB and
    // 4 is CMYK.
    r.color_space = info.components == 1 ? (space >= 0 ? space : IMG_CS_GRAY)
                    : info.components == 3 ? IMG_CS_RGB : IMG_CS_CMYK;
    r.invert = info.components == 4 && info.adobe;
    r.reader_state[0].num = info.soi;
    r.source = DataSource{};
    r.source.init = jpeg_source_init;
    r.source.fill = jpeg_source_fill;
    r.source.terminate = jpeg_source_free;
    r.source.priv[2].ptr = &r;
    r.file_name = util_strdup_bytes(ctx, file_name);
    r.in_use = 1;
    image_write_xobject(ctx, slot, 1);
    std::fclose(f);
    // The tables are fetched again after writing, and the file pointer is cleared because the file
    // is now closed.
    t = image_tables(ctx);
    t->images[slot].file = nullptr;
    return slot;
}

int jpeg_probe_size(DocContext* ctx, const char* file_name, int32_t, uint32_t* w, uint32_t* h) {
    JpegInfo info;
    // The page argument is ignored.
    if (!w || !h || probe(ctx, file_name, info) < 0) return -1;
    *w = uint32_t(info.width);
    *h = uint32_t(info.height);
    return 1;
}

int jpeg_probe_resolution(DocContext* ctx, const char* file_name, int32_t, int32_t* x, int32_t* y) {
    JpegInfo info;
    // Resolutions are truncated toward zero, so 299.72 gives 299 and the negative aspect values
    // keep their sign.
    if (!x || !y || probe(ctx, file_name, info) < 0) return -1;
    *x = int32_t(info.res_x);
    *y = int32_t(info.res_y);
    return 1;
}

// Reverses the bit order of each byte by swapping nibbles, then bit pairs, then single bits. For
// example, 0x01 becomes 0x10, then 0x40, then 0x80.
void ccitt_reverse_bits(uint8_t* buffer, size_t length) {
    if (!buffer) return;
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = buffer[i];
        b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
        b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
        b = uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
        buffer[i] = b;
    }
}

int ccitt_open_file(DocContext* ctx, const char* file_name, int32_t width, int32_t height, int reverse_bits,
                    int32_t k, int32_t black_is_1) {
    if (!doc_valid(ctx)) return -1;
    doc_check_scope(ctx, DOC_SCOPE_DOCUMENT | DOC_SCOPE_PAGE, "ccitt_open_file");
    // A picture without rows or columns has nothing to decode.
    if (!file_name || !image_size_ok(width, height)) return -1;
    const int32_t slot = image_take_slot(ctx);
    if (slot < 0) return -1;
    FILE* f = std::fopen(file_name, "rb");
    if (!f) {
        if (ctx->debug[uint8_t('i')]) doc_raise_error(ctx, DOC_ERR_WARNING, "%s", file_name);
        return -1;
    }
    ImageTables* t = image_tables(ctx);
    ImageRecord& r = t->images[slot];
    r.file = f;
    r.file_name = util_strdup_bytes(ctx, file_name);
    r.width = float(width);
    r.height = float(height);
    r.reader_state[0].num = reverse_bits ? 1 : 0;
    // The parameters are written only when k or black_is_1 is non-zero. The longest text, with k =
    // -2147483648, is 28 characters, well inside 64.
    if (k != 0 || black_is_1 != 0) {
        char parms[64] = "";
        if (k != 0) {
            char number[16];
            std::strcpy(parms, "/K ");
            std::strcat(parms, util_itoa(k, number, 10));
        }
        // Any value other than exactly 1 leaves the BlackIs1 entry out.
        if (black_is_1 == 1) std::strcat(parms, "/BlackIs1 true");
        r.decode_parms = util_strdup_bytes(ctx, parms);
    }
    r.bits_per_component = 1;
    r.components = 1;
    r.color_space = IMG_CS_GRAY;
    r.filter = IMG_FILTER_CCITT;
    r.passthrough = 1;
    r.source = DataSource{};
    r.source.init = ccitt_source_init;
    r.source.fill = ccitt_source_fill;
    // The JPEG terminate routine serves here too, because both sources own only the chunk buffer
    // in priv[0].
    r.source.terminate = jpeg_source_free;
    r.source.priv[2].ptr = &r;
    r.in_use = 1;
    // Width and height come from the caller, and nothing in the file is checked against them.
    image_write_xobject(ctx, slot, 1);
    std::fclose(f);
    image_tables(ctx)->images[slot].file = nullptr;
    return slot;
}
