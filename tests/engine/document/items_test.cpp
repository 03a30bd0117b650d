// Page items of the document class: text, image and line items land where
// they are placed, in list order; an empty list draws nothing; images of an
// unknown kind draw nothing while the page is still added; items over an
// existing page go before or after its contents as their flag says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/document/zorvo_document.h"
#include "engine/filelayer/array.h"
#include "engine/filelayer/catalog.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/pdfdoc.h"
#include "engine/filelayer/xref.h"
#include "tests/engine/document/draw_test_util.h"

using namespace folio_test;
using namespace draw_test;

namespace {

// Holds the four numbers the tests compare from one image row: its size in pixels and its
// resolution along each axis.
struct ImageLine {
    int width = 0, height = 0;
    int x_ppi = 0, y_ppi = 0;
};

// The rows of `pdfimages -list` for one page.
std::vector<ImageLine> list_images(const std::string& path, int page) {
    std::vector<ImageLine> out;
    for (const std::vector<std::string>& cols : image_rows(path, page)) {
        // Columns 12 and 13 hold the resolutions, so a row too short to reach them is skipped
        // rather than indexed out of range.
        if (cols.size() < 14) continue;
        ImageLine l;
        // atoi gives 0 for text that is not a number, so such a row shows up as a zero size
        // instead of stopping the test.
        l.width = std::atoi(cols[3].c_str());
        l.height = std::atoi(cols[4].c_str());
        l.x_ppi = std::atoi(cols[12].c_str());
        l.y_ppi = std::atoi(cols[13].c_str());
        out.push_back(l);
    }
    return out;
}

// The thresholds let a rendered pixel count as red or white without being exactly 255 or 0 in each
// channel.
bool is_red(const Rgb& c) { return c.r > 200 && c.g < 80 && c.b < 80; }
bool is_white(const Rgb& c) { return c.r > 240 && c.g > 240 && c.b > 240; }

}  // namespace

TEST(PageItems, TextImageAndLineLandWhereTheyArePlaced) {
    TempDir dir;
    const std::string png = dir.file("red.png");
    write_file(png, png_bytes(40, 20, 255, 0, 0));
    const std::string path = dir.file("items.pdf");
    ZorvoPdfDocument out(0);
    ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
    ZorvoPdfPage page;  // 594 x 792
    add_text(&page, "ITEMTEXT", 100, 150, 20);
    ImageItem* img = add_image(&page, png, 200, 300);
    // With the image 40 pixels wide, it becomes 20 points wide and 20 points tall; 40 pixels over
    // 20/72 inch gives the 144 ppi checked below, and 20 pixels over 20 points gives 72.
    img->scale_x = 50;  // width 0: half the pixel width, in points
    Lines lines;
    // 0x0000FF draws red here, as the pixel checks below confirm, so the low byte is the red
    // channel; 50 percent of the 594-point width gives a 297-point line, 4 points thick.
    lines.add(&page, 50, 500, 0x0000FF, 4, 50);  // red, half the page width
    ASSERT_EQ(out.AddPage(&page, -1, -1), 1);
    out.Close();
    ASSERT_EQ(out.LastCloseResult(), 1);
    std::string msg;
    ASSERT_TRUE(qpdf_check(path, &msg)) << msg;

    double x0, y0, x1, y1;
    ASSERT_TRUE(word_box(path, 1, "ITEMTEXT", &x0, &y0, &x1, &y1));
    EXPECT_NEAR(x0, 100, 3);
    EXPECT_NEAR(y0, 150, 8);

    std::vector<ImageLine> images = list_images(path, 1);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 40);
    EXPECT_EQ(images[0].height, 20);
    EXPECT_EQ(images[0].x_ppi, 144);  // 40 pixels over 20 points
    EXPECT_EQ(images[0].y_ppi, 72);

    // At 72 dpi one pixel is one point, so the pixel coordinates below are point offsets from the
    // top-left corner.
    std::string ppm = render_page_ppm(path, 1, 72);
    ASSERT_FALSE(ppm.empty());
    EXPECT_TRUE(is_red(ppm_pixel(ppm, 210, 310)));   // inside the image (20 x 20 from 200, 300)
    EXPECT_TRUE(is_white(ppm_pixel(ppm, 225, 310))); // right of it
    EXPECT_TRUE(is_red(ppm_pixel(ppm, 150, 502)));   // on the line (y 500..504)
    // The line runs from x 50 to 347, so x 340 lies on it and x 360 lies past its end.
    EXPECT_TRUE(is_red(ppm_pixel(ppm, 340, 502)));   // near its end (50 + 297)
    EXPECT_TRUE(is_white(ppm_pixel(ppm, 360, 502))); // past it
}

