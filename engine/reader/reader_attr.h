// reader_attr: how the reader's page walk reads an inheritable attribute of
// a page-tree node or page (/Resources, /MediaBox, /CropBox, /Rotate): of
// its kind, null, of another kind, one readers take differently, or one
// that does not read.  Not part of the reader's interface.
//
// Ownership: AttrRead::text comes from the document's allocator; the caller
// frees it with doc_free.
#pragma once
#include <cstdint>

#include "engine/core/doc.h"

namespace reader_text {

// What the value of an inheritable attribute (/Resources, a box, /Rotate)
// reads as.  Readers skip a value of the wrong kind, but not all in the
// same way: every one of them takes a /Resources that is no dictionary (a
// stream's included) for none and inherits the node's; for a box or
// /Rotate some inherit from above where others fall back to the default
// (a US Letter box, no crop, no rotation), and a null reached through a
// reference is such a value too.
enum class Reads : uint8_t {
    kAbsent,    // null written in place (or, for /Resources, any null): the key is not there
    kGood,      // the attribute's own kind
    kWrong,     // another kind: readers agree only where nothing is inherited from above
    kDisputed,  // readers take it differently whatever lies above (a real /Rotate, a box of five numbers)
    kLost,      // a reference to an object the table lists that does not read
};

enum class Attr { kResources, kBox, kRotate };

// An attribute's value read: its kind, and for kGood a new text of the
// value (the dictionary, the array, the integer) with a box's numbers.
struct AttrRead {
    Reads reads = Reads::kWrong;
    char* text = nullptr;
    double box[4] = {0, 0, 0, 0};
};

// Reads the value v of an attribute.  With `whole`, a dictionary of an
// object counts only when it reads whole (closed in its own kind, nothing
// but "endobj" after it); without, it serves as it reads (the page's own
// resources, whose object the copier judges).  Without `keep`, a box or
// rotation is only judged: no text is made and a box's numbers are not
// read (a page's own value, which its text keeps).
AttrRead read_attribute(DocContext* ctx, Attr attr, const char* v, bool whole, bool keep = true);

}  // namespace reader_text
