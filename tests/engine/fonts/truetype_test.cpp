// TrueType and OpenType fonts: files named by resource entries, installed
// fonts by name, the simple-font objects embedded or not, and crafted fonts
// that must be refused cleanly.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/core/resource.h"
#include "engine/fonts/fonts_test_util.h"
#include "engine/fonts/truetype.h"

using namespace fonts_test;
using folio_test::TempDir;

namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kNimbusOtf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

size_t dark_pixels(const std::string& ppm) {
    size_t header = ppm.find("255\n");
    if (header == std::string::npos) return 0;
    size_t dark = 0;
    for (size_t i = header + 4; i < ppm.size(); ++i) dark += static_cast<unsigned char>(ppm[i]) < 128;
    return dark;
}

// "é €  “quoted”" in WinAnsi bytes.
const std::string kWinAnsiText = "caf\xE9 \x80 \x93quoted\x94";

// Writes one page of text in a font found by name (a file through a
// "FontOutline" entry when file is given).  Returns the font index.
int write_text(const std::string& path, const std::string& name, const std::string& file, int embed,
               const std::string& text, int key = 0) {
    int font = -2;
    EXPECT_TRUE(write_pdf(path, [&](DocContext* ctx) {
        if (!file.empty()) res_add(ctx, "FontOutline", name.c_str(), file.c_str(), nullptr);
        doc_begin_page(ctx, 400, 100);
        font = font_find_or_load(ctx, name.c_str(), "winansi", embed);
        if (font >= 0) show(ctx, font, 10, 40, text, 20);
        doc_end_page(ctx);
    }, key));
    return font;
}

}  // namespace

TEST(TrueType, DejaVuByFileAndByInstalledNameEmbeddedOrNot) {
    if (!folio_test::file_exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core missing";
    TempDir dir;
    struct Case {
        const char* name;
        bool by_file;
        int embed;
        int key;
    } const cases[] = {
        {"DejaVu Sans", false, 0, 0}, {"DejaVu Sans", false, 1, 0}, {"DV", true, 0, 0},
        {"DV", true, 1, 0},           {"DejaVu Sans", false, 1, 5}, {"DejaVu Sans", false, 1, 16},
        {"dejavu sans", false, 1, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir.file("d" + std::to_string(n++) + ".pdf");
        const std::string what = std::string(c.name) + " embed " + std::to_string(c.embed) + " key " +
                                 std::to_string(c.key);
        ASSERT_GE(write_text(path, c.name, c.by_file ? kDejaVu : "", c.embed, kWinAnsiText, c.key), 0) << what;
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << what << msg;
        if (c.key == 0) {
            // Embedded: symbolic only; otherwise the computed flags (non-symbolic).
            EXPECT_NE(folio_test::read_file(path).find(c.embed ? "/Flags 4 " : "/Flags 32 "), std::string::npos) << what;
        }
        const std::string fonts = pdffonts(path);
        EXPECT_TRUE(std::regex_search(fonts, std::regex(std::string("TrueType +WinAnsi +") +
                                                        (c.embed ? "yes" : "no"))))
            << what << fonts;
        const std::string text = pdftotext(path);
        EXPECT_NE(text.find("caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D"), std::string::npos)
            << what << text;
        EXPECT_GT(dark_pixels(folio_test::render_page_ppm(path, 1, 72)), 200u) << what;
    }
}

TEST(TrueType, OpenTypeCffEmbedsTheCffTableAsType1C) {
    if (!folio_test::file_exists(kNimbusOtf)) GTEST_SKIP() << "fonts-urw-base35 missing";
    TempDir dir;
    for (int key : {0, 16}) {
        const std::string path = dir.file("o" + std::to_string(key) + ".pdf");
        ASSERT_GE(write_text(path, "N", kNimbusOtf, 1, "Open Type", key), 0);
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
        const std::string pdf = folio_test::read_file(path);
        EXPECT_NE(pdf.find("/FontFile3 "), std::string::npos);
        EXPECT_NE(pdf.find("/Subtype /Type1C "), std::string::npos);
        EXPECT_EQ(pdf.find("/Length1 "), std::string::npos);
        EXPECT_TRUE(std::regex_search(pdffonts(path), std::regex("Type 1C +WinAnsi +yes"))) << pdffonts(path);
        EXPECT_NE(pdftotext(path).find("Open Type"), std::string::npos);
        EXPECT_GT(dark_pixels(folio_test::render_page_ppm(path, 1, 72)), 200u);
    }
}

TEST(TrueType, AnotherFontIsNeverTakenUnderTheRequestedName) {
    TempDir dir;
    ASSERT_TRUE(write_pdf(dir.file("n.pdf"), [&](DocContext* ctx) {
        doc_begin_page(ctx, 100, 100);
        // Fontconfig proposes a substitute for any name; none is accepted.
        EXPECT_EQ(font_find_or_load(ctx, "Folio No Such Font", "winansi", 0), -1);
        EXPECT_EQ(font_find_or_load_windows(ctx, "Folio No Such Font", 0), -1);
        // With the debug flag "h" installed fonts are not looked up by name.
        ctx->debug['h'] = 1;
        if (folio_test::file_exists(kDejaVu)) {
            EXPECT_EQ(font_find_or_load(ctx, "DejaVu Sans", "winansi", 0), -1);
        }
        ctx->debug['h'] = 0;
        // Full and PostScript names find the face too.
        if (folio_test::file_exists(kDejaVu)) {
            int bold = font_find_or_load(ctx, "DejaVuSans-Bold", "winansi", 0);
            ASSERT_GE(bold, 0);
            EXPECT_STREQ(font_record(ctx, bold)->ps_name, "DejaVuSans-Bold");
        }
        doc_end_page(ctx);
    }));
}

// Every page looks the font up again, by a name other than the record's
// (the file's full name), and by the installed name in other letter case:
// one record, one embedded program.
TEST(TrueType, FontLookedUpOnEveryPageIsEmbeddedOnce) {
    if (!folio_test::file_exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core missing";
    TempDir dir;
    const std::string path = dir.file("pages.pdf");
    std::vector<int> fonts;
    ASSERT_TRUE(write_pdf(path, [&](DocContext* ctx) {
        res_add(ctx, "FontOutline", "DV", kDejaVu.c_str(), nullptr);
        const char* names[] = {"DV", "DV", "DejaVu Sans", "dejavu sans", "DEJAVU SANS"};
        for (const char* name : names) {
            doc_begin_page(ctx, 200, 100);
            const int font = font_find_or_load(ctx, name, "winansi", 1);
            fonts.push_back(font);
            if (font >= 0) show(ctx, font, 10, 40, "Page", 20);
            doc_end_page(ctx);
        }
    }));
    ASSERT_EQ(fonts.size(), 5u);
    for (int f : fonts) EXPECT_EQ(f, fonts[0]);
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
    const std::string pdf = folio_test::read_file(path);
    EXPECT_EQ(pdf.find("/FontFile2"), pdf.rfind("/FontFile2"));
    EXPECT_EQ(pdf.find("/Subtype /TrueType"), pdf.rfind("/Subtype /TrueType"));
    EXPECT_LT(pdf.size(), folio_test::read_file(kDejaVu).size() * 3 / 2);
    for (int page = 1; page <= 5; ++page)
        EXPECT_GT(dark_pixels(folio_test::render_page_ppm(path, page, 72)), 50u) << page;
}
