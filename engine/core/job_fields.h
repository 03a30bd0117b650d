// job_fields: the fields of the job interface that live in a document record:
// defaults of the page-building operations, split settings, merge inputs,
// progress and cancel hooks, log path and input passwords.
//
// Ownership: the texts (range text, output prefix, log path) and the merge
// input arrays with their strings are allocated through the document's
// allocator and freed by job_fields_free (also by job_fields_reset, which may
// run again on a record that already holds them).
#pragma once
#include <cstdint>

struct DocContext;

// Progress callback of a split or merge job: (user value, a, b, text 1,
// text 2); see the driver for the three kinds of call.
using JobProgressFn = void (*)(intptr_t user, int a, int b, const char* s1, const char* s2);

constexpr int JOB_FONT_NAME_SIZE = 64;       // with its NUL
constexpr int JOB_BOOKMARK_SIZE = 256;       // 255 characters and NUL
constexpr int JOB_PASSWORD_SIZE = 33;        // 32 characters and NUL
constexpr int JOB_COMPRESSION_SIZE = 32;     // 31 characters and NUL
constexpr int JOB_MERGE_INITIAL_CAPACITY = 100;

struct JobFields {
    int32_t temp_copy;         // 1: closing deletes the decrypted copy "smtemp.pdf"
    int32_t info_only;         // the source is opened for its page count only

    // Image frames for the next multi-frame image: first frame, count (0 = all).
    int32_t image_first_frame;
    int32_t image_frame_count;
    // Image placement: x, y measured down from the top, width, height (0 = own size).
    int32_t image_x;
    int32_t image_y;
    float image_width;
    float image_height;

    char font_name[JOB_FONT_NAME_SIZE];
    float font_size;
    char encoding[JOB_FONT_NAME_SIZE];
    int32_t margin_left;
    int32_t margin_top;

    // Size of the pages the job begins.
    float page_width;
    float page_height;
    int32_t page_open;         // a page of the job's own document is open
    int32_t page_begun_by;     // 1 an image operation, 2 the page-size option
    char bookmark[JOB_BOOKMARK_SIZE];  // pending outline entry of the open page

    int32_t rotation;          // /Rotate of pages the job begins: 0, 90, 180, 270
    int32_t drawn_rotation;    // /Rotate of an existing page being drawn on
    int32_t image_mask;        // 0 off, 1..100 on
    char compression[3][JOB_COMPRESSION_SIZE];  // image kinds 1, 2, 3
    int32_t get_values[3];     // values only read back by the desktop program

    // Split settings.
    int32_t split_type;        // 1 pages or groups; 2, 3 counted (kept, not run)
    int32_t split_sub;         // type 1: 1 per page, 2 range text; else the count
    char* range_text;
    char* output_prefix;

    JobProgressFn progress;
    intptr_t progress_user;
    char* log_path;
    int* cancel;               // owned by the caller; 1 or 2 stops the run

    // Merge inputs: file names and range texts (null = all pages).
    char** merge_names;
    char** merge_ranges;
    int32_t merge_count;
    int32_t merge_capacity;

    char password1[JOB_PASSWORD_SIZE];
    char password2[JOB_PASSWORD_SIZE];
};

// Frees what the fields hold and sets every field to its start value (called
// by doc_reset_tables at every open).  The record must start zero-filled.
void job_fields_reset(DocContext* ctx);
// Frees what job_fields_reset and later operations allocated (called by doc_cleanup).
void job_fields_free(DocContext* ctx);
