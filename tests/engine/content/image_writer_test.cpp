// Image XObjects, placement, patterns and templates: the written objects,
// crafted files that every reader must refuse with nothing written, a page
// with both pattern kinds and a template placed twice, and encrypted output.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "engine/content/color.h"
#include "engine/content/content_test_util.h"
#include "engine/content/image.h"
#include "engine/content/image_test_util.h"
#include "engine/content/path.h"
#include "engine/content/gstate.h"
#include "engine/core/crypt.h"
#include "engine/core/param.h"

using namespace image_test;
using folio_test::TempDir;

namespace {

// Writes v as four bytes with the most significant byte first, the order PNG uses for chunk
// lengths, CRCs and the IHDR width and height; be32(13) gives 00 00 00 0D.
std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Builds one PNG chunk: data length, 4-byte type, data, then a CRC. When good_crc is false the CRC
// has its lowest bit flipped, so it is wrong by exactly one bit while the rest of the chunk stays
// valid.
std::string chunk(const std::string& type, const std::string& data, bool good_crc = true) {
    // The CRC covers the type bytes and then continues over the data; the length field is not part
    // of it, as in the PNG standard.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
    // The length counts the data only, not the type or the CRC.
    return be32(uint32_t(data.size())) + type + data + be32(uint32_t(good_crc ? crc : crc ^ 1));
}

// An 8-bit gray PNG of w x h; the image data split as asked.
std::string gray_png(uint32_t w, uint32_t h, bool empty_first_idat = false, bool bad_crc = false,
                     bool interrupted = false) {
    // Each row is a filter-type byte of 0 followed by w samples of (x*40 + y*7) mod 256; pixel 3
    // of row 0 is 120, the value the PNG test checks after rendering.
    std::string raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw += '\0';
        for (uint32_t x = 0; x < w; ++x) raw += char((x * 40 + y * 7) & 0xFF);
    }
    // The buffer starts at zlib's worst-case size and is cut back to the size that compress()
    // reports in n.
    uLongf n = compressBound(uLong(raw.size()));
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    z.resize(n);
    // IHDR holds width and height followed by five one-byte fields, 13 bytes in all.
    std::string ihdr = be32(w) + be32(h) + std::string("\x08\x00\x00\x00\x00", 5);
    // The 8-byte PNG signature comes first, and IHDR must be the first chunk after it.
    std::string s = "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr);
    // A zero-length IDAT before the data; the empty_first_idat case expects the image to open and
    // still be passed through.
    if (empty_first_idat) s += chunk("IDAT", "");
    // The compressed stream is split at its midpoint into two IDAT chunks, so a reader must join
    // consecutive IDATs; with bad_crc the CRC of the first half is broken.
    const size_t half = z.size() / 2;
    s += chunk("IDAT", z.substr(0, half), !bad_crc);
    // A tEXt chunk between the two IDATs breaks the run of consecutive IDAT chunks.
    if (interrupted) s += chunk("tEXt", std::string("a\0b", 3));
    s += chunk("IDAT", z.substr(half));
    s += chunk("IEND", "");
    return s;
}

// Each case records whether the image opens and whether its compressed data is copied into the
// output, which shows up as /Predictor 15 in the image dictionary.
TEST(ImagePng, PassThroughSkipsEmptyIdatAndHandsBrokenRunsToLibpng) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
        bool passthrough;
    } cases[] = {
        {"plain", gray_png(9, 5), true, true},
        {"empty_first_idat", gray_png(9, 5, true), true, true},
        {"bad_crc", gray_png(9, 5, false, true), false, false},
        {"interrupted_run", gray_png(9, 5, false, false, true), false, false},
        {"width_0", gray_png(0, 5), false, false},
    };
    // Every case writes its own PNG and PDF under the temporary directory, so a failure in one
    // case leaves the other files untouched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = dir.file(std::string(c.name) + ".png");
        folio_test::write_file(f, c.bytes);
        const std::string pdf = dir.file(std::string(c.name) + ".pdf");
        std::string out;
        // The page is 9 x 5, the image's own size, so render() gives exactly one sample per image
        // pixel.
        const int h = place_one(pdf, 9, 5, [&](DocContext* ctx) {
            return image_open_file(ctx, "png", f.c_str(), nullptr, 0);
        });
        out = folio_test::read_file(pdf);
        EXPECT_EQ(h >= 0, c.opens);
        // A refused image leaves no image object behind.
        EXPECT_EQ(out.find("/Subtype /Image") != std::string::npos, c.opens);
        // Only the plain and empty-first-IDAT cases expect the predictor marker; the cases that
        // fail to open expect neither the marker nor an image.
        EXPECT_EQ(out.find("/Predictor 15") != std::string::npos, c.passthrough);
        // Refused images are checked too: the document must stay well-formed even though its page
        // carries no image.
        EXPECT_TRUE(folio_test::qpdf_check(pdf));
        if (c.opens) {
            const Pnm got = render(pdf);
            ASSERT_EQ(got.width, 9);
            // Sample 9 is the red sample of pixel 3 in the top row; a gray image renders equal R,
            // G and B, so it should read 3*40 = 120.
            EXPECT_EQ(got.rgb[3 * 3], char(3 * 40) & 0xFF);
        }
    }
}

