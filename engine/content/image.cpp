// image: the image and XObject tables, opening images from memory and by
// type, the image XObject writer, placement, thumbnails and closing.
#include "engine/content/image.h"
#include "engine/reader/job.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/content/content.h"
#include "engine/content/gstate.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"

namespace {

// These are the starting capacities. The image and XObject tables grow by doubling; the pattern
// table is only allocated here.
constexpr int32_t kImageSlots = 128;
constexpr int32_t kXObjectEntries = 128;
constexpr int32_t kPatternEntries = 4;
constexpr int kOpenScopes = DOC_SCOPE_DOCUMENT | DOC_SCOPE_PAGE;
constexpr int kPlaceScopes = DOC_SCOPE_PAGE | DOC_SCOPE_PATTERN | DOC_SCOPE_TEMPLATE;

// Indexed by the colour-space code of an image below IMG_CS_SPOT_BASE; a code of 9 or more falls
// back to DeviceGray when written.
const char* const kSpaceNames[9] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "CalGray", "CalRGB",
                                    "Lab",        "Indexed",   "Pattern",    "Separation"};
// Indexed by filter code, and code 0 (no filter) has an empty name, which lets callers test for a
// filter with *name.
const char* const kFilterNames[6] = {"", "LZWDecode", "RunLengthDecode", "CCITTFaxDecode", "DCTDecode", "FlateDecode"};

// Object ids are stored relative to ctx->number_base and shifted only when a reference is written.
// Example: with base 100, id 5 is written as "105 0 R".
long printed(const DocContext* ctx, int32_t id) { return long(ctx->number_base) + id; }

// Only the source fields are set: pointers are not freed here, so callers free owned strings first
// (see image_record_reset). A value of -1 in mask_image and palette_object means none. Width,
// xobject and source are left untouched.
void slot_defaults(ImageRecord& r) {
    r.external = 0;
    r.filter = IMG_FILTER_NONE;
    r.color_space = IMG_CS_GRAY;
    r.invert = 0;
    r.has_color_key = 0;
    std::memset(r.color_key, 0, sizeof r.color_key);
    r.mask_image = -1;
    r.predictor = 1;
    r.resolution_x = r.resolution_y = 0;
    r.in_use = 0;
    r.decode_parms = nullptr;
    r.strip_count = 1;
    r.rows_per_strip = 1;
    r.palette_object = -1;
    r.passthrough = 0;
    r.file_name = nullptr;
    r.palette = nullptr;
    r.file = nullptr;
}

// Memory source delivering one row per fill from rows padded to 4 bytes.
// priv: 0 data, 1 row bytes, 3 stride, 4 next row, 5 rows.
int memory32_fill(DocContext*, DataSource* src) {
    // priv[4] counts the rows delivered. Each fill points at the start of the next row (row x
    // stride) and offers only the row's own bytes, so the padding is skipped. Example: width 5, 3
    // components, 8 bits give 15 bytes per row and a stride of 16, so row 2 starts at byte 32.
    if (src->priv[4].num >= src->priv[5].num) return 0;
    const auto* base = static_cast<const uint8_t*>(src->priv[0].cptr);
    src->next = base + src->priv[4].num * src->priv[3].num;
    src->available = static_cast<uint32_t>(src->priv[1].num);
    src->priv[4].num++;
    return 1;
}
// Resetting the row counter lets the same data be read again from the first row.
void memory32_init(DocContext*, DataSource* src) { src->priv[4].num = 0; }

bool equals_nocase(const char* a, const char* b) { return util_stricmp(a, b) == 0; }

}  // namespace

ImageTables* image_tables(DocContext* ctx) {
    ContentRecord* r = content_record(ctx);
    return r ? &r->images : nullptr;
}

int image_tables_init(DocContext* ctx, ImageTables* t) {
    // Freeing first means a second init does not leak the old tables. If any of the three
    // allocations fails, all three are freed and a memory error is raised.
    image_tables_free(ctx, t);
    t->images = static_cast<ImageRecord*>(doc_calloc(ctx, sizeof(ImageRecord) * kImageSlots));
    t->xobjects = static_cast<XObjectEntry*>(doc_calloc(ctx, sizeof(XObjectEntry) * kXObjectEntries));
    t->patterns = static_cast<PatternEntry*>(doc_calloc(ctx, sizeof(PatternEntry) * kPatternEntries));
    if (!t->images || !t->xobjects || !t->patterns) {
        image_tables_free(ctx, t);
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return 0;
    }
    t->image_capacity = kImageSlots;
    // calloc leaves everything zero, but slot_defaults sets the -1 and 1 defaults that zero does
    // not give.
    for (int32_t i = 0; i < kImageSlots; ++i) slot_defaults(t->images[i]);
    t->xobject_capacity = kXObjectEntries;
    t->pattern_capacity = kPatternEntries;
    for (int32_t i = 0; i < kPatternEntries; ++i) t->patterns[i].object = -1;
    t->template_defined = -1;
    return 1;
}

