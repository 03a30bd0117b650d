// obj: object ids and offsets, pages, content streams and the queue of page
// objects written at the end of the file.
//
// Ids are handed out from 1; the printed object number is number_base + id.
// Page entries return nothing; failures raise errors that are not reported.
#pragma once
#include <cstddef>
#include <cstdint>

struct DocContext;

int32_t obj_new_id(DocContext* ctx);
int32_t obj_begin(DocContext* ctx, int32_t id);

void doc_begin_page(DocContext* ctx, float width, float height);
void doc_begin_page_at(DocContext* ctx, float width, float height, int32_t position);
void doc_end_page(DocContext* ctx);
void doc_finish_page(DocContext* ctx);
void doc_begin_contents(DocContext* ctx);
void doc_end_contents(DocContext* ctx);
void doc_write_procset(DocContext* ctx);
int32_t doc_page_tree_node_next(DocContext* ctx);
int32_t doc_page_tree_node_of(DocContext* ctx, int32_t position);
void doc_grow_page_ids(DocContext* ctx);
void doc_grow_queued_objects(DocContext* ctx);
// Queues a finished object text under its printed number (copied).
void doc_queue_object(DocContext* ctx, int32_t number, const char* text, size_t length);

// Resource merging for pages of existing files.  Texts are NUL-terminated and
// owned by the caller; results that can grow are returned as new blocks from
// the document's allocator (the caller frees them with doc_free).
int obj_resolve_key_value(DocContext* ctx, const char* text, char** out, const char* key);
char* obj_merge_procset(DocContext* ctx, const char* procset_text);
char* obj_merge_resources(DocContext* ctx, const char* resources_text);