// Crafted files each reader must refuse: -1 and no image written.
TEST(ImageReaders, CraftedFilesFailCleanly) {
    TempDir dir;
    // JPEG start-of-image marker that begins every JPEG case.
    const std::string soi = "\xFF\xD8";
    // A frame segment that the first case and the Photoshop case append after their own segment;
    // the other JPEG cases write their own frame segments, which differ from it as their names
    // say.
    const std::string sof = "\xFF\xC0\x00\x0B\x08\x00\x10\x00\x10\x01\x01\x11\x00";
    struct Case {
        const char* name;
        const char* type;
        std::string bytes;
    } cases[] = {
        {"jpeg_segment_length_1", "jpeg", soi + "\xFF\xE1\x00\x01" + sof},
        {"jpeg_width_0", "jpeg", soi + "\xFF\xC0\x00\x0B\x08\x00\x10\x00\x00\x01\x01\x11\x00"},
        {"jpeg_12_bit", "jpeg", soi + "\xFF\xC1\x00\x0B\x0C\x00\x10\x00\x10\x01\x01\x11\x00"},
        {"jpeg_lossless", "jpeg", soi + "\xFF\xC3\x00\x0B\x08\x00\x10\x00\x10\x01\x01\x11\x00"},
        {"jpeg_two_components", "jpeg", soi + "\xFF\xC0\x00\x0B\x08\x00\x10\x00\x10\x02\x01\x11\x00"},
        {"jpeg_photoshop_loop", "jpeg",
         soi + "\xFF\xED\x00\x20Photoshop 3.0\0" + std::string("8BIM\x03\xED\x00\x00\xFF\xFF\xFF\xFF", 12) + sof},
        {"gif_88a", "gif", std::string("GIF88a\x01\x00\x01\x00\x00\x00\x00,", 14)},
        {"gif_short_control_block", "gif",
         std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00!\xF9\x02\x01\x00\x00,", 19)},
        {"gif_width_0", "gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00,\0\0\0\0\0\0\x01\0\0\x08\x01\x00\x00;", 27)},
        {"gif_interlaced", "gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00,\0\0\0\0\x01\0\x01\0\x40\x08", 22)},
        {"gif_code_size_2", "gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00,\0\0\0\0\x01\0\x01\0\x00\x02", 22)},
        {"tiff_garbage", "tiff", std::string("II*\0\x08\0\0\0\xFF\xFF", 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The files have no extension, so only the type string passed to image_open_file chooses
        // the reader.
        const std::string f = dir.file(c.name);
        folio_test::write_file(f, c.bytes);
        const std::string pdf = dir.file(std::string(c.name) + ".pdf");
        // place_one still writes a page when the open fails; -1 is the value each reader must
        // return on refusal.
        EXPECT_EQ(place_one(pdf, 20, 20, [&](DocContext* ctx) {
            return image_open_file(ctx, c.type, f.c_str(), nullptr, 0);
        }), -1);
        // A refused file must not leave a partly written image object in the output.
        EXPECT_EQ(folio_test::read_file(pdf).find("/Subtype /Image"), std::string::npos);
    }
    DocContext* ctx = doc_new();
    doc_open_file(ctx, nullptr);
    // Three calls each expected to return -1: 0 as the third argument, -1 as the fourth, and a
    // path that does not exist.
    EXPECT_EQ(ccitt_open_file(ctx, dir.file("gif_88a").c_str(), 0, 10, 0, 0, 0), -1);
    EXPECT_EQ(ccitt_open_file(ctx, dir.file("gif_88a").c_str(), 10, -1, 0, 0, 0), -1);
    EXPECT_EQ(ccitt_open_file(ctx, dir.file("missing").c_str(), 10, 10, 0, 0, 0), -1);
    // The context is closed and deleted even though no page was begun.
    doc_close(ctx);
    doc_delete(ctx);
}