void image_tables_free(DocContext* ctx, ImageTables* t) {
    // The palettes are not freed here. Clearing the struct afterwards sets the capacities to 0, so
    // image_slot refuses every handle until the tables are set up again.
    if (t->images) {
        for (int32_t i = 0; i < t->image_capacity; ++i) {
            ImageRecord& r = t->images[i];
            doc_free(ctx, r.file_name);
            doc_free(ctx, r.decode_parms);
        }
    }
    doc_free(ctx, t->images);
    doc_free(ctx, t->xobjects);
    doc_free(ctx, t->patterns);
    *t = ImageTables{};
    t->template_defined = -1;
}

namespace {
int image_value_hook(DocContext* ctx, int32_t handle, int which, float* out) {
    // Read through ctx->param.image_value: which 0 gives the width, 1 the height, 2 the x
    // resolution and any other value the y resolution. It returns 0 for a handle that is not open.
    ImageRecord* r = image_slot(ctx, handle);
    if (!r) return 0;
    *out = which == 0 ? r->width : which == 1 ? r->height : which == 2 ? r->resolution_x : r->resolution_y;
    return 1;
}
}  // namespace

ImageRecord* image_slot(DocContext* ctx, int32_t handle) {
    ImageTables* t = image_tables(ctx);
    // A handle is valid only inside the table and while its slot is in use.
    if (!t || !t->images || handle < 0 || handle >= t->image_capacity || !t->images[handle].in_use) return nullptr;
    return &t->images[handle];
}

// A slot is free when it is neither in use nor holding a file name. Taking one does not set
// in_use, so the handle works with image_slot only after in_use has been set. The value hook is
// installed again on every call.
int32_t image_take_slot(DocContext* ctx) {
    ImageTables* t = image_tables(ctx);
    if (!t || !t->images) return -1;
    ctx->param.image_value = image_value_hook;
    for (int32_t i = 0; i < t->image_capacity; ++i) {
        ImageRecord& r = t->images[i];
        if (!r.in_use && !r.file_name) {
            slot_defaults(r);
            r.ctx = ctx;
            return i;
        }
    }
    // The table doubles and stops growing once it passes 2^24 slots. Example: 128 slots all taken
    // grow to 256, and 128 is returned.
    if (t->image_capacity > (1 << 24)) return -1;
    const int32_t cap = t->image_capacity * 2;
    auto* grown = static_cast<ImageRecord*>(doc_realloc(ctx, t->images, sizeof(ImageRecord) * size_t(cap)));
    if (!grown) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return -1;
    }
    // The new slots are zeroed before the defaults are set, so the fields that slot_defaults
    // leaves alone (size, xobject, source, pointers) start out zero.
    std::memset(grown + t->image_capacity, 0, sizeof(ImageRecord) * size_t(cap - t->image_capacity));
    for (int32_t i = t->image_capacity; i < cap; ++i) slot_defaults(grown[i]);
    const int32_t first = t->image_capacity;
    t->images = grown;
    t->image_capacity = cap;
    grown[first].ctx = ctx;
    return first;
}

// The owned strings are freed before the defaults null them, and the cleared in_use returns the
// slot to the free pool.
void image_record_reset(DocContext* ctx, ImageRecord* r) {
    if (!r) return;
    doc_free(ctx, r->file_name);
    doc_free(ctx, r->decode_parms);
    // The palette belongs to the reader that filled the record; it is freed there.
    slot_defaults(*r);
}

void image_record_release(DocContext* ctx, ImageRecord* r) { image_record_reset(ctx, r); }

bool image_size_ok(double width, double height) {
    // NaN fails the ">= 1" tests. The pixel product is taken in 64 bits, so two large sides cannot
    // wrap around before they are compared with IMAGE_MAX_PIXELS.
    if (!(width >= 1) || !(height >= 1)) return false;
    if (width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE) return false;
    return uint64_t(width) * uint64_t(height) <= IMAGE_MAX_PIXELS;
}

int image_check_mask_handle(DocContext* ctx, int32_t handle, int32_t* mask) {
    // A negative handle means "no mask" and succeeds with -1. Otherwise the mask must be an open
    // mask image held in a single strip.
    if (handle < 0) {
        *mask = -1;
        return 1;
    }
    ImageRecord* m = image_slot(ctx, handle);
    if (!m || m->color_space != IMG_CS_MASK || m->strip_count != 1) return 0;
    *mask = handle;
    return 1;
}

