// job: the engine's handle-based job interface.
//
// A caller creates a job (a new output document, a source to split, or a
// merge), receives an integer handle 1..1023, sets options by numeric code
// with two integers and two texts, and runs the job with job_run (driver.h),
// which also closes it and frees its handle.  The handle table belongs to the
// whole process and is not locked: use the interface from one thread at a
// time.
//
// Result codes shared with the front ends: a positive handle (or 1) success;
// 0 parameter error (bad or empty name, bad handle, refused option); -1 the
// file cannot be opened or read (also an encrypted source); -2 encrypted file
// (used by the log texts only); -3 header version not accepted.
//
// Ownership: each registered DocContext belongs to its handle until job_run
// (or a failed creator) deletes it.  Texts given to options are copied.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/reader/job_settings.h"

struct DocContext;

constexpr int JOB_MAX_HANDLES = 1023;

enum JobResult : int {
    JOB_OK = 1,
    JOB_PARAMETER_ERROR = 0,
    JOB_OPEN_FAILED = -1,
    JOB_ENCRYPTED = -2,
    JOB_BAD_VERSION = -3,
    // An output file could not be created or completely written (logged as
    // an abnormal end).
    JOB_WRITE_FAILED = -4,
};

// Option codes of job_set_option.
enum JobOption : int {
    JOB_OPT_IMAGE_FRAMES = 101,
    JOB_OPT_IMAGE_PLACEMENT = 104,
    JOB_OPT_ENCRYPTION = 105,
    JOB_OPT_TEXT_FONT = 106,
    JOB_OPT_NOP_107 = 107,
    JOB_OPT_NOP_108 = 108,
    JOB_OPT_PAGE = 109,
    JOB_OPT_BOOKMARK = 110,
    JOB_OPT_PRODUCER = 111,
    JOB_OPT_IMAGE_MASK = 112,
    JOB_OPT_OPEN_SETTINGS = 121,
    JOB_OPT_ROTATION = 122,
    JOB_OPT_COMPRESSION = 123,
    JOB_OPT_CLEAR_COMPRESSION = 124,
    JOB_OPT_COMPATIBILITY = 125,
    JOB_OPT_GET_VALUE_1 = 126,
    JOB_OPT_GET_VALUE_2 = 127,
    JOB_OPT_GET_VALUE_3 = 128,
    JOB_OPT_SPLIT = 170,
    JOB_OPT_PROGRESS = 171,
    JOB_OPT_LOG_PATH = 172,
    JOB_OPT_CANCEL = 174,
    JOB_OPT_MERGE_INPUT = 175,
    JOB_OPT_PASSWORDS = 176,
};

// ---- handle table ---------------------------------------------------------
// First free handle from 1 up, or 0 when all 1023 are taken.
int job_handle_add(DocContext* ctx);
// The context of a handle; null outside 1..1023 or for an empty entry.
DocContext* job_handle_lookup(int handle);
// Empties an entry: 1, or 0 for a handle outside 1..1023.
int job_handle_free(int handle);
// The handle of a registered context, 0 when it is not registered.
int job_handle_of(const DocContext* ctx);

// ---- creators -------------------------------------------------------------
// Sets up the image signatures; every creator calls it first.
void job_init_image_magics();
// New output document; 0 when the name is null, empty or already the file of
// a registered job, or the file cannot be made.
int job_create_document(const char* name);
// As job_create_document with compatibility 13 for version 1, 15 for 3, 14 otherwise.
int job_create_document_version(const char* name, int version);
// Opens a source for splitting or merging; 0 for a null or empty name, -1 or
// -3 from the reader, -1 when no handle is free.
int job_open_source(const char* name, const char* copy_name, int temp_copy);
// Idle priorities, then job_open_source (an encrypted source is opened as it
// is and refused by the reader); 0 for a null name.
int split_open_source(const char* name);
// As split_open_source, with the passwords handed to the decryption hook; -1
// for a null name.
int split_open_source_passwords(const char* name, const char* password1, const char* password2);
// Idle priorities; new merge output (mode 4); 0 on failure.
int merge_create_document(const char* name);
// An existing file opened for rewriting (engine/reader/rewrite.h): a new
// handle; 0 for a null, empty or too long name or a name that is already
// the file of a registered job, or when no handle is free; -1 when the file
// cannot be opened, read or accepted (header, cross-reference data) or, for
// an encrypted file, neither password opens it, or when it cannot be
// replaced as a whole by its update (engine/core/out_append.h).  The file
// is not touched.
int job_open_for_rewrite(const char* name);
int job_open_for_rewrite_passwords(const char* name, const char* owner_password, const char* user_password);
// Why the last job_open_for_rewrite(_passwords) of the calling thread did
// not give a handle, as a short lower-case text (for example "the folder is
// not writable" or "the file has more than one hard link"); null after a
// success.
const char* job_open_failure_detail();
// Page count of a file (0 on failure); *out (when given) is set to 0.
int job_probe_page_count(const char* name, int* out);
// Hook for a decrypted copy of an encrypted source: makes none, returns 0.
int job_decrypt_to_temp(const char* source, const char* temp_path, const char* password1,
                        const char* password2);

