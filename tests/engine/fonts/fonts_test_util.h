// Helpers of the font tests: documents written to files with text shown in
// chosen fonts, Type 1 outline files made from the URW fonts of the machine,
// and poppler's font list of a written file.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>
#include <string>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/fonts/fonts.h"
#include "support/test_support.h"

namespace fonts_test {

inline const std::string kUrw = "/usr/share/fonts/type1/urw-base35/";

// Shows bytes in font `font` at (x, y), 12 points, on the open page.
inline void show(DocContext* ctx, int font, float x, float y, const std::string& bytes, int size = 12) {
    ASSERT_EQ(font_mark_used(ctx, font), 1);
    std::string hex;
    static const char* digits = "0123456789ABCDEF";
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    out_printf(ctx, "BT /F%s%d %d Tf %d %d Td <%s> Tj ET\n", ctx->prefix_letters, font, size,
               static_cast<int>(x), static_cast<int>(y), hex.c_str());
}

// Writes a document to path: body runs after the file is opened.  key_length
// 5 or 16 encrypts with an empty user password.  True when it was written.
inline bool write_pdf(const std::string& path, const std::function<void(DocContext*)>& body,
                      int key_length = 0, int compatibility = 14) {
    DocContext* ctx = doc_new_file(path.c_str());
    if (!ctx) return false;
    ctx->compatibility = compatibility;
    if (key_length && crypt_enable(ctx, 1, -4, key_length, "owner", "") != 1) {
        doc_delete(ctx);
        return false;
    }
    body(ctx);
    int ok = doc_close(ctx);
    doc_delete(ctx);
    return ok == 1;
}

// Splits a raw Type 1 file (clear text, binary after "currentfile eexec",
// zeros trailer) into its three parts.
struct Type1Parts {
    std::string clear, binary, trailer;
};

inline Type1Parts split_type1(const std::string& raw) {
    Type1Parts p;
    size_t e = raw.find("currentfile eexec");
    if (e == std::string::npos) return p;
    size_t b = e + 17;
    if (b < raw.size() && raw[b] == '\r') ++b;
    if (b < raw.size() && raw[b] == '\n') ++b;
    size_t t = raw.find(std::string(64, '0'), b);
    if (t == std::string::npos) return p;
    // The zeros line begins after the line end that closes the binary part.
    p.clear = raw.substr(0, b);
    p.binary = raw.substr(b, t - b);
    p.trailer = raw.substr(t);
    return p;
}

inline std::string pfb_segment(int type, const std::string& data) {
    std::string s;
    s += char(0x80);
    s += char(type);
    uint32_t n = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) s += char((n >> (8 * i)) & 0xFF);
    return s + data;
}

inline std::string make_pfb(const Type1Parts& p) {
    return pfb_segment(1, p.clear) + pfb_segment(2, p.binary) + pfb_segment(1, p.trailer) +
           std::string("\x80\x03", 2);
}

// The PFA form: clear text, the binary part as lines of 64 hexadecimal
// digits, then the trailer.
inline std::string make_pfa(const Type1Parts& p) {
    static const char* digits = "0123456789abcdef";
    std::string s = p.clear;
    for (size_t i = 0; i < p.binary.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(p.binary[i]);
        s += digits[c >> 4];
        s += digits[c & 15];
        if (i % 32 == 31 || i + 1 == p.binary.size()) s += '\n';
    }
    return s + p.trailer;
}

// pdffonts output lines after its header.
inline std::string pdffonts(const std::string& path, const std::string& password = "") {
    std::vector<std::string> argv = {"pdffonts"};
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    argv.push_back(path);
    return folio_test::run(argv).out;
}

inline std::string pdftotext(const std::string& path) {
    return folio_test::run({"pdftotext", "-layout", path, "-"}).out;
}

// The sum of the AFM widths (WX) of the glyph names of a string, read from an
// AFM file independently of the engine.
inline std::map<std::string, int> afm_widths(const std::string& afm_path) {
    std::map<std::string, int> w;
    std::string text = folio_test::read_file(afm_path);
    size_t pos = 0;
    while ((pos = text.find("\nC ", pos)) != std::string::npos) {
        size_t end = text.find('\n', pos + 1);
        std::string line = text.substr(pos + 1, end - pos - 1);
        size_t wx = line.find("WX "), n = line.find("; N ");
        if (wx != std::string::npos && n != std::string::npos) {
            size_t ne = line.find(' ', n + 4);
            w[line.substr(n + 4, ne - n - 4)] = std::atoi(line.c_str() + wx + 3);
        }
        pos = end == std::string::npos ? text.size() : end;
    }
    return w;
}

}  // namespace fonts_test