int32_t image_xobject_add(DocContext* ctx, uint8_t kind, int32_t object) {
    ImageTables* t = image_tables(ctx);
    if (!t || !t->xobjects) return -1;
    // The table doubles and stops growing past 2^26 entries; the new entries are zeroed.
    if (t->xobject_count >= t->xobject_capacity) {
        if (t->xobject_capacity > (1 << 26)) return -1;
        const int32_t cap = t->xobject_capacity * 2;
        auto* grown = static_cast<XObjectEntry*>(doc_realloc(ctx, t->xobjects, sizeof(XObjectEntry) * size_t(cap)));
        if (!grown) {
            doc_raise_error(ctx, DOC_ERR_MEMORY, "");
            return -1;
        }
        std::memset(grown + t->xobject_capacity, 0, sizeof(XObjectEntry) * size_t(cap - t->xobject_capacity));
        t->xobjects = grown;
        t->xobject_capacity = cap;
    }
    // An object id of 0 begins a new object through obj_begin, and image_write_xobject writes its
    // dictionary straight into that object. Flag bit 1 is set here; bit 2 marks an entry that a
    // content has used.
    if (object == 0) object = obj_begin(ctx, 0);
    XObjectEntry& e = t->xobjects[t->xobject_count];
    e.object = object;
    e.flags = 1;
    e.kind = kind;
    return t->xobject_count++;
}

