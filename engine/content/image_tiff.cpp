// image_tiff: one page (directory) of a TIFF file through libtiff.  Data that
// PDF decodes itself (CCITT, LZW, Deflate, PackBits) is copied strip by
// strip, each strip its own image XObject; everything else is decoded through
// libtiff into RGBA (or 8-bit CMYK scanlines) and written as raw samples.
// Every libtiff handle has its own silent error and warning handlers and a
// cap on single allocations.
#include <tiffio.h>

#include <cstring>

#include "engine/content/content.h"
#include "engine/content/image.h"
#include "engine/core/doc.h"
#include "engine/core/out.h"

namespace {

// Passed to libtiff as the limit for any single allocation it makes while reading: 256 << 20 is
// 268,435,456 bytes. Strip buffers grown by the fill are not under this limit.
constexpr tmsize_t kMaxAlloc = tmsize_t(256) << 20;
// Bounds the decoded raster at 4 bytes a pixel. For example, 10000 x 7000 pixels need 280,000,000
// bytes, which is over 268,435,456, so that image is refused before any allocation.
constexpr uint64_t kMaxRaster = uint64_t(256) << 20;

// Installed as both the error and the warning handler on every handle. The nonzero return marks
// the message as handled, so nothing is printed.
int silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The limit and handlers are given at open time so they already apply while the first directory is
// read. The options object is freed once TIFFOpenExt returns. The result is null when either the
// options allocation or the open fails.
TIFF* open_tiff(const char* file_name) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(opts, silent, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, silent, nullptr);
    TIFF* tif = TIFFOpenExt(file_name, "rm", opts);  // "m": read, never map
    TIFFOpenOptionsFree(opts);
    return tif;
}

// Measured on a separate stdio handle. The result is -1 when the file cannot be opened. The caller
// refuses any size that is not positive, and the fill and the strip checks use it to bound
// offsets.
int64_t file_size_of(const char* name) {
    FILE* f = std::fopen(name, "rb");
    if (!f) return -1;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// Page 0 and 1: the first directory; p above 1: directory p - 1.
bool select_page(TIFF* tif, int32_t page) { return page <= 1 || TIFFSetDirectory(tif, tdir_t(page - 1)); }

// Both outputs stay 0 unless both resolution tags are present and positive; the !(x > 0) form also
// rejects NaN. Centimetres become inches, so 118 per cm gives 299.72. A unit of none negates the
// values, marking a bare aspect ratio rather than dots per inch, as the PNG reader does.
void read_resolution(TIFF* tif, float* x, float* y) {
    float rx = 0, ry = 0;
    uint16_t unit = RESUNIT_INCH;
    *x = *y = 0;
    if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &rx) || !TIFFGetField(tif, TIFFTAG_YRESOLUTION, &ry)) return;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (!(rx > 0) || !(ry > 0)) return;
    if (unit == RESUNIT_CENTIMETER) {
        rx *= 2.54f;
        ry *= 2.54f;
    } else if (unit == RESUNIT_NONE) {
        rx = -rx;
        ry = -ry;
    }
    *x = rx;
    *y = ry;
}

