// copy: the raw object copier.  Moves a page of a source PDF, with every
// object the page reaches through indirect references, into an output
// document as raw text: each object is copied byte for byte (streams
// included) with the numbers of its references rewritten to output numbers.
//
// Output numbering.  A work table maps keys (source number + tag) to output
// object numbers: entry k holds the key of output object k.  Tag 0 marks an
// id the engine took itself (a page-tree node), tag 1 an object of a split
// source, tag i + 1 an object of merge input i (0-based), so the objects of
// different inputs never share an output number.  The output's object ids
// are the work table's numbers (its last id follows the table's count).
//
// Rules the copier keeps whatever the source holds:
//  - it never writes a reference to an object it did not write: a reference
//    to an object the source does not have becomes "null", and a number that
//    was mapped but never written (a page that this output never receives, an
//    object that cannot be read) is written as a null object when the output
//    is closed;
//  - references to the source's pages (the skip list) are renumbered but not
//    followed, so a link to a page copied into the same output reaches it;
//  - the reference tree is walked with an explicit work list (no recursion),
//    every object is written at most once per output, buffers grow as needed
//    and an object larger than the window is read whole;
//  - the source is only read.
//
// Ownership: a work table, a copy buffer and a skip list belong to the
// caller (free them with the matching *_free routine, the skip list with
// std::free).  A work table allocates through the document given to
// job_work_table_new, which must outlive it.  The source's read buffer
// belongs to the source document (job_free_read_buffer, or its deletion).
//
// Failure values: routines returning int give 0 or -1 as documented; none
// throws, prints or exits.
#pragma once
#include <cstddef>
#include <cstdint>

struct DocContext;

// Sources up to this size are read whole; larger ones through a window.
constexpr int64_t JOB_WHOLE_FILE_LIMIT = 10485760;
// Largest source object number the copier accepts.
constexpr int32_t JOB_MAX_OBJECT_NUMBER = 8388607;
// Starting capacities of work tables.
constexpr int32_t JOB_WORK_TABLE_DOCUMENT = 100000;
constexpr int32_t JOB_WORK_TABLE_ONE_PAGE = 10000;

// ---- object keys -----------------------------------------------------------
// tag << 22 | (number & 0x3FFFFF).
int32_t job_key_make(int32_t number, int32_t tag);
// number = key & 0x3FFFFF, tag = key >> 22.  1.
int job_key_split(int32_t key, int32_t* number, int32_t* tag);

// ---- work table -------------------------------------------------------------
struct JobWorkTable;
// A new empty table with room for `capacity` entries (it grows by doubling).
// Null when memory runs out.
JobWorkTable* job_work_table_new(DocContext* owner, int32_t capacity);
void job_work_table_free(JobWorkTable* table);
// Empties the table (count 0).
void job_work_table_clear(JobWorkTable* table);
// Number of entries (the highest output number handed out).
int32_t job_work_table_count(const JobWorkTable* table);
// Key of output number k (1..count), or -1.
int32_t job_work_table_key(const JobWorkTable* table, int32_t k);
// The document's own work table (capacity 100,000), made on first use and
// freed with the document.  Null when memory runs out.
JobWorkTable* job_work_table_of(DocContext* ctx);

// Maps (tag, source number) to an output number.  1 when a new entry was
// appended (*output = the new count; the output's offset table grows to hold
// it), 0 when the object already had one (*output set).  Tag 0: an entry
// that is in the reserved set gives 0 without touching *output; otherwise a
// new entry is appended.  -1 when memory runs out.
int job_map_object_number(DocContext* out, JobWorkTable* table, int32_t tag, int32_t number,
                          int32_t* output);

// ---- reserved and written sets of an output --------------------------------
int job_reserved_has(DocContext* out, int32_t number);
int job_reserved_add(DocContext* out, int32_t number);  // 1 added, 0 present or failed
int job_written_has(DocContext* out, int32_t number);
int job_written_add(DocContext* out, int32_t number);   // 1 added, 0 present or failed

