// make_pdf: writes benchmark PDFs with a classic cross-reference table.
//
//   make_pdf OUT.pdf PAGES [LABEL]
//       A plain file: each page has its own uncompressed content stream (its
//       number in large type, a bar and twenty lines), one shared Helvetica
//       font and one shared resource dictionary.  About 1.9 KB a page.
//
//   make_pdf --tex OUT.pdf PAGES [SEED]
//       A file shaped like pdfTeX output of a manual: eight embedded Type 1
//       fonts (font, descriptor, widths and a compressed font program of
//       10-26 KB each) shared by every page, one resource dictionary per page,
//       compressed content streams of kerned text (TJ arrays, font switches,
//       rules), link annotations on some pages, a balanced page tree with six
//       kids per node, an information dictionary and a file identifier.
//       About 6 KB a page plus 130 KB of fonts; a one-page output of it
//       carries the fonts its page uses, about 100-130 KB.  SEED varies the
//       text, the annotation pattern and the font programs.
//
//   make_pdf --images OUT.pdf PAGES [SEED]
//       A file that is mostly stream data, like scanned pages or photographs:
//       each page shows its own 512 x 512 RGB image, stored uncompressed
//       (786,432 bytes of seeded noise, /Length indirect on every other
//       page), drawn by a small content stream.  About 0.8 MB a page.
//
// The font programs are placeholder bytes of realistic size (the eexec part of
// a Type 1 font is random-looking): the files are for copying, splitting and
// merging.  Renderers refuse the placeholder fonts and draw the rules only, and
// text extraction finds nothing; qpdf --check accepts the files.
#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes numbered objects and remembers their offsets for the table.
struct PdfWriter {
    std::FILE* f = nullptr;
    long long pos = 0;
    std::vector<long long> offsets;  // index = object number, 0 unused

    void put(const std::string& s) { put(s.data(), s.size()); }
    void put(const char* p, size_t n) {
        std::fwrite(p, 1, n, f);
        pos += static_cast<long long>(n);
    }
    void begin(int num) {
        if (static_cast<size_t>(num) >= offsets.size()) offsets.resize(num + 1, -1);
        offsets[num] = pos;
        put(std::to_string(num) + " 0 obj\n");
    }
    void object(int num, const std::string& body) {
        begin(num);
        put(body + "\nendobj\n");
    }
    void stream(int num, const std::string& dict_entries, const std::string& data) {
        begin(num);
        put("<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n");
        put(data);
        put("\nendstream\nendobj\n");
    }
    // The table and trailer; objects missing from 1..size-1 are an error.
    bool finish(const std::string& trailer_entries) {
        const long long xref = pos;
        const size_t size = offsets.size();
        put("xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n");
        char entry[32];
        for (size_t i = 1; i < size; ++i) {
            if (offsets[i] < 0) return false;
            std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", offsets[i]);
            put(entry, 20);
        }
        put("trailer\n<< /Size " + std::to_string(size) + " " + trailer_entries + " >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n");
        return true;
    }
};

// xorshift64*: the same text for the same seed on every machine.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1Dull;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

std::string deflate(const std::string& in) {
    uLongf cap = compressBound(static_cast<uLong>(in.size()));
    std::string out(cap, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &cap, reinterpret_cast<const Bytef*>(in.data()),
                  static_cast<uLong>(in.size()), 6) != Z_OK) {
        std::fprintf(stderr, "make_pdf: compression failed\n");
        std::exit(1);
    }
    out.resize(cap);
    return out;
}

// Fixed-point text with three decimals, independent of the locale.
std::string fixed3(long long thousandths) {
    const bool neg = thousandths < 0;
    if (neg) thousandths = -thousandths;
    std::string frac = std::to_string(thousandths % 1000);
    while (frac.size() < 3) frac.insert(frac.begin(), '0');
    return (neg ? "-" : "") + std::to_string(thousandths / 1000) + "." + frac;
}

