// mirror: the source mirror, an engine document over a source opened
// through the object model.  It holds the source's document information
// (read by ZorvoPdfDocument::GetInfo), its numbering (object number base =
// listed size - 1, catalog and information object numbers), its /ID and, for
// an encrypted source, its file key.
//
// The mirror never opens the source for writing and writes nothing to it:
// opening and closing leaves the file byte for byte unchanged.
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
// Deletes the mirror (null is ignored).  The source is not touched.
void import_close_mirror(DocContext* ctx, PDFDoc* doc);

// A string entry of a dictionary as a text allocated from ctx: plain 8-bit
// text up to its first zero byte, or, for UTF-16BE text (beginning FE FF),
// every two-byte unit up to the first 00 00 unit (an odd last byte is
// dropped) followed by two zero bytes, so no character is cut.
char* import_dict_string(DocContext* ctx, Dict* dict, const char* key);