// The Photometric value stored in the current directory of the file, read
// from the file itself (libtiff turns an 8-bit palette image without a
// ColorMap into a gray one on reading); -1 when the entry is missing or
// cannot be read.
int stored_photometric(TIFF* tif, const char* file_name) {
    FILE* f = std::fopen(file_name, "rb");
    if (!f) return -1;
    int result = -1;
    uint8_t head[2];
    // This is the offset of the directory libtiff currently has selected, so the entry read
    // belongs to the same page as the tags already fetched.
    const uint64_t dir = TIFFCurrentDirOffset(tif);
    const bool big = TIFFIsBigTIFF(tif) != 0;
    // The first byte of the file ('I' or 'M') fixes the byte order for every number read after it.
    // A file starting with anything else yields -1.
    if (std::fread(head, 1, 2, f) == 2 && (head[0] == 'I' || head[0] == 'M') &&
        fseeko(f, off_t(dir), SEEK_SET) == 0) {
        const bool le = head[0] == 'I';
        // Assembles n bytes in file order into one value. For example, the little-endian bytes 06
        // 01 give 0x0106, which is 262, the Photometric tag number.
        auto number = [le](const uint8_t* p, int n) {
            uint64_t v = 0;
            for (int i = 0; i < n; ++i) v |= uint64_t(p[le ? i : n - 1 - i]) << (8 * i);
            return v;
        };
        uint8_t count_bytes[8];
        // A classic TIFF directory has a 2-byte count and 12-byte entries; BigTIFF has an 8-byte
        // count and 20-byte entries. The 20-byte entry buffer fits either form.
        const int count_size = big ? 8 : 2, entry_size = big ? 20 : 12;
        if (std::fread(count_bytes, 1, size_t(count_size), f) == size_t(count_size)) {
            // Bounded by the entry count and by the file: a short read ends it.
            const uint64_t count = number(count_bytes, count_size);
            uint8_t e[20];
            for (uint64_t i = 0; i < count && i < 65536; ++i) {
                if (std::fread(e, 1, size_t(entry_size), f) != size_t(entry_size)) break;
                if (number(e, 2) != TIFFTAG_PHOTOMETRIC) continue;
                // SHORT (3) or LONG (4), one value, stored in the entry.
                const uint64_t type = number(e + 2, 2);
                // The value field starts after tag, type and count, at byte 8 (classic) or 12
                // (BigTIFF). A single value is stored at the start of that field, so reading 2 or
                // 4 bytes from there works in both byte orders.
                const uint8_t* value = e + (big ? 12 : 8);
                if (type == 3) result = int(number(value, 2));
                else if (type == 4) result = int(number(value, 4) & 0xFFFF);
                break;
            }
        }
    }
    std::fclose(f);
    return result;
}

// Any entry of 256 or more means the map uses the full 16-bit range and must be scaled. A map
// whose values are all 0..255 is taken as already 8-bit. Only the first n entries of each channel
// are looked at.
int colormap_depth(int n, const uint16_t* r, const uint16_t* g, const uint16_t* b) {
    for (int i = 0; i < n; ++i)
        if (r[i] >= 256 || g[i] >= 256 || b[i] >= 256) return 16;
    return 8;
}

// reader_state: 0 tiff, 1 raster, 2 strip (copying: next strip; decoding:
// next row), 3 fill order, 4 file size, 5 decoded flag.
// source priv: 0 buffer, 1 buffer size, 2 record, 3 failed.
void tiff_source_init(DocContext* ctx, DataSource* src) {
    // Only the decoded path gets a buffer here: one output row of components x width bytes, with
    // the row counter reset to 0. The copying path starts empty and the fill grows the buffer to
    // the strip size. The failure flag is cleared, so terminate reports only this pass.
    auto* r = static_cast<ImageRecord*>(src->priv[2].ptr);
    src->priv[3].num = 0;
    if (r->reader_state[5].num) {
        r->reader_state[2].num = 0;
        src->priv[1].num = int64_t(r->components) * int64_t(r->width);
        src->priv[0].ptr = doc_malloc(ctx, size_t(src->priv[1].num));
    } else {
        src->priv[0].ptr = nullptr;
        src->priv[1].num = 0;
    }
}

