#include "engine/filelayer/catalog.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "engine/filelayer/array.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/pdfdoc.h"
#include "engine/filelayer/xref.h"

// ---------------------------------------------------------------- PageAttrs

PageAttrs::PageAttrs(const PageAttrs* attrs, Dict* dict) {
    if (attrs) {
        mediaBox = attrs->mediaBox;
        cropBox = attrs->cropBox;
        haveCropBox = attrs->haveCropBox;
        rotate = attrs->rotate;
        attrs->resources.copy(&resources);
    } else {
        // US Letter when no node of the tree gives a media box.
        mediaBox = PDFRectangle(0, 0, 612, 792);
        resources.initNull();
    }
    if (dict) {
        readBox(dict, "MediaBox", &mediaBox);
        if (readBox(dict, "CropBox", &cropBox)) haveCropBox = true;
        Object obj;
        dict->lookup("Rotate", &obj);
        if (obj.isInt()) {
            rotate = obj.getInt() % 360;
            if (rotate < 0) rotate += 360;
        } else if (obj.isReal()) {
            double r = obj.getReal();
            if (r > -1e9 && r < 1e9) {
                rotate = static_cast<int>(r) % 360;
                if (rotate < 0) rotate += 360;
            }
        }
        dict->lookup("Resources", &obj);
        if (obj.isDict()) resources = std::move(obj);
    }
    if (!haveCropBox) {
        cropBox = mediaBox;
    } else {
        // The crop box is clipped to the media box; a crop box outside it
        // leaves the media box.
        PDFRectangle c(std::max(cropBox.x1, mediaBox.x1), std::max(cropBox.y1, mediaBox.y1),
                       std::min(cropBox.x2, mediaBox.x2), std::min(cropBox.y2, mediaBox.y2));
        cropBox = (c.x1 < c.x2 && c.y1 < c.y2) ? c : mediaBox;
    }
}

bool PageAttrs::readBox(Dict* dict, const char* key, PDFRectangle* box) {
    Object arr;
    dict->lookup(key, &arr);
    if (!arr.isArray() || arr.arrayGetLength() != 4) return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        Object o;
        arr.arrayGet(i, &o);
        if (!o.isNum()) return false;
        v[i] = o.getNum();
    }
    *box = PDFRectangle(std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3]));
    return true;
}

// ---------------------------------------------------------------- Page

Page::Page(XRef* xrefA, int numA, Ref refA, PageAttrs* attrsA) : xref(xrefA), num(numA), ref(refA), attrs(attrsA) {}

// ---------------------------------------------------------------- Catalog

Catalog::Catalog(PDFDoc* doc) : Catalog(doc->getXRef()) {}

Catalog::Catalog(XRef* xrefA) : xref(xrefA) {
    xref->getCatalog(&catDict);
    if (!catDict.isDict()) {
        xref->addDiag(-1, xref->getRootNum(), "catalog is not a dictionary");
        ok = false;
        return;
    }
    Object pagesRef, pagesDict;
    catDict.dictLookupNF("Pages", &pagesRef);
    catDict.dictLookup("Pages", &pagesDict);
    if (!pagesDict.isDict()) {
        xref->addDiag(-1, xref->getRootNum(), "catalog without a /Pages dictionary");
        ok = false;
        return;
    }
    readPageTree(&pagesRef, &pagesDict);
    catDict.dictLookup("Outlines", &outline);
}

Catalog::~Catalog() = default;

namespace {

// Whether a /Kids array holds a member that is neither a reference nor a
// dictionary: a node cut short or damaged in the middle of its kids.
bool holds_stray_kid(const Object& kids) {
    if (!kids.isArray()) return false;
    Array* a = kids.getArray();
    for (int i = 0; i < a->getLength(); ++i) {
        const Object* k = a->peekNF(i);
        if (!k->isRef() && !k->isDict()) return true;
    }
    return false;
}

}  // namespace

