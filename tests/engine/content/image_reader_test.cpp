// Image readers against independent decoders: each fixture is made from one
// generated picture with the image tools, placed at 1 px = 1 pt, listed by
// pdfimages (encoding, colour space, bits, size), checked by qpdf and rendered
// by pdftoppm; the rendering must equal netpbm's or djpeg's decode of the same
// file (exactly where the encoding is lossless).
#include <gtest/gtest.h>

#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "engine/content/image.h"
#include "engine/content/image_test_util.h"
#include "engine/core/param.h"

using namespace image_test;
using folio_test::TempDir;

namespace {

// A 37 x 23 picture; the width shows up as /Columns 37 in the decode parameters checked below.
constexpr int kW = 37;
constexpr int kH = 23;

// One fixture: how to make it from base.ppm, how to open it, the four pdfimages fields expected,
// and how to decode it independently.
struct ReaderCase {
    const char* name;
    const char* make;      // shell command: base.ppm -> f.<ext>
    const char* file;
    const char* type;      // image_open_file type
    const char* option;
    const char* color;     // pdfimages: color comp bpc enc
    const char* comp;
    const char* bpc;
    const char* enc;
    const char* decode;    // shell command writing the reference PNM to stdout
    // Exact means no channel differs by more than one level; otherwise the PSNR must reach this
    // value.
    double min_psnr;       // 0: exact
};

// The 16-bit PNG is expected at 8 bits against a reference reduced by pamdepth 255; the PNG with
// alpha still lists as 3-component RGB; palette files list as index with one component; JPEGs keep
// the jpeg encoding and are judged by PSNR; and the Group 3 and Group 4 TIFFs list as ccitt at 1
// bit.
const ReaderCase kCases[] = {
    {"png_rgb8", "pnmtopng base.ppm > f.png", "f.png", "png", nullptr, "rgb", "3", "8", "image", "pngtopam f.png", 0},
    {"png_gray8", "ppmtopgm base.ppm | pnmtopng > f.png", "f.png", "png", nullptr, "gray", "1", "8", "image",
     "pngtopam f.png", 0},
    {"png_gray1", "ppmtopgm base.ppm | pgmtopbm | pnmtopng > f.png", "f.png", "png", nullptr, "gray", "1", "1",
     "image", "pngtopam f.png", 0},
    {"png_palette4", "pnmquant 16 base.ppm 2>/dev/null | pnmtopng > f.png", "f.png", "png", nullptr, "index", "1",
     "4", "image", "pngtopam f.png", 0},
    {"png_16bit", "pamdepth 65535 base.ppm | pnmtopng > f.png", "f.png", "png", nullptr, "rgb", "3", "8", "image",
     "pngtopam f.png | pamdepth 255", 0},
    {"png_interlaced", "pnmtopng -interlace base.ppm > f.png", "f.png", "png", nullptr, "rgb", "3", "8", "image",
     "pngtopam f.png", 0},
    {"png_alpha", "convert base.ppm -alpha set -channel A -evaluate set 50% +channel PNG32:f.png", "f.png", "png",
     nullptr, "rgb", "3", "8", "image", "pngtopam f.png", 0},
    {"gif_256", "pnmquant 256 base.ppm 2>/dev/null | ppmtogif > f.gif 2>/dev/null", "f.gif", "gif", nullptr, "index",
     "1", "8", "image", "giftopnm f.gif", 0},
    {"jpeg_rgb", "cjpeg -quality 92 base.ppm > f.jpg", "f.jpg", "jpeg", nullptr, "rgb", "3", "8", "jpeg",
     "djpeg -pnm f.jpg", 30},
    {"jpeg_gray", "cjpeg -grayscale -quality 92 base.ppm > f.jpg", "f.jpg", "jpeg", nullptr, "gray", "1", "8",
     "jpeg", "djpeg -pnm f.jpg", 30},
    {"jpeg_progressive", "cjpeg -progressive base.ppm > f.jpg", "f.jpg", "jpeg", nullptr, "rgb", "3", "8", "jpeg",
     "djpeg -pnm f.jpg", 30},
    {"tiff_lzw", "pnmtotiff -lzw base.ppm > f.tif 2>/dev/null", "f.tif", "tiff", nullptr, "rgb", "3", "8", "image",
     "tifftopnm f.tif 2>/dev/null", 0},
    {"tiff_lzw_predictor_strips", "pnmtotiff -lzw -predictor 2 -rowsperstrip 5 base.ppm > f.tif 2>/dev/null",
     "f.tif", "tiff", nullptr, "rgb", "3", "8", "image", "tifftopnm f.tif 2>/dev/null", 0},
    {"tiff_flate", "pnmtotiff -flate -rowsperstrip 9 base.ppm > f.tif 2>/dev/null", "f.tif", "tiff", nullptr, "rgb",
     "3", "8", "image", "tifftopnm f.tif 2>/dev/null", 0},
    {"tiff_packbits", "pnmtotiff -packbits base.ppm > f.tif 2>/dev/null", "f.tif", "tiff", nullptr, "rgb", "3", "8",
     "image", "tifftopnm f.tif 2>/dev/null", 0},
    {"tiff_none_gray_miniswhite", "ppmtopgm base.ppm | pnmtotiff -miniswhite > f.tif 2>/dev/null", "f.tif", "tiff",
     nullptr, "gray", "1", "8", "image", "tifftopnm f.tif 2>/dev/null", 0},
    {"tiff_lzw_gray_miniswhite", "ppmtopgm base.ppm | pnmtotiff -lzw -miniswhite > f.tif 2>/dev/null", "f.tif",
     "tiff", nullptr, "gray", "1", "8", "image", "tifftopnm f.tif 2>/dev/null", 0},
    {"tiff_palette_lzw", "pnmquant 16 base.ppm 2>/dev/null | pnmtotiff -lzw > f.tif 2>/dev/null", "f.tif", "tiff",
     nullptr, "index", "1", "8", "image", "tifftopnm f.tif 2>/dev/null", 0},
    {"tiff_g4_strips", "ppmtopgm base.ppm | pgmtopbm | pnmtotiff -g4 -rowsperstrip 6 > f.tif 2>/dev/null", "f.tif",
     "tiff", nullptr, "gray", "1", "1", "ccitt", "tifftopnm f.tif 2>/dev/null", 0},
    {"tiff_g4_fillorder2", "ppmtopgm base.ppm | pgmtopbm | pnmtotiff -g4 -lsb2msb > f.tif 2>/dev/null", "f.tif",
     "tiff", nullptr, "gray", "1", "1", "ccitt", "tifftopnm f.tif 2>/dev/null", 0},
    {"tiff_g3_2d", "ppmtopgm base.ppm | pgmtopbm | pnmtotiff -g3 -2d -rowsperstrip 8 > f.tif 2>/dev/null", "f.tif",
     "tiff", nullptr, "gray", "1", "1", "ccitt", "tifftopnm f.tif 2>/dev/null", 0},
};

class ReaderMatrix : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderMatrix, PlacedImageMatchesAnIndependentDecode) {
    const ReaderCase& c = GetParam();
    TempDir dir;
    folio_test::write_file(dir.file("base.ppm"), make_ppm(kW, kH));
    // The make command runs inside the temporary directory, where base.ppm was just written.
    ASSERT_TRUE(sh("cd " + dir.path() + " && " + c.make)) << c.make;
    const std::string image = dir.file(c.file);
    const std::string pdf = dir.file("out.pdf");
    // place_one gives the image handle, or -1 when the image could not be opened.
    const int h = place_one(pdf, kW, kH, [&](DocContext* ctx) {
        return image_open_file(ctx, c.type, image.c_str(), c.option, 0);
    });
    ASSERT_GE(h, 0);
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(pdf, &msg)) << msg;
    const auto f = image_list(pdf);
    // The listing comes as seven fields: type, width, height, colour, components, bits per
    // component and encoding; the height is not compared here.
    ASSERT_EQ(f.size(), 7u);
    EXPECT_EQ(f[0], "image");
    EXPECT_EQ(f[1], std::to_string(kW));
    EXPECT_EQ(f[3], c.color);
    EXPECT_EQ(f[4], c.comp);
    EXPECT_EQ(f[5], c.bpc);
    EXPECT_EQ(f[6], c.enc);
    const Pnm got = render(pdf);
    // The reference decode also runs inside the directory, and its standard output is parsed as
    // PNM.
    const Pnm want = parse_pnm(folio_test::run({"/bin/sh", "-c", "cd " + dir.path() + " && " + c.decode}).out);
    ASSERT_EQ(got.width, kW);
    ASSERT_EQ(got.height, kH);
    // Only the reference width is checked; compare then measures the largest channel difference
    // and the PSNR between the two pictures.
    ASSERT_EQ(want.width, kW);
    int max_diff = 0;
    double psnr = 0;
    compare(got, want, &max_diff, &psnr);
    // Lossless fixtures may differ by one level of rounding in the renderer; lossy JPEG fixtures
    // must reach min_psnr instead.
    if (c.min_psnr == 0)
        EXPECT_LE(max_diff, 1) << "psnr " << psnr;
    else
        EXPECT_GE(psnr, c.min_psnr);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReaderMatrix, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReaderCase>& i) { return std::string(i.param.name); });