int write_plain(const char* path, int pages, const std::string& label) {
    PdfWriter w;
    w.f = std::fopen(path, "wb");
    if (!w.f) return 1;
    // Objects: 1 catalog, 2 pages, 3 font, 4 resources, then per page a page
    // object and its content stream.
    w.put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int p = 0; p < pages; ++p) kids += std::to_string(5 + 2 * p) + " 0 R ";
    w.object(2, "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [ " + kids + "] >>");
    w.object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.object(4, "<< /Font << /F1 3 0 R >> /ProcSet [ /PDF /Text ] >>");
    for (int p = 0; p < pages; ++p) {
        const int page_obj = 5 + 2 * p;
        const int content_obj = page_obj + 1;
        std::string text = "BT /F1 48 Tf 72 600 Td (" + label + " " + std::to_string(p + 1) + ") Tj ET\n" +
                           "0.2 0.4 0.8 rg 72 " + std::to_string(60 + (p % 20) * 25) + " 468 20 re f\n";
        for (int line = 0; line < 20; ++line)
            text += "BT /F1 10 Tf 72 " + std::to_string(560 - line * 12) + " Td (Line " + std::to_string(line + 1) +
                    " of a benchmark page with some words on it.) Tj ET\n";
        w.object(page_obj, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 4 0 R /Contents " +
                               std::to_string(content_obj) + " 0 R >>");
        w.begin(content_obj);
        w.put("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "endstream\nendobj\n");
    }
    if (!w.finish("/Root 1 0 R")) return 1;
    return std::fclose(w.f) == 0 ? 0 : 1;
}

// ---- TeX-shaped file ------------------------------------------------------

struct TexFont {
    const char* resource;   // name in the page resources
    const char* base;       // base font name without the subset tag
    int program_bytes;      // size of the compressed font program
    int stem;               // /StemV
};

// Text, bold, typewriter, italic, math italic, symbols, headings, footnotes.
constexpr TexFont kFonts[] = {
    {"F8", "CMR10", 26000, 69},   {"F15", "CMBX10", 22000, 114}, {"F11", "CMTT10", 18000, 69},
    {"F14", "CMTI10", 16000, 68}, {"F17", "CMMI10", 14000, 72},  {"F20", "CMSY10", 10000, 40},
    {"F23", "CMBX12", 12000, 109}, {"F26", "CMR8", 14000, 76},
};
constexpr int kFontCount = static_cast<int>(sizeof kFonts / sizeof kFonts[0]);
constexpr int kFanout = 6;  // kids per node of the page tree

// Which fonts a page uses: the first four always, the others on some pages.
bool page_uses_font(int page, int font) {
    if (font < 4) return true;
    switch (font) {
        case 4: return page % 3 == 0;
        case 5: return page % 4 == 1;
        case 6: return page % 10 == 0;
        default: return page % 2 == 0;
    }
}

int page_annots(Rng& rng) {
    const int r = rng.below(10);
    return r < 3 ? 0 : r < 5 ? 2 : r < 8 ? 5 : 12;
}

std::string tex_word(Rng& rng) {
    static const char* const kSyllables[] = {"the", "an", "da", "ta", "fra", "me", "func", "tion", "ar", "gu",
                                             "ment", "val", "ue", "ob", "ject", "re", "turn", "s", "ing", "ed",
                                             "mod", "el", "ma", "trix", "li", "st", "vec", "tor", "on", "in"};
    constexpr int n = static_cast<int>(sizeof kSyllables / sizeof kSyllables[0]);
    std::string w;
    const int parts = 1 + rng.below(3);
    for (int i = 0; i < parts; ++i) w += kSyllables[rng.below(n)];
    if (rng.below(12) == 0) w += std::to_string(rng.below(1000));
    return w;
}

// One line of kerned text as pdfTeX writes it: [(w)27(ord)-333(next)]TJ.
std::string tex_line(Rng& rng) {
    std::string s = "[";
    const int words = 14 + rng.below(8);
    for (int i = 0; i < words; ++i) {
        std::string w = tex_word(rng);
        if (w.size() > 3 && rng.below(2) == 0) {
            const size_t cut = 1 + rng.below(static_cast<int>(w.size()) - 2);
            s += "(" + w.substr(0, cut) + ")" + std::to_string(-(rng.below(60) - 30)) + "(" + w.substr(cut) + ")";
        } else {
            s += "(" + w + ")";
        }
        if (i + 1 < words) s += std::to_string(-(320 + rng.below(40)));
    }
    return s + "]TJ\n";
}

