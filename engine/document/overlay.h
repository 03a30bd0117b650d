// overlay: drawing on the pages of a source opened through the document
// class, inserting pages into it, and the incremental update that records
// such changes at the end of the source file.
//
// The engine document of an input (its source mirror, mirror.h) carries a
// record in its DOC_SLOT_MIRROR slot: the source's pages (object numbers,
// generations), the latest text of every page drawn on, the page being
// drawn on and the changed flag.  The page box's corner goes to the page
// defaults (page_box_left / page_box_bottom), from which items and stamps
// place their boxes.  Nothing reaches the source
// file before the input is closed: new objects wait in the mirror's output
// buffer, whose offsets count from the end of the file.  Closing a changed
// input appends them with the update (page tree, document information,
// catalog, cross-reference section, trailer) through a guarded append: the
// file is opened for writing only then, and any failed write, flush or close
// cuts the file back to its original length.
//
// Ownership: the record and every text in it belong to the mirror and are
// freed with it.  The PDFDoc stays the caller's.
// Failure values: import_begin_overlay / import_end_overlay 1, or 0 when
// refused with nothing drawn or written (no such page, a page open already,
// a source whose pages cannot be rewritten); import_write_update 1, or -1
// when the update could not be written (the file then holds its original
// bytes); the text editors 1 when they changed the text, 0 when the key is
// missing or the text holds no dictionary.
#pragma once
#include <cstdint>
#include <string>

struct DocContext;
class PDFDoc;

struct MirrorRecord {
    PDFDoc* doc;                 // the source (not owned)
    int32_t changed;             // set by every AddPage on the input
    int32_t unsupported;         // 1: the source cannot be updated (AES, pages without numbers)
    const char* unsupported_why; // why (fixed text) when unsupported is 1, else null
    int32_t source_pages;        // pages of the source's catalog
    int32_t* page_number;        // [1..source_pages] object number of each source page
    int32_t* page_gen;           //   and its generation
    char** page_text;            // [1..source_pages] latest rewritten text, null while untouched
    int32_t overlay_page;        // page drawn on (1-based), 0 none
    int32_t tree_cursor;         // catalog index of the source page the page tree met last
    uint8_t needs_line_end;      // the file does not end with CR or LF
    int32_t attrs_checked;       // 1: the pages' attributes were read (import_check_page_attrs)
    int32_t attrs_page;          // the first page that cannot be written again as it shows, 0 none
    const char* attrs_why;       //   and why (fixed text), else null
};

// The mirror's record, or null (bad document, no record attached).
MirrorRecord* mirror_record(DocContext* ctx);
// Makes and attaches the record for a source: page numbers, page list of
// the engine document (entries: object number - number base) and its groups
// of ten.  1, or 0 when memory runs out.
int mirror_attach_record(DocContext* ctx, PDFDoc* doc);

// Opens source page `page` (1-based) for drawing: the page box (crop box,
// else media box) becomes the job page, /Rotate the drawn-page rotation,
// and three content streams are made ("q " before the page's contents,
// "Q " after them, and an open one for the new content).
int import_begin_overlay(PDFDoc* doc, DocContext* ctx, int page);
// Ends the drawing and writes the page object again with the new content
// streams, annotations and resources.
int import_end_overlay(PDFDoc* doc, DocContext* ctx, int page);

// Whether every page of the source can be written again by the update as
// it shows (its inherited attributes read by page import's rule,
// import_attrs.h): 1, or 0 with the first page that cannot and why (fixed
// text) in *page and *why.  The verdict is made once per open source.
int import_check_page_attrs(DocContext* ctx, PDFDoc* doc, int32_t* page, const char** why);

// Writes the update (new page tree, information, catalog, cross-reference
// section and trailer) after the objects drawn since the source was opened,
// and appends all of it to the source file through the guarded append.
int import_write_update(DocContext* ctx, PDFDoc* doc);

// Writes a page (sub)tree over `count` entries of the page list; `parent`
// is the printed number of the parent node, -1 for the root.  The id of
// the tree's root.
int32_t import_write_page_tree(DocContext* ctx, PDFDoc* doc, long parent, const int32_t* nodes,
                               const int32_t* pages, int32_t count);
void import_write_pages_node(DocContext* ctx, int32_t id, long parent, const int32_t* kids, int32_t nkids,
                             int32_t count);
// Writes source page `index` (1-based, catalog order) again with /Parent
// naming the node printed as `node`.  1, or 0 when it cannot be fetched.
int import_rewrite_source_page(DocContext* ctx, PDFDoc* doc, int32_t index, long node);
// Writes the queued page object of a new page (id) with its /Parent set to
// `node`.  1, or 0 when no such page waits in the queue.
int import_rewrite_new_page(DocContext* ctx, int32_t id, long node);

// Inserts `insert` between blanks right behind `key` (a direct key of the
// text's outer dictionary, e.g. "/Resources").
int import_text_insert_after(DocContext* ctx, std::string* text, const char* key, const char* insert);
// Removes the direct key `key` of the outer dictionary; its value stays.
int import_text_remove_key(DocContext* ctx, std::string* text, const char* key);
// Removes the direct key and its value (a reference "N G R" as one value).
int import_text_remove_entry(DocContext* ctx, std::string* text, const char* key);

// The RC4 key of a source object of an encrypted source (the mirror's file
// key, number and generation); 0 when the source is not encrypted.
int import_object_key(DocContext* ctx, int32_t number, int32_t generation, uint8_t key[16]);