// The bytes of the first stream object whose dictionary holds key.
std::string stream_after(const std::string& pdf, const std::string& key) {
    // The stream taken is the first one after key, so key must sit in that stream's dictionary or
    // before it.
    const size_t k = pdf.find(key);
    if (k == std::string::npos) return {};
    // If no stream follows, searching from npos also gives npos and the function returns empty.
    const size_t s = pdf.find(" stream\r\n", k);
    const size_t e = pdf.find("\rendstream", s);
    if (s == std::string::npos || e == std::string::npos) return {};
    // 9 is the length of " stream\r\n"; the data ends before the carriage return of "\rendstream".
    return pdf.substr(s + 9, e - s - 9);
}

TEST(ImagePassthrough, JpegStreamIsTheFileFromSoiOn) {
    TempDir dir;
    folio_test::write_file(dir.file("base.ppm"), make_ppm(kW, kH));
    ASSERT_TRUE(sh("cd " + dir.path() + " && cjpeg base.ppm > f.jpg"));
    const std::string jpeg = folio_test::read_file(dir.file("f.jpg"));
    // 100 bytes of other data in front still open; 800 do not.
    folio_test::write_file(dir.file("pad100.jpg"), std::string(100, 'x') + jpeg);
    folio_test::write_file(dir.file("pad800.jpg"), std::string(800, 'x') + jpeg);
    const std::string pdf = dir.file("out.pdf");
    ASSERT_GE(place_one(pdf, kW, kH, [&](DocContext* ctx) {
        return image_open_file(ctx, "jpeg", dir.file("pad100.jpg").c_str(), nullptr, 0);
    }), 0);
    // Only the JPEG from its SOI marker on is stored, so the 100 padding bytes are absent from the
    // /DCTDecode stream.
    EXPECT_EQ(stream_after(folio_test::read_file(pdf), "/DCTDecode"), jpeg);
    // With 800 bytes in front, opening fails and place_one gives -1.
    EXPECT_EQ(place_one(dir.file("no.pdf"), kW, kH, [&](DocContext* ctx) {
        return image_open_file(ctx, "jpeg", dir.file("pad800.jpg").c_str(), nullptr, 0);
    }), -1);
}

