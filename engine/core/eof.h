// eof: the file header and everything after the last page (information,
// page tree, catalog, outlines, queued page objects, /Encrypt, xref, trailer).
//
// Ownership: nothing is allocated that outlives a call; the texts of the
// source record (catalog, page-tree root) are read, never kept.  Failure
// values: the writers return nothing (out_write_page_tree gives the id of
// the root node, 0 for a bad document); a failed write is latched in the
// output buffer and makes doc_close return -1, so an incomplete file never
// appears under its name.
#pragma once
#include <cstdint>

struct DocContext;

// Six bytes the engine writes after "%PDF-1.x " in every file; the last is CR.
extern const unsigned char OUT_HEADER_MARK[6];

void out_write_header(DocContext* ctx);
void out_finish_new_file(DocContext* ctx);
void out_finish_rewritten_file(DocContext* ctx);
int32_t out_write_page_tree(DocContext* ctx, int32_t parent, const int32_t* nodes,
                            const int32_t* pages, int32_t count);
int32_t out_write_page_tree_rewrite(DocContext* ctx, int32_t parent_number, const int32_t* nodes,
                                    const int32_t* pages, int32_t count);
void out_write_pages_node(DocContext* ctx, int32_t id, int32_t parent, const int32_t* kids,
                          int32_t nkids, int32_t count);
void doc_rewrite_catalog_pages(DocContext* ctx, int32_t number);
void doc_write_update_xref(DocContext* ctx, int64_t info_offset, int64_t catalog_offset, int64_t xref_offset);
