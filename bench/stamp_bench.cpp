// stamp_bench: puts the same stamp on every page of an existing PDF file,
// in place, through the engine's two roads, and makes the stamp files the
// other tools lay over a file.
//
//   stamp_bench rewrite FILE [PASSWORD] [--page N]
//       Mode 1: the file opened for rewriting through the job interface,
//       the stamps added to the job's stamp table once and drawn on every
//       page (reader_begin_page_overlay, stamp_draw_all,
//       reader_end_page_overlay); the incremental update is appended when
//       the job is run.  With --page, on page N (from 1) only.
//   stamp_bench document FILE [PASSWORD] [--page N]
//       The document class: the file opened as an input, one page with the
//       same three items drawn over every page (AddPage with where 1), the
//       update appended by Close.  With --page, over page N only.
//   stamp_bench stamp OUT.pdf WIDTH HEIGHT [PAGES]
//       A file of PAGES pages (default 1) of WIDTH x HEIGHT points holding
//       only the stamp, for qpdf --overlay and pdftk stamp / multistamp.
//       With one page the page text reads "Page 1 of 1"; with more, page i
//       reads "Page i of PAGES", so that a page-by-page overlay numbers the
//       pages as the engine's own stamp does.
//   stamp_bench size FILE
//       Prints the first page's width and height in points (its crop box,
//       else its media box, turned when the page is).
//
// The stamp: "Page \p of \c" in 10-point Helvetica at the bottom centre, a
// turned "CONFIDENTIAL" in 60-point Helvetica-Bold outline over the middle,
// and a line of 80 % of the page width 20 points under the top edge.
//
// Exit 0 when every page was stamped and the file written, 1 otherwise (the
// reason on stderr).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/doc.h"
#include "engine/document/zorvo_document.h"
#include "engine/reader/driver.h"
#include "engine/reader/job.h"
#include "engine/reader/rewrite.h"
#include "engine/stamp/layout_item.h"
#include "engine/stamp/stamp.h"
#include "engine/stamp/stamp_text.h"

