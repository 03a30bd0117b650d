// reader_fields: the record of the existing file a document reads or
// extends: the source object table, the catalog and page texts, page
// numbers, counters, the rewritten objects, /ID, the header offset and the
// memory image of the source.  The reader (engine/reader) fills it; the raw
// copier, the rewrite mode, the end-of-file writer and the resource merging
// read it.  The entries that record, mark and fetch objects live here, in
// core, so that every user reads objects the same way.
//
// Everything here is allocated through the document's allocator callbacks;
// reader_fields_free releases it.  Texts are NUL-terminated.
#pragma once
#include <cstddef>
#include <cstdint>

// Largest object number and page count the reader accepts from a file; a
// number above it is treated as damage, never used to size a table.
constexpr int32_t READER_MAX_OBJECT = 8388607;
// The recorded offset of an object that a section lists in use at an
// offset past the end of the file (free entries are recorded as -2).
constexpr int64_t READER_OFFSET_PAST_END = -3;
// Sources up to this size are read whole; larger ones through a window.
constexpr int64_t READER_WHOLE_FILE_LIMIT = 10485760;
// Bytes of one scanner refill.
constexpr int32_t READER_WINDOW_BYTES = 0x50000;
// Size of a source /ID text field, its NUL included.
constexpr int READER_ID_TEXT = 62;

// Index of a document-information string in ReaderFields::info.
enum ReaderInfoKey : int {
    READER_INFO_TITLE = 0,
    READER_INFO_AUTHOR,
    READER_INFO_SUBJECT,
    READER_INFO_KEYWORDS,
    READER_INFO_CREATOR,
    READER_INFO_PRODUCER,
    READER_INFO_CREATION_DATE,
    READER_INFO_MOD_DATE,
    READER_INFO_TRAPPED,
    READER_INFO_COUNT
};

struct ReaderFields {
    int32_t variant;             // reader variant (0 console, 1 desktop); kept by reader_fields_reset

    char* input_name;            // copy of the file name given to the open (not the decrypted copy)
    int64_t file_size;           // bytes of the source file
    uint8_t* image;              // the whole source when it is small enough, else null;
                                 // the file callbacks then read from here
    int64_t image_pos;           // read position in image
    // A source read in pieces instead (reader_load_pieces): a block as large
    // as the file, filled one piece at a time as its bytes are asked for, so
    // that stream data a copy sends from file to file is never read; the
    // file callbacks read through it.  Null when not in use (image is null
    // then).  Only bytes that reader_piece_need reported present are read.
    uint8_t* pieces;
    uint8_t* piece_present;      // one byte per piece: 1 once filled
    int32_t piece_fd;            // descriptor of the source the pieces are read from
    int32_t piece_short;         // 1 once a read of the source came back short or failed
    int32_t piecewise;           // the opener asked for piecewise reading; kept by reader_fields_reset
    uint8_t* piece_starts;       // one byte per piece: 1 when an object starts in it (made once the table is read)
    int32_t piece_plan;          // 0 not planned yet, 1 read ahead over pieces where objects start, 2 read whole
    // A source larger than source_whole_limit() read in pieces: never read
    // whole, the file callbacks read from the file at an offset (the
    // scanners keep their own windows), and reader_piece_trim lets go of
    // the pieces once more than READER_PIECE_KEEP bytes of them are held.
    int32_t piece_bounded;
    int64_t piece_held;          // bytes of the pieces present
    int64_t window_bytes;        // bytes the reader's windowed scanners took from the file callbacks (a cost measure)
    int64_t walk_bytes;          // bytes of objects the reader fetched and resources it read for names (a cost measure)
    int32_t header_offset;       // index of the first '%' in the first 16 bytes (16 = none)
    // The source file as it was opened, to tell whether it changed since.
    int64_t source_size;
    int64_t source_mtime_ns;
    int64_t source_device;
    int64_t source_inode;
    int64_t source_ctime_ns;     // status-change time: moves with every write, also one that resets the mtime

    // Source object table, indexed by object number.  Offset -1: unknown;
    // -2: listed as free, or its offset lies outside the file (the object is
    // absent; an older section does not bring it back).
    int64_t* obj_offsets;
    int32_t* obj_generations;
    int32_t obj_capacity;        // entries usable in both arrays (indices 0..obj_capacity-1)

    int32_t highest_object;      // /Size - 1 of the newest trailer, raised to the highest object listed (also the document's number_base)
    int64_t xref_offset;         // offset after "startxref" (newest cross-reference section); 0 none

