// Helpers of the file layer's tests: documents and streams over bytes held
// in memory, and a writer of small classic PDF files.
#pragma once
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "engine/filelayer/pdfdoc.h"

namespace fl_test {

// A FILE over a copy of the bytes (fmemopen); the bytes live as long as the
// object.
class MemFile {
public:
    explicit MemFile(std::string bytes) : bytes_(std::move(bytes)) {
        // fmemopen refuses an empty buffer: an empty file is a temporary one.
        f_ = bytes_.empty() ? std::tmpfile() : fmemopen(bytes_.data(), bytes_.size(), "rb");
    }
    ~MemFile() {
        if (f_) std::fclose(f_);
    }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    // Hands the FILE over (a PDFDoc closes it).
    FILE* release() {
        FILE* f = f_;
        f_ = nullptr;
        return f;
    }
    FILE* get() const { return f_; }

private:
    std::string bytes_;
    FILE* f_ = nullptr;
};

// A document over bytes in memory.
struct MemDoc {
    explicit MemDoc(const std::string& bytes, const char* owner = nullptr, const char* user = nullptr)
        : file(bytes) {
        GString o(owner ? owner : ""), u(user ? user : "");
        doc = std::make_unique<PDFDoc>(file.release(), owner ? &o : nullptr, user ? &u : nullptr);
    }
    MemFile file;
    std::unique_ptr<PDFDoc> doc;
};

// A classic file: objects by number (their text between "N 0 obj" and
// "endobj"), a table of every number below the highest, and a trailer with
// /Size, /Root 1 0 R and extra.  prefix comes before "%PDF-".
inline std::string classic_pdf(const std::map<int, std::string>& objs, const std::string& extra = "",
                               const std::string& prefix = "") {
    std::string out = prefix + "%PDF-1.4\n";
    std::map<int, size_t> off;
    for (auto& [n, text] : objs) {
        off[n] = out.size() - prefix.size();
        out += std::to_string(n) + " 0 obj\n" + text + "\nendobj\n";
    }
    int size = objs.empty() ? 1 : objs.rbegin()->first + 1;
    size_t xref = out.size() - prefix.size();
    out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    for (int n = 1; n < size; ++n) {
        char line[32];
        if (off.count(n)) {
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", off[n]);
        } else {
            std::snprintf(line, sizeof line, "0000000000 00000 f \n");
        }
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R " + extra + ">>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// A stream object's text.
inline std::string stream_obj(const std::string& dictEntries, const std::string& data) {
    return "<< " + dictEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// Catalog and a page tree of n pages (objects 1, 2 and 3 .. n + 2).
inline std::map<int, std::string> pages_doc(int n) {
    std::map<int, std::string> objs;
    std::string kids;
    for (int i = 0; i < n; ++i) kids += std::to_string(3 + i) + " 0 R ";
    objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objs[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>";
    for (int i = 0; i < n; ++i) objs[3 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] >>";
    return objs;
}

// All decoded bytes of a stream (reset first, closed after).
inline std::string read_all(Stream* s, size_t limit = 1 << 24) {
    std::string r;
    s->reset();
    for (int c; r.size() < limit && (c = s->getChar()) != -1;) r.push_back(static_cast<char>(c));
    s->close();
    return r;
}

}  // namespace fl_test
