// outline: the bookmark tree of a document.
//
// Ownership: the entries and their titles belong to the document (copied,
// freed by outline_cleanup).  Failure values: outline_add returns 0 when it
// refuses an entry (no title, a parent that does not exist, memory running
// out); the writers write nothing for an empty tree.
#pragma once
#include <cstdint>
struct DocContext;

void outline_init(DocContext* ctx);
// Returns the 1-based index of the new entry, 0 when refused.
int32_t outline_add(DocContext* ctx, const char* title, int32_t parent, int open);
void outline_write_all(DocContext* ctx);
void outline_write_catalog_ref(DocContext* ctx);
void outline_write_item(DocContext* ctx, int32_t index);
void outline_cleanup(DocContext* ctx);