// ---- text helpers ------------------------------------------------------------
// Number of decimal digits that begin at p (p is NUL-terminated or followed
// by a non-digit).
int job_digit_count(const char* p);
// When enabled and *flag is clear, sets it when "/Parent" (any case) or "/B"
// followed by a white character stands at p (end = end of the text), or a
// name written with #xx escapes that reads as one of them.
void job_check_skip_key(const char* p, const char* end, int* flag, int enabled);
// 1 when "endobj" stands at p (end = end of the text).
int job_is_endobj(const char* p, const char* end);
// At "stream" + white (not after a letter or digit): moves past the first
// "endstream" + white.  At "(" (not after a backslash, letter or digit):
// moves past the balanced ")" (escapes honoured).  Otherwise leaves *cur.
// Never moves past end.  `start` is the start of the text.
void job_skip_stream_or_string(const char* start, const char** cur, const char* end);

// Reference parser state fed one position at a time.
struct JobRefParser {
    int64_t number = -1;          // held number, -1 none
    int32_t number_digits = 0;
    int64_t number_at = -1;       // its position in the text
    int64_t generation = -1;
    int32_t generation_digits = 0;
    int64_t generation_at = -1;
};
// Feeds the character at p (start = text start, end = text end).  1 when a
// reference "number generation R" ends at p (the parser then holds it).
int job_parse_reference(const char* start, const char* p, const char* end, JobRefParser* st);

// ---- copy buffer -------------------------------------------------------------
// Holds the text of the object being copied; grows as references grow.
struct JobCopyBuffer {
    char* text = nullptr;
    size_t length = 0;            // bytes of the current text
    size_t capacity = 0;
    char* scratch = nullptr;      // second buffer for renumbering into
    size_t scratch_capacity = 0;
    DocContext* owner = nullptr;  // allocator of both buffers
};
// Makes a copy buffer of job_read_buffer_size(source) + 16,384 bytes (capped
// for large sources, it grows on demand).  1, or 0 when memory runs out.
int job_copy_buffer_init(DocContext* source, JobCopyBuffer* buf);
void job_copy_buffer_free(JobCopyBuffer* buf);
// Makes sure the text holds at least n bytes (plus a NUL).  1 or 0.
int job_copy_buffer_reserve(JobCopyBuffer* buf, size_t n);

// Rewrites the number whose first digit (or the white space before it)
// stands at `position` of buf->text to new_number, and the generation after
// it to 0 (its other digits become blanks).  A shorter new number is padded
// with blanks; a longer one moves the rest of the text right.  Returns the
// number of bytes by which the text grew, or -1 when no number stands there
// or memory runs out.
int job_renumber_in_place(JobCopyBuffer* buf, size_t position, int32_t new_number);

// ---- source read buffer ------------------------------------------------------
// Bytes of the source's read buffer: file size + 10,240 for sources up to
// 10,485,760 bytes (*windowed = 0), else max(10,485,760, largest stream +
// 10,240) (*windowed = 1).
int64_t job_read_buffer_size(DocContext* source, int* windowed);
// 1 when the object lies wholly inside the current window.
int job_window_holds_object(DocContext* source, int32_t number);
// Copies the text of source object `number` (its header "N G obj" through
// "endobj") into buf.  1, or 0 when the source does not have the object or
// it cannot be read (buf->length 0).
int job_fetch_source_object_window(DocContext* source, JobCopyBuffer* buf, int32_t number);
// Frees the source's read buffer and its window fields.
void job_free_read_buffer(DocContext* source);