int tiff_source_fill(DocContext* ctx, DataSource* src) {
    auto* r = static_cast<ImageRecord*>(src->priv[2].ptr);
    auto* tif = static_cast<TIFF*>(r->reader_state[0].ptr);
    if (r->reader_state[5].num) {
        auto* buf = static_cast<uint8_t*>(src->priv[0].ptr);
        // Decoded path: each call hands out exactly one row from the prepared raster.
        const int64_t row = r->reader_state[2].num;
        const int64_t height = int64_t(r->height);
        const int64_t width = int64_t(r->width);
        if (!buf || row >= height) return 0;
        r->reader_state[2].num++;
        const int stride = r->components == 4 ? 4 : 4;
        // Raster rows run bottom-up, so output row 0 reads raster row height-1. With height 100,
        // row 0 reads raster row 99 and row 99 reads raster row 0. The raster always holds 4 bytes
        // a pixel; only the first n of each 4 are copied.
        const uint8_t* in = static_cast<const uint8_t*>(r->reader_state[1].ptr) + (height - row - 1) * width * stride;
        const int n = r->components;
        for (int64_t x = 0; x < width; ++x)
            for (int c = 0; c < n; ++c) buf[x * n + c] = in[x * 4 + c];
        src->next = buf;
        src->available = uint32_t(width * n);
        return 1;
    }
    // Copying path: reader_state[2] is the strip index, set by the opener before each XObject is
    // written.
    const int64_t strip = r->reader_state[2].num;
    // Stops at whichever is smaller, the recorded strip count or the number of strips libtiff
    // reports.
    if (strip >= r->strip_count || strip >= int64_t(TIFFNumberOfStrips(tif))) return 0;
    uint64_t* counts = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts) {
        src->priv[3].num = 1;
        return 0;
    }
    uint64_t want = counts[strip];
    // A byte count beyond the end of the file cannot be read: it is capped there.
    const uint64_t offset = TIFFGetStrileOffset(tif, uint32_t(strip));
    const uint64_t size = uint64_t(r->reader_state[4].num);
    // For example, an offset of 1000 with a count of 800 in a 1500-byte file reads 500 bytes. An
    // offset at or past the end reads nothing, and that counts as a failure.
    if (offset >= size) want = 0;
    else if (want > size - offset) want = size - offset;
    if (want == 0) {
        src->priv[3].num = 1;
        return 0;
    }
    // The buffer only grows and is kept between calls, so strips of similar size reuse it.
    if (int64_t(want) > src->priv[1].num) {
        void* grown = doc_realloc(ctx, src->priv[0].ptr, size_t(want));
        if (!grown) {
            src->priv[3].num = 1;
            return 0;
        }
        src->priv[0].ptr = grown;
        src->priv[1].num = int64_t(want);
    }
    auto* buf = static_cast<uint8_t*>(src->priv[0].ptr);
    // Reads the strip's bytes as stored, still compressed, for the PDF filter to decode.
    const tmsize_t got = TIFFReadRawStrip(tif, uint32_t(strip), buf, tmsize_t(want));
    if (got <= 0) {
        src->priv[3].num = 1;
        return 0;
    }
    // Strips filled least-significant bit first are reversed in place, so the filter sees
    // most-significant-bit-first bytes as PDF expects.
    if (r->reader_state[3].num == FILLORDER_LSB2MSB) TIFFReverseBits(buf, got);
    // Each XObject takes exactly the one strip that the opener selected.
    r->reader_state[2].num = r->strip_count < 2 ? strip + 1 : r->strip_count;
    src->next = buf;
    src->available = uint32_t(got);
    return 1;
}

// Frees whichever buffer either path allocated. It returns -1 when any fill set the failure flag,
// so the writer learns the data was cut short.
int tiff_source_free(DocContext* ctx, DataSource* src) {
    doc_free(ctx, src->priv[0].ptr);
    src->priv[0].ptr = nullptr;
    src->priv[1].num = 0;
    return src->priv[3].num ? -1 : 0;
}

// Common exit for refusals: it closes the handle, frees any raster, and returns -1 so callers can
// write return refuse(...).
int refuse(TIFF* tif, DocContext* ctx, void* raster) {
    if (tif) TIFFClose(tif);
    doc_free(ctx, raster);
    return -1;
}

}  // namespace

