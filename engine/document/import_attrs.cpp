// What a copied page shows for the attributes it may inherit, read up its
// /Parent chain the way readers read them (import_attrs.h).
#include "engine/document/import_attrs.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/filelayer/array.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/lexer.h"
#include "engine/filelayer/object.h"
#include "engine/filelayer/pdfdoc.h"
#include "engine/filelayer/xref.h"

namespace {

const char* const kKeys[kAttrCount] = {"Resources", "MediaBox", "CropBox", "Rotate"};

// US Letter: the media box of a page no node gives one.
const PDFRectangle kLetter(0, 0, 612, 792);

constexpr const char* kLost = "an attribute of the page names an object the file does not give whole";
constexpr const char* kMalformed = "an attribute of the page holds a token that readers read differently";
constexpr const char* kNoParent =
    "its /Parent names no page-tree node, and readers differ on what the page inherits";

// What one value of a key reads as.
struct ValueRead {
    enum State : uint8_t { kNone, kFail, kRight, kWrong };
    State state = kNone;
    const char* fail = nullptr;  // kFail: why the page cannot be copied
    long long rotate = 0;        // kRight /Rotate: the integer
    // A box as a reader that takes the nearest entry reads it (false: that
    // reader's default stands), and a /Rotate of the wrong kind so read.
    bool box_ok = false;
    PDFRectangle box;
    int other_rotate = 0;
};

// Per key, what a node hands down: its own entry over those above it.
struct KeyUp {
    int fail_depth = -1;          // levels up to the first failure met before a value of the right kind
    const char* fail = nullptr;
    bool has_nearest = false;     // an entry that is no null stands at the node or above
    bool nearest_right = false;   // ... and it is of the right kind
    ValueRead nearest;
    bool has_right = false;       // a value of the right kind stands at the node or above
    ValueRead right;
};

struct Handed {
    bool node = true;  // false: the reference names no dictionary
    KeyUp key[kAttrCount];
};

// An object under a reference; `key` tells the attribute a value was read
// for (a value's kind depends on it), 0 for a node.
struct RefKey {
    int num, gen, key;
    bool operator==(const RefKey& o) const { return num == o.num && gen == o.gen && key == o.key; }
};
struct RefKeyHash {
    size_t operator()(const RefKey& k) const {
        return std::hash<long long>()((static_cast<long long>(k.num) << 34) ^ (static_cast<long long>(k.gen) << 3) ^
                                      k.key);
    }
};

// What page import learnt of one open source: per referenced value and key
// its reading, per node what it hands down.  A rebuild of the table (which
// may give a number another object) starts it anew.
struct AttrRecord {
    bool rebuilt = false;
    std::unordered_map<RefKey, ValueRead, RefKeyHash> values;
    std::unordered_map<RefKey, Handed, RefKeyHash> nodes;
    ImportAttrWork work;
};

void release_record(void* p) { delete static_cast<AttrRecord*>(p); }

AttrRecord* record_of(PDFDoc* doc) {
    auto* r = static_cast<AttrRecord*>(doc->getClientRecord());
    if (r) return r;
    r = new (std::nothrow) AttrRecord;
    if (r) doc->setClientRecord(r, &release_record);
    return r;
}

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

// A token that begins like a number but is none ("--792"), as the value or
// among an array's elements, where readers could read a different value or
// a different number of elements.  The elements are looked at until five
// read: a reader that drops a malformed token after them still counts more
// than four, so that array is no box however its tail reads.
bool holds_malformed_number(const Object& v, int64_t* elements) {
    if (Lexer::isMalformedNumber(v)) return true;
    if (!v.isArray()) return false;
    const int n = v.arrayGetLength();
    for (int i = 0, sound = 0; i < n && sound < 5; ++i, ++sound) {
        ++*elements;
        if (Lexer::isMalformedNumber(*v.getArray()->peekNF(i))) return true;
    }
    return false;
}

int normalised_rotation(long long v) { return static_cast<int>(((v % 360) + 360) % 360); }

ValueRead judge(const Object& v, int key, int64_t* elements) {
    ValueRead r;
    if (holds_malformed_number(v, elements)) {
        r.state = ValueRead::kFail;
        r.fail = kMalformed;
        return r;
    }
    if (right_kind(key, v)) {
        r.state = ValueRead::kRight;
        if (key == kAttrRotate) r.rotate = v.getInt();
        return r;
    }
    r.state = ValueRead::kWrong;
    if (key == kAttrMediaBox || key == kAttrCropBox) r.box_ok = nearest_box(v, &r.box);
    // A reader that takes the nearest /Rotate takes a real's whole part and
    // gives any other kind no rotation.
    if (key == kAttrRotate && v.isReal() && v.getReal() > -1e9 && v.getReal() < 1e9)
        r.other_rotate = normalised_rotation(static_cast<long long>(v.getReal()));
    return r;
}

struct Reading {
    XRef* xref;
    AttrRecord* rec;
    ImportLostObject lost;
    void* self;

