// Measuring and showing text: widths against the fonts' AFM metrics, the
// exact operators of showing at a position, on the next line and with
// decorations, and written files checked with qpdf, pdftotext and pdftoppm.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "engine/content/content_test_util.h"
#include "engine/content/gstate.h"
#include "engine/content/image.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/param.h"
#include "engine/fonts/fonts.h"
#include "engine/fonts/text.h"
#include "support/test_support.h"

namespace {

using content_test::masked_page_content;

int font(DocContext* ctx, const char* name) { return font_find_or_load(ctx, name, "winansi", 0); }

// Runs body on a page with `name` selected at size (no output checked).
void on_page(const char* name, float size, const std::function<void(DocContext*, int)>& body) {
    masked_page_content([&](DocContext* ctx) {
        int f = font(ctx, name);
        ASSERT_GE(f, 0);
        ASSERT_EQ(text_set_font(ctx, f, size), 1);
        body(ctx, f);
    });
}

// ---- widths ----

struct WidthCase {
    const char* name;
    const char* font;
    const char* text;
    float size, char_spacing, word_spacing, scaling_percent;
    float want;
};

class Widths : public ::testing::TestWithParam<WidthCase> {};

TEST_P(Widths, Measure) {
    const WidthCase& c = GetParam();
    on_page(c.font, 12, [&](DocContext* ctx, int f) {
        text_set_char_spacing(ctx, c.char_spacing);
        text_set_word_spacing(ctx, c.word_spacing);
        text_set_horiz_scaling(ctx, c.scaling_percent);
        EXPECT_NEAR(text_string_width(ctx, c.text, f, c.size), c.want, 1e-4);
        EXPECT_NEAR(text_measure(ctx, c.text, 0, f, c.size), c.want, 1e-4);
    });
}

const WidthCase kWidths[] = {
    // Times-Roman: A 722, B 667.  The spacing counts after the last byte too.
    {"AbWithSpacing", "Times-Roman", "AB", 10, 1, 0, 100, 15.89f},
    {"AbHalfScaled", "Times-Roman", "AB", 10, 1, 0, 50, 7.945f},
    // Helvetica: space 278; word spacing for every blank.
    {"TwoBlanksCountWordSpacingTwice", "Helvetica", "  ", 10, 0, 3, 100, 11.56f},
    {"HelveticaAB", "Helvetica", "AB", 12, 0, 0, 100, 16.008f},
    {"Empty", "Helvetica", "", 12, 1, 1, 100, 0},
    {"ZeroScaling", "Helvetica", "AB", 12, 1, 1, 0, 0},
    {"SizeZeroCountsOnlySpacing", "Courier", "a b", 0, 2, 1, 100, 7},
};

INSTANTIATE_TEST_SUITE_P(Table, Widths, ::testing::ValuesIn(kWidths),
                         [](const ::testing::TestParamInfo<WidthCase>& i) { return std::string(i.param.name); });

TEST(Widths, CountedStringsAndRefusals) {
    on_page("Helvetica", 12, [](DocContext* ctx, int f) {
        // The counted form stops at its length and takes NUL bytes as glyphs.
        const char bytes[] = {'A', 0, 'B'};
        const double nul = font_record(ctx, f)->widths[0] * 0.01;
        EXPECT_NEAR(text_string_width_len(ctx, bytes, 3, f, 10), 6.67 + nul + 6.67, 1e-4);
        EXPECT_NEAR(text_string_width_len(ctx, "ABC", 1, f, 10), 6.67, 1e-4);
        EXPECT_EQ(text_string_width_len(ctx, "AB", -1, f, 10), 0);
        EXPECT_EQ(text_string_width(ctx, nullptr, f, 10), 0);
        EXPECT_EQ(text_string_width(ctx, "AB", f + 7, 10), 0);
        EXPECT_EQ(text_string_width(ctx, "AB", -1, 10), 0);
        EXPECT_EQ(text_string_width(ctx, "AB", f, NAN), 0);
        EXPECT_EQ(text_string_width(ctx, "AB", f, INFINITY), 0);
        EXPECT_EQ(text_string_width(nullptr, "AB", f, 10), 0);
        // The text matrix's a scales the width.
        text_set_matrix(ctx, 2, 0, 0, 2, 0, 0);
        EXPECT_NEAR(text_string_width(ctx, "AB", f, 10), 26.68, 1e-4);
        // A matrix turned by 90 degrees measures 0 along x, never NaN.
        text_set_matrix(ctx, 0, 1, -1, 0, 0, 0);
        EXPECT_EQ(text_string_width(ctx, "AB", f, 10), 0);
    });
}

// Reads "C code ; WX width ; N name" lines of an AFM file: width by code.
std::map<int, int> afm_widths(const std::string& path) {
    std::map<int, int> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        int code = 0, wx = 0;
        if (std::sscanf(line.c_str(), "C %d ; WX %d", &code, &wx) == 2 && code >= 0) out[code] = wx;
    }
    return out;
}