// One 2x1 picture, 256-entry global table (index 5 red 200, index 6 green
// 150), the extensions given before the image; the LZW data (clear, 5, 6)
// ends without an end code.
std::string two_pixel_gif(const std::string& extensions) {
    // The 13-byte header for a 2 x 1 screen, whose flags declare the 256-entry global table that
    // follows.
    std::string gif = std::string("GIF89a\x02\x00\x01\x00\xF7\x00\x00", 13);
    // 256 entries of 3 bytes, all black except index 5 (red 200 at byte 15) and index 6 (green 150
    // at byte 19).
    std::string table(768, '\0');
    table[5 * 3] = char(200);
    table[6 * 3 + 1] = char(150);
    gif += table;
    // Extensions sit between the global table and the image descriptor, where a graphic-control
    // block applies to the image that follows it.
    gif += extensions;
    // Image descriptor for the 2 x 1 picture with no local table, then the LZW minimum code size;
    // with it the clear code is 256 and codes start 9 bits wide.
    gif += std::string(",\0\0\0\0\x02\0\x01\0\x00\x08", 11);
    // codes 256, 5, 6 at 9 bits, least significant bit first.
    uint32_t acc = 256 | (5u << 9) | (6u << 18);
    // Three 9-bit codes are 27 bits, which fit in one data sub-block of 4 bytes; the sub-block
    // starts with its length.
    gif += char(4);
    for (int i = 0; i < 4; ++i) gif += char((acc >> (8 * i)) & 0xFF);
    // A zero-length sub-block ends the image data, and ';' ends the file.
    gif += '\0';
    gif += ';';
    return gif;
}

TEST(ImageGif, TransparentIndexBecomesAColourKeyAndAMissingEndCodeIsWritten) {
    TempDir dir;
    // Index 5 transparent.
    folio_test::write_file(dir.file("t.gif"), two_pixel_gif(std::string("!\xF9\x04\x01\x00\x00\x05\x00", 9)));
    // The empty option keeps the transparent index as a colour key; "ignoremask" drops it, and
    // both pixels are then drawn.
    for (const char* option : {"", "ignoremask"}) {
        // The option goes into the file name, giving o.pdf and oignoremask.pdf, so the two outputs
        // do not overwrite each other.
        const std::string pdf = dir.file(std::string("o") + option + ".pdf");
        ASSERT_GE(place_one(pdf, 2, 1, [&](DocContext* ctx) {
            return image_open_file(ctx, "gif", dir.file("t.gif").c_str(), option, 0);
        }), 0);
        const std::string out = folio_test::read_file(pdf);
        // /Mask[5 5] is a colour-key range covering index 5 only, expected just when no option is
        // given.
        EXPECT_EQ(out.find("/Mask[5 5]") != std::string::npos, *option == 0) << option;
        // Expected with either option: the GIF's LZW data is written under an LZW filter with
        // EarlyChange 0, since GIF widens its codes one code later than PDF's default of 1.
        EXPECT_NE(out.find("/DecodeParms[<</EarlyChange 0>>]"), std::string::npos);
        EXPECT_TRUE(folio_test::qpdf_check(pdf));
        const Pnm got = render(pdf);
        ASSERT_EQ(got.width, 2);
        // rgb[0] is the red sample of pixel 0 (index 5, red 200) and rgb[4] the green sample of
        // pixel 1 (index 6, green 150); without the option pixel 0 is masked, so only pixel 1 is
        // checked.
        if (*option) {
            EXPECT_EQ(got.rgb[0], 200);
            EXPECT_EQ(got.rgb[4], 150);
        } else {
            EXPECT_EQ(got.rgb[4], 150);  // index 5 masked, index 6 drawn
        }
    }
}

