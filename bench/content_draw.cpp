// Time to build a document of many pages, each with 200 path and colour
// operations, through folio's content module and, in the same run, the same
// drawing through libharu (when built with it).  Both write compressed
// streams to files; the best of --runs runs is reported with the file size.
//
//   content_draw [--pages N] [--runs N] [--out DIR] [--plain]
//
// --plain writes the streams uncompressed in both tools, so that the time
// is the drawing and writing alone, without deflate.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "engine/content/color.h"
#include "engine/content/gstate.h"
#include "engine/content/path.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"

#ifdef FOLIO_HAVE_HPDF
#include <hpdf.h>
#endif

namespace {

constexpr int kShapes = 40;  // five operations each: 200 per page
bool g_plain = false;

// The drawing of one shape: colour, stroke gray, line width, the path, paint.
struct Shape {
    float r, g, b, gray, width, x, y, size;
    int kind;  // 0 rectangle, 1 circle, 2 arc
};

// Derives every drawing value from page and index alone, so both tools draw exactly the same
// shapes. For example, page 0, i 1 gives v = 104729: r = 25/255, g = 153/255, b = 1/255, gray 0.1,
// width 1.5, position (90, 20), size 20 + 9 = 29, kind 1, a circle of radius 14.5.
Shape shape(int page, int i) {
    const unsigned v = unsigned(page * 7919 + i * 104729);
    Shape s;
    s.r = float(v % 256) / 255;
    s.g = float((v / 256) % 256) / 255;
    s.b = float((v / 65536) % 256) / 255;
    s.gray = float(i % 10) / 10;
    s.width = 0.5f + float(i % 4);
    // Eight columns 70 apart and five rows 150 apart place the 40 shapes between 20 and 510 across
    // and 20 and 620 up.
    s.x = 20 + float((i % 8) * 70);
    s.y = 20 + float((i / 8) * 150);
    s.size = 20 + float(v % 40);
    s.kind = i % 3;
    return s;
}

// Returns the seconds from creating the context through closing it, so writing the file is inside
// the time; returns -1 when the context is not created or the close does not give 1.
double folio_run(const std::string& path, int pages) {
    const auto t0 = std::chrono::steady_clock::now();
    DocContext* ctx = doc_new_file(path.c_str());
    if (!ctx) return -1;
    // Set before the first page so that every page's stream is written uncompressed.
    if (g_plain) ctx->compression = 0;
    for (int p = 0; p < pages; ++p) {
        doc_begin_page(ctx, 594, 792);
        for (int i = 0; i < kShapes; ++i) {
            const Shape s = shape(p, i);
            color_set_rgb_fill(ctx, s.r, s.g, s.b);
            color_set_gray_stroke(ctx, s.gray);
            gs_set_line_width(ctx, s.width);
            if (s.kind == 0) path_rect(ctx, s.x, s.y, s.size, s.size);
            else if (s.kind == 1) path_circle(ctx, s.x, s.y, s.size / 2);
            else path_arc_ccw(ctx, s.x, s.y, s.size / 2, 10, 300);
            // Painting ends each shape, giving its five operations: fill colour, stroke gray,
            // width, path and paint.
            path_fill_stroke(ctx);
        }
        doc_end_page(ctx);
    }
    // The context is deleted whether or not the close succeeded, so a failed run does not keep it.
    const int ok = doc_close(ctx);
    doc_delete(ctx);
    const auto t1 = std::chrono::steady_clock::now();
    return ok == 1 ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

#ifdef FOLIO_HAVE_HPDF
// Error handler for libharu: any error reported during the run sets the flag given as user data,
// and the run then counts as failed.
void hpdf_error(HPDF_STATUS, HPDF_STATUS, void* failed) { *static_cast<bool*>(failed) = true; }

double hpdf_run(const std::string& path, int pages) {
    const auto t0 = std::chrono::steady_clock::now();
    bool failed = false;
    HPDF_Doc pdf = HPDF_New(hpdf_error, &failed);
    if (!pdf) return -1;
    HPDF_SetCompressionMode(pdf, g_plain ? HPDF_COMP_NONE : HPDF_COMP_ALL);
    for (int p = 0; p < pages; ++p) {
        HPDF_Page page = HPDF_AddPage(pdf);
        HPDF_Page_SetWidth(page, 594);
        HPDF_Page_SetHeight(page, 792);
        for (int i = 0; i < kShapes; ++i) {
            const Shape s = shape(p, i);
            HPDF_Page_SetRGBFill(page, s.r, s.g, s.b);
            HPDF_Page_SetGrayStroke(page, s.gray);
            HPDF_Page_SetLineWidth(page, s.width);
            if (s.kind == 0) HPDF_Page_Rectangle(page, s.x, s.y, s.size, s.size);
            else if (s.kind == 1) HPDF_Page_Circle(page, s.x, s.y, s.size / 2);
            else HPDF_Page_Arc(page, s.x, s.y, s.size / 2, 10, 300);
            HPDF_Page_FillStroke(page);
        }
    }
    // Errors while saving reach the same handler, so a failed save also makes the run return -1.
    HPDF_SaveToFile(pdf, path.c_str());
    HPDF_Free(pdf);
    const auto t1 = std::chrono::steady_clock::now();
    return failed ? -1 : std::chrono::duration<double>(t1 - t0).count();
}
#endif

// Gives -1 when the file cannot be stat'ed, and report prints that -1 as the size.
long file_size(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

void report(const char* tool, double best, const std::string& path, int pages) {
    if (best < 0) {
        std::printf("%-8s failed\n", tool);
        return;
    }
    std::printf("%-8s %8.3f s  %10ld bytes  %8.1f pages/s\n", tool, best, file_size(path), pages / best);
}

}  // namespace

int main(int argc, char** argv) {
    int pages = 1000, runs = 5;
    std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--plain")) {
            g_plain = true;
            continue;
        }
        // A value option given as the last argument has no value and is ignored; an unknown option
        // is skipped without consuming the word after it.
        if (i + 1 >= argc) break;
        // atoi gives 0 for text that is not a number, which the check below rejects.
        if (!std::strcmp(argv[i], "--pages")) pages = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--out")) dir = argv[++i];
    }
    if (pages < 1 || runs < 1) {
        std::fprintf(stderr, "usage: content_draw [--pages N] [--runs N] [--out DIR] [--plain]\n");
        return 2;
    }
    std::printf("%d pages, %d path and colour operations per page, %s streams, best of %d runs\n", pages,
                kShapes * 5, g_plain ? "uncompressed" : "compressed", runs);
    // Every run writes to the same path, so the size reported is that of the last run's file.
    const std::string folio_path = dir + "/content_draw_folio.pdf";
    double best = -1;
    for (int r = 0; r < runs; ++r) {
        const double t = folio_run(folio_path, pages);
        // Failed runs return -1 and are skipped; best stays -1 only when every run failed.
        if (t >= 0 && (best < 0 || t < best)) best = t;
    }
    report("folio", best, folio_path, pages);
#ifdef FOLIO_HAVE_HPDF
    const std::string hpdf_path = dir + "/content_draw_libharu.pdf";
    double peer = -1;
    for (int r = 0; r < runs; ++r) {
        const double t = hpdf_run(hpdf_path, pages);
        if (t >= 0 && (peer < 0 || t < peer)) peer = t;
    }
    report("libharu", peer, hpdf_path, pages);
    // A ratio above 1 means libharu took longer than folio.
    if (best > 0 && peer > 0) std::printf("libharu / folio: %.2f\n", peer / best);
#else
    std::printf("libharu: not built (install libhpdf-dev: bash scripts/bench-deps.sh)\n");
#endif
    // Only folio decides the exit status; a libharu failure is printed but still exits 0.
    return best < 0 ? 1 : 0;
}
