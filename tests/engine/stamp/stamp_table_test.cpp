// The stamp table: what the public add entries store or refuse, growth by
// doubling, a failed growth leaving the table as it was, the walk over the
// used entries, links over stamps and the layer flags of the streams a stamp
// was drawn into.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/content/content_test_util.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/reader/driver.h"
#include "engine/reader/job.h"
#include "engine/reader/rewrite.h"
#include "engine/stamp/stamp.h"
#include "support/test_support.h"

using folio_test::TempDir;

namespace {

using content_test::Job;


}  // namespace

TEST(StampTable, PublicAddEntriesStoreOrRefuse) {
    TempDir dir;
    folio_test::write_file(dir.file("nine.bin"), "123456789");
    folio_test::write_file(dir.file("ten.txt"), "0123456789 not a picture");
    Job job(dir.file("out.pdf"));
    ASSERT_NE(job.ctx, nullptr);
    const int h = job.handle;
    const std::string nine = dir.file("nine.bin"), ten = dir.file("ten.txt");

    // Shape stamps: (x, y, width, colour, rotation) -> result and what is stored.
    struct ShapeCase {
        const char* what;
        int32_t x, y, width;
        uint32_t color;
        int32_t rotation;
        int result;
        int32_t width_stored;
        uint32_t color_stored;
        int32_t rotation_stored;
    } shapes[] = {
        {"width 0 -> 1", 10, 10, 0, 0x123456, 0, 1, 1, 0x123456, 0},
        {"width 5000 -> 1000", 10, 10, 5000, 0x123456, 0, 1, 1000, 0x123456, 0},
        {"width -3 -> 1", 10, 10, -3, 0x123456, 0, 1, 1, 0x123456, 0},
        {"colour 0 -> 0x010101", 10, 10, 5, 0, 0, 1, 5, 0x010101, 0},
        {"rotation -90 -> 270", 10, 10, 5, 1, -90, 1, 5, 1, 270},
        {"rotation -400 -> -40", 10, 10, 5, 1, -400, 1, 5, 1, -40},
        {"position code -5", -5, -5, 5, 1, 0, 1, 5, 1, 0},
        {"x 11399", 11399, 0, 5, 1, 0, 1, 5, 1, 0},
        {"x 11400", 11400, 10, 5, 1, 0, 0, 0, 0, 0},
        {"y 11400", 10, 11400, 5, 1, 0, 0, 0, 0, 0},
    };
    for (const ShapeCase& c : shapes) {
        const int32_t before = stamp_used_count(job.ctx);
        EXPECT_EQ(stamp_add_shape(h, c.x, c.y, c.width, c.color, 3, 4, c.rotation, 1, 50, 0), c.result) << c.what;
        if (c.result != 1) {
            EXPECT_EQ(stamp_used_count(job.ctx), before) << c.what;
            continue;
        }
        const StampEntry* e = stamp_entry(job.ctx, before);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->type, STAMP_SHAPE) << c.what;
        EXPECT_EQ(e->line_x, c.x) << c.what;
        EXPECT_EQ(e->width, c.width_stored) << c.what;
        EXPECT_EQ(e->color, c.color_stored) << c.what;
        EXPECT_EQ(e->rotation, c.rotation_stored) << c.what;
        EXPECT_EQ(e->offset_x, 3);
        EXPECT_EQ(e->offset_y, 4);
        EXPECT_EQ(e->layer, 1);
        EXPECT_EQ(e->scale_x, 50);
    }

    // Image stamps: (width, height, file) -> result.
    struct ImageCase {
        const char* what;
        int32_t width, height;
        const char* file;
        int handle_delta;
        int result;
    } images[] = {
        {"width 14400", 14400, 0, ten.c_str(), 0, -1},
        {"height 14400", 0, 14400, ten.c_str(), 0, -1},
        {"9-byte file", 0, 0, nine.c_str(), 0, 0},
        {"missing file", 0, 0, "/nonexistent/x.png", 0, 0},
        {"null file", 0, 0, nullptr, 0, 0},
        {"bad handle", 0, 0, ten.c_str(), 1000, 0},
        {"10-byte text file", 14399, 14399, ten.c_str(), 0, 1},
    };
    for (const ImageCase& c : images) {
        const int32_t before = stamp_used_count(job.ctx);
        EXPECT_EQ(stamp_add_image(h + c.handle_delta, 5, 6, c.width, c.height, c.file, 0, 0, -30, 0, 0, 0,
                                  STAMP_LINK_URI, "https://example.org/", 0),
                  c.result)
            << c.what;
        EXPECT_EQ(stamp_used_count(job.ctx), before + (c.result == 1 ? 1 : 0)) << c.what;
    }
    const StampEntry* img = stamp_entry(job.ctx, stamp_used_count(job.ctx) - 1);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->type, STAMP_IMAGE);
    EXPECT_STREQ(img->file, ten.c_str());
    EXPECT_STREQ(img->link_target, "https://example.org/");
    EXPECT_EQ(img->rotation, 330);
}