namespace {

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kRed = 0x2020C0;    // COLORREF: red in the lowest byte
constexpr uint32_t kGrey = 0x606060;

const char* kNumber = "Page \\p of \\c";

void on_failure(void*, const char* path, int code, const char* detail)
{
    std::fprintf(stderr, "stamp_bench: %s: %d %s\n", path ? path : "", code, detail ? detail : "");
}

int rewrite(const char* file, const char* password, int only)
{
    const int h = password ? job_open_for_rewrite_passwords(file, password, password) : job_open_for_rewrite(file);
    if (h <= 0) {
        const char* why = job_open_failure_detail();
        std::fprintf(stderr, "stamp_bench: %s: cannot be opened for rewriting (%d)%s%s\n", file, h, why ? ": " : "",
                     why ? why : "");
        return 1;
    }
    const int pages = job_get_value(h, 206, 0, 0, nullptr, nullptr);
    DocContext* ctx = job_handle_lookup(h);
    int ok = stamp_add_text(h, -6, -6, 0, 0, kNumber, kBlack, 0, 0, -12, 0, 0, 0, "Helvetica", 10, 0, nullptr, 0);
    ok &= stamp_add_text(h, -9, -9, 0, 0, "CONFIDENTIAL", kRed, 0, 0, 0, 45, 0, 1, "Helvetica-Bold", 60, 0, nullptr,
                         0);
    ok &= stamp_add_shape(h, -2, -2, 1, kGrey, 0, 20, 0, 0, 80, 0);
    const int first = only > 0 ? only - 1 : 0, end = only > 0 ? only : pages;
    int stamped = 0;
    for (int i = first; ok && i < end; ++i) {
        if (reader_begin_page_overlay(ctx, i) != 1) {
            // The engine tells why it could not draw on the page, when it knows.
            const char* why = reader_overlay_refusal();
            std::fprintf(stderr, "stamp_bench: %s: page %d refused for drawing%s%s\n", file, i + 1, why ? ": " : "",
                         why ? why : "");
            break;
        }
        const int drawn = stamp_draw_all(ctx);
        const int ended = reader_end_page_overlay(ctx, i);
        if (ended != 1 || drawn != 3) {
            std::fprintf(stderr, "stamp_bench: %s: page %d: %d of 3 stamps drawn%s\n", file, i + 1, drawn,
                         ended != 1 ? ", the page not written again" : "");
            break;
        }
        ++stamped;
    }
    JobRunReport report;
    report.on_failure_detail = on_failure;
    job_run_report(h, &report);
    if (!ok || end > pages || stamped != end - first || report.failures) {
        std::fprintf(stderr, "stamp_bench: %s: %d of %d pages stamped, %d failures\n", file, stamped, end - first,
                     report.failures);
        return 1;
    }
    std::printf("%d\n", stamped);
    return 0;
}

// Page items are released by the page with std::free: their texts must come
// from malloc.
char* dup(const char* s)
{
    const size_t n = std::strlen(s) + 1;
    char* d = static_cast<char*>(std::malloc(n));
    if (d) std::memcpy(d, s, n);
    return d;
}

void append(ZorvoPdfPage* page, uint8_t kind, void* payload)
{
    auto* node = new PageItem{kind, payload, nullptr};
    page->tail->next = node;
    page->tail = node;
}

TextItem* text_item(ZorvoPdfPage* page, const char* text, const char* font, int size)
{
    auto* t = static_cast<TextItem*>(std::calloc(1, sizeof(TextItem)));
    if (!t) return nullptr;
    t->font_name = dup(font);
    t->text = dup(text);
    t->size = size;
    append(page, 0, t);
    return t;
}

// The three items of the stamp; the line's payload stays the caller's.
bool add_items(ZorvoPdfPage* page, const char* number_text, LineItem* line)
{
    TextItem* number = text_item(page, number_text, "Helvetica", 10);
    TextItem* mark = text_item(page, "CONFIDENTIAL", "Helvetica-Bold", 60);
    if (!number || !mark) return false;
    number->x = number->y = -6;
    number->color = kBlack;
    number->offset_y = -12;
    mark->x = mark->y = -9;
    mark->color = kRed;
    mark->outline = 1;
    mark->rotation = 45;
    *line = LineItem{};
    line->x = line->y = -2;
    line->color = kGrey;
    line->thickness = 1;
    line->offset_y = 20;
    line->length_width = 80;
    append(page, 2, line);
    return true;
}

int document(const char* file, const char* password, int only)
{
    ZorvoPdfDocument in(0);
    const int r = in.OpenInput(file, password, password, 0);
    if (r != 1) {
        std::fprintf(stderr, "stamp_bench: %s: %d %s\n", file, r, in.LastDiagnostic().c_str());
        return 1;
    }
    ZorvoPdfPage page;
    LineItem line;
    if (!add_items(&page, kNumber, &line)) return 1;
    const int pages = in.PageCount();
    const int first = only > 0 ? only : 1, last = only > 0 ? only : pages;
    int stamped = 0;
    for (int p = first; p <= last; ++p) {
        if (in.AddPage(&page, 1, p) != 1) {
            const std::string& why = in.LastDiagnostic();
            std::fprintf(stderr, "stamp_bench: %s: page %d refused for drawing%s%s\n", file, p, why.empty() ? "" : ": ",
                         why.c_str());
            break;
        }
        ++stamped;
    }
    in.Close();
    page.ClearItems();
    if (last > pages || stamped != last - first + 1 || in.LastCloseResult() != 1) {
        // After a failed close the reason is the close's own.
        const std::string why = in.LastCloseResult() != 1 ? in.LastDiagnostic() : std::string();
        std::fprintf(stderr, "stamp_bench: %s: %d of %d pages stamped, close %d%s%s\n", file, stamped,
                     last - first + 1, in.LastCloseResult(), why.empty() ? "" : ": ", why.c_str());
        return 1;
    }
    std::printf("%d\n", stamped);
    return 0;
}

int stamp_file(const char* out_path, int width, int height, int pages)
{
    ZorvoPdfDocument out(0);
    if (out.CreateOutput(out_path) != 1) {
        std::fprintf(stderr, "stamp_bench: %s: %s\n", out_path, out.LastDiagnostic().c_str());
        return 1;
    }
    for (int p = 1; p <= pages; ++p) {
        ZorvoPdfPage page;
        page.Width(width);
        page.Height(height);
        LineItem line;
        const std::string number = "Page " + std::to_string(p) + " of " + std::to_string(pages);
        if (!add_items(&page, number.c_str(), &line) || out.AddPage(&page, -1, -1) != 1) {
            out.Close();
            return 1;
        }
        page.ClearItems();
    }
    out.Close();
    return out.LastCloseResult() == 1 ? 0 : 1;
}

int page_size(const char* file)
{
    ZorvoPdfDocument in(0);
    if (in.OpenInput(file, nullptr, nullptr, 0) != 1 || !in.GetPage(1)) return 1;
    std::printf("%d %d\n", in.Width(), in.Height());
    in.Close();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // A program of the job interface wires the stamp layer's measurers once.
    stamp_install_job_hooks();
    const std::string cmd = argc > 1 ? argv[1] : "";
    if ((cmd == "rewrite" || cmd == "document") && argc >= 3) {
        const char* password = nullptr;
        int only = 0;
        for (int k = 3; k < argc; ++k) {
            if (std::strcmp(argv[k], "--page") == 0 && k + 1 < argc) {
                only = std::atoi(argv[++k]);
                if (only < 1) return 2;
            } else {
                password = argv[k];
            }
        }
        return cmd == "rewrite" ? rewrite(argv[2], password, only) : document(argv[2], password, only);
    }
    if (cmd == "stamp" && argc >= 5)
        return stamp_file(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argc > 5 ? std::atoi(argv[5]) : 1);
    if (cmd == "size" && argc >= 3) return page_size(argv[2]);
    std::fprintf(stderr,
                 "usage: stamp_bench rewrite|document FILE [PASSWORD] [--page N]\n"
                 "       stamp_bench stamp OUT.pdf WIDTH HEIGHT [PAGES]\n"
                 "       stamp_bench size FILE\n");
    return 2;
}
