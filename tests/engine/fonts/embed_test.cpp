// Embedded Type 1 outlines (PFB and PFA made from the URW fonts of the
// machine, and crafted files) and CJK fonts with predefined CMaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "engine/core/resource.h"
#include "engine/core/writer_test_util.h"
#include "engine/fonts/fonts_test_util.h"

using namespace fonts_test;
using folio_test::TempDir;

namespace {

// Resolves an indirect reference by finding "key N 0 R " in text and reading the integer after
// "obj " in object N. The space after key stops "/Length" from matching "/Length1". Returns -1
// when the key is absent or not written as a reference.
long ref_value(const writer_test::Parsed& p, const std::string& text, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(key + " (\\d+) 0 R "))) return -1;
    return std::strtol(p.obj(std::stol(m[1])).c_str() + p.obj(std::stol(m[1])).find("obj ") + 4, nullptr, 10);
}

// The font file stream is taken to be the first object with a /Length1 entry; an empty string
// means none was written.
std::string font_file_object(const writer_test::Parsed& p) {
    for (const auto& [n, text] : p.objects)
        if (text.find("/Length1 ") != std::string::npos) return text;
    return {};
}

// An embedded font from the given outline file; returns the file's bytes.
std::string write_embedded(const std::string& path, const std::string& afm, const std::string& outline,
                           const std::string& text, int key = 0, bool hex = false) {
    // Registers the AFM and the outline under the resource name "U" and loads them with winansi
    // encoding and embedding. The tests pair the hex flag, debug 'a', with an /ASCIIHexDecode
    // filter on the font file. EXPECT is used instead of ASSERT because this helper returns a
    // value.
    EXPECT_TRUE(write_pdf(path, [&](DocContext* ctx) {
        if (hex) ctx->debug['a'] = 1;
        res_add(ctx, "FontAFM", "U", afm.c_str(), nullptr);
        res_add(ctx, "FontOutline", "U", outline.c_str(), nullptr);
        doc_begin_page(ctx, 300, 100);
        int f = font_find_or_load(ctx, "U", "winansi", 1);
        EXPECT_GE(f, 0);
        // Text is shown only if the font loaded, but the file is still written and returned.
        if (f >= 0) show(ctx, f, 10, 40, text, 24);
        doc_end_page(ctx);
    }, key));
    return folio_test::read_file(path);
}

// The same count as in the other font tests: bytes below 128 after the PPM header's "255\n".
size_t dark_pixels(const std::string& ppm) {
    size_t header = ppm.find("255\n");
    if (header == std::string::npos) return 0;
    size_t dark = 0;
    for (size_t i = header + 4; i < ppm.size(); ++i) dark += static_cast<unsigned char>(ppm[i]) < 128;
    return dark;
}

