// filelayer_open: opens a PDF with the desktop program's file layer and walks
// every page (page dictionary, media and crop box, rotation, resources), as
// the document class does when it adds a file to a list and copies its pages.
//
//   filelayer_open FILE [RUNS] [PASSWORD]
//
// Prints the page count and the best and median wall time of RUNS (default
// 5) complete runs in milliseconds, one "key value" per line.  Exit 1 when
// the file does not open.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/filelayer/dict.h"
#include "engine/filelayer/pdfdoc.h"

namespace {

// One run: open, walk, close.  Returns the page count, -1 when it fails.
int one_run(const char* path, const char* password, double* checksum) {
    GString pw(password ? password : "");
    PDFDoc doc(new GString(path), nullptr, password ? &pw : nullptr);
    if (!doc.isOk()) return -1;
    Catalog* cat = doc.getCatalog();
    XRef* xref = doc.getXRef();
    for (int p = 1; p <= cat->getNumPages(); ++p) {
        Page* page = cat->getPage(p);
        Object dict;
        xref->fetch(page->getRef().num, page->getRef().gen, &dict);
        Object contents;
        if (dict.isDict()) dict.dictLookupNF("Contents", &contents);
        const PDFRectangle* crop = page->getCropBox();
        *checksum += crop->x2 - crop->x1 + page->getRotate() + (page->getResourceDict() ? 1 : 0);
    }
    return cat->getNumPages();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: filelayer_open FILE [RUNS] [PASSWORD]\n");
        return 2;
    }
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const char* password = argc > 3 ? argv[3] : nullptr;
    std::vector<double> ms;
    double checksum = 0;
    int pages = -1;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        pages = one_run(argv[1], password, &checksum);
        auto t1 = std::chrono::steady_clock::now();
        if (pages < 0) {
            std::fprintf(stderr, "filelayer_open: %s does not open\n", argv[1]);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("pages %d\nbest_ms %.2f\nmedian_ms %.2f\nchecksum %.0f\n", pages, ms.front(), ms[ms.size() / 2],
                checksum);
    return 0;
}