// A graphic-control extension whose first sub-block has length 0 ends at
// once and carries nothing: the picture opens, with no colour key.
TEST(ImageGif, EmptyGraphicControlExtensionIsAccepted) {
    TempDir dir;
    // First a graphic-control extension made of a lone terminator, then the same followed by
    // another extension, to show that reading carries on at the next block.
    for (const std::string& ext : {std::string("!\xF9\x00", 3), std::string("!\xF9\x00!\xFE\x01x\x00", 8)}) {
        folio_test::write_file(dir.file("t.gif"), two_pixel_gif(ext));
        const std::string pdf = dir.file("o.pdf");
        ASSERT_GE(place_one(pdf, 2, 1, [&](DocContext* ctx) {
            return image_open_file(ctx, "gif", dir.file("t.gif").c_str(), nullptr, 0);
        }), 0);
        // No colour key anywhere, because the empty extension carried no transparency.
        EXPECT_EQ(folio_test::read_file(pdf).find("/Mask"), std::string::npos);
        EXPECT_TRUE(folio_test::qpdf_check(pdf));
        const Pnm got = render(pdf);
        ASSERT_EQ(got.width, 2);
        EXPECT_EQ(got.rgb[0], 200);
        EXPECT_EQ(got.rgb[4], 150);
    }
}

TEST(ImageWriter, ObjectsOfMemoryImages) {
    // Two 8-byte rows whose trailing 9s lie past the 5 bytes read from each row, so only 1 to 10
    // should reach the stream.
    const uint8_t rows[16] = {1, 2, 3, 4, 5, 9, 9, 9, 6, 7, 8, 9, 10, 9, 9, 9};
    const std::string pdf = writer_test::build([&](DocContext* ctx) {
        // memory32: 5 bytes read from each 8-byte row.
        image_open_data(ctx, "raw", "memory32", rows, 16, 5, 2, 1, 8, nullptr);
        const uint8_t fax[4] = {0, 1, 2, 3};
        // Width 1728 is the CCITTFax default for Columns, so its parameters are expected to list
        // only /K -1 and /Rows 3; width 1729 must be written as /Columns.
        image_open_data(ctx, "ccitt", "memory", fax, -4, 1728, 3, 1, 1, "/K -1");
        image_open_data(ctx, "ccitt", "memory", fax, 4, 1729, 3, 1, 1, nullptr);
        // Set once before two identical images; the expectations show that only the first of them
        // gets a /Mask.
        ctx->page_defaults.image_mask = 50;
        // 6 bytes as a 1 x 2 image of 3 components; its colour-key mask lists a range of two zeros
        // for each of the three components.
        image_open_data(ctx, "raw", "memory", rows, 6, 1, 2, 3, 8, nullptr);
        image_open_data(ctx, "raw", "memory", rows, 6, 1, 2, 3, 8, nullptr);
        // A file reference: the stream names pic.raw through /F and has /Length 0, with no data
        // embedded.
        image_open_data(ctx, "raw", "fileref", "pic.raw", 0, 1, 1, 1, 8, nullptr);
    });
    EXPECT_NE(pdf.find(std::string(" stream\r\n\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\rendstream"), 0),
              std::string::npos);
    EXPECT_NE(pdf.find("/DecodeParms[<</K -1/Rows 3>>]"), std::string::npos);
    EXPECT_NE(pdf.find("/DecodeParms[<</Columns 1729/Rows 3>>]"), std::string::npos);
    // Option 112 marks only the next image.
    size_t first = pdf.find("/Mask[0 0 0 0 0 0]");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(pdf.find("/Mask[0 0 0 0 0 0]", first + 1), std::string::npos);
    EXPECT_NE(pdf.find("/F(pic.raw)/Length 0>> "), std::string::npos);
}

