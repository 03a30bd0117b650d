// import_attrs: what a copied page shows for the attributes it may inherit
// from its page-tree nodes (/Resources, /MediaBox, /CropBox, /Rotate), as
// readers read them, and what the copy writes into the page for them.
//
// A value of the wrong kind (a /Resources that is no dictionary, a box that
// is no array of four numbers, a /Rotate that is no integer; a reference to
// an object the file says is absent counts as its null) is never what the
// page shows.  For /Resources every reader passes it and inherits from the
// nodes above (where none gives any, readers differ on content drawn
// without resources, and the page fails).  For the boxes and /Rotate readers differ: some pass it and
// inherit from above, others take the nearest entry and give the default
// for it (US Letter, the media box, no rotation; of an array the first four
// elements, any that is no number as 0).  Where the two readings give the
// same page, the copy writes it; where they differ, the page fails with the
// reason.  A value of the right kind, and an entry a page lacks, give what
// they always gave.
//
// Ownership: nothing is kept past the call.  Failure values: see
// ImportPageAttrs::failure.
#pragma once

#include "engine/filelayer/catalog.h"

class Dict;
class Object;
class XRef;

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

// Reads the attributes of page `page_dict` (the page `pg` of the catalog)
// up its /Parent chain, at most `max_depth` levels.
void import_page_attrs(XRef* xref, Dict* page_dict, const Page* pg, int max_depth, ImportLostObject lost, void* self,
                       ImportPageAttrs* out);
