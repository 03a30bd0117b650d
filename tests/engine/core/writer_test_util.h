// Helpers for the tests of the page, end-of-file, information and outline
// writers: build a document in memory and read its objects back through its
// own cross-reference table.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"

namespace writer_test {

// Opens a document in memory (uncompressed unless told), runs body, closes
// it and returns the file's bytes.
inline std::string build(const std::function<void(DocContext*)>& body, int compression = 0,
                         int compatibility = 14) {
    DocContext* ctx = doc_new();
    if (!ctx) return {};
    ctx->compatibility = compatibility;
    if (doc_open_file(ctx, nullptr) != 1) {
        doc_delete(ctx);
        return {};
    }
    ctx->compression = compression;
    body(ctx);
    doc_close(ctx);
    size_t n = 0;
    const uint8_t* p = out_take_buffer(ctx, &n);
    std::string bytes(reinterpret_cast<const char*>(p), n);
    doc_delete(ctx);
    return bytes;
}

inline void add_pages(DocContext* ctx, int n, float w = 594, float h = 792) {
    for (int i = 0; i < n; ++i) {
        doc_begin_page(ctx, w, h);
        doc_end_page(ctx);
    }
}

// The file read back through its cross-reference table: each object's text
// from "N 0 obj " through its "endobj", and the trailer.
struct Parsed {
    bool ok = false;
    std::string error;
    long startxref = -1;
    std::map<long, std::string> objects;
    std::string trailer;

    const std::string& obj(long n) const {
        static const std::string none;
        auto it = objects.find(n);
        return it == objects.end() ? none : it->second;
    }
};

inline Parsed parse(const std::string& pdf) {
    Parsed r;
    size_t sx = pdf.rfind("startxref");
    if (sx == std::string::npos) { r.error = "no startxref"; return r; }
    r.startxref = std::strtol(pdf.c_str() + sx + 9, nullptr, 10);
    if (r.startxref <= 0 || static_cast<size_t>(r.startxref) >= pdf.size() ||
        pdf.compare(r.startxref, 4, "xref") != 0) {
        r.error = "startxref does not point at xref";
        return r;
    }
    const char* p = pdf.c_str() + r.startxref + 4;
    char* end = nullptr;
    long first = std::strtol(p, &end, 10);
    long count = std::strtol(end, &end, 10);
    p = end;
    while (*p == '\r' || *p == '\n' || *p == ' ') ++p;
    for (long i = 0; i < count; ++i) {
        std::string entry(p, 20);
        p += 20;
        if (entry[17] != 'n') continue;
        long off = std::strtol(entry.c_str(), nullptr, 10);
        long num = first + i;
        std::string head = std::to_string(num) + " 0 obj ";
        if (pdf.compare(off, head.size(), head) != 0) {
            r.error = "entry of " + std::to_string(num) + " does not point at its object";
            return r;
        }
        size_t e = pdf.find("endobj", off);
        if (e == std::string::npos) { r.error = "no endobj"; return r; }
        r.objects[num] = pdf.substr(off, e + 6 - off);
    }
    size_t t = pdf.find("trailer", static_cast<size_t>(p - pdf.c_str()));
    if (t == std::string::npos) { r.error = "no trailer"; return r; }
    r.trailer = pdf.substr(t, sx - t);
    r.ok = true;
    return r;
}

// Number after key in text ("/Root 7 0 R" -> 7), -1 when absent.
inline long number_after(const std::string& text, const std::string& key) {
    size_t k = text.find(key);
    if (k == std::string::npos) return -1;
    return std::strtol(text.c_str() + k + key.size(), nullptr, 10);
}

// The references inside the array that follows key ("/Kids[4 0 R 9 0 R ]").
inline std::vector<long> refs_after(const std::string& text, const std::string& key) {
    std::vector<long> out;
    size_t k = text.find(key);
    if (k == std::string::npos) return out;
    size_t open = text.find('[', k);
    size_t close = text.find(']', open);
    const char* p = text.c_str() + open + 1;
    const char* stop = text.c_str() + close;
    while (p < stop) {
        char* e = nullptr;
        long n = std::strtol(p, &e, 10);
        if (e == p) break;
        out.push_back(n);
        std::strtol(e, &e, 10);  // generation
        while (e < stop && (*e == ' ' || *e == 'R')) ++e;
        p = e;
    }
    return out;
}

}  // namespace writer_test