TEST(ImageWriter, StripsAreDrawnTopDownAndDebugHexWrapsPassThroughData) {
    TempDir dir;
    std::string content;
    const std::string pdf = writer_test::build([&](DocContext* ctx) {
        // The 'a' debug flag is set only while this image is opened, so only its pass-through data
        // is written as hex.
        ctx->debug[uint8_t('a')] = 1;
        const uint8_t jpeg[4] = {0xFF, 0xD8, 0xFF, 0xD9};
        // A 4-byte JPEG (just start and end markers) declared as 10 x 100 with 3 components; its
        // data is copied, not decoded.
        const int h = image_open_data(ctx, "jpeg", "memory", jpeg, 4, 10, 100, 3, 8, nullptr);
        ctx->debug[uint8_t('a')] = 0;
        ImageRecord* r = image_slot(ctx, h);
        // Four strips of 30, 30, 30 and 10 rows, the first at the top.
        r->strip_count = 4;
        r->rows_per_strip = 30;
        for (int i = 0; i < 3; ++i) image_xobject_add(ctx, XOBJ_IMAGE, obj_new_id(ctx));
        doc_begin_page(ctx, 200, 200);
        // At (5, 7) with scale 2 the image is 20 x 200; strips of 30 rows are 60 high, so from the
        // top they sit at y = 7+200-60 = 147, 87 and 27, and the last 10 rows are 20 high at y =
        // 7.
        image_place(ctx, h, 5, 7, 2);
        image_close(ctx, h);
        image_place(ctx, h, 5, 7, 2);  // closed: nothing
        doc_end_page(ctx);
    });
    // ASCIIHexDecode comes first in the filter array because the hex wrapping is outermost, and
    // its parameters are null.
    EXPECT_NE(pdf.find("/Filter[/ASCIIHexDecode/DCTDecode]  /DecodeParms[null<<>>] "), std::string::npos);
    EXPECT_NE(pdf.find("FFD8FFD9> "), std::string::npos);
    EXPECT_NE(pdf.find("q 20 0 0 60 5 147 cm /I"), std::string::npos);
    EXPECT_NE(pdf.find("q 20 0 0 60 5 87 cm /I"), std::string::npos);
    EXPECT_NE(pdf.find("q 20 0 0 60 5 27 cm /I"), std::string::npos);
    EXPECT_NE(pdf.find("q 20 0 0 20 5 7 cm /I"), std::string::npos);
    // No strip at 147 after the last strip means the second placement, after image_close, wrote
    // nothing.
    EXPECT_EQ(pdf.find("q 20 0 0 60 5 147 cm", pdf.find("q 20 0 0 20 5 7 cm")), std::string::npos);
}

// Both pattern kinds and a template placed twice on one page of 100 x 100.
void draw_patterns(DocContext* ctx) {
    // Coloured: a red 5 x 5 square in each 10 x 10 cell.
    const int coloured = pattern_begin(ctx, 10, 10, 10, 10, 1);
    // The first pattern gets handle 0; the last argument is the paint type, 1 coloured and 2
    // uncoloured, as the /PaintType 2 in the output shows.
    EXPECT_EQ(coloured, 0);
    color_set(ctx, "fill", "rgb", 1, 0, 0, 0);
    path_rect(ctx, 0, 0, 5, 5);
    path_fill(ctx);
    pattern_end(ctx);
    // Uncoloured: a 4 x 4 square in each 8 x 8 cell, coloured when used.
    const int uncoloured = pattern_begin(ctx, 8, 8, 8, 8, 2);
    path_rect(ctx, 0, 0, 4, 4);
    path_fill(ctx);
    pattern_end(ctx);
    // If the template cannot be begun, the page is not drawn at all.
    const int tmpl = tmpl_begin(ctx, 20, 20);
    if (tmpl < 0) return;
    color_set(ctx, "fill", "rgb", 0, 0, 1, 0);
    path_rect(ctx, 0, 0, 20, 20);
    path_fill(ctx);
    image_place(ctx, tmpl, 0, 0, 1);  // inside its own definition: nothing
    tmpl_end(ctx);
    doc_begin_page(ctx, 100, 100);
    color_set(ctx, "fill", "pattern", float(coloured), 0, 0, 0);
    path_rect(ctx, 0, 0, 40, 40);
    path_fill(ctx);
    // Green, set just before the uncoloured pattern, is the colour its cells are painted with.
    color_set(ctx, "fill", "rgb", 0, 1, 0, 0);
    color_set(ctx, "fill", "pattern", float(uncoloured), 0, 0, 0);
    path_rect(ctx, 50, 0, 40, 40);
    path_fill(ctx);
    // The pattern is now the colour: green again is written.
    color_set(ctx, "fill", "rgb", 0, 1, 0, 0);
    // A 20 x 20 blue square at (0, 60) and at (60, 60).
    image_place(ctx, tmpl, 0, 60, 1);
    image_place(ctx, tmpl, 60, 60, 1);
    doc_end_page(ctx);
}

