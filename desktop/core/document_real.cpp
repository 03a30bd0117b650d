// The document seam over ZorvoPdfDocument; see document_real.h.
#include "desktop/core/document_real.h"

#ifdef FOLIO_HAVE_DOCUMENT

#include <cstring>

#include "engine/document/zorvo_document.h"

namespace folio_desktop {

namespace {

class ZorvoDocument : public PdfDocument {
public:
    ZorvoDocument() : doc_(0) {}
    ~ZorvoDocument() override { Close(); }

    int OpenInput(const std::string& path, const std::string* password) override
    {
        const char* pw = password ? password->c_str() : nullptr;
        return doc_.OpenInput(path.c_str(), pw, pw, 0);
    }
    int PageCount() override { return doc_.PageCount(); }
    int GetInfo(DocInfo* info) override
    {
        char t[260], s[260], a[260], k[260], c[260];
        t[0] = s[0] = a[0] = k[0] = c[0] = '\0';
        if (!doc_.GetInfo(t, s, a, k, c, nullptr)) return 0;
        // An entry the source lacks leaves its buffer (and so the field) as it was.
        // UTF-16BE text (FE FF first) holds zero bytes: it runs to its first
        // 00 00 unit, not to its first zero byte.
        auto take = [](const char* buf, std::string* field) {
            if (!buf[0]) return;
            if (static_cast<unsigned char>(buf[0]) == 0xFE && static_cast<unsigned char>(buf[1]) == 0xFF) {
                size_t n = 2;
                while (n + 1 < kInfoTextMax && !(buf[n] == 0 && buf[n + 1] == 0)) n += 2;
                *field = std::string(buf, n);
            } else {
                *field = std::string(buf, strnlen(buf, kInfoTextMax));
            }
        };
        take(t, &info->title);
        take(s, &info->subject);
        take(a, &info->author);
        take(k, &info->keywords);
        take(c, &info->creator);
        return 1;
    }
    int CreateOutput(const std::string& path) override
    {
        int r = doc_.CreateOutput(path.c_str());
        if (r) output_open_ = true;
        return r;
    }
    int SetInfo(const DocInfo& i) override
    {
        // The engine reads UTF-16BE text to its 00 00 unit: each text is
        // handed over with two zero bytes after it.
        std::string t[5] = {i.title, i.subject, i.author, i.keywords, i.creator};
        for (std::string& s : t) s.append(2, '\0');
        auto arg = [](const std::string& s) { return s.size() == 2 ? nullptr : s.c_str(); };
        return doc_.SetInfo(arg(t[0]), arg(t[1]), arg(t[2]), arg(t[3]), arg(t[4]), nullptr);
    }
    PdfPageRef GetPage(int n) override { return doc_.GetPage(n); }
    int AddPage(PdfPageRef page) override
    {
        source_changed_ = false;
        output_failed_ = false;
        if (!page) return 0;
        int r = doc_.AddPage(const_cast<ZorvoPdfPage*>(static_cast<const ZorvoPdfPage*>(page)), -1, -1);
        // The document class refuses a page whose source file is no longer
        // the one it opened, and says so in its diagnostic.
        source_changed_ = r == 0 && doc_.LastDiagnostic() == kSourceChangedText;
        output_failed_ = r == 0 && doc_.OutputFailed();
        return r;
    }
    bool SourceChangedOnAdd() const override { return source_changed_; }
    bool OutputFailedOnAdd() const override { return output_failed_; }
    int Close() override
    {
        doc_.Close();
        if (!output_open_) return 1;
        output_open_ = false;
        // The document class writes an output under a temporary name and
        // renames it into place only when every byte went out; its result
        // says so.  (Comparing the file's identity with the one that stood
        // there before cannot tell: a file system hands out the inode
        // number of a replaced file again, so another writer of the same
        // name can make a complete output look unchanged.)
        return doc_.LastCloseResult() == 1 ? 1 : 0;
    }
    void Discard() override
    {
        doc_.Abandon();
        output_open_ = false;
    }
    std::string Diagnostic() const override { return doc_.LastDiagnostic(); }

private:
    static constexpr const char* kSourceChangedText = "the source changed while it was read";
    ZorvoPdfDocument doc_;
    bool output_open_ = false;
    bool source_changed_ = false;
    bool output_failed_ = false;
};

class ZorvoFactory : public PdfDocumentFactory {
public:
    std::unique_ptr<PdfDocument> Make() override { return std::make_unique<ZorvoDocument>(); }
};

}  // namespace

std::unique_ptr<PdfDocumentFactory> MakeZorvoDocumentFactory() { return std::make_unique<ZorvoFactory>(); }

}  // namespace folio_desktop

#else

namespace folio_desktop {
std::unique_ptr<PdfDocumentFactory> MakeZorvoDocumentFactory() { return nullptr; }
}  // namespace folio_desktop

#endif