TEST(Embed, UrwPfbAndPfaGiveSegmentLengthsAndRender) {
    const std::string base = kUrw + "NimbusSans-Regular";
    if (!folio_test::file_exists(base + ".t1")) GTEST_SKIP() << "fonts-urw-base35 missing";
    TempDir dir;
    // split_type1 divides the .t1 file into clear text, binary encrypted part and trailer. The PFB
    // and PFA files are rebuilt from these parts, so the parts' sizes are what the lengths must
    // equal.
    Type1Parts parts = split_type1(folio_test::read_file(base + ".t1"));
    ASSERT_FALSE(parts.binary.empty());
    folio_test::write_file(dir.file("u.pfb"), make_pfb(parts));
    folio_test::write_file(dir.file("u.pfa"), make_pfa(parts));
    struct Case {
        const char* outline;
        int key;
        bool hex;
    } const cases[] = {
        {"u.pfb", 0, false}, {"u.pfa", 0, false}, {"u.pfb", 5, false}, {"u.pfb", 16, false},
        {"u.pfb", 16, true}, {"u.pfa", 0, true},
    };
    // Both file forms are tried at key 0 and PFB at keys 5 and 16. The hex flag is set on PFB with
    // key 16 and on PFA with key 0.
    int n = 0;
    for (const Case& c : cases) {
        std::string path = dir.file("e" + std::to_string(n++) + ".pdf");
        std::string pdf = write_embedded(path, base + ".afm", dir.file(c.outline), "Embedded Text", c.key, c.hex);
        std::string what = std::string(c.outline) + " key " + std::to_string(c.key) + (c.hex ? " hex" : "");
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << what << msg;
        EXPECT_TRUE(std::regex_search(pdffonts(path), std::regex("\nNimbusSans-Regular +Type 1 +WinAnsi +yes"))) << what;
        EXPECT_NE(pdftotext(path).find("Embedded Text"), std::string::npos) << what;
        EXPECT_GT(dark_pixels(folio_test::render_page_ppm(path, 1, 72)), 200u) << what;
        if (c.key == 0) {
            writer_test::Parsed p = writer_test::parse(pdf);
            std::string ff = font_file_object(p);
            ASSERT_FALSE(ff.empty()) << what;
            // Length2 is the binary size even for the PFA file, whose encrypted part is stored as
            // hex digits, so the embedded stream holds that part as bytes.
            EXPECT_EQ(ref_value(p, ff, "/Length1"), long(parts.clear.size())) << what;
            EXPECT_EQ(ref_value(p, ff, "/Length2"), long(parts.binary.size())) << what;
            EXPECT_EQ(ref_value(p, ff, "/Length3"), long(parts.trailer.size())) << what;
            long length = ref_value(p, ff, "/Length");
            // With the hex filter, /Length counts the encoded digits, so only an unfiltered stream
            // is compared with the sum of the three parts.
            if (!c.hex) {
                EXPECT_EQ(length, long(parts.clear.size() + parts.binary.size() + parts.trailer.size()));
            }
            // The filter must appear exactly when hex is set.
            EXPECT_EQ(c.hex, ff.find("/Filter /ASCIIHexDecode ") != std::string::npos);
        }
    }
}