void Catalog::readPageTree(Object* rootRef, Object* rootDict) {
    struct Node {
        Object dict;
        std::shared_ptr<PageAttrs> attrs;
        Object kids;
        int next;
        int num;  // object number, on the path while the node is on the stack; -1 none
        size_t pagesBefore;  // pages found before the node
        bool stray;          // a kid that is neither a reference nor a dictionary (or a
                             // descendant's, cut short with its /Count)
        bool suspect;        // the node or a member under it read past stray tokens
                             // (XRef::isLoose), or a member typed /Pages read as a
                             // page: a node whose kids may not have read
    };
    // Marks per object number: on the path from the root to the node being
    // read (a kid so marked is its own ancestor: the cycle ends there), and
    // read before (a node named again is read again, as viewers show it).
    constexpr uint8_t kOnPath = 1, kWalked = 2;
    std::unordered_map<int, uint8_t> marks;
    std::vector<Node> stack;
    {
        Node root;
        root.num = rootRef->isRef() ? rootRef->getRefNum() : -1;
        if (root.num >= 0) marks[root.num] = kOnPath | kWalked;
        rootDict->copy(&root.dict);
        root.attrs = std::make_shared<PageAttrs>(nullptr, root.dict.getDict());
        root.dict.dictLookup("Kids", &root.kids);
        root.next = 0;
        root.pagesBefore = 0;
        root.stray = holds_stray_kid(root.kids);
        root.suspect = root.num >= 0 && xref->isLoose(root.num);
        stack.push_back(std::move(root));
    }
    // A root without /Kids, or one that promises pages and gives none: the
    // pages are somewhere the tree does not lead.
    Object rootCount;
    rootDict->dictLookup("Count", &rootCount);
    // A node named again is read again only while fewer pages than the
    // root's /Count are found (a /Count that counts each page once gives the
    // pages named first, and every page still once), and at most as many
    // times in all as the table has entries (10240 at least), so that a tree
    // naming a subtree many times, or subtrees without pages, stays bounded.
    const double countValue = rootCount.isNum() ? rootCount.getNum() : 0;
    const double countCap = static_cast<double>(std::numeric_limits<int>::max());
    const size_t repeatUntil = countValue >= 1 ? static_cast<size_t>(std::min(countValue, countCap)) : 0;
    int64_t repeatsLeft = std::max(xref->getSize(), kRepeatFloor);
    bool namedAgain = false;
    if (!stack.back().kids.isArray()) {
        xref->addDiag(-1, rootRef->isRef() ? rootRef->getRefNum() : -1, "page tree root without /Kids");
        ++lostPages;
    }
    while (!stack.empty()) {
        Node& top = stack.back();
        if (!top.kids.isArray() || top.next >= top.kids.arrayGetLength()) {
            if (top.stray || top.suspect) {
                // A node cut short together with its own /Count leaves the
                // judgement to the nearest ancestor that has one.
                Object count;
                top.dict.dictLookup("Count", &count);
                if (!count.isNum() && stack.size() >= 2) {
                    stack[stack.size() - 2].stray |= top.stray;
                    stack[stack.size() - 2].suspect |= top.suspect;
                } else if (!count.isNum()) {
                    // The root itself, cut short with its /Count: how many
                    // pages it had is lost with it.  (One only read past
                    // stray tokens, without /Count, is read as it is.)
                    if (top.stray) {
                        xref->addDiag(-1, top.num,
                                      "page tree root holds kids that are no references and has no /Count");
                        ++lostPages;
                    }
                } else if (strayShortfall(top.dict, pages.size() - top.pagesBefore, top.num, top.stray)) {
                    ++lostPages;
                }
            }
            if (top.num >= 0) marks[top.num] &= static_cast<uint8_t>(~kOnPath);
            stack.pop_back();
            continue;
        }
        int i = top.next++;
        Object kidRef, kid;
        top.kids.arrayGetNF(i, &kidRef);
        if (kidRef.isRef()) {
            uint8_t& m = marks[kidRef.getRefNum()];
            if (m & kOnPath) {
                xref->addDiag(-1, kidRef.getRefNum(), "page tree node is its own ancestor (cycle)");
                continue;
            }
            if (m & kWalked) {
                // Among kids that are no references, a node or page named
                // again is as likely the damage's bytes as a kid: it is not
                // read again (the node's /Count tells what was lost).
                if (top.stray) {
                    xref->addDiag(-1, kidRef.getRefNum(), "page tree node with kids that are no references names a node again");
                    continue;
                }
                namedAgain = true;
                if (pages.size() >= repeatUntil || repeatsLeft <= 0) {
                    xref->addDiag(-1, kidRef.getRefNum(), "page tree node named again beyond the root's /Count");
                    continue;
                }
                --repeatsLeft;
            }
            m |= kWalked;
        }
        top.kids.arrayGet(i, &kid);
        if (!kid.isDict()) {
            // A kid named by reference that does not read as a dictionary
            // (missing, damaged, or another kind of object) is a page the
            // tree has and this catalog cannot give.
            xref->addDiag(-1, kidRef.isRef() ? kidRef.getRefNum() : -1, "page tree kid is not a dictionary");
            if (kidRef.isRef()) ++lostPages;
            continue;
        }
        // A member read past stray tokens may have lost the pages of a
        // node it was (its /Kids damaged): its node's /Count then tells.
        if (kidRef.isRef() && xref->isLoose(kidRef.getRefNum())) top.suspect = true;
        Object kidKids;
        kid.dictLookup("Kids", &kidKids);
        const bool leafTyped = kid.isDict("Page");
        if (!leafTyped && kidKids.isArray()) {
            if (static_cast<int>(stack.size()) >= kMaxTreeDepth) {
                xref->addDiag(-1, kidRef.isRef() ? kidRef.getRefNum() : -1, "page tree too deep");
                ++lostPages;
                continue;
            }
            Node node;
            node.attrs = std::make_shared<PageAttrs>(top.attrs.get(), kid.getDict());
            node.dict = std::move(kid);
            node.kids = std::move(kidKids);
            node.next = 0;
            node.pagesBefore = pages.size();
            node.stray = holds_stray_kid(node.kids);
            node.num = kidRef.isRef() ? kidRef.getRefNum() : -1;
            node.suspect = node.num >= 0 && xref->isLoose(node.num);
            if (node.num >= 0) marks[node.num] |= kOnPath;
            stack.push_back(std::move(node));  // top is no longer valid
            continue;
        }
        if (!leafTyped && isDamagedNode(kid)) {
            // A node whose /Kids does not read as an array (its "[" lost, a
            // reference in its place, the key misspelt or deleted): read as
            // a page it would be blank, and the pages under it would be left
            // out, every later page moving to another number.
            xref->addDiag(-1, kidRef.isRef() ? kidRef.getRefNum() : -1,
                          "page tree node whose /Kids does not read as an array");
            ++lostPages;
            continue;
        }
        if (!leafTyped && !looksLikePage(kid)) {
            // The catalog, the document information, a font... where a page
            // belongs: viewers show a blank page in its place (and count it
            // against /Count), so leaving it out would move every later page
            // to another number.  A member whose dictionary is not read
            // whole, or whose /Type is no name, is a page damaged out of
            // shape.  Either way a page the tree has and this catalog cannot
            // give.
            Object type;
            kid.dictLookupNF("Type", &type);
            const bool damaged =
                (kidRef.isRef() && xref->isLoose(kidRef.getRefNum())) || !(type.isName() || type.isNull());
            xref->addDiag(-1, kidRef.isRef() ? kidRef.getRefNum() : -1,
                          damaged ? "page tree kid is damaged" : "page tree kid is not a page");
            ++lostPages;
            continue;
        }
        // A leaf typed /Pages read as a page: a node whose /Kids and /Count
        // may both be lost.
        if (kid.isDict("Pages")) top.suspect = true;
        Ref ref{-1, -1};
        if (kidRef.isRef()) ref = kidRef.getRef();
        auto* attrs = new PageAttrs(top.attrs.get(), kid.getDict());
        pages.push_back(std::make_unique<Page>(xref, static_cast<int>(pages.size()) + 1, ref, attrs));
        pageRefs.push_back(ref);
    }
    // A tree that names a node again and whose /Count disagrees with the
    // pages so named: viewers differ on its pages (some stop at /Count and
    // leave the last pages out, others give every page named), so no page
    // sequence of it is the one the user sees.
    if (namedAgain && lostPages == 0 && countValue >= 1 && static_cast<double>(pages.size()) != countValue) {
        xref->addDiag(-1, rootRef->isRef() ? rootRef->getRefNum() : -1,
                      "page tree names a node again and its /Count disagrees with the pages it names");
        ++lostPages;
    }
    if (pages.empty() && lostPages == 0 && rootCount.isNum() && rootCount.getNum() > 0) {
        xref->addDiag(-1, rootRef->isRef() ? rootRef->getRefNum() : -1, "page tree gives none of the pages its /Count promises");
        ++lostPages;
    }
}