int image_write_xobject(DocContext* ctx, int32_t handle, int palette_switch) {
    ImageTables* t = image_tables(ctx);
    if (!t || handle < 0 || handle >= t->image_capacity) return 0;
    ImageRecord& r = t->images[handle];
    // In page scope the page's content stream is closed so that the image object is written
    // outside it, and it is opened again at each return below except the early failures.
    const bool page = doc_scope(ctx) == DOC_SCOPE_PAGE;
    if (page) doc_end_contents(ctx);
    const int32_t index = image_xobject_add(ctx, XOBJ_IMAGE, 0);
    if (index < 0) return 0;
    r.xobject = index;
    const int32_t object = t->xobjects[index].object;
    // A non-zero debug entry under 'a' switches the image data to ASCIIHex output.
    const bool hex = ctx->debug[uint8_t('a')] != 0;

    out_puts(ctx, " <<");
    out_printf(ctx, "/Width %d ", int(r.width));
    out_printf(ctx, "/Height %d ", int(r.height));
    out_printf(ctx, "/BitsPerComponent %d ", r.bits_per_component);
    out_puts(ctx, "/Subtype /Image ");
    out_puts(ctx, "/Type /XObject ");

    // Each colour-key component is given as both the minimum and the maximum, so exactly one value
    // per component is masked. Example: an RGB key (255,0,255) writes /Mask[255 255 0 0 255 255].
    // A colour key takes precedence over a mask image.
    if (r.has_color_key) {
        const uint8_t* k = r.color_key;
        switch (r.color_space) {
        case IMG_CS_GRAY:
        case IMG_CS_INDEXED: out_printf(ctx, "/Mask[%d %d] ", k[0], k[0]); break;
        case IMG_CS_RGB: out_printf(ctx, "/Mask[%d %d %d %d %d %d] ", k[0], k[0], k[1], k[1], k[2], k[2]); break;
        case IMG_CS_CMYK:
            out_printf(ctx, "/Mask[%d %d %d %d %d %d %d %d] ", k[0], k[0], k[1], k[1], k[2], k[2], k[3], k[3]);
            break;
        default: break;
        }
    } else if (r.mask_image != -1 && r.mask_image >= 0 && r.mask_image < t->image_capacity) {
        const int32_t mx = t->images[r.mask_image].xobject;
        if (mx >= 0 && mx < t->xobject_count) out_printf(ctx, "/Mask %ld 0 R ", printed(ctx, t->xobjects[mx].object));
    }

    bool palette_out = false;
    if (r.color_space == IMG_CS_INDEXED) {
        // With palette_switch set, a new object id is reserved for the palette, which is written
        // after the image data. The highest index is palette_count - 1, so 16 entries give 15.
        if (palette_switch) r.palette_object = obj_new_id(ctx);
        out_puts(ctx, "/ColorSpace[/Indexed/DeviceRGB ");
        out_printf(ctx, "%d %ld 0 R] ", r.palette_count - 1, printed(ctx, r.palette_object));
        palette_out = palette_switch != 0;
    } else if (r.color_space == IMG_CS_MASK) {
        out_puts(ctx, "/ImageMask true ");
    } else if (r.color_space >= 0 && r.color_space < IMG_CS_SPOT_BASE) {
        out_printf(ctx, "/ColorSpace/%s ", kSpaceNames[r.color_space < 9 ? r.color_space : 0]);
    } else if (r.color_space >= IMG_CS_SPOT_BASE) {
        // Marking the entry as used tells the colour-space table to write it at the end of the
        // file.
        ContentRecord* c = content_record(ctx);
        const int32_t i = r.color_space - IMG_CS_SPOT_BASE;
        if (c && i < c->space_count) {
            c->spaces[i].used = 1;
            out_printf(ctx, "/ColorSpace %ld 0 R ", printed(ctx, c->spaces[i].object));
        }
        if (palette_switch) r.invert = !r.invert;
    }
    // A filter code above Flate gets no name.
    const char* filter_name = r.filter <= IMG_FILTER_FLATE ? kFilterNames[r.filter] : "";

    if (r.external) {
        // An external image describes the encoding of the file through FFilter, and its own stream
        // stays empty with Length 0. The CCITT width 1728 is left out, being the default for
        // Columns.
        if (r.filter) {
            out_printf(ctx, "/FFilter[/%s] ", filter_name);
            if (r.filter == IMG_FILTER_CCITT) {
                out_puts(ctx, "/FDecodeParms[<<");
                if (int(r.width) != 1728) out_printf(ctx, "/Columns %d", int(r.width));
                out_printf(ctx, "/Rows %d", int(r.height));
                if (r.decode_parms) out_puts(ctx, r.decode_parms);
                out_puts(ctx, ">>] ");
            }
        }
        const char* name = r.file_name ? r.file_name : "";
        // A value of 1 is a file reference; any other value is written as a URL file
        // specification.
        if (r.external == 1) {
            out_puts(ctx, "/F");
            out_write_literal(ctx, name, std::strlen(name));
            out_puts(ctx, "/Length 0");
        } else {
            out_puts(ctx, "/F<</FS/URL/F");
            out_write_literal(ctx, name, std::strlen(name));
            out_puts(ctx, ">>/Length 0");
        }
        out_puts(ctx, ">> ");
        out_puts(ctx, " stream\r\n");
        out_puts(ctx, "\rendstream ");
        out_puts(ctx, "endobj ");
        if (page) doc_begin_contents(ctx);
        // The page default image mask is cleared after every write, so it applies to a single
        // image.
        ctx->page_defaults.image_mask = 0;
        return 1;
    }

    // The data length is known only after the copy, so it is written as a reference to an object
    // that is filled in afterwards.
    const int32_t length_id = obj_new_id(ctx);
    out_printf(ctx, "/Length %ld 0 R ", printed(ctx, length_id));
    if (hex) {
        // ASCIIHexDecode comes first, so a reader removes the hex encoding before the image's own
        // filter is applied.
        out_puts(ctx, "/Filter[/ASCIIHexDecode");
        if (r.filter) out_printf(ctx, "/%s", filter_name);
        out_puts(ctx, "]  ");
    } else {
        // Data that is not passed through gets recompressed when compression is on, and its filter
        // name becomes Flate; passed-through data keeps its own filter.
        if (!r.passthrough && ctx->compression > 0) filter_name = kFilterNames[IMG_FILTER_FLATE];
        if (*filter_name) out_printf(ctx, "/Filter[/%s] ", filter_name);
    }
    if (r.passthrough) {
        // The DecodeParms array runs parallel to the Filter array, so with hex output a null
        // stands in the place of ASCIIHexDecode.
        out_printf(ctx, "/DecodeParms[%s<<", hex ? "null" : "");
        if (r.decode_parms) out_puts(ctx, r.decode_parms);
        // The predictor entries are written only for Flate or LZW with a predictor other than 1. A
        // Colors value of 1 is the default and is not written for gray images.
        if ((r.filter == IMG_FILTER_FLATE || r.filter == IMG_FILTER_LZW) && r.predictor != 1) {
            out_printf(ctx, "/Predictor %d", r.predictor);
            out_printf(ctx, "/Columns %d", int(r.width));
            if (r.bits_per_component != 8) out_printf(ctx, "/BitsPerComponent %d", r.bits_per_component);
            if (r.color_space == IMG_CS_RGB) out_puts(ctx, "/Colors 3");
            if (r.color_space == IMG_CS_CMYK) out_puts(ctx, "/Colors 4");
        }
        if (r.filter == IMG_FILTER_CCITT) {
            if (int(r.width) != 1728) out_printf(ctx, "/Columns %d", int(r.width));
            out_printf(ctx, "/Rows %d", int(r.height));
        }
        out_puts(ctx, ">>] ");
    }
    if (r.invert && r.color_space == IMG_CS_INDEXED) {
        // Indexes run from 0 to 2^bits - 1: inverted, the range is reversed.
        out_printf(ctx, "/Decode[%d 0] ", (1 << (r.bits_per_component & 15)) - 1);
    } else if (r.invert) {
        out_puts(ctx, "/Decode[1 0");
        // Mask and indexed images take one "1 0" pair; the others take one pair per component,
        // capped at 4.
        const int n = r.color_space == IMG_CS_INDEXED || r.color_space == IMG_CS_MASK ? 1 : r.components;
        for (int i = 1; i < n && i < 4; ++i) out_puts(ctx, " 1 0");
        out_puts(ctx, "] ");
    }
    out_puts(ctx, ">> ");
    // CR LF after the keyword: a lone CR would let a reader take a leading LF
    // of the data as part of the line end.
    out_puts(ctx, " stream\r\n");
    // The length is the distance between the output offsets before and after the copy.
    const int64_t start = out_tell(ctx);
    r.source.next = nullptr;
    r.source.available = 0;
    // A non-zero term from the copier marks a failure. The stream, its end and the length object
    // are still written, and the call then returns 0.
    int term = 0;
    if (hex)
        term = src_write_hex(ctx, &r.source, object, 0);
    else if (r.passthrough)
        term = src_copy_encrypted(ctx, &r.source, object, 0);
    else
        term = src_copy_stream(ctx, &r.source, object, 0);
    const int64_t length = out_tell(ctx) - start;
    out_puts(ctx, "\rendstream ");
    out_puts(ctx, "endobj ");
    // This writes the length object reserved above.
    obj_begin(ctx, length_id);
    out_printf(ctx, "%ld ", long(length));
    out_puts(ctx, "endobj ");
    if (ctx->flush_mode & DOC_FLUSH_CONTENT) out_flush(ctx);

    if (palette_out) {
        obj_begin(ctx, r.palette_object);
        out_puts(ctx, " <<");
        if (hex)
            out_puts(ctx, "/Filter[/ASCIIHexDecode] ");
        else if (ctx->compression > 0)
            out_puts(ctx, "/Filter[/FlateDecode] ");
        const int32_t plen = obj_new_id(ctx);
        out_printf(ctx, "/Length %ld 0 R ", printed(ctx, plen));
        out_puts(ctx, ">> ");
        out_puts(ctx, " stream\r\n");
        const int64_t pstart = out_tell(ctx);
        static const uint8_t kZero[768] = {};
        // The palette is clamped to 0..256 RGB entries of 3 bytes each. When there is no palette,
        // the zero table supplies count x 3 bytes, so the stream keeps its declared size.
        const int32_t count = r.palette_count < 0 ? 0 : r.palette_count > 256 ? 256 : r.palette_count;
        // From here on the record's source reads the palette, not the image data.
        src_memory_setup(&r.source, r.palette ? r.palette : kZero, size_t(count) * 3);
        if (hex)
            src_write_hex(ctx, &r.source, r.palette_object, 0);
        else
            src_copy_stream(ctx, &r.source, r.palette_object, 0);
        const int64_t plength = out_tell(ctx) - pstart;
        out_puts(ctx, "\rendstream ");
        out_puts(ctx, "endobj ");
        obj_begin(ctx, plen);
        out_printf(ctx, "%ld ", long(plength));
        out_puts(ctx, "endobj ");
    }
    if (page) doc_begin_contents(ctx);
    if (ctx->flush_mode & DOC_FLUSH_CONTENT) out_flush(ctx);
    ctx->page_defaults.image_mask = 0;
    return term == 0 ? 1 : 0;
}

