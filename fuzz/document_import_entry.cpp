#include "fuzz/document_import_entry.h"

#include <cstdio>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/out.h"
#include "engine/document/import.h"
#include "engine/document/mirror.h"
#include "engine/filelayer/pdfdoc.h"

namespace {

// Pages copied at most per input (a small input may list many).
constexpr int kMaxPages = 64;

void copy_all(const std::string& bytes, const char* password) {
    std::string copy = bytes;
    FILE* f = fmemopen(copy.data(), copy.size(), "rb");
    if (!f) return;
    GString* pw = password ? new GString(password) : nullptr;
    PDFDoc doc(f, pw, pw);
    delete pw;
    if (!doc.isOk()) return;
    // The source mirror the document class builds over every input.
    import_close_mirror(import_open_mirror(&doc), &doc);
    DocContext* out = doc_new();
    if (!out) return;
    if (doc_open_file(out, nullptr) == 1) {
        int pages = doc.getNumPages();
        for (int p = 1; p <= pages && p <= kMaxPages; ++p) import_copy_page(out, &doc, "fuzz", p);
        // The same pages again: second copies share what the first wrote.
        for (int p = 1; p <= pages && p <= 2; ++p) import_copy_page(out, &doc, "fuzz", p);
        doc_close(out);
    }
    doc_delete(out);
}

}  // namespace

int folio_fuzz_document_import(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    copy_all(bytes, nullptr);
    copy_all(bytes, "userpw");
    return 0;
}
