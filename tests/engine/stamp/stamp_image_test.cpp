// Pages from pictures (every TIFF frame, the job's frames, the size limit,
// the job's image placement), raw bitmap pages, image stamps (size, scale,
// aspect, rotation) and the converter: not available by default, and a
// converted copy that never outlives the call.
#include <gtest/gtest.h>
#include <dirent.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/content/content_test_util.h"
#include "engine/content/image_test_util.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/reader/driver.h"
#include "engine/reader/job.h"
#include "engine/stamp/stamp.h"
#include "engine/stamp/stamp_convert.h"
#include "support/test_support.h"

using folio_test::TempDir;
using image_test::sh;

namespace {

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        closedir(d);
    }
    return out;
}

// A gray picture of w x h as PGM, turned into the asked format by netpbm.
std::string picture(const TempDir& dir, const std::string& name, int w, int h, const std::string& tool) {
    std::string pgm = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int i = 0; i < w * h; ++i) pgm += char((i * 7) & 0x7F);
    const std::string src = dir.file(name + ".pgm");
    folio_test::write_file(src, pgm);
    const std::string out = dir.file(name);
    if (!sh(tool + " " + src + " > " + out + " 2>/dev/null")) return "";
    return out;
}


// "Page N size" of pdfinfo for pages first..last.
std::vector<std::string> page_sizes(const std::string& pdf, int first, int last) {
    const auto r = folio_test::run({"pdfinfo", "-f", std::to_string(first), "-l", std::to_string(last), pdf});
    std::vector<std::string> sizes;
    size_t p = 0;
    while ((p = r.out.find(" size:", p)) != std::string::npos) {
        const size_t line = r.out.rfind('\n', p);
        const bool page_line = r.out.compare(line == std::string::npos ? 0 : line + 1, 5, "Page ") == 0;
        p += 6;
        if (!page_line) continue;
        while (p < r.out.size() && r.out[p] == ' ') ++p;
        const size_t e = r.out.find(" pts", p);
        sizes.push_back(r.out.substr(p, e - p));
    }
    return sizes;
}

using content_test::Job;

}  // namespace

TEST(ImagePages, EveryTiffFrameBecomesAPageOfItsSize) {
    TempDir dir;
    const std::string a = picture(dir, "a.tif", 40, 30, "pamtotiff");
    const std::string b = picture(dir, "b.tif", 50, 20, "pamtotiff");
    const std::string c = picture(dir, "c.tif", 10, 70, "pamtotiff");
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    const std::string tif = dir.file("three.tif");
    ASSERT_TRUE(sh("tiffcp " + a + " " + b + " " + c + " " + tif));

    const std::string all = dir.file("all.pdf");
    {
        Job job(all);
        ASSERT_EQ(stamp_add_image_pages(job.handle, tif.c_str()), 1);
        EXPECT_EQ(job.ctx->page_count, 3);
        EXPECT_EQ(job.ctx->page_defaults.page_open, 0);
        ASSERT_EQ(job.run(), 1);
    }
    std::string msg;
    ASSERT_TRUE(folio_test::qpdf_check(all, &msg)) << msg;
    EXPECT_EQ(page_sizes(all, 1, 3), (std::vector<std::string>{"40 x 30", "50 x 20", "10 x 70"}));
    const auto list = image_test::image_list(all, 2);
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list[1], "10");
    EXPECT_EQ(list[2], "70");

    // Frames (2, 1): only the second frame; the frames are (1, 0) afterwards.
    const std::string second = dir.file("second.pdf");
    {
        Job job(second);
        ASSERT_EQ(job_set_option(job.handle, JOB_OPT_IMAGE_FRAMES, 2, 1, nullptr, nullptr), 1);
        ASSERT_EQ(stamp_add_image_pages(job.handle, tif.c_str()), 1);
        EXPECT_EQ(job.ctx->page_count, 1);
        EXPECT_EQ(job.ctx->page_defaults.image_first_frame, 1);
        EXPECT_EQ(job.ctx->page_defaults.image_frame_count, 0);
        // Frames past the file's end add nothing, and say so.
        ASSERT_EQ(job_set_option(job.handle, JOB_OPT_IMAGE_FRAMES, 5, 1, nullptr, nullptr), 1);
        EXPECT_EQ(stamp_add_image_pages(job.handle, tif.c_str()), 0);
        EXPECT_EQ(job.ctx->page_count, 1);
        ASSERT_EQ(job.run(), 1);
    }
    ASSERT_TRUE(folio_test::qpdf_check(second));
    EXPECT_EQ(page_sizes(second, 1, 1), (std::vector<std::string>{"50 x 20"}));
}

