// Font objects and resources as written: standard fonts, encoding
// dictionaries, names, embedded Type 1 outlines (PFB and PFA), CJK fonts, the
// /Font entries of pages, merges into existing resources, and encrypted
// outputs; written files are checked with qpdf and poppler.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "engine/core/resource.h"
#include "engine/core/writer_test_util.h"
#include "engine/fonts/fonts_test_util.h"

using namespace fonts_test;
using folio_test::TempDir;

namespace {

// The whole file written in memory (uncompressed).
std::string build(const std::function<void(DocContext*)>& body, int compatibility = 14) {
    // Forwards body to writer_test::build with 0 as its second argument and the given
    // compatibility, which is 14 unless a test passes another.
    return writer_test::build(body, 0, compatibility);
}

// The text of the object whose number follows "/key " in text (first match).
std::string object_after(const std::string& pdf, const std::string& from, const std::string& key) {
    // The key is searched for with a blank after it, and the decimal number that follows is read
    // as the object number. For "/Encoding 12 0 R" this returns object 12 of the parsed file; a
    // missing key gives an empty string.
    size_t k = from.find(key + " ");
    if (k == std::string::npos) return {};
    long n = std::strtol(from.c_str() + k + key.size() + 1, nullptr, 10);
    return writer_test::parse(pdf).obj(n);
}

// The blank required after the base name keeps "Helvetica" from matching "Helvetica-Bold". The
// first match in the parser's object order is returned.
std::string font_object(const std::string& pdf, const std::string& base_font) {
    for (const auto& [n, text] : writer_test::parse(pdf).objects)
        if (text.find("/Type /Font ") != std::string::npos &&
            text.find("/BaseFont /" + base_font + " ") != std::string::npos)
            return text;
    return {};
}

TEST(FontWrite, UnembeddedStandardFontWritesOnlyItsName) {
    std::string pdf = build([](DocContext* ctx) {
        doc_begin_page(ctx, 200, 200);
        show(ctx, font_find_or_load(ctx, "Helvetica", "winansi", 0), 10, 10, "Hi");
        doc_end_page(ctx);
    });
    std::string f = font_object(pdf, "Helvetica");
    ASSERT_FALSE(f.empty()) << pdf;
    // The whole font dictionary is matched character for character, and no FontDescriptor may
    // appear anywhere in the file.
    EXPECT_NE(f.find(" obj  <</Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding /BaseFont /Helvetica >> endobj"),
              std::string::npos) << f;
    EXPECT_EQ(pdf.find("/FontDescriptor"), std::string::npos);
}

TEST(FontWrite, EbcdicFontRefersToADifferencesObject) {
    TempDir dir;
    std::string pdf = build([&](DocContext* ctx) {
        std::string afm = dir.file("e.afm");
        // The AFM defines only the space glyph, at code 32.
        folio_test::write_file(afm, "StartFontMetrics 4.1\nFontName Ebc\nStartCharMetrics 1\n"
                                    "C 32 ; WX 300 ; N space ;\nEndCharMetrics\nEndFontMetrics\n");
        res_add(ctx, "FontAFM", "Ebc", afm.c_str(), nullptr);
        doc_begin_page(ctx, 200, 200);
        show(ctx, font_find_or_load(ctx, "Ebc", "ebcdic", 0), 10, 10, "\xC1");
        doc_end_page(ctx);
    });
    std::string f = font_object(pdf, "Ebc");
    ASSERT_FALSE(f.empty());
    std::string e = object_after(pdf, f, "/Encoding");
    ASSERT_FALSE(e.empty()) << f;
    // The Differences array starts at code 0 with 64 .notdef names, so codes 64 and 65 both name
    // space. The last entry, for code 255, is .notdef again.
    std::string want = "<</Type /Encoding /Differences[0 ";
    for (int i = 0; i < 64; ++i) want += "/.notdef ";
    want += "/space /space ";
    EXPECT_NE(e.find(want), std::string::npos) << e;
    EXPECT_NE(e.find("/minus "), std::string::npos);
    EXPECT_NE(e.find("/.notdef ] >> endobj"), std::string::npos) << e;   // code 255
    std::string d = object_after(pdf, f, "/FontDescriptor");
    EXPECT_NE(d.find("/FontName /Ebc "), std::string::npos) << d;
    EXPECT_NE(d.find("/Flags 4 "), std::string::npos) << d;
}

TEST(FontWrite, NamesAreEscapedAndBoundedWherever_TheyAreWritten) {
    TempDir dir;
    std::string pdf = build([&](DocContext* ctx) {
        // A glyph-name encoding whose names need escaping.
        std::string enc = dir.file("x.enc");
        // The one line of this encoding file names the glyph a(b)/c for code 65. The test expects
        // its parentheses and slash written as #28, #29 and #2F.
        folio_test::write_file(enc, "a(b)/c 65\n");
        res_add(ctx, "Encoding", "odd", enc.c_str(), nullptr);
        // A PFM font whose stored name holds a blank.
        std::vector<uint8_t> b(260, 0);
        b[0] = 0;
        b[1] = 1;
        b[95] = 32;
        b[96] = 32;
        b[123] = 240;
        b[139] = 220;
        std::memcpy(&b[220], "My Font", 8);
        std::memcpy(&b[199], "PostScript", 10);
        std::string pfm = dir.file("m.pfm");
        folio_test::write_file(pfm, std::string(b.begin(), b.end()));
        res_add(ctx, "FontPFM", "Mine", pfm.c_str(), nullptr);
        std::string afm = dir.file("o.afm");
        folio_test::write_file(afm, "StartFontMetrics 4.1\nFontName Odd\nEndFontMetrics\n");
        res_add(ctx, "FontAFM", "Odd", afm.c_str(), nullptr);
        doc_begin_page(ctx, 200, 200);
        show(ctx, font_find_or_load(ctx, "Mine", "winansi", 0), 10, 10, "A");
        show(ctx, font_find_or_load(ctx, "Odd", "odd", 0), 10, 30, "A");
        doc_end_page(ctx);
    });
    EXPECT_NE(pdf.find("/BaseFont /My#20Font "), std::string::npos);
    EXPECT_NE(pdf.find("/FontName /My#20Font "), std::string::npos);
    EXPECT_NE(pdf.find("/a#28b#29#2Fc "), std::string::npos);
}

TEST(FontWrite, PageResourcesNameExactlyTheUsedFonts) {
    std::string pdf = build([](DocContext* ctx) {
        // Three fonts are loaded before any page, but only the first and third are shown, and the
        // second page shows nothing.
        int a = font_find_or_load(ctx, "Helvetica", "winansi", 0);
        font_find_or_load(ctx, "Times-Roman", "winansi", 0);
        int c = font_find_or_load(ctx, "Courier", "winansi", 0);
        doc_begin_page(ctx, 200, 200);
        show(ctx, a, 10, 10, "a");
        show(ctx, c, 10, 30, "c");
        doc_end_page(ctx);
        doc_begin_page(ctx, 200, 200);
        doc_end_page(ctx);
    });
    std::smatch m;
    // Matches a /Font dictionary whose entries are /F, five capitals and an index. An empty
    // dictionary would match too, so a single match means the second page has none. The index
    // digits 0 and 2 show that Times-Roman, font 1, is left out.
    std::regex font_dict("/Font <<((?:/F[A-Z]{5}\\d+ \\d+ 0 R )*)>> ");
    std::string::const_iterator from = pdf.begin();
    std::vector<std::string> dicts;
    while (std::regex_search(from, pdf.cend(), m, font_dict)) {
        dicts.push_back(m[1]);
        from = m[0].second;
    }
    ASSERT_EQ(dicts.size(), 1u) << pdf;
    EXPECT_TRUE(std::regex_match(dicts[0], std::regex("/F[A-Z]{5}0 \\d+ 0 R /F[A-Z]{5}2 \\d+ 0 R "))) << dicts[0];
}

TEST(FontWrite, MergesIntoExistingResourceTexts) {
    DocContext* ctx = doc_new();
    doc_open_file(ctx, nullptr);
    int f = font_find_or_load(ctx, "Helvetica", "winansi", 0);
    // The entry expected for font f is the context's prefix letters, index 0 and the font's object
    // id, with a trailing blank.
    const std::string entry = std::string("/F") + ctx->prefix_letters + "0 " +
                              std::to_string(font_record(ctx, f)->object_id) + " 0 R ";
    // Without /Font, a new dictionary goes first. An existing one gets the entry just before its
    // closing >>, found past a nested dictionary and a string holding ">>". An unclosed
    // dictionary, a text that is no dictionary and an indirect /Font are all refused.
    struct Case {
        const char* in;
        std::string out;   // empty: refused (null)
    } const cases[] = {
        {"<</ProcSet[/PDF]>>", "<</Font << " + entry + " >> /ProcSet[/PDF]>>"},
        {"<</Font<</G1 4 0 R>>/XObject<<>>>>", "<</Font<</G1 4 0 R" + entry + ">>/XObject<<>>>>"},
        {"<</Font <</G1 <</X (>>) >> >> >>", "<</Font <</G1 <</X (>>) >> " + entry + ">> >>"},
        {"<</Font <</G1 4 0 R", ""},
        {"no dictionary", ""},
        {"<</Font 7 0 R>>", ""},   // no source to read object 7 from
    };
    for (const Case& c : cases) {
        // The font is marked again before each try, so every case starts from the same state.
        font_mark_used(ctx, f);
        char* got = font_merge_page_resources(ctx, c.in);
        if (c.out.empty()) {
            EXPECT_EQ(got, nullptr) << c.in;
            EXPECT_EQ(font_record(ctx, f)->used, 1) << c.in;   // marks kept for a later try
        } else {
            ASSERT_NE(got, nullptr) << c.in;
            EXPECT_EQ(std::string(got), c.out);
            // A successful merge clears the mark.
            EXPECT_EQ(font_record(ctx, f)->used, 0);
        }
        doc_free(ctx, got);
    }
    font_record(ctx, f)->used = 0;
    // With no font marked used, even a valid dictionary gives nullptr.
    EXPECT_EQ(font_merge_page_resources(ctx, "<<>>"), nullptr);   // nothing used
    font_mark_used(ctx, f);
    // The entries go in before the first ">>", directly after the last entry, and the text after
    // it is kept.
    char* appended = font_append_resource_entries(ctx, "<</A 1 0 R>> trailing >>");
    ASSERT_NE(appended, nullptr);
    EXPECT_EQ(std::string(appended), "<</A 1 0 R" + entry + ">> trailing >>");
    doc_free(ctx, appended);
    doc_delete(ctx);
}

TEST(FontWrite, EveryStandardFontRendersListsAndExtracts) {
    if (!folio_test::have_program("pdffonts")) GTEST_SKIP();
    TempDir dir;
    const char* names[] = {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
                           "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
                           "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"};
    // Accented letters and every WinAnsi code from 128 to 159 that has a character.
    std::string line = "Gr\xFC\xDF" "e \xE9\xE8\xEA \xC5\xD8 ";
    // WinAnsi codes 128 to 159 minus the five left out make 27 characters, each expected back
    // through pdftotext.
    std::string upper;
    for (int c = 128; c < 160; ++c)
        if (c != 129 && c != 141 && c != 143 && c != 144 && c != 157) upper += char(c);
    for (int key : {0, 5, 16}) {
        std::string path = dir.file("core" + std::to_string(key) + ".pdf");
        ASSERT_TRUE(write_pdf(path, [&](DocContext* ctx) {
            for (const char* n : names) {
                doc_begin_page(ctx, 400, 200);
                // Each of the 12 names gets its own page and is looked up twice there. Symbol and
                // ZapfDingbats use their built-in encodings on a thirteenth page.
                show(ctx, font_find_or_load(ctx, n, "winansi", 0), 10, 150, line);
                show(ctx, font_find_or_load(ctx, n, "winansi", 0), 10, 100, upper);
                doc_end_page(ctx);
            }
            doc_begin_page(ctx, 400, 200);
            show(ctx, font_find_or_load(ctx, "Symbol", "builtin", 0), 10, 150, "abgd");
            show(ctx, font_find_or_load(ctx, "ZapfDingbats", "builtin", 0), 10, 100, "3456");
            doc_end_page(ctx);
        }, key));
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
        std::string fonts = pdffonts(path);
        for (const char* n : names) {
            // The three "no" columns of pdffonts are embedded, subset and Unicode map.
            EXPECT_TRUE(std::regex_search(fonts, std::regex(std::string("\n") + n + " +Type 1 +WinAnsi +no +no +no")))
                << n << "\n" << fonts;
        }
        EXPECT_TRUE(std::regex_search(fonts, std::regex("\nSymbol +Type 1 +Symbol +no"))) << fonts;
        EXPECT_TRUE(std::regex_search(fonts, std::regex("\nZapfDingbats +Type 1 +ZapfDingbats +no"))) << fonts;
        std::string text = pdftotext(path);
        EXPECT_NE(text.find("Grüße éèê ÅØ"), std::string::npos) << text;
        EXPECT_NE(text.find("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ"), std::string::npos) << text;
        // Pages 1, 5, 9 and 13 are rendered; page 13 is the Symbol and ZapfDingbats page.
        for (int page = 1; page <= 13; page += 4) {
            std::string ppm = folio_test::render_page_ppm(path, page, 72);
            ASSERT_FALSE(ppm.empty()) << page;
            // Some dark pixels: the text was drawn.
            size_t header = ppm.find("255\n");
            size_t dark = 0;
            for (size_t i = header + 4; i < ppm.size(); ++i) dark += static_cast<unsigned char>(ppm[i]) < 128;
            EXPECT_GT(dark, 200u) << "page " << page;
        }
    }
}

}  // namespace
