// Overlays of existing pages: the page's contents wrapped in q / Q with the
// new streams around them, placement from the crop box's corner and by the
// page's rotation, and the raw-text editors that find keys with the lexer.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/document/overlay.h"
#include "engine/document/mirror.h"
#include "engine/document/zorvo_document.h"
#include "engine/filelayer/pdfdoc.h"
#include "engine/fonts/fonts.h"
#include "engine/fonts/text.h"
#include "engine/reader/rewrite.h"
#include "tests/engine/document/draw_test_util.h"

using namespace folio_test;
using namespace draw_test;

namespace {

// A one-page file with the given page dictionary entries (besides /Type,
// /Parent, /Contents and /Resources) and a content stream showing WORD.
std::string one_page_source(const std::string& page_entries) {
    const std::string content = "BT /F1 12 Tf 100 100 Td (OLDWORD) Tj ET";
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R " + page_entries +
            " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    return classic_pdf(objs, " /Root 1 0 R ");
}

// Draws one text item over page 1 of a source made from the entries.
std::string draw_word(const TempDir& dir, const std::string& entries, int x, int y) {
    std::string path = dir.file("one.pdf");
    write_file(path, one_page_source(entries));
    ZorvoPdfDocument doc(0);
    EXPECT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
    ZorvoPdfPage page;
    add_text(&page, "NEWWORD", x, y, 12);
    EXPECT_EQ(doc.AddPage(&page, 1, 1), 1);
    doc.Close();
    EXPECT_EQ(doc.LastCloseResult(), 1);
    std::string msg;
    EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
    return path;
}

}  // namespace

TEST(Overlay, ASingleContentsReferenceBecomesQOldQNew) {
    TempDir dir;
    std::string path = draw_word(dir, "/MediaBox [ 0 0 400 400 ]", 20, 20);
    std::vector<int> streams = content_objects(path, 1);
    // q, the page's own, Q, the item's, and the stream begun after the item.
    ASSERT_EQ(streams.size(), 5u);
    EXPECT_EQ(stream_data(path, streams[0]).find_first_not_of(" "), 0u);
    EXPECT_EQ(stream_data(path, streams[0]).substr(0, 1), "q");
    EXPECT_EQ(streams[1], 4);  // the page's own contents
    EXPECT_EQ(stream_data(path, streams[2]).substr(0, 1), "Q");
    EXPECT_NE(stream_data(path, streams[3]).find("NEWWORD"), std::string::npos);
    EXPECT_EQ(stream_data(path, streams[4]).find_first_not_of(" \r\n"), std::string::npos);
    std::string text = page_text(path, 1);
    EXPECT_NE(text.find("OLDWORD"), std::string::npos);
    EXPECT_NE(text.find("NEWWORD"), std::string::npos);
}

// Entries of the page that name other objects: an array object is written
// in place (also one whose value follows a comment or sits in a header with
// odd spacing), a dictionary or a number object stays a reference, and the
// contents named as an array object still wrap the page's own stream.
TEST(Overlay, EntriesNamingArraysAreWrittenInPlaceOthersStayReferences) {
    TempDir dir;
    const std::string content = "BT /F1 12 Tf 100 100 Td (OLDWORD) Tj ET";
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox 6 0 R /CropBox 7 0 R /Contents 8 0 R /Rotate 9 0 R "
        "/Resources 10 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "[ 0 0 400 400 ]",
        "% a comment before the value\n[ 0 0 300 300 ]",
        "\n\n   [ 4 0 R ]",
        "0",
        "<< /Font << /F1 5 0 R >> >>",
    };
    const std::string path = dir.file("refs.pdf");
    write_file(path, classic_pdf(objs, " /Root 1 0 R "));
    ZorvoPdfDocument doc(0);
    ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
    ZorvoPdfPage page;
    add_text(&page, "NEWWORD", 20, 20, 12);
    ASSERT_EQ(doc.AddPage(&page, 1, 1), 1);
    doc.Close();
    ASSERT_EQ(doc.LastCloseResult(), 1);
    std::string msg;
    ASSERT_TRUE(qpdf_check(path, &msg)) << msg;

    const std::string written = run({"qpdf", "--show-object=3", path}).out;
    EXPECT_NE(written.find("/MediaBox [ 0 0 400 400 ]"), std::string::npos) << written;
    EXPECT_NE(written.find("/CropBox [ 0 0 300 300 ]"), std::string::npos) << written;
    EXPECT_NE(written.find("/Rotate 9 0 R"), std::string::npos) << written;
    std::vector<int> streams = content_objects(path, 1);
    ASSERT_EQ(streams.size(), 5u);
    EXPECT_EQ(streams[1], 4);
    EXPECT_NE(run({"pdftotext", path, "-"}).out.find("OLDWORD"), std::string::npos);
}