// ---- copying -------------------------------------------------------------------
// Growable list of source numbers met in one object (0-terminated use).
struct JobRefList {
    int32_t* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

// Renumbers the object text held in buf (own number and references) into
// output numbers, in place.  Source numbers of references that must be
// followed are appended to refs (when given).  `source` is the document the
// text comes from (to tell which objects it has); check_keys leaves the
// page's own /Parent (already set) alone and drops its /B.  Returns the
// length of the text through "endobj", or -1 when memory runs out.
int64_t job_copy_object_text(DocContext* source, DocContext* out, JobCopyBuffer* buf,
                             JobRefList* refs, const int32_t* skip, JobWorkTable* table,
                             int32_t tag, int check_keys);
// Writes the object held in buf to the output, then every object it reaches
// (fetched from the source into the same buffer) that was not written
// before, depth first in reference order.  1 when the first object was
// written, 0 when it had been written before, -1 when memory runs out,
// JOB_COPY_DAMAGED when an object it needs is listed by the source's table
// but not found there (see job_copy_page).
int job_copy_object_tree(DocContext* source, DocContext* out, JobCopyBuffer* buf,
                         const int32_t* skip, JobWorkTable* table, int32_t tag, int check_keys);
// Sets the value of the page dictionary's own /Parent to parent_id (0 R),
// in place of a reference (of any number, 0 too) or of any other value
// (null); a page text without one gets "/Parent parent_id 0 R " after its
// "<<".  1, or 0 when the text has no dictionary or memory runs out.
int job_set_page_parent(JobCopyBuffer* buf, int32_t parent_id);

// Copies page `page` (1-based) of the source with its object tree into the
// output and enters it into the output's page list (the output's next
// page-tree node becomes its /Parent).  Returns the output id of the page
// object, 0 when the source has no such page, -1 when memory runs out,
// JOB_COPY_DAMAGED when an object the page needs is listed by the source's
// table but its own header is not found where the entry leads (or the entry
// points past the end of the file): the output then holds part of the page
// and must be discarded.
constexpr int32_t JOB_COPY_DAMAGED = -2;
int32_t job_copy_page(DocContext* source, DocContext* out, JobCopyBuffer* buf, int32_t page,
                      const int32_t* skip, JobWorkTable* table, int32_t tag);

// Copies Title, Subject, Author, Keywords, Creator and CreationDate of the
// source into the output's document information.
void job_copy_info(DocContext* source, DocContext* out);

// The object numbers of every page of the source, 0-terminated (page count +
// 1 entries), from the process heap (std::free).  Null when memory runs out.
int32_t* job_page_object_numbers(DocContext* source);

// ---- page copy -----------------------------------------------------------------
// One source being copied into outputs: the source, its skip list, a copy
// buffer and the current output with its work table and tag.  The driver's
// split and merge paths and the fuzz entry all copy through it.
//
// Ownership: the page copy owns its skip list, buffer and (for a per-output
// table) the work table; page_copy_end frees them.  It owns neither document.
struct PageCopy {
    DocContext* source = nullptr;
    DocContext* out = nullptr;
    int32_t* skip = nullptr;       // page object numbers of the source
    JobCopyBuffer buf;
    JobWorkTable* table = nullptr; // work table of the current output
    bool own_table = false;        // made by page_copy_output (one per output)
    bool forked = false;           // shares the skip list of another page copy
    int32_t tag = 1;
};
// Prepares copying from source: 1, or 0 when memory runs out (the page copy
// is then empty and page_copy_end may still be called).
int page_copy_begin(PageCopy* pc, DocContext* source);
// A second page copy of the same source for another thread: it shares the
// skip list of `from` (which must outlive it) and has a buffer of its own.
// Only a source held whole in memory can be copied on several threads at
// once (the copier then only reads the source); 1, or 0 when `from` is not
// such a source or memory runs out.
int page_copy_fork(PageCopy* pc, const PageCopy* from);
// Directs the following pages into out with the given tag.  shared_table 1:
// the output's own work table (a merge output, or a range group that
// receives several pages); 0: a fresh table sized for one page.  1, or 0
// when memory runs out.
int page_copy_output(PageCopy* pc, DocContext* out, int32_t tag, int shared_table);
// Copies page `page` (1-based) into the current output: the output id of
// the page object, 0 when the source has no such page, JOB_COPY_DAMAGED as
// job_copy_page, -1 on other failures.
int32_t page_copy_page(PageCopy* pc, int32_t page);
// Releases the per-output table (when the page copy made it) and forgets
// the output.
void page_copy_output_end(PageCopy* pc);
// Releases everything the page copy holds, and the source's read buffer.
void page_copy_end(PageCopy* pc);