TEST(Patterns, BothKindsAndATemplatePlacedTwiceRenderAsDrawn) {
    TempDir dir;
    const std::string pdf = dir.file("p.pdf");
    DocContext* ctx = doc_new();
    ASSERT_EQ(doc_open_file(ctx, pdf.c_str()), 1);
    draw_patterns(ctx);
    doc_close(ctx);
    doc_delete(ctx);
    std::string msg;
    ASSERT_TRUE(folio_test::qpdf_check(pdf, &msg)) << msg;
    const std::string bytes = folio_test::read_file(pdf);
    EXPECT_NE(bytes.find("/PatternType 1 /PaintType 2 "), std::string::npos);
    const Pnm p = render(pdf);
    ASSERT_EQ(p.width, 100);
    // Turns a y measured upward from the page bottom into a top-down row of the 100 x 100 render,
    // row 99 - y.
    auto px = [&](int x, int y_up) {
        const size_t i = (size_t(99 - y_up) * 100 + x) * 3;
        return std::to_string(p.rgb[i]) + "," + std::to_string(p.rgb[i + 1]) + "," + std::to_string(p.rgb[i + 2]);
    };
    EXPECT_EQ(px(2, 2), "255,0,0");      // coloured cell at its origin
    // 12 mod 10 = 2 and 22 mod 10 = 2, the same place in the cell as (2, 2).
    EXPECT_EQ(px(12, 22), "255,0,0");    // repeated at the step
    EXPECT_EQ(px(7, 7), "255,255,255");  // gap inside the cell
    // Cells start at the page origin, not at the filled rectangle: 57 mod 8 = 1 and 2 mod 8 = 2
    // fall inside the 4 x 4 square.
    EXPECT_EQ(px(57, 2), "0,255,0");     // uncoloured in the base colour (cells from the page origin)
    EXPECT_EQ(px(65, 9), "0,255,0");     // step 8
    // 55 mod 8 = 7, outside the 4 x 4 square, so white.
    EXPECT_EQ(px(55, 5), "255,255,255");
    EXPECT_EQ(px(10, 70), "0,0,255");    // template, twice
    EXPECT_EQ(px(70, 70), "0,0,255");
    EXPECT_EQ(px(45, 70), "255,255,255");
}

TEST(ImageWriter, EncryptedOutputRendersTheSame) {
    TempDir dir;
    // A 21 x 13 picture converted by netpbm and cjpeg into each of the four formats the readers
    // take.
    folio_test::write_file(dir.file("base.ppm"), make_ppm(21, 13));
    ASSERT_TRUE(sh("cd " + dir.path() + " && pnmtopng base.ppm > a.png && cjpeg base.ppm > b.jpg"
                   " && pnmtotiff -lzw base.ppm > c.tif 2>/dev/null && pnmquant 256 base.ppm 2>/dev/null | ppmtogif > d.gif 2>/dev/null"));
    for (const char* f : {"a.png", "b.jpg", "c.tif", "d.gif"}) {
        SCOPED_TRACE(f);
        const std::string type = std::strstr(f, ".png") ? "png" : std::strstr(f, ".jpg") ? "jpeg"
                                 : std::strstr(f, ".tif") ? "tiff" : "gif";
        Pnm plain, locked;
        for (int enc = 0; enc < 2; ++enc) {
            const std::string pdf = dir.file(std::string(f) + std::to_string(enc) + ".pdf");
            DocContext* ctx = doc_new();
            ASSERT_EQ(doc_open_file(ctx, pdf.c_str()), 1);
            if (enc) {
                // Only the second pass is encrypted; the first gives the plain render that the
                // encrypted one must match exactly.
                ASSERT_EQ(crypt_enable(ctx, 1, -4, 16, "owner", "user"), 1);
            }
            const int h = image_open_file(ctx, type.c_str(), dir.file(f).c_str(), nullptr, 0);
            ASSERT_GE(h, 0);
            doc_begin_page(ctx, 21, 13);
            image_place(ctx, h, 0, 0, 1);
            doc_end_page(ctx);
            doc_close(ctx);
            doc_delete(ctx);
            // The encrypted file is checked and rendered with the user password given to
            // crypt_enable.
            EXPECT_TRUE(folio_test::qpdf_check(pdf, nullptr, enc ? "user" : ""));
            (enc ? locked : plain) = render(pdf, enc ? "user" : "");
        }
        ASSERT_EQ(plain.width, 21);
        // Identical samples show that encrypted image streams decode to the same pixels as plain
        // ones.
        EXPECT_EQ(plain.rgb, locked.rgb);
    }
}

}  // namespace

