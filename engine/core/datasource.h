// datasource: the pull interface through which image data, embedded font files
// and attached files reach the output, the file and memory sources, and the
// routines that copy a source into the output (unchanged, deflated, RC4
// encrypted, or as ASCIIHex text).
//
// Ownership: a file source allocates its read buffer through the document's
// allocator in init and frees it in terminate; the file name and memory block
// stay the caller's.  Failure values: fill returns 0 when no data is left;
// the copy routines return what terminate returns (0 for the kinds here);
// unreadable files raise kind 2 and deliver no data.
//
// Encrypted outputs: every stream byte must be encrypted with its object's key.
// src_copy_stream, src_copy_encrypted and src_write_hex do that; src_copy
// alone writes the bytes unchanged and is meant for data inside a stream
// opened with out_begin_deflate (which encrypts what passes through it).
#pragma once
#include <cstddef>
#include <cstdint>

struct DocContext;
struct DataSource;

union DataSourceWord {
    void* ptr;
    const void* cptr;
    int64_t num;
};

using DataSourceInit = void (*)(DocContext*, DataSource*);
using DataSourceFill = int (*)(DocContext*, DataSource*);
using DataSourceTerm = int (*)(DocContext*, DataSource*);

struct DataSource {
    const uint8_t* next;       // first byte of the current chunk
    uint32_t available;        // bytes in the current chunk
    DataSourceInit init;
    DataSourceFill fill;       // 0 when no chunk is left
    DataSourceTerm terminate;
    DataSourceWord priv[6];    // the source kind's own data
};

constexpr uint32_t SRC_FILE_BUFFER = 1024;

// File source.  priv: 0 buffer, 1 buffer size, 2 file name (before init) /
// FILE* (after), 3 start offset, 4 length limit (0 = to the end), 5 bytes read.
void src_file_init(DocContext* ctx, DataSource* src);
int src_file_fill(DocContext* ctx, DataSource* src);
int src_file_term(DocContext* ctx, DataSource* src);
// Fills a record for a file source (the name must outlive the copy).
void src_file_setup(DataSource* src, const char* name, int64_t start, int64_t length);

// Memory source.  priv: 0 data, 1 length.  next must be null before the first fill.
void src_noop(DocContext* ctx, DataSource* src);
int src_noop_term(DocContext* ctx, DataSource* src);
int src_memory_fill(DocContext* ctx, DataSource* src);
void src_memory_setup(DataSource* src, const void* data, size_t length);

// Copy routines.
int src_copy(DocContext* ctx, DataSource* src);
int src_copy_stream(DocContext* ctx, DataSource* src, int32_t id, int32_t generation);
int src_copy_encrypted(DocContext* ctx, DataSource* src, int32_t id, int32_t generation);
// ASCIIHex text of the data followed by "> ".  Takes the stream's object id
// and generation so that an encrypted output encrypts the text with its key.
int src_write_hex(DocContext* ctx, DataSource* src, int32_t id, int32_t generation);