// A frame the file lists that cannot be read is reported after the pages of
// the frames before it.
TEST(ImagePages, BrokenMiddleFrameIsReported) {
    TempDir dir;
    const std::string a = picture(dir, "a.tif", 40, 30, "pamtotiff");
    const std::string b = picture(dir, "b.tif", 50, 20, "pamtotiff");
    const std::string c = picture(dir, "c.tif", 10, 70, "pamtotiff");
    const std::string tif = dir.file("three.tif");
    ASSERT_TRUE(sh("tiffcp -c none " + a + " " + b + " " + c + " " + tif));
    // Give the second frame a compression no reader knows (tag 259 = 0x0103
    // in its directory, which tiffcp writes after the first frame's data).
    std::string bytes = folio_test::read_file(tif);
    const bool little = bytes[0] == 'I';
    auto u32 = [&](size_t o) {
        const auto b8 = [&](size_t i) { return uint32_t(uint8_t(bytes[o + i])); };
        return little ? b8(0) | b8(1) << 8 | b8(2) << 16 | b8(3) << 24 : b8(3) | b8(2) << 8 | b8(1) << 16 | b8(0) << 24;
    };
    auto u16 = [&](size_t o) {
        return little ? uint32_t(uint8_t(bytes[o])) | uint32_t(uint8_t(bytes[o + 1])) << 8
                      : uint32_t(uint8_t(bytes[o + 1])) | uint32_t(uint8_t(bytes[o])) << 8;
    };
    const uint32_t first = u32(4);
    const uint32_t n1 = u16(first);
    const uint32_t second = u32(first + 2 + n1 * 12);
    ASSERT_GT(second, 0u);
    const uint32_t n2 = u16(second);
    bool patched = false;
    for (uint32_t i = 0; i < n2; ++i) {
        const size_t e = second + 2 + i * 12;
        if (u16(e) == 259) {
            const size_t v = e + 8;
            bytes[v + (little ? 0 : 1)] = char(0x77);
            bytes[v + (little ? 1 : 0)] = char(0x77);
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    folio_test::write_file(tif, bytes);

    const std::string pdf = dir.file("broken.pdf");
    Job job(pdf);
    EXPECT_EQ(stamp_add_image_pages(job.handle, tif.c_str()), 0);
    EXPECT_EQ(job.ctx->page_count, 1);  // the first frame's page stays
    ASSERT_EQ(job.run(), 1);
    ASSERT_TRUE(folio_test::qpdf_check(pdf));
    EXPECT_EQ(page_sizes(pdf, 1, 1), (std::vector<std::string>{"40 x 30"}));
}

TEST(ImagePages, SizeLimitPlacementAndRefusals) {
    TempDir dir;
    const std::string wide = picture(dir, "wide.png", 15000, 1, "pnmtopng");
    const std::string photo = picture(dir, "photo.png", 600, 200, "pnmtopng");
    const std::string jpg = picture(dir, "photo.jpg", 60, 40, "cjpeg");
    ASSERT_FALSE(wide.empty() || photo.empty() || jpg.empty());
    folio_test::write_file(dir.file("short.png"), "\x89PNG");
    const std::string pdf = dir.file("pages.pdf");
    Job job(pdf);
    EXPECT_EQ(stamp_add_image_pages(job.handle, wide.c_str()), -1);
    EXPECT_EQ(job.ctx->page_count, 0);
    EXPECT_EQ(stamp_add_image_pages(job.handle, dir.file("short.png").c_str()), 0);
    EXPECT_EQ(stamp_add_image_pages(job.handle, nullptr), 0);
    EXPECT_EQ(stamp_add_image_pages(0, photo.c_str()), 0);
    EXPECT_EQ(job.ctx->page_count, 0);

    // Placement width 300 on a 600-pixel picture: drawn at half width on a
    // page of the picture's own size; the placement is used once.
    ASSERT_EQ(job_set_option(job.handle, JOB_OPT_IMAGE_PLACEMENT, 10, 20, "300", nullptr), 1);
    ASSERT_EQ(stamp_add_image_pages(job.handle, photo.c_str()), 1);
    EXPECT_EQ(job.ctx->page_defaults.image_width, 0);
    ASSERT_EQ(stamp_add_image_pages(job.handle, jpg.c_str()), 1);
    EXPECT_EQ(job.ctx->page_count, 2);
    ASSERT_EQ(job.run(), 1);
    std::string msg;
    ASSERT_TRUE(folio_test::qpdf_check(pdf, &msg)) << msg;
    EXPECT_EQ(page_sizes(pdf, 1, 2), (std::vector<std::string>{"600 x 200", "60 x 40"}));
    const std::string content = content_test::all_streams(folio_test::read_file(pdf));
    // Scaled by 0.5 across, placed at x 10 / 0.5 and y (200 - 20 - 200).
    EXPECT_NE(content.find("0.5 0 0 1 0 0 cm"), std::string::npos) << content;
    EXPECT_NE(content.find("600 0 0 200 20 -20 cm"), std::string::npos) << content;
}

TEST(ImagePages, RawBitmaps) {
    TempDir dir;
    const std::string pdf = dir.file("raw.pdf");
    Job job(pdf);
    // 10 x 3 at 1 bit: rows of 2 bytes.
    const unsigned char one_bit[6] = {0xFF, 0xC0, 0x00, 0x00, 0xAA, 0x80};
    std::vector<unsigned char> gray(8 * 4, 0x80), rgb(5 * 2 * 3, 0x40);
    struct Case {
        const char* what;
        const void* data;
        int32_t w, h, bits;
        int64_t length;
        int result;
    } cases[] = {
        {"1 bit, whole rows", one_bit, 10, 3, 1, 6, 1},
        {"1 bit, short", one_bit, 10, 3, 1, 5, 0},
        {"8 bit", gray.data(), 8, 4, 8, 32, 1},
        {"24 bit", rgb.data(), 5, 2, 24, 30, 1},
        {"24 bit, short", rgb.data(), 5, 2, 24, 29, 0},
        {"4 bits", gray.data(), 8, 4, 4, 32, 0},
        {"width 0", gray.data(), 0, 4, 8, 32, 0},
        {"height 0", gray.data(), 8, 0, 8, 32, 0},
        {"width 14400", gray.data(), 14400, 1, 8, 1 << 20, 0},
        {"no data", nullptr, 8, 4, 8, 32, 0},
    };
    int pages = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(stamp_add_raw_image_page(job.handle, c.data, c.w, c.h, c.bits, c.length), c.result) << c.what;
        pages += c.result == 1;
        EXPECT_EQ(job.ctx->page_count, pages) << c.what;
    }
    ASSERT_EQ(job.run(), 1);
    std::string msg;
    ASSERT_TRUE(folio_test::qpdf_check(pdf, &msg)) << msg;
    EXPECT_EQ(page_sizes(pdf, 1, 3), (std::vector<std::string>{"10 x 3", "8 x 4", "5 x 2"}));
    const auto first = image_test::image_list(pdf, 0);
    ASSERT_GE(first.size(), 6u);
    EXPECT_EQ(first[1], "10");
    EXPECT_EQ(first[5], "1");  // bits per component
}

// Image stamps: size and percentage rules, the same scale across and down
// unless asked otherwise, also when turned.
TEST(ImageStamp, SizeScaleAndAspect) {
    TempDir dir;
    const std::string png = picture(dir, "p.png", 200, 100, "pnmtopng");
    ASSERT_FALSE(png.empty());
    struct Case {
        const char* what;
        int32_t width, height, rotation, scale_x, scale_y;
        const char* matrix;  // the picture's placement as written
    } cases[] = {
        {"own size", 0, 0, 0, 0, 0, "200 0 0 100 1 691 cm"},
        {"scale 50 with width 0", 0, 0, 0, 50, 50, "0.5 0 0 0.5 0 0 cm"},
        {"width 300 ignores scale_x", 300, 0, 0, 50, 0, "1.5 0 0 1 0 0 cm"},
        {"y 0 placed as y 1", 0, 0, 0, 0, 0, "200 0 0 100 1 691 cm"},
        {"turned 90 keeps the picture", 0, 0, 90, 0, 0, "200 0 0 100 -100 -50 cm"},
    };
    for (const Case& c : cases) {
        const std::string content = content_test::all_streams(writer_test::build([&](DocContext* ctx) {
            doc_begin_page(ctx, 594, 792);
            EXPECT_EQ(stamp_render_image(ctx, 0, 0, c.width, c.height, png.c_str(), 0, 0, c.rotation, 0, c.scale_x,
                                         c.scale_y, 0, nullptr, 0),
                      1)
                << c.what;
            doc_end_page(ctx);
        }));
        EXPECT_NE(content.find(c.matrix), std::string::npos) << c.what << ": " << content;
    }

    // In a file: pdfimages reports the same resolution across and down for
    // a stamp scaled by equal percentages, upright and turned.
    const std::string pdf = dir.file("aspect.pdf");
    {
        Job job(pdf);
        doc_begin_page(job.ctx, 594, 792);
        EXPECT_EQ(stamp_render_image(job.ctx, -1, -1, 0, 0, png.c_str(), 0, 0, 0, 0, 50, 50, 0, nullptr, 0), 1);
        EXPECT_EQ(stamp_render_image(job.ctx, -5, -5, 0, 0, png.c_str(), 0, 0, 30, 0, 25, 25, 0, nullptr, 0), 1);
        doc_end_page(job.ctx);
        ASSERT_EQ(job.run(), 1);
    }
    ASSERT_TRUE(folio_test::qpdf_check(pdf));
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
    int rows = 0;
    for (const std::vector<std::string>& f : folio_test::image_rows(pdf)) {
        if (f.size() >= 14) {
            EXPECT_EQ(f[12], f[13]) << "image " << rows;
            ++rows;
        }
    }
    EXPECT_EQ(rows, 2);
}

TEST(ImageStamp, RefusalsDrawNothing) {
    TempDir dir;
    const std::string wide = picture(dir, "wide.png", 15000, 1, "pnmtopng");
    const std::string bmp = picture(dir, "p.bmp", 20, 20, "ppmtobmp");
    ASSERT_FALSE(wide.empty() || bmp.empty());
    const std::string pdf = writer_test::build([&](DocContext* ctx) {
        doc_begin_page(ctx, 594, 792);
        EXPECT_EQ(stamp_render_image(ctx, 1, 1, 0, 0, wide.c_str(), 0, 0, 0, 0, 0, 0, 0, nullptr, 0), -1);
        EXPECT_EQ(stamp_render_image(ctx, 1, 1, 0, 0, bmp.c_str(), 0, 0, 0, 0, 0, 0, 0, nullptr, 0), 0);
        EXPECT_EQ(stamp_render_image(ctx, 1, 1, 0, 0, "/nonexistent.png", 0, 0, 0, 0, 0, 0, 0, nullptr, 0), 0);
        EXPECT_EQ(ctx->content_count, 1);
        doc_end_page(ctx);
    });
    EXPECT_EQ(pdf.find(" Do"), std::string::npos);
}

namespace {

std::string g_convert_from;     // the picture a test converter copies
int g_convert_calls = 0;
std::string g_convert_output;   // the output name the converter was given

int copying_converter(const char*, const char* output) {
    ++g_convert_calls;
    g_convert_output = output;
    folio_test::write_file(output, folio_test::read_file(g_convert_from));
    return 1;
}

int failing_converter(const char*, const char* output) {
    ++g_convert_calls;
    g_convert_output = output;
    folio_test::write_file(output, "half a file");
    return 0;
}

// Converts "successfully" into a file that is no picture.
int garbage_converter(const char*, const char* output) {
    ++g_convert_calls;
    g_convert_output = output;
    folio_test::write_file(output, "this is not a picture at all");
    return 1;
}

// Points $TMPDIR at a folder for the scope of a test.
struct TmpDirEnv {
    explicit TmpDirEnv(const std::string& dir) {
        if (const char* v = std::getenv("TMPDIR")) old = v, had = true;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TmpDirEnv() {
        if (had)
            setenv("TMPDIR", old.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    std::string old;
    bool had = false;
};

}  // namespace

// Without a converter, files the readers do not take (BMP, and GIF for image
// pages) are refused and nothing is left: no page, no file beside the input
// or in the temporary folder.
TEST(ImageConverter, NotAvailableByDefault) {
    TempDir dir, tmp;
    TmpDirEnv env(tmp.path());
    const std::string bmp = picture(dir, "p.bmp", 20, 20, "ppmtobmp");
    const std::string gif = picture(dir, "p.gif", 20, 20, "ppmtogif");
    ASSERT_FALSE(bmp.empty() || gif.empty());
    const auto before = entries(dir.path());
    const std::string pdf = tmp.file("out.pdf");
    {
        Job job(pdf);
        EXPECT_EQ(stamp_load_converter(job.ctx), 0);
        std::string out = "unchanged";
        EXPECT_EQ(stamp_convert_image_file(job.ctx, bmp.c_str(), out), 0);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(stamp_add_image_pages(job.handle, bmp.c_str()), 0);
        EXPECT_EQ(stamp_add_image_pages(job.handle, gif.c_str()), 0);
        EXPECT_EQ(job.ctx->page_count, 0);
        ASSERT_EQ(job.run(), 1);
    }
    EXPECT_EQ(entries(dir.path()), before);
    EXPECT_EQ(entries(tmp.path()), std::vector<std::string>{"out.pdf"});
}

// With a converter installed by the caller, the copy goes to a private
// temporary file named by the input's kind, which is gone after the call on
// every path.
TEST(ImageConverter, ConvertedCopyNeverOutlivesTheCall) {
    TempDir dir, tmp;
    TmpDirEnv env(tmp.path());
    const std::string bmp = picture(dir, "p.bmp", 20, 20, "ppmtobmp");
    const std::string gif = picture(dir, "p.gif", 20, 20, "ppmtogif");
    g_convert_from = picture(dir, "q.png", 30, 10, "pnmtopng");
    ASSERT_FALSE(bmp.empty() || gif.empty() || g_convert_from.empty());
    const auto before = entries(dir.path());
    const std::string pdf = dir.file("out.pdf");
    {
        Job job(pdf);
        ASSERT_EQ(stamp_set_converter(job.ctx, copying_converter), 1);
        EXPECT_EQ(stamp_load_converter(job.ctx), 1);
        g_convert_calls = 0;
        EXPECT_EQ(stamp_add_image_pages(job.handle, bmp.c_str()), 1);
        EXPECT_EQ(g_convert_calls, 1);
        EXPECT_EQ(g_convert_output.rfind(tmp.path() + "/", 0), 0u) << g_convert_output;
        EXPECT_EQ(g_convert_output.substr(g_convert_output.size() - 4), ".tif");
        EXPECT_TRUE(entries(tmp.path()).empty());
        EXPECT_EQ(stamp_add_image_pages(job.handle, gif.c_str()), 1);
        EXPECT_EQ(g_convert_output.substr(g_convert_output.size() - 4), ".jpg");
        EXPECT_EQ(job.ctx->page_count, 2);

        ASSERT_EQ(stamp_set_converter(job.ctx, failing_converter), 1);
        EXPECT_EQ(stamp_add_image_pages(job.handle, bmp.c_str()), 0);
        ASSERT_EQ(stamp_set_converter(job.ctx, garbage_converter), 1);
        EXPECT_EQ(stamp_add_image_pages(job.handle, bmp.c_str()), 0);
        EXPECT_EQ(job.ctx->page_count, 2);
        EXPECT_TRUE(entries(tmp.path()).empty());
        ASSERT_EQ(job.run(), 1);
    }
    ASSERT_TRUE(folio_test::qpdf_check(pdf));
    EXPECT_EQ(page_sizes(pdf, 1, 2), (std::vector<std::string>{"30 x 10", "30 x 10"}));
    auto after = entries(dir.path());
    std::erase(after, std::string("out.pdf"));
    std::sort(after.begin(), after.end());
    auto expected = before;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);
}

TEST(ImageConverter, ProgramFolderFile) {
    std::string out;
    ASSERT_EQ(stamp_program_folder_file(out, "imvelo.so"), 1);
    EXPECT_EQ(out.rfind('/'), out.size() - std::string("imvelo.so").size() - 1);
    EXPECT_EQ(out.substr(out.size() - 10), "/imvelo.so");
    EXPECT_EQ(stamp_program_folder_file(out, "a/b"), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(stamp_program_folder_file(out, ""), 0);
    EXPECT_EQ(stamp_program_folder_file(out, std::string(5000, 'x').c_str()), 0);
}
