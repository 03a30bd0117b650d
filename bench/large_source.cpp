// large_source: the opening and the one-page split of a source through both
// readers, for bench/large_source.sh (the split of every page goes through
// foliocli and document_split).
//
//   large_source cli-open SOURCE            the console reader opens it, prints its page count
//   large_source doc-open SOURCE            the document class opens it, prints its page count
//   large_source doc-page SOURCE PAGE OUT   the document class writes page PAGE to OUT
//
// Exit 0 on success, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/doc.h"
#include "engine/document/zorvo_document.h"
#include "engine/reader/reader.h"

namespace {

int cli_open(const char* source) {
    int result = 0;
    DocContext* ctx = reader_new_source(source, nullptr, 0, &result);
    if (!ctx) {
        std::fprintf(stderr, "large_source: %s: open gave %d\n", source, result);
        return 1;
    }
    std::printf("%d\n", ctx->rd.page_count);
    doc_close_delete(ctx);
    return 0;
}

int doc_open(const char* source) {
    ZorvoPdfDocument in(0);
    if (in.OpenInput(source, nullptr, nullptr, 0) != 1) {
        std::fprintf(stderr, "large_source: %s: %s\n", source, in.LastDiagnostic().c_str());
        return 1;
    }
    std::printf("%d\n", in.PageCount());
    return 0;
}

int doc_page(const char* source, int page, const char* output) {
    ZorvoPdfDocument in(0);
    if (in.OpenInput(source, nullptr, nullptr, 0) != 1) {
        std::fprintf(stderr, "large_source: %s: %s\n", source, in.LastDiagnostic().c_str());
        return 1;
    }
    ZorvoPdfDocument out(0);
    if (out.CreateOutput(output) != 1 || out.AddPage(in.GetPage(page), -1, -1) != 1) {
        std::fprintf(stderr, "large_source: %s: page %d not written\n", source, page);
        return 1;
    }
    out.Close();
    return out.LastCloseResult() == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "cli-open") == 0) return cli_open(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "doc-open") == 0) return doc_open(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "doc-page") == 0) return doc_page(argv[2], std::atoi(argv[3]), argv[4]);
    std::fprintf(stderr, "usage: large_source cli-open|doc-open SOURCE | doc-page SOURCE PAGE OUT\n");
    return 2;
}