// The Type 1 fonts as the distribution ships them: raw files whose encrypted
// part is binary, without segment headers.  Each is embedded whole (clear
// text, binary part up to the zeros, trailer) and draws its glyphs.
TEST(Embed, RawBinaryType1FilesEmbedWholeAndDraw) {
    if (!folio_test::file_exists(kUrw + "NimbusSans-Regular.t1")) GTEST_SKIP() << "fonts-urw-base35 missing";
    TempDir dir;
    std::vector<std::string> names;
    // Directory entries are sorted so that fonts are tried in a fixed order.
    for (const auto& e : std::filesystem::directory_iterator(kUrw)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    int fonts = 0;
    for (const std::string& file : names) {
        // The size check keeps the ".t1" comparison within the name; fonts without an .afm beside
        // them are skipped.
        if (file.size() < 4 || file.compare(file.size() - 3, 3, ".t1") != 0) continue;
        const std::string base = kUrw + file.substr(0, file.size() - 3);
        if (!folio_test::file_exists(base + ".afm")) continue;
        SCOPED_TRACE(file);
        ++fonts;
        const std::string path = dir.file(file + ".pdf");
        ASSERT_TRUE(write_pdf(path, [&](DocContext* ctx) {
            res_add(ctx, "FontAFM", "U", (base + ".afm").c_str(), nullptr);
            res_add(ctx, "FontOutline", "U", (base + ".t1").c_str(), nullptr);
            doc_begin_page(ctx, 300, 100);
            // The built-in encoding, so that the symbol fonts draw too.
            int f = font_find_or_load(ctx, "U", "builtin", 1);
            ASSERT_GE(f, 0);
            show(ctx, f, 10, 40, "ABCabc123", 24);
            doc_end_page(ctx);
        }));
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
        // Any font name is accepted, since each file has its own.
        EXPECT_TRUE(std::regex_search(pdffonts(path), std::regex("Type 1 +\\S+ +yes"))) << pdffonts(path);
        EXPECT_GT(dark_pixels(folio_test::render_page_ppm(path, 1, 72)), 100u);
        const std::string raw = folio_test::read_file(base + ".t1");
        // 18 is the 17 characters of "currentfile eexec" plus the line end.
        const size_t clear = raw.find("currentfile eexec") + 18;   // the line and its CR
        // The trailer is taken to start 532 bytes before the end of the file; each length below
        // follows from the two cut points.
        const size_t trailer = raw.size() - 512 - 8 - 12;           // 8 lines of 64 zeros, cleartomark
        writer_test::Parsed p = writer_test::parse(folio_test::read_file(path));
        const std::string ff = font_file_object(p);
        EXPECT_EQ(ref_value(p, ff, "/Length1"), long(clear));
        // Length2 is the distance between the two cut points, and Length3 is everything after the
        // second.
        EXPECT_EQ(ref_value(p, ff, "/Length2"), long(trailer - clear));
        EXPECT_EQ(ref_value(p, ff, "/Length3"), long(raw.size() - trailer));
    }
    // Fails if the directory held no usable .t1 and .afm pair.
    EXPECT_GT(fonts, 0);
}

// Writes an embedded font from a crafted outline and returns the three lengths.
struct Lengths {
    // Each value stays -1 when no font file object exists or its entry is not an indirect
    // reference.
    long l = -1, l1 = -1, l2 = -1, l3 = -1;
    bool checked = false;
};

// The AFM gives only a font name, which is enough for the font to load, and a single character is
// shown. The qpdf check runs before the early return, so a file without a font stream is validated
// too.
Lengths crafted(const std::string& outline_bytes) {
    TempDir dir;
    folio_test::write_file(dir.file("a.afm"), "StartFontMetrics 4.1\nFontName Crafted\nEndFontMetrics\n");
    folio_test::write_file(dir.file("o"), outline_bytes);
    std::string path = dir.file("c.pdf");
    std::string pdf = write_embedded(path, dir.file("a.afm"), dir.file("o"), "x");
    writer_test::Parsed p = writer_test::parse(pdf);
    Lengths r;
    std::string ff = font_file_object(p);
    std::string msg;
    r.checked = folio_test::qpdf_check(path, &msg);
    if (ff.empty()) return r;
    r.l = ref_value(p, ff, "/Length");
    r.l1 = ref_value(p, ff, "/Length1");
    r.l2 = ref_value(p, ff, "/Length2");
    r.l3 = ref_value(p, ff, "/Length3");
    return r;
}

TEST(Embed, CraftedOutlinesEndEarlyWithTheLengthsCounted) {
    const std::string c10(10, 'c'), b20(20, 'b'), t5(5, 't');
    std::string zeros512;
    // Eight lines of 64 zeros, each preceded by CR: 520 bytes.
    for (int line = 0; line < 8; ++line) zeros512 += "\r" + std::string(64, '0');
    // For PFB input, reading stops at the first segment that is out of order or malformed. A
    // second binary segment ends it with no trailer counted. A header not starting with 0x80
    // leaves the binary part empty. A declared length larger than what follows counts only the 20
    // bytes present. A header cut short after three bytes gives all zeros.
    struct Case {
        const char* what;
        // For PFA input, hex digits become bytes, two digits per byte: 600 digits on one long line
        // give 300. Reading stops at the first non-hex digit, so AB followed by ZZ gives one byte.
        // The 619-byte clear part is 600 x's, the eexec line and two line ends.
        std::string bytes;
        // After the 21-byte clear part "%!\ncurrentfile eexec\n", a raw binary part runs up to the
        // first full 64-zero line. In the first raw case that is 4 bytes, "0\r0" and the CR before
        // the zeros, 8 in all. The trailer is then 7 CRs, 512 zeros and "\rcleartomark\n", 532
        // bytes. Without a zero run, all 18 bytes after the clear part are binary, and non-hex
        // bytes such as ZZZZ take the raw path.
        long l1, l2, l3;
    } const cases[] = {
        {"segments 1 2 1 3", pfb_segment(1, c10) + pfb_segment(2, b20) + pfb_segment(1, t5) + "\x80\x03", 10, 20, 5},
        {"split binary", pfb_segment(1, c10) + pfb_segment(2, b20) + pfb_segment(2, b20) + pfb_segment(1, t5), 10, 20, 0},
        {"bad header", pfb_segment(1, c10) + "\x7F\x02zzzz" + b20, 10, 0, 0},
        {"length past the end", pfb_segment(1, c10) + std::string("\x80\x02\xFF\xFF\xFF\x7F", 6) + b20, 10, 20, 0},
        {"short header", std::string("\x80\x01\x05", 3), 0, 0, 0},
        {"pfa", "%!PS\r\ncurrentfile eexec\r\nA1b2 C3\n" + std::string(64, '0') + "\ncleartomark\n", 23, 4, 77},
        {"pfa odd digits", "%!\ncurrentfile eexec\nABC\n", 21, 2, 0},
        {"pfa bad digit", "%!\ncurrentfile eexec\nAB\nZZ\nCD\n", 21, 1, 0},
        {"pfa long line", std::string(600, 'x') + "\ncurrentfile eexec\n" + std::string(600, 'a') + "\n", 619, 300, 0},
        // Binary encrypted part without segment headers: up to the zeros.
        {"raw binary", "%!\ncurrentfile eexec\n\xE9\x8D\x09\xD7" + std::string("0\r0") + zeros512 + "\rcleartomark\n",
         21, 8, 512 + 7 + 13},
        {"raw binary, trailer without zeros", "%!\ncurrentfile eexec\n\xE9\x8D\x09\xD7Q\ncleartomark\n", 21, 18, 0},
        {"raw binary, text bytes", "%!\ncurrentfile eexec\nZZZZ" + zeros512 + "\ncleartomark\n", 21, 5, 512 + 7 + 13},
    };
    // Even when reading ended early, the stream /Length must equal the sum of the three lengths
    // and the file must pass qpdf.
    for (const Case& c : cases) {
        Lengths l = crafted(c.bytes);
        EXPECT_TRUE(l.checked) << c.what;
        EXPECT_EQ(l.l1, c.l1) << c.what;
        EXPECT_EQ(l.l2, c.l2) << c.what;
        EXPECT_EQ(l.l3, c.l3) << c.what;
        EXPECT_EQ(l.l, c.l1 + c.l2 + c.l3) << c.what;
    }
}

TEST(Embed, UnreadableOutlineLeavesACompleteUnembeddedFont) {
    TempDir dir;
    folio_test::write_file(dir.file("a.afm"), "StartFontMetrics 4.1\nFontName Gone\nEndFontMetrics\n");
    // The outline holds one byte, too short for any Type 1 form.
    folio_test::write_file(dir.file("o.pfb"), "x");
    std::string path = dir.file("g.pdf");
    ASSERT_TRUE(write_pdf(path, [&](DocContext* ctx) {
        res_add(ctx, "FontAFM", "Gone", dir.file("a.afm").c_str(), nullptr);
        res_add(ctx, "FontOutline", "Gone", dir.file("o.pfb").c_str(), nullptr);
        doc_begin_page(ctx, 300, 100);
        int f = font_find_or_load(ctx, "Gone", "winansi", 1);
        ASSERT_GE(f, 0);
        show(ctx, f, 10, 40, "x");
        doc_end_page(ctx);
        // The outline is deleted inside the body, before write_pdf finishes. The expected file
        // then has a font descriptor but no /FontFile, and must still pass qpdf.
        std::remove(dir.file("o.pfb").c_str());
    }));
    std::string pdf = folio_test::read_file(path);
    EXPECT_EQ(pdf.find("/FontFile"), std::string::npos);
    EXPECT_NE(pdf.find("/FontDescriptor"), std::string::npos);
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
}

// ---- CJK ----

TEST(Cjk, LookupRulesAndLevels) {
    // The ordering follows the font name, not the CMap: HeiseiMin-W3 with a GB CMap still gets 2,
    // and an unknown name gets 0 like STSong-Light. Font names match regardless of case, but CMap
    // names do not. GB-EUC-H and GBK-EUC-H need level 13 and HKscs-B5-H needs 14. An unknown CMap
    // is refused even for a known font name.
    struct Case {
        const char* name;
        const char* cmap;
        int level;
        bool found;
        uint8_t ordering;
    } const cases[] = {
        {"STSong-Light", "GBK-EUC-H", 13, true, 0},   {"STSong-Light", "GBK-EUC-H", 12, false, 0},
        {"STSong-Light", "GB-EUC-H", 12, false, 0},   {"STSong-Light", "GB-EUC-H", 13, true, 0},
        {"stsong-light", "GBK-EUC-H", 14, true, 0},   {"HeiseiMin-W3", "UniGB-UCS2-H", 14, true, 2},
        {"NoSuchFont", "UniKS-UCS2-H", 14, true, 0},  {"HYGoThic-Medium", "Identity-H", 14, true, 3},
        {"MSung-Light", "HKscs-B5-H", 13, false, 0},  {"MSung-Light", "HKscs-B5-H", 14, true, 1},
        {"STSong-Light", "gbk-euc-h", 14, false, 0},  {"Helvetica", "NoSuchCMap", 14, false, 0},
    };
    for (const Case& c : cases) {
        DocContext* ctx = doc_new();
        // Compatibility is set before the document is opened, and each case gets a fresh document
        // so no record carries over between cases.
        ctx->compatibility = c.level;
        doc_open_file(ctx, nullptr);
        int i = font_find_or_load(ctx, c.name, c.cmap, 0);
        EXPECT_EQ(i >= 0, c.found) << c.name << " " << c.cmap << " " << c.level;
        if (i >= 0) {
            const FontRecord* r = font_record(ctx, i);
            EXPECT_EQ(r->kind, FONT_KIND_CJK);
            // CJK records use encoding -2 and keep the font and CMap names as given; no width
            // table is filled in, so widths[65] is 0.
            EXPECT_EQ(r->encoding, -2);
            EXPECT_EQ(r->ordering, c.ordering) << c.name;
            EXPECT_STREQ(r->name, c.name);
            EXPECT_STREQ(r->encoding_scheme, c.cmap);
            EXPECT_EQ(r->widths[65], 0);
        }
        doc_delete(ctx);
    }
}

TEST(Cjk, ReuseAndLevelTwelveRecords) {
    DocContext* ctx = doc_new();
    ctx->compatibility = 14;
    doc_open_file(ctx, nullptr);
    int a = font_find_or_load(ctx, "STSong-Light", "GBK-EUC-H", 0);
    // The same font with another CMap gets its own record.
    int b = font_find_or_load(ctx, "STSong-Light", "UniGB-UCS2-H", 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(font_find_or_load(ctx, "STSong-Light", "GBK-EUC-H", 0), a);
    ctx->compatibility = 12;
    // Refused at PDF 1.2, although the record was added.
    EXPECT_EQ(font_find_or_load(ctx, "MSung-Light", "CNS-EUC-H", 0), -1);
    // The count is 3: the two earlier records plus the refused one.
    EXPECT_EQ(font_table(ctx)->count, 3);
    doc_delete(ctx);
}

TEST(Cjk, ObjectsListAndExtract) {
    // The test depends on poppler-data's CMap files being installed.
    if (!folio_test::file_exists("/usr/share/poppler/cMap/Adobe-GB1/GBK-EUC-H")) GTEST_SKIP() << "poppler-data missing";
    TempDir dir;
    std::string path = dir.file("cjk.pdf");
    ASSERT_TRUE(write_pdf(path, [](DocContext* ctx) {
        doc_begin_page(ctx, 300, 200);
        // Each string is in its own CMap's encoding, two bytes per character for these GBK and
        // UCS-2 CMaps.
        show(ctx, font_find_or_load(ctx, "STSong-Light", "GBK-EUC-H", 0), 10, 150, "\xD6\xD0\xCE\xC4");
        show(ctx, font_find_or_load(ctx, "HeiseiMin-W3", "UniJIS-UCS2-H", 0), 10, 100, "\x65\xE5\x67\x2C");
        // A lower-case font name is kept as written, and the CMap name is appended after a hyphen
        // to form BaseFont.
        show(ctx, font_find_or_load(ctx, "stsong-light", "UniGB-UCS2-H", 0), 10, 50, "\x4E\x2D");
        doc_end_page(ctx);
    }, 0, 13));
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
    std::string fonts = pdffonts(path);
    EXPECT_TRUE(std::regex_search(fonts, std::regex("\nSTSong-Light-GBK-EUC-H +CID Type 0 +GBK-EUC-H +no"))) << fonts;
    EXPECT_TRUE(std::regex_search(fonts, std::regex("\nHeiseiMin-W3-UniJIS-UCS2-H +CID Type 0 +UniJIS-UCS2-H +no"))) << fonts;
    EXPECT_TRUE(std::regex_search(fonts, std::regex("\nstsong-light-UniGB-UCS2-H "))) << fonts;
    std::string text = pdftotext(path);
    EXPECT_NE(text.find("中文"), std::string::npos) << text;
    EXPECT_NE(text.find("日本"), std::string::npos) << text;
    EXPECT_NE(text.find("中"), std::string::npos) << text;
    std::string pdf = folio_test::read_file(path);
    // The Type0 font joins the font and CMap names in BaseFont and uses the CMap as its encoding.
    EXPECT_NE(pdf.find("/Subtype /Type0 /BaseFont /STSong-Light-GBK-EUC-H /Encoding /GBK-EUC-H /DescendantFonts["),
              std::string::npos);
    // GB1 is written with Supplement 0 and Japan1 with Supplement 2.
    EXPECT_NE(pdf.find("/CIDSystemInfo<</Registry(Adobe)/Ordering(GB1)/Supplement 0>> "), std::string::npos);
    EXPECT_NE(pdf.find("/CIDSystemInfo<</Registry(Adobe)/Ordering(Japan1)/Supplement 2>> "), std::string::npos);
}

TEST(Cjk, EscapedNamesStayInBaseFontAndAreEscapedAgainInTheDescriptor) {
    std::string pdf = writer_test::build([](DocContext* ctx) {
        doc_begin_page(ctx, 100, 100);
        // A name already in #xx escape form is written unchanged in both BaseFont entries, but in
        // the descriptor's FontName each '#' becomes #23.
        show(ctx, font_find_or_load(ctx, "#CB#CE#CC#E5", "GBK-EUC-H", 0), 10, 10, "\xD6\xD0");
        // The space, the parentheses and the '#' of the invalid escape #zz become #20, #28, #29
        // and #23.
        show(ctx, font_find_or_load(ctx, "Odd (name)#zz", "UniGB-UCS2-H", 0), 10, 30, "\x4E\x2D");
        doc_end_page(ctx);
    });
    EXPECT_NE(pdf.find("/BaseFont /#CB#CE#CC#E5-GBK-EUC-H "), std::string::npos);
    EXPECT_NE(pdf.find("/BaseFont /#CB#CE#CC#E5 "), std::string::npos);
    EXPECT_NE(pdf.find("/FontName /#23CB#23CE#23CC#23E5 "), std::string::npos);
    // A name that is not in escape form is escaped where it is written.
    EXPECT_NE(pdf.find("/BaseFont /Odd#20#28name#29#23zz-UniGB-UCS2-H "), std::string::npos);
    // The template's metrics (STSong-Light, GB1).
    EXPECT_NE(pdf.find("/FontBBox[-250 -143 600 857] /FontName /Odd#20#28name#29#23zz "), std::string::npos);
}

}  // namespace