    int32_t catalog_number;      // /Root of the newest trailer that names one; 0 none
    int32_t catalog_generation;  // the generation that /Root names
    int32_t info_number;         // /Info likewise; 0 none
    int32_t encrypt_number;      // /Encrypt object number (desktop variant); 0 none
    int32_t encrypted;           // 1 when the source is encrypted and its password passed

    // The two strings of the trailer's /ID, without delimiters, cut to fit.
    char id1[READER_ID_TEXT];
    uint8_t id1_literal;         // 1 when it was a literal string in parentheses, 0 hexadecimal
    char id2[READER_ID_TEXT];
    uint8_t id2_literal;
    char* id1_whole;             // the first string whole when it is longer than id1; else null
    uint8_t id_damaged;          // 1 when /ID is no array of well-formed strings (read by recovery)
    // 1 when a trailer of the cross-reference chain names /XRefStm (whatever
    // its value): a hybrid file, part of whose objects only a cross-reference
    // stream lists; also when a /Prev leads to a cross-reference stream (an
    // older section written as a stream).  The reader does not read such
    // streams, so it refuses the file rather than take those objects for
    // absent.
    uint8_t hybrid;
    // 1 when a /Prev of the chain leads to no section this reader reads (nor
    // to a stream section), or past the end of the file: the objects only
    // that lost section listed are not in the table, so a reference to an
    // object the table does not list may name one of them, and the copier
    // takes it for lost to damage rather than for absent.
    uint8_t chain_cut;

    char* catalog_text;          // the catalog object's text, "N G obj" through "endobj"
    int32_t root_number;         // object number of the page tree root
    char* root_text;             // its text
    int32_t page_count;          // pages recorded (the root's /Count lowered to the pages found)

    // Per page, in document order: the object text (with inherited /Resources
    // and box inserted where needed) and the object number.  page_slots
    // entries each (page count + 2); unused entries are null / 0.
    char** page_texts;
    int32_t* page_numbers;
    int32_t page_slots;

    // Next free numbers for the engine's own resource names on existing pages.
    int32_t font_counter;        // /F n
    int32_t cs_counter;          // /CS n
    int32_t pattern_counter;     // /P n
    int32_t image_counter;       // /I n

    int64_t largest_stream;      // largest /Length seen by reader_stream_length (sources over 10 MB)

    char* info[READER_INFO_COUNT];   // document information strings; null when absent

    // Object numbers replaced by a rewrite or update, no duplicates.  The
    // array has rewritten_capacity + 1 cells and always ends with a -1 cell,
    // so a walk up to the first -1 stays inside it.
    int32_t* rewritten;
    int32_t rewritten_capacity;
    int32_t rewritten_count;     // cells in use, before the first -1
    // One bit per object number (0..READER_MAX_OBJECT) of the list, so that
    // a number is found without walking the list; null until first needed
    // or when it could not be had (the list is walked then).
    uint8_t* rewritten_seen;
    int32_t rewritten_seen_bytes;

    // Guarded append of an incremental update (engine/core/out_append.h).
    int32_t append_attached;     // 1 once out_append_attach made it the write callback
    int32_t append_open;         // 1 while append_fd is an open descriptor of the private copy
    int32_t append_fd;           // the private copy (original bytes + update); valid while append_open is 1
    int32_t append_failed;       // 1 once the preparation, a write or a flush failed
    int64_t append_origin;       // length of the file before the update; -1 before the copy was made
    int64_t append_written;      // bytes of the update written so far (the copy is origin + this long)
    char* append_target;         // the file that is replaced (the source's name, links resolved)
    char* append_temp_name;      // name of the copy when it has one (no unnamed files here); else null
    const char* append_refusal;  // why the update was refused or failed (fixed text), or null

    int32_t overlay_page;        // index (from 0) of the page open for drawing on it; -1 none
};

struct DocContext;

// Largest object number a table may be grown for: bounded by the file size
// (with a floor for small hand-made files) and READER_MAX_OBJECT.
int32_t reader_object_limit(const DocContext* ctx);
// The recorded offset of an object inside the file, or -1.
int64_t reader_known_offset(DocContext* ctx, int32_t number);
// Records an object's offset and generation.  Mode 0: set where still
// unknown (the newest section, read first, wins).  Mode 1: replace and mark
// rewritten.  Mode 2: only mark rewritten.  Numbers outside
// 0..READER_MAX_OBJECT are ignored.
void reader_record_object(DocContext* ctx, int32_t number, int64_t offset, int32_t generation,
                          int mode = 0);
