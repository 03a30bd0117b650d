// Drawing on pages of a file opened for rewriting whose inherited attributes
// (/Resources, the boxes, /Rotate) are of the wrong kind: the page written
// again shows its own content and the drawing as the readers show it, or
// the drawing is refused with the reason before anything is written.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/reader/rewrite.h"
#include "support/test_support.h"

using folio_test::TempDir;
using folio_test::read_file;
using folio_test::write_file;

namespace {

// A font module stand-in: its page-resource writer names a Helvetica font
// object written for the page, as the font module names its fonts.
struct FontRecord {
    int32_t object = 0;
};
void font_release(DocContext*, void* r) { delete static_cast<FontRecord*>(r); }
void font_page_resources(DocContext* ctx, void* r) {
    auto* rec = static_cast<FontRecord*>(r);
    if (!rec->object) return;
    out_printf(ctx, "/Font << /Fstamp %ld 0 R >> ", static_cast<long>(ctx->number_base + rec->object));
}
const DocAttachHooks kFontHooks = {.release = font_release, .page_resources = font_page_resources};

// What drawing "Stamp" 20 points in from the bottom-left corner of the page
// box gave: each step's result.
struct Drawn {
    bool opened = false;
    int begin = 0, end = 0, close = 0;
    const char* refusal = nullptr;
};

Drawn stamp_page(const std::string& path, int index) {
    Drawn d;
    DocContext* ctx = reader_new_for_rewrite(path.c_str());
    d.refusal = reader_rewrite_refusal();
    if (!ctx) return d;
    d.opened = true;
    auto* rec = new FontRecord;
    doc_attach(ctx, DOC_SLOT_CONTENT, rec, &kFontHooks);
    d.begin = reader_begin_page_overlay(ctx, index);
    if (d.begin == 1) {
        out_printf(ctx, "BT /Fstamp 10 Tf %d %d Td (Stamp) Tj ET ", ctx->page_defaults.page_box_left + 20,
                   ctx->page_defaults.page_box_bottom + 20);
        doc_end_contents(ctx);
        rec->object = obj_begin(ctx, 0);
        out_puts(ctx, " << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj ");
        doc_begin_contents(ctx);
        d.end = reader_end_page_overlay(ctx, index);
    }
    d.close = doc_close(ctx);
    doc_delete(ctx);
    return d;
}

std::string content(const std::string& text) {
    return "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
}

// Two pages under a node under the root; the root holds the font and the
// box (or `root_rest` in their place).  Objects: catalog 1, root 2, node 3,
// pages 4 and 5, their contents 6 and 8, the font 7, information 9, then 10
// a stream whose dictionary names no font, 11 null, 12 the integer 7, 13 an
// array of a box, 14 the integer 90, 15 a dictionary without the font, 16
// one with it.
std::string tree(const std::string& node_rest, const std::string& page_rest, const std::string& root_rest = "") {
    return folio_test::classic_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 2 " +
             (root_rest.empty() ? std::string("/Resources << /Font << /F1 7 0 R >> >> /MediaBox [0 0 400 300]")
                                : root_rest) +
             " >>",
         "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 " + node_rest + " >>",
         "<< /Type /Page /Parent 3 0 R /Contents 6 0 R " + page_rest + " >>",
         "<< /Type /Page /Parent 3 0 R /Contents 8 0 R >>",
         content("BT /F1 24 Tf 100 150 Td (Leaf 1) Tj ET"),
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         content("BT /F1 24 Tf 100 150 Td (Leaf 2) Tj ET"),
         "<< /Producer (test) >>",
         content("0 0 1 rg"),
         "null",
         "7",
         "[0 0 200 100]",
         "90",
         "<< /ProcSet [/PDF] >>",
         "<< /Font << /F1 7 0 R >> >>"},
        " /Root 1 0 R /Info 9 0 R ");
}

// The words pdftotext shows on a page, each followed by a blank.
std::string words_of(const std::string& path, int page) {
    std::string words;
    for (const auto& w : folio_test::page_words(path, page)) words += w.text + " ";
    return words;
}