// The core fonts' built-in widths agree with the metric-compatible URW
// fonts' AFM files for a text of letters, digits and punctuation (codes
// where WinAnsi and the standard encoding agree).
TEST(Widths, CoreFontsEqualAfmSums) {
    const std::string text = "The quick brown fox, 0123456789; jumps over THE LAZY DOG! [a-z] {A+Z} ~@#$%&*";
    const struct {
        const char* core;
        const char* afm;
    } pairs[] = {
        {"Helvetica", "NimbusSans-Regular.afm"},   {"Helvetica-Bold", "NimbusSans-Bold.afm"},
        {"Times-Roman", "NimbusRoman-Regular.afm"}, {"Times-Bold", "NimbusRoman-Bold.afm"},
        {"Courier", "NimbusMonoPS-Regular.afm"},
    };
    const std::string dir = "/usr/share/fonts/type1/urw-base35/";
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.core);
        std::map<int, int> w = afm_widths(dir + p.afm);
        ASSERT_FALSE(w.empty()) << "missing " << dir + p.afm;
        long sum = 0;
        for (unsigned char c : text) {
            ASSERT_TRUE(w.count(c)) << int(c);
            sum += w[c];
        }
        masked_page_content([&](DocContext* ctx) {
            int f = font(ctx, p.core);
            ASSERT_GE(f, 0);
            EXPECT_NEAR(text_string_width(ctx, text.c_str(), f, 1000), float(sum), 1e-2);
            EXPECT_NEAR(text_string_width(ctx, text.c_str(), f, 9.5f), sum * 9.5 / 1000, 1e-3);
        });
    }
}

// ---- operators ----

struct Case {
    const char* name;
    std::function<void(DocContext*)> body;
    std::string want;
};

class ShowGolden : public ::testing::TestWithParam<Case> {};

TEST_P(ShowGolden, WritesExactly) {
    const Case& c = GetParam();
    EXPECT_EQ(masked_page_content(c.body), c.want);
}

void helvetica10(DocContext* ctx) { text_set_font(ctx, font(ctx, "Helvetica"), 10); }

