// Image placement benchmark: every file named on the command line becomes one
// page of its own size (1 px = 1 pt) in one document, through the engine's
// image readers.  Prints the wall time of building and writing the file.
//
//   images_place OUT.pdf TYPE FILE...      TYPE: jpeg, png, gif or tiff
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/content/image.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: images_place OUT.pdf TYPE FILE...\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    DocContext* ctx = doc_new();
    if (!ctx || doc_open_file(ctx, argv[1]) != 1) return 1;
    int failed = 0;
    for (int i = 3; i < argc; ++i) {
        const int h = image_open_file(ctx, argv[2], argv[i], nullptr, 0);
        if (h < 0) {
            ++failed;
            continue;
        }
        ImageRecord* r = image_slot(ctx, h);
        doc_begin_page(ctx, r->width, r->height);
        image_place(ctx, h, 0, 0, 1);
        doc_end_page(ctx);
        image_close(ctx, h);
    }
    const int closed = doc_close(ctx);
    doc_delete(ctx);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("folio\t%d images\t%.3f s\t%d refused\n", argc - 3, s, failed);
    return closed == 1 && failed == 0 ? 0 : 1;
}