std::string tex_content(Rng& rng, int page) {
    std::string s = "BT\n/F15 11.955 Tf 91.925 759.927 Td [(Chapter)-375(" + std::to_string(page / 30 + 1) + ")]TJ\n";
    s += "/F8 9.963 Tf 0 -23.91 Td\n";
    const int lines = 54 + rng.below(6);
    for (int l = 0; l < lines; ++l) {
        const int r = rng.below(20);
        if (r == 0) s += "/F11 9.963 Tf\n";
        else if (r == 1) s += "/F14 9.963 Tf\n";
        else if (r == 2) s += "/F8 9.963 Tf\n";
        else if (r == 3 && page_uses_font(page, 4)) s += "/F17 9.963 Tf\n";
        else if (r == 4 && page_uses_font(page, 7)) s += "/F26 7.97 Tf\n";
        s += "0 -" + fixed3(11955) + " Td " + tex_line(rng);
    }
    s += "ET\n";
    const int rules = 1 + rng.below(3);
    for (int i = 0; i < rules; ++i)
        s += "q 1 0 0 1 91.925 " + fixed3(100000 + rng.below(600000)) + " cm []0 d 0 J 0.398 w 0 0 m 430.86 0 l S Q\n";
    s += "BT /F8 9.963 Tf 302.06 42.55 Td [(" + std::to_string(page + 1) + ")]TJ ET\n";
    return s;
}

std::string font_program(Rng& rng, const TexFont& font, int* length1, int* length2) {
    std::string clear = "%!PS-AdobeFont-1.0: " + std::string(font.base) +
                        " 003.002\n%%Title: " + font.base +
                        "\n/FontInfo 7 dict dup begin\n/version (003.002) readonly def\nend readonly def\n"
                        "/FontName /" + font.base + " def\n/PaintType 0 def\n/FontMatrix [0.001 0 0 0.001 0 0] "
                        "readonly def\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
                        "readonly def\ncurrentdict end\ncurrentfile eexec\n";
    std::string binary(static_cast<size_t>(font.program_bytes), '\0');
    for (auto& c : binary) c = static_cast<char>(rng.next() >> 56);
    *length1 = static_cast<int>(clear.size());
    *length2 = font.program_bytes;
    return deflate(clear + binary);
}