namespace {

TEST(ImageWriter, UsedXObjectsAndPatternsMergeIntoExistingResources) {
    DocContext* ctx = doc_new();
    ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
    const uint8_t px[3] = {1, 2, 3};
    const int h = image_open_data(ctx, "raw", "memory", px, 3, 1, 1, 3, 8, nullptr);
    const int pat = pattern_begin(ctx, 4, 4, 4, 4, 1);
    pattern_end(ctx);
    doc_begin_page(ctx, 10, 10);
    // The context's prefix letters are part of every resource name written, so the expected names
    // are built from them.
    const std::string prefix = ctx->prefix_letters;
    // Copies a returned block and frees it with doc_free; a null result becomes "<null>".
    auto take = [&](char* block) {
        std::string s = block ? block : "<null>";
        doc_free(ctx, block);
        return s;
    };
    ImageTables* t = image_tables(ctx);
    const std::string ref = std::to_string(t->xobjects[image_slot(ctx, h)->xobject].object) + " 0 R ";
    const std::string pref = std::to_string(t->patterns[pat].object) + " 0 R ";
    // Nothing used: the text comes back as it was.
    EXPECT_EQ(take(image_merge_xobject_resources(ctx, "<< /Font 3 0 R >>")), "<< /Font 3 0 R >>");
    // Placing the image marks its XObject as used on this page.
    image_place(ctx, h, 0, 0, 1);
    // A text without a complete dictionary takes nothing and keeps the marks.
    EXPECT_EQ(take(image_merge_xobject_resources(ctx, "<< /Font 3 0 R")), "<null>");
    // The used image is added to the existing /XObject dictionary as /I, the prefix and index 0,
    // referring to the image's object.
    EXPECT_EQ(take(image_merge_xobject_resources(ctx, "<< /XObject << /Im1 5 0 R >> >>")),
              "<< /XObject << /Im1 5 0 R /I" + prefix + "0 " + ref + ">> >>");
    // The marks were cleared by the merge.
    EXPECT_EQ(take(image_merge_xobject_resources(ctx, "<< >>")), "<< >>");
    // Setting a pattern colour marks the pattern as used; the merge then puts a new /Pattern
    // dictionary at the start of the text.
    color_set(ctx, "fill", "pattern", float(pat), 0, 0, 0);
    EXPECT_EQ(take(pattern_merge_resources(ctx, "<< /Font 3 0 R >>")),
              "<</Pattern << /P" + prefix + "0 " + pref + " >>  /Font 3 0 R >>");
    doc_end_page(ctx);
    doc_close(ctx);
    doc_delete(ctx);
}

}  // namespace

namespace {

TEST(ImageWriter, ThumbnailSizeGetterAndPlacementAtTheLastLevel) {
    const uint8_t px[6] = {1, 2, 3, 4, 5, 6};
    int handle = -1;
    float width = 0, res = 1;
    std::string content;
    const std::string pdf = writer_test::build([&](DocContext* ctx) {
        handle = image_open_data(ctx, "raw", "memory", px, 6, 2, 1, 3, 8, nullptr);
        // Reads the image width back through the parameter getter, giving 2; resx reads 0 for this
        // raw image.
        width = param_get_value(ctx, "imagewidth", float(handle));
        res = param_get_value(ctx, "resx", float(handle));
        doc_begin_page(ctx, 50, 50);
        image_set_thumbnail(ctx, handle);
        // Nine saves with nothing drawn between them; the single " Do " counted afterwards shows
        // the placement made at this depth wrote nothing.
        for (int i = 0; i < 9; ++i) gs_save(ctx);
        image_place(ctx, handle, 0, 0, 1);  // no level left: nothing drawn
        for (int i = 0; i < 9; ++i) gs_restore(ctx);
        // The 2 x 1 image at (1, 2) with scale 3 gives the matrix 6 0 0 3 1 2.
        image_place(ctx, handle, 1, 2, 3);
        doc_end_page(ctx);
    });
    EXPECT_EQ(width, 2);
    EXPECT_EQ(res, 0);
    EXPECT_NE(pdf.find("/Thumb 1 0 R "), std::string::npos);
    size_t n = 0;
    for (size_t p = pdf.find(" Do "); p != std::string::npos; p = pdf.find(" Do ", p + 1)) ++n;
    EXPECT_EQ(n, 1u);
    EXPECT_NE(pdf.find("q 6 0 0 3 1 2 cm /I"), std::string::npos);
}

}  // namespace

