// Installed fonts selected by face name: CJK subsets with ToUnicode maps,
// CJK fonts with the CMap of their code page, and the forms in which
// characters are written.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/core/param_fields.h"
#include "engine/fonts/fonts_test_util.h"
#include "engine/fonts/truetype.h"

using namespace fonts_test;
using folio_test::TempDir;

namespace {

// UTF-8 to code points (valid input only).
std::vector<uint32_t> code_points(const std::string& s) {
    // Decodes each sequence by its lead byte alone; continuation bytes are not checked, only
    // masked to their low six bits.
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Lead bytes below 0x80 are ASCII, those up to 0xDF start two-byte sequences, those up to
        // 0xEF three, and the rest four.
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // The mask 0xFF >> (n + 1) keeps 5, 4 or 3 payload bits for n = 2, 3 or 4.
        uint32_t v = n == 1 ? c : c & (0xFF >> (n + 1));
        // Each continuation byte adds six bits: C3 A9 gives n = 2 and v = 0x03, then (0x03 << 6) |
        // 0x29 = 0xE9.
        for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(v);
        i += static_cast<size_t>(n);
    }
    return out;
}

// Shows UTF-8 text through the character writer in font `font`.
void show_unicode(DocContext* ctx, int font, int y, const std::string& utf8) {
    // The font must be marked used first, and the text state must name it, because
    // gdifont_write_char takes its font from param_text_state and not from an argument. A failing
    // ASSERT here returns from this helper only, and the calling test goes on.
    ASSERT_EQ(font_mark_used(ctx, font), 1);
    param_text_state(ctx)->font = font;
    // Opens a text object at size 20 at (10, y) and opens a TJ array. Each gdifont_write_char call
    // appends inside this array, so the array must be open before the loop and closed after it.
    out_printf(ctx, "BT /F%s%d 20 Tf 10 %d Td [", ctx->prefix_letters, font, y);
    // Every character must be accepted (return 1); on failure the code point is printed.
    for (uint32_t c : code_points(utf8)) EXPECT_EQ(gdifont_write_char(ctx, c), 1) << c;
    out_puts(ctx, "] TJ ET\n");
}

// Counts bytes below 128, not pixels, after the first "255\n", which ends a binary PPM header with
// its maximum value, so an RGB pixel counts up to three times. A missing header gives 0, which
// fails the callers' lower bounds.
size_t dark_pixels(const std::string& ppm) {
    size_t header = ppm.find("255\n");
    if (header == std::string::npos) return 0;
    size_t dark = 0;
    for (size_t i = header + 4; i < ppm.size(); ++i) dark += static_cast<unsigned char>(ppm[i]) < 128;
    return dark;
}

// Matches the face as a substring of fc-list's family output, so the test is skipped when
// fontconfig does not list the face.
bool have_face(const char* face) {
    return folio_test::run({"fc-list", std::string(":family=") + face, "family"}).out.find(face) !=
           std::string::npos;
}

// UTF-8 sample text; the count of nine distinct characters expected after writing it relies on
// some characters appearing more than once.
const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82\xE6\x97\xA5\xE6\x9C\xAC";

}  // namespace

// Writes six documents: each key passed to write_pdf, crossed with compression 0 and 6.
TEST(CjkTrueType, EmbeddedIpaGothicSubsetRendersAndExtracts) {
    if (!have_face("IPAGothic")) GTEST_SKIP() << "fonts-ipafont-gothic missing";
    TempDir dir;
    for (int key : {0, 5, 16}) {
        for (int compression : {0, 6}) {
            const std::string path = dir.file("j" + std::to_string(key) + "_" + std::to_string(compression) + ".pdf");
            const std::string what = "key " + std::to_string(key) + " compression " + std::to_string(compression);
            ASSERT_TRUE(write_pdf(path, [&](DocContext* ctx) {
                ctx->compression = compression;
                doc_begin_page(ctx, 400, 100);
                // A last argument of 1 asks for embedding, and pdffonts must then report emb as
                // yes. The unembedded test passes 0 and expects no.
                int f = font_find_or_load_windows(ctx, "IPAGothic", 1);
                ASSERT_GE(f, 0);
                FontRecord* r = font_record(ctx, f);
                // Charset 128 is the value the unembedded test finds written as /WinCharSet 128.
                EXPECT_EQ(r->charset, 128);
                EXPECT_EQ(r->cjk, 1);
                show_unicode(ctx, f, 40, kJapanese);
                // Repeated characters keep their CID.
                EXPECT_EQ(r->used_char_count, 9);
                doc_end_page(ctx);
            }, key)) << what;
            std::string msg;
            EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << what << msg;
            const std::string fonts = pdffonts(path);
            // After the name, the pdffonts columns are type, encoding, emb, sub and uni. The
            // six-letter tag before '+' marks a subset, and the encoding must be Identity-H.
            EXPECT_TRUE(std::regex_search(fonts, std::regex("ABCDEF\\+IPAGothic +CID TrueType +Identity-H +yes +yes +yes")))
                << what << fonts;
            // Getting the same UTF-8 back needs the ToUnicode map that the uni column reports.
            EXPECT_NE(pdftotext(path).find(kJapanese), std::string::npos) << what << pdftotext(path);
            // At 72 dpi, more than 300 dark bytes shows that glyphs were drawn and the page is not
            // blank.
            EXPECT_GT(dark_pixels(folio_test::render_page_ppm(path, 1, 72)), 300u) << what;
        }
    }
}

