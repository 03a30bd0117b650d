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
// /Rotate some inherit from above where others take the entry as they can
// (a box's first four numbers) or fall back to the default (a US Letter
// box, no crop, no rotation), and a null reached through a reference is
// such a value too.  The page walk compares the two readings per page
// (AttrReading).
enum class Reads : uint8_t {
    kAbsent,    // null written in place (or, for /Resources, any null): the key is not there
    kGood,      // the attribute's own kind
    kWrong,     // another kind: readers agree only where both readings give the same
    kDisputed,  // a box of more than four numbers (judged as kWrong, its first four taken by some),
                // a real /Rotate or one that is no multiple of 90 (readers round it differently)
    kLost,      // a reference to an object the table lists that does not read
};

enum class Attr { kResources, kBox, kRotate };

// What a reader that takes the nearest entry of a box or /Rotate takes where
// that entry is of the wrong kind (a reader that passes such an entry over
// takes the nearest value of the attribute's kind above it instead, or the
// default: a US Letter media box, the media box for the crop box, no
// rotation).
enum class Nearest : uint8_t {
    kSame,      // the nearest entry is of its kind, or there is none: both readers take the same
    kDefault,   // the default: a box that is no array or is empty, a /Rotate that is no number
    kBox,       // a box: the array's first four elements, any that is no number as 0 (AttrRead::box)
};

// An attribute's value read: its kind, and for kGood a new text of the
// value (the dictionary, the array, the integer).  For a box, its first
// four elements (any that is no number, or missing, as 0), whatever its
// kind; for a /Rotate integer, its degrees.
struct AttrRead {
    Reads reads = Reads::kWrong;
    char* text = nullptr;
    double box[4] = {0, 0, 0, 0};
    int64_t degrees = 0;
    // For a box or /Rotate not of its kind (kWrong, kDisputed): what a
    // reader that takes the nearest entry takes.
    Nearest near = Nearest::kDefault;
    // A /Rotate that is a real or an integer no multiple of 90 (kDisputed):
    // every reader takes it (a real too, where it passes over what is no
    // integer), each rounding it its own way.
    bool taken_disputed = false;
};

// Reads the value v of an attribute.  With `whole`, a dictionary of an
// object counts only when it reads whole (closed in its own kind, nothing
// but "endobj" after it); without, it serves as it reads (the page's own
// resources, whose object the copier judges).  Without `keep`, a box or
// rotation is only judged and its first numbers read: no text is made (a
// page's own value, which its text keeps).
AttrRead read_attribute(DocContext* ctx, Attr attr, const char* v, bool whole, bool keep = true);

// A box or /Rotate as the pages below some node of the tree read it, by
// both readings: the nearest value of its kind (the text a page that lacks
// one gets written in), and what a reader taking the nearest entry takes
// where that entry is of the wrong kind.
struct AttrReading {
    const char* text = nullptr;    // the nearest value of its kind (not owned), or null: the default
    double box[4] = {0, 0, 0, 0};  // that box's numbers
    int64_t degrees = 0;           // that rotation
    bool disputed = false;         // the nearest /Rotate number is a real or no multiple of 90
    Nearest near = Nearest::kSame;
    double near_box[4] = {0, 0, 0, 0};

    // Something above gives the pages below a value or an entry of the
    // attribute (a page whose /Parent reads as none would lose it).
    bool given() const { return text || disputed || near != Nearest::kSame; }
};

// One level further down: the level's own value r (kAbsent: none; kLost is
// the caller's to refuse), whose text, for a value of its kind, is `text`.
void reading_step(AttrReading& g, const AttrRead& r, const char* text);

// Whether the two readings give a page the same media box, crop box and
// rotation (a crop box clipped to the media box; one outside it gives the
// media box).  A /Rotate readers round differently never agrees.
bool readings_agree(const AttrReading& media, const AttrReading& crop, const AttrReading& rotate);

}  // namespace reader_text