int write_tex(const char* path, int pages, uint64_t seed) {
    Rng rng(seed);
    // Object numbers: 1 catalog, 2 information, then four per font (font,
    // descriptor, widths, program), then per page: page, contents,
    // resources, its annotations; then the page tree nodes, root last.
    const int font_base = 3;
    std::vector<int> page_num(pages), annot_count(pages);
    int next = font_base + 4 * kFontCount;
    {
        Rng layout(seed ^ 0xA5A5);
        for (int p = 0; p < pages; ++p) {
            page_num[p] = next;
            annot_count[p] = page_annots(layout);
            next += 3 + annot_count[p];
        }
    }
    // Tree levels bottom-up; parent[i] of each page and node.
    std::vector<int> page_parent(pages);
    std::vector<int> below = page_num;  // the items of the level being grouped
    std::vector<int> below_counts(pages, 1);
    std::vector<std::string> node_body;  // by node index (number - first node)
    const int first_node = next;
    std::vector<int> node_parent;
    bool first_level = true;
    while (true) {
        std::vector<int> nodes, counts;
        for (size_t i = 0; i < below.size(); i += kFanout) {
            const int num = next++;
            nodes.push_back(num);
            node_parent.push_back(0);
            std::string kids;
            int count = 0;
            for (size_t k = i; k < below.size() && k < i + kFanout; ++k) {
                kids += std::to_string(below[k]) + " 0 R ";
                count += below_counts[k];
                if (first_level) page_parent[k] = num;
                else node_parent[below[k] - first_node] = num;
            }
            counts.push_back(count);
            node_body.push_back("/Kids [ " + kids + "] /Count " + std::to_string(count));
        }
        first_level = false;
        below = nodes;
        below_counts = counts;
        if (nodes.size() == 1) break;
    }
    const int root = below[0];

    PdfWriter w;
    w.f = std::fopen(path, "wb");
    if (!w.f) return 1;
    w.put("%PDF-1.5\n%\xD0\xD4\xC5\xD8\n");

    std::vector<int> font_obj(kFontCount);
    for (int k = 0; k < kFontCount; ++k) font_obj[k] = font_base + 4 * k;
    for (int p = 0; p < pages; ++p) {
        const int po = page_num[p], contents = po + 1, res = po + 2;
        std::string annots;
        if (annot_count[p] > 0) {
            annots = "\n/Annots [ ";
            for (int a = 0; a < annot_count[p]; ++a) annots += std::to_string(res + 1 + a) + " 0 R ";
            annots += "]";
        }
        w.object(po, "<<\n/Type /Page\n/Contents " + std::to_string(contents) + " 0 R\n/Resources " +
                         std::to_string(res) + " 0 R\n/MediaBox [0 0 612 792]\n/Parent " +
                         std::to_string(page_parent[p]) + " 0 R" + annots + "\n>>");
        w.stream(contents, "/Filter /FlateDecode", deflate(tex_content(rng, p)));
        std::string fonts;
        for (int k = 0; k < kFontCount; ++k)
            if (page_uses_font(p, k))
            {
                fonts += '/';
                fonts += kFonts[k].resource;
                fonts += ' ' + std::to_string(font_obj[k]) + " 0 R ";
            }
        w.object(res, "<<\n/Font << " + fonts + ">>\n/ProcSet [ /PDF /Text ]\n>>");
        for (int a = 0; a < annot_count[p]; ++a) {
            const long long y = 120000 + 11955LL * rng.below(50);
            w.object(res + 1 + a, "<< /Type /Annot /Subtype /Link /Border [0 0 0] /H /I /C [1 0 0] /Rect [" +
                                      fixed3(90925 + rng.below(200000)) + " " + fixed3(y) + " " +
                                      fixed3(320000 + rng.below(200000)) + " " + fixed3(y + 9963) +
                                      "] /A << /S /GoTo /D (section." + std::to_string(rng.below(pages) + 1) +
                                      ") >> >>");
        }
    }

    // The fonts follow the pages, as pdfTeX writes them once the glyphs
    // used are known: most pages lie far from their fonts.
    for (int k = 0; k < kFontCount; ++k) {
        const TexFont& font = kFonts[k];
        const int fo = font_base + 4 * k, desc = fo + 1, widths = fo + 2, prog = fo + 3;
        char tag[8];
        for (int i = 0; i < 6; ++i) tag[i] = static_cast<char>('A' + rng.below(26));
        tag[6] = '\0';
        const std::string name = std::string(tag) + "+" + font.base;
        int length1 = 0, length2 = 0;
        const std::string program = font_program(rng, font, &length1, &length2);
        std::string wid = "[";
        for (int c = 0; c < 128; ++c) wid += std::to_string(250 + rng.below(750)) + (c % 16 == 15 ? "\n" : " ");
        wid += "]";
        std::string charset = "(";
        for (char c = 'A'; c <= 'z'; ++c)
            if (std::isalpha(static_cast<unsigned char>(c))) charset += std::string("/") + c;
        charset += ")";
        w.object(fo, "<<\n/Type /Font\n/Subtype /Type1\n/BaseFont /" + name + "\n/FontDescriptor " +
                         std::to_string(desc) + " 0 R\n/FirstChar 0\n/LastChar 127\n/Widths " +
                         std::to_string(widths) + " 0 R\n>>");
        w.object(desc, "<<\n/Type /FontDescriptor\n/FontName /" + name +
                           "\n/Flags 4\n/FontBBox [-40 -250 1009 750]\n/Ascent 694\n/CapHeight 683\n"
                           "/Descent -194\n/ItalicAngle 0\n/StemV " + std::to_string(font.stem) +
                           "\n/XHeight 431\n/CharSet " + charset + "\n/FontFile " + std::to_string(prog) +
                           " 0 R\n>>");
        w.object(widths, wid);
        w.stream(prog,
                 "/Length1 " + std::to_string(length1) + " /Length2 " + std::to_string(length2) +
                     " /Length3 0 /Filter /FlateDecode",
                 program);
    }

    for (size_t i = 0; i < node_body.size(); ++i) {
        const int num = first_node + static_cast<int>(i);
        std::string parent = num == root ? "" : "\n/Parent " + std::to_string(node_parent[i]) + " 0 R";
        w.object(num, "<<\n/Type /Pages\n" + node_body[i] + parent + "\n>>");
    }
    w.object(1, "<<\n/Type /Catalog\n/Pages " + std::to_string(root) + " 0 R\n>>");
    w.object(2, "<<\n/Producer (pdfTeX-1.40.24)\n/Creator (TeX)\n/CreationDate (D:20230120120000Z)\n"
                "/ModDate (D:20230120120000Z)\n/Trapped /False\n>>");
    char id[33];
    std::snprintf(id, sizeof id, "%016llX%016llX", static_cast<unsigned long long>(rng.next()),
                  static_cast<unsigned long long>(rng.next()));
    if (!w.finish("/Root 1 0 R /Info 2 0 R /ID [<" + std::string(id) + "> <" + id + ">]")) return 1;
    return std::fclose(w.f) == 0 ? 0 : 1;
}

