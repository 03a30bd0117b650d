// Colours: device operators written only on change, per graphics-state
// level; spot colours as Separation objects named in the resources of the
// pages that use them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "content_test_util.h"
#include "engine/content/color.h"
#include "engine/content/gstate.h"

namespace {

using content_test::page_content;

// One golden case: the body runs on an open page and want is the exact content stream it must
// produce.
struct Case {
    const char* name;
    std::function<void(DocContext*)> body;
    const char* want;
};

class ColorGolden : public ::testing::TestWithParam<Case> {};

// page_content returns the page's content stream text, so any operator written more or less than
// expected fails the match.
TEST_P(ColorGolden, WritesExactly) {
    const Case& c = GetParam();
    EXPECT_EQ(page_content(c.body), c.want);
}

// From these cases: equal RGB components are written as gray ("g"), and a fill equal to the
// current one writes nothing. 1.00001 is accepted and written as 1, while 1.0001, -0.1 and 2 are
// ignored entirely. A fresh page is black, so black writes nothing.
const Case kCases[] = {
    {"EqualRgbIsGray", [](DocContext* ctx) { color_set(ctx, "fill", "rgb", 0.5f, 0.5f, 0.5f, 0); }, "0.5 g "},
    {"SameFillTwiceWrittenOnce",
     [](DocContext* ctx) {
         // The second identical call finds the same fill already current and writes nothing.
         color_set_rgb_fill(ctx, 1, 0, 0);
         color_set_rgb_fill(ctx, 1, 0, 0);
     },
     "1 0 0 rg "},
    {"ComponentJustAboveOneAccepted", [](DocContext* ctx) { color_set(ctx, "fill", "gray", 1.00001f, 0, 0, 0); },
     "1 g "},
    {"ComponentOutOfRangeIgnored",
     [](DocContext* ctx) {
         // None of the three calls changes state, so the expected stream is empty.
         color_set(ctx, "fill", "gray", 1.0001f, 0, 0, 0);
         color_set(ctx, "fill", "rgb", 0, -0.1f, 0, 0);
         color_set(ctx, "fill", "cmyk", 0, 0, 0, 2);
     },
     ""},
    {"BothBlackOnFreshPageWritesNothing", [](DocContext* ctx) { color_set_gray_both(ctx, 0); }, ""},
    {"BothWhiteWritesFillThenStroke", [](DocContext* ctx) { color_set_gray_both(ctx, 1); }, "1 g 1 G "},
    {"Cmyk", [](DocContext* ctx) { color_set(ctx, "both", "cmyk", 0.1f, 0.2f, 0.3f, 0.4f); },
     "0.1 0.2 0.3 0.4 k 0.1 0.2 0.3 0.4 K "},
    {"RgbStroke", [](DocContext* ctx) { color_set_rgb_stroke(ctx, 0, 0.25f, 1); }, "0 0.25 1 RG "},
    {"UnknownTypeOrSpaceDoesNothing",
     [](DocContext* ctx) {
         // Type and space are matched exactly in lowercase; empty or null names are ignored, as is
         // spot index 3 when no spot colour has been made.
         color_set(ctx, "Fill", "gray", 1, 0, 0, 0);
         color_set(ctx, "fill", "Gray", 1, 0, 0, 0);
         color_set(ctx, "", "gray", 1, 0, 0, 0);
         color_set(ctx, nullptr, "gray", 1, 0, 0, 0);
         color_set(ctx, "fill", nullptr, 1, 0, 0, 0);
         color_set(ctx, "fill", "spot", 3, 1, 0, 0);  // no such spot colour
     },
     ""},
    {"RestoreBringsBackTheColour",
     [](DocContext* ctx) {
         // The remembered colour belongs to the save level. After Q, level 0's 0.5 is current
         // again, so setting 0.5 writes nothing and setting 1 writes "1 g" again.
         color_set_gray_fill(ctx, 0.5f);
         gs_save(ctx);
         color_set_gray_fill(ctx, 1);
         gs_restore(ctx);
         color_set_gray_fill(ctx, 0.5f);  // level 0 still has 0.5
         color_set_gray_fill(ctx, 1);
     },
     "0.5 g q 1 g Q 1 g "},
    {"InitSetsBlack",
     [](DocContext* ctx) {
         // gs_init writes black fill and stroke even though red was set, so later black settings
         // are skipped correctly.
         color_set_rgb_both(ctx, 1, 0, 0);
         gs_init(ctx);
     },
     "1 0 0 rg 1 0 0 RG 0 g 0 G "},
};

// Each test is named after its Case::name.
INSTANTIATE_TEST_SUITE_P(Operators, ColorGolden, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A colour set before any page does not carry into the page: the page starts black, so black
// writes nothing and red is then written.
TEST(Color, DocumentScopeRemembersButPageStartsBlack) {
    const std::string pdf = writer_test::build([](DocContext* ctx) {
        color_set(ctx, "fill", "rgb", 1, 0, 0, 0);
        doc_begin_page(ctx, 100, 100);
        color_set_gray_fill(ctx, 0);   // already black: nothing
        color_set_rgb_fill(ctx, 1, 0, 0);
        doc_end_page(ctx);
    });
    EXPECT_EQ(content_test::first_stream(pdf), "1 0 0 rg ");
}

// The spot colour's object, found through the page's resources.
struct SpotFile {
    std::string pdf;
    writer_test::Parsed parsed;
    std::string prefix;
};

SpotFile spot_file(const std::function<void(DocContext*)>& body) {
    SpotFile f;
    f.pdf = writer_test::build([&](DocContext* ctx) {
        f.prefix = ctx->prefix_letters;
        body(ctx);
    });
    f.parsed = writer_test::parse(f.pdf);
    return f;
}

// The spot colour takes the current fill, red, as its alternate, and gets index 0. A repeated
// identical spot fill is written once, and a stroke uses CS/SCN with tint 1.
TEST(Color, SpotFromRgbIsASeparationWithThatAlternate) {
    int index = -9;
    SpotFile f = spot_file([&](DocContext* ctx) {
        doc_begin_page(ctx, 100, 100);
        color_set_rgb_fill(ctx, 1, 0, 0);
        index = color_make_spot(ctx, "Brand Red", 0);
        color_set(ctx, "fill", "spot", float(index), 0.5f, 0, 0);
        color_set(ctx, "fill", "spot", float(index), 0.5f, 0, 0);
        color_set(ctx, "stroke", "spot", float(index), 1, 0, 0);
        doc_end_page(ctx);
    });
    ASSERT_EQ(index, 0);
    ASSERT_TRUE(f.parsed.ok) << f.parsed.error;
    EXPECT_EQ(content_test::first_stream(f.pdf),
              "1 0 0 rg /CS" + f.prefix + "0 cs 0.5 scn /CS" + f.prefix + "0 CS 1 SCN ");
    const std::string key = "/ColorSpace <</CS" + f.prefix + "0 ";
    // The spot's object number is read from the page's /ColorSpace entry for that resource name.
    const long obj = writer_test::number_after(f.pdf, key);
    ASSERT_GT(obj, 0) << f.pdf;
    // Tint 0 is no colour (white), tint 1 the alternate.
    EXPECT_EQ(f.parsed.obj(obj), std::to_string(obj) +
                                     " 0 obj [/Separation/Brand#20Red /DeviceRGB<< /Range[0 1 0 1 0 1] "
                                     "/C0[1 1 1] /C1[1 0 0] /FunctionType 2 /Domain[0 1] /N 1 >> ] endobj");
}

// A gray current fill gives a one-component alternate and CMYK a four-component one, with C0 as no
// ink and C1 as the current colour.
TEST(Color, SpotAlternatesOfEachDeviceSpace) {
    struct Alt {
        std::function<void(DocContext*)> set;
        const char* want;
    };
    const Alt alts[] = {
        {[](DocContext* ctx) { color_set_gray_fill(ctx, 0.25f); },
         "/DeviceGray<< /Range[0 1] /C0[1] /C1[0.25] "},
        {[](DocContext* ctx) { color_set(ctx, "fill", "cmyk", 1, 0, 0, 0.5f); },
         "/DeviceCMYK<< /Range[0 1 0 1 0 1 0 1] /C0[0 0 0 0] /C1[1 0 0 0.5] "},
    };
    for (const Alt& a : alts) {
        SpotFile f = spot_file([&](DocContext* ctx) {
            doc_begin_page(ctx, 100, 100);
            a.set(ctx);
            EXPECT_EQ(color_make_spot(ctx, "S", 0), 0);
            doc_end_page(ctx);
        });
        EXPECT_NE(f.pdf.find(std::string("[/Separation/S ") + a.want), std::string::npos) << f.pdf;
    }
}

// The third argument is the number of name bytes used. "ab" with 1 makes "a" and still returns
// index 0, while a zero byte within the used bytes is refused. Once the fill is itself a spot
// colour, no new spot can be made from it.
TEST(Color, SpotRefusals) {
    writer_test::build([](DocContext* ctx) {
        doc_begin_page(ctx, 100, 100);
        EXPECT_EQ(color_make_spot(ctx, nullptr, 0), -1);
        EXPECT_EQ(color_make_spot(ctx, "", 0), -1);
        EXPECT_EQ(color_make_spot(ctx, "abc", -1), -1);
        EXPECT_EQ(color_make_spot(ctx, "a\0b", 3), -1);   // a zero byte cannot be named
        EXPECT_EQ(color_make_spot(ctx, "ab", 1), 0);       // only "a"
        color_set(ctx, "fill", "spot", 0, 1, 0, 0);
        EXPECT_EQ(color_make_spot(ctx, "again", 0), -1);  // fill is a spot colour
        doc_end_page(ctx);
    });
}

// A spot colour made before any page, with a name holding '(', ')' and '/' that are written as
// #28, #29 and #2F. Three pages follow, and only the second uses it.
TEST(Color, SpotNamedOnlyInThePagesThatUseIt) {
    std::string prefix;
    const std::string pdf = writer_test::build([&](DocContext* ctx) {
        prefix = ctx->prefix_letters;
        color_set_rgb_fill(ctx, 0, 0, 1);
        const int spot = color_make_spot(ctx, "Blue(1)/x", 0);  // made in document scope
        EXPECT_EQ(spot, 0);
        for (int page = 0; page < 3; ++page) {
            doc_begin_page(ctx, 100, 100);
            if (page == 1) color_set(ctx, "fill", "spot", float(spot), 1, 0, 0);
            doc_end_page(ctx);
        }
    });
    writer_test::Parsed p = writer_test::parse(pdf);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_NE(pdf.find("[/Separation/Blue#281#29#2Fx "), std::string::npos);
    // Named by the first page (the space was made before it) and by the
    // second (which used it), not by the third.
    std::vector<size_t> named;
    // Records the position of each /ColorSpace key; there must be exactly two.
    for (size_t at = pdf.find("/ColorSpace"); at != std::string::npos; at = pdf.find("/ColorSpace", at + 1))
        named.push_back(at);
    ASSERT_EQ(named.size(), 2u) << pdf;
    const size_t use = pdf.find("/CS" + prefix + "0 cs 1 scn ");
    ASSERT_NE(use, std::string::npos);
    // One naming comes before the second page's content stream and one after it, matching the
    // first and second pages' resources in the expected order.
    EXPECT_LT(named[0], use);
    EXPECT_GT(named[1], use);
}

}  // namespace