TEST(PageItems, AListWithOnlyItsHeadDrawsNothing) {
    TempDir dir;
    const std::string path = dir.file("empty.pdf");
    ZorvoPdfDocument out(0);
    ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
    ZorvoPdfPage page;
    // A null item list is refused with 0, and the page added next still gets one content stream.
    EXPECT_EQ(out.DrawItems(nullptr), 0);
    ASSERT_EQ(out.AddPage(&page, -1, -1), 1);
    out.Close();
    std::string msg;
    ASSERT_TRUE(qpdf_check(path, &msg)) << msg;
    std::vector<int> streams = content_objects(path, 1);
    ASSERT_EQ(streams.size(), 1u);
    std::string data = stream_data(path, streams[0]);
    // No character other than space, CR or LF means the stream draws nothing.
    EXPECT_EQ(data.find_first_not_of(" \r\n"), std::string::npos) << data;
}

TEST(PageItems, AGifIsDrawnAFileStartingWithBmIsNotAndThePageIsStillAdded) {
    TempDir dir;
    const std::string gif = dir.file("dot.gif");
    write_file(gif, gif_bytes());
    const std::string bmp = dir.file("pic.bmp");
    write_file(bmp, "BM" + std::string(60, '\0'));
    const std::string shorter = dir.file("short.png");
    write_file(shorter, "\x89PNG");
    const std::string path = dir.file("kinds.pdf");
    ZorvoPdfDocument out(0);
    ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
    ZorvoPdfPage page;
    // Of these four images only the GIF is drawn: the file starting with "BM" is refused, the PNG
    // holds only its signature, and the last path names no file.
    add_image(&page, bmp, 10, 10);
    add_image(&page, gif, 100, 100, 30, 30);
    add_image(&page, shorter, 10, 10);
    add_image(&page, dir.file("missing.png"), 10, 10);
    ASSERT_EQ(out.AddPage(&page, -1, -1), 1);
    // Reuses the path of the file starting with "BM" for the direct call below, on a second output
    // document.
    const ImageItem bm_item{0, const_cast<char*>(bmp.c_str()), 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0};
    out.Close();
    std::string msg;
    ASSERT_TRUE(qpdf_check(path, &msg)) << msg;
    EXPECT_EQ(qpdf_npages(path), 1);
    std::vector<ImageLine> images = list_images(path, 1);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].width, 1);
    // Drawing the refused kind directly says so.
    ZorvoPdfDocument other(0);
    ASSERT_EQ(other.CreateOutput(dir.file("other.pdf").c_str()), 1);
    // Drawing the refused kind directly returns 0.
    EXPECT_EQ(other.DrawImageItem(&bm_item), 0);
    other.Close();
}

TEST(PageItems, LineLengthsFollowTheirPercentages) {
    struct Case {
        int length_width, length_height;
        int expected;  // on a 594 x 792 page
    };
    // The expected lengths trace as 0 and 0 giving the full 594 width, 50 percent of 594 giving
    // 297, and 100 percent of the 792 height giving 792; with 50 and 25, the result 198 is a
    // quarter of 792, so the height percentage decides when it is set.
    const Case cases[] = {{0, 0, 594}, {50, 0, 297}, {0, 100, 792}, {50, 25, 198}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length_width) + "/" + std::to_string(c.length_height));
        TempDir dir;
        const std::string path = dir.file("line.pdf");
        ZorvoPdfDocument out(0);
        ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
        ZorvoPdfPage page;
        Lines lines;
        lines.add(&page, 0, 400, 0x000000, 2, c.length_width, c.length_height);
        ASSERT_EQ(out.AddPage(&page, -1, -1), 1);
        out.Close();
        std::vector<int> streams = content_objects(path, 1);
        std::string all;
        for (int n : streams) all += stream_data(path, n);
        // "x1 y m x2 y l": the length is x2 - x1.
        size_t m = all.find(" m ");
        size_t l = all.find(" l", m);
        ASSERT_NE(m, std::string::npos) << all;
        ASSERT_NE(l, std::string::npos) << all;
        // Steps back two spaces from " m " to the start of the "x1 y" pair, which must be preceded
        // by a space.
        std::istringstream a(all.substr(all.rfind(' ', all.rfind(' ', m - 1) - 1) + 1));
        double x1 = 0, y1 = 0;
        a >> x1 >> y1;
        // Skipping " m " leaves x2 at the front of the string.
        std::istringstream b(all.substr(m + 3));
        double x2 = 0;
        b >> x2;
        EXPECT_NEAR(x2 - x1, c.expected, 0.01) << all;
    }
}