int image_open_data(DocContext* ctx, const char* type, const char* source, const void* data, int32_t length,
                    int32_t width, int32_t height, int32_t components, int32_t bpc, const char* option) {
    if (!doc_valid(ctx)) return -1;
    doc_check_scope(ctx, kOpenScopes, "image_open_data");
    if (!type || !*type || !source || !*source) return -1;
    // Any type other than jpeg and ccitt is treated as raw. Example: "png" with data is taken as
    // raw samples.
    const bool is_raw = !equals_nocase(type, "jpeg") && !equals_nocase(type, "ccitt");
    if (equals_nocase(type, "raw") && !data) return -1;
    if (is_raw && !equals_nocase(type, "raw")) type = "raw";
    // An option is accepted only for ccitt and raw images.
    if (!equals_nocase(type, "ccitt") && !equals_nocase(type, "raw") && option && *option) return -1;
    // Sizes and sample layout that no image can have are refused: they would
    // make the row arithmetic below overflow or write a malformed object.
    if (!image_size_ok(width, height) || components < 1 || components > 4 ||
        (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16))
        return -1;
    // The source names are compared case-sensitively, unlike the types.
    const bool memory = std::strcmp(source, "memory") == 0;
    const bool memory32 = std::strcmp(source, "memory32") == 0;
    const bool fileref = std::strcmp(source, "fileref") == 0;
    const bool url = std::strcmp(source, "url") == 0;
    if (!memory && !memory32 && !fileref && !url) return -1;
    if (!data) return -1;
    if (memory && length == INT32_MIN) return -1;
    const int32_t slot = image_take_slot(ctx);
    if (slot < 0) return -1;
    ImageRecord& r = image_tables(ctx)->images[slot];
    if (equals_nocase(type, "jpeg")) {
        r.filter = IMG_FILTER_DCT;
        r.passthrough = 1;
    } else if (equals_nocase(type, "ccitt")) {
        r.filter = IMG_FILTER_CCITT;
        r.passthrough = 1;
        // A negative CCITT length is taken as its magnitude.
        if (length < 0) length = -length;
        if (option && *option) {
            r.decode_parms = util_strdup_bytes(ctx, option);
            if (!r.decode_parms) {
                image_record_reset(ctx, &r);
                return -1;
            }
        }
    }
    switch (components) {
    // One component gives gray, or an image mask when the option is "mask"; a count of 2 also
    // falls back to gray.
    case 1: r.color_space = option && std::strcmp(option, "mask") == 0 ? IMG_CS_MASK : IMG_CS_GRAY; break;
    case 3: r.color_space = IMG_CS_RGB; break;
    case 4: r.color_space = IMG_CS_CMYK; break;
    default: r.color_space = IMG_CS_GRAY; break;
    }
    // The colour key comes from the page default; the key bytes are whatever slot_defaults left in
    // place.
    if (ctx->page_defaults.image_mask != 0) r.has_color_key = 1;
    r.width = float(width);
    r.height = float(height);
    r.bits_per_component = bpc;
    r.components = components;
    r.in_use = 1;
    if (memory) {
        // The slot was already taken, so a negative memory length frees it again before failing.
        if (length < 0) {
            image_record_reset(ctx, &r);
            return -1;
        }
        src_memory_setup(&r.source, data, size_t(length));
    } else if (memory32) {
        // The row length is rounded up to whole bytes and the stride up to a multiple of 4 bytes.
        // Example: width 10, 1 component, 1 bit give 10 bits, so 2 bytes per row and a stride of
        // 4.
        const uint64_t row_bytes = (uint64_t(width) * uint64_t(components) * uint64_t(bpc) + 7) / 8;
        r.source = DataSource{};
        r.source.init = memory32_init;
        r.source.fill = memory32_fill;
        r.source.terminate = src_noop_term;
        r.source.priv[0].cptr = data;
        r.source.priv[1].num = int64_t(row_bytes);
        r.source.priv[3].num = int64_t((row_bytes + 3) / 4 * 4);
        r.source.priv[5].num = height;
    } else {
        // For fileref and url, data is the name, which is copied into the record and owned by it.
        r.external = fileref ? 1 : 2;
        r.file_name = util_strdup_bytes(ctx, static_cast<const char*>(data));
        if (!r.file_name) {
            image_record_reset(ctx, &r);
            return -1;
        }
    }
    // priv[2] points back at the record for whatever reads the source.
    r.source.priv[2].ptr = &r;
    // The XObject is written at once. Its result is not checked, so the slot is returned even when
    // the write reports 0.
    image_write_xobject(ctx, slot, 1);
    return slot;
}

