// annot: annotations of the open page: text notes, file attachments and
// links to a page of this document, to a page of another PDF, to a URI, or
// launching a file.  Each carries a copy of the document's border settings
// from when it was added.  At the page end the page object gets an /Annots
// array, then every annotation object is written, then the embedded file of
// every attachment.
//
// Ownership: nodes and their texts are allocated through the document and
// freed at the page end (or with the document); the caller keeps its texts.
// Failure values: the adding entries return 1, or 0 when refused with no node
// added: a bad document, a missing file name or URI, an icon or destination
// text that is not one of the known words, an attachment whose file cannot
// be read now, a link to a page below 1, or memory running out.
#pragma once
#include <cstdint>
#include <string>

#include "engine/content/content.h"

struct DocContext;

// Local links to pages beyond this number go to this page: the page-id table
// must hold one entry per page up to the target.
constexpr int32_t ANNOT_MAX_LINK_PAGE = 1000000;

int annot_add_text_note(DocContext* ctx, float llx, float lly, float urx, float ury, const char* contents,
                        const char* title, const char* icon, int open);
int annot_add_file_attachment(DocContext* ctx, float llx, float lly, float urx, float ury, const char* file_name,
                              const char* description, const char* author, const char* mime_type,
                              const char* icon);
int link_add_local_page(DocContext* ctx, float llx, float lly, float urx, float ury, int32_t page,
                        const char* dest);
int link_add_remote_pdf(DocContext* ctx, float llx, float lly, float urx, float ury, const char* file_name,
                        int32_t page, const char* dest);
int link_add_uri(DocContext* ctx, float llx, float lly, float urx, float ury, const char* uri);
int link_add_launch(DocContext* ctx, float llx, float lly, float urx, float ury, const char* file_name);

// Border settings for annotations added afterwards (document or page scope).
// style: "solid", "dashed" or null (solid); another text keeps the style.
void annot_set_border_style(DocContext* ctx, const char* style, float width);
void annot_set_border_color(DocContext* ctx, float r, float g, float b);
void annot_set_border_dash(DocContext* ctx, float on, float off);
void annot_border_defaults(DocContext* ctx);

void annot_list_append(DocContext* ctx, AnnotationNode* node);
void annot_list_clear(DocContext* ctx);
void annot_list_free(DocContext* ctx);
// Appends "/Annots[...] " to the page object's text, giving each node its id.
void annot_write_annots_array(DocContext* ctx, std::string& page_text);
// Writes every annotation object, then the embedded files.
void annot_write_objects(DocContext* ctx);
void annot_write_border(DocContext* ctx, const AnnotationNode* node);
// Adds the open page's annotations to the text of a page object of an
// existing file, each with a new id (written afterwards by
// annot_write_objects): into its /Annots array, in place of a reference to
// an array object (whose elements are read from the source), or as a new
// /Annots key.  A new block from the document's allocator (the caller frees
// it with doc_free), or null with nothing changed when the text holds no
// complete dictionary or its /Annots value is no array.
char* annot_merge_into_page(DocContext* ctx, const char* page_text);