const Case kShows[] = {
    {"ShowAtThenShowFollowsInTheSameObject",
     [](DocContext* ctx) {
         text_set_font(ctx, font(ctx, "Courier"), 10);
         text_show_at(ctx, "AAAAAAAAAA", 100, 700);   // 10 x 6 = 60
         EXPECT_EQ(text_state(ctx)->text_matrix[4], 160);
         text_show(ctx, "B");
         EXPECT_EQ(text_state(ctx)->text_matrix[4], 166);
         EXPECT_EQ(text_state(ctx)->line_matrix[4], 100);
     },
     "BT /F<P>0 10 Tf 1 0 0 1 100 700 Tm 10 TL (AAAAAAAAAA)Tj (B)Tj ET "},
    {"ShowOpensWithTheMatrix",
     [](DocContext* ctx) {
         helvetica10(ctx);
         text_end_object(ctx);
         text_show(ctx, "x");
     },
     "BT /F<P>0 10 Tf ET BT 1 0 0 1 0 0 Tm 10 TL (x)Tj ET "},
    {"LiteralIsEscaped", [](DocContext* ctx) {
         helvetica10(ctx);
         text_show(ctx, "a(b)\\c\n\r");
     },
     "BT /F<P>0 10 Tf 10 TL (a\\(b\\)\\\\c\\n\\r)Tj ET "},
    {"CountedStringWithNul", [](DocContext* ctx) {
         helvetica10(ctx);
         text_show_len(ctx, "a\0b", 3);
     },
     std::string("BT /F<P>0 10 Tf 10 TL (a") + '\0' + "b)Tj ET "},
    {"NothingWithoutFontOrText",
     [](DocContext* ctx) {
         text_show(ctx, "no font");
         text_show_at(ctx, "no font", 1, 1);
         text_continue_line(ctx, "no font");
         text_show_unicode_char_at(ctx, 'A', 1, 1);
         helvetica10(ctx);
         text_end_object(ctx);
         text_show(ctx, nullptr);
         text_show(ctx, "");
         text_show_len(ctx, "abc", -2);
         text_show_at(ctx, "", 5, 5);
     },
     "BT /F<P>0 10 Tf ET "},
    {"ShowAtNullOnlyMoves",
     [](DocContext* ctx) {
         helvetica10(ctx);
         text_end_object(ctx);
         text_show_at(ctx, nullptr, 40, 50);
         const TextState* t = text_state(ctx);
         EXPECT_EQ(t->text_matrix[4], 40);
         EXPECT_EQ(t->text_matrix[5], 50);
         EXPECT_EQ(t->line_matrix[4], 40);
         EXPECT_EQ(t->line_matrix[5], 50);
     },
     "BT /F<P>0 10 Tf ET "},
    {"ContinueLineInsideAndOutsideAnObject",
     [](DocContext* ctx) {
         helvetica10(ctx);
         text_set_position(ctx, 50, 100);
         text_show(ctx, "a");
         text_continue_line(ctx, "b");
         EXPECT_EQ(text_state(ctx)->text_matrix[5], 90);
         text_end_object(ctx);
         text_continue_line(ctx, "c");
         EXPECT_FLOAT_EQ(text_state(ctx)->text_matrix[4], 55);
         EXPECT_EQ(text_state(ctx)->text_matrix[5], 80);
         text_continue_line(ctx, nullptr);
         text_continue_line_len(ctx, nullptr, 3);
     },
     "BT /F<P>0 10 Tf 1 0 0 1 50 100 Tm 10 TL (a)Tj (b)'\n"
     "ET BT 1 0 0 1 50 80 Tm 10 TL (c)Tj ()'\n()'\nET "},
    {"RenderModeSevenClosesAfterEveryString",
     [](DocContext* ctx) {
         helvetica10(ctx);
         text_set_render_mode(ctx, 7);
         text_show_at(ctx, "a", 10, 20);
         text_show(ctx, "b");
         text_continue_line(ctx, "c");
     },
     "BT /F<P>0 10 Tf 7 Tr 1 0 0 1 10 20 Tm 10 TL (a)Tj ET BT 1 0 0 1 15.56 20 Tm 10 TL (b)Tj ET "
     "BT 1 0 0 1 10 10 Tm 10 TL (c)Tj ET "},
    // Helvetica: underline position -100, thickness 50, ascender 718; "AB"
    // is 13.34 wide at 10 points.
    {"UnderlineBeforeTheTextInItsOwnSaveRestore",
     [](DocContext* ctx) {
         helvetica10(ctx);
         param_set(ctx, "underline", "true");
         text_show_at(ctx, "AB", 100, 700);
     },
     "BT /F<P>0 10 Tf ET q 0.5 w 100 699 m 113.34 699 l S Q BT 1 0 0 1 100 700 Tm 10 TL (AB)Tj ET "},
    {"AllThreeDecorationsInOrder",
     [](DocContext* ctx) {
         helvetica10(ctx);
         text_end_object(ctx);
         param_set(ctx, "underline", "true");
         param_set(ctx, "overline", "true");
         param_set(ctx, "strikeout", "true");
         text_set_rise(ctx, 0);
         text_show_at(ctx, "AB", 100, 700);
     },
     "BT /F<P>0 10 Tf ET "
     "q 0.5 w 100 699 m 113.34 699 l S Q "
     "q 0.5 w 100 708.18 m 113.34 708.18 l S Q "
     "q 0.5 w 100 702.59 m 113.34 702.59 l S Q "
     "BT 1 0 0 1 100 700 Tm 10 TL (AB)Tj ET "},
    // Rise and a scaled matrix move the line and widen it (to 1, the width
    // already in force, so no "w").
    {"UnderlineWithRiseAndScaledMatrix",
     [](DocContext* ctx) {
         helvetica10(ctx);
         text_set_rise(ctx, 3);
         text_set_matrix(ctx, 2, 0, 0, 2, 0, 0);
         text_end_object(ctx);
         text_draw_underline(ctx, "AB", 0, 10, 10);
     },
     "BT /F<P>0 10 Tf 3 Ts 2 0 0 2 0 0 Tm ET q 10 14 m 36.68 14 l S Q "},
    {"NoDecorationForZeroWidth",
     [](DocContext* ctx) {
         helvetica10(ctx);
         text_set_horiz_scaling(ctx, 0);
         text_end_object(ctx);
         text_draw_underline(ctx, "AB", 2, 10, 10);
         text_draw_overline(ctx, "", 0, 10, 10);
         text_draw_strikeout(ctx, nullptr, 0, 10, 10);
     },
     "BT /F<P>0 10 Tf 0 Tz ET "},
    {"UnicodeCharacter",
     [](DocContext* ctx) {
         helvetica10(ctx);
         text_set_char_spacing(ctx, 1);
         text_show_unicode_char_at(ctx, 'A', 10, 20);
         text_show_unicode_char_at(ctx, ' ', 30, 20);
         EXPECT_EQ(text_state(ctx)->text_matrix[4], 10);
     },
     "BT /F<P>0 10 Tf 1 0 0 1 10 20 Tm 10 TL\n1 Tc\n(A)Tj\nET "},
    // The deepest graphics-state level has no room for the decoration's
    // save: the line is left out instead of undoing the caller's level.
    {"NoDecorationAtTheDeepestLevel",
     [](DocContext* ctx) {
         for (int i = 0; i < 9; ++i) gs_save(ctx);
         helvetica10(ctx);
         text_draw_underline(ctx, "AB", 0, 0, 0);
         EXPECT_EQ(ctx->draw.gstate_level, 9);
         for (int i = 0; i < 9; ++i) gs_restore(ctx);
     },
     "q q q q q q q q q BT /F<P>0 10 Tf ET Q Q Q Q Q Q Q Q Q "},
};