TEST(StampTable, SeventeenthStampDoublesTheTable) {
    DocContext* ctx = doc_new();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
    int32_t cap = 0;
    ASSERT_NE(stamp_table(ctx, &cap), nullptr);
    EXPECT_EQ(cap, 16);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(stamp_add_shape_entry(ctx, i, 0, 1, 0, 0, 0, 0, 0, 0, 0), 1);
    stamp_table(ctx, &cap);
    EXPECT_EQ(cap, 16);
    ASSERT_EQ(stamp_add_text_entry(ctx, 1, 2, 0, 0, "seventeen", 0, 0x10, 0, 0, 0, 0, 1,
                                   "A-font-name-much-longer-than-sixty-three-characters-is-cut-to-fit-the-field", 12,
                                   0, nullptr, 0),
              1);
    StampEntry* t = stamp_table(ctx, &cap);
    EXPECT_EQ(cap, 32);
    EXPECT_EQ(t[16].type, STAMP_TEXT);
    EXPECT_STREQ(t[16].text, "seventeen");
    EXPECT_EQ(std::strlen(t[16].font_name), 63u);
    for (int i = 17; i < 32; ++i) EXPECT_EQ(t[i].type, STAMP_FREE) << i;
    EXPECT_EQ(stamp_used_count(ctx), 17);
    // Reopening the document starts again with 16 free entries.
    doc_close(ctx);
    ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
    stamp_table(ctx, &cap);
    EXPECT_EQ(cap, 16);
    EXPECT_EQ(stamp_used_count(ctx), 0);
    doc_delete(ctx);
}

namespace {
bool g_fail_realloc = false;
void* failing_realloc(DocContext* ctx, void* block, size_t size, const char* purpose) {
    if (g_fail_realloc) return nullptr;
    return util_default_realloc(ctx, block, size, purpose);
}
}  // namespace

