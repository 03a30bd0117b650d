// Shape stamps and the page-building shapes: the nine position codes on
// pages turned by /Rotate 0, 90, 180 and 270 found where the reader sees
// them (shape and image stamps), the line's length by page share, the
// written rectangle and the refusals of the page-building shapes.
#include <gtest/gtest.h>

#include <string>

#include "engine/content/content_test_util.h"
#include "engine/content/image_test_util.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/reader/driver.h"
#include "engine/reader/job.h"
#include "engine/reader/rewrite.h"
#include "engine/stamp/stamp.h"
#include "support/test_support.h"

using folio_test::TempDir;

namespace {

// A job document writing to path, uncompressed so that its content can be read.
int new_job(const std::string& path, DocContext** ctx) {
    const int h = job_create_document(path.c_str());
    *ctx = job_handle_lookup(h);
    if (*ctx) (*ctx)->compression = 0;
    return h;
}

// Begins a page that the reader sees turned by rotation, as a page of an
// existing file being drawn on would be.
void begin_turned_page(DocContext* ctx, float w, float h, int rotation) {
    ctx->page_defaults.rotation = rotation;
    doc_begin_page(ctx, w, h);
    ctx->page_defaults.drawn_rotation = rotation;
}

void end_turned_page(DocContext* ctx) {
    doc_end_page(ctx);
    ctx->page_defaults.drawn_rotation = 0;
}

// Centroid of the dark pixels of a rendered page as fractions of its width
// and height; false when the page has no dark pixel.
bool dark_centroid(const image_test::Pnm& p, double* fx, double* fy) {
    double sx = 0, sy = 0;
    long n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const size_t k = (size_t(y) * p.width + x) * 3;
            if (p.rgb[k] < 100 && p.rgb[k + 1] < 100 && p.rgb[k + 2] < 100) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++n;
            }
        }
    if (n == 0) return false;
    *fx = sx / n / p.width;
    *fy = sy / n / p.height;
    return true;
}

// Where a code puts the box as the reader sees the page: -1 near, 0 middle,
// 1 far, for x (left to right) and y (top to bottom).
struct Seen {
    int code, x, y;
};
constexpr Seen kSeen[] = {{-1, -1, -1}, {-2, 0, -1}, {-3, 1, -1}, {-4, 1, 0}, {-5, 1, 1},
                          {-6, 0, 1},   {-7, -1, 1}, {-8, -1, 0}, {-9, 0, 0}};

bool near(double f, int where) {
    if (where < 0) return f < 0.25;
    if (where > 0) return f > 0.75;
    return f > 0.4 && f < 0.6;
}

// A black 40 x 20 PNG.
std::string black_png(const TempDir& dir) {
    std::string pgm = "P5\n40 20\n255\n" + std::string(40 * 20, '\0');
    folio_test::write_file(dir.file("black.pgm"), pgm);
    image_test::sh("pnmtopng " + dir.file("black.pgm") + " > " + dir.file("black.png"));
    return dir.file("black.png");
}


}  // namespace

// Every code on every rotation, for a thick short shape stamp and for an
// image stamp: the dark pixels' centroid in the rendered page lies in the
// corner, edge or centre that the code names as the reader sees the page.
TEST(StampPlacement, NineCodesOnTurnedPagesLandWhereTheReaderSeesThem) {
    TempDir dir;
    const std::string png = black_png(dir);
    ASSERT_TRUE(folio_test::file_exists(png));
    const std::string pdf = dir.file("codes.pdf");
    DocContext* ctx = nullptr;
    const int h = new_job(pdf, &ctx);
    ASSERT_NE(ctx, nullptr);
    struct PageCase {
        int rotation, code;
        bool image;
    };
    std::vector<PageCase> cases;
    for (int image = 0; image < 2; ++image)
        for (int rotation : {0, 90, 180, 270})
            for (const Seen& s : kSeen) {
                cases.push_back({rotation, s.code, image == 1});
                begin_turned_page(ctx, 300, 200, rotation);
                if (image)
                    EXPECT_EQ(stamp_render_image(ctx, s.code, s.code, 0, 0, png.c_str(), 0, 0, 0, 0, 0, 0, 0,
                                                 nullptr, 0),
                              1);
                else
                    EXPECT_EQ(stamp_render_shape(ctx, s.code, s.code, 20, 0x010101, 0, 0, 0, 0, 12, 0), 1);
                end_turned_page(ctx);
            }
    ASSERT_EQ(job_run(h), 1);
    std::string msg;
    ASSERT_TRUE(folio_test::qpdf_check(pdf, &msg)) << msg;
    for (size_t i = 0; i < cases.size(); ++i) {
        const PageCase& c = cases[i];
        const image_test::Pnm page = image_test::parse_pnm(folio_test::render_page_ppm(pdf, int(i) + 1, 24));
        ASSERT_GT(page.width, 0);
        // The reader shows a quarter-turned page upright: 200 wide, 300 high.
        const bool quarter = c.rotation == 90 || c.rotation == 270;
        EXPECT_EQ(page.width > page.height, !quarter) << "page " << i + 1;
        double fx = 0, fy = 0;
        ASSERT_TRUE(dark_centroid(page, &fx, &fy)) << "page " << i + 1;
        const Seen& s = kSeen[-c.code - 1];
        EXPECT_TRUE(near(fx, s.x) && near(fy, s.y))
            << (c.image ? "image" : "shape") << " code " << c.code << " /Rotate " << c.rotation << ": centroid ("
            << fx << ", " << fy << ")";
    }
}