int image_open_file(DocContext* ctx, const char* type, const char* file_name, const char* option, int32_t page) {
    if (!doc_valid(ctx)) return -1;
    doc_check_scope(ctx, kOpenScopes, "image_open_file");
    if (!type || !*type || !file_name || !*file_name) return -1;
    int (*reader)(DocContext*, int32_t, const char*, const char*, int32_t) = nullptr;
    // Each reader is given the slot index and fills that slot itself.
    if (equals_nocase(type, "png")) reader = png_in_open;
    else if (equals_nocase(type, "gif")) reader = gif_open;
    else if (equals_nocase(type, "tiff")) reader = tiff_in_open;
    else if (equals_nocase(type, "jpeg")) reader = jpeg_open;
    else return -1;
    const int32_t slot = image_take_slot(ctx);
    if (slot < 0) return -1;
    const int result = reader(ctx, slot, file_name, option, page);
    ImageTables* t = image_tables(ctx);
    // A negative reader result frees the slot again; any other result keeps it.
    if (result < 0) {
        image_record_reset(ctx, &t->images[slot]);
        return -1;
    }
    return slot;
}

int image_open_file_by_code(DocContext* ctx, int code, const char* file_name) {
    // Codes 1..4 stand for tiff, jpeg, gif and png.
    static const char* const kTypes[5] = {nullptr, "tiff", "jpeg", "gif", "png"};
    if (code < 1 || code > 4) return -1;
    if (!doc_valid(ctx)) return -1;
    // The option is "ignoremask" while the page default image mask is set, and empty otherwise.
    return image_open_file(ctx, kTypes[code], file_name, ctx->page_defaults.image_mask ? "ignoremask" : "", 0);
}

int image_open_file_page(DocContext* ctx, int code, const char* file_name, int32_t page) {
    static const char* const kTypes[5] = {nullptr, "tiff", "jpeg", "gif", "png"};
    if (code < 1 || code > 4) return -1;
    // Only TIFF files are given the "page" option and a page number; the other types ignore page.
    if (code == 1) return image_open_file(ctx, "tiff", file_name, "page", page);
    return image_open_file(ctx, kTypes[code], file_name, nullptr, 0);
}

