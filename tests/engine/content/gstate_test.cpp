// Graphics-state stack, matrices and line settings: the operators each call
// writes into the page's content stream.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "content_test_util.h"
#include "engine/content/content.h"
#include "engine/content/gstate.h"
#include "engine/core/param.h"

namespace {

using content_test::page_content;

// One golden case: name becomes the test name, body runs on an open 200 x 200 page, and want is
// the exact content stream.
struct Case {
    const char* name;
    std::function<void(DocContext*)> body;
    const char* want;
};

class GstateGolden : public ::testing::TestWithParam<Case> {};

TEST_P(GstateGolden, WritesExactly) {
    const Case& c = GetParam();
    EXPECT_EQ(page_content(c.body), c.want);
}

// Nine dash values, one more than gs_set_dash_array writes, so the ninth is dropped.
const float kNine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
// The -2 makes gs_set_dash_array refuse the whole array.
const float kNegative[3] = {1, -2, 3};

const Case kCases[] = {
    {"TenSavesWriteNine", [](DocContext* ctx) { for (int i = 0; i < 10; ++i) gs_save(ctx); },
     "q q q q q q q q q "},
    {"RestoreAtPageStartWritesNothing", [](DocContext* ctx) { gs_restore(ctx); }, ""},
    {"SaveRestore", [](DocContext* ctx) { gs_save(ctx); gs_restore(ctx); gs_restore(ctx); }, "q Q "},
    {"IdentityOperationsWriteNothing",
     [](DocContext* ctx) {
         // Each call here leaves the matrix as it was, so no cm is written.
         gs_translate(ctx, 0, 0);
         gs_scale(ctx, 1, 1);
         gs_rotate(ctx, 0);
         gs_concat(ctx, 1, 0, 0, 1, 0, 0);
         gs_skew(ctx, 0, 0);
     },
     ""},
    {"Translate", [](DocContext* ctx) { gs_translate(ctx, 10, 20.5f); }, "1 0 0 1 10 20.5 cm "},
    {"Scale", [](DocContext* ctx) { gs_scale(ctx, 2, 0.5f); }, "2 0 0 0.5 0 0 cm "},
    {"Rotate90", [](DocContext* ctx) { gs_rotate(ctx, 90); }, "0 1 -1 0 0 0 cm "},
    {"Skew45", [](DocContext* ctx) { gs_skew(ctx, 45, 45); }, "1 1 1 1 0 0 cm "},
    {"SkewRefused",
     [](DocContext* ctx) {
         // 90 and -270 have no finite tangent, and 400 is refused as well; none of the three calls
         // writes anything.
         gs_skew(ctx, 90, 0);
         gs_skew(ctx, 0, 400);
         gs_skew(ctx, -270, 10);
     },
     ""},
    {"ScaleZeroThenSetMatrixWritesOnlyTheScale",
     [](DocContext* ctx) {
         // The zero scale makes the matrix singular, and since gs_set_matrix and gs_init must undo
         // the current matrix first, neither writes anything after it.
         gs_scale(ctx, 0, 1);
         gs_set_matrix(ctx, 1, 0, 0, 1, 5, 5);
         gs_init(ctx);
     },
     "0 0 0 1 0 0 cm "},
    {"SetMatrixUndoesTheCtmFirst",
     [](DocContext* ctx) {
         // The current scale of 2 is undone by its inverse 0.5 before the new matrix is
         // concatenated.
         gs_scale(ctx, 2, 2);
         gs_set_matrix(ctx, 1, 0, 0, 1, 5, 5);
     },
     "2 0 0 2 0 0 cm 0.5 0 0 0.5 0 0 cm 1 0 0 1 5 5 cm "},
    {"InitAfterTranslateUndoesIt",
     [](DocContext* ctx) {
         // gs_init writes width 1 back before the inverse translation by -10, -10.
         gs_translate(ctx, 10, 10);
         gs_set_line_width(ctx, 3);
         gs_init(ctx);
     },
     "1 0 0 1 10 10 cm 3 w 1 w 1 0 0 1 -10 -10 cm "},
    {"LineSettingsOnlyOnChange",
     [](DocContext* ctx) {
         // Width 1 and miter limit 10 write nothing, so they equal the starting values, and a
         // repeated value writes nothing; flatness 1 is written once.
         gs_set_line_width(ctx, 1);
         gs_set_line_width(ctx, 2);
         gs_set_line_width(ctx, 2);
         gs_set_line_cap(ctx, 1);
         gs_set_line_cap(ctx, 1);
         gs_set_line_join(ctx, 2);
         gs_set_miter_limit(ctx, 10);
         gs_set_miter_limit(ctx, 4);
         gs_set_flatness(ctx, 1);
         gs_set_flatness(ctx, 1);
     },
     "2 w 1 J 2 j 4 M 1 i "},
    {"LineSettingsOutOfRangeIgnored",
     [](DocContext* ctx) {
         // Join 3 or -1, cap 3, width 0 or below, miter limit below 1 and flatness 101 or -1 are
         // all ignored.
         gs_set_line_join(ctx, 3);
         gs_set_line_join(ctx, -1);
         gs_set_line_cap(ctx, 3);
         gs_set_line_width(ctx, 0);
         gs_set_line_width(ctx, -1);
         gs_set_miter_limit(ctx, 0.5f);
         gs_set_flatness(ctx, 101);
         gs_set_flatness(ctx, -1);
     },
     ""},
    {"DashOnFreshPageWritesNothing", [](DocContext* ctx) { gs_set_dash(ctx, 0, 0); }, ""},
    {"DashThenSolid",
     [](DocContext* ctx) {
         // Dash 0 0 returns to solid once as "[] 0 d"; the repeat writes nothing, and a negative
         // length is refused.
         gs_set_dash(ctx, 3, 2);
         gs_set_dash(ctx, 0, 0);
         gs_set_dash(ctx, 0, 0);
         gs_set_dash(ctx, -1, 2);
     },
     "[3 2] 0 d [] 0 d "},
    {"DashArrayNineValuesWritesEight", [](DocContext* ctx) { gs_set_dash_array(ctx, kNine, 9); },
     "[1 2 3 4 5 6 7 8 ] 0 d "},
    {"DashArrayOneValueIsSolid", [](DocContext* ctx) { gs_set_dash_array(ctx, kNine, 1); }, "[] 0 d "},
    {"DashArrayNegativeOrNull",
     [](DocContext* ctx) {
         // A negative element, a null array and a negative count each write nothing.
         gs_set_dash_array(ctx, kNegative, 3);
         gs_set_dash_array(ctx, nullptr, 3);
         gs_set_dash_array(ctx, kNine, -2);
     },
     ""},
    {"RestoreBringsBackTheLowerLevelsSettings",
     [](DocContext* ctx) {
         // gs_restore brings back level 0's width of 2, so setting 2 again writes nothing, while 5
         // is written again after Q.
         gs_set_line_width(ctx, 2);
         gs_save(ctx);
         gs_set_line_width(ctx, 5);
         gs_restore(ctx);
         gs_set_line_width(ctx, 2);  // level 0 still has 2: nothing
         gs_set_line_width(ctx, 5);
     },
     "2 w q 5 w Q 5 w "},
    {"ResetParamsWritesOnlyChanges",
     [](DocContext* ctx) {
         gs_set_line_width(ctx, 4);
         gs_set_dash(ctx, 1, 1);
         gs_set_flatness(ctx, 5);
         // gs_reset_params writes 1 w, [] 0 d and 1 i, only for the three settings changed here.
         gs_reset_params(ctx);
     },
     "4 w [1 1] 0 d 5 i 1 w [] 0 d 1 i "},
    {"SaveInsideTextObjectClosesIt",
     [](DocContext* ctx) {
         // With a text object marked open, gs_save writes ET before q, so the width that follows
         // lands outside the text object.
         out_puts(ctx, "BT ");
         ctx->draw.text_open = 1;
         gs_save(ctx);
         gs_set_line_width(ctx, 2);
     },
     "BT ET q 2 w "},
    {"LineWidthInsideTextObjectKeepsIt",
     [](DocContext* ctx) {
         out_puts(ctx, "BT ");
         ctx->draw.text_open = 1;
         // A line width alone leaves the text object open: 2 w is written inside it and ET
         // follows.
         gs_set_line_width(ctx, 2);
     },
     "BT 2 w ET "},
};

INSTANTIATE_TEST_SUITE_P(Operators, GstateGolden, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Gstate, MatrixInverseAndProduct) {
    float m[6] = {2, 0, 0, 4, 10, 20};
    float inv[6];
    // The inverse of a 2 by 4 scale with a 10, 20 offset is a 0.5 by 0.25 scale with a -5, -5
    // offset; gs_matrix_invert returns 1 for it.
    ASSERT_EQ(gs_matrix_invert(nullptr, inv, m), 1);
    float n[6] = {m[0], m[1], m[2], m[3], m[4], m[5]};
    gs_matrix_multiply(inv, n);  // inv x m = identity
    EXPECT_TRUE(gs_matrix_is_identity(n));
    // Its determinant is 1 * 4 - 2 * 2 = 0, so gs_matrix_invert returns 0 and leaves the output
    // array unwritten.
    const float flat[6] = {1, 2, 2, 4, 0, 0};
    float untouched[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(gs_matrix_invert(nullptr, untouched, flat), 0);
    EXPECT_EQ(untouched[0], 7);
}

TEST(Gstate, FillRuleSetBeforeThePageIsBackToWindingOnIt) {
    DocContext* seen = nullptr;
    int rule = -1;
    writer_test::build([&](DocContext* ctx) {
        // Set before any page, the rule reads 1; doc_begin_page puts it back to 0, the winding
        // rule.
        param_set(ctx, "fillrule", "evenodd");
        EXPECT_EQ(ctx->fill_rule, 1);
        doc_begin_page(ctx, 100, 100);
        rule = ctx->fill_rule;
        seen = ctx;
        doc_end_page(ctx);
    });
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(rule, 0);
}

TEST(Gstate, OperatorsOutsideAPageWriteNothing) {
    const std::string pdf = writer_test::build([](DocContext* ctx) {
        // Calls made before doc_begin_page are dropped: no cm or q reaches the file, and the page
        // starts at level 0.
        gs_save(ctx);
        gs_translate(ctx, 5, 5);
        gs_set_line_width(ctx, 3);
        doc_begin_page(ctx, 100, 100);
        EXPECT_EQ(ctx->draw.gstate_level, 0);
        doc_end_page(ctx);
    });
    EXPECT_EQ(pdf.find(" cm "), std::string::npos);
    EXPECT_EQ(pdf.find("q "), std::string::npos);
    std::string message;
    writer_test::Parsed p = writer_test::parse(pdf);
    EXPECT_TRUE(p.ok) << p.error;
}

TEST(Gstate, NullDocumentIsIgnored) {
    // A null document makes every call return without effect; the test passes by not crashing.
    gs_save(nullptr);
    gs_restore(nullptr);
    gs_translate(nullptr, 1, 1);
    gs_set_dash_array(nullptr, kNine, 3);
    gs_init(nullptr);
    SUCCEED();
}

}  // namespace

namespace {

TEST(Gstate, SaveCopiesTheTextStateAndRestoreBringsItBack) {
    writer_test::build([](DocContext* ctx) {
        doc_begin_page(ctx, 100, 100);
        // The value 2 is copied into the saved level, and the 5 set there is undone by gs_restore.
        param_set_value(ctx, "charspacing", 2);
        gs_save(ctx);
        EXPECT_FLOAT_EQ(param_get_value(ctx, "charspacing", 0), 2);   // copied up
        param_set_value(ctx, "charspacing", 5);
        gs_restore(ctx);
        EXPECT_FLOAT_EQ(param_get_value(ctx, "charspacing", 0), 2);
        doc_end_page(ctx);
    });
}

}  // namespace
