// Paths: construction, arcs and circles in Bezier pieces, painting and
// clipping with the fill rule, and the path scope.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "content_test_util.h"
#include "engine/content/path.h"
#include "engine/core/param.h"

namespace {

using content_test::page_content;

// One golden case: the name becomes the test's suffix, the body draws on a page, and want is the
// exact content text that page_content returns for that body.
struct Case {
    const char* name;
    std::function<void(DocContext*)> body;
    const char* want;
};

class PathGolden : public ::testing::TestWithParam<Case> {};

// The whole text is compared, so a changed number format, spacing or operator in any case fails
// it.
TEST_P(PathGolden, WritesExactly) {
    const Case& c = GetParam();
    EXPECT_EQ(page_content(c.body), c.want);
}

// Each search restarts one character past the last hit, so overlapping matches count: count("aaa",
// "aa") is 2.
int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

const Case kCases[] = {
    {"Triangle",
     [](DocContext* ctx) {
         path_move_to(ctx, 10, 10);
         path_line_to(ctx, 50, 10);
         path_line_to(ctx, 30, 40.25f);
         path_close(ctx);
         path_stroke(ctx);
     },
     "10 10 m 50 10 l 30 40.25 l h S "},
    {"CurveShortForm",
     [](DocContext* ctx) {
         path_move_to(ctx, 0, 0);
         // The second control point equals the end point here, so the curve is written in the
         // short "y" form with only the first control point and the end; the next call differs and
         // gets "c".
         path_curve_to(ctx, 1, 1, 5, 5, 5, 5);
         path_curve_to(ctx, 1, 2, 3, 4, 5, 6);
         path_end(ctx);
     },
     "0 0 m 1 1 5 5 y 1 2 3 4 5 6 c n "},
    {"RectFillNonzero",
     [](DocContext* ctx) {
         path_rect(ctx, 1, 2, 3, 4);
         path_fill(ctx);
     },
     "1 2 3 4 re f "},
    {"EvenOddForms",
     [](DocContext* ctx) {
         // The even-odd rule turns fill, fill-and-stroke and close-fill-stroke into f*, B* and b*,
         // and clip into W*; clipping always ends the path with n.
         param_set(ctx, "fillrule", "evenodd");
         path_rect(ctx, 0, 0, 1, 1);
         path_fill(ctx);
         path_rect(ctx, 0, 0, 1, 1);
         path_fill_stroke(ctx);
         path_rect(ctx, 0, 0, 1, 1);
         path_close_fill_stroke(ctx);
         path_rect(ctx, 0, 0, 1, 1);
         path_clip(ctx);
     },
     "0 0 1 1 re f* 0 0 1 1 re B* 0 0 1 1 re b* 0 0 1 1 re W* n "},
    {"NonzeroForms",
     [](DocContext* ctx) {
         path_rect(ctx, 0, 0, 1, 1);
         path_fill_stroke(ctx);
         path_rect(ctx, 0, 0, 1, 1);
         path_close_fill_stroke(ctx);
         path_rect(ctx, 0, 0, 1, 1);
         path_close_stroke(ctx);
         path_rect(ctx, 0, 0, 1, 1);
         path_clip(ctx);
     },
     "0 0 1 1 re B 0 0 1 1 re b 0 0 1 1 re s 0 0 1 1 re W n "},
    {"PaintWithoutPathWritesNothing",
     [](DocContext* ctx) {
         // With no current path, painting, clipping and ending write nothing at all.
         path_fill(ctx);
         path_stroke(ctx);
         path_clip(ctx);
         path_end(ctx);
     },
     ""},
    {"CircleRadiusZero", [](DocContext* ctx) { path_circle(ctx, 5, 5, 0); path_end(ctx); },
     "5 5 m 5 5 5 5 y 5 5 5 5 y 5 5 5 5 y 5 5 5 5 y h n "},
    {"CircleNegativeRadius", [](DocContext* ctx) { path_circle(ctx, 5, 5, -1); path_end(ctx); }, ""},
    {"Circle",
     [](DocContext* ctx) {
         // The circle starts at (x + r, y) and goes counter-clockwise in four quarter curves: 100
         // + 10 x 0.5522848 = 105.522848, written as 105.5229.
         path_circle(ctx, 100, 100, 10);
         path_fill(ctx);
     },
     // k = 10 x 0.5522848, added in float arithmetic as the engine does.
     "110 100 m 110 105.5229 105.5229 110 100 110 c 94.4771 110 90 105.5229 90 100 c "
     "90 94.4771 94.4771 90 100 90 c 105.5229 90 110 94.4771 110 100 c h f "},
    {"ArcEqualAnglesWritesOnlyTheMove", [](DocContext* ctx) { path_arc_ccw(ctx, 0, 0, 10, 30, 30); path_end(ctx); },
     "8.6603 5 m n "},
    {"ArcQuarterCcw", [](DocContext* ctx) { path_arc_ccw(ctx, 0, 0, 10, 0, 90); path_end(ctx); },
     "10 0 m 10 5.5228 5.5228 10 0 10 c n "},
    {"SecondArcContinuesWithoutALine",
     [](DocContext* ctx) {
         // The second arc begins where the first ended, at (0, 10), so it adds only its curve and
         // no line.
         path_arc_ccw(ctx, 0, 0, 10, 0, 90);
         path_arc_ccw(ctx, 0, 0, 10, 90, 180);
         path_end(ctx);
     },
     "10 0 m 10 5.5228 5.5228 10 0 10 c -5.5228 10 -10 5.5228 -10 0 c n "},
    {"ArcInsidePathStartsWithALine",
     [](DocContext* ctx) {
         path_move_to(ctx, 0, 0);
         // An arc drawn after a move starts with a line from the current point (0, 0) to its own
         // start (10, 0).
         path_arc_ccw(ctx, 0, 0, 10, 0, 90);
         path_end(ctx);
     },
     "0 0 m 10 0 l 10 5.5228 5.5228 10 0 10 c n "},
};

// The case name is the parameter's name, so a failure names the failing case.
INSTANTIATE_TEST_SUITE_P(Operators, PathGolden, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Arcs are cut into pieces of at most 90 degrees; each piece ends at the
// angle the table names (checked through the end point of its curve).
struct ArcCase {
    // name is the test suffix; ccw picks the direction, start and end are angles in degrees, and
    // pieces counts the curves in either form.
    const char* name;
    bool ccw;
    float start, end;
    int pieces;
    const char* last_end;   // end point of the last curve, as written
};

class ArcPieces : public ::testing::TestWithParam<ArcCase> {};

// Each arc is drawn with radius 100 around the origin, so each end point is 100 x (cos, sin) of
// the end angle.
TEST_P(ArcPieces, CountAndEnd) {
    const ArcCase& c = GetParam();
    const std::string s = page_content([&](DocContext* ctx) {
        if (c.ccw) path_arc_ccw(ctx, 0, 0, 100, c.start, c.end);
        else path_arc_cw(ctx, 0, 0, 100, c.start, c.end);
        path_end(ctx);
    });
    // Pieces are counted as " c " or " y " operators, since one piece may take either form.
    EXPECT_EQ(count(s, " c ") + count(s, " y "), c.pieces) << s;
    const std::string tail = std::string(c.last_end) + " c n ";
    EXPECT_EQ(s.substr(s.size() - tail.size()), tail) << s;
}

// 10 to 5 counter-clockwise sweeps 355 degrees, which needs 4 pieces and ends at (99.6195,
// 8.7156); 0 to 90 clockwise sweeps 270 degrees in 3 pieces.
const ArcCase kArcs[] = {
    {"FullTurnCcw", true, 0, 360, 4, "100 0"},
    {"TenToFiveSweeps355", true, 10, 5, 4, "99.6195 8.7156"},
    {"CwZeroToNinetyIsThreeQuarters", false, 0, 90, 3, "0 100"},
    {"CwHalf", false, 180, 0, 2, "100 0"},
    // 1e9 degrees = 1,388,888 turns and 280 degrees: an even number of
    // turns is dropped, leaving 640 degrees in 8 pieces that end at 280.
    {"HugeSweepIsBounded", true, 0, 1.0e9f, 8, "17.3648 -98.4808"},
};

INSTANTIATE_TEST_SUITE_P(Arcs, ArcPieces, ::testing::ValuesIn(kArcs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Path, ScopeIsEnteredAndLeft) {
    writer_test::build([](DocContext* ctx) {
        doc_begin_page(ctx, 100, 100);
        // Moving to a point enters the path scope, currentx and currenty follow the last point,
        // and painting returns to the page scope.
        EXPECT_EQ(doc_scope(ctx), DOC_SCOPE_PAGE);
        path_move_to(ctx, 1, 1);
        EXPECT_EQ(doc_scope(ctx), DOC_SCOPE_PATH);
        EXPECT_FLOAT_EQ(param_get_value(ctx, "currentx", 0), 1);
        path_line_to(ctx, 7, 8);
        EXPECT_FLOAT_EQ(param_get_value(ctx, "currenty", 0), 8);
        path_stroke(ctx);
        EXPECT_EQ(doc_scope(ctx), DOC_SCOPE_PAGE);
        EXPECT_EQ(ctx->scope_index, 0);
        doc_end_page(ctx);
    });
}

// Ending a page with an open path writes n to discard it and leaves the document scope, so a
// further page can begin.
TEST(Path, PageEndedWithAnOpenPathEndsIt) {
    const std::string pdf = writer_test::build([](DocContext* ctx) {
        doc_begin_page(ctx, 100, 100);
        path_move_to(ctx, 1, 1);
        path_line_to(ctx, 2, 2);
        doc_end_page(ctx);
        EXPECT_EQ(ctx->scope_index, 0);
        EXPECT_EQ(doc_scope(ctx), DOC_SCOPE_DOCUMENT);
        EXPECT_EQ(doc_begin_page(ctx, 100, 100), 1);
        doc_end_page(ctx);
    });
    EXPECT_EQ(content_test::first_stream(pdf), "1 1 m 2 2 l n ");
    writer_test::Parsed p = writer_test::parse(pdf);
    // The file must still parse as a whole after the discarded path.
    EXPECT_TRUE(p.ok) << p.error;
}

// text_open is set by hand to act as an open text object; beginning the path writes ET first, so
// the rectangle falls outside BT ... ET.
TEST(Path, BeginningAPathClosesTheTextObject) {
    const std::string s = page_content([](DocContext* ctx) {
        out_puts(ctx, "BT ");
        ctx->draw.text_open = 1;
        path_rect(ctx, 0, 0, 1, 1);
        path_fill(ctx);
    });
    EXPECT_EQ(s, "BT ET 0 0 1 1 re f ");
}

}  // namespace
