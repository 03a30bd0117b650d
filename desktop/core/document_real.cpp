// The document seam over ZorvoPdfDocument; see document_real.h.
#include "desktop/core/document_real.h"

#ifdef FOLIO_HAVE_DOCUMENT

#include <sys/stat.h>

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
        struct stat st;
        had_file_ = ::stat(path.c_str(), &st) == 0;
        old_dev_ = had_file_ ? st.st_dev : 0;
        old_ino_ = had_file_ ? st.st_ino : 0;
        int r = doc_.CreateOutput(path.c_str());
        if (r) output_path_ = path;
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
        if (!page) return 0;
        return doc_.AddPage(const_cast<ZorvoPdfPage*>(static_cast<const ZorvoPdfPage*>(page)), -1, -1);
    }
    int Close() override
    {
        doc_.Close();
        if (output_path_.empty()) return 1;
        std::string path;
        path.swap(output_path_);
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
        if (had_file_ && st.st_dev == old_dev_ && st.st_ino == old_ino_) return 0;  // not replaced
        return 1;
    }
    void Discard() override
    {
        doc_.Abandon();
        output_path_.clear();
    }
    std::string Diagnostic() const override { return doc_.LastDiagnostic(); }

private:
    ZorvoPdfDocument doc_;
    std::string output_path_;
    bool had_file_ = false;
    dev_t old_dev_ = 0;
    ino_t old_ino_ = 0;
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
