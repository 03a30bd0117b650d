// A demo document drawn through the content module (paths, arcs, dashes,
// gray, RGB, CMYK and a spot colour, a note, an attachment and the four kinds
// of links), checked with qpdf, rendered with pdftoppm, its attachment taken
// back with pdfdetach; in clear and encrypted with RC4 40 and 128.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/content/annot.h"
#include "engine/content/color.h"
#include "engine/content/gstate.h"
#include "engine/content/path.h"
#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "support/test_support.h"

namespace {

// At 36 dpi each point is half a pixel, so the 594 x 792 page renders as 297 x 396 pixels;
// pixel_at divides by 72 to turn points into pixels.
constexpr int kDpi = 36;         // half a pixel per point
// Page height in points; pixel_at subtracts y from it because PDF y grows upward while PPM rows
// run downward.
constexpr float kHeight = 792;

// One pixel's channels, each 0 to 255 as read from the raster, or all -1 when pixel_at cannot read
// the pixel.
struct Rgb {
    int r, g, b;
};

// The pixel under the point (x, y) of a page rendered as PPM (P6).
Rgb pixel_at(const std::string& ppm, float x, float y) {
    // The spaces in the format match any run of white space, so the header may span lines; %n
    // stores how many characters were consumed and is not counted in sscanf's result of 3.
    int w = 0, h = 0, maxv = 0, used = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxv, &used) != 3) return {-1, -1, -1};
    // One white-space byte follows the maxval before the raster starts, and each channel is then
    // read as one byte.
    const size_t data = size_t(used) + 1;
    // For the sample (100, 700): px = int(100 * 36 / 72) = 50 and py = int((792 - 700) * 36 / 72)
    // = 46.
    const int px = int(x * kDpi / 72), py = int((kHeight - y) * kDpi / 72);
    // Rows are stored top to bottom at three bytes per pixel; with w = 297 the sample above sits
    // at data + (46 * 297 + 50) * 3.
    const size_t at = data + (size_t(py) * size_t(w) + size_t(px)) * 3;
    // A point off the rendered page or past the end of the data gives the -1 triple instead of
    // reading out of range.
    if (px < 0 || py < 0 || px >= w || py >= h || at + 2 >= ppm.size()) return {-1, -1, -1};
    // Each byte goes through uint8_t so that a signed char above 127 does not turn negative.
    return {uint8_t(ppm[at]), uint8_t(ppm[at + 1]), uint8_t(ppm[at + 2])};
}

// Every channel must be within tolerance, inclusive; the default allows 8 levels per channel.
bool near(const Rgb& a, const Rgb& b, int tolerance = 8) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// qpdf's JSON without white space outside strings, for searching.
std::string squeeze(const std::string& json) {
    // White space inside strings is copied unchanged, so searched values such as "A note" keep
    // their spaces.
    std::string out;
    bool in_string = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in_string) {
            out += c;
            // A backslash copies the following character too, so an escaped quote does not end the
            // string.
            if (c == '\\' && i + 1 < json.size()) out += json[++i];
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            out += c;
        }
    }
    return out;
}

std::string attachment_bytes() {
    // The bytes mix a line feed, CR LF, parentheses and a backslash with every byte value 0 to
    // 255, so the extracted attachment matches only if the embedded data is byte-exact.
    std::string b = "\nattached bytes: (parens) \\ backslash\r\n";
    for (int i = 0; i < 256; ++i) b.push_back(char(i));
    return b;
}