TEST(StampTable, FailedGrowthLeavesTheTableAsItWas) {
    DocContext* ctx = doc_create(nullptr, util_default_malloc, failing_realloc, util_default_free, nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(stamp_add_image_entry(ctx, i, 0, 0, 0, "f.png", 0, 0, 0, 0, 0, 0, 1, "t", 0), 1);
    g_fail_realloc = true;
    EXPECT_EQ(stamp_add_image_entry(ctx, 99, 0, 0, 0, "g.png", 0, 0, 0, 0, 0, 0, 1, "u", 0), 0);
    g_fail_realloc = false;
    int32_t cap = 0;
    StampEntry* t = stamp_table(ctx, &cap);
    EXPECT_EQ(cap, 16);
    EXPECT_EQ(stamp_used_count(ctx), 16);
    EXPECT_EQ(t[15].x, 15);
    EXPECT_EQ(stamp_add_image_entry(ctx, 99, 0, 0, 0, "g.png", 0, 0, 0, 0, 0, 0, 1, "u", 0), 1);
    EXPECT_EQ(stamp_used_count(ctx), 17);
    doc_delete(ctx);
}

// The walk draws the used entries in table order, each by its drawer.
TEST(StampTable, DrawAllWalksTheUsedEntriesInOrder) {
    const std::string content = content_test::all_streams(writer_test::build([](DocContext* ctx) {
        stamp_add_shape_entry(ctx, 10, 10, 3, 0x0000FF, 0, 0, 0, 0, 10, 0);
        stamp_add_shape_entry(ctx, 10, 100, 3, 0x00FF00, 0, 0, 0, 0, 10, 0);
        stamp_add_text_entry(ctx, -2, -2, 0, 0, "Walked", 0, 0, 0, 0, 0, 0, 0, "Helvetica", 12, 0, nullptr, 0);
        doc_begin_page(ctx, 594, 792);
        EXPECT_EQ(stamp_draw_all(ctx), 3);
        doc_end_page(ctx);
    }));
    const size_t red = content.find("1 0 0 RG");
    const size_t green = content.find("0 1 0 RG");
    ASSERT_NE(red, std::string::npos) << content;
    ASSERT_NE(green, std::string::npos) << content;
    EXPECT_LT(red, green);
    EXPECT_GT(content.find("(Walked)"), green) << content;
}

// Each stamp ends the content stream it was drawn into and begins a new
// one; the streams it wrote carry its layer.
TEST(StampLayer, StreamsOfAStampCarryItsLayer) {
    DocContext* ctx = doc_new();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
    doc_begin_page(ctx, 594, 792);
    ASSERT_EQ(ctx->content_count, 1);
    EXPECT_EQ(stamp_render_shape(ctx, -1, -1, 5, 0, 0, 0, 0, 1, 10, 0), 1);
    ASSERT_EQ(ctx->content_count, 2);
    EXPECT_EQ(ctx->content_flags[0], 1);
    EXPECT_EQ(ctx->content_flags[1], 0);
    EXPECT_EQ(stamp_render_shape(ctx, -5, -5, 5, 0, 0, 0, 30, 0, 10, 0), 1);
    ASSERT_EQ(ctx->content_count, 3);
    EXPECT_EQ(ctx->content_flags[0], 1);
    EXPECT_EQ(ctx->content_flags[1], 0);
    EXPECT_EQ(stamp_render_shape(ctx, -9, -9, 5, 0, 0, 0, 0, 7, 10, 0), 1);
    EXPECT_EQ(ctx->content_flags[2], 1);
    EXPECT_EQ(ctx->draw.gstate_level, 0);
    doc_end_page(ctx);
    doc_delete(ctx);
}

namespace {

// The object number a /Dest or /D names, after key, in the file text.
long page_ref_after(const std::string& pdf, const std::string& key) {
    const size_t k = pdf.find(key);
    if (k == std::string::npos) return -1;
    return std::strtol(pdf.c_str() + k + key.size(), nullptr, 10);
}

}  // namespace

// Links over stamps: a page link is clamped into the document's pages, a
// remote page only below; a launched file gets forward slashes; a link
// without a target is not added.
TEST(StampLinks, KindsTargetsAndPageClamps) {
    TempDir dir;
    const std::string pdf = dir.file("links.pdf");
    const std::string png = dir.file("p.png");
    const std::string pgm = "P5\n4 2\n255\n" + std::string(8, '\0');
    folio_test::write_file(dir.file("p.pgm"), pgm);
    ASSERT_EQ(folio_test::run({"/bin/sh", "-c", "pnmtopng " + dir.file("p.pgm") + " > " + png}).exit_code, 0);
    Job job(pdf);
    ASSERT_NE(job.ctx, nullptr);
    DocContext* ctx = job.ctx;
    long page12 = 0;
    for (int i = 1; i <= 12; ++i) {
        doc_begin_page(ctx, 200, 200);
        if (i == 12) {
            page12 = ctx->page_ids[12];
            EXPECT_EQ(stamp_render_image(ctx, 10, 10, 0, 0, png.c_str(), 0, 0, 0, 0, 0, 0, STAMP_LINK_PAGE,
                                         nullptr, 50),
                      1);
            EXPECT_EQ(stamp_render_image(ctx, 10, 50, 0, 0, png.c_str(), 0, 0, 0, 0, 0, 0, STAMP_LINK_REMOTE,
                                         "other.pdf", 50),
                      1);
            EXPECT_EQ(stamp_render_image(ctx, 10, 90, 0, 0, png.c_str(), 0, 0, 0, 0, 0, 0, STAMP_LINK_LAUNCH,
                                         "dir\\sub\\file.txt", 0),
                      1);
            EXPECT_EQ(stamp_render_image(ctx, 10, 130, 0, 0, png.c_str(), 0, 0, 90, 0, 0, 0, STAMP_LINK_URI, "",
                                         0),
                      1);
        }
        doc_end_page(ctx);
    }
    ASSERT_EQ(job_run(job.handle), 1);
    std::string msg;
    ASSERT_TRUE(folio_test::qpdf_check(pdf, &msg)) << msg;
    const std::string text = folio_test::read_file(pdf);
    EXPECT_EQ(page_ref_after(text, "/Dest["), page12);
    EXPECT_NE(text.find("(other.pdf)"), std::string::npos);
    // The remote page keeps 50, counted from 0 in the other file.
    EXPECT_NE(text.find("/D[49 "), std::string::npos) << text.substr(text.find("other.pdf") - 200, 400);
    EXPECT_NE(text.find("(dir/sub/file.txt)"), std::string::npos);
    // Three links (the URI without a target is none), none with a border.
    size_t n = 0, borders = 0;
    for (const char* key : {"/Subtype /Link", "/Subtype/Link"})
        for (size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + 1)) ++n;
    for (size_t p = text.find("/Border[0 0 0]"); p != std::string::npos; p = text.find("/Border[0 0 0]", p + 1))
        ++borders;
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(borders, 3u) << text;
}

