// Splits and merges one source through the document class, as the desktop
// program does: the source is opened once, every page is copied into an
// output of its own (OUTDIR/sN.pdf), then all pages into OUTDIR/merged.pdf.
// An output whose page could not be copied, or a merge that lost a page, is
// dropped unwritten, so whatever is left in OUTDIR was reported complete.
//
//   split_merge_document [--orders] SOURCE OUTDIR
//
// With --orders the same open then copies every page once more, last page
// first, into OUTDIR/reversed.pdf (dropped when it lost a page), and each
// page's verdict (copied or refused) must be the same in the split, the
// merge and the reversed merge: a page's verdict never depends on what was
// copied before it.  Each page whose verdicts differ gets a line
// "ORDERS page N: split copied, merge refused, reversed refused" and the
// exit is 3; otherwise "ORDERS same".
//
// Standard output has one line per step; the reasons of failures go to
// standard error.  Exit 0 when the source opened and every page was copied
// and written, 1 when the document class reported a failure, 2 on usage, 3
// when verdicts differ between orders.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/document/zorvo_document.h"

namespace {

void copy_info(ZorvoPdfDocument& from, ZorvoPdfDocument& to)
{
    char t[260] = "", s[260] = "", a[260] = "", k[260] = "", c[260] = "";
    if (!from.GetInfo(t, s, a, k, c, nullptr)) return;
    to.SetInfo(t[0] ? t : nullptr, s[0] ? s : nullptr, a[0] ? a : nullptr, k[0] ? k : nullptr, c[0] ? c : nullptr,
               nullptr);
}

const char* verdict(char copied) { return copied ? "copied" : "refused"; }

// Copies every page of `in`, last first, into NAME; the file is written
// only when every page was copied.  Sets each page's verdict.
void copy_reversed(ZorvoPdfDocument& in, const std::string& name, std::vector<char>& copied)
{
    const int pages = in.PageCount();
    ZorvoPdfDocument out(0);
    if (out.CreateOutput(name.c_str()) != 1) {
        std::fprintf(stderr, "reversed: cannot create %s\n", name.c_str());
        return;
    }
    copy_info(in, out);
    int lost = 0;
    for (int p = pages; p >= 1; --p) {
        ZorvoPdfPage* page = in.GetPage(p);
        copied[size_t(p)] = page && out.AddPage(page, -1, -1) == 1;
        if (!copied[size_t(p)]) {
            std::fprintf(stderr, "reversed page %d: not copied: %s\n", p,
                         (page ? out.LastDiagnostic() : in.LastDiagnostic()).c_str());
            ++lost;
        }
    }
    if (lost || pages == 0) {
        out.Abandon();
        return;
    }
    out.Close();
    if (out.LastCloseResult() == 1) std::printf("REVERSED %d %s\n", pages, name.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const bool orders = argc == 4 && std::strcmp(argv[1], "--orders") == 0;
    if (argc != 3 && !orders) {
        std::fprintf(stderr, "usage: split_merge_document [--orders] SOURCE OUTDIR\n");
        return 2;
    }
    if (orders) ++argv;
    const std::string outdir = argv[2];
    setvbuf(stdout, nullptr, _IOLBF, 0);
    ZorvoPdfDocument in(0);
    int rc = in.OpenInput(argv[1], nullptr, nullptr, 0);
    std::printf("OPEN %d\n", rc);
    if (rc != 1) {
        std::fprintf(stderr, "open failed (%d): %s\n", rc, in.LastDiagnostic().c_str());
        return 1;
    }
    const int pages = in.PageCount();
    std::printf("PAGES %d\n", pages);
    bool failed = false;
    // Each page's verdict in the split, the merge and the reversed merge.
    std::vector<char> split(size_t(pages > 0 ? pages : 0) + 1, 0), merge = split, reversed = split;
    for (int p = 1; p <= pages; ++p) {
        const std::string name = outdir + "/s" + std::to_string(p) + ".pdf";
        ZorvoPdfPage* page = in.GetPage(p);
        if (!page) {
            std::fprintf(stderr, "split page %d: no page: %s\n", p, in.LastDiagnostic().c_str());
            failed = true;
            continue;
        }
        ZorvoPdfDocument out(0);
        if (out.CreateOutput(name.c_str()) != 1) {
            std::fprintf(stderr, "split page %d: cannot create %s\n", p, name.c_str());
            failed = true;
            continue;
        }
        copy_info(in, out);
        if (out.AddPage(page, -1, -1) != 1) {
            std::fprintf(stderr, "split page %d: not copied: %s\n", p, out.LastDiagnostic().c_str());
            out.Abandon();
            failed = true;
            continue;
        }
        split[size_t(p)] = 1;
        out.Close();
        if (out.LastCloseResult() != 1) {
            std::fprintf(stderr, "split page %d: not written: %s\n", p, out.LastDiagnostic().c_str());
            failed = true;
            continue;
        }
        std::printf("SPLIT %d %s\n", p, name.c_str());
    }
    {
        const std::string name = outdir + "/merged.pdf";
        ZorvoPdfDocument out(0);
        if (out.CreateOutput(name.c_str()) != 1) {
            std::fprintf(stderr, "merge: cannot create %s\n", name.c_str());
            failed = true;
        } else {
            copy_info(in, out);
            int lost = 0;
            for (int p = 1; p <= pages; ++p) {
                ZorvoPdfPage* page = in.GetPage(p);
                if (!page || out.AddPage(page, -1, -1) != 1) {
                    std::fprintf(stderr, "merge page %d: not copied: %s\n", p,
                                 (page ? out.LastDiagnostic() : in.LastDiagnostic()).c_str());
                    ++lost;
                } else {
                    merge[size_t(p)] = 1;
                }
            }
            if (lost || pages == 0) {
                // Each lost page was reported above; the merge is not
                // written, since it would lack them.
                std::fprintf(stderr, "merge: not written: %d of %d page(s) not copied\n", lost, pages);
                out.Abandon();
                failed = true;
            } else {
                out.Close();
                if (out.LastCloseResult() != 1) {
                    std::fprintf(stderr, "merge: not written: %s\n", out.LastDiagnostic().c_str());
                    failed = true;
                } else {
                    std::printf("MERGE %d %s\n", pages, name.c_str());
                }
            }
        }
    }
    int differ = 0;
    if (orders) {
        copy_reversed(in, outdir + "/reversed.pdf", reversed);
        for (int p = 1; p <= pages; ++p) {
            if (split[size_t(p)] == merge[size_t(p)] && merge[size_t(p)] == reversed[size_t(p)]) continue;
            std::printf("ORDERS page %d: split %s, merge %s, reversed %s\n", p, verdict(split[size_t(p)]),
                        verdict(merge[size_t(p)]), verdict(reversed[size_t(p)]));
            ++differ;
        }
        if (!differ) std::printf("ORDERS same\n");
    }
    in.Close();
    return differ ? 3 : failed ? 1 : 0;
}
