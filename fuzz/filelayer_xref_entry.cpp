/*
 * Opens the input as a PDFDoc from a memory file. It fetches every cross-reference entry that is
 * not free and drains each stream, with one decoded-byte budget shared across all objects. It then
 * fetches each page's object through the catalog.
 */
#include "fuzz/filelayer_xref_entry.h"

#include <cstdio>
#include <string>

#include "engine/filelayer/pdfdoc.h"

int folio_fuzz_filelayer_xref(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!f) return 0;
    PDFDoc doc(f, nullptr, nullptr);
    XRef* xref = doc.getXRef();
    if (!xref) return 0;
    // Decoded bytes read in all (a small input may inflate a lot).
    long budget = 8L << 20;
    for (int num = 0; num < xref->getNumObjects() && budget > 0; ++num) {
        XRefEntry* e = xref->getEntry(num);
        if (e->type == xrefEntryFree) continue;
        Object obj;
        // Compressed entries are fetched with generation 0; the others use the entry's own gen.
        xref->fetch(num, e->type == xrefEntryCompressed ? 0 : e->gen, &obj);
        if (obj.isStream()) {
            obj.streamReset();
            // The budget counts down across all streams, so later objects are skipped once it is
            // spent.
            while (budget-- > 0 && obj.streamGetChar() != -1) {
            }
            obj.streamClose();
        }
    }
    if (Catalog* cat = doc.getCatalog()) {
        // Pages are numbered from 1 to getNumPages inclusive.
        for (int p = 1; p <= cat->getNumPages(); ++p) {
            Page* page = cat->getPage(p);
            Object pageObj;
            xref->fetch(page->getRef().num, page->getRef().gen, &pageObj);
        }
    }
    return 0;
}