// Writes the demo; key_length 0 = no encryption.
bool write_demo(const std::string& path, const std::string& attachment, int key_length) {
    DocContext* ctx = doc_new_file(path.c_str());
    // With no document the demo reports failure at once.
    if (!ctx) return false;
    // key_length is in bytes (5 or 16 from the suite); any result of crypt_enable other than 1
    // frees the context before returning false.
    if (key_length && crypt_enable(ctx, 1, -4, key_length, "owner", "") != 1) {
        doc_delete(ctx);
        return false;
    }
    doc_begin_page(ctx, 594, kHeight);
    // Gray, RGB and CMYK areas.
    color_set_gray_fill(ctx, 0.5f);
    // The square spans 50 to 150 by 650 to 750; its centre (100, 700) is sampled, and a 0.5 gray
    // is expected near 127.
    path_rect(ctx, 50, 650, 100, 100);
    path_fill(ctx);
    color_set_rgb_fill(ctx, 1, 0, 0);
    // A circle of radius 50 around (300, 700), sampled at its centre as pure red.
    path_circle(ctx, 300, 700, 50);
    path_fill(ctx);
    // CMYK 1 0 0 0 is full cyan; its sample at (500, 700) allows 40 levels because the expected
    // RGB is the renderer's conversion of the ink.
    color_set(ctx, "fill", "cmyk", 1, 0, 0, 0);
    path_rect(ctx, 450, 650, 100, 100);
    path_fill(ctx);
    // A spot colour whose alternate is blue, at full and half tint.
    color_set_rgb_fill(ctx, 0, 0, 1);
    // The spot's handle goes as a float into the first colour value and the tint into the second:
    // 1 is expected as full blue at (100, 550), 0.5 as (127, 127, 255) at (250, 550).
    const int spot = color_make_spot(ctx, "Folio Blue", 0);
    color_set(ctx, "fill", "spot", float(spot), 1, 0, 0);
    path_rect(ctx, 50, 500, 100, 100);
    path_fill(ctx);
    color_set(ctx, "fill", "spot", float(spot), 0.5f, 0, 0);
    path_rect(ctx, 200, 500, 100, 100);
    path_fill(ctx);
    // A pie slice from arcs, transformed; a dashed stroke.
    gs_save(ctx);
    gs_translate(ctx, 450, 550);
    color_set_rgb_fill(ctx, 0, 1, 0);
    path_move_to(ctx, 0, 0);
    // Sweeping 0 to 270 degrees leaves the quarter from 270 to 360 open: (430, 570) lies 20 left
    // and 20 up of the centre and lands in green, while (470, 530) lies in the open quarter and
    // stays white.
    path_arc_ccw(ctx, 0, 0, 50, 0, 270);
    path_close(ctx);
    path_fill(ctx);
    gs_restore(ctx);
    color_set_rgb_stroke(ctx, 0, 0, 0);
    // Width 4 with a 10 on, 5 off dash starting at x 50; the sample (52, 400) is 2 points into the
    // first dash, so it is black.
    gs_set_line_width(ctx, 4);
    gs_set_dash(ctx, 10, 5);
    path_move_to(ctx, 50, 400);
    path_line_to(ctx, 550, 400);
    path_stroke(ctx);
    // Back to solid, so no later drawing inherits the dash.
    gs_set_dash(ctx, 0, 0);
    // Annotations.
    annot_add_text_note(ctx, 50, 300, 70, 320, "A note", "Folio", "comment", 1);
    annot_add_file_attachment(ctx, 100, 300, 120, 320, attachment.c_str(), "demo data", "Folio",
                              "application/octet-stream", "paperclip");
    annot_set_border_color(ctx, 1, 0, 0);
    // Page 2 with "fitpage" must appear in qpdf's JSON as /Dest naming the second page's object,
    // followed by /Fit.
    link_add_local_page(ctx, 150, 300, 200, 320, 2, "fitpage");
    // Remote page 3 with "fitwidth" is expected as /D beginning with 2 and /FitH, a zero-based
    // page index.
    link_add_remote_pdf(ctx, 210, 300, 260, 320, "other.pdf", 3, "fitwidth");
    link_add_uri(ctx, 270, 300, 320, 320, "https://example.org/folio");
    link_add_launch(ctx, 330, 300, 380, 320, "notes.txt");
    doc_end_page(ctx);
    // Page 2 is filled edge to edge with yellow and checked at (300, 400).
    doc_begin_page(ctx, 594, kHeight);
    color_set_rgb_fill(ctx, 1, 1, 0);
    path_rect(ctx, 0, 0, 594, kHeight);
    path_fill(ctx);
    doc_end_page(ctx);
    // The context is freed whatever doc_close returns; only a result of 1 counts as success.
    const int closed = doc_close(ctx);
    doc_delete(ctx);
    return closed == 1;
}

// The parameter is the key length in bytes, 0 for an unencrypted file.
class Demo : public ::testing::TestWithParam<int> {};

