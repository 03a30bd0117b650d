// out: the output buffer of a document and the low-level writers.
//
// Every byte the engine writes goes through out_write (or the writers built
// on it).  The buffer grows by doubling through the document's realloc
// callback; deflate (zlib) and RC4 are applied while a stream is compressed.
// Writers do nothing on a null context.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <zlib.h>

#include "engine/core/crypt_fields.h"

struct DocContext;
struct OutStreamMemo;

struct OutputBuffer {
    int32_t key_object;        // printed object number whose RC4 key is loaded
    int32_t key_generation;
    Rc4State cipher;
    uint8_t* start;
    uint8_t* wp;               // write pointer
    uint8_t* end;
    int64_t flushed;           // bytes already handed on
    int32_t compressing;
    z_stream zs;
    int32_t deflate_ready;     // 1 between a successful deflateInit and deflateEnd
    int32_t deflate_level;     // the level zs was made for; it is reset and kept between streams
    OutStreamMemo* memo;       // small streams held and remembered (out.cpp); null until the first
    int32_t failed;            // latched: a write, close or allocation of the output failed
    int32_t error;             // errno of the first failure (ENOSPC, EIO...; ENOMEM for memory), 0 unknown
    int32_t commit;            // set by doc_close: the file is complete and may take its name
    char* temp_name;           // file being written; renamed to the document's file name at close
    int32_t temp_unnamed;      // 1: the file has no name yet (temp_name is the pattern it takes at close)
};

void out_alloc(DocContext* ctx);
void out_init(DocContext* ctx);
void out_free(DocContext* ctx);
void out_ensure_room(DocContext* ctx, size_t n);
void out_flush(DocContext* ctx);
int64_t out_tell(DocContext* ctx);
// Takes the output back to an earlier position: the bytes written since are
// dropped, from the buffer and, when they were already handed to the output
// file, from the file (cut back to that length), and the next byte goes to
// that position.  1 when done; 0, with nothing changed, when the bytes
// cannot be taken back: the output failed, a stream is being compressed,
// the position lies ahead, or bytes since it went where they cannot be cut
// (standard output, another writer, an in-memory output whose bytes were
// taken).
int out_rewind(DocContext* ctx, int64_t position);
int out_has_pending(DocContext* ctx);
// In-memory output: returns the buffered bytes (valid until the next write)
// and their count; they count as flushed.  Null and 0 on a bad context.
const uint8_t* out_take_buffer(DocContext* ctx, size_t* length);
// Closes the output file.  A file written under a temporary name is renamed
// to its own name when doc_close completed it and nothing failed; otherwise
// the temporary is removed.  Standard output is flushed, not closed.
void out_close_file(DocContext* ctx);
// 1 when a write, the close or an allocation of the output failed.
int out_failed(DocContext* ctx);
// The system's error number of the output's first failure: what the failed
// write, flush, close or rename of its file said (ENOSPC for a full file
// system, EDQUOT, EIO...), ENOMEM when memory ran out; 0 when nothing
// failed or the failure gave no number (a write callback of the caller's
// that does not set errno, zlib).  Kept after doc_close until the document
// is opened again or deleted, so that a caller can say why a close failed.
int out_error(DocContext* ctx);

void out_write(DocContext* ctx, const void* bytes, size_t n);
// Writes n bytes read from offset `offset` of the open descriptor fd (a
// source file) as out_write would write them.  Where the buffer may be
// flushed at any time and the output is a plain file written in order
// (neither compressed nor encrypted), they go from file to file inside the
// kernel (copy_file_range) without passing through memory; where the kernel
// refuses (another file system, a pipe, an old kernel...) they are read and
// written.  Returns the bytes that could be read; when the source ends early
// or cannot be read, the rest is written as zero bytes (the output's offsets
// stay right) and the caller reports the source.  A failed write is latched
// as with out_write.
int64_t out_copy_from_fd(DocContext* ctx, int fd, int64_t offset, int64_t n);
void out_puts(DocContext* ctx, const char* text);
void out_putc(DocContext* ctx, int c);
// The engine's own formatter: %d (int), %ld (long), %X (int), %lX (long),
// %c, %s, %f (engine number format), %%, with optional "0" pad and width.
// Locale-independent.  The format attribute lets the compiler check types.
void out_printf(DocContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a growable text; returns the length, out holds a NUL-terminated
// block from the document's allocator that the caller frees with doc_free.
int out_vsprintf(DocContext* ctx, char** out, const char* format, va_list ap);
char* out_format_int(char* out, long value, int width, char pad, int base);
char* out_format_float(DocContext* ctx, char* out, double value);

void out_begin_deflate(DocContext* ctx, int32_t id, int32_t generation);
void out_end_deflate(DocContext* ctx);

void out_write_literal(DocContext* ctx, const void* bytes, size_t n);
void out_write_text(DocContext* ctx, const char* text);
void out_write_text_n(DocContext* ctx, const char* text, size_t n);
void out_write_name(DocContext* ctx, const void* bytes, size_t n);
void out_write_encrypted_hex(DocContext* ctx, int32_t id, const char* text);
char* util_escape_name(DocContext* ctx, const void* bytes, size_t n, char* out);

// String routines.
size_t util_text_length(const char* text);
size_t util_utf16_length(const char* text, size_t limit);
char* util_strdup(DocContext* ctx, const char* text);
// Copy of a byte string up to its first zero byte (file names, paths, PDF
// syntax), made through the context's malloc callback; never read as UTF-16
// even when it begins with FE FF.  Null for a null text or a failed
// allocation.
char* util_strdup_bytes(DocContext* ctx, const char* bytes);
int util_strnicmp(const char* a, const char* b, size_t n);
int util_stricmp(const char* a, const char* b);
char* util_itoa(long value, char* out, int radix);
const char* util_getenv(const char* name);