void image_place(DocContext* ctx, int32_t handle, float x, float y, float scale) {
    if (!doc_valid(ctx)) return;
    doc_check_scope(ctx, kPlaceScopes, "image_place");
    ImageTables* t = image_tables(ctx);
    ImageRecord* r = image_slot(ctx, handle);
    if (!t || !r) return;
    const int scope = doc_scope(ctx);
    // A template that is being defined cannot place itself.
    if (scope == DOC_SCOPE_TEMPLATE && handle == t->template_defined) return;
    if (!(scope & kPlaceScopes)) return;
    if (r->xobject < 0 || r->xobject >= t->xobject_count) return;
    const uint8_t kind = t->xobjects[r->xobject].kind;
    // Each drawing is wrapped in a save and a restore: with no level left to
    // save into, the restore would pop a level of the caller's.
    if (ctx->draw.gstate_level >= GS_LEVELS - 1) return;
    content_end_text_object(ctx);
    // In page scope, the content stream is opened if it is not open yet.
    if (scope == DOC_SCOPE_PAGE && !ctx->in_stream) doc_begin_contents(ctx);
    // A template is drawn with one save, its scale and offset, and a Do. Unless inheritgstate is
    // set, the line and colour parameters are reset first, so the template is drawn with the
    // defaults.
    if (kind == XOBJ_TEMPLATE) {
        gs_save(ctx);
        const float m[6] = {scale, 0, 0, scale, x, y};
        gs_apply_matrix(ctx, m);
        if (!ctx->inheritgstate) gs_reset_params(ctx);
        out_printf(ctx, "/I%s%d Do ", ctx->prefix_letters, int(r->xobject));
        // Bit 2 marks the entry as used, so the page resources name it.
        t->xobjects[r->xobject].flags |= 2;
        gs_restore(ctx);
        return;
    }
    // Each colour space adds its bits to ctx->procset: 1 for gray and mask, 2 for RGB and CMYK,
    // and 4 and 2 for indexed images.
    switch (r->color_space) {
    case IMG_CS_GRAY:
    case IMG_CS_MASK: ctx->procset |= 1; break;
    case IMG_CS_RGB:
    case IMG_CS_CMYK: ctx->procset |= 2; break;
    case IMG_CS_INDEXED: ctx->procset |= 4 | 2; break;
    default: break;
    }
    // A single strip covers the whole height.
    if (r->strip_count <= 1) r->rows_per_strip = int32_t(r->height);
    const int32_t height = int32_t(r->height);
    const int32_t rows_per = r->rows_per_strip > 0 ? r->rows_per_strip : height;
    int32_t strip = 0;
    // Strips are consecutive XObjects starting at r->xobject and counted from the top, and each is
    // placed from the bottom of the image. Example: height 100 with 40 rows per strip puts rows
    // 0-39 at y + 60*scale, rows 40-79 at y + 20*scale and the last 20 rows at y.
    for (int64_t row = 0; row < height && strip < r->strip_count; row += rows_per, ++strip) {
        const int32_t index = r->xobject + strip;
        if (index >= t->xobject_count) break;
        const int64_t rows = row + rows_per > height ? height - row : rows_per;
        gs_save(ctx);
        const float m[6] = {r->width * scale, 0, 0, float(rows) * scale, x, float(height - row - rows) * scale + y};
        gs_apply_matrix(ctx, m);
        out_printf(ctx, "/I%s%d Do ", ctx->prefix_letters, int(index));
        t->xobjects[index].flags |= 2;
        // The mask's XObject is marked as used along with each strip.
        if (r->mask_image != -1) {
            ImageRecord* m2 = image_slot(ctx, r->mask_image);
            if (m2 && m2->xobject >= 0 && m2->xobject < t->xobject_count) t->xobjects[m2->xobject].flags |= 2;
        }
        gs_restore(ctx);
    }
}

void image_place_api(DocContext* ctx, int32_t handle, float x, float y, float scale) {
    image_place(ctx, handle, x, y, scale);
}

void image_set_thumbnail(DocContext* ctx, int32_t handle) {
    if (!doc_valid(ctx)) return;
    doc_check_scope(ctx, DOC_SCOPE_PAGE, "image_set_thumbnail");
    ImageTables* t = image_tables(ctx);
    ImageRecord* r = image_slot(ctx, handle);
    if (!t || !r || r->xobject < 0 || r->xobject >= t->xobject_count) return;
    // The thumbnail is the object of the image's first XObject.
    ctx->thumbnail = t->xobjects[r->xobject].object;
}

void image_close(DocContext* ctx, int32_t handle) {
    if (!doc_valid(ctx)) return;
    doc_check_scope(ctx, kOpenScopes, "image_close");
    ImageRecord* r = image_slot(ctx, handle);
    // Closing frees the slot, but the XObject entries stay in the table, so earlier placements
    // still resolve in the resources.
    if (r) image_record_release(ctx, r);
}