// Offsets move the stamp right and down as the reader sees the page, on
// every rotation.
TEST(StampPlacement, OffsetsFollowTheReadersView) {
    TempDir dir;
    const std::string pdf = dir.file("offset.pdf");
    DocContext* ctx = nullptr;
    const int h = new_job(pdf, &ctx);
    ASSERT_NE(ctx, nullptr);
    for (int rotation : {0, 90, 180, 270}) {
        begin_turned_page(ctx, 300, 300, rotation);
        // Centred, then moved 100 right and 100 down as seen.
        EXPECT_EQ(stamp_render_shape(ctx, -9, -9, 20, 0x010101, 100, 100, 0, 0, 10, 0), 1);
        end_turned_page(ctx);
    }
    ASSERT_EQ(job_run(h), 1);
    ASSERT_TRUE(folio_test::qpdf_check(pdf));
    for (int page = 1; page <= 4; ++page) {
        const image_test::Pnm p = image_test::parse_pnm(folio_test::render_page_ppm(pdf, page, 24));
        double fx = 0, fy = 0;
        ASSERT_TRUE(dark_centroid(p, &fx, &fy));
        EXPECT_NEAR(fx, 250.0 / 300, 0.05) << "page " << page;
        EXPECT_NEAR(fy, 250.0 / 300, 0.05) << "page " << page;
    }
}

// The line's length is a share of the page as the reader sees it.
TEST(ShapeStamp, LengthIsAShareOfThePageAsSeen) {
    struct Case {
        int rotation, scale_x, scale_y;
        const char* line;  // the line's two points as written
    } cases[] = {
        // 594 x 792, unturned, code -9: the box is centred, the line runs
        // along its middle.
        {0, 50, 0, "148 396 m 445 396 l S"},
        {0, 0, 50, "99 396 m 495 396 l S"},
        {0, 0, 0, "0 396 m 594 396 l S"},
    };
    for (const Case& c : cases) {
        const std::string content = content_test::all_streams(writer_test::build([&](DocContext* ctx) {
            doc_begin_page(ctx, 594, 792);
            ctx->page_defaults.drawn_rotation = c.rotation;
            stamp_render_shape(ctx, -9, -9, 2, 0x010101, 0, 0, 0, 0, c.scale_x, c.scale_y);
            doc_end_page(ctx);
        }));
        EXPECT_NE(content.find(c.line), std::string::npos) << content;
    }
}

TEST(ShapeStamp, QuarterTurnedPageMeasuresTheSeenWidth) {
    // /Rotate 90: the seen width is the stored height, 792; half of it 396,
    // drawn turned around the centre.
    const std::string content = content_test::all_streams(writer_test::build([&](DocContext* ctx) {
        doc_begin_page(ctx, 594, 792);
        ctx->page_defaults.drawn_rotation = 90;
        stamp_render_shape(ctx, -9, -9, 2, 0x010101, 0, 0, 0, 0, 50, 0);
        doc_end_page(ctx);
    }));
    EXPECT_NE(content.find("-198 0 m 198 0 l S"), std::string::npos) << content;
    EXPECT_NE(content.find("297 396 cm"), std::string::npos) << content;
}

