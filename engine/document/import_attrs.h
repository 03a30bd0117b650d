// import_attrs: what a copied page shows for the attributes it may inherit
// from its page-tree nodes (/Resources, /MediaBox, /CropBox, /Rotate), as
// readers read them, and what the copy writes into the page for them.
//
// Null, a reference to a null object, to object 0 or to a number the file
// does not hold, is no entry (for a box or /Rotate, such a reference is a
// value of the wrong kind, as some readers take it).  A value of the wrong
// kind (a /Resources that is no dictionary, a box that is no array of four
// numbers, a /Rotate that is no integer) is never what the page shows.
// For /Resources every reader passes it and inherits from the nodes above
// (where none gives any, the page has none, as it would with no entry,
// and is copied so).  For the boxes and /Rotate readers differ: some pass
// it and inherit from above, others take the nearest entry and give the
// default for it (US Letter, the media box, no rotation; of an array the
// first four elements, any that is no number as 0).  Where the two
// readings give the same page, the copy writes it; where they differ, the
// page fails with the reason.  A page whose /Parent leads to no node
// (none, null, an object that is no dictionary) is seen by readers that
// walk the tree from its root with what its nodes hand down, by readers
// that follow /Parent with nothing above it: it is copied where it needs
// nothing from above, else it fails.  A value of the right kind, and an
// entry a page lacks, give what they always gave.
//
// Cost: what one value reads as is decided once per object per open
// source, and what a node hands down (its own entries over its ancestors')
// once per node, kept in the source's client record (PDFDoc), so a page
// costs its own entries and one look-up, however deep the tree and however
// many pages share a node or a value.  A value's check stops as soon as its
// kind is known: an array of five elements is no box, whatever follows.
//
// Ownership: the record hangs off the source document and is freed with
// it; nothing else is kept past the call.  Failure values: see
// ImportPageAttrs::failure.
#pragma once

#include <cstdint>

#include "engine/filelayer/catalog.h"

class Dict;
class Object;
class PDFDoc;

// Keys, in the order of the flags below.
enum ImportInheritedKey { kAttrResources, kAttrMediaBox, kAttrCropBox, kAttrRotate, kAttrCount };

struct ImportPageAttrs {
    // Per key: the page's own entry is written as it stands.  False for an
    // entry the page lacks, holds as null, or holds of the wrong kind: the
    // copy then writes the value below (when there is one) in its place.
    bool own[kAttrCount] = {true, true, true, true};
    // The values written where the page's own entry is not.
    Dict* resources = nullptr;  // the page's resources (no entry when null)
    PDFRectangle media;         // always written
    bool cropped = false;       // a crop box is written
    PDFRectangle crop;
    int rotate = 0;             // written when not 0
    // Null when the page may be copied; else why it may not: an attribute
    // names an object the file does not give whole, or readers differ on
    // what the page shows.
    const char* failure = nullptr;
};

// Whether reference num gen, fetched as `fetched`, names an object the page
// needs that the file does not give whole (the page copier's rule).
using ImportLostObject = bool (*)(void* self, int num, int gen, const Object& fetched);

// Reads the attributes of page `page_dict` (the page `pg` of the catalog
// of `source`) up its /Parent chain, as far as the catalog reads the tree.
void import_page_attrs(PDFDoc* source, Dict* page_dict, const Page* pg, ImportLostObject lost, void* self,
                       ImportPageAttrs* out);

// The work import_page_attrs did for `source` so far (for tests): values
// read through a reference and judged, array elements looked at by those
// judgements and by those of direct values, and nodes whose inheritance
// was worked out.
struct ImportAttrWork {
    int64_t values_judged = 0;
    int64_t elements_read = 0;
    int64_t nodes_walked = 0;
};
ImportAttrWork import_attr_work(const PDFDoc* source);
