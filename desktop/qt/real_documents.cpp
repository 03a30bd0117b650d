/*
 * Picks the program's document factory. If MakeZorvoDocumentFactory returns a factory, that
 * factory is used. Otherwise NoDocuments hands out NoDocument objects, whose OpenInput always
 * returns -1 and whose PageCount returns 0.
 */
#include "desktop/qt/real_documents.h"

#include "desktop/core/document_real.h"

namespace folio_qt {

namespace {
class NoDocument : public folio_desktop::PdfDocument {
public:
    // Opening always fails with -1. The other calls do nothing and return fixed values, and
    // GetPage returns nullptr for every index.
    int OpenInput(const std::string&, const std::string*) override { return -1; }
    int PageCount() override { return 0; }
    int GetInfo(folio_desktop::DocInfo*) override { return 0; }
    int CreateOutput(const std::string&) override { return 0; }
    int SetInfo(const folio_desktop::DocInfo&) override { return 0; }
    folio_desktop::PdfPageRef GetPage(int) override { return nullptr; }
    int AddPage(folio_desktop::PdfPageRef) override { return 0; }
    int Close() override { return 1; }
    void Discard() override {}
};
class NoDocuments : public folio_desktop::PdfDocumentFactory {
public:
    std::unique_ptr<folio_desktop::PdfDocument> Make() override { return std::make_unique<NoDocument>(); }
};
}  // namespace

std::unique_ptr<folio_desktop::PdfDocumentFactory> MakeRealDocuments() {
    // A null factory from the engine means it is not available, so the fallback is chosen.
    if (auto real = folio_desktop::MakeZorvoDocumentFactory()) return real;
    return std::make_unique<NoDocuments>();
}

}  // namespace folio_qt
