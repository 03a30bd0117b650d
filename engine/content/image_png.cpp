// image_png: PNG files.  Where the compressed data can stand in PDF as it is
// (8 bits or fewer, gray, RGB or palette, not interlaced, every chunk up to
// the end of the image data intact) the IDAT data is copied unchanged as
// FlateDecode with the PNG predictors; every other PNG is decoded by libpng
// and written as raw samples.
//
// libpng reports errors by a long jump back into png_decode(): nothing with a
// destructor lives in that function, and everything it must release is held
// in a plain PngJob.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

#include "engine/content/content.h"
#include "engine/content/image.h"
#include "engine/core/doc.h"
#include "engine/core/out.h"

namespace {

constexpr uint32_t kCopyBuffer = 8192;
constexpr uint32_t kMaxChunk = 0x7FFFFFFFu;
const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

int64_t file_size(FILE* f) {
    const long here = std::ftell(f);
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return end;
}

// The fast-path test.  0 with *pass set when the IDAT data may be copied and
// the file positioned at the first byte of the first non-empty IDAT chunk
// (*first its length); 0 with *pass clear when the image must be decoded;
// 1 no signature; 2 a malformed start.
int check_passthrough(FILE* f, int* pass, uint32_t* first) {
    *pass = 0;
    uint8_t sig[8];
    if (std::fread(sig, 1, 8, f) != 8 || std::memcmp(sig, kSignature, 8) != 0) return 1;
    uint8_t head[8 + 13 + 4];
    if (std::fread(head, 1, sizeof head, f) != sizeof head) return 2;
    if (be32(head) != 13 || std::memcmp(head + 4, "IHDR", 4) != 0) return 2;
    const uint8_t* ihdr = head + 8;
    if (ihdr[8] > 8 || ihdr[9] > 3 || ihdr[12] != 0) return 0;
    const int64_t size = file_size(f);
    // Every chunk up to the end of the IDAT run is checked (length within the
    // file, CRC); the run must be unbroken and hold some data.  Anything else
    // goes to libpng, which refuses what is broken.
    int64_t pos = 8 + 25;
    int64_t data_at = -1;
    uint32_t data_len = 0;
    bool in_run = false, seen_run = false;
    uint8_t buf[8192];
    while (pos + 12 <= size) {
        if (std::fseek(f, long(pos), SEEK_SET) != 0) return 0;
        uint8_t ch[8];
        if (std::fread(ch, 1, 8, f) != 8) return 0;
        const uint32_t len = be32(ch);
        if (len > kMaxChunk || pos + 12 + int64_t(len) > size) return 0;
        const bool idat = std::memcmp(ch + 4, "IDAT", 4) == 0;
        if (idat && seen_run && !in_run) return 0;  // a second run of IDAT
        if (!idat && in_run) {
            in_run = false;
            seen_run = true;
        }
        if (seen_run) {
            // After the run only its absence is checked: later chunks are not copied.
            if (std::memcmp(ch + 4, "IEND", 4) == 0) break;
            pos += 12 + int64_t(len);
            continue;
        }
        uLong crc = crc32(0, ch + 4, 4);
        for (uint32_t left = len; left > 0;) {
            const uint32_t k = left < sizeof buf ? left : uint32_t(sizeof buf);
            if (std::fread(buf, 1, k, f) != k) return 0;
            crc = crc32(crc, buf, k);
            left -= k;
        }
        uint8_t stored[4];
        if (std::fread(stored, 1, 4, f) != 4 || be32(stored) != uint32_t(crc)) return 0;
        if (idat) {
            in_run = true;
            if (data_at < 0 && len > 0) {
                data_at = pos + 8;
                data_len = len;
            }
        } else if (std::memcmp(ch + 4, "IEND", 4) == 0) {
            break;
        }
        pos += 12 + int64_t(len);
    }
    if (data_at < 0 || (!in_run && !seen_run)) return 0;
    if (std::fseek(f, long(data_at), SEEK_SET) != 0) return 0;
    *first = data_len;
    *pass = 1;
    return 0;
}

// reader_state words: 0 idat_remaining, 1 png, 2 info, 3 row_bytes, 4 raster, 5 row.
void png_source_init(DocContext* ctx, DataSource* src) {
    auto* r = static_cast<ImageRecord*>(src->priv[2].ptr);
    if (r->passthrough) {
        src->priv[0].ptr = doc_malloc(ctx, kCopyBuffer);
        src->priv[1].num = kCopyBuffer;
    } else {
        r->reader_state[5].num = 0;
    }
}

int png_source_fill(DocContext*, DataSource* src) {
    auto* r = static_cast<ImageRecord*>(src->priv[2].ptr);
    if (!r->passthrough) {
        if (r->reader_state[5].num >= int64_t(r->height) || !r->reader_state[4].ptr) return 0;
        const int64_t row_bytes = r->reader_state[3].num;
        src->next = static_cast<const uint8_t*>(r->reader_state[4].ptr) + r->reader_state[5].num * row_bytes;
        src->available = uint32_t(row_bytes);
        r->reader_state[5].num++;
        return 1;
    }
    auto* buf = static_cast<uint8_t*>(src->priv[0].ptr);
    auto& remaining = r->reader_state[0].num;
    if (!buf || !r->file || remaining == 0) return 0;
    size_t got = 0;
    while (got < kCopyBuffer && remaining > 0) {
        size_t want = kCopyBuffer - got;
        if (int64_t(want) > remaining) want = size_t(remaining);
        const size_t k = std::fread(buf + got, 1, want, r->file);
        got += k;
        remaining -= int64_t(k);
        if (k < want) {
            remaining = 0;
            src->priv[3].num = 1;  // short read
            break;
        }
        // Next chunk: an IDAT goes on, anything else ends.  Empty IDAT
        // chunks are passed over (each read consumes 12 bytes of the file,
        // so the run ends at the end of the file at the latest).
        while (remaining == 0) {
            uint8_t ch[12];
            if (std::fread(ch, 1, 12, r->file) != 12 || std::memcmp(ch + 8, "IDAT", 4) != 0) break;
            remaining = be32(ch + 4);
        }
    }
    src->next = buf;
    src->available = uint32_t(got);
    return got > 0;
}

int png_source_free(DocContext* ctx, DataSource* src) {
    auto* r = static_cast<ImageRecord*>(src->priv[2].ptr);
    if (r->passthrough) {
        doc_free(ctx, src->priv[0].ptr);
        src->priv[0].ptr = nullptr;
    }
    return src->priv[3].num ? -1 : 0;
}

struct PngJob {
    DocContext* ctx;
    FILE* file;
    png_structp png;
    png_infop info;
    uint8_t* raster;
    png_bytep* rows;
    int64_t file_bytes;
    int decode;                  // read the whole image
    // header results
    uint32_t width, height;
    int bit_depth, color_type;
    uint8_t palette[768];
    int palette_count;
    int has_trns;
    uint8_t key[3];
    int trns_palette_index;      // -1 none
    double res_x, res_y;
    size_t row_bytes;
};

void png_error_cb(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warning_cb(png_structp, png_const_charp) {}
png_voidp png_alloc_cb(png_structp png, png_alloc_size_t n) {
    auto* ctx = static_cast<DocContext*>(png_get_mem_ptr(png));
    return doc_malloc(ctx, n);
}
void png_free_cb(png_structp png, png_voidp p) {
    auto* ctx = static_cast<DocContext*>(png_get_mem_ptr(png));
    doc_free(ctx, p);
}

void release(PngJob* j) {
    if (j->png) png_destroy_read_struct(&j->png, j->info ? &j->info : nullptr, nullptr);
    j->png = nullptr;
    j->info = nullptr;
    doc_free(j->ctx, j->rows);
    j->rows = nullptr;
}

// Reads the header (and, with decode set, the whole image) of the file open
// in j->file.  0, or -1 when libpng refused the file.  Only plain data lives
// here: libpng may jump back into this function.
int png_decode(PngJob* j) {
    j->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, png_error_cb, png_warning_cb, j->ctx,
                                      png_alloc_cb, png_free_cb);
    if (!j->png) return -1;
    j->info = png_create_info_struct(j->png);
    if (!j->info) return -1;
    if (setjmp(png_jmpbuf(j->png))) return -1;
    png_set_user_limits(j->png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
    png_set_chunk_malloc_max(j->png, 8u << 20);
    png_init_io(j->png, j->file);
    png_read_info(j->png, j->info);
    int interlace = 0;
    png_uint_32 w = 0, h = 0;
    png_get_IHDR(j->png, j->info, &w, &h, &j->bit_depth, &j->color_type, &interlace, nullptr, nullptr);
    j->width = w;
    j->height = h;
    if (!image_size_ok(w, h)) return -1;
    if (j->color_type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp pal = nullptr;
        int n = 0;
        if (png_get_PLTE(j->png, j->info, &pal, &n) && pal) {
            if (n > 256) n = 256;
            for (int i = 0; i < n; ++i) {
                j->palette[i * 3] = pal[i].red;
                j->palette[i * 3 + 1] = pal[i].green;
                j->palette[i * 3 + 2] = pal[i].blue;
            }
            j->palette_count = n;
        }
    }
    const png_uint_32 xppm = png_get_x_pixels_per_meter(j->png, j->info);
    const png_uint_32 yppm = png_get_y_pixels_per_meter(j->png, j->info);
    if (xppm && yppm) {
        j->res_x = xppm * 0.0254;
        j->res_y = yppm * 0.0254;
    } else {
        const float aspect = png_get_pixel_aspect_ratio(j->png, j->info);
        j->res_x = aspect != 0 ? -1 : 0;
        j->res_y = aspect != 0 ? -aspect : 0;
    }
    j->trns_palette_index = -1;
    if (png_get_valid(j->png, j->info, PNG_INFO_tRNS)) {
        png_bytep alpha = nullptr;
        int count = 0;
        png_color_16p value = nullptr;
        png_get_tRNS(j->png, j->info, &alpha, &count, &value);
        const int shift = j->bit_depth == 16 ? 8 : 0;  // the key of the stripped samples
        if (j->color_type == PNG_COLOR_TYPE_PALETTE) {
            for (int i = 0; alpha && i < count; ++i)
                if (alpha[i] < 128) {
                    j->trns_palette_index = i;
                    break;
                }
        } else if (value && count >= 1) {
            j->has_trns = 1;
            if (j->color_type == PNG_COLOR_TYPE_GRAY) {
                j->key[0] = uint8_t(value->gray >> shift);
            } else {
                j->key[0] = uint8_t(value->red >> shift);
                j->key[1] = uint8_t(value->green >> shift);
                j->key[2] = uint8_t(value->blue >> shift);
            }
        }
    }
    if (!j->decode) return 0;
    if (j->bit_depth == 16) png_set_strip_16(j->png);
    if (j->color_type & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(j->png);
    png_set_interlace_handling(j->png);
    png_read_update_info(j->png, j->info);
    j->row_bytes = png_get_rowbytes(j->png, j->info);
    // The raster is bounded by what the compressed data can expand to.
    const uint64_t total = uint64_t(j->row_bytes) * j->height;
    if (j->row_bytes == 0 || total > uint64_t(j->file_bytes) * 1100 + 65536 || total > (uint64_t(1) << 31))
        return -1;
    j->raster = static_cast<uint8_t*>(doc_malloc(j->ctx, size_t(total)));
    j->rows = static_cast<png_bytep*>(doc_malloc(j->ctx, sizeof(png_bytep) * j->height));
    if (!j->raster || !j->rows) return -1;
    for (uint32_t y = 0; y < j->height; ++y) j->rows[y] = j->raster + size_t(y) * j->row_bytes;
    png_read_image(j->png, j->rows);
    return 0;
}

int open_header(DocContext* ctx, const char* file_name, PngJob* j, int decode) {
    std::memset(j, 0, sizeof *j);
    j->ctx = ctx;
    j->decode = decode;
    j->file = std::fopen(file_name, "rb");
    if (!j->file) return -1;
    j->file_bytes = file_size(j->file);
    uint8_t sig[8];
    if (std::fread(sig, 1, 8, j->file) != 8 || png_sig_cmp(sig, 0, 8) != 0) return -1;
    std::rewind(j->file);
    return png_decode(j);
}

void close_job(PngJob* j) {
    release(j);
    if (j->file) std::fclose(j->file);
    j->file = nullptr;
    doc_free(j->ctx, j->raster);
    j->raster = nullptr;
}

}  // namespace

int png_in_open(DocContext* ctx, int32_t slot, const char* file_name, const char* option, int32_t page) {
    ImageTables* t = image_tables(ctx);
    if (!t || slot < 0 || slot >= t->image_capacity || !file_name) return -1;
    // The fast-path test runs first, on its own file.
    FILE* copy = std::fopen(file_name, "rb");
    if (!copy) return -1;
    int pass = 0;
    uint32_t first = 0;
    const int check = check_passthrough(copy, &pass, &first);
    if (check != 0 || ctx->debug[uint8_t('P')]) pass = 0;
    auto* j = static_cast<PngJob*>(doc_malloc(ctx, sizeof(PngJob)));
    if (!j) {
        std::fclose(copy);
        return -1;
    }
    int rc = open_header(ctx, file_name, j, pass ? 0 : 1);
    const int components = (j->color_type & PNG_COLOR_MASK_COLOR) && j->color_type != PNG_COLOR_TYPE_PALETTE ? 3 : 1;
    const int bits = j->bit_depth == 16 ? 8 : j->bit_depth;
    int32_t space = j->color_type == PNG_COLOR_TYPE_PALETTE ? IMG_CS_INDEXED : components == 3 ? IMG_CS_RGB : IMG_CS_GRAY;
    int32_t mask = -1;
    int key_flag = 0;
    if (rc == 0 && option && *option) {
        if (std::strcmp(option, "colorize") == 0) {
            ContentRecord* c = content_record(ctx);
            if (components != 1 || !c || page < 0 || page >= c->space_count) rc = -1;
            else space = page + IMG_CS_SPOT_BASE;
        } else if (std::strcmp(option, "mask") == 0) {
            if (components != 1 || bits != 1) rc = -1;
            else space = IMG_CS_MASK;
        } else if (std::strcmp(option, "masked") == 0) {
            if (!image_check_mask_handle(ctx, page, &mask)) rc = -1;
        } else if (std::strcmp(option, "ignoremask") == 0) {
            key_flag = 1;
        } else {
            rc = -1;
        }
    }
    if (rc != 0) {
        close_job(j);
        doc_free(ctx, j);
        std::fclose(copy);
        return -1;
    }
    t = image_tables(ctx);
    ImageRecord& r = t->images[slot];
    r.width = float(j->width);
    r.height = float(j->height);
    r.bits_per_component = bits;
    r.components = components;
    r.color_space = space;
    r.mask_image = mask;
    r.resolution_x = float(j->res_x);
    r.resolution_y = float(j->res_y);
    if (j->color_type == PNG_COLOR_TYPE_PALETTE) {
        r.palette = j->palette;
        r.palette_count = j->palette_count;
        if (j->trns_palette_index >= 0) {
            key_flag = !key_flag;
            r.color_key[0] = uint8_t(j->trns_palette_index);
        }
    } else if (j->has_trns) {
        key_flag = !key_flag;
        std::memcpy(r.color_key, j->key, 3);
    }
    r.has_color_key = key_flag;
    r.source = DataSource{};
    r.source.init = png_source_init;
    r.source.fill = png_source_fill;
    r.source.terminate = png_source_free;
    r.source.priv[2].ptr = &r;
    if (pass) {
        r.passthrough = 1;
        r.file = copy;
        r.filter = IMG_FILTER_FLATE;
        r.predictor = 15;
        r.reader_state[0].num = first;
    } else {
        r.file = nullptr;
        r.reader_state[3].num = int64_t(j->row_bytes);
        r.reader_state[4].ptr = j->raster;
    }
    r.in_use = 1;
    r.file_name = util_strdup_bytes(ctx, file_name);
    const int written = image_write_xobject(ctx, slot, 1);
    t = image_tables(ctx);
    ImageRecord& done = t->images[slot];
    done.file = nullptr;
    done.palette = nullptr;
    done.reader_state[4].ptr = nullptr;
    close_job(j);
    doc_free(ctx, j);
    std::fclose(copy);
    if (!written) {
        // A short read in the copied data: the object stands, the image is closed.
        image_record_release(ctx, &done);
        return -1;
    }
    return slot;
}

int png_in_probe_size(DocContext* ctx, const char* file_name, int32_t, uint32_t* w, uint32_t* h) {
    if (!doc_valid(ctx) || !file_name || !w || !h) return -1;
    auto* j = static_cast<PngJob*>(doc_malloc(ctx, sizeof(PngJob)));
    if (!j) return -1;
    const int rc = open_header(ctx, file_name, j, 0);
    if (rc == 0) {
        *w = j->width;
        *h = j->height;
    }
    close_job(j);
    doc_free(ctx, j);
    return rc == 0 ? 1 : -1;
}

int png_in_probe_resolution(DocContext* ctx, const char* file_name, int32_t, int32_t* x, int32_t* y) {
    if (!doc_valid(ctx) || !file_name || !x || !y) return -1;
    auto* j = static_cast<PngJob*>(doc_malloc(ctx, sizeof(PngJob)));
    if (!j) return -1;
    const int rc = open_header(ctx, file_name, j, 0);
    if (rc == 0) {
        *x = int32_t(j->res_x);
        *y = int32_t(j->res_y);
    }
    close_job(j);
    doc_free(ctx, j);
    return rc == 0 ? 1 : -1;
}
