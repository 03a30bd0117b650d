// import_stream: the data of a source stream as it is stored in the file
// (filters kept), for page import.
//
// Ownership: the bytes are appended to the caller's text.  Failure values:
// 0 when memory runs out (the text's failed flag is set too); a stream
// whose data cannot be found or read gives 1 with no bytes appended.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "engine/core/crypt.h"

struct DocContext;
class PDFDoc;
class Object;
class DocText;
class FileStream;

// Where the stored data of a stream lies in its file.
struct ImportStreamSpan {
    FileStream* file = nullptr;
    int64_t start = 0;    // file offset of the first byte
    int64_t extent = 0;   // bytes stored (before any decryption), at least 1
    bool decrypt = false; // the bytes are encrypted and must be decrypted
    bool damaged = false; // (set on failure) the data was cut short: the next object begins before its end
};

// Verdicts of the checks on a source's objects (import_object_holds_stream,
// the inflate test of import_stream_span), kept while it is open, so that
// each object is read once however many pages and outputs copy it.
struct ImportStreamMemo {
    // Object number -> (the offset its verdict was read at, the verdict).
    std::unordered_map<int, std::pair<int64_t, bool>> verdicts;
    int64_t objects_read = 0;  // objects whose bytes were read
    int64_t bytes_read = 0;    // bytes read for them
    // Offset of stream data whose end was searched for -> (its extent,
    // whether it inflates).
    std::unordered_map<int64_t, std::pair<int64_t, bool>> inflate_verdicts;
    int64_t bytes_inflated = 0;  // bytes the inflate test made
    // Streams whose data page import copied from the source file to the
    // output in chunks, never held whole (a source read through its file).
    int64_t streams_copied_from_file = 0;
};

// Finds the stored data of `stream` (the same bytes import_stream_data
// takes).  False when the stream has none or it cannot be found; with
// span->damaged set when its data was cut short (no "endstream" before the
// next object, and no /Length that ends the data before it) or when data
// whose end was searched for holds another object's text or, under
// FlateDecode, does not inflate.  The inflate test inflates no more than
// the larger of 1 MiB and 64 times the data's stored bytes, discarding what
// it makes: data that inflates that far without an error counts as whole.
// With `memo` its verdict is made once per source and data offset.
bool import_stream_span(PDFDoc* doc, Object* stream, ImportStreamSpan* span, ImportStreamMemo* memo = nullptr);

// Whether uncompressed source object `num` holds the keyword "stream" or
// "endstream" among its own tokens: an object read as no stream that holds
// one is a stream whose dictionary or keyword was damaged.  Only the
// object's own bytes are read, with the engine's lexer, from its header to
// its "endobj", the next object's header or a keyword of the table
// ("xref", "trailer", "startxref"), whichever comes first, so the verdict
// never depends on what follows the object.  A token beginning "stream" or
// ending "endstream" counts; strings, names and comments do not, except a
// literal string that does not close before a line beginning "endobj" or a
// header (a parenthesis of the damage took in the keyword), whose bytes are
// searched as they stand.  False for an object not found at its offset.
// With `memo` the verdict is kept and given again while the object's row
// leads to the same offset.
bool import_object_holds_stream(PDFDoc* doc, int num, ImportStreamMemo* memo = nullptr);

// Appends the data of `stream` (a fetched stream object with source number
// num and generation gen) to `data`: from the stream's start up to the end
// of its data, which is /Length when "endstream" follows it, else the end
// of line before the first "endstream" after the start (none for a stream
// cut short, see import_stream_span).  Data of an
// encrypted source is decrypted (RC4, or AES with its initialisation block
// dropped and its pad stripped), except for cross-reference streams and, when
// the source leaves metadata in clear, metadata streams.
int import_stream_data(DocContext* out, PDFDoc* doc, Object* stream, int num, int gen, DocText* data,
                       ImportStreamMemo* memo = nullptr);

// The length of the data import_stream_data would append for the stream
// at `span` (decrypted when span.decrypt), worked out without reading it
// all: the stored length, or for AES the stored length less the
// initialisation block and the pad of the last block.  -1 when it cannot be
// told so (AES data that is not whole blocks, a read that fails).
int64_t import_stream_plain_length(PDFDoc* doc, const ImportStreamSpan& span, int num, int gen);

// Writes the data of the stream at `span` to `out` straight from the
// source file, in chunks (decrypted on the way when span.decrypt): the
// same bytes import_stream_data appends.  False when the file gives fewer
// bytes than `plain` (import_stream_plain_length) says; what was written
// then is not a whole stream.  With `seal` (the output's RC4 state for
// this object) every chunk is encrypted for the output before it is
// written; `seal` is advanced through the whole stream.
bool import_stream_copy(DocContext* out, PDFDoc* doc, const ImportStreamSpan& span, int num, int gen, int64_t plain,
                        Rc4State* seal = nullptr);