// ---- image file --------------------------------------------------------------

int write_images(const char* path, int pages, uint64_t seed) {
    constexpr int kSide = 512;
    PdfWriter w;
    w.f = std::fopen(path, "wb");
    if (!w.f) return 1;
    Rng rng(seed);
    // Objects: 1 catalog, 2 pages, then per page: page, contents, image and
    // the image's length.
    w.put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int p = 0; p < pages; ++p) kids += std::to_string(3 + 4 * p) + " 0 R ";
    w.object(2, "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [ " + kids + "] >>");
    std::string pixels(static_cast<size_t>(kSide) * kSide * 3, '\0');
    for (int p = 0; p < pages; ++p) {
        const int page = 3 + 4 * p, contents = page + 1, image = page + 2, length = page + 3;
        w.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 " +
                           std::to_string(image) + " 0 R >> >> /Contents " + std::to_string(contents) + " 0 R >>");
        w.stream(contents, "", "q 540 0 0 540 36 126 cm /Im1 Do Q\n");
        for (size_t i = 0; i + 8 <= pixels.size(); i += 8) {
            const uint64_t v = rng.next();
            std::memcpy(&pixels[i], &v, 8);
        }
        const std::string dict = "/Type /XObject /Subtype /Image /Width " + std::to_string(kSide) + " /Height " +
                                 std::to_string(kSide) + " /ColorSpace /DeviceRGB /BitsPerComponent 8";
        if (p % 2 == 0) {
            w.stream(image, dict, pixels);
            w.object(length, std::to_string(pixels.size()));
        } else {
            w.begin(image);
            w.put("<< " + dict + " /Length " + std::to_string(length) + " 0 R >>\nstream\n");
            w.put(pixels);
            w.put("\nendstream\nendobj\n");
            w.object(length, std::to_string(pixels.size()));
        }
    }
    if (!w.finish("/Root 1 0 R")) return 1;
    return std::fclose(w.f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--tex") == 0) {
        const int pages = std::atoi(argv[3]);
        const uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
        if (pages < 1) return 2;
        return write_tex(argv[2], pages, seed);
    }
    if (argc >= 4 && std::strcmp(argv[1], "--images") == 0) {
        const int pages = std::atoi(argv[3]);
        const uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
        if (pages < 1) return 2;
        return write_images(argv[2], pages, seed);
    }
    if (argc < 3 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: make_pdf OUT.pdf PAGES [LABEL]\n"
                             "       make_pdf --tex OUT.pdf PAGES [SEED]\n"
                             "       make_pdf --images OUT.pdf PAGES [SEED]\n");
        return 2;
    }
    const int pages = std::atoi(argv[2]);
    if (pages < 1) return 2;
    return write_plain(argv[1], pages, argc > 3 ? argv[3] : "Page");
}
