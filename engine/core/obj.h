// obj: object ids and offsets, pages, content streams and the queue of page
// objects written at the end of the file.
//
// Ids are handed out from 1; the printed object number is number_base + id.
// Page entries other than doc_begin_page return nothing; failures raise
// errors that are not reported.  A call that would write a malformed object
// is refused instead (see doc_begin_page).
//
// Ownership: ids, the page list and the queue of page objects belong to the
// document; queued texts are copies freed with it.
#pragma once
#include <cstddef>
#include <cstdint>

struct DocContext;

int32_t obj_new_id(DocContext* ctx);
int32_t obj_begin(DocContext* ctx, int32_t id);

// Begins a page (position 0 appends; on an extended file, 1..page count
// inserts before that page).  1, or 0 when refused with nothing written: a
// bad document, a page already open, a width or height that is not a finite
// number, or memory running out.  Any other failed check (a size outside the
// usual range, a scope mismatch) is not reported and the page begins.
int doc_begin_page(DocContext* ctx, float width, float height);
int doc_begin_page_at(DocContext* ctx, float width, float height, int32_t position);
void doc_end_page(DocContext* ctx);
void doc_finish_page(DocContext* ctx);
// The text state of the current graphics-state level back to its start
// (no font, unit matrices), with the spacing and line flags: a page or an
// overlay begins and ends with it, so that nothing shown later relies on a
// font or position set in an earlier stream.
void doc_reset_text_state(DocContext* ctx);
// Sets the text position of the current level to (x, y) without writing:
// the next text object opened on the page starts there.
void doc_set_text_position(DocContext* ctx, float x, float y);
void doc_begin_contents(DocContext* ctx);
void doc_end_contents(DocContext* ctx);
void doc_write_procset(DocContext* ctx);
int32_t doc_page_tree_node_next(DocContext* ctx);
int32_t doc_page_tree_node_of(DocContext* ctx, int32_t position);
void doc_grow_page_ids(DocContext* ctx);

// Foreign objects: raw object texts that another module (the raw copier,
// page import) writes under ids of this document.
// Makes id usable: the offset table holds it and the last id is at least id
// (ids taken this way start unwritten).  1, or 0 when memory runs out.
int obj_take_id(DocContext* ctx, int32_t id);
// Records the current output position as the offset of id (taking it when
// needed); the caller then writes the object's whole text ("N G obj" through
// "endobj") with out_write.  1, or 0 when memory runs out.
int obj_begin_foreign(DocContext* ctx, int32_t id);
// Appends a page object (written by the caller) to the page list.  1, or 0
// when memory runs out.
int doc_append_page(DocContext* ctx, int32_t id);
// The state of a document before a page is copied into it through the
// foreign-object entries, so that a copy that fails part of the way can be
// taken back (doc_rewind).
struct DocMark {
    int64_t position;       // output position
    int32_t last_id;
    int32_t page_count;
    int32_t group_index;    // page-tree grouping
    int32_t pages_in_group;
    int32_t first_node;
};
void doc_mark(DocContext* ctx, DocMark* mark);
// Takes back what the foreign-object entries, obj_new_id and
// doc_page_tree_node_next did since the mark: the pages appended since are
// off the page list and the page tree, every id written since is unwritten
// again and the output's bytes since the mark are dropped (out_rewind).
// 1 when the document is exactly as at the mark: the ids taken since are
// free again, so numbering goes on as if nothing had been copied.  0 when
// the bytes could not be taken back (see out_rewind): they stay in the file
// unreferenced, and the ids taken since stay taken but unwritten, so that
// doc_close writes them as null objects.  Nothing else is undone: the
// caller must not have used other entries since the mark.
int doc_rewind(DocContext* ctx, const DocMark* mark);
// Bounds the output buffer of a document that copies large amounts of raw
// text: it is written out whenever it holds more than a few megabytes.
void out_bound_buffer(DocContext* ctx);
// Writes the output buffer of a document to its file whenever it is full
// (as the "heavy" flush setting does), so that it keeps its first size.
void out_flush_when_full(DocContext* ctx);
void doc_grow_queued_objects(DocContext* ctx);
// Queues a finished object text under its printed number (copied).
void doc_queue_object(DocContext* ctx, int32_t number, const char* text, size_t length);

// Resource merging for pages of existing files.  Texts are NUL-terminated and
// owned by the caller; results that can grow are returned as new blocks from
// the document's allocator (the caller frees them with doc_free).
int obj_resolve_key_value(DocContext* ctx, const char* text, char** out, const char* key);
char* obj_merge_procset(DocContext* ctx, const char* procset_text);
// Null also for a text without a complete dictionary (nothing to merge into).
char* obj_merge_resources(DocContext* ctx, const char* resources_text);
