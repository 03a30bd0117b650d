// page_defaults: the defaults of the page-building operations held in a
// document: the size and rotation of the pages a job begins, the open page
// of the job's own document with its pending bookmark, image placement and
// frames, text font, encoding and margins, image mask and compression names.
// The page writer (obj.cpp) reads the size and rotation from here; the job
// interface's option setter (engine/reader/job) sets them.
//
// Ownership: plain values only, embedded in the document; nothing to free.
#pragma once
#include <cstdint>

struct DocContext;

constexpr int PAGE_FONT_NAME_SIZE = 64;       // with its NUL
constexpr int PAGE_BOOKMARK_SIZE = 256;       // 255 characters and NUL
constexpr int PAGE_COMPRESSION_SIZE = 32;     // 31 characters and NUL

struct PageDefaults {
    // Image frames for the next multi-frame image: first frame, count (0 = all).
    int32_t image_first_frame;
    int32_t image_frame_count;
    // Image placement: x, y measured down from the top, width, height (0 = own size).
    int32_t image_x;
    int32_t image_y;
    float image_width;
    float image_height;

    char font_name[PAGE_FONT_NAME_SIZE];
    float font_size;
    char encoding[PAGE_FONT_NAME_SIZE];
    int32_t margin_left;
    int32_t margin_top;

    // Size of the pages the job begins.
    float page_width;
    float page_height;
    int32_t page_open;         // a page of the job's own document is open
    int32_t page_begun_by;     // 1 an image operation, 2 the page-size option
    char bookmark[PAGE_BOOKMARK_SIZE];  // pending outline entry of the open page

    int32_t rotation;          // /Rotate of pages the job begins: 0, 90, 180, 270
    int32_t drawn_rotation;    // /Rotate of an existing page being drawn on
    // Left and bottom of the job page box, whole points: the crop box, else
    // the media box, of an existing page being drawn on; 0 for the pages the
    // job begins.  Stamps and items place their boxes from this corner.
    int32_t page_box_left;
    int32_t page_box_bottom;
    int32_t image_mask;        // 0 off, 1..100 on
    char compression[3][PAGE_COMPRESSION_SIZE];  // image kinds 1, 2, 3
    int32_t get_values[3];     // values only read back by the desktop program
};

// Sets every default to its start value (called by doc_reset_tables at every
// open).
void page_defaults_reset(DocContext* ctx);