int tiff_in_open(DocContext* ctx, int32_t slot, const char* file_name, const char* option, int32_t page) {
    ImageTables* t = image_tables(ctx);
    if (!t || slot < 0 || slot >= t->image_capacity || !file_name) return -1;
    const int64_t size = file_size_of(file_name);
    // A missing or empty file is refused before libtiff reads it.
    TIFF* tif = size > 0 ? open_tiff(file_name) : nullptr;
    if (!tif) return -1;
    const bool page_option = option && std::strcmp(option, "page") == 0;
    // With the "page" option, page 1 is the first directory. With other options, page carries
    // another meaning: a spot colour index or a mask handle.
    if (page_option && (page < 1 || !TIFFSetDirectory(tif, tdir_t(page - 1)))) return refuse(tif, ctx, nullptr);
    // These defaults stand when a tag is missing. For example, a file without Photometric is
    // treated as min-is-black.
    uint16_t photometric = PHOTOMETRIC_MINISBLACK, bits = 1, spp = 1, planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE, fill_order = FILLORDER_MSB2LSB, predictor = 1, inkset = INKSET_CMYK;
    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    uint32_t width = 0, height = 0, t4 = 0, rows_per_strip = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill_order);
    const bool has_predictor = TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor) != 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &t4);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        return refuse(tif, ctx, nullptr);
    if (photometric == PHOTOMETRIC_MASK || photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_CIELAB)
        return refuse(tif, ctx, nullptr);
    if ((bits != 1 && bits != 2 && bits != 4 && bits != 8) || !image_size_ok(width, height))
        return refuse(tif, ctx, nullptr);
    float res_x = 0, res_y = 0;
    read_resolution(tif, &res_x, &res_y);

    const bool tiled = TIFFIsTiled(tif) != 0;
    const bool separate = planar == PLANARCONFIG_SEPARATE && spp > 1;
    // The debug flag 'P' sends everything except LZW to the decode path by treating its
    // compression as none. LZW keeps its checks and may still be copied.
    if (compression != COMPRESSION_LZW && ctx->debug[uint8_t('P')]) compression = COMPRESSION_NONE;
    const bool predictor_ok = !has_predictor || predictor == 1 || predictor == 2;
    // Copied strips hold every sample of the pixel: only data whose samples
    // are the image's components can be copied.
    const int declared = spp == 4 && photometric != PHOTOMETRIC_SEPARATED ? 3 : spp;
    // For example, RGB with alpha (spp 4, not Separated) declares 3 components against 4 samples,
    // so the strips cannot be copied and the image is decoded.
    const bool samples_match = declared == spp && extra_count == 0;
    bool copy = false;
    char parms[128] = "";
    uint8_t filter = IMG_FILTER_NONE;
    int invert = 0;
    // LZW and Deflate that cannot be copied because of the predictor, tiling, separate planes or
    // extra samples are refused outright rather than decoded. JPEG is always refused. Other
    // compressions fall through with copy unset and are decoded.
    switch (compression) {
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        if (tiled || spp != 1 || bits != 1) break;
        copy = true;
        filter = IMG_FILTER_CCITT;
        // CCITT Group 3 without the 2-D bit in T4Options leaves K unset (PDF's default of 0,
        // one-dimensional). CCITT copies never set invert.
        if (compression == COMPRESSION_CCITTRLE) std::strcpy(parms, "/EndOfBlock false/EncodedByteAlign true");
        else if (compression == COMPRESSION_CCITTFAX3 && (t4 & 1)) std::strcpy(parms, "/K 1");
        else if (compression == COMPRESSION_CCITTFAX4) std::strcpy(parms, "/K -1");
        if (photometric == PHOTOMETRIC_MINISBLACK) std::strcat(parms, "/BlackIs1 true");
        break;
    case COMPRESSION_LZW:
        if (!predictor_ok || tiled || separate || extra_count > 0) return refuse(tif, ctx, nullptr);
        if (!samples_match) break;
        copy = true;
        filter = IMG_FILTER_LZW;
        // Samples where 0 means white are marked for the writer to invert.
        invert = photometric == PHOTOMETRIC_MINISWHITE;
        break;
    case COMPRESSION_JPEG: return refuse(tif, ctx, nullptr);
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        if (!predictor_ok || tiled || separate || extra_count > 0) return refuse(tif, ctx, nullptr);
        if (!samples_match) break;
        copy = true;
        filter = IMG_FILTER_FLATE;
        invert = photometric == PHOTOMETRIC_MINISWHITE;
        break;
    case COMPRESSION_PACKBITS:
        if (extra_count > 0 || separate || tiled || !samples_match) break;
        copy = true;
        filter = IMG_FILTER_RUNLENGTH;
        invert = photometric == PHOTOMETRIC_MINISWHITE;
        break;
    default: break;
    }
    uint16_t *cm_r = nullptr, *cm_g = nullptr, *cm_b = nullptr;
    const bool has_map = TIFFGetField(tif, TIFFTAG_COLORMAP, &cm_r, &cm_g, &cm_b) && cm_r && cm_g && cm_b;
    // A palette image needs its colour map: without one its indices are no
    // colours, and showing them as gray levels would be a different picture.
    if (!has_map && stored_photometric(tif, file_name) == PHOTOMETRIC_PALETTE) return refuse(tif, ctx, nullptr);
    // Strips are copied top row first, left to right: any other orientation
    // is decoded, and the RGBA conversion turns the image upright.
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (orientation != ORIENTATION_TOPLEFT) copy = false;
    int components = spp;
    // A decoded one-sample palette image comes out of the RGBA conversion as RGB, hence 3
    // components. A copied one keeps 1 component and becomes Indexed further down.
    if (!copy && spp == 1 && (has_map || photometric == PHOTOMETRIC_PALETTE)) components = 3;
    int32_t space = -1, mask = -1;
    // The "page" option was handled above, so only the other options are interpreted here.
    if (option && *option && !page_option) {
        if (std::strcmp(option, "colorize") == 0) {
            ContentRecord* c = content_record(ctx);
            if (components != 1 || !c || page < 0 || page >= c->space_count) return refuse(tif, ctx, nullptr);
            space = page + IMG_CS_SPOT_BASE;
        } else if (std::strcmp(option, "mask") == 0) {
            // A mask must stay 1 bit: decoded samples would be 8.
            if (components != 1 || bits != 1 || !copy) return refuse(tif, ctx, nullptr);
            space = IMG_CS_MASK;
        } else if (std::strcmp(option, "masked") == 0) {
            if (!image_check_mask_handle(ctx, page, &mask)) return refuse(tif, ctx, nullptr);
        } else if (std::strcmp(option, "invert") == 0) {
            // Toggles the flag set by the compression switch. The decode path later recomputes it
            // from the option alone.
            invert = !invert;
        } else if (std::strcmp(option, "ignoremask") == 0) {
            // Given by the opening by type code whenever the image-mask job
            // option is set; the reader takes no transparency from TIFF.
        } else {
            return refuse(tif, ctx, nullptr);
        }
    }
    // Maps components to a colour space: 1 is gray unless colorize chose a spot space; 3 is RGB. 4
    // is CMYK only for Separated data with a CMYK ink set; otherwise it is treated as RGB. Any
    // other count, such as gray with alpha (2), is refused.
    bool cmyk = false;
    if (components == 1) {
        if (space < 0) space = IMG_CS_GRAY;
    } else if (components == 3) {
        space = IMG_CS_RGB;
    } else if (components == 4) {
        if (photometric == PHOTOMETRIC_SEPARATED) {
            if (inkset != INKSET_CMYK) return refuse(tif, ctx, nullptr);
            space = IMG_CS_CMYK;
            cmyk = true;
        } else {
            components = 3;
            space = IMG_CS_RGB;
        }
    } else {
        return refuse(tif, ctx, nullptr);
    }

    t = image_tables(ctx);
    ImageRecord& r = t->images[slot];
    r.width = float(width);
    r.height = float(height);
    r.components = components;
    // Copied data keeps the file's bit depth; decoded data is always 8 bits.
    r.bits_per_component = copy ? bits : 8;
    r.color_space = space;
    r.mask_image = mask;
    r.resolution_x = res_x;
    r.resolution_y = res_y;
    r.invert = invert;
    r.strip_count = 1;
    r.source = DataSource{};
    r.source.init = tiff_source_init;
    r.source.fill = tiff_source_fill;
    r.source.terminate = tiff_source_free;
    r.source.priv[2].ptr = &r;
    r.reader_state[0].ptr = tif;
    r.reader_state[3].num = fill_order;
    // The file size lets the fill cap byte counts that reach past the end of the file.
    r.reader_state[4].num = size;
    r.file_name = util_strdup_bytes(ctx, file_name);
    r.in_use = 1;
    bool ok = true;

    if (!copy) {
        // Decoded: 8-bit samples, compressed by the output layer.  Min-is-white
        // and palettes are already resolved by the RGBA conversion.
        if (cmyk && (bits != 8 || separate)) {
            image_record_reset(ctx, &r);
            return refuse(tif, ctx, nullptr);
        }
        // The conversion has already resolved min-is-white, so only an explicit "invert" option
        // inverts here, and spot colour images are never inverted.
        r.invert = (space >= IMG_CS_SPOT_BASE) ? 0 : (option && std::strcmp(option, "invert") == 0);
        const uint64_t total = uint64_t(width) * height * 4;
        const uint64_t line = cmyk ? uint64_t(TIFFScanlineSize64(tif)) : 0;
        // A CMYK scanline must hold at least 4 bytes a pixel. For example, width 1000 needs a
        // scanline of at least 4000 bytes.
        if (total > kMaxRaster || (cmyk && line < uint64_t(width) * 4)) {
            image_record_reset(ctx, &r);
            return refuse(tif, ctx, nullptr);
        }
        auto* raster = static_cast<uint8_t*>(doc_malloc(ctx, size_t(cmyk ? line * height : total)));
        if (!raster) {
            image_record_reset(ctx, &r);
            return refuse(tif, ctx, nullptr);
        }
        if (cmyk) {
            for (uint32_t row = 0; row < height && ok; ++row)
                ok = TIFFReadScanline(tif, raster + (height - row - 1) * line, row, 0) == 1;
            // Rows of the raster are scanlines: the fill reads 4 bytes a pixel.
        } else {
            // The final argument 1 stops the conversion at the first error, so a damaged image
            // fails instead of being partly drawn.
            ok = TIFFReadRGBAImage(tif, width, height, reinterpret_cast<uint32_t*>(raster), 1) != 0;
        }
        if (!ok) {
            image_record_reset(ctx, &r);
            return refuse(tif, ctx, raster);
        }
        if (cmyk && line != uint64_t(width) * 4) {
            // Scanlines padded beyond the pixels: pack them to 4 bytes a pixel.
            for (uint32_t row = 0; row < height; ++row)
                std::memmove(raster + uint64_t(row) * width * 4, raster + uint64_t(row) * line, size_t(width) * 4);
        }
        r.reader_state[1].ptr = raster;
        r.reader_state[5].num = 1;
        ok = image_write_xobject(ctx, slot, 1) != 0;
        t = image_tables(ctx);
        // The record's pointers are cleared before the raster and handle are freed, so the record
        // never refers to freed memory.
        t->images[slot].reader_state[1].ptr = nullptr;
        t->images[slot].reader_state[0].ptr = nullptr;
        doc_free(ctx, raster);
        TIFFClose(tif);
        return ok ? slot : -1;
    }

    r.filter = filter;
    r.passthrough = 1;
    // The predictor is passed on only for LZW and Flate, the filters that take one.
    if (has_predictor && (filter == IMG_FILTER_LZW || filter == IMG_FILTER_FLATE)) r.predictor = uint8_t(predictor);
    if (parms[0]) r.decode_parms = util_strdup_bytes(ctx, parms);
    uint8_t* palette = nullptr;
    if (photometric == PHOTOMETRIC_PALETTE) {
        if (!has_map) {
            image_record_reset(ctx, &r);
            return refuse(tif, ctx, nullptr);
        }
        // 768 bytes hold 256 RGB triples. n is 1 << bits, so 4-bit data uses 16 entries.
        palette = static_cast<uint8_t*>(doc_calloc(ctx, 768));
        if (!palette) {
            image_record_reset(ctx, &r);
            return refuse(tif, ctx, nullptr);
        }
        const int n = 1 << bits;
        const bool wide = colormap_depth(n, cm_r, cm_g, cm_b) == 16;
        for (int i = 0; i < n; ++i) {
            // 16-bit entries are scaled to 8 bits: 65535 becomes 255 and 32768 becomes 127,
            // because the division truncates.
            const uint32_t rv = wide ? uint32_t(cm_r[i]) * 255 / 65535 : cm_r[i];
            const uint32_t gv = wide ? uint32_t(cm_g[i]) * 255 / 65535 : cm_g[i];
            const uint32_t bv = wide ? uint32_t(cm_b[i]) * 255 / 65535 : cm_b[i];
            palette[i * 3] = uint8_t(rv);
            palette[i * 3 + 1] = uint8_t(gv);
            palette[i * 3 + 2] = uint8_t(bv);
        }
        r.color_space = IMG_CS_INDEXED;
        r.components = 1;
        r.palette_count = n;
        r.palette = palette;
    }
    // RowsPerStrip is unsigned (absent: the whole image), at least 1 and at
    // most the height; the strips must cover the image.
    uint32_t rps = rows_per_strip == 0 || rows_per_strip > height ? height : rows_per_strip;
    // For example, height 100 with 30 rows a strip needs 4 strips of 30, 30, 30 and 10 rows.
    const uint64_t needed = (uint64_t(height) + rps - 1) / rps;
    if (uint64_t(TIFFNumberOfStrips(tif)) < needed) {
        doc_free(ctx, palette);
        image_record_reset(ctx, &r);
        return refuse(tif, ctx, nullptr);
    }
    // Every strip must hold data inside the file, so that no strip fails
    // after the first ones are written.
    for (uint32_t s = 0; s < needed; ++s) {
        if (TIFFGetStrileByteCount(tif, s) == 0 || TIFFGetStrileOffset(tif, s) >= uint64_t(size)) {
            doc_free(ctx, palette);
            image_record_reset(ctx, &r);
            return refuse(tif, ctx, nullptr);
        }
    }
    r.strip_count = int32_t(needed);
    r.rows_per_strip = int32_t(rps);
    int32_t first = -1;
    // Each strip is written as its own XObject through the same slot. The record's height and
    // strip index are set before each write, and a failed write ends the loop.
    for (int32_t s = 0; s < r.strip_count && ok; ++s) {
        t = image_tables(ctx);
        ImageRecord& cur = t->images[slot];
        const uint64_t done_rows = uint64_t(s) * rps;
        // The last strip takes the remaining rows: 100 - 90 = 10 in the example above.
        cur.height = float(height - done_rows < rps ? height - done_rows : rps);
        cur.reader_state[2].num = s;
        if (s > 0 || palette) {
            cur.source = DataSource{};
            cur.source.init = tiff_source_init;
            cur.source.fill = tiff_source_fill;
            cur.source.terminate = tiff_source_free;
            cur.source.priv[2].ptr = &cur;
        }
        // Only the first strip's write passes 1, and that XObject is the one the slot keeps.
        ok = image_write_xobject(ctx, slot, s == 0 ? 1 : 0) != 0;
        if (s == 0) first = image_tables(ctx)->images[slot].xobject;
    }
    t = image_tables(ctx);
    ImageRecord& done = t->images[slot];
    // Restores the full height and the first strip's XObject. The palette pointer is cleared
    // before the palette is freed.
    done.height = float(height);
    done.xobject = first;
    done.palette = nullptr;
    done.reader_state[0].ptr = nullptr;
    doc_free(ctx, palette);
    TIFFClose(tif);
    return ok ? slot : -1;
}

