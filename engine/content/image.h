// image: the image table shared by images and templates, the XObject table,
// the tiling-pattern table, the image XObject writer and image placement.
//
// An image handle is the index of its slot in the image table.  Opening an
// image fills a slot (through a reader or from memory) and writes its XObject
// at once; placing draws the XObject as often as wanted; closing frees the
// slot (the written XObject stays usable by name on the current page).
//
// Ownership: the three tables hang off the content record (engine/content/
// content.h) and are freed with it; a slot's texts (file name, decode
// parameters) are copies the document owns.  Failure values: the opening
// operations return -1 with the slot left free and nothing written; the
// probes return -1 with their outputs untouched; placing, the thumbnail and
// closing do nothing for an invalid handle.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/core/datasource.h"

struct DocContext;

enum ImageFilter : uint8_t {
    IMG_FILTER_NONE = 0,
    IMG_FILTER_LZW = 1,
    IMG_FILTER_RUNLENGTH = 2,
    IMG_FILTER_CCITT = 3,
    IMG_FILTER_DCT = 4,
    IMG_FILTER_FLATE = 5,
};

// Colour-space codes of an image (10 and up: colour-space table index + 10).
enum ImageSpace : int32_t {
    IMG_CS_GRAY = 0,
    IMG_CS_RGB = 1,
    IMG_CS_CMYK = 2,
    IMG_CS_INDEXED = 6,
    IMG_CS_MASK = 9,
    IMG_CS_SPOT_BASE = 10,
};

enum XObjectKind : uint8_t { XOBJ_IMAGE = 1, XOBJ_TEMPLATE = 2 };

// Largest width x height an image may declare, and the largest raster a
// reader decodes into memory; larger headers are refused before anything is
// allocated.
constexpr uint64_t IMAGE_MAX_PIXELS = uint64_t(1) << 28;
constexpr int32_t IMAGE_MAX_SIDE = 1 << 20;

struct ImageRecord {
    FILE* file;                // source file kept open while the XObject is written
    char* file_name;           // owned copy; external images: the file name or URL
    int32_t external;          // 0 embedded, 1 file reference, 2 URL
    float width;
    float height;              // while a strip is written: that strip's rows
    int32_t bits_per_component;
    int32_t components;
    uint8_t filter;            // ImageFilter
    int32_t color_space;       // ImageSpace
    int32_t invert;
    int32_t has_color_key;
    uint8_t color_key[4];
    int32_t mask_image;        // handle of the image mask, -1 none
    uint8_t predictor;         // 1 none, 2 TIFF, 15 PNG
    int32_t palette_count;
    uint8_t* palette;          // palette_count x 3 bytes (reader-owned while open)
    float resolution_x;        // dots per inch; negative: aspect only; 0 unknown
    float resolution_y;
    int32_t in_use;
    char* decode_parms;        // owned text put into /DecodeParms
    int32_t strip_count;
    int32_t rows_per_strip;
    int32_t palette_object;
    int32_t passthrough;
    DataSourceWord reader_state[6];  // private to the reader that fills the record
    int32_t xobject;           // XObject index of the (first) strip or template
    DataSource source;         // priv[2] points back at this record
    DocContext* ctx;           // the document, for the readers' callbacks
};

struct XObjectEntry {
    int32_t object;
    uint32_t flags;            // 1 allocated, 2 used by the content being written
    uint8_t kind;              // XObjectKind
};

struct PatternEntry {
    int32_t object;            // -1 unused
    int32_t paint_type;        // 1 coloured, 2 uncoloured
    int32_t used;
};

struct ImageTables {
    ImageRecord* images;
    int32_t image_capacity;
    XObjectEntry* xobjects;
    int32_t xobject_capacity;
    int32_t xobject_count;
    PatternEntry* patterns;
    int32_t pattern_capacity;
    int32_t pattern_count;
    int32_t template_defined;  // handle of the template being defined
    int32_t resources_id;      // open pattern or template: its resources object
    int32_t length_id;         //   and its length object
    int64_t stream_start;
};

// The document's image tables (made with the content record), or null.
ImageTables* image_tables(DocContext* ctx);
// Set-up and clean-up (called by the content record's hooks).
int image_tables_init(DocContext* ctx, ImageTables* t);
void image_tables_free(DocContext* ctx, ImageTables* t);

// Opening.  Type texts "png", "gif", "tiff", "jpeg" (any case).
int image_open_file(DocContext* ctx, const char* type, const char* file_name, const char* option, int32_t page);
int image_open_file_by_code(DocContext* ctx, int code, const char* file_name);
int image_open_file_page(DocContext* ctx, int code, const char* file_name, int32_t page);
int image_open_data(DocContext* ctx, const char* type, const char* source, const void* data, int32_t length,
                    int32_t width, int32_t height, int32_t components, int32_t bpc, const char* option);