bool Catalog::strayShortfall(Object& node, size_t found, int num, bool stray) {
    // A node cut in the middle ("/Kids [3 0 R 4 0 R 5 00 n" running into
    // the table) holds the rest of the file as kids, and a member read past
    // stray tokens ("/Kids 11 0 R 22 0 R]"), or typed /Pages and read as a
    // page, may have been a node whose kids did not read: the pages its
    // /Count gives beyond those found are lost.  A /Count that the pages
    // found meet, or no /Count, keeps the tree as read.
    Object count;
    node.dictLookup("Count", &count);
    if (!count.isNum() || count.getNum() <= static_cast<double>(found)) return false;
    xref->addDiag(-1, num,
                  stray ? "page tree node holds kids that are no references and gives fewer pages than its /Count"
                        : "page tree node with a member read past stray tokens or typed /Pages "
                          "gives fewer pages than its /Count");
    return true;
}

bool Catalog::isDamagedNode(Object& dict) {
    // /Kids there but no array; or none, with a /Count that no page has:
    // one above a single page, or one where no /Contents is.
    Object kids, count, contents;
    if (!dict.dictLookupNF("Kids", &kids)->isNull()) return true;
    dict.dictLookupNF("Count", &count);
    if (count.isNull()) return false;
    if (count.isNum() && count.getNum() > 1) return true;
    return dict.dictLookupNF("Contents", &contents)->isNull();
}

bool Catalog::looksLikePage(Object& dict) {
    Object type;
    dict.dictLookupNF("Type", &type);
    if (type.isName("Catalog") || type.isName("Font") || type.isName("Outlines")) return false;
    // A leaf of the tree that has what pages have: a leaf whose /Type is
    // missing, damaged or /Pages is still a page.
    for (const char* key : {"Contents", "MediaBox", "CropBox", "Resources", "Parent"}) {
        Object v;
        if (!dict.dictLookupNF(key, &v)->isNull()) return true;
    }
    return false;
}

Page* Catalog::getPage(int i) const {
    if (i < 1 || i > getNumPages()) return nullptr;
    return pages[static_cast<size_t>(i - 1)].get();
}

Ref* Catalog::getPageRef(int i) {
    if (i < 1 || i > getNumPages()) return nullptr;
    return &pageRefs[static_cast<size_t>(i - 1)];
}

int Catalog::findPage(int num, int gen) const {
    for (size_t i = 0; i < pageRefs.size(); ++i) {
        if (pageRefs[i].num == num && pageRefs[i].gen == gen) return static_cast<int>(i) + 1;
    }
    return 0;
}
