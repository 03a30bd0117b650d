// reader: the engine's reader of existing PDF files (sources of splits and
// merges, files opened for rewriting).
//
// Reads raw text with the scanners of scan.h and builds no object model: it
// fills the ReaderFields of a document (engine/core/reader_fields.h): object
// offsets from the classic cross-reference table, trailer keys and /ID, the
// catalog, the page tree with one text and one object number per page, the
// resource-name counters, the largest stream, the document information.
//
// Two variants, chosen per document before it is opened (a field of the
// source record, so that documents opened on different threads never share
// the choice):
//   READER_CONSOLE (default): headers %PDF-1.1 to 1.6; encrypted sources are
//     refused (unless opened for information only).
//   READER_DESKTOP: headers %PDF-1.2 to 1.6; the /Encrypt dictionary is read
//     and the owner or user password held in the document (crypt fields) is
//     tested; information strings are decrypted.
// Both decode information strings (escapes, hexadecimal, UTF-16) to bytes.
//
// Failure values: opens return 1, -1 (cannot be opened or read as a PDF,
// encrypted source refused, cross-reference data that is not a classic
// table, a hybrid file whose trailer names /XRefStm, a /Prev that leads to a
// cross-reference stream) or -3 (header not accepted); reader_read_xref
// returns 1 or 0.
// Every failure leaves no file open.  A source is opened read-only and its
// attributes are never changed.  Every loop driven by the file is bounded.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/reader_fields.h"

struct DocContext;

enum ReaderVariant : int {
    READER_CONSOLE = 0,
    READER_DESKTOP = 1,
};

// Sets the variant of a document that is about to be opened; the opens
// keep it.
void reader_set_document_variant(DocContext* ctx, int variant);

// Makes a document (doc_new_default), sets the info-only flag when info_only
// is 1 and opens the source.  Returns the document when the open gave 1;
// otherwise deletes it and returns null.  *result (when given) receives 1,
// -1 or -3 (-1 also when no document could be made).
DocContext* reader_new_source(const char* file_name, const char* decrypted_name, int info_only,
                              int* result);
// The same with the variant of the new document.
DocContext* reader_new_source_variant(const char* file_name, const char* decrypted_name, int info_only,
                                      int variant, int* result);
// As reader_new_source (console variant, every page), with the source read
// in pieces as its bytes are asked for (reader_load_pieces) instead of whole
// at the open: for a copy that sends large stream data from file to file.
DocContext* reader_new_source_piecewise(const char* file_name, const char* decrypted_name, int* result);
// Opens file_name (or decrypted_name when given) as a source (mode 3).
// 1 opened; -1 cannot be opened or read, or not a regular file (a FIFO, a
// device or a folder is refused without reading from it); -3 header not
// accepted.
int reader_open_source(DocContext* ctx, const char* file_name, const char* decrypted_name);
// Reads the cross-reference chain, trailer, /ID, information, catalog and
// (for modes 3 and 1) the pages.  1, or 0 (also for a refused encrypted source,
// a hybrid file (rd.hybrid set: a trailer names /XRefStm or a /Prev leads to
// a cross-reference stream), and for a page tree that names a page the file
// does not give whole).
int reader_read_xref(DocContext* ctx);
// Walks the page tree from the root and records the pages.  1; 0 when a
// kid the cross-reference lists cannot be read, or a page's dictionary does
// not close (the pages found are recorded all the same).
int reader_read_pages(DocContext* ctx);
// Raises the largest stream length by the first object referenced from the
// object text that has a /Length of 1 or more.
void reader_stream_length(DocContext* ctx, const char* text);
// 1 when the source file changed since it was opened (its size or
// modification time differ, another file now stands under its name, or a
// read of a source read in pieces came back short), else 0.  A job whose source changed while it ran must not report success:
// its outputs may mix two versions of the file.
int reader_source_changed(DocContext* ctx);
// 1 when a trailer of the file has /Encrypt, else 0 (also when it cannot be read).
int reader_is_encrypted(const char* file_name);
// reader_record_object, reader_mark_rewritten and reader_fetch_object live
// with the source record in engine/core/reader_fields.h.

// Desktop variant.
// Reads the /Encrypt dictionary into the crypt fields and tests the
// passwords.  1 accepted, 0 refused.
int reader_read_encrypt_dict(DocContext* ctx);
// Reads the information dictionary into ReaderFields::info (decoded,
// unescaped, decrypted when the source is encrypted).
void reader_read_info(DocContext* ctx);
// Reads one information entry of the information object's text.
void reader_read_info_entry(DocContext* ctx, const char* info_text, size_t length, const char* key);
// Value of a hexadecimal digit; anything else 0.
int reader_hex_digit(int c);
// Value of the run of octal digits (at most three) at text.
int reader_octal_value(const char* text);
// Resolves the escapes of a literal string's bytes in place; *length is the
// byte count before and after.
void reader_unescape_string(char* text, size_t* length);
