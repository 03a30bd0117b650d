// Time to lay out 1,000 pages of justified text in a box through folio's
// box layout (layout_show_in_box, "justify") and, in the same run, the same
// text through libharu's HPDF_Page_TextRect with HPDF_TALIGN_JUSTIFY (when
// built with it).  Each page takes the text that the previous page left
// over, so both tools break and justify every line themselves.  Both write
// real PDF files in Helvetica 10 with a leading of 12 in the box
// (72, 72)-(522, 720) of a 594 x 792 page; the best of --runs runs is
// reported with the file size and the bytes of text placed.
//
//   layout_bench [--pages N] [--runs N] [--out DIR] [--plain]
//
// --plain writes the streams uncompressed in both tools.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/fonts/fonts.h"
#include "engine/fonts/layout.h"
#include "engine/fonts/text.h"

#ifdef FOLIO_HAVE_HPDF
#include <hpdf.h>
#endif

namespace {

bool g_plain = false;
// Each page is given the next window of the text: far more than a page
// holds, so the window never decides a line break.
constexpr size_t kWindow = 16384;
constexpr float kLeft = 72, kBottom = 72, kWidth = 450, kHeight = 648, kSize = 10, kLeading = 12;

// Deterministic prose: words of a fixed list in a scrambled order, with a
// paragraph end every 120 words; enough for every page asked for.
std::string make_text(int pages) {
    static const char* words[] = {
        "layout", "justify", "the", "of", "paragraph", "and", "with", "margin", "text", "a",
        "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "document", "page", "line",
        "break", "width", "in", "to", "measure", "glyph", "kerning", "is", "not", "applied",
        "spacing", "between", "words", "stretches", "until", "edge", "right", "reaches", "box", "on"};
    const size_t nwords = sizeof words / sizeof words[0];
    std::string s;
    const size_t want = static_cast<size_t>(pages) * 6000 + 10000;
    s.reserve(want + 64);
    unsigned v = 12345;
    int count = 0;
    while (s.size() < want) {
        v = v * 1103515245u + 12345u;
        s += words[(v >> 16) % nwords];
        if (++count % 120 == 0)
            s += ".\n";
        else
            s += ' ';
    }
    return s;
}

struct Result {
    double seconds = -1;
    size_t placed = 0;   // bytes of text laid out
    int pages = 0;
};

Result folio_run(const std::string& path, const std::string& text, int pages) {
    Result r;
    const auto t0 = std::chrono::steady_clock::now();
    DocContext* ctx = doc_new_file(path.c_str());
    if (!ctx) return r;
    if (g_plain) ctx->compression = 0;
    size_t at = 0;
    for (int p = 0; p < pages && at < text.size(); ++p) {
        doc_begin_page(ctx, 594, 792);
        const int font = font_find_or_load(ctx, "Helvetica", "host", 0);
        text_set_font(ctx, font, kSize);
        text_set_leading(ctx, kLeading);
        const std::string window = text.substr(at, kWindow);
        const int left = layout_show_in_box(ctx, window.c_str(), kLeft, kBottom, kWidth, kHeight, "justify", "");
        at += window.size() - static_cast<size_t>(left);
        doc_end_page(ctx);
        ++r.pages;
    }
    const int ok = doc_close(ctx);
    doc_delete(ctx);
    const auto t1 = std::chrono::steady_clock::now();
    if (ok == 1) r.seconds = std::chrono::duration<double>(t1 - t0).count();
    r.placed = at;
    return r;
}

#ifdef FOLIO_HAVE_HPDF
void hpdf_error(HPDF_STATUS, HPDF_STATUS, void* failed) { *static_cast<bool*>(failed) = true; }

Result hpdf_run(const std::string& path, const std::string& text, int pages) {
    Result r;
    const auto t0 = std::chrono::steady_clock::now();
    bool failed = false;
    HPDF_Doc pdf = HPDF_New(hpdf_error, &failed);
    if (!pdf) return r;
    HPDF_SetCompressionMode(pdf, g_plain ? HPDF_COMP_NONE : HPDF_COMP_ALL);
    HPDF_Font font = HPDF_GetFont(pdf, "Helvetica", "WinAnsiEncoding");
    size_t at = 0;
    for (int p = 0; p < pages && at < text.size() && !failed; ++p) {
        HPDF_Page page = HPDF_AddPage(pdf);
        HPDF_Page_SetWidth(page, 594);
        HPDF_Page_SetHeight(page, 792);
        HPDF_Page_BeginText(page);
        HPDF_Page_SetFontAndSize(page, font, kSize);
        HPDF_Page_SetTextLeading(page, kLeading);
        HPDF_UINT len = 0;
        const std::string window = text.substr(at, kWindow);
        HPDF_Page_TextRect(page, kLeft, kBottom + kHeight, kLeft + kWidth, kBottom, window.c_str(),
                           HPDF_TALIGN_JUSTIFY, &len);
        HPDF_Page_EndText(page);
        at += len;
        // A page on which nothing fits would repeat forever.
        if (len == 0) break;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) ++at;
        ++r.pages;
    }
    // An insufficient-space status of a full page is reported through the
    // handler too; only the saving decides.
    failed = false;
    HPDF_SaveToFile(pdf, path.c_str());
    HPDF_Free(pdf);
    const auto t1 = std::chrono::steady_clock::now();
    if (!failed) r.seconds = std::chrono::duration<double>(t1 - t0).count();
    r.placed = at;
    return r;
}
#endif

long file_size(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

void report(const char* tool, const Result& r, const std::string& path) {
    if (r.seconds < 0) {
        std::printf("%-8s failed\n", tool);
        return;
    }
    std::printf("%-8s %8.3f s  %10ld bytes  %5d pages  %9zu text bytes  %8.1f pages/s\n", tool, r.seconds,
                file_size(path), r.pages, r.placed, r.pages / r.seconds);
}

template <class Fn>
Result best_of(int runs, Fn fn) {
    Result best;
    for (int i = 0; i < runs; ++i) {
        Result r = fn();
        if (r.seconds >= 0 && (best.seconds < 0 || r.seconds < best.seconds)) best = r;
    }
    return best;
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
        if (i + 1 >= argc) break;
        if (!std::strcmp(argv[i], "--pages")) pages = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--out")) dir = argv[++i];
    }
    if (pages < 1 || runs < 1) {
        std::fprintf(stderr, "usage: layout_bench [--pages N] [--runs N] [--out DIR] [--plain]\n");
        return 2;
    }
    const std::string text = make_text(pages);
    std::printf("%d pages of justified Helvetica 10 in a 450 x 648 box, %s streams, best of %d runs\n", pages,
                g_plain ? "uncompressed" : "compressed", runs);
    const std::string folio_path = dir + "/layout_folio.pdf";
    const Result mine = best_of(runs, [&] { return folio_run(folio_path, text, pages); });
    report("folio", mine, folio_path);
#ifdef FOLIO_HAVE_HPDF
    const std::string hpdf_path = dir + "/layout_libharu.pdf";
    const Result peer = best_of(runs, [&] { return hpdf_run(hpdf_path, text, pages); });
    report("libharu", peer, hpdf_path);
    if (mine.seconds > 0 && peer.seconds > 0) std::printf("libharu / folio: %.2f\n", peer.seconds / mine.seconds);
#else
    std::printf("libharu: not built (install libhpdf-dev: bash scripts/bench-deps.sh)\n");
#endif
    return mine.seconds < 0 ? 1 : 0;
}
