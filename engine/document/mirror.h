// mirror: the source mirror, an engine document over a source opened
// through the object model.  It holds the source's document information
// (read by ZorvoPdfDocument::GetInfo, also kept in the source record's
// information strings), its numbering (object number base = listed size - 1,
// catalog and information object numbers), its /ID and, for an encrypted
// source, its file key and /Encrypt object number.  The source record (rd)
// holds the file name and size, the offset (counted from the header, as the
// file's cross-reference counts it) and generation of every object stored in
// the file (not of those inside object streams), the offset of
// the newest cross-reference section, and the texts of the catalog and of
// the page-tree root, written with their source object numbers.  Page texts
// are not recorded (page count 0).
//
// The mirror opens the source for writing only when it is closed after a
// caller drew on it (overlay.h): the update is then appended through the
// guarded append, which leaves the original bytes as they were when
// anything fails.  Opening and closing without drawing leaves the file byte
// for byte unchanged.
//
// Ownership: the caller owns the mirror and ends it with import_close_mirror;
// texts in it are copies it owns.  The PDFDoc stays the caller's.
// Failure values: import_open_mirror gives null when the document is not
// open or memory runs out; import_dict_string gives null for an absent or
// non-string entry.
#pragma once

struct DocContext;
class PDFDoc;
class Dict;

DocContext* import_open_mirror(PDFDoc* doc);
// Writes the update when the source was changed, then deletes the mirror
// (null is ignored).  1 when nothing had to be written or the update was
// written whole; -1 when it failed (the file holds its original bytes),
// with the reason (a fixed text) in *why when why is given.
int import_close_mirror(DocContext* ctx, PDFDoc* doc, const char** why = nullptr);

// A string entry of a dictionary as a text allocated from ctx: plain 8-bit
// text up to its first zero byte, or, for UTF-16BE text (beginning FE FF),
// every two-byte unit up to the first 00 00 unit (an odd last byte is
// dropped) followed by two zero bytes, so no character is cut.
char* import_dict_string(DocContext* ctx, Dict* dict, const char* key);
