// import: page import from a source opened through the object model into an
// output that the engine is writing.
//
// A page and every object it reaches are serialised back into PDF syntax
// with new object numbers and written into the output at once.  The output
// keeps one map per source file name (from source object numbers to output
// ids), so an object shared by several pages of one source is written once
// per output.  Other pages of the source are never copied along: a
// reference to one (a link's destination) is given the id that page gets
// when it is copied into the same output later; an id that no copy ever
// writes becomes a null object when the output is closed.
//
// Stream data is taken from the file between the stream's real start and
// the end of its data before "endstream", decrypted when the source is
// encrypted (RC4 or AES), and written with its filters kept; /Length is the
// number of bytes written.  Output objects are written in clear, unless the
// output is encrypted (encrypt_copy.h): their strings and stream data are
// then encrypted with the keys of their output numbers.
//
// Ownership: the maps hang off the output document (its document-class
// slot) and are freed with it; everything else lives for one call.  All
// memory comes from the output document's allocator.
// Failure values: 0 (nothing written for the page, or a write that ran out
// of memory), 1 on success.  Nothing is printed or thrown.
#pragma once
#include <cstddef>
#include <cstdint>

struct DocContext;
class PDFDoc;
class Object;
class DocText;
struct ImportStreamMemo;
struct ImportPageAttrs;

// Copies page `page` (1-based) of `source`, whose map in `out` is keyed by
// `source_name` (compared byte for byte), and appends it to the output's
// pages.  0 when the page does not exist, is a direct object (it has no
// object number to copy from), cannot be fetched, needs an object the file
// does not give whole, was read from a source file that changed since it
// was opened (PDFDoc::sourceChanged), or memory runs out.
// A copy that fails is taken back whole: the output has no page, no object
// and no mapping of it (doc_rewind, import_map_undo), so a later page that
// needs the same objects copies them itself or fails itself.  Only where
// the output's bytes cannot be cut back (see out_rewind) do they stay in the
// file, unreferenced, with the ids they took written as null objects.
// `memo` (when given) keeps what the checks of the source's objects found,
// for every page copied from the same open source (import_stream.h).
// `why` (when given) is set to a constant text telling why the page failed
// where that is told (readers differ on what it shows), else null.
int import_copy_page(DocContext* out, PDFDoc* source, const char* source_name, int page,
                     ImportStreamMemo* memo = nullptr, const char** why = nullptr);

// Appends "num gen obj " with the source object's syntax and "endobj ",
// references written with their source numbers (a stream's dictionary
// only).  1, or 0 when memory runs out.
int import_write_source_object(DocContext* ctx, PDFDoc* source, int num, int gen, DocText* text);

// How import_write_source_value writes an object of a source with its own
// numbers (the text of an object rewritten in an update of that source).
struct ImportSourceWrite {
    // 0: references as they are.  -1: besides, an entry of the outer
    // dictionary that refers to an array is replaced by the array.
    int mode = 0;
    // An entry of the outer dictionary that refers to a dictionary or an
    // array is replaced by it (a resource dictionary whose entries are
    // merged with new ones).
    bool inline_top = false;
    // RC4 key of the object that will hold the text: strings are written
    // encrypted with it (the source is encrypted).  Null: in clear.
    const uint8_t* string_key = nullptr;
    int string_key_length = 0;
};

// Appends the syntax of a value of `source` (a stream: its dictionary
// only) with its references kept.  1, or 0 when memory runs out.
int import_write_source_value(DocContext* ctx, PDFDoc* source, Object* value, const ImportSourceWrite& how,
                              DocText* text);

// What page `page` (1-based, catalog order) of `source` shows for the
// attributes it may inherit, read as page import reads them for a copy
// (import_attrs.h; an attribute naming an object the file does not give
// whole fails as it fails a copy).  1, or 0 when there is no such page or
// its object is no dictionary.
int import_source_page_attrs(PDFDoc* source, int page, ImportPageAttrs* attrs);

// Index (from 1) of the map entry of a source name in `out`, made when
// missing; it becomes the current entry.  0 when memory runs out or the name
// is null.
int32_t import_select_source_map(DocContext* out, const char* source_name);

// Output id of a source object number and generation in the current map
// entry, taking a new id when the number is not mapped yet; *was_mapped
// tells whether it was.  0 for a number outside 0 .. 8,388,607, a negative
// generation, a number mapped under another generation (the references
// disagree on which object they name), no current entry, or memory running
// out.
int32_t import_map_object(DocContext* out, int32_t number, int32_t gen, int* was_mapped);

// A transaction over the maps of `out`: after import_map_begin every new
// mapping is noted; import_map_undo removes the mappings made since (their
// source objects count as never mapped), import_map_end keeps them.  Ids
// taken meanwhile are the caller's to give back (doc_rewind).  Begin gives
// 1, or 0 when memory runs out; while it lasts, a mapping that cannot be
// noted is not made (import_map_object gives 0).
int import_map_begin(DocContext* out);
void import_map_end(DocContext* out);
void import_map_undo(DocContext* out);

// Number of map entries of `out` (0 when none were made).
int32_t import_map_count(const DocContext* out);

// PDF syntax of a name (without the leading slash): every byte outside
// A-Z, a-z and 0-9 is written #XX with upper-case hexadecimal digits.
void import_escape_name(const char* name, DocText* text);

// PDF syntax of a string: a literal string with parentheses, backslash, CR
// and LF escaped, or, when it holds a zero byte, every byte as \ooo.
void import_write_string(const char* bytes, size_t n, DocText* text);

// A real number in fixed-point notation, independent of the locale, in the
// shortest form that reads back as the same value: never an exponent, and
// always a decimal point, so that it reads back as a real ("2.0", "0.5"; a
// value that is not finite, and zero of either sign, is written 0.0).
void import_write_real(double value, DocText* text);

// A number whose kind the format does not tell apart (a box's coordinate):
// as import_write_real, but a whole value without its point ("612"; a
// value that is not finite is written 0).
void import_write_number(double value, DocText* text);