// Raw CCITT G3/G4 data from a file; the caller gives what the file cannot say.
int ccitt_open_file(DocContext* ctx, const char* file_name, int32_t width, int32_t height, int reverse_bits,
                    int32_t k, int32_t black_is_1);

void image_place(DocContext* ctx, int32_t handle, float x, float y, float scale);
void image_place_api(DocContext* ctx, int32_t handle, float x, float y, float scale);
void image_set_thumbnail(DocContext* ctx, int32_t handle);
void image_close(DocContext* ctx, int32_t handle);
void image_close_api(DocContext* ctx, int32_t handle);

// Probes by type code (1 TIFF, 2 JPEG, 4 PNG): 1, or -1.  Resolutions are
// signed: negative values give only the aspect ratio.
int image_probe_size(DocContext* ctx, const char* file_name, int code, int32_t page, uint32_t* width,
                     uint32_t* height);
int image_probe_resolution(DocContext* ctx, const char* file_name, int code, int32_t page, int32_t* x,
                           int32_t* y);
// The job interface's image prober (JobImageProbeFn, engine/reader/job.h):
// page count, pixel size or resolution of an image file; 1 with the values,
// 0 when they cannot be read.  The stamp layer installs it.
int job_image_probe(DocContext* ctx, const char* file, int type, int frame, int which, int32_t* a, int32_t* b);

// Used by the readers and by templates.
// First free slot (the table doubled when none is free), or -1.
int32_t image_take_slot(DocContext* ctx);
ImageRecord* image_slot(DocContext* ctx, int32_t handle);
void image_record_reset(DocContext* ctx, ImageRecord* r);
void image_record_release(DocContext* ctx, ImageRecord* r);
// Writes the image XObject of a slot (one strip); 1, or 0 when the data
// source reported a failure (the stream is complete all the same).
int image_write_xobject(DocContext* ctx, int32_t handle, int palette_switch);
int32_t image_xobject_add(DocContext* ctx, uint8_t kind, int32_t object);
void image_write_xobject_resources(DocContext* ctx);
// Resource merging for a page of an existing file (see
// content_merge_resource_entries in content.h): the used XObjects added under
// /XObject, the used patterns under /Pattern.  A new block the caller frees
// with doc_free, or null with nothing changed.
char* image_merge_xobject_resources(DocContext* ctx, const char* resources_text);
char* pattern_merge_resources(DocContext* ctx, const char* resources_text);
// True when width and height are whole, above 0 and within the caps.
bool image_size_ok(double width, double height);
// The "masked" option: a negative handle is no mask; otherwise an open image
// mask with one strip.  1 with *mask set, or 0 when refused.
int image_check_mask_handle(DocContext* ctx, int32_t handle, int32_t* mask);

// Tiling patterns and templates.
int pattern_begin(DocContext* ctx, float width, float height, float xstep, float ystep, int32_t paint_type);
void pattern_end(DocContext* ctx);
void pattern_set_color(DocContext* ctx, const char* type, int32_t index);
void pattern_write_resources(DocContext* ctx);
int tmpl_begin(DocContext* ctx, float width, float height);
void tmpl_end(DocContext* ctx);

// Reader entries (called by image_open_file with a free slot).
int png_in_open(DocContext* ctx, int32_t slot, const char* file_name, const char* option, int32_t page);
int png_in_probe_size(DocContext* ctx, const char* file_name, int32_t page, uint32_t* w, uint32_t* h);
int png_in_probe_resolution(DocContext* ctx, const char* file_name, int32_t page, int32_t* x, int32_t* y);
int tiff_in_open(DocContext* ctx, int32_t slot, const char* file_name, const char* option, int32_t page);
int tiff_in_page_count(DocContext* ctx, const char* file_name);
int tiff_in_probe_size(DocContext* ctx, const char* file_name, int32_t page, uint32_t* w, uint32_t* h);
int tiff_in_probe_resolution(DocContext* ctx, const char* file_name, int32_t page, int32_t* x, int32_t* y);
int jpeg_open(DocContext* ctx, int32_t slot, const char* file_name, const char* option, int32_t value);
int jpeg_probe_size(DocContext* ctx, const char* file_name, int32_t page, uint32_t* w, uint32_t* h);
int jpeg_probe_resolution(DocContext* ctx, const char* file_name, int32_t page, int32_t* x, int32_t* y);
int gif_open(DocContext* ctx, int32_t slot, const char* file_name, const char* option, int32_t value);
void ccitt_reverse_bits(uint8_t* buffer, size_t length);