namespace {

TEST(Patterns, EncryptedOutputRendersTheSame) {
    TempDir dir;
    Pnm pages[2];
    for (int enc = 0; enc < 2; ++enc) {
        const std::string pdf = dir.file("p" + std::to_string(enc) + ".pdf");
        DocContext* ctx = doc_new();
        ASSERT_EQ(doc_open_file(ctx, pdf.c_str()), 1);
        if (enc) {
            // The same drawing with and without encryption must render the same samples.
            ASSERT_EQ(crypt_enable(ctx, 1, -4, 5, "owner", "user"), 1);
        }
        draw_patterns(ctx);
        doc_close(ctx);
        doc_delete(ctx);
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(pdf, &msg, enc ? "user" : "")) << msg;
        pages[enc] = render(pdf, enc ? "user" : "");
    }
    ASSERT_EQ(pages[0].width, 100);
    EXPECT_EQ(pages[0].rgb, pages[1].rgb);
}

}  // namespace

namespace {

TEST(Patterns, PatternColoursAreWrittenEveryTimeAndADeviceColourAfterThem) {
    std::string prefix;
    const std::string pdf = writer_test::build([&](DocContext* ctx) {
        prefix = ctx->prefix_letters;
        pattern_begin(ctx, 4, 4, 4, 4, 1);
        pattern_set_color(ctx, "fill", 0);  // inside its own definition: nothing
        pattern_end(ctx);
        pattern_begin(ctx, 4, 4, 4, 4, 2);
        pattern_end(ctx);
        doc_begin_page(ctx, 50, 50);
        // "both" writes the /Pattern space and the pattern name for fill and stroke, and the
        // second identical call writes them again.
        color_set(ctx, "both", "pattern", 0, 0, 0, 0);
        color_set(ctx, "both", "pattern", 0, 0, 0, 0);
        // Device colours after a pattern are written even when equal to an earlier value, since
        // the pattern replaced them in between.
        color_set(ctx, "fill", "gray", 0.5f, 0, 0, 0);
        color_set(ctx, "stroke", "rgb", 0, 0, 1, 0);
        // An uncoloured pattern takes the current fill colour as its component: the expected text
        // gives each use a new [/Pattern /DeviceGray] space name and writes 0.5 before the pattern
        // name.
        color_set(ctx, "fill", "pattern", 1, 0, 0, 0);
        color_set(ctx, "fill", "pattern", 1, 0, 0, 0);
        // The stroke side uses the current stroke colour, blue, with a [/Pattern /DeviceRGB]
        // space.
        color_set(ctx, "stroke", "pattern", 1, 0, 0, 0);
        // The same gray as before is written again because the pattern colour came in between.
        color_set(ctx, "fill", "gray", 0.5f, 0, 0, 0);
        color_set(ctx, "fill", "pattern", 7, 0, 0, 0);  // unknown: nothing
        doc_end_page(ctx);
    });
    const std::string p0 = "/P" + prefix + "0";
    const std::string both = "/Pattern cs " + p0 + " scn /Pattern CS " + p0 + " SCN ";
    const std::string want = both + both + "0.5 g 0 0 1 RG /CS" + prefix + "0 cs 0.5/P" + prefix + "1 scn /CS" +
                             prefix + "1 cs 0.5/P" + prefix + "1 scn /CS" + prefix + "2 CS 0 0 1/P" + prefix +
                             "1 SCN 0.5 g ";
    const size_t s = pdf.find("/Pattern cs ");
    ASSERT_NE(s, std::string::npos);
    EXPECT_EQ(pdf.substr(s, want.size()), want);
    EXPECT_NE(pdf.find("[/Pattern/DeviceGray] "), std::string::npos);
    EXPECT_NE(pdf.find("[/Pattern/DeviceRGB] "), std::string::npos);
    // The pattern's own definition names nothing of itself.
    EXPECT_EQ(pdf.find("/Pattern <</P" + prefix + "0", 0), pdf.rfind("/Pattern <</P" + prefix + "0"));
}

}  // namespace