// ---- options --------------------------------------------------------------
// a and b carry integers, and for the progress callback, its user value and
// the cancel flag, addresses (hence pointer-sized).  Returns the option's
// result (1 accepted, 0 refused or bad handle; option 175 the input count).
int job_set_option(int handle, int code, intptr_t a, intptr_t b, const char* s1, const char* s2);
// Sets each non-empty text as document information; 1, or 0 for a bad handle.
int job_set_info(int handle, const char* title, const char* subject, const char* author,
                 const char* keywords, const char* creator);
// Values of a job (codes 201..215; the rest give 0).  a and b are optional
// out addresses of ints (1000 or less: not given).  201 TIFF page count of
// file s1 (1 when it cannot be read); 202/203 pixel width/height and 204/205
// x/y resolution of image file s1, frame = decimal value of s2 (both stored
// through a and b; 0 for an unknown type or when no image prober is
// installed); 206 source page count + page count; 209 job page width and
// height through a and b, the height when s1 is "height" (any case), else
// the width; 210 compression name of image kind a (1..3) set to s1
// unchecked (1, or 0 for another kind); 212..214 the get-only values (also
// through a); 215 the image frames through a and b, 1.
int job_get_value(int handle, int code, intptr_t a, intptr_t b, const char* s1, const char* s2);
// The image-file prober behind codes 201..205: the image module's, installed
// by the stamp layer's stamp_install_job_hooks (the reader does not read
// image files itself).  which: 0 page
// (directory) count into *a; 1 pixel width and height; 2 x and y resolution.
// type is job_image_type's code.  Returns 1 with the values, 0 when they
// cannot be read.
enum JobProbe : int { JOB_PROBE_PAGES = 0, JOB_PROBE_SIZE = 1, JOB_PROBE_RESOLUTION = 2 };
using JobImageProbeFn = int (*)(DocContext* ctx, const char* file, int type, int frame, int which, int32_t* a,
                                int32_t* b);
void job_set_image_probe(JobImageProbeFn probe);
// The measurer of values 250 and 251 of job_get_value (width or height of a
// text in a font), installed once per process by stamp_install_job_hooks so
// that a job can measure before it draws anything; null: those values are 0.
using JobTextExtentFn = int (*)(DocContext* ctx, int code, intptr_t a, intptr_t b, const char* text);
void job_set_text_extent(JobTextExtentFn measurer);
// True (1) when no registered job has this file name (compared exactly).
int job_name_is_free(const char* name);

// ---- merge inputs ---------------------------------------------------------
// Appends copies of the name and range text (null = all pages); the new
// count, or 0 when memory runs out.
int merge_add_input(DocContext* ctx, const char* name, const char* range_text);
// Removes input i (1-based); 1, or 0 when i is outside 1..count.
int merge_remove_input(DocContext* ctx, int i);

// ---- tables and small helpers ---------------------------------------------
// Copies the base-14 font name of a code into buffer (at least 64 bytes): 1,
// or 0 for an unknown code.
int job_base14_name(char* buffer, int code);
// Code of a base-14 name (without regard to case), 0 when unknown.
int job_base14_code(const char* name);
// 1 TIFF, 2 JPEG, 3 GIF, 4 PNG from the first bytes of a file, else 0.
int job_image_type(const char* name);
// mask += 2^(n-1): adds PDF permission bit n (counted from 1).
void job_permission_bit(int32_t* mask, int n);
// Resets the page-building defaults; unless keep_page also the job page size,
// page flags, pending bookmark and drawn-page rotation.
void job_reset_defaults(DocContext* ctx, int keep_page);

// ---- placement ------------------------------------------------------------
// Places a w x h box on the job page (positions from the left edge and down
// from the top edge).  *x and *y may be position codes -1..-9 (clockwise from
// the top left, -9 centre); explicit coordinates stay as given.  The centre
// outputs get the box's centre.
void job_place_box(DocContext* ctx, int w, int h, int mx, int my, int* x, int* y, int* cx, int* cy);
// A vector in page space by the drawn-page rotation.
void job_page_vector(DocContext* ctx, float x, float y, float* out_x, float* out_y);
// Turns a point clockwise by an angle in degrees.
void job_rotate_point(float* x, float* y, float angle);
// Width and height of the bounding box of a w x h box turned by an angle.
void job_rotated_extent(float* width, float* height, float angle);