TEST(ShapeStamp, CentreCodeWithRotationTurnsAroundThePageCentre) {
    const std::string content = content_test::all_streams(writer_test::build([&](DocContext* ctx) {
        doc_begin_page(ctx, 594, 792);
        stamp_render_shape(ctx, -9, -9, 4, 0x0000FF, 0, 0, 45, 0, 50, 0);
        doc_end_page(ctx);
    }));
    // Translated to the centre, turned by 45 degrees, a line through it.
    EXPECT_NE(content.find("1 0 0 1 297 396 cm"), std::string::npos) << content;
    EXPECT_NE(content.find("0.7071 0.7071 -0.7071 0.7071 0 0 cm"), std::string::npos) << content;
    EXPECT_NE(content.find("-148.5 0 m 148.5 0 l S"), std::string::npos) << content;
    EXPECT_NE(content.find("1 0 0 RG"), std::string::npos) << content;
}

TEST(ShapeStamp, NoOpenPageDrawsNothing) {
    DocContext* ctx = doc_new();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
    EXPECT_EQ(stamp_render_shape(ctx, -1, -1, 5, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(ctx->page_count, 0);
    doc_delete(ctx);
}

// The page-building shapes: refusals open no page; the first shape begins a
// page of the job page size and leaves it open for the next.
TEST(PageShapes, RefusalsAndTheOpenPage) {
    TempDir dir;
    const std::string pdf = dir.file("shapes.pdf");
    DocContext* ctx = nullptr;
    const int h = new_job(pdf, &ctx);
    ASSERT_NE(ctx, nullptr);
    struct Refused {
        const char* what;
        int result;
    } refused[] = {
        {"line y1 11400", stamp_draw_line(h, 10, 11400, 20, 20, 1, 0)},
        {"line width 0", stamp_draw_line(h, 10, 10, 20, 20, 0, 0)},
        {"line width 1001", stamp_draw_line(h, 10, 10, 20, 20, 1001, 0)},
        {"line x -1", stamp_draw_line(h, -1, 10, 20, 20, 1, 0)},
        {"ellipse x1 = x2", stamp_draw_ellipse(h, 10, 10, 10, 50, 1, 0, 0, 0)},
        {"rect y1 = y2", stamp_draw_rect(h, 10, 10, 50, 10, 1, 0, 0, 0)},
        {"bad handle", stamp_draw_line(0, 10, 10, 20, 20, 1, 0)},
    };
    for (const Refused& r : refused) EXPECT_EQ(r.result, 0) << r.what;
    EXPECT_EQ(ctx->page_count, 0);
    EXPECT_EQ(ctx->page_defaults.page_open, 0);

    EXPECT_EQ(stamp_draw_rect(h, 10, 10, 110, 60, 2, 0xFF0000, 1, 0x00FF00), 1);
    EXPECT_EQ(ctx->page_count, 1);
    EXPECT_EQ(ctx->page_defaults.page_open, 1);
    EXPECT_EQ(ctx->page_defaults.page_begun_by, 3);
    EXPECT_EQ(stamp_draw_rect_alias(h, 110, 60, 10, 10, 2, 0xFF0000, 0, 0), 1);
    EXPECT_EQ(stamp_draw_ellipse(h, 100, 100, 300, 200, 3, 0x0000FF, 1, 0xFFFF00), 1);
    EXPECT_EQ(stamp_draw_line(h, 0, 0, 593, 791, 1, 0), 1);
    EXPECT_EQ(ctx->page_count, 1);
    EXPECT_EQ(job_run(h), 1);
    std::string msg;
    ASSERT_TRUE(folio_test::qpdf_check(pdf, &msg)) << msg;
    EXPECT_EQ(folio_test::pdfinfo_field(pdf, "Page size"), "594 x 792 pts");
    const std::string content = content_test::all_streams(folio_test::read_file(pdf));
    // Both corners of the box give the same rectangle, from its top right
    // with a negative width and height.
    const std::string rect = "110 782 -100 -50 re ";
    const size_t first = content.find(rect);
    ASSERT_NE(first, std::string::npos) << content;
    EXPECT_NE(content.find(rect, first + 1), std::string::npos) << content;
    EXPECT_NE(content.find("B "), std::string::npos);     // filled and stroked
    EXPECT_NE(content.find("0 1 0 rg"), std::string::npos);
    // The ellipse: four pieces, each its own path from its start point.
    EXPECT_NE(content.find("300 642 m 300 642 300 592 200 592 c"), std::string::npos) << content;
    EXPECT_NE(content.find("0 792 m 593 1 l S"), std::string::npos) << content;
}

// The same rule on pages of an existing file drawn on through a rewrite:
// each page has its /Rotate and a crop box away from the origin, and the
// stamps land in the corners of the crop box as the reader sees it.
TEST(StampPlacement, CodesOnRewrittenPagesWithCropBoxes) {
    TempDir dir;
    const std::string pdf = dir.file("src.pdf");
    {
        DocContext* ctx = nullptr;
        const int h = new_job(pdf, &ctx);
        ASSERT_NE(ctx, nullptr);
        for (int rotation : {0, 90, 180, 270}) {
            ctx->page_defaults.rotation = rotation;
            doc_begin_page(ctx, 400, 300);
            const float crop[4] = {40, 60, 340, 260};  // 300 x 200
            for (int k = 0; k < 4; ++k) ctx->boxes[k] = crop[k];
            doc_end_page(ctx);
        }
        ASSERT_EQ(job_run(h), 1);
    }
    DocContext* ctx = reader_new_for_rewrite(pdf.c_str());
    ASSERT_NE(ctx, nullptr);
    const int codes[] = {-1, -5, -3, -7};
    for (int page = 0; page < 4; ++page) {
        ASSERT_EQ(reader_begin_page_overlay(ctx, page), 1);
        EXPECT_EQ(ctx->page_defaults.drawn_rotation, page * 90);
        EXPECT_EQ(stamp_render_shape(ctx, codes[page], codes[page], 20, 0x010101, 0, 0, 0, 0, 12, 0), 1);
        ASSERT_EQ(reader_end_page_overlay(ctx, page), 1);
    }
    ASSERT_EQ(doc_close(ctx), 1);
    doc_delete(ctx);
    std::string msg;
    ASSERT_TRUE(folio_test::qpdf_check(pdf, &msg)) << msg;
    for (int page = 0; page < 4; ++page) {
        const image_test::Pnm p = image_test::parse_pnm(folio_test::render_page_ppm(pdf, page + 1, 24));
        ASSERT_GT(p.width, 0);
        double fx = 0, fy = 0;
        ASSERT_TRUE(dark_centroid(p, &fx, &fy)) << "page " << page + 1;
        const Seen& s = kSeen[-codes[page] - 1];
        EXPECT_TRUE(near(fx, s.x) && near(fy, s.y))
            << "code " << codes[page] << " /Rotate " << page * 90 << ": centroid (" << fx << ", " << fy << ")";
    }
}

// Values far outside any page (from a caller or a stored entry) draw off the
// page without overflowing the placement arithmetic, and the file stays
// valid.
TEST(StampPlacement, ExtremeValuesStayInRange) {
    TempDir dir;
    const std::string png = black_png(dir);
    const std::string pdf = dir.file("extreme.pdf");
    DocContext* ctx = nullptr;
    const int h = new_job(pdf, &ctx);
    ASSERT_NE(ctx, nullptr);
    const int32_t big = INT32_MAX, small = INT32_MIN;
    const int32_t values[] = {big, small, -10, 0, 11400};
    begin_turned_page(ctx, 300, 200, 90);
    for (int32_t v : values) {
        EXPECT_EQ(stamp_render_shape(ctx, v, v, 5, 0, v, v, v, 0, v, v), 1) << v;
        EXPECT_EQ(stamp_render_shape(ctx, -9, -9, v, 0, 0, 0, v, 0, 0, 0), 1) << v;
        EXPECT_EQ(stamp_render_image(ctx, v, v, 0, 0, png.c_str(), v, v, v, 0, v, v, STAMP_LINK_PAGE, nullptr, v),
                  1)
            << v;
    }
    EXPECT_EQ(stamp_effective_rotation(ctx, -400), 50);
    EXPECT_EQ(stamp_effective_rotation(ctx, 270), 0);
    EXPECT_EQ(stamp_truncate(1e300), STAMP_MAX_EXTENT);
    EXPECT_EQ(stamp_truncate(-2.9), -2);
    end_turned_page(ctx);
    ASSERT_EQ(job_run(h), 1);
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(pdf, &msg)) << msg;
}