INSTANTIATE_TEST_SUITE_P(Goldens, ShowGolden, ::testing::ValuesIn(kShows),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A rotated text matrix: the position moves along the baseline, and zero
// scaling or a zero leading never put NaN or infinity into the stream.
TEST(Show, RotatedMatrixAndZeroValuesStayFinite) {
    std::string s = masked_page_content([](DocContext* ctx) {
        helvetica10(ctx);
        text_set_matrix(ctx, 0, 1, -1, 0, 100, 100);
        text_show(ctx, "AB");
        EXPECT_FLOAT_EQ(text_state(ctx)->text_matrix[4], 100);
        EXPECT_FLOAT_EQ(text_state(ctx)->text_matrix[5], 113.34f);
        // The next line starts one leading to the right of the line start
        // when the baseline points up, and "C" (7.22) moves it up.
        text_continue_line(ctx, "C");
        EXPECT_FLOAT_EQ(text_state(ctx)->line_matrix[4], 110);
        EXPECT_FLOAT_EQ(text_state(ctx)->line_matrix[5], 100);
        EXPECT_FLOAT_EQ(text_state(ctx)->text_matrix[4], 110);
        EXPECT_FLOAT_EQ(text_state(ctx)->text_matrix[5], 107.22f);
        param_set(ctx, "underline", "true");
        text_set_horiz_scaling(ctx, 0);
        text_set_leading(ctx, 0);
        text_show(ctx, "D");
        text_continue_line(ctx, "E");
        text_show_at(ctx, "F", 1e30f, 1e30f);
        text_show(ctx, "G");
    });
    EXPECT_EQ(s.find("nan"), std::string::npos) << s;
    EXPECT_EQ(s.find("inf"), std::string::npos) << s;
}

// A template is drawn like a page: its text object is closed before its
// stream ends, its font is among its resources, and its text state does not
// reach what follows.
TEST(ShowTemplate, TextInATemplate) {
    std::string pdf = writer_test::build([](DocContext* ctx) {
        int f = font(ctx, "Helvetica");
        int t = tmpl_begin(ctx, 100, 50);
        ASSERT_GE(t, 0);
        ASSERT_EQ(text_set_font(ctx, f, 9), 1);
        text_set_char_spacing(ctx, 2);
        text_show_at(ctx, "tmpl", 5, 10);
        tmpl_end(ctx);
        EXPECT_EQ(ctx->draw.text_open, 0);
        EXPECT_EQ(text_state(ctx)->font, -1);
        EXPECT_EQ(text_state(ctx)->char_spacing, 0);
    });
    EXPECT_NE(pdf.find("BT /F"), std::string::npos);
    EXPECT_NE(pdf.find(" 9 Tf 1 0 0 1 5 10 Tm 9 TL 2 Tc (tmpl)Tj ET \rendstream"), std::string::npos) << pdf;
    EXPECT_NE(pdf.find("/ProcSet[/PDF /Text]"), std::string::npos) << pdf;
}

// ---- files ----

TEST(ShowFile, QpdfPdftotextAndUnderlineRendering) {
    if (!folio_test::have_program("qpdf") || !folio_test::have_program("pdftotext") ||
        !folio_test::have_program("pdftoppm"))
        GTEST_SKIP() << "qpdf or poppler-utils missing";
    folio_test::TempDir dir;
    const std::string plain = dir.file("plain.pdf");
    const std::string lined = dir.file("underlined.pdf");
    for (const std::string& path : {plain, lined}) {
        DocContext* ctx = doc_new_file(path.c_str());
        ASSERT_NE(ctx, nullptr);
        doc_begin_page(ctx, 200, 200);
        int f = font(ctx, "Helvetica");
        ASSERT_EQ(text_set_font(ctx, f, 72), 1);
        if (path == lined) param_set(ctx, "underline", "true");
        text_show_at(ctx, "AB", 20, 100);
        param_set(ctx, "underline", "false");
        ASSERT_EQ(text_set_font(ctx, f, 12), 1);
        text_set_position(ctx, 20, 40);
        text_show(ctx, "Hello (folio)");
        text_continue_line(ctx, "second line");
        doc_end_page(ctx);
        ASSERT_EQ(doc_close(ctx), 1);
        doc_delete(ctx);
        std::string message;
        EXPECT_TRUE(folio_test::qpdf_check(path, &message)) << message;
    }
    folio_test::RunResult text = folio_test::run({"pdftotext", "-layout", lined, "-"});
    ASSERT_EQ(text.exit_code, 0);
    EXPECT_NE(text.out.find("AB"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Hello (folio)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("second line"), std::string::npos) << text.out;
    EXPECT_LT(text.out.find("Hello (folio)"), text.out.find("second line"));

    // At 72 dpi a pixel is a point.  The underline of 72-point Helvetica
    // lies 7.2 points below the baseline (y 100) and is 3.6 points thick:
    // y 91 to 94.6, rows 105 to 109 from the top of the 200-point page.
    auto dark_row = [](const std::string& ppm, int row, int x0, int x1) {
        const folio_test::Pnm p = folio_test::parse_pnm(ppm);
        if (p.width == 0) return -1;
        int dark = 0;
        for (int x = x0; x < x1 && x < p.width && row < p.height; ++x) {
            const size_t at = (size_t(row) * p.width + x) * 3;
            if (p.rgb[at] < 100 && p.rgb[at + 1] < 100) ++dark;
        }
        return dark;
    };
    const std::string with = folio_test::render_page_ppm(lined, 1, 72);
    const std::string without = folio_test::render_page_ppm(plain, 1, 72);
    ASSERT_FALSE(with.empty());
    ASSERT_FALSE(without.empty());
    // The line spans x 20 to 20 + 96.05.
    EXPECT_GE(dark_row(with, 107, 22, 114), 88);
    EXPECT_EQ(dark_row(without, 107, 22, 114), 0);
    EXPECT_EQ(dark_row(with, 112, 22, 114), 0);
    EXPECT_EQ(dark_row(with, 103, 22, 114), 0);
    EXPECT_EQ(dark_row(with, 107, 120, 190), 0);
}

}  // namespace