TEST(CjkTrueType, UnembeddedJapaneseFontUsesItsCodePageCMap) {
    if (!have_face("IPAGothic")) GTEST_SKIP() << "fonts-ipafont-gothic missing";
    TempDir dir;
    for (int key : {0, 16}) {
        const std::string path = dir.file("u" + std::to_string(key) + ".pdf");
        ASSERT_TRUE(write_pdf(path, [&](DocContext* ctx) {
            ctx->compression = 0;
            doc_begin_page(ctx, 400, 100);
            // A last argument of 0 leaves the font unembedded.
            int f = font_find_or_load_windows(ctx, "IPAGothic", 0);
            ASSERT_GE(f, 0);
            // Reused by name.
            EXPECT_EQ(font_find_or_load_windows(ctx, "IPAGothic", 0), f);
            show_unicode(ctx, f, 40, kJapanese);
            doc_end_page(ctx);
        }, key));
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
        const std::string pdf = folio_test::read_file(path);
        // Without embedding, text is written through the predefined CMap for Japanese code page
        // 932 instead of Identity-H.
        EXPECT_NE(pdf.find("/Encoding /90ms-RKSJ-H "), std::string::npos);
        EXPECT_NE(pdf.find("/WinCharSet 128"), std::string::npos);
        if (key == 0) {
            EXPECT_NE(pdf.find("/Ordering (Japan1) "), std::string::npos);
            // 日 in code page 932.
            EXPECT_NE(pdf.find("<93FA>"), std::string::npos);
        } else {
            // With key 16 the plain string "(Japan1)" must not appear in the file; the assertion
            // message attributes this to encryption.
            EXPECT_EQ(pdf.find("(Japan1)"), std::string::npos) << "CID system info is encrypted";
        }
        const std::string fonts = pdffonts(path);
        EXPECT_TRUE(std::regex_search(fonts, std::regex("IPAGothic +CID TrueType +90ms-RKSJ-H +no"))) << fonts;
        // The same text must still extract from the unembedded font.
        EXPECT_NE(pdftotext(path).find(kJapanese), std::string::npos) << pdftotext(path);
    }
}

TEST(CjkTrueType, CharacterFormsOfASimpleInstalledFont) {
    if (!have_face("DejaVu Sans")) GTEST_SKIP() << "fonts-dejavu-core missing";
    TempDir dir;
    const std::string path = dir.file("s.pdf");
    ASSERT_TRUE(write_pdf(path, [&](DocContext* ctx) {
        ctx->compression = 0;
        doc_begin_page(ctx, 400, 100);
        // Embedding is requested, but the face is not CJK, so it is written as a simple TrueType
        // font with WinAnsi encoding.
        int f = font_find_or_load_windows(ctx, "DejaVu Sans", 1);
        ASSERT_GE(f, 0);
        EXPECT_EQ(font_record(ctx, f)->cjk, 0);
        // é, €, curly quotes, a parenthesis and a backslash.
        show_unicode(ctx, f, 40, "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D (\\)");
        // A character outside the font's code page cannot be written.
        EXPECT_EQ(gdifont_write_char(ctx, 0x65E5), 0);
        doc_end_page(ctx);
    }));
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
    const std::string pdf = folio_test::read_file(path);
    // é is written as its single WinAnsi byte 0xE9 inside a literal string, not as UTF-8.
    EXPECT_NE(pdf.find("(\xE9)"), std::string::npos);
    // Parentheses and backslash are escaped with a backslash inside literal strings, as PDF string
    // syntax requires.
    EXPECT_NE(pdf.find("(\\()"), std::string::npos);
    EXPECT_NE(pdf.find("(\\\\)"), std::string::npos);
    // The emb column reads yes for the simple font as well.
    EXPECT_TRUE(std::regex_search(pdffonts(path), std::regex("DejaVu Sans +TrueType +WinAnsi +yes"))) << pdffonts(path);
    // The whole line, including € and the curly quotes, must extract as the original UTF-8.
    EXPECT_NE(pdftotext(path).find("caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D (\\)"), std::string::npos)
        << pdftotext(path);
}