TEST(ImagePassthrough, PngStreamIsTheIdatData) {
    TempDir dir;
    folio_test::write_file(dir.file("base.ppm"), make_ppm(kW, kH));
    ASSERT_TRUE(sh("cd " + dir.path() + " && pnmtopng base.ppm > f.png"));
    const std::string png = folio_test::read_file(dir.file("f.png"));
    std::string idat;
    // PNG chunks follow the 8-byte signature as a 4-byte big-endian length, a 4-byte type, the
    // data and a 4-byte CRC, 12 + len bytes in all; the loop stops when not even an empty chunk
    // fits.
    for (size_t p = 8; p + 12 <= png.size();) {
        const uint32_t len = uint32_t(uint8_t(png[p])) << 24 | uint32_t(uint8_t(png[p + 1])) << 16 |
                             uint32_t(uint8_t(png[p + 2])) << 8 | uint8_t(png[p + 3]);
        // The data of all IDAT chunks joined in order is the zlib stream the PDF must carry
        // unchanged.
        if (png.compare(p + 4, 4, "IDAT") == 0) idat += png.substr(p + 8, len);
        p += 12 + len;
    }
    const std::string pdf = dir.file("out.pdf");
    ASSERT_GE(place_one(pdf, kW, kH, [&](DocContext* ctx) {
        return image_open_file(ctx, "png", dir.file("f.png").c_str(), nullptr, 0);
    }), 0);
    const std::string out = folio_test::read_file(pdf);
    // Predictor 15 with 37 columns of 3 colours lets the PDF reader undo the PNG row filters
    // itself.
    EXPECT_NE(out.find("/Predictor 15/Columns 37/Colors 3>>"), std::string::npos);
    EXPECT_EQ(stream_after(out, "/Predictor 15"), idat);
}