TEST_P(Demo, ChecksRendersAndGivesTheAttachmentBack) {
    folio_test::TempDir dir;
    const std::string data = dir.file("data.bin");
    const std::string bytes = attachment_bytes();
    folio_test::write_file(data, bytes);
    const std::string pdf = dir.file("demo.pdf");
    ASSERT_TRUE(write_demo(pdf, data, GetParam()));

    std::string message;
    EXPECT_TRUE(folio_test::qpdf_check(pdf, &message)) << message;
    EXPECT_EQ(folio_test::qpdf_npages(pdf), 2);

    const std::string ppm = folio_test::render_page_ppm(pdf, 1, kDpi);
    ASSERT_FALSE(ppm.empty());
    struct Sample {
        const char* what;
        float x, y;
        Rgb want;
        int tolerance = 8;
    };
    const Sample samples[] = {
        {"gray", 100, 700, {127, 127, 127}},     {"red circle", 300, 700, {255, 0, 0}},
        // Cyan ink as poppler converts it to RGB.
        {"cmyk cyan", 500, 700, {0, 173, 239}, 40},  {"spot full", 100, 550, {0, 0, 255}},
        {"spot half", 250, 550, {127, 127, 255}}, {"pie", 430, 570, {0, 255, 0}},
        {"pie cut out", 470, 530, {255, 255, 255}}, {"dash", 52, 400, {0, 0, 0}},
        {"page", 300, 100, {255, 255, 255}},
    };
    for (const Sample& s : samples) {
        const Rgb got = pixel_at(ppm, s.x, s.y);
        EXPECT_TRUE(near(got, s.want, s.tolerance)) << s.what << ": " << got.r << " " << got.g << " " << got.b;
    }
    const std::string ppm2 = folio_test::render_page_ppm(pdf, 2, kDpi);
    EXPECT_TRUE(near(pixel_at(ppm2, 300, 400), {255, 255, 0}));

    const std::string out = dir.file("extracted.bin");
    // pdfdetach saves attachment number 1 to out, and the comparison with bytes is exact.
    const folio_test::RunResult r = folio_test::run({"pdfdetach", "-save", "1", "-o", out, pdf});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(folio_test::read_file(out), bytes);

    // Link targets through qpdf's view of the objects.
    const folio_test::RunResult j = folio_test::run({"qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", pdf});
    ASSERT_EQ(j.exit_code, 0) << j.err;
    const std::string json = squeeze(j.out);
    EXPECT_NE(json.find("\"/D\":[2,\"/FitH\",2000]"), std::string::npos) << "remote page index";
    EXPECT_NE(json.find("\"/URI\":\"u:https://example.org/folio\""), std::string::npos);
    EXPECT_NE(json.find("\"/S\":\"/Launch\""), std::string::npos);
    EXPECT_NE(json.find("\"/F\":\"u:notes.txt\""), std::string::npos);
    EXPECT_NE(json.find("\"/F\":\"u:other.pdf\""), std::string::npos);
    EXPECT_NE(json.find("\"/Subtype\":\"/FileAttachment\""), std::string::npos);
    EXPECT_NE(json.find("\"/Contents\":\"u:A note\""), std::string::npos);
    // The local link's /Dest names the second page's object.
    const std::string pages_key = "\"pages\":[";
    // The first "object" entry after "pages":[ belongs to page 1, and the next one is taken as
    // page 2's.
    const size_t first = json.find("\"object\":\"", json.find(pages_key));
    const size_t second = json.find("\"object\":\"", first + 1);
    ASSERT_NE(second, std::string::npos);
    // Skips the 10 characters of "object":" to reach the start of the reference.
    const size_t start = second + 10;
    const std::string page2 = json.substr(start, json.find('"', start) - start);
    // The expected /Dest is built from that reference, so the check holds whatever object numbers
    // the writer gave the pages.
    EXPECT_NE(json.find("\"/Dest\":[\"" + page2 + "\",\"/Fit\"]"), std::string::npos) << page2;
}

// Parameter 0 is named Clear; 5 and 16 are named Rc4_40 and Rc4_128 after their key length in
// bits.
INSTANTIATE_TEST_SUITE_P(Encryption, Demo, ::testing::Values(0, 5, 16),
                         [](const auto& info) {
                             return info.param == 0 ? std::string("Clear")
                                                    : "Rc4_" + std::to_string(info.param * 8);
                         });

}  // namespace
