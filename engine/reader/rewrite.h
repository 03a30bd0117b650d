// rewrite: an existing PDF file opened for rewriting (mode 1), drawing on its
// pages, and the incremental update written when it is closed.
//
// The file is read with the engine's reader (desktop variant: an encrypted
// file opens when the owner or user password stored in the document passes
// the Standard security handler's test, and everything new is then encrypted
// with the file's key).  Nothing is written into the file before the
// close: the open makes a private copy of the file in its folder through the
// guarded update (engine/core/out_append.h), everything the document writes
// while pages are drawn goes to that copy, and doc_close writes the update
// (new objects, the objects written again, the page-tree root, the
// information object, a cross-reference section and a trailer with /Prev)
// and puts the copy in the file's place with one rename.  After a crash or
// kill at any moment the file is what was read or the complete update;
// doc_close returns -1 (and the file keeps its bytes) when the update could
// not be written completely or the file changed meanwhile.  A document
// closed with nothing drawn still gets an update (the information object
// and the page-tree root written again, a cross-reference section and a
// trailer).
//
// Accepted headers: "%PDF-1.2", "%PDF-1.3", "%PDF-1.4" (any case), or
// "%PDF-1.5" followed by the header mark of this engine (a file it wrote as
// version 1.5).  Another producer's 1.5 file, and 1.1, 1.6 or later, are
// refused (-1) without being touched.  A file whose cross-reference data is
// a stream (no classic table) is refused by the reader (-1).
//
// Ownership: the document belongs to the caller (doc_close / doc_delete).
// Failure values: reader_open_for_rewrite -1 (nothing left open, the scope
// back at object); the constructors null (the document deleted); the
// overlay entries 0 when refused (nothing written).
#pragma once

struct DocContext;

// Opens file_name for rewriting: 1, or -1 on any failure (a file the caller
// may read but not write, and one that cannot be replaced as a whole, see
// out_append.h, among them: it is refused here, not at the close).
int reader_open_for_rewrite(DocContext* ctx, const char* file_name);
// Why the last reader_open_for_rewrite (or constructor) of the calling
// thread failed, as a short lower-case text; null after a success.
const char* reader_rewrite_refusal();
// A new document opened for rewriting, or null.
DocContext* reader_new_for_rewrite(const char* file_name);
// The same for an encrypted file: the passwords (each cut to 32 characters;
// null counts as empty) are stored before the file's password test.
DocContext* reader_new_for_rewrite_passwords(const char* file_name, const char* owner_password,
                                             const char* user_password);

// Begins drawing on page `index` (from 0) of a file opened for rewriting:
// the page's crop box (else its media box) becomes the job page box and the
// page size, its /Rotate the drawn-page rotation; the page's own contents
// are wrapped in a "q" stream before and a "Q" stream after them, and a new
// content stream is left open.  1, or 0 when refused (a bad document, not
// opened for rewriting, a page already open, an index outside the pages,
// or a page the drawing could not be shown on: resources that cannot be
// read, contents that cannot take the new streams; nothing is written then).
// A page without a box that reads is taken as US Letter (612 x 792), and
// its /Rotate, directly or through a reference, as the page walk reads it.
int reader_begin_page_overlay(DocContext* ctx, int index);
// Why the last reader_begin_page_overlay of the calling thread refused a
// page it could not draw on, as a short lower-case text; null otherwise.
const char* reader_overlay_refusal();
// Ends the drawing and writes the page again: /Contents as an array with the
// overlay's streams before and after the old contents, new annotations in
// /Annots, the resources the new content uses merged into the page's
// resources (an indirect resources dictionary or sub-dictionary is written
// again).  1, or 0 when no overlay of that page is open.
int reader_end_page_overlay(DocContext* ctx, int index);