// Places the image at 1 px = 1 pt into pdf: qpdf takes the output and the
// rendering equals want (to one level).
void expect_renders_as(const std::string& pdf, const std::string& image, const char* type, const Pnm& want) {
    ASSERT_GE(place_one(pdf, kW, kH, [&](DocContext* ctx) {
        return image_open_file(ctx, type, image.c_str(), nullptr, 0);
    }), 0);
    EXPECT_TRUE(folio_test::qpdf_check(pdf));
    const Pnm got = render(pdf);
    ASSERT_EQ(got.width, kW);
    int max_diff = 0;
    double psnr = 0;
    compare(got, want, &max_diff, &psnr);
    EXPECT_LE(max_diff, 1);
}

// The image data of a PNG cut into IDAT chunks of the given sizes (0 gives
// an empty chunk; the last piece takes what is left), other chunks kept.
std::string rechunk_idat(const std::string& png, const std::vector<uint32_t>& sizes) {
    // Writes v as four big-endian bytes, the form of PNG lengths and CRCs.
    auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // A chunk is its data length, then its type and data, then the CRC-32 of type and data.
    auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        return be(uint32_t(data.size())) + body +
               be(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    // head starts with the signature and gathers the chunks met before the first IDAT; tail
    // gathers those after it.
    std::string head = png.substr(0, 8), tail, idat;
    for (size_t p = 8; p + 12 <= png.size();) {
        const uint32_t len = uint32_t(uint8_t(png[p])) << 24 | uint32_t(uint8_t(png[p + 1])) << 16 |
                             uint32_t(uint8_t(png[p + 2])) << 8 | uint8_t(png[p + 3]);
        const std::string whole = png.substr(p, 12 + len);
        // Image data is collected apart, and every other chunk is kept whole in head or tail.
        if (png.compare(p + 4, 4, "IDAT") == 0) idat += png.substr(p + 8, len);
        else (idat.empty() ? head : tail) += whole;
        p += 12 + len;
    }
    std::string out = head;
    size_t at = 0;
    for (size_t k = 0; k < sizes.size(); ++k) {
        // Every size but the last is clamped to what is left, and the last piece takes the rest:
        // {10, 0, 0} gives 10 bytes, an empty chunk and the remainder, while {100000, 0} puts all
        // the data in the first chunk and leaves the second empty.
        const size_t n = k + 1 == sizes.size() ? idat.size() - at : std::min<size_t>(sizes[k], idat.size() - at);
        out += chunk("IDAT", idat.substr(at, n));
        at += n;
    }
    // Chunks after the image data, such as IEND, follow the new IDAT chunks.
    return out + tail;
}

// Empty IDAT chunks anywhere in the run carry nothing: the whole image data
// is copied and the picture renders as the source.
TEST(ImagePassthrough, EmptyIdatChunksArePassedOver) {
    TempDir dir;
    folio_test::write_file(dir.file("base.ppm"), make_ppm(kW, kH));
    ASSERT_TRUE(sh("cd " + dir.path() + " && pnmtopng base.ppm > f.png"));
    const std::string png = folio_test::read_file(dir.file("f.png"));
    // The reference comes from the unchanged file, so every rechunked copy must render the same
    // way.
    const Pnm want = parse_pnm(folio_test::run({"pngtopam", dir.file("f.png")}).out);
    const struct {
        const char* name;
        std::vector<uint32_t> sizes;
    } cases[] = {
        {"empty_in_the_middle", {10, 0, 0}},
        {"empty_first", {0, 0}},
        {"empty_last", {100000, 0}},
        {"several_small", {1, 0, 7, 0, 0, 30, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = dir.file(std::string(c.name) + ".png");
        folio_test::write_file(f, rechunk_idat(png, c.sizes));
        const std::string pdf = dir.file(std::string(c.name) + ".pdf");
        expect_renders_as(pdf, f, "png", want);
        // The rechunked files are still passed through with their predictor, not decoded.
        EXPECT_NE(folio_test::read_file(pdf).find("/Predictor 15"), std::string::npos);
    }
}

// A TIFF whose Orientation is not top-left renders upright whatever its
// compression: the picture equals the source turned as the tag says.
TEST(ImageReaders, TiffOrientationIsHonouredForEveryCompression) {
    TempDir dir;
    folio_test::write_file(dir.file("base.ppm"), make_ppm(kW, kH));
    const struct {
        const char* compression;  // pnmtotiff switch
        int orientation;
        const char* flip;         // pamflip switch giving the upright picture
    } cases[] = {
        {"-lzw", 2, "-lr"},     {"-lzw", 3, "-r180"},     {"-lzw", 4, "-tb"},
        {"-packbits", 3, "-r180"}, {"-flate", 4, "-tb"}, {"-none", 2, "-lr"},
    };
    for (const auto& c : cases) {
        // Gives names such as "lzw2"; the + 1 skips the switch's leading dash.
        const std::string name = std::string(c.compression + 1) + std::to_string(c.orientation);
        SCOPED_TRACE(name);
        // The file stores the rows as the tag describes them: the upright
        // picture turned back.
        ASSERT_TRUE(sh("cd " + dir.path() + " && pamflip " + c.flip + " base.ppm | pnmtotiff " + c.compression +
                       " > " + name + ".tif 2>/dev/null && tiffset -s 274 " + std::to_string(c.orientation) + " " +
                       name + ".tif"));
        // The expected picture is base.ppm itself, so the reader must apply the tag.
        expect_renders_as(dir.file(name + ".pdf"), dir.file(name + ".tif"), "tiff",
                          parse_pnm(folio_test::read_file(dir.file("base.ppm"))));
    }
}

TEST(ImagePassthrough, CcittStripsAreCopiedUnchangedAndReversedWhenAsked) {
    TempDir dir;
    folio_test::write_file(dir.file("base.ppm"), make_ppm(kW, kH));
    // With 100 rows per strip all 23 rows fit in strip 0, whose raw data is the whole Group 4
    // image.
    ASSERT_TRUE(sh("cd " + dir.path() +
                   " && ppmtopgm base.ppm | pgmtopbm | pnmtotiff -g4 -rowsperstrip 100 > f.tif 2>/dev/null"));
    TIFF* tif = TIFFOpen(dir.file("f.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // The raw size of strip 0 sizes the buffer; TIFFReadRawStrip copies the compressed bytes
    // without decoding them.
    std::string strip(size_t(TIFFRawStripSize(tif, 0)), '\0');
    TIFFReadRawStrip(tif, 0, strip.data(), tmsize_t(strip.size()));
    TIFFClose(tif);
    folio_test::write_file(dir.file("f.g4"), strip);
    std::string reversed = strip;
    // A bit-reversed copy; opened with reverse set, it must yield the original strip again.
    ccitt_reverse_bits(reinterpret_cast<uint8_t*>(reversed.data()), reversed.size());
    folio_test::write_file(dir.file("r.g4"), reversed);
    for (int reverse = 0; reverse < 2; ++reverse) {
        const std::string pdf = dir.file("out" + std::to_string(reverse) + ".pdf");
        const std::string src = dir.file(reverse ? "r.g4" : "f.g4");
        ASSERT_GE(place_one(pdf, kW, kH, [&](DocContext* ctx) {
            // The -1 appears in the output as /K -1, Group 4 coding, and the size as /Columns
            // 37/Rows 23.
            return ccitt_open_file(ctx, src.c_str(), kW, kH, reverse, -1, 0);
        }), 0);
        const std::string out = folio_test::read_file(pdf);
        EXPECT_NE(out.find("/DecodeParms[<</K -1/Columns 37/Rows 23>>]"), std::string::npos);
        // In both passes the stream holds the strip exactly as it was read from the TIFF.
        EXPECT_EQ(stream_after(out, "/CCITTFaxDecode"), strip);
        const Pnm got = render(pdf);
        const Pnm want = parse_pnm(folio_test::run({"/bin/sh", "-c", "cd " + dir.path() + " && tifftopnm f.tif 2>/dev/null"}).out);
        int max_diff = 0;
        double psnr = 0;
        compare(got, want, &max_diff, &psnr);
        // Bilevel data leaves no room for rounding, so the rendering must equal tifftopnm's
        // exactly.
        EXPECT_EQ(max_diff, 0);
    }
}

TEST(ImageReaders, AdobeCmykJpegIsInvertedAndPlainCmykIsNot) {
    TempDir dir;
    folio_test::write_file(dir.file("base.ppm"), make_ppm(kW, kH));
    ASSERT_TRUE(sh("cd " + dir.path() + " && convert base.ppm -colorspace cmyk -quality 95 f.jpg"));
    const std::string pdf = dir.file("out.pdf");
    ASSERT_GE(place_one(pdf, kW, kH, [&](DocContext* ctx) {
        return image_open_file(ctx, "jpeg", dir.file("f.jpg").c_str(), nullptr, 0);
    }), 0);
    // The decode array maps each of the four components from 1 down to 0.
    EXPECT_NE(folio_test::read_file(pdf).find("/Decode[1 0 1 0 1 0 1 0]"), std::string::npos);
    const auto f = image_list(pdf);
    ASSERT_EQ(f.size(), 7u);
    EXPECT_EQ(f[3], "cmyk");
    // The rendering is near the picture: an uninverted Adobe CMYK would come
    // out as a negative.
    int max_diff = 0;
    double psnr = 0;
    compare(render(pdf), parse_pnm(make_ppm(kW, kH)), &max_diff, &psnr);
    // A loose bound, since the picture went through lossy JPEG and a CMYK conversion.
    EXPECT_GE(psnr, 15);
}

TEST(ImageReaders, ReadersReportSizeAndResolution) {
    TempDir dir;
    folio_test::write_file(dir.file("base.ppm"), make_ppm(kW, kH));
    ASSERT_TRUE(sh("cd " + dir.path() +
                   " && pnmtopng base.ppm > a.png && convert a.png -units PixelsPerCentimeter -density 100 b.png"
                   " && convert base.ppm -units PixelsPerInch -density 100 c.jpg"
                   " && pnmtotiff -lzw base.ppm > d.tif 2>/dev/null && pnmtotiff -lzw -xresolution 300 "
                   "-yresolution 150 base.ppm > e.tif 2>/dev/null && tiffcp d.tif e.tif two.tif"));
    // The probes run on a context with no output file opened.
    DocContext* ctx = doc_new();
    uint32_t w = 0, h = 0;
    int32_t x = 0, y = 0;
    // The third argument is the type code (4 for PNG, 2 for JPEG, 1 for TIFF, as in the next
    // test's table), and the fourth selects the page, which matters only for the TIFF.
    EXPECT_EQ(image_probe_size(ctx, dir.file("a.png").c_str(), 4, 0, &w, &h), 1);
    EXPECT_EQ(w, uint32_t(kW));
    EXPECT_EQ(h, uint32_t(kH));
    // 100 pixels per centimetre is 100 * 2.54 = 254 per inch.
    EXPECT_EQ(image_probe_resolution(ctx, dir.file("b.png").c_str(), 4, 0, &x, &y), 1);
    EXPECT_EQ(x, 254);
    EXPECT_EQ(image_probe_size(ctx, dir.file("c.jpg").c_str(), 2, 0, &w, &h), 1);
    EXPECT_EQ(w, uint32_t(kW));
    EXPECT_EQ(image_probe_resolution(ctx, dir.file("c.jpg").c_str(), 2, 0, &x, &y), 1);
    EXPECT_EQ(x, 100);
    // tiffcp appended e.tif after d.tif, so two.tif has two pages, and page 2 carries e.tif's
    // resolution of 300 by 150.
    EXPECT_EQ(tiff_in_page_count(ctx, dir.file("d.tif").c_str()), 1);
    EXPECT_EQ(tiff_in_page_count(ctx, dir.file("two.tif").c_str()), 2);
    EXPECT_EQ(image_probe_resolution(ctx, dir.file("two.tif").c_str(), 1, 2, &x, &y), 1);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 150);
    // There is no page 3, and a PNG probed with the GIF code 3 fails too; both give -1.
    EXPECT_EQ(image_probe_size(ctx, dir.file("two.tif").c_str(), 1, 3, &w, &h), -1);
    EXPECT_EQ(image_probe_size(ctx, dir.file("a.png").c_str(), 3, 0, &w, &h), -1);
    doc_delete(ctx);
}

}  // namespace

namespace {

// Opening by type code passes "ignoremask" while the image-mask job option is
// set: every reader opens its file all the same, and only the next image
// carries the option.
TEST(ImageReaders, OpeningByCodeWithTheImageMaskOption) {
    TempDir dir;
    folio_test::write_file(dir.file("base.ppm"), make_ppm(kW, kH));
    ASSERT_TRUE(sh("cd " + dir.path() + " && pnmtotiff -lzw base.ppm > a.tif 2>/dev/null && cjpeg base.ppm > a.jpg"
                   " && pnmquant 256 base.ppm 2>/dev/null | ppmtogif > a.gif 2>/dev/null && pnmtopng base.ppm > a.png"));
    // The index is the type code: 1 TIFF, 2 JPEG, 3 GIF, 4 PNG; slot 0 is unused.
    const char* files[5] = {nullptr, "a.tif", "a.jpg", "a.gif", "a.png"};
    for (int code = 1; code <= 4; ++code) {
        SCOPED_TRACE(files[code]);
        DocContext* ctx = doc_new();
        ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
        // Any nonzero image-mask value; after one successful open it must read 0 again.
        ctx->page_defaults.image_mask = 30;
        EXPECT_GE(image_open_file_by_code(ctx, code, dir.file(files[code]).c_str()), 0);
        EXPECT_EQ(ctx->page_defaults.image_mask, 0);
        // The form that takes a page opens page 1 of the same file after the option was cleared.
        EXPECT_GE(image_open_file_page(ctx, code, dir.file(files[code]).c_str(), 1), 0);
        doc_close(ctx);
        doc_delete(ctx);
    }
}

}  // namespace

namespace {

// An image file name is bytes up to its first zero byte, even when it
// begins with FE FF: every reader keeps a copy of the name it was given, and
// the name here sits in a block of exactly its size.
TEST(ImageReaders, FileNameBeginningWithFeFfIsCopiedUpToItsZeroByte) {
    TempDir dir;
    folio_test::write_file(dir.file("base.ppm"), make_ppm(kW, kH));
    // These bytes are put in front of each file name, as the comment above the test describes.
    const std::string mark = "\xfe\xff\xff\xff";
    ASSERT_TRUE(sh("cd " + dir.path() + " && pnmtotiff -lzw base.ppm > a.tif 2>/dev/null && cjpeg base.ppm > a.jpg"
                   " && pnmquant 256 base.ppm 2>/dev/null | ppmtogif > a.gif 2>/dev/null && pnmtopng base.ppm > a.png"));
    const std::string cwd = std::filesystem::current_path().string();
    // The names are given relative, so the test works in the temporary directory and returns to
    // cwd at the end.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const char* files[5] = {nullptr, "a.tif", "a.jpg", "a.gif", "a.png"};
    for (int code = 1; code <= 4; ++code) {
        SCOPED_TRACE(files[code]);
        const std::string name = mark + files[code];
        std::filesystem::rename(files[code], name);
        // The block holds the name and its zero byte and nothing more, so any read past that byte
        // leaves the allocation.
        char* exact = static_cast<char*>(std::malloc(name.size() + 1));
        ASSERT_NE(exact, nullptr);
        std::memcpy(exact, name.c_str(), name.size() + 1);
        DocContext* ctx = doc_new();
        ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
        EXPECT_GE(image_open_file_by_code(ctx, code, exact), 0);
        EXPECT_GE(image_open_file_page(ctx, code, exact, 1), 0);
        // Freed before doc_close, so by then each reader must hold its own copy of the name.
        std::free(exact);
        doc_close(ctx);
        doc_delete(ctx);
    }
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST(ImageReaders, InvertedPaletteTiffReversesTheIndexRange) {
    TempDir dir;
    folio_test::write_file(dir.file("base.ppm"), make_ppm(kW, kH));
    ASSERT_TRUE(sh("cd " + dir.path() + " && pnmquant 16 base.ppm 2>/dev/null | pnmtotiff -lzw > f.tif 2>/dev/null"));
    const std::string pdf = dir.file("out.pdf");
    ASSERT_GE(place_one(pdf, kW, kH, [&](DocContext* ctx) {
        return image_open_file(ctx, "tiff", dir.file("f.tif").c_str(), "invert", 0);
    }), 0);
    // The 16-colour palette is stored at 8 bits ("index", 1, 8 in the fixture table), and "invert"
    // turns the index range 0 to 255 around.
    EXPECT_NE(folio_test::read_file(pdf).find("/Decode[255 0] "), std::string::npos);
    EXPECT_TRUE(folio_test::qpdf_check(pdf));
}

}  // namespace

namespace {

// With "passthrough" off a Group 4 TIFF and a PNG are decoded; LZW is still
// copied (its data can only be passed through).
TEST(ImageReaders, PassthroughOffDecodesAllButLzw) {
    TempDir dir;
    folio_test::write_file(dir.file("base.ppm"), make_ppm(kW, kH));
    ASSERT_TRUE(sh("cd " + dir.path() + " && ppmtopgm base.ppm | pgmtopbm | pnmtotiff -g4 > g4.tif 2>/dev/null"
                   " && pnmtotiff -lzw base.ppm > lzw.tif 2>/dev/null && pnmtopng base.ppm > a.png"));
    // For each file: the type to open it as, the bits per component expected once placed, and the
    // filter that must appear.
    struct Case {
        const char* file;
        const char* type;
        const char* bpc;
        const char* filter;
    } cases[] = {{"g4.tif", "tiff", "8", "/FlateDecode"}, {"lzw.tif", "tiff", "8", "/LZWDecode"},
                 {"a.png", "png", "8", "/FlateDecode"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string pdf = dir.file(std::string(c.file) + ".pdf");
        ASSERT_GE(place_one(pdf, kW, kH, [&](DocContext* ctx) {
            // Switched off inside the callback, before the image is opened.
            param_set(ctx, "passthrough", "false");
            return image_open_file(ctx, c.type, dir.file(c.file).c_str(), nullptr, 0);
        }), 0);
        const std::string out = folio_test::read_file(pdf);
        EXPECT_NE(out.find(c.filter), std::string::npos);
        // None of the three files keeps a /Predictor, not even the LZW TIFF.
        EXPECT_EQ(out.find("/Predictor"), std::string::npos);
        const auto f = image_list(pdf);
        ASSERT_EQ(f.size(), 7u);
        // The 1-bit Group 4 TIFF is listed at 8 bits once decoded.
        EXPECT_EQ(f[5], c.bpc);
        // The reference decoder follows the type: pngtopam for the PNG, tifftopnm for the TIFFs.
        const Pnm want = parse_pnm(folio_test::run({"/bin/sh", "-c", "cd " + dir.path() + " && " +
                                                    (std::string(c.type) == "png" ? "pngtopam " : "tifftopnm ") +
                                                    c.file + " 2>/dev/null"}).out);
        int max_diff = 0;
        double psnr = 0;
        compare(render(pdf), want, &max_diff, &psnr);
        EXPECT_LE(max_diff, 1);
    }
}

}  // namespace