// A page whose own /Resources is no dictionary (an array, a name, null, a
// stream, a reference to an object the file lacks or that is null or a
// number), or under a node whose /Resources names a stream, shows the
// resources from above in every reader: written again, it shows its own
// text and the drawing, and its sibling stays as it was.
TEST(RewriteAttr, PageShowsItsContentAndTheDrawingWhateverKindItsResources) {
    if (!folio_test::have_program("qpdf") || !folio_test::have_program("pdftotext")) GTEST_SKIP();
    struct Case {
        const char* name;
        std::string pdf;
    } cases[] = {
        {"sound", tree("", "")},
        {"a node's resources a stream", tree("/Resources 10 0 R", "")},
        {"a node's resources a stream under resources through a reference",
         tree("/Resources 10 0 R", "", "/Resources 16 0 R /MediaBox [0 0 400 300]")},
        {"an array", tree("", "/Resources [ 15 0 R ]")},
        {"a name", tree("", "/Resources /R")},
        {"null", tree("", "/Resources null")},
        {"a stream", tree("", "/Resources 10 0 R")},
        {"a reference to an object the file lacks", tree("", "/Resources 40 0 R")},
        {"a reference to null", tree("", "/Resources 11 0 R")},
        {"a reference to a number", tree("", "/Resources 12 0 R")},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("t.pdf");
        write_file(path, c.pdf);
        const Drawn d = stamp_page(path, 0);
        ASSERT_TRUE(d.opened) << d.refusal;
        EXPECT_EQ(d.begin, 1);
        EXPECT_EQ(d.end, 1);
        EXPECT_EQ(d.close, 1);
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
        EXPECT_EQ(words_of(path, 1), "Leaf 1 Stamp ");
        EXPECT_EQ(words_of(path, 2), "Leaf 2 ");
    }
}

// Resources that name an object the table lists but the file does not give
// leave the drawing nowhere a reader would find it: the page is refused
// with the reason before anything of the drawing is written.
TEST(RewriteAttr, PageWhoseResourcesCannotBeReadIsRefusedBeforeDrawing) {
    std::string pdf = tree("", "/Resources 16 0 R");
    // Object 16's table entry made to lead into the header.
    const size_t first = pdf.find("0000000000 65535 f \n", pdf.rfind("\nxref\n"));
    ASSERT_NE(first, std::string::npos);
    pdf.replace(first + 20 * 16, 10, "0000000002");
    TempDir dir;
    const std::string path = dir.file("t.pdf");
    write_file(path, pdf);
    DocContext* ctx = reader_new_for_rewrite(path.c_str());
    ASSERT_NE(ctx, nullptr) << reader_rewrite_refusal();
    EXPECT_EQ(reader_begin_page_overlay(ctx, 0), 0);
    ASSERT_NE(reader_overlay_refusal(), nullptr);
    EXPECT_STREQ(reader_overlay_refusal(), "the page's resources cannot be read");
    EXPECT_EQ(ctx->content_count, 0) << "no stream of the drawing was begun";
    EXPECT_EQ(doc_scope(ctx), DOC_SCOPE_DOCUMENT);
    // Contents of a kind the drawing's streams cannot join: refused alike.
    {
        std::string named = tree("", "");
        named.replace(named.find("/Contents 6 0 R"), 15, "/Contents /None");
        const std::string other = dir.file("named.pdf");
        write_file(other, named);
        DocContext* n = reader_new_for_rewrite(other.c_str());
        ASSERT_NE(n, nullptr) << reader_rewrite_refusal();
        EXPECT_EQ(reader_begin_page_overlay(n, 0), 0);
        EXPECT_STREQ(reader_overlay_refusal(), "the page's contents cannot be read");
        EXPECT_EQ(n->content_count, 0);
        doc_delete(n);  // abandoned: nothing written
    }
    EXPECT_EQ(doc_close(ctx), 1);
    doc_delete(ctx);
    const std::string update = read_file(path).substr(pdf.size());
    EXPECT_FALSE(std::regex_search(update, std::regex("(^|[^0-9])4 0 obj"))) << "the refused page is not written again";
    // Its sibling is drawn on as usual.
    const Drawn sibling = stamp_page(path, 1);
    EXPECT_EQ(sibling.begin, 1);
    EXPECT_EQ(sibling.end, 1);
    EXPECT_EQ(sibling.close, 1);
    if (folio_test::have_program("pdftotext")) {
        EXPECT_EQ(words_of(path, 2), "Leaf 2 Stamp ");
    }
}

