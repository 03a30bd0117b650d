// pfm: the reader of PFM (Windows printer font metric) files of PostScript
// fonts.  The whole file is taken into memory and every field is read from a
// checked little-endian position.
#include <cmath>
#include <cstring>

#include "engine/core/doc.h"
#include "engine/fonts/fonts.h"

namespace {

// Upper bound in bytes handed to font_read_file, so a PFM file larger than 16 MiB is not read.
constexpr size_t kMaxPfm = 16u << 20;

// Little-endian readers that do no bounds checks, so the caller must keep at+1 (at+3 for u32)
// below the buffer size.
uint16_t u16(const uint8_t* p, size_t at) { return static_cast<uint16_t>(p[at] | (p[at + 1] << 8)); }
int16_t s16(const uint8_t* p, size_t at) { return static_cast<int16_t>(u16(p, at)); }
uint32_t u32(const uint8_t* p, size_t at) {
    return static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
           (static_cast<uint32_t>(p[at + 2]) << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
}

}  // namespace

int pfm_read_buffer(DocContext* ctx, const uint8_t* p, size_t size, FontRecord* r) {
    if (!doc_valid(ctx) || !p || !r) return 0;
    // Every fixed field up to the device name must lie inside the file.
    if (size < 209) return 0;
    uint16_t version = u16(p, 0);
    if (version != 0x0100 && version != 0x0200) return 0;
    if (std::memcmp(p + 199, "PostScript", 10) != 0) return 0;
    // The driver offset must point to a name that is NUL-terminated within the file, since memchr
    // searches only up to the file end.
    uint32_t driver = u32(p, 139);
    if (driver >= size) return 0;
    const void* nul = std::memchr(p + driver, 0, size - driver);
    if (!nul) return 0;
    size_t name_len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - (p + driver));
    if (name_len == 0 || name_len > FONT_NAME_MAX) return 0;
    unsigned first = p[95], last = p[96];
    uint32_t widths_at = u32(p, 123);
    // A width table that runs backwards holds no character: the file is broken.
    if (last < first) return 0;
    // entries is between 1 and 256; for example, first 32 and last 126 give 95 entries and need
    // 190 bytes.
    size_t entries = last - first + 1;
    // The bound is written as a subtraction so that widths_at + entries*2 cannot overflow.
    if (widths_at > size || entries * 2 > size - widths_at) return 0;

    font_init_record(ctx, r);
    r->kind = FONT_KIND_TYPE1;
    // A value of 650 gives w = 10 and stem_v = 10*10 + 50 = 150.
    float w = static_cast<float>(u16(p, 83)) / 65.0f;
    r->stem_v = static_cast<int32_t>(w * w + 50.0f);

    unsigned charset = p[85];
    unsigned family = p[90] & 0xF0;
    if (family == 0x10) r->flags |= FONT_FLAG_SERIF;
    if (family == 0x40) r->flags |= FONT_FLAG_SCRIPT;
    // Family 0x50 forces charset 2, so such a font always gets the built-in, font-specific
    // encoding.
    if (family == 0x50) charset = 2;
    if (charset == 0) {
        r->encoding = 0;
        r->encoding_scheme = font_strdup(ctx, "AdobeStandardEncoding");
    } else if (charset == 2) {
        r->encoding = FONT_ENC_BUILTIN;
        r->encoding_scheme = font_strdup(ctx, "FontSpecific");
    } else {
        return 0;
    }
    r->name = static_cast<char*>(doc_malloc(ctx, name_len + 1));
    if (!r->encoding_scheme || !r->name) {
        font_free_record(ctx, r);
        return 0;
    }
    std::memcpy(r->name, p + driver, name_len + 1);

    // Codes outside first..last keep the default width of 250.
    for (int c = 0; c < 256; ++c) r->widths[c] = 250;
    bool fixed = true;
    for (size_t i = 0; i < entries; ++i) {
        r->widths[first + i] = u16(p, widths_at + 2 * i);
        // Each entry is compared with the first one, so a table with one entry counts as fixed
        // pitch.
        if (r->widths[first + i] != r->widths[first]) fixed = false;
    }
    r->fixed_pitch = fixed ? 1 : 0;
    // The angle is stored in tenths and is used only when byte 80 is nonzero; for example, -120
    // becomes -12.0.
    r->italic_angle = p[80] ? static_cast<float>(s16(p, 169)) * 0.1f : 0.0f;
    r->cap_height = s16(p, 161);
    r->x_height = s16(p, 163);
    r->descender = -s16(p, 167);
    r->ascender = u16(p, 74);
    r->underline_position = -s16(p, 179);
    r->underline_thickness = s16(p, 181);
    // The left edge of the bounding box is always -200, and the other three edges come from the
    // metrics read above.
    r->bbox[0] = -200;
    r->bbox[1] = static_cast<float>(r->descender);
    r->bbox[2] = static_cast<float>(u16(p, 93));
    r->bbox[3] = static_cast<float>(r->ascender);
    return 1;
}

// The name and number arguments are ignored, the buffer is freed on both paths, and font_set_flags
// runs only after a successful read.
int pfm_load_font(DocContext* ctx, FontRecord* r, const char*, int32_t, const char* file_name) {
    if (!doc_valid(ctx) || !r) return 0;
    size_t size = 0;
    uint8_t* data = font_read_file(ctx, file_name, kMaxPfm, &size);
    if (!data) return 0;
    int ok = pfm_read_buffer(ctx, data, size, r);
    doc_free(ctx, data);
    if (!ok) return 0;
    font_set_flags(ctx, r);
    return 1;
}
