// document_split: split and merge through the document class, the way the
// desktop program runs them (GetPage / AddPage per page, one output per
// page for a split, one output for a merge).
//
//   document_split split SOURCE OUTDIR [PASSWORD]   writes OUTDIR/p-N.pdf
//   document_split merge OUT.pdf SOURCE...
//
// Exit 0 when every page was copied, 1 otherwise.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/document/zorvo_document.h"

namespace {

int split(const char* source, const std::string& dir, const char* password) {
    ZorvoPdfDocument in(0);
    int r = in.OpenInput(source, password, password, 0);
    if (r != 1) {
        std::fprintf(stderr, "document_split: %s: %d %s\n", source, r, in.LastDiagnostic().c_str());
        return 1;
    }
    char title[260] = "";
    in.GetInfo(title, nullptr, nullptr, nullptr, nullptr, nullptr);
    int failed = 0;
    for (int p = 1; p <= in.PageCount(); ++p) {
        std::string path = dir + "/p-" + std::to_string(p) + ".pdf";
        ZorvoPdfDocument out(0);
        if (out.CreateOutput(path.c_str()) != 1) {
            ++failed;
            continue;
        }
        out.SetInfo(title, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (out.AddPage(in.GetPage(p), -1, -1) != 1) ++failed;
    }
    return failed ? 1 : 0;
}

int merge(const char* output, char** sources, int count) {
    ZorvoPdfDocument out(0);
    if (out.CreateOutput(output) != 1) return 1;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        ZorvoPdfDocument in(0);
        if (in.OpenInput(sources[i], nullptr, nullptr, 0) != 1) {
            ++failed;
            continue;
        }
        for (int p = 1; p <= in.PageCount(); ++p)
            if (out.AddPage(in.GetPage(p), -1, -1) != 1) ++failed;
    }
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "split") == 0) return split(argv[2], argv[3], argc > 4 ? argv[4] : nullptr);
    if (argc >= 4 && std::strcmp(argv[1], "merge") == 0) return merge(argv[2], argv + 3, argc - 3);
    std::fprintf(stderr, "usage: document_split split SOURCE OUTDIR [PASSWORD] | merge OUT.pdf SOURCE...\n");
    return 2;
}