// The page box and rotation the drawing is placed by are those poppler
// shows: a box or rotation through a reference, a box whose numbers are
// references, and the US Letter page readers take where no box reads.
TEST(RewriteAttr, BoxAndRotationAreThoseReadersShow) {
    if (!folio_test::have_program("pdfinfo")) GTEST_SKIP();
    struct Case {
        const char* name;
        std::string pdf;
        int width, height, rotation;
    } cases[] = {
        {"sound", tree("", ""), 400, 300, 0},
        {"a box through a reference", tree("", "/MediaBox 13 0 R"), 200, 100, 0},
        {"a box whose number is a reference", tree("", "/MediaBox [0 0 12 0 R 100]"), 7, 100, 0},
        {"a crop box through a reference", tree("", "/CropBox 13 0 R"), 200, 100, 0},
        {"a crop box of another kind", tree("", "/CropBox (x)"), 400, 300, 0},
        {"a rotation through a reference", tree("", "/Rotate 14 0 R"), 400, 300, 90},
        {"a rotation of another kind", tree("", "/Rotate /R"), 400, 300, 0},
        {"a box of another kind, none above", tree("", "/MediaBox (x)", "/Resources << /Font << /F1 7 0 R >> >>"),
         612, 792, 0},
        {"no box", tree("", "", "/Resources << /Font << /F1 7 0 R >> >>"), 612, 792, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("t.pdf");
        write_file(path, c.pdf);
        const std::string info = folio_test::run({"pdfinfo", "-f", "1", "-l", "1", path}).out;
        const std::regex shown("size:\\s+" + std::to_string(c.width) + " x " + std::to_string(c.height) +
                               " pts[^\\n]*\\s+Page\\s+1 rot:\\s+" + std::to_string(c.rotation) + "\\s");
        ASSERT_TRUE(std::regex_search(info, shown)) << "poppler shows it so: " << info;
        DocContext* ctx = reader_new_for_rewrite(path.c_str());
        ASSERT_NE(ctx, nullptr) << reader_rewrite_refusal();
        ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1);
        EXPECT_EQ(ctx->page_width, static_cast<float>(c.width));
        EXPECT_EQ(ctx->page_height, static_cast<float>(c.height));
        EXPECT_EQ(ctx->page_defaults.drawn_rotation, c.rotation);
        doc_delete(ctx);  // abandoned: nothing written
    }
}

// A page drawn on twice in one session is placed the second time by the box
// and rotation of the first: those it inherits, also in place of a null of
// its own, and its resources in place of its own of another kind.
TEST(RewriteAttr, SecondDrawingOfAPageIsPlacedAsTheFirst) {
    if (!folio_test::have_program("qpdf")) GTEST_SKIP();
    const std::string cases[] = {
        tree("/Rotate 90", ""),
        tree("/Rotate 90 /CropBox [0 0 200 100]", "/Resources [ 15 0 R ]"),
        tree("/Rotate 90 /CropBox [0 0 200 100]", "/MediaBox null /CropBox null /Rotate null /Resources /R"),
    };
    TempDir dir;
    for (const std::string& pdf : cases) {
        const std::string path = dir.file("t.pdf");
        write_file(path, pdf);
        DocContext* ctx = reader_new_for_rewrite(path.c_str());
        ASSERT_NE(ctx, nullptr) << reader_rewrite_refusal();
        float width[2] = {0, 0}, height[2] = {0, 0};
        int rotation[2] = {-1, -1};
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1) << k;
            width[k] = ctx->page_width;
            height[k] = ctx->page_height;
            rotation[k] = ctx->page_defaults.drawn_rotation;
            ASSERT_EQ(reader_end_page_overlay(ctx, 0), 1) << k;
        }
        EXPECT_EQ(rotation[0], 90);
        EXPECT_EQ(width[1], width[0]);
        EXPECT_EQ(height[1], height[0]);
        EXPECT_EQ(rotation[1], rotation[0]);
        EXPECT_EQ(doc_close(ctx), 1);
        doc_delete(ctx);
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
    }
}

}  // namespace