    // What entry `raw` of attribute `key` reads as; a referenced value once
    // per object.
    ValueRead value(const Object& raw, int key) {
        if (raw.isNull()) return ValueRead();
        if (!raw.isRef()) return judge(raw, key, &rec->work.elements_read);
        const RefKey k{raw.getRefNum(), raw.getRefGen(), key};
        if (auto it = rec->values.find(k); it != rec->values.end()) return it->second;
        Object v;
        xref->fetch(k.num, k.gen, &v);
        ++rec->work.values_judged;
        ValueRead r;
        if (lost(self, k.num, k.gen, v)) {
            // The page would be written without the attribute (blank, or
            // another size) as though the file said so.
            r.state = ValueRead::kFail;
            r.fail = kLost;
        } else if (key == kAttrResources && v.isNull()) {
            // Resources through a reference to null (or to an object the
            // file does not hold) are no entry to every reader; a box or
            // /Rotate so given some readers take for a value of the wrong
            // kind, and inherit nothing.
        } else {
            r = judge(v, key, &rec->work.elements_read);
        }
        rec->values.emplace(k, r);
        return r;
    }

    // A level's own entries.
    void own(Dict* d, ValueRead out[kAttrCount]) {
        for (int k = 0; k < kAttrCount; ++k) {
            Object raw;
            out[k] = value(*d->lookupNF(kKeys[k], &raw), k);
        }
    }

    // A level's own entries over what stands above it.
    static void combine(const ValueRead own[kAttrCount], const Handed& above, Handed* out) {
        for (int k = 0; k < kAttrCount; ++k) {
            KeyUp& r = out->key[k];
            const ValueRead& v = own[k];
            if (v.state == ValueRead::kFail) {
                r = KeyUp();
                r.fail_depth = 0;
                r.fail = v.fail;
            } else if (v.state == ValueRead::kRight) {
                r = KeyUp();
                r.has_nearest = r.nearest_right = r.has_right = true;
                r.nearest = r.right = v;
            } else {
                r = above.key[k];
                if (r.fail) ++r.fail_depth;
                if (v.state == ValueRead::kWrong) {
                    r.has_nearest = true;
                    r.nearest_right = false;
                    r.nearest = v;
                }
            }
        }
    }

