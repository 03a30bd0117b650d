// What a copied page shows for the attributes it may inherit, read up its
// /Parent chain the way readers read them (import_attrs.h).
#include "engine/document/import_attrs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/filelayer/array.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/lexer.h"
#include "engine/filelayer/object.h"
#include "engine/filelayer/xref.h"

namespace {

const char* const kKeys[kAttrCount] = {"Resources", "MediaBox", "CropBox", "Rotate"};

// US Letter: the media box of a page no node gives one.
const PDFRectangle kLetter(0, 0, 612, 792);

bool has_key(Dict* d, const char* key) {
    for (int i = 0; i < d->getLength(); ++i)
        if (std::strcmp(d->getKey(i), key) == 0) return true;
    return false;
}

// The kind every reader takes for the key.
bool right_kind(int key, const Object& v) {
    switch (key) {
    case kAttrResources:
        return v.isDict();
    case kAttrRotate:
        return v.isInt();
    default: {
        if (!v.isArray() || v.arrayGetLength() != 4) return false;
        for (int i = 0; i < 4; ++i) {
            Object n;
            if (!v.arrayGet(i, &n)->isNum()) return false;
        }
        return true;
    }
    }
}

// A box as a reader that takes the nearest entry reads it: the first four
// elements of an array, any that is no number (or missing) as 0; false
// when that box is empty or the value is no array (the reader's default
// then stands).
bool nearest_box(const Object& v, PDFRectangle* box) {
    if (!v.isArray()) return false;
    double c[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < v.arrayGetLength(); ++i) {
        Object n;
        if (v.arrayGet(i, &n)->isNum()) c[i] = n.getNum();
    }
    *box = PDFRectangle(std::min(c[0], c[2]), std::min(c[1], c[3]), std::max(c[0], c[2]), std::max(c[1], c[3]));
    return box->x1 < box->x2 && box->y1 < box->y2;
}

bool holds_malformed_number(const Object& v) {
    if (Lexer::isMalformedNumber(v)) return true;
    if (!v.isArray()) return false;
    for (int i = 0; i < v.arrayGetLength(); ++i)
        if (Lexer::isMalformedNumber(*v.getArray()->peekNF(i))) return true;
    return false;
}

bool same_box(const PDFRectangle& a, const PDFRectangle& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

// A crop box clipped to the media box; one outside it leaves the media box.
PDFRectangle clipped(const PDFRectangle& c, const PDFRectangle& m) {
    PDFRectangle r(std::max(c.x1, m.x1), std::max(c.y1, m.y1), std::min(c.x2, m.x2), std::min(c.y2, m.y2));
    return (r.x1 < r.x2 && r.y1 < r.y2) ? r : m;
}

int normalised_rotation(long long v) { return static_cast<int>(((v % 360) + 360) % 360); }

}  // namespace

void import_page_attrs(XRef* xref, Dict* page_dict, const Page* pg, int max_depth, ImportLostObject lost, void* self,
                       ImportPageAttrs* out) {
    *out = ImportPageAttrs{};
    out->resources = pg->getResourceDict();
    out->media = *pg->getMediaBox();
    out->cropped = pg->isCropped();
    out->crop = *pg->getCropBox();

    // Per key: the nearest level whose value is of the right kind (-1: none),
    // the nearest level with an entry that is not null, and its value.
    int right[kAttrCount] = {-1, -1, -1, -1};
    int nearest[kAttrCount] = {-1, -1, -1, -1};
    Object nearest_value[kAttrCount];
    bool present[kAttrCount];
    long long right_rotate = 0;
    for (int k = 0; k < kAttrCount; ++k) present[k] = has_key(page_dict, kKeys[k]);

    Object node;  // the node being read (level > 0)
    Dict* d = page_dict;
    int left = kAttrCount;
    for (int level = 0; d && left > 0 && level <= max_depth; ++level) {
        for (int k = 0; k < kAttrCount; ++k) {
            if (right[k] >= 0) continue;
            Object raw, v;
            if (d->lookupNF(kKeys[k], &raw)->isNull()) continue;
            if (raw.isRef()) {
                xref->fetch(raw.getRefNum(), raw.getRefGen(), &v);
                // The page would be written without the attribute (blank,
                // or another size) as though the file said so.
                if (lost(self, raw.getRefNum(), raw.getRefGen(), v)) {
                    out->failure = "an attribute of the page names an object the file does not give whole";
                    return;
                }
            } else {
                raw.copy(&v);
            }
            // A token that begins like a number but is none ("--792"):
            // readers differ on what it stands for.
            if (holds_malformed_number(v)) {
                out->failure = "an attribute of the page holds a token that readers read differently";
                return;
            }
            if (nearest[k] < 0) {
                nearest[k] = level;
                v.copy(&nearest_value[k]);
            }
            if (right_kind(k, v)) {
                right[k] = level;
                if (k == kAttrRotate) right_rotate = v.getInt();
                --left;
            }
        }
        Object up;
        d->lookupNF("Parent", &up);
        if (!up.isRef()) break;
        xref->fetch(up.getRefNum(), up.getRefGen(), &node);
        d = node.isDict() ? node.getDict() : nullptr;
    }
    for (int k = 0; k < kAttrCount; ++k) out->own[k] = present[k] && right[k] == 0;

    // Resources of the wrong kind where no node above gives any: the page
    // has none, and readers differ on content drawn without them (some
    // show no text, others text in a font of their own).
    if (nearest[kAttrResources] >= 0 && right[kAttrResources] < 0) {
        out->failure = "its /Resources is no dictionary, and no node above gives the page any";
        return;
    }

    // The readings differ only where the nearest entry is of the wrong kind.
    auto wrong_nearest = [&](int k) { return nearest[k] >= 0 && nearest[k] != right[k]; };
    if (wrong_nearest(kAttrMediaBox)) {
        PDFRectangle m;
        if (!nearest_box(nearest_value[kAttrMediaBox], &m)) m = kLetter;
        if (!same_box(m, out->media)) {
            out->failure = "its /MediaBox is of the wrong kind, and readers differ on the page's size";
            return;
        }
    }
    if (wrong_nearest(kAttrCropBox)) {
        PDFRectangle c;
        if (nearest_box(nearest_value[kAttrCropBox], &c))
            c = clipped(c, out->media);
        else
            c = out->media;
        if (!same_box(c, out->crop)) {
            out->failure = "its /CropBox is of the wrong kind, and readers differ on what the page shows";
            return;
        }
    }
    // /Rotate: an integer; a reader that takes the nearest entry takes a
    // real's whole part and gives any other kind no rotation.
    // The rotation of the path the page is reached by (a page named from
    // two places has each path's); where an entry of the wrong kind stands
    // nearest, the integer above it, which one reading takes.
    out->rotate = pg->getRotate();
    if (wrong_nearest(kAttrRotate)) {
        const int taken = right[kAttrRotate] >= 0 ? normalised_rotation(right_rotate) : 0;
        out->rotate = taken;
        const Object& n = nearest_value[kAttrRotate];
        int other = 0;
        if (n.isReal() && n.getReal() > -1e9 && n.getReal() < 1e9)
            other = normalised_rotation(static_cast<long long>(n.getReal()));
        if (other != taken) {
            out->failure = "its /Rotate is of the wrong kind, and readers differ on the page's rotation";
            return;
        }
    }
}
