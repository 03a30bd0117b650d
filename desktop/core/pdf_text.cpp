// UTF-8 to PDF text strings; see pdf_text.h.
#include "desktop/core/pdf_text.h"

#include <cstdint>
#include <vector>

namespace folio_desktop {

namespace {

// Code points of the PDFDocEncoding bytes that differ from Latin-1:
// 0x18-0x1F, 0x80-0x9E and 0xA0.
struct Special {
    uint32_t cp;
    unsigned char code;
};
// Searched linearly by doc_code; the table holds 40 pairs.
constexpr Special kSpecial[] = {
    {0x02D8, 0x18}, {0x02C7, 0x19}, {0x02C6, 0x1A}, {0x02D9, 0x1B}, {0x02DD, 0x1C}, {0x02DB, 0x1D},
    {0x02DA, 0x1E}, {0x02DC, 0x1F}, {0x2022, 0x80}, {0x2020, 0x81}, {0x2021, 0x82}, {0x2026, 0x83},
    {0x2014, 0x84}, {0x2013, 0x85}, {0x0192, 0x86}, {0x2044, 0x87}, {0x2039, 0x88}, {0x203A, 0x89},
    {0x2212, 0x8A}, {0x2030, 0x8B}, {0x201E, 0x8C}, {0x201C, 0x8D}, {0x201D, 0x8E}, {0x2018, 0x8F},
    {0x2019, 0x90}, {0x201A, 0x91}, {0x2122, 0x92}, {0xFB01, 0x93}, {0xFB02, 0x94}, {0x0141, 0x95},
    {0x0152, 0x96}, {0x0160, 0x97}, {0x0178, 0x98}, {0x017D, 0x99}, {0x0131, 0x9A}, {0x0142, 0x9B},
    {0x0153, 0x9C}, {0x0161, 0x9D}, {0x017E, 0x9E}, {0x20AC, 0xA0},
};

// The PDFDocEncoding byte of cp, or -1 when it has none.
int doc_code(uint32_t cp)
{
    // Tab, line feed and carriage return are the only control characters kept; the other ones
    // below 0x20 find no entry in kSpecial and give -1.
    if (cp == '\t' || cp == '\n' || cp == '\r') return static_cast<int>(cp);
    if (cp >= 0x20 && cp <= 0x7E) return static_cast<int>(cp);
    // 0x7F to 0xA0 and the soft hyphen 0xAD are left out here; the byte 0xA0 is reached only
    // through the table, for U+20AC.
    if (cp >= 0xA1 && cp <= 0xFF && cp != 0xAD) return static_cast<int>(cp);
    for (const Special& s : kSpecial)
        if (s.cp == cp) return s.code;
    return -1;
}

// Decodes strict UTF-8 (no overlong forms, no surrogates, at most
// U+10FFFF); false for anything else.
bool decode_utf8(const std::string& s, std::vector<uint32_t>* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        unsigned char b = p[i];
        uint32_t cp;
        size_t len;
        // Lead bytes C0, C1 and F5 to FF are refused here, which rules out overlong two-byte forms
        // and values past U+10FFFF.
        if (b < 0x80) { cp = b; len = 1; }
        else if (b >= 0xC2 && b <= 0xDF) { cp = b & 0x1F; len = 2; }
        else if (b >= 0xE0 && b <= 0xEF) { cp = b & 0x0F; len = 3; }
        else if (b >= 0xF0 && b <= 0xF4) { cp = b & 0x07; len = 4; }
        else return false;
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Example: E0 80 80 decodes to 0, which is below 0x800, so that overlong form fails.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out->push_back(cp);
        i += len;
    }
    return true;
}

}  // namespace

std::string PdfTextString(const std::string& utf8)
{
    std::vector<uint32_t> cps;
    // An empty text decodes to no code points and comes back empty through the PDFDocEncoding
    // path.
    if (!decode_utf8(utf8, &cps)) return utf8;
    std::string doc;
    // The choice is all or nothing: one character without a PDFDocEncoding byte sends the whole
    // text to UTF-16BE.
    bool fits = true;
    for (uint32_t cp : cps) {
        int c = doc_code(cp);
        if (c < 0) {
            fits = false;
            break;
        }
        doc += static_cast<char>(c);
    }
    if (fits) return doc;
    std::string u16 = "\xFE\xFF";
    // Each 16-bit unit goes out high byte first, matching the FE FF mark.
    auto unit = [&u16](uint32_t u) {
        u16 += static_cast<char>((u >> 8) & 0xFF);
        u16 += static_cast<char>(u & 0xFF);
    };
    for (uint32_t cp : cps) {
        // Example: U+1F600 minus 0x10000 is 0xF600, giving the pair D83D (0xD800 + 0x3D) and DE00
        // (0xDC00 + 0x200).
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return u16;
}

}  // namespace folio_desktop