    // What the node `start` hands down, worked out once per node: the chain
    // of nodes above it is read up to the first whose answer is known, a
    // node met again (a /Parent cycle: going round again adds nothing) or
    // as many levels as the catalog reads of the tree, then answered from
    // the top down.
    const Handed* handed(Ref start) {
        if (auto it = rec->nodes.find({start.num, start.gen, 0}); it != rec->nodes.end()) return &it->second;
        std::vector<std::pair<Ref, Object>> chain;
        std::unordered_map<RefKey, size_t, RefKeyHash> index;
        const Handed* above = nullptr;
        size_t cycle_at = SIZE_MAX;
        Ref cur = start;
        for (;;) {
            const RefKey key{cur.num, cur.gen, 0};
            if (auto it = rec->nodes.find(key); it != rec->nodes.end()) {
                above = &it->second;
                break;
            }
            if (auto it = index.find(key); it != index.end()) {
                cycle_at = it->second;
                break;
            }
            if (chain.size() >= static_cast<size_t>(Catalog::kMaxTreeDepth)) break;
            Object node;
            xref->fetch(cur.num, cur.gen, &node);
            if (!node.isDict()) break;
            index.emplace(key, chain.size());
            chain.emplace_back(cur, std::move(node));
            Object up;
            if (!chain.back().second.getDict()->lookupNF("Parent", &up)->isRef()) break;
            cur = up.getRef();
        }
        if (chain.empty()) {
            Handed none;
            none.node = false;
            return &rec->nodes.emplace(RefKey{start.num, start.gen, 0}, none).first->second;
        }
        rec->work.nodes_walked += static_cast<int64_t>(chain.size());
        ValueRead own_values[kAttrCount];
        Handed top;
        if (above) {
            top = *above;
        } else if (cycle_at != SIZE_MAX) {
            // Above the last node stand the nodes from the one it names
            // again down to the one before it.
            for (size_t m = chain.size() - 1; m-- > cycle_at;) {
                own(chain[m].second.getDict(), own_values);
                Handed h;
                combine(own_values, top, &h);
                top = h;
            }
        }
        const Handed* result = nullptr;
        for (size_t i = chain.size(); i-- > 0;) {
            own(chain[i].second.getDict(), own_values);
            Handed h;
            combine(own_values, result ? *result : top, &h);
            result = &rec->nodes.insert_or_assign(RefKey{chain[i].first.num, chain[i].first.gen, 0}, h).first->second;
        }
        return result;
    }
};

bool same_box(const PDFRectangle& a, const PDFRectangle& b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

// A crop box clipped to the media box; one outside it leaves the media box.
PDFRectangle clipped(const PDFRectangle& c, const PDFRectangle& m) {
    PDFRectangle r(std::max(c.x1, m.x1), std::max(c.y1, m.y1), std::min(c.x2, m.x2), std::min(c.y2, m.y2));
    return (r.x1 < r.x2 && r.y1 < r.y2) ? r : m;
}

// The page's entries over what its /Parent hands down; `cut` when its
// /Parent leads to no node.
void read_page(Reading& rd, Dict* page_dict, ValueRead own[kAttrCount], Handed* page, bool* cut) {
    rd.own(page_dict, own);
    Object up;
    const Handed* above = nullptr;
    if (page_dict->lookupNF("Parent", &up)->isRef()) above = rd.handed(up.getRef());
    *cut = !above || !above->node;
    Reading::combine(own, *cut ? Handed() : *above, page);
}

}  // namespace

void import_page_attrs(PDFDoc* source, Dict* page_dict, const Page* pg, ImportLostObject lost, void* self,
                       ImportPageAttrs* out) {
    *out = ImportPageAttrs{};
    out->resources = pg->getResourceDict();
    out->media = *pg->getMediaBox();
    out->cropped = pg->isCropped();
    out->crop = *pg->getCropBox();

    XRef* xref = source->getXRef();
    AttrRecord local;
    AttrRecord* rec = record_of(source);
    if (!rec) rec = &local;
    Reading rd{xref, rec, lost, self};
    ValueRead own[kAttrCount];
    Handed page;
    bool cut = false;
    // What was learnt before a rebuild of the table is read anew; a rebuild
    // made while this page is read (once per document) has the page read
    // again.
    for (int pass = 0; pass < 2; ++pass) {
        if (rec->rebuilt != xref->wasReconstructed()) {
            rec->values.clear();
            rec->nodes.clear();
            rec->rebuilt = xref->wasReconstructed();
        }
        read_page(rd, page_dict, own, &page, &cut);
        if (rec->rebuilt == xref->wasReconstructed()) break;
    }

    // The first failure met up the chain, nearest first, then in key order.
    int fail_key = -1;
    for (int k = 0; k < kAttrCount; ++k) {
        const KeyUp& u = page.key[k];
        if (u.fail && (fail_key < 0 || u.fail_depth < page.key[fail_key].fail_depth)) fail_key = k;
    }
    if (fail_key >= 0) {
        out->failure = page.key[fail_key].fail;
        return;
    }
    for (int k = 0; k < kAttrCount; ++k)
        out->own[k] = own[k].state == ValueRead::kRight && has_key(page_dict, kKeys[k]);

    // Where the page's /Parent leads to no node, a reader that follows it
    // sees only the page's own entries: what the tree hands down along the
    // path the page is reached by must not be needed.  Else the readings
    // differ only where the nearest entry is of the wrong kind.
    auto judged = [&](int k) {
        const KeyUp& u = page.key[k];
        return cut ? own[k].state != ValueRead::kRight : u.has_nearest && !u.nearest_right;
    };
    const ValueRead none;
    auto nearest = [&](int k) -> const ValueRead& { return page.key[k].has_nearest ? page.key[k].nearest : none; };

    // Resources of the wrong kind are passed by every reader; with nothing
    // above, the page has none, as with no entry.
    if (cut && judged(kAttrResources) && out->resources) {
        out->failure = kNoParent;
        return;
    }
    if (judged(kAttrMediaBox)) {
        const ValueRead& n = nearest(kAttrMediaBox);
        const PDFRectangle m = n.box_ok ? n.box : kLetter;
        if (!same_box(m, out->media)) {
            out->failure = cut ? kNoParent : "its /MediaBox is of the wrong kind, and readers differ on the page's size";
            return;
        }
    }
    if (judged(kAttrCropBox)) {
        const ValueRead& n = nearest(kAttrCropBox);
        const PDFRectangle c = n.box_ok ? clipped(n.box, out->media) : out->media;
        if (!same_box(c, out->crop)) {
            out->failure =
                cut ? kNoParent : "its /CropBox is of the wrong kind, and readers differ on what the page shows";
            return;
        }
    }
    // /Rotate: the rotation of the path the page is reached by (a page
    // named from two places has each path's); where an entry of the wrong
    // kind stands nearest, the integer above it, which one reading takes.
    out->rotate = pg->getRotate();
    if (judged(kAttrRotate)) {
        const KeyUp& u = page.key[kAttrRotate];
        const int taken = cut ? out->rotate : u.has_right ? normalised_rotation(u.right.rotate) : 0;
        out->rotate = taken;
        if (nearest(kAttrRotate).other_rotate != taken) {
            out->failure = cut ? kNoParent : "its /Rotate is of the wrong kind, and readers differ on the page's rotation";
            return;
        }
    }
}

ImportAttrWork import_attr_work(const PDFDoc* source) {
    const auto* r = source ? static_cast<const AttrRecord*>(source->getClientRecord()) : nullptr;
    return r ? r->work : ImportAttrWork();
}