// Adds an object number to the rewritten list (no duplicates).  1.
int reader_mark_rewritten(DocContext* ctx, int32_t number);
// Reads the whole text of a source object, from where reader_object_start
// finds it through its real "endobj" (strings, comments and streams stepped
// over by the lexer), into a new block from the document's allocator,
// NUL-terminated with 70 spare zero bytes.
// An object that an update of this document wrote again (its recorded
// offset lies in the appended output) is read back from the output buffer or
// the file, so a second overlay sees the first one's changes.
// 1 and *text, *length set; 0 when the object is unknown, its own header is
// not found, or it has no end before the end of the file (*text null), or a
// literal string of it does not close inside it (reader_string_runs_on).
int reader_fetch_object(DocContext* ctx, int32_t number, char** text, size_t* length);
// Where source object `number` starts, proven by its own header "number
// generation obj" (the generation its entry gives) starting a token: at its
// recorded offset, or at that offset counted from the header.  -1 when
// neither holds it (the entry does not lead to its object: a damaged file;
// a header found nearby could be an older copy of the object), or the
// object is not listed.  An
// offset in the appended output of an update is returned as it is.
// Changes nothing (page copies on several threads call it on a source held
// in memory).
int64_t reader_object_start(DocContext* ctx, int32_t number);
// Whether the object header "N G obj" at s[at] (n bytes at hand), which
// stands at file offset `offset` on a line inside a literal string, is
// where the table places object N (reader_object_start): the string then
// runs on into the next object and does not close inside its own.  0 for
// an offset outside the source.  Changes nothing, as reader_object_start.
int reader_string_runs_on(DocContext* ctx, const char* s, size_t n, size_t at, int64_t offset);
// 1 when a cross-reference section lists the object in use (also at an
// offset past the end of the file), 0 when it is free or not listed.
int reader_object_listed(DocContext* ctx, int32_t number);
// Bytes [from, to) of the source: a view of its memory image, or of its
// pieces (read as needed; the view holds until reader_piece_trim), or, for a
// source on the file, a copy that *copy also receives and the caller frees
// with doc_free (*copy is null otherwise).  Null when the bytes lie outside
// the file or cannot be read.
const char* reader_source_span(DocContext* ctx, int64_t from, int64_t to, char** copy);
// Reads up to n bytes of the source at pos into buf; the count read.
using ReaderBytesFn = size_t (*)(void* opaque, int64_t pos, void* buf, size_t n);
// The highest object number (at most half of reader_object_limit) that a reference
// in the syntax of an object the table lists names (stream data is not
// looked at), or 0.  The objects are read at their offset plus shift from
// image (image_size bytes) when given; else, for a source read in pieces
// (rd.pieces), from its pieces, each object's bytes read only as far as the
// image reading would look at them, with the same result; else through
// read.  An update numbers
// its new objects above it: a reference to an object the file does not hold
// must not come to name one of them.
int32_t reader_highest_reference(DocContext* ctx, const char* image, int64_t image_size, ReaderBytesFn read,
                                 void* opaque, int64_t shift);
// Reads the source whole into memory (a few large reads) and serves the
// file callbacks from there; a source that cannot be held stays on the file.
void reader_load_image(DocContext* ctx);
// Bytes of one piece of a source read in pieces.
constexpr int64_t READER_PIECE_BYTES = 16384;
// Sets up piecewise reading of the open source (in place of
// reader_load_image): nothing is read yet; the file callbacks fill pieces as
// they read.  A source that cannot be set up so stays on the file.
void reader_load_pieces(DocContext* ctx);
// Makes bytes [offset, offset + n) of a source read in pieces present in
// rd.pieces (clipped to the file).  Returns how many bytes from offset are
// present (fewer than asked when the file ends, or when a read came back
// short: rd.piece_short is then set).  0 when the source is not read in
// pieces or offset lies outside it.
int64_t reader_piece_need(DocContext* ctx, int64_t offset, int64_t n);
// Bytes of pieces a bounded source keeps before reader_piece_trim lets
// them go.
constexpr int64_t READER_PIECE_KEEP = int64_t(32) << 20;
// For a source read in pieces with a bound (rd.piece_bounded): when more
// than READER_PIECE_KEEP bytes of pieces (or a quarter of the whole-read
// bound, when less) are held, gives their memory back
// and marks them absent (they are read again when asked for).  Called
// between pages, where no pointer into the pieces is held.  One thread
// only.
void reader_piece_trim(DocContext* ctx);

// Allocates and resets these fields (called by doc_reset_tables at every open).
void reader_fields_reset(DocContext* ctx);
// Frees what reader_fields_reset and later operations allocated (called by doc_cleanup).
void reader_fields_free(DocContext* ctx);