TEST(Overlay, ItemsArePlacedFromTheCropBoxCorner) {
    TempDir dir;
    std::string path = draw_word(dir, "/MediaBox [ 0 0 600 800 ] /CropBox [ 10 10 600 780 ]", 40, 60);
    double x0, y0, x1, y1;
    // pdftotext -bbox measures from the media box's top-left corner, which
    // lies 10 points left of and 20 above the crop box's.
    ASSERT_TRUE(word_box(path, 1, "NEWWORD", &x0, &y0, &x1, &y1));
    EXPECT_NEAR(x0, 10 + 40, 3);
    EXPECT_NEAR(y0, 20 + 60, 6);
    EXPECT_EQ(pdfinfo_field(path, "Page size").rfind("590 x 770", 0), 0u) << pdfinfo_field(path, "Page size");
}

TEST(Overlay, PositionCodesTurnWithThePageRotation) {
    struct Case {
        int rotate;
        int code;
    };
    // Top left and bottom right as the reader sees the page.
    const Case cases[] = {{0, -1}, {90, -1}, {180, -1}, {270, -1}, {90, -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rotate) + " " + std::to_string(c.code));
        TempDir dir;
        std::string path =
            draw_word(dir, "/MediaBox [ 0 0 400 600 ] /Rotate " + std::to_string(c.rotate), c.code, c.code);
        double x0, y0, x1, y1;
        ASSERT_TRUE(word_box(path, 1, "NEWWORD", &x0, &y0, &x1, &y1));
        const double shown_w = (c.rotate == 90 || c.rotate == 270) ? 600 : 400;
        const double shown_h = (c.rotate == 90 || c.rotate == 270) ? 400 : 600;
        if (c.code == -1) {
            EXPECT_LT(x0, 20);
            EXPECT_LT(y0, 30);
        } else {
            EXPECT_GT(x1, shown_w - 20);
            EXPECT_GT(y1, shown_h - 30);
        }
        // Upright as the reader sees it: wider than high.
        EXPECT_GT(x1 - x0, y1 - y0);
    }
}

TEST(Overlay, TextEditorsFindKeysWithTheLexer) {
    DocContext* ctx = doc_new();
    ASSERT_NE(ctx, nullptr);
    struct Case {
        const char* text;
        const char* key;
        int op;  // 0 insert after, 1 remove key, 2 remove entry
        int result;
        const char* expected;
    };
    const Case cases[] = {
        // A ">>" and a key inside a string are not the dictionary's.
        {"3 0 obj << /T (>> /Resources 9 0 R) /Resources 5 0 R /X 1 >> endobj ", "/Resources", 2, 1,
         "3 0 obj << /T (>> /Resources 9 0 R)   /X 1 >> endobj "},
        {"3 0 obj << /T (>> /Resources 9 0 R) /Resources 5 0 R >> endobj ", "/Resources", 1, 1,
         "3 0 obj << /T (>> /Resources 9 0 R)  5 0 R >> endobj "},
        {"3 0 obj << /T (/Parent) /Parent 2 0 R >> endobj ", "/Parent", 0, 1,
         "3 0 obj << /T (/Parent) /Parent 7 0 R  2 0 R >> endobj "},
        // A key of a nested dictionary is not a key of the page.
        {"3 0 obj << /R << /Parent 1 0 R >> >> endobj ", "/Parent", 2, 0,
         "3 0 obj << /R << /Parent 1 0 R >> >> endobj "},
        {"3 0 obj << /A 1 >> endobj ", "<<", 0, 1, "3 0 obj << /B 2  /A 1 >> endobj "},
        {"no dictionary", "/A", 0, 0, "no dictionary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string t = c.text;
        int r = c.op == 0   ? import_text_insert_after(ctx, &t, c.key, c.key[0] == '<' ? "/B 2" : "7 0 R")
                : c.op == 1 ? import_text_remove_key(ctx, &t, c.key)
                            : import_text_remove_entry(ctx, &t, c.key);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(t, c.expected);
    }
    // Texts grow past any fixed size.
    std::string big = "1 0 obj << /A (" + std::string(400000, 'x') + ") >> endobj ";
    EXPECT_EQ(import_text_insert_after(ctx, &big, "/A", std::string(400000, 'y').c_str()), 1);
    EXPECT_GT(big.size(), 800000u);
    doc_delete(ctx);
}

TEST(Overlay, ImagesAndLinesStandUprightAtTheTurnedPagesTopLeft) {
    TempDir dir;
    const std::string png = dir.file("red.png");
    write_file(png, png_bytes(40, 20, 255, 0, 0));
    for (int rotate : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotate);
        std::string path = dir.file("turned" + std::to_string(rotate) + ".pdf");
        write_file(path, one_page_source("/MediaBox [ 0 0 400 600 ] /Rotate " + std::to_string(rotate)));
        ZorvoPdfDocument doc(0);
        ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
        ZorvoPdfPage page;
        add_image(&page, png, -1, -1);
        Lines lines;
        lines.add(&page, -5, -5, 0x0000FF, 6);  // bottom right, across the shown width
        ASSERT_EQ(doc.AddPage(&page, 1, 1), 1);
        doc.Close();
        ASSERT_EQ(doc.LastCloseResult(), 1);
        std::string msg;
        ASSERT_TRUE(qpdf_check(path, &msg)) << msg;
        // pdftoppm shows the page turned, as a reader does.
        std::string ppm = render_page_ppm(path, 1, 72);
        const bool turned = rotate == 90 || rotate == 270;
        const int shown_w = turned ? 600 : 400, shown_h = turned ? 400 : 600;
        auto red = [&](int x, int y) {
            Rgb c = ppm_pixel(ppm, x, y);
            return c.r > 200 && c.g < 80 && c.b < 80;
        };
        // The image: 40 wide, 20 high at the top left as shown.
        EXPECT_TRUE(red(5, 5));
        EXPECT_TRUE(red(35, 15));
        EXPECT_FALSE(red(5, 30));
        EXPECT_FALSE(red(50, 5));
        // The line: along the bottom edge as shown, from one side to the other.
        EXPECT_TRUE(red(10, shown_h - 2));
        EXPECT_TRUE(red(shown_w - 10, shown_h - 2));
        EXPECT_FALSE(red(shown_w / 2, shown_h - 20));
    }
}