void image_close_api(DocContext* ctx, int32_t handle) { image_close(ctx, handle); }

// Writes the used entries and clears bit 2, so the next page lists only the XObjects it uses;
// nothing is written when none were used.
void image_write_xobject_resources(DocContext* ctx) {
    ImageTables* t = image_tables(ctx);
    if (!t || !t->xobjects) return;
    bool any = false;
    for (int32_t i = 0; i < t->xobject_count; ++i) {
        XObjectEntry& e = t->xobjects[i];
        if (!(e.flags & 2)) continue;
        if (!any) {
            out_puts(ctx, "/XObject ");
            out_puts(ctx, " <<");
            any = true;
        }
        out_printf(ctx, "/I%s%d %ld 0 R ", ctx->prefix_letters, int(i), printed(ctx, e.object));
        e.flags &= ~2u;
    }
    if (any) out_puts(ctx, ">> ");
}

int image_probe_size(DocContext* ctx, const char* file_name, int code, int32_t page, uint32_t* width,
                     uint32_t* height) {
    if (!doc_valid(ctx) || !file_name || !width || !height) return -1;
    // GIF (code 3) and unknown codes return -1; this holds for the resolution probe below as well.
    switch (code) {
    case 1: return tiff_in_probe_size(ctx, file_name, page, width, height);
    case 2: return jpeg_probe_size(ctx, file_name, page, width, height);
    case 4: return png_in_probe_size(ctx, file_name, page, width, height);
    default: return -1;
    }
}

int image_probe_resolution(DocContext* ctx, const char* file_name, int code, int32_t page, int32_t* x,
                           int32_t* y) {
    if (!doc_valid(ctx) || !file_name || !x || !y) return -1;
    switch (code) {
    case 1: return tiff_in_probe_resolution(ctx, file_name, page, x, y);
    case 2: return jpeg_probe_resolution(ctx, file_name, page, x, y);
    case 4: return png_in_probe_resolution(ctx, file_name, page, x, y);
    default: return -1;
    }
}

namespace {
// "/I... N 0 R " of the XObjects the content used (their flags cleared).
std::string used_xobject_entries(DocContext* ctx, ImageTables* t) {
    std::string out;
    char line[96];
    for (int32_t i = 0; i < t->xobject_count; ++i) {
        XObjectEntry& e = t->xobjects[i];
        if (!(e.flags & 2)) continue;
        // Each line fits the 96-byte buffer; snprintf would cut off anything longer.
        std::snprintf(line, sizeof line, "/I%s%d %ld 0 R ", ctx->prefix_letters, int(i), printed(ctx, e.object));
        out += line;
        e.flags &= ~2u;
    }
    return out;
}
}  // namespace

char* image_merge_xobject_resources(DocContext* ctx, const char* resources_text) {
    if (!doc_valid(ctx) || !resources_text) return nullptr;
    ImageTables* t = image_tables(ctx);
    bool any = false;
    for (int32_t i = 0; t && t->xobjects && i < t->xobject_count; ++i) any = any || (t->xobjects[i].flags & 2);
    // With no entry used, the text only passes through the merge with no entries added.
    if (!any) return content_merge_resource_entries(ctx, resources_text, "/XObject", std::string());
    // Nothing is taken from the table when the text cannot take the entries.
    char* probe = content_merge_resource_entries(ctx, resources_text, "/XObject", "/Probe 0 0 R ");
    if (!probe) return nullptr;
    doc_free(ctx, probe);
    return content_merge_resource_entries(ctx, resources_text, "/XObject", used_xobject_entries(ctx, t));
}

// ---------------------------------------------------------------------------
// The image-file prober of the job interface's value codes 201..205: the
// reader library does not read image files, so the image module answers
// for it once the stamp layer installs it.
int job_image_probe(DocContext* ctx, const char* file, int type, int frame, int which, int32_t* a, int32_t* b) {
    if (!doc_valid(ctx) || !file || !a) return 0;
    // The page count always comes from the TIFF reader, whatever type is given, and b is not
    // needed for it.
    if (which == JOB_PROBE_PAGES) {
        int n = tiff_in_page_count(ctx, file);
        if (n <= 0) return 0;
        *a = n;
        return 1;
    }
    if (!b) return 0;
    if (which == JOB_PROBE_SIZE) {
        uint32_t w = 0, h = 0;
        if (image_probe_size(ctx, file, type, frame, &w, &h) != 1) return 0;
        *a = static_cast<int32_t>(w);
        *b = static_cast<int32_t>(h);
        return 1;
    }
    // Any which other than pages and size asks for the resolution. The result is 1 only when the
    // probe returns 1.
    return image_probe_resolution(ctx, file, type, frame, a, b) == 1 ? 1 : 0;
}