TEST(PageItems, OverAnExistingPageTheFlagPutsTheItemBeforeOrAfterItsContents) {
    for (int before : {0, 1}) {
        SCOPED_TRACE(before);
        TempDir dir;
        // The page's own content objects are read before the edit so they can be found among the
        // streams afterwards.
        const std::string path = copy_fixture("document/shared.pdf", dir);
        const std::vector<int> own = content_objects(path, 1);
        ASSERT_FALSE(own.empty());
        ZorvoPdfDocument doc(0);
        ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
        ZorvoPdfPage page;
        Lines lines;
        lines.add(&page, 10, 10, 0x0000FF, 3)->place_before = before;
        // The item is drawn over page 1 of the opened file, and Close writes the result back to
        // the same path.
        ASSERT_EQ(doc.AddPage(&page, 1, 1), 1);
        doc.Close();
        ASSERT_EQ(doc.LastCloseResult(), 1);
        std::string msg;
        ASSERT_TRUE(qpdf_check(path, &msg)) << msg;
        std::vector<int> streams = content_objects(path, 1);
        // The page must end up with at least three streams beyond its own.
        ASSERT_GE(streams.size(), own.size() + 3);
        // The first stream saves the state, the page's own contents follow
        // the item's stream when it comes first.
        EXPECT_NE(stream_data(path, streams[0]).find("q"), std::string::npos);
        size_t own_at = 0, line_at = 0;
        for (size_t i = 0; i < streams.size(); ++i) {
            if (streams[i] == own[0]) own_at = i;
            // " RG" sets the stroking colour, which only the line's stream does; the last stream
            // that holds it is kept.
            if (stream_data(path, streams[i]).find(" RG") != std::string::npos) line_at = i;
        }
        // The line's stream comes before the page's own contents exactly when the flag is 1, and
        // it is never the first stream, which saves the state.
        EXPECT_EQ(line_at < own_at, before == 1);
        EXPECT_NE(line_at, 0u);
    }
}

TEST(PageItems, ImageLinksCoverTheImageAndLaunchTargetsTakeSlashes) {
    TempDir dir;
    const std::string png = dir.file("red.png");
    write_file(png, png_bytes(40, 20, 255, 0, 0));
    const std::string path = dir.file("links.pdf");
    ZorvoPdfDocument out(0);
    ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
    ZorvoPdfPage page;
    ImageItem* uri = add_image(&page, png, 100, 100);
    // Kind 1 is checked below as a URI link and kind 3 as a launch target, whose backslash must be
    // written as a slash.
    uri->link_kind = 1;
    uri->link_target = strdup("https://example.org/x");
    ImageItem* launch = add_image(&page, png, 100, 200);
    launch->link_kind = 3;
    launch->link_target = strdup("docs\\read me.txt");
    ImageItem* none = add_image(&page, png, 100, 300);
    none->link_kind = 1;
    // An empty target makes no link, so three linked images give the two links counted below.
    none->link_target = strdup("");
    ASSERT_EQ(out.AddPage(&page, -1, -1), 1);
    out.Close();
    std::string msg;
    ASSERT_TRUE(qpdf_check(path, &msg)) << msg;
    RunResult dump = run({"qpdf", "--qdf", "--object-streams=disable", path, "-"});
    EXPECT_NE(dump.out.find("(https://example.org/x)"), std::string::npos);
    EXPECT_NE(dump.out.find("(docs/read me.txt)"), std::string::npos);
    size_t links = 0;
    // Each pass resumes one byte after the last hit, so every occurrence is counted once.
    for (size_t at = dump.out.find("/Subtype /Link"); at != std::string::npos;
         at = dump.out.find("/Subtype /Link", at + 1))
        ++links;
    EXPECT_EQ(links, 2u);
    // The URI link's rectangle is the image's box: 100 from the left, 100
    // down from the top of a 792-point page, 40 x 20.
    PDFDoc doc(new GString(path.c_str()));
    ASSERT_TRUE(doc.isOk());
    Object page_obj, annots, first, rect;
    Ref ref = doc.getCatalog()->getPage(1)->getRef();
    doc.getXRef()->fetch(ref.num, ref.gen, &page_obj);
    ASSERT_TRUE(page_obj.dictLookup("Annots", &annots)->isArray());
    ASSERT_TRUE(annots.arrayGet(0, &first)->isDict());
    ASSERT_TRUE(first.dictLookup("Rect", &rect)->isArray());
    // The image is 40 x 20 points placed 100 down from the top, so its box runs from y 792 - 100 -
    // 20 = 672 to 692 and from x 100 to 140.
    const double expected[4] = {100, 672, 140, 692};
    for (int i = 0; i < 4; ++i) {
        Object v;
        rect.arrayGet(i, &v);
        // An entry that is not a number gives -1, which fails the check.
        EXPECT_NEAR(v.isNum() ? v.getNum() : -1, expected[i], 0.01) << i;
    }
}