// A stamp on layer 1 drawn on a page of an existing file ends up in
// /Contents before the page's own streams; a layer-0 stamp after them.
TEST(StampLayer, LayerOneLandsBeforeThePagesOwnContents) {
    TempDir dir;
    const std::string src = dir.file("src.pdf");
    {
        Job job(src);
        ASSERT_NE(job.ctx, nullptr);
        doc_begin_page(job.ctx, 300, 300);
        stamp_render_shape(job.ctx, -9, -9, 50, 0x00FF00, 0, 0, 0, 0, 50, 0);
        doc_end_page(job.ctx);
    }
    ASSERT_TRUE(folio_test::qpdf_check(src));
    DocContext* ctx = reader_new_for_rewrite(src.c_str());
    ASSERT_NE(ctx, nullptr);
    ctx->compression = 0;
    ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1);
    // Red under the page's green square, blue over it.
    EXPECT_EQ(stamp_render_shape(ctx, -9, -9, 100, 0x0000FF, 0, 0, 0, 1, 80, 0), 1);
    EXPECT_EQ(stamp_render_shape(ctx, -9, -9, 10, 0xFF0000, 0, 0, 0, 0, 80, 0), 1);
    ASSERT_EQ(reader_end_page_overlay(ctx, 0), 1);
    ASSERT_EQ(doc_close(ctx), 1);
    doc_delete(ctx);
    std::string msg;
    ASSERT_TRUE(folio_test::qpdf_check(src, &msg)) << msg;
    const std::string ppm = folio_test::render_page_ppm(src, 1, 72);
    ASSERT_FALSE(ppm.empty());
    // Sample the page's centre (green over red) and the blue line's middle.
    const auto pixel = [&](int x, int y) {
        const size_t header = ppm.find("255\n") + 4;
        const size_t k = header + (size_t(y) * 300 + x) * 3;
        return std::string{char(uint8_t(ppm[k]) > 128 ? 'R' : '-'), char(uint8_t(ppm[k + 1]) > 128 ? 'G' : '-'),
                           char(uint8_t(ppm[k + 2]) > 128 ? 'B' : '-')};
    };
    EXPECT_EQ(pixel(150, 185), "R--");   // red shows only outside the green square
    EXPECT_EQ(pixel(10, 150), "RGB");    // nothing drawn there
    EXPECT_EQ(pixel(150, 140), "-G-");   // green covers red
    EXPECT_EQ(pixel(150, 150), "--B");   // blue over everything
}
