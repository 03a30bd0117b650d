// Catalog: the document catalog of a source and its page tree, with the
// page attributes that pages inherit from the nodes above them (/MediaBox,
// /CropBox, /Rotate, /Resources).
//
// The page tree is walked without recursion.  A node named from several
// places (a page or a subtree in two /Kids arrays, or twice in one) is read
// each time it is named, as viewers show it, with the attributes of the path
// it is reached by; a kid that is its own ancestor (a cycle) is left out.
// Nodes named again are read only while fewer pages than the root's /Count
// are found, and at most max(table size, kRepeatFloor) times in all, and
// never from a node whose kids hold values that are no references (the
// damage's bytes, which a page named again would stand in for).  Boxes
// are normalised (x1 <= x2, y1 <= y2), the crop box is clipped to the media
// box, /Rotate is taken modulo 360.
//
// Ownership: the catalog owns its pages; pages own their attributes.  The
// cross-reference is not owned.  Failure values: isOk() false when the
// catalog or its /Pages dictionary cannot be read; getPage / getPageRef give
// null for a number outside 1 .. getNumPages().
#pragma once
#include <memory>
#include <vector>

#include "engine/filelayer/object.h"

class XRef;
class PDFDoc;

struct PDFRectangle {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    PDFRectangle() = default;
    PDFRectangle(double ax1, double ay1, double ax2, double ay2) : x1(ax1), y1(ay1), x2(ax2), y2(ay2) {}
    bool isValid() const { return x1 != 0 || y1 != 0 || x2 != 0 || y2 != 0; }
};

class PageAttrs {
public:
    // attrs: the parent node's attributes (null for the root); dict: this
    // node's dictionary (null for the defaults).
    PageAttrs(const PageAttrs* attrs, Dict* dict);
    PageAttrs(const PageAttrs&) = delete;
    PageAttrs& operator=(const PageAttrs&) = delete;

    const PDFRectangle* getMediaBox() const { return &mediaBox; }
    const PDFRectangle* getCropBox() const { return &cropBox; }
    bool isCropped() const { return haveCropBox; }
    int getRotate() const { return rotate; }
    Dict* getResourceDict() const { return resources.isDict() ? resources.getDict() : nullptr; }

private:
    static bool readBox(Dict* dict, const char* key, PDFRectangle* box);

    PDFRectangle mediaBox;
    PDFRectangle cropBox;
    bool haveCropBox = false;
    int rotate = 0;
    Object resources;
};

class Page {
public:
    // Takes attrs.
    Page(XRef* xref, int num, Ref ref, PageAttrs* attrs);
    int getNum() const { return num; }
    Ref getRef() const { return ref; }
    const PDFRectangle* getMediaBox() const { return attrs->getMediaBox(); }
    const PDFRectangle* getCropBox() const { return attrs->getCropBox(); }
    bool isCropped() const { return attrs->isCropped(); }
    int getRotate() const { return attrs->getRotate(); }
    Dict* getResourceDict() const { return attrs->getResourceDict(); }
    const PageAttrs* getAttrs() const { return attrs.get(); }
    XRef* getXRef() const { return xref; }

private:
    XRef* xref;
    int num;
    Ref ref;  // num -1 for a page that is a direct object
    std::unique_ptr<PageAttrs> attrs;
};

class Catalog {
public:
    // Deepest page tree read (the walk keeps one small record per level).
    static constexpr int kMaxTreeDepth = 4096;
    // Fewest re-reads of nodes named again that a tree is allowed.
    static constexpr int kRepeatFloor = 10240;

    explicit Catalog(XRef* xref);
    explicit Catalog(PDFDoc* doc);
    ~Catalog();
    Catalog(const Catalog&) = delete;
    Catalog& operator=(const Catalog&) = delete;

    bool isOk() const { return ok; }
    int getNumPages() const { return static_cast<int>(pages.size()); }
    // i from 1.
    Page* getPage(int i) const;
    Ref* getPageRef(int i);
    // Page number (from 1) of the page object num / gen, 0 when none.
    int findPage(int num, int gen) const;
    Object* getOutline() { return &outline; }
    Object* getCatalogDict() { return &catDict; }
    // Kids of the tree named by reference that could not be read as a page
    // or node (missing, damaged or not a dictionary), nodes whose /Kids is
    // no array, the pages a node whose kids hold other values (a node cut
    // short), or with a member read past stray tokens or typed /Pages and
    // read as a page, gives fewer of than its /Count, nodes deeper than
    // kMaxTreeDepth, a root without /Kids, and a root whose /Count promises
    // pages when none is found: pages the file has but this catalog lacks.
    // A dictionary that is no page (the catalog, the document information,
    // a font) counts too: viewers show a blank page in its place, so
    // leaving it out would renumber the pages after it.
    int getLostPages() const { return lostPages; }

private:
    void readPageTree(Object* pagesRef, Object* pagesDict);
    // Whether a node (num, -1 when direct) that holds a kid that is neither
    // a reference nor a dictionary, or that or a member under it was read
    // past stray tokens, lost pages: its /Count is above the pages found
    // under it.
    bool strayShortfall(Object& node, size_t found, int num, bool stray);
    // A leaf of the tree, not typed /Page, that is a node whose /Kids
    // did not read as an array: it has /Kids, or a /Count above 1, or a
    // /Count and no /Contents.
    static bool isDamagedNode(Object& dict);
    // A leaf of the page tree that is a page (not the catalog, the
    // document information or another dictionary listed by mistake).
    static bool looksLikePage(Object& dict);

    XRef* xref;
    bool ok = true;
    int lostPages = 0;
    Object catDict;
    Object outline;
    std::vector<std::unique_ptr<Page>> pages;
    std::vector<Ref> pageRefs;
};