// ---------------------------------------------- text state between overlays

namespace {

// The first overlay sets a font and shows a word; the second shows one word
// before setting any font (nothing may be written for it: a string without
// a font is no valid content) and one after setting it.
void draw_overlay_text(DocContext* ctx, int overlay) {
    const int32_t f = font_find_or_load(ctx, "Helvetica", "winansi", 0);
    ASSERT_GE(f, 0);
    if (overlay == 1) {
        ASSERT_EQ(text_set_font(ctx, f, 14), 1);
        text_show_at(ctx, "FIRSTOVERLAY", 40, 160);
        return;
    }
    text_show_at(ctx, "NOFONTYET", 40, 40);
    ASSERT_EQ(text_set_font(ctx, f, 14), 1);
    text_show_at(ctx, "SECONDOVERLAY", 40, 100);
}

}  // namespace

TEST(Overlay, NoFontOrTextStateCarriesFromOneOverlayToTheNext) {
    for (const bool rewrite : {false, true}) {
        SCOPED_TRACE(rewrite ? "file opened for rewriting" : "document class");
        TempDir dir;
        const std::string path = dir.file("two_overlays.pdf");
        write_file(path, one_page_source("/MediaBox [ 0 0 200 200 ]"));
        if (rewrite) {
            DocContext* ctx = reader_new_for_rewrite(path.c_str());
            ASSERT_NE(ctx, nullptr);
            for (int overlay : {1, 2}) {
                ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1);
                draw_overlay_text(ctx, overlay);
                ASSERT_EQ(reader_end_page_overlay(ctx, 0), 1);
            }
            ASSERT_EQ(doc_close(ctx), 1);
            doc_delete(ctx);
        } else {
            PDFDoc* doc = new PDFDoc(new GString(path.c_str()));
            ASSERT_TRUE(doc->isOk());
            DocContext* mirror = import_open_mirror(doc);
            ASSERT_NE(mirror, nullptr);
            for (int overlay : {1, 2}) {
                ASSERT_EQ(import_begin_overlay(doc, mirror, 1), 1);
                draw_overlay_text(mirror, overlay);
                ASSERT_EQ(import_end_overlay(doc, mirror, 1), 1);
            }
            mirror_record(mirror)->changed = 1;
            EXPECT_EQ(import_close_mirror(mirror, doc), 1);
            delete doc;
        }
        std::string msg;
        EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
        const RunResult text = run({"pdftotext", "-f", "1", "-l", "1", path, "-"});
        EXPECT_NE(text.out.find("FIRSTOVERLAY"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("SECONDOVERLAY"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("OLDWORD"), std::string::npos) << text.out;
        EXPECT_EQ(text.out.find("NOFONTYET"), std::string::npos) << text.out;
        EXPECT_EQ(text.err.find("No font"), std::string::npos) << text.err;
    }
}