// Counts directories by selecting each one in turn until selection fails. The result is at least 1
// and stops at 32767, so it fits in 16 bits.
int tiff_in_page_count(DocContext* ctx, const char* file_name) {
    if (!doc_valid(ctx) || !file_name) return -1;
    TIFF* tif = open_tiff(file_name);
    if (!tif) return -1;
    int n = 1;
    while (n < 32767 && TIFFSetDirectory(tif, tdir_t(n))) ++n;
    TIFFClose(tif);
    return int16_t(n);
}

int tiff_in_probe_size(DocContext* ctx, const char* file_name, int32_t page, uint32_t* w, uint32_t* h) {
    // Page 0 and page 1 both select the first directory.
    if (!doc_valid(ctx) || !file_name || page < 0 || !w || !h) return -1;
    TIFF* tif = open_tiff(file_name);
    if (!tif) return -1;
    uint32_t width = 0, height = 0;
    const bool ok = select_page(tif, page) && TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) &&
                    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFClose(tif);
    if (!ok) return -1;
    *w = width;
    *h = height;
    return 1;
}

// The resolution is truncated to whole numbers, so 299.72 becomes 299. A unitless file gives
// negative values, and missing tags give 0.
int tiff_in_probe_resolution(DocContext* ctx, const char* file_name, int32_t page, int32_t* x, int32_t* y) {
    if (!doc_valid(ctx) || !file_name || page < 0 || !x || !y) return -1;
    TIFF* tif = open_tiff(file_name);
    if (!tif) return -1;
    if (!select_page(tif, page)) {
        TIFFClose(tif);
        return -1;
    }
    float rx = 0, ry = 0;
    read_resolution(tif, &rx, &ry);
    TIFFClose(tif);
    *x = int32_t(rx);
    *y = int32_t(ry);
    return 1;
}
