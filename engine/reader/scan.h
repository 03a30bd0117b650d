// scan: raw-text scanners over PDF source files.
//
// Two families.  Windowed scanners work on a ScanWindow: part of the source
// file held in a buffer, with the number of valid bytes and a cursor; when
// the cursor reaches the valid bytes, the next 0x50000 bytes of the file are
// read (at the file's current position, through the document's read
// callback) into the buffer start.  Text scanners work on a NUL-terminated
// text in memory through an in/out cursor.  Keywords compare without regard
// to case.  No scanner reads outside its buffer or past a text's NUL.
//
// Ownership: a ScanWindow's buffer belongs to whoever made it (scan_window_init
// allocates through the document, scan_window_free releases it).  The copy
// operations allocate object copies through the document's allocator; the
// caller frees them with doc_free.
//
// Failure values: scanners report nothing beyond their documented results; a
// windowed scan that meets the end of the file stops there (the window then
// holds 0 valid bytes and numbers read as 0).
#pragma once
#include <cstddef>
#include <cstdint>

struct DocContext;

struct ScanWindow {
    char* buf;          // capacity + 1 bytes; buf[length] is always NUL
    int32_t capacity;   // bytes a fill may store
    int32_t length;     // valid bytes
    int32_t cursor;     // position of the cursor, 0..length
};

// Allocates a window of the given capacity (at least 1 byte) through the
// document.  1 on success, 0 when the allocation failed (buf stays null).
int scan_window_init(DocContext* ctx, ScanWindow* w, int32_t capacity);
void scan_window_free(DocContext* ctx, ScanWindow* w);
// Reads up to max_bytes (at most the capacity) at the file's current
// position into the buffer start; length = bytes read, cursor = 0.
void scan_window_fill(DocContext* ctx, ScanWindow* w, int32_t max_bytes);

// Makes at least n bytes (at most the capacity) valid from the cursor on
// when the file still has them: the unread bytes move to the buffer start and
// more of the file is read behind them (the cursor then is 0).
void scan_window_ensure(DocContext* ctx, ScanWindow* w, int32_t n);
// As scan_window_ensure, but reads only what is missing of the n bytes,
// rounded up to a multiple of `piece` (at most the capacity), so that a
// look at a few bytes costs what it looks at, not a buffer-full; a piece of
// 0 or less fills the buffer, as scan_window_ensure does.
void scan_window_ensure_piece(DocContext* ctx, ScanWindow* w, int32_t n, int32_t piece);

// ---- windowed scanners ----------------------------------------------------
// Skips to the next digit and returns the decimal number there (never
// negative: a minus sign is skipped; "612.5" reads 612).  The cursor ends
// after the run of digits and '.'.  Values are capped at 10^18 - 1.
int64_t obj_read_number(DocContext* ctx, ScanWindow* w);
// As obj_read_number over digits only; a run longer than 10 digits gives
// the value of its leading digits (all but the last 10, at most 31 of them)
// and leaves the cursor on the last 10, which the next read returns.
int64_t obj_read_split_number(DocContext* ctx, ScanWindow* w);
void obj_next_char(DocContext* ctx, ScanWindow* w);
// Advances over white characters and NUL bytes.
void obj_skip_white(DocContext* ctx, ScanWindow* w);
// Advances to the next white character, delimiter or NUL.
void obj_skip_token(DocContext* ctx, ScanWindow* w);
// Advances until the cursor is on c (or the file ends).
void obj_skip_to_char(DocContext* ctx, ScanWindow* w, char c);
// Advances until the cursor is on a or b: 0 on a, 1 on b, -1 when the file
// ended first.
int obj_skip_to_either(DocContext* ctx, ScanWindow* w, char a, char b);
// Seeks to the recorded offset of a source object and fills the window with
// up to 0x50000 bytes (length 0 when the object is unknown or the seek fails).
void obj_load_source_object(DocContext* ctx, ScanWindow* w, int32_t number);
// Seeks to the recorded offset of that object (0: the start of the file) and
// reads as many bytes as the window length says on entry (capped at the
// capacity); length 0 when the object is unknown or the seek fails.
void obj_read_source_window(DocContext* ctx, ScanWindow* w, int32_t number);
// Copies the object text from the cursor through "endobj" (stopping early at
// a NUL) into a new zero-filled block 70 bytes longer than the text; frees
// the previous copy in *copy first.  The cursor stays.  A failed allocation
// leaves *copy null.  The number is not used.
void obj_copy_object_text(DocContext* ctx, ScanWindow* w, int32_t number, char** copy);
// As obj_copy_object_text, but looks for "endobj" only within the valid
// bytes, copies whatever bytes stand there (NUL included) and sets the
// window length to the number of bytes copied.
void obj_copy_object_text_bounded(DocContext* ctx, ScanWindow* w, int32_t number, char** copy);

// ---- text scanners --------------------------------------------------------
// Character classes: white is space, TAB, LF, FF, CR; delimiters are
// '/', '[', ']', '<', '>'.
int util_is_white(const char* p);
int util_is_delim(const char* p);
// Skips to the next digit and returns the number there (cursor after the run
// of digits and '.'); 0 with the cursor on the NUL when the text ends first.
int64_t util_read_number(const char** cur);
void util_next_char(const char** cur);
void util_skip_white(const char** cur);
void util_skip_token(const char** cur);
// 1 with the cursor on key, or 0 with the cursor on "endobj" or on the NUL:
// a key is only found inside the current object.
int util_find_key(const char** cur, const char* key);
// Scans while the cursor is less than length bytes from start; at each
// position tests stop first, then key.  0 with the cursor on key, -2 on
// stop, -1 when the length is used up (cursor at start + length).
int util_find_key_bounded(DocContext* ctx, const char* start, int64_t length, const char** cur,
                          const char* key, const char* stop);
// From the start of text counts open up and close down; when the count comes
// back to 0 stores the position after that close in *end and returns 1; 0
// when the text ends first.
int util_find_matching_close(const char* text, const char* open, const char* close, const char** end);

// Overloads for mutable texts.
inline int64_t util_read_number(char** cur) { return util_read_number(const_cast<const char**>(cur)); }
inline void util_next_char(char** cur) { util_next_char(const_cast<const char**>(cur)); }
inline void util_skip_white(char** cur) { util_skip_white(const_cast<const char**>(cur)); }
inline void util_skip_token(char** cur) { util_skip_token(const_cast<const char**>(cur)); }
inline int util_find_key(char** cur, const char* key) { return util_find_key(const_cast<const char**>(cur), key); }
inline int util_find_key_bounded(DocContext* ctx, const char* start, int64_t length, char** cur,
                                 const char* key, const char* stop) {
    return util_find_key_bounded(ctx, start, length, const_cast<const char**>(cur), key, stop);
}
inline int util_find_matching_close(char* text, const char* open, const char* close, char** end) {
    return util_find_matching_close(text, open, close, const_cast<const char**>(end));
}
