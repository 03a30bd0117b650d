// Text stamps, page-building text, text boxes and the text measurers: line
// breaks and alignment read back with `pdftotext -bbox`, the shown strings
// and operators read from the (uncompressed) content streams, link
// rectangles from the annotation objects, every file checked with qpdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "engine/content/content.h"
#include "engine/content/content_test_util.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/reader/driver.h"
#include "engine/reader/job.h"
#include "engine/reader/rewrite.h"
#include "engine/stamp/stamp.h"
#include "engine/stamp/stamp_macros.h"
#include "engine/stamp/stamp_text.h"
#include "support/test_support.h"

#include <zlib.h>

namespace {

using folio_test::TempDir;

constexpr uint32_t kBlack = 0x000000;

using content_test::Job;

using Word = folio_test::PageWord;

// The words of one page as pdftotext -bbox gives them (y down from the top).
std::vector<Word> words_of(const std::string& path, int page) { return folio_test::page_words(path, page); }

// Words grouped into lines by their top edge, top to bottom.
struct TextLine {
    // The left and right edges of the line's words and the top edge shared by them; y0 stays the
    // top of the line's first word and is never updated as more words join.
    double x0, x1, y0;
    std::string text;
};
// Builds lines in pdftotext's word order. A word whose top lies within 1 point of an existing
// line's top joins it: its text is appended after one blank and the line's left and right edges
// widen to cover it. Any other word starts a new line. For example, words at tops 100, 100.4 and
// 112 give two lines, the first holding the first two words.
std::vector<TextLine> lines_of(const std::vector<Word>& words) {
    std::vector<TextLine> lines;
    for (const Word& w : words) {
        // The 1 point tolerance is checked against each line's stored top only, so line tops end
        // up at least 1 point apart from each other.
        auto it = std::find_if(lines.begin(), lines.end(), [&](const TextLine& l) { return std::fabs(l.y0 - w.y_min) < 1; });
        if (it == lines.end()) {
            lines.push_back({w.x_min, w.x_max, w.y_min, w.text});
        } else {
            it->x0 = std::min(it->x0, w.x_min);
            it->x1 = std::max(it->x1, w.x_max);
            it->text += " " + w.text;
        }
    }
    // Because no two line tops are equal, sorting by top gives a single order from the top of the
    // page downwards.
    std::sort(lines.begin(), lines.end(), [](const TextLine& a, const TextLine& b) { return a.y0 < b.y0; });
    return lines;
}

// Reduces lines to their texts so that whole expected line lists can be compared with one
// EXPECT_EQ.
std::vector<std::string> line_texts(const std::vector<TextLine>& lines) {
    std::vector<std::string> out;
    for (const TextLine& l : lines) out.push_back(l.text);
    return out;
}

// Strings shown with "Tj" in the file's content streams, in order.
std::vector<std::string> shown_strings(const std::string& pdf) {
    // Each match's first group is the string as written between the parentheses, with its escapes
    // left in place. An empty "()" also matches, so a line that is shown as an empty string would
    // appear here as "".
    std::vector<std::string> out;
    // The inner part accepts any character other than a parenthesis or backslash, or else a
    // backslash followed by one character. The optional blank before Tj covers both spacings of
    // the operator.
    static const std::regex tj_re(R"(\(((?:[^()\\]|\\.)*)\) ?Tj)");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), tj_re); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

// The /Rect of every annotation object of the file.
std::vector<std::vector<double>> link_rects(const std::string& pdf) {
    std::vector<std::vector<double>> out;
    // Matches every /Rect in the file text, whatever object holds it. It takes four numbers, each
    // with an optional sign and decimals, separated by single blanks, with optional blanks inside
    // the brackets.
    static const std::regex rect_re(R"(/Rect ?\[ ?([0-9.\-]+) ([0-9.\-]+) ([0-9.\-]+) ([0-9.\-]+) ?\])");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), rect_re); it != std::sregex_iterator(); ++it)
        out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    return out;
}

// Uses EXPECT rather than ASSERT, so a file that fails qpdf still lets the rest of the test run,
// and qpdf's message is printed with the failure.
void expect_checked(const std::string& path) {
    std::string message;
    EXPECT_TRUE(folio_test::qpdf_check(path, &message)) << message;
}

// Sets the job's text font (a base-14 code) and size.
void set_font(int handle, int code, int size) { ASSERT_EQ(job_set_option(handle, 106, code, size, nullptr, nullptr), 1); }

// The base-14 codes that the tests pass to option 106 and, as the first value, to job values 250
// and 251.
constexpr int kHelvetica = 300;
constexpr int kCourier = 200;

// One text stamp drawn on one 594 x 792 page of a new file.
std::string stamp_file(const std::string& path, int x, int y, int width, int height, const char* text,
                       uint32_t flags, const char* font, int size, int rotation = 0, int outline = 0,
                       int link_kind = 0, const char* target = nullptr, int link_page = 0) {
    // The Job owns the document. If it has no context the helper records the failure and returns
    // an empty string, so callers searching it find nothing.
    Job job(path);
    EXPECT_NE(job.ctx, nullptr);
    if (!job.ctx) return {};
    // stamp_render_text needs an open page, so one of the size used throughout is begun first.
    EXPECT_EQ(doc_begin_page(job.ctx, 594, 792), 1);
    // Offsets, layer and background arguments are all zero here, so only the box, text, flags,
    // font, rotation, outline and link vary between callers.
    EXPECT_EQ(stamp_render_text(job.ctx, x, y, width, height, text, kBlack, flags, 0, 0, rotation, 0, outline, font,
                                size, link_kind, target, link_page),
              1);
    doc_end_page(job.ctx);
    // Returns the finished file's text, which callers search for operators and link rectangles.
    return job.finish();
}

// ---- text boxes: breaks and alignment ------------------------------------------

struct BoxCase {
    // One text-box case: the text, the box width and flags, and the lines pdftotext is expected to
    // read, from the top down.
    const char* name;
    const char* text;
    int32_t width;
    uint32_t flags;
    std::vector<std::string> lines;
};

// The text box drops the blank at a wrap, and a word wider than the box keeps its first 10
// characters. The rest of that word is dropped rather than carried to the next line.
TEST(StampTextBox, BreaksLinesAsPdftotextReadsThem) {
    if (!folio_test::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    // Courier 10: every character is 6 points wide.
    const std::vector<BoxCase> cases = {
        {"wrap at blanks", "one two three four five", 60, STAMP_TEXT_WRAP, {"one two", "three four", "five"}},
        {"line feeds", "first\nsecond\nthird", 300, 0, {"first", "second", "third"}},
        {"no wrap cuts inside words", "abcdefghijklmnop", 60, 0, {"abcdefghij", "klmnop"}},
        {"blanks at a cut are skipped", "abcdefghij   klm", 60, 0, {"abcdefghij", "klm"}},
        {"a word wider than the box keeps what fits", "abcdefghijklmnop end", 60, STAMP_TEXT_WRAP,
         {"abcdefghij", "end"}},
        {"the dropped rest of a word ends its line", "abcdefghijklmnop\nnext", 60, STAMP_TEXT_WRAP,
         {"abcdefghij", "next"}},
    };
    // Each case writes its own file in its own directory, so no page or option is carried over
    // between cases.
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Job job(dir.file("box.pdf"));
        set_font(job.handle, kCourier, 10);
        // A height of 400 is enough for every case, so only the width decides the breaks.
        int32_t w = c.width, h = 400;
        // The box's top left corner is at (100, 100), measured downwards from the top. With no
        // background no rectangle is drawn, so pdftotext sees only the text.
        ASSERT_EQ(stamp_draw_text_box(job.handle, 100, 100, &w, &h, c.text, kBlack, STAMP_NO_BACKGROUND, c.flags), 1);
        job.finish();
        expect_checked(job.path);
        const auto lines = lines_of(words_of(job.path, 1));
        EXPECT_EQ(line_texts(lines), c.lines);
        // Left-aligned lines start at the box's left edge, and no line may run past the box's
        // right edge.
        for (const TextLine& l : lines) {
            EXPECT_NEAR(l.x0, 100, 0.5) << l.text;
            EXPECT_LE(l.x1, 100 + c.width + 0.5) << l.text;
        }
    }
}

// One alignment case: the flags and the box's left edge and width; the same two lines are drawn in
// every case.
struct AlignCase {
    const char* name;
    uint32_t flags;
    int32_t box_x, box_width;
};

// Centring and right alignment pad the line with whole blanks, so a line can fall short of its
// exact place by up to one blank's width.
TEST(StampTextBox, AlignsLinesLeftCentredAndRight) {
    if (!folio_test::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    // Helvetica 12: a blank is 3.336 points wide, so padding places a line
    // within one blank of the exact place.
    const double blank = 3.336;
    // The last case sets both flags in a box from 50 to 450. The checks below test the centre flag
    // first, so that case is checked as centred.
    const std::vector<AlignCase> cases = {
        {"left", 0, 100, 300},
        {"centred", STAMP_TEXT_CENTRE, 100, 300},
        {"right", STAMP_TEXT_RIGHT, 100, 300},
        {"centre wins over right", STAMP_TEXT_CENTRE | STAMP_TEXT_RIGHT, 50, 400},
    };
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Job job(dir.file("align.pdf"));
        set_font(job.handle, kHelvetica, 12);
        int32_t w = c.box_width, h = 200;
        // Both lines fit in 300 points without wrapping, so exactly two lines are expected.
        ASSERT_EQ(stamp_draw_text_box(job.handle, c.box_x, 100, &w, &h, "Short\nA somewhat longer line", kBlack,
                                      STAMP_NO_BACKGROUND, c.flags),
                  1);
        job.finish();
        expect_checked(job.path);
        const auto lines = lines_of(words_of(job.path, 1));
        ASSERT_EQ(lines.size(), 2u);
        const double left = c.box_x, right = c.box_x + c.box_width, middle = (left + right) / 2;
        for (const TextLine& l : lines) {
            // A centred line's middle may lie up to one blank (plus 1 point of tolerance) left of
            // the box's middle, never more than 0.5 to the right of it.
            if (c.flags & STAMP_TEXT_CENTRE) {
                const double centre = (l.x0 + l.x1) / 2;
                EXPECT_LE(centre, middle + 0.5) << l.text;
                EXPECT_GT(centre, middle - blank - 1) << l.text;
            } else if (c.flags & STAMP_TEXT_RIGHT) {
                // A right-aligned line ends at most 1 point past the box's right edge and no more
                // than one blank plus 1 point short of it.
                EXPECT_LE(l.x1, right + 1) << l.text;
                EXPECT_GT(l.x1, right - blank - 1) << l.text;
            } else {
                EXPECT_NEAR(l.x0, left, 0.5) << l.text;
            }
        }
    }
}

// With the grow flag, the box is widened to the longest line and given two lines' height. That
// height, (10 + 4) x 2 = 28, follows the same rule as the measuring tests.
TEST(StampTextBox, GrowsToTheTextAndCentresInTheGrownBox) {
    TempDir dir;
    Job job(dir.file("grow.pdf"));
    set_font(job.handle, kCourier, 10);
    // Lines of 60 and 180 points in a box of 100 x 10: the box grows to 180
    // wide and (10 + 4) x 2 high; the short line is centred in 180.
    int32_t w = 100, h = 10;
    // The second line has 30 characters, which at 6 points each is 180 points; the first has 10,
    // which is 60 points.
    ASSERT_EQ(stamp_draw_text_box(job.handle, 100, 100, &w, &h, "abcdefghij\nabcdefghijklmnopqrstuvwxyzabcd", kBlack, 0xCCCCCC,
                                  STAMP_TEXT_GROW | STAMP_TEXT_CENTRE),
              1);
    EXPECT_EQ(w, 100);   // grow takes values: nothing is written back
    EXPECT_EQ(h, 10);
    // The background colour is drawn as a rectangle, so the grown box can be read off its "re"
    // operator.
    const std::string pdf = job.finish();
    expect_checked(job.path);
    // Background: corner (100 + 180, 792 - 100), width -180, height -28.
    EXPECT_NE(pdf.find("280 692 -180 -28 re"), std::string::npos) << pdf;
    // (180 - 60) / 2 = 60 points of gap: 9 blanks (54), the tenth would reach 60.
    const auto shown = shown_strings(pdf);
    ASSERT_GE(shown.size(), 2u);
    // The centred short line carries its padding blanks inside the shown string.
    EXPECT_EQ(shown[0], std::string(9, ' ') + "abcdefghij");
    EXPECT_EQ(shown[1], "abcdefghijklmnopqrstuvwxyzabcd");
}

// Heights in these cases follow one rule: one line is the font size high, and more lines are the
// line count times (size + 4). Three lines give 3 x 16 = 48. The box's height or width is kept
// when the text fits inside it and raised when it does not.
TEST(StampTextBox, MeasureModeReportsTheSizeAndDrawsNothing) {
    struct Case {
        const char* name;
        const char* text;
        int32_t width, height;
        uint32_t flags;
        int32_t want_width, want_height;
    };
    // Courier 12: 7.2 points per character.
    const std::vector<Case> cases = {
        {"three lines in one line's height", "a\nb\nc", 100, 12, STAMP_TEXT_MEASURE, 100, 48},
        {"three lines that fit", "a\nb\nc", 100, 100, STAMP_TEXT_MEASURE, 100, 100},
        {"a wider line widens the box", "abcdefghijklmnopqrst", 100, 100, STAMP_TEXT_MEASURE, 144, 100},
        {"one line taller than the box", "abc", 100, 5, STAMP_TEXT_MEASURE, 100, 12},
        {"wrap keeps the width and adds lines", "abcd efgh ijkl mnop", 60, 12,
         STAMP_TEXT_MEASURE | STAMP_TEXT_WRAP, 60, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Job job(dir.file("measure.pdf"));
        set_font(job.handle, kCourier, 12);
        int32_t w = c.width, h = c.height;
        // In measure mode the width and height are written back through the pointers. This differs
        // from the grow flag, which leaves them unchanged.
        ASSERT_EQ(stamp_draw_text_box(job.handle, 10, 10, &w, &h, c.text, kBlack, 0, c.flags), 1);
        EXPECT_EQ(w, c.want_width);
        EXPECT_EQ(h, c.want_height);
        // Measuring must not begin a page, so the job stays without pages.
        EXPECT_EQ(job.ctx->page_defaults.page_open, 0);   // no page begun
        EXPECT_EQ(job.ctx->page_count, 0);
    }
}

// Each call below is refused, and none of them may begin a page.
TEST(StampTextBox, RefusesBadArgumentsAndBeginsNoPage) {
    TempDir dir;
    Job job(dir.file("refused.pdf"));
    int32_t w = 100, h = 100, zero = 0, negative = -5;
    // Handle 0 is not a job.
    EXPECT_EQ(stamp_draw_text_box(0, 10, 10, &w, &h, "x", kBlack, 0, 0), 0);            // bad handle
    EXPECT_EQ(stamp_draw_text_box(job.handle, 10, 10, &w, &h, nullptr, kBlack, 0, 0), 0);
    // A null width pointer is refused; a zero width or height is refused too.
    EXPECT_EQ(stamp_draw_text_box(job.handle, 10, 10, nullptr, &h, "x", kBlack, 0, 0), 0);
    EXPECT_EQ(stamp_draw_text_box(job.handle, 10, 10, &zero, &h, "x", kBlack, 0, 0), 0);
    EXPECT_EQ(stamp_draw_text_box(job.handle, 10, 10, &w, &zero, "x", kBlack, 0, 0), 0);
    // A negative height is refused even in measure mode.
    EXPECT_EQ(stamp_draw_text_box(job.handle, 10, 10, &w, &negative, "x", kBlack, 0, STAMP_TEXT_MEASURE), 0);
    // Negative x values are refused for text boxes, -1 included, although stamp_draw_text takes
    // (-1, -1) as "carry on where the text stopped".
    EXPECT_EQ(stamp_draw_text_box(job.handle, -2, 10, &w, &h, "x", kBlack, 0, 0), 0);
    EXPECT_EQ(stamp_draw_text_box(job.handle, -1, 10, &w, &h, "x", kBlack, 0, 0), 0);
    // A negative y other than the (-1, -1) pair is refused by stamp_draw_text.
    EXPECT_EQ(stamp_draw_text(job.handle, 10, -3, "x", kBlack), 0);
    EXPECT_EQ(job.ctx->page_count, 0);
}

TEST(StampTextBox, BackgroundIsDrawnUnlessNone) {
    // Covers the no-background value and one colour. The colour's lowest byte is red and its third
    // byte is blue, so 0x00FF0000 fills blue.
    for (const uint32_t background : {STAMP_NO_BACKGROUND, 0x00FF0000u}) {
        TempDir dir;
        Job job(dir.file("bg.pdf"));
        int32_t w = 200, h = 50;
        ASSERT_EQ(stamp_draw_text_box(job.handle, 20, 30, &w, &h, "boxed", kBlack, background, 0), 1);
        const std::string pdf = job.finish();
        expect_checked(job.path);
        // The box's background is the only rectangle the file can hold, so any " re" means one was
        // drawn.
        const bool drawn = pdf.find(" re") != std::string::npos;
        EXPECT_EQ(drawn, background != STAMP_NO_BACKGROUND);
        if (drawn) {
            EXPECT_NE(pdf.find("0 0 1 rg"), std::string::npos);   // blue fill of 0x00FF0000
        }
    }
}

// The link rectangle covers the box, raised 2 points like the text-stamp links. With y measured
// from the top, the box at (100, 200) of 150 x 40 gives (100, 554, 250, 594).
TEST(StampTextLink, LinksTheBoxAndIsRefusedForSourcesAndMerges) {
    TempDir dir;
    {
        Job job(dir.file("link.pdf"));
        set_font(job.handle, kHelvetica, 12);
        int32_t w = 150, h = 40;
        ASSERT_EQ(stamp_draw_text_link(job.handle, 100, 200, &w, &h, "linked", kBlack, STAMP_NO_BACKGROUND, 0,
                                       STAMP_LINK_URI, "https://example.org/", 0),
                  1);
        const std::string pdf = job.finish();
        expect_checked(job.path);
        const auto rects = link_rects(pdf);
        ASSERT_EQ(rects.size(), 1u);
        // (x, H - y - height + 2, x + width, H - y + 2)
        const std::vector<double> want = {100, 792 - 200 - 40 + 2, 250, 792 - 200 + 2};
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(rects[0][i], want[i], 0.01) << i;
        // The target URI is written into the file text as given.
        EXPECT_NE(pdf.find("https://example.org/"), std::string::npos);
    }
    {
        // Measuring through the link entry has no width limit.
        Job job(dir.file("measure.pdf"));
        set_font(job.handle, kCourier, 10);
        // The box is 30 wide, but the measured width is the longest line, 10 x 6 = 60 points. Two
        // lines give (10 + 4) x 2 = 28.
        int32_t w = 30, h = 100;
        ASSERT_EQ(stamp_draw_text_link(job.handle, 10, 10, &w, &h, "abcdefghij\nab", kBlack, 0, STAMP_TEXT_MEASURE,
                                       STAMP_LINK_URI, "x", 0),
                  1);
        EXPECT_EQ(w, 60);
        EXPECT_EQ(h, 28);
    }
    // On a merge job the text link is refused. The plain text box still measures there.
    const int merge = merge_create_document(dir.file("merged.pdf").c_str());
    ASSERT_GT(merge, 0);
    int32_t w = 100, h = 100;
    // Refused with 0 on the merge handle.
    EXPECT_EQ(stamp_draw_text_link(merge, 10, 10, &w, &h, "x", kBlack, 0, 0, STAMP_LINK_URI, "https://x/", 0), 0);
    int32_t w2 = 100, h2 = 100;
    EXPECT_EQ(stamp_draw_text_box(merge, 10, 10, &w2, &h2, "x", kBlack, 0, STAMP_TEXT_MEASURE), 1);
    // Ends the merge job; its result is not checked.
    job_run(merge);
}

// ---- page-building text ----------------------------------------------------------

TEST(StampDrawText, BeginsThePageAndPlacesTextFromTheTop) {
    // Lines are read back with pdftotext, so the test is skipped where it is not installed.
    if (!folio_test::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    TempDir dir;
    Job job(dir.file("text.pdf"));
    set_font(job.handle, kHelvetica, 20);
    // Page-building text begins the page itself, with 2 as its page_begun_by value; the
    // page-building shapes set 3. The line feed starts a second line one leading (the font size,
    // 20) below the first.
    ASSERT_EQ(stamp_draw_text(job.handle, 100, 150, "First\nSecond", kBlack), 1);
    EXPECT_EQ(job.ctx->page_defaults.page_open, 1);
    EXPECT_EQ(job.ctx->page_defaults.page_begun_by, 2);
    // (-1, -1) goes on where the text stopped; (0, 50) too.
    ASSERT_EQ(stamp_draw_text(job.handle, -1, -1, " more", kBlack), 1);
    ASSERT_EQ(stamp_draw_text(job.handle, 0, 50, " end", kBlack), 1);
    // An explicit position starts a new placement at (300, 400) in a new colour.
    ASSERT_EQ(stamp_draw_text(job.handle, 300, 400, "Moved", 0x0000FF), 1);
    job.finish();
    expect_checked(job.path);
    EXPECT_EQ(folio_test::pdfinfo_field(job.path, "Pages"), "1");
    const auto lines = lines_of(words_of(job.path, 1));
    ASSERT_EQ(lines.size(), 3u);
    // The baseline lies the font size below y; pdftotext's boxes start at the
    // ascender (718 for Helvetica), the next line one leading (the size) lower.
    const double top = 20 - 0.718 * 20;
    EXPECT_EQ(lines[0].text, "First");
    EXPECT_NEAR(lines[0].x0, 100, 0.5);
    EXPECT_NEAR(lines[0].y0, 150 + top, 0.1);
    EXPECT_EQ(lines[1].text, "Second more end");
    EXPECT_NEAR(lines[1].x0, 100, 0.5);
    // The continuations joined the second line, which lies one leading (20) below the first: 150 +
    // 20.
    EXPECT_NEAR(lines[1].y0, 170 + top, 0.1);
    EXPECT_EQ(lines[2].text, "Moved");
    EXPECT_NEAR(lines[2].x0, 300, 0.5);
    EXPECT_NEAR(lines[2].y0, 400 + top, 0.1);
}

// With no font set and no page open, (-1, -1) begins a page and starts at the margins in
// Times-Roman 16.
TEST(StampDrawText, StartsAtTheMarginsOnANewPage) {
    if (!folio_test::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    TempDir dir;
    Job job(dir.file("margins.pdf"));
    ASSERT_EQ(stamp_draw_text(job.handle, -1, -1, "Margin", kBlack), 1);
    job.finish();
    expect_checked(job.path);
    const auto words = words_of(job.path, 1);
    ASSERT_EQ(words.size(), 1u);
    // Times-Roman 16 (ascender 683) at (64, 792 - 64 - 16).
    EXPECT_NEAR(words[0].x_min, 64, 0.5);
    // The baseline lies at 64 + 16 = 80 from the top, and the box top 10.928 above it, at 69.072.
    EXPECT_NEAR(words[0].y_min, 64 + 16 - 0.683 * 16, 0.1);
}

// The second string of option 109 is compared without regard to case: "NoTextPos" and "notextpos"
// both leave the text at the page's origin. A null string or any other word places it at the
// margins.
TEST(StampDrawText, APageOfOption109PutsTextAtTheMarginsUnlessNoTextPos) {
    if (!folio_test::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    // Times-Roman 16 (ascender 683): the baseline at (64, height - 64), or
    // at the page's origin when the option says not to place the text.
    const struct {
        const char* s2;
        bool placed;
    } cases[] = {{nullptr, true}, {"NoTextPos", false}, {"notextpos", false}, {"Other", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s2 ? c.s2 : "(null)");
        TempDir dir;
        Job job(dir.file("option109.pdf"));
        ASSERT_EQ(job_set_option(job.handle, 109, 2, 2, nullptr, c.s2), 1);
        ASSERT_EQ(stamp_draw_text(job.handle, -1, -1, "Placed", kBlack), 1);
        job.finish();
        expect_checked(job.path);
        const auto words = words_of(job.path, 1);
        ASSERT_EQ(words.size(), 1u);
        // Here the baseline lies on the top margin, 64 from the top, not a font size below it as
        // on a page begun by stamp_draw_text. Unplaced text sits on the bottom edge, 792 from the
        // top.
        const double baseline_from_top = c.placed ? 64 : 792;
        EXPECT_NEAR(words[0].x_min, c.placed ? 64 : 0, 0.5);
        EXPECT_NEAR(words[0].y_min, baseline_from_top - 0.683 * 16, 0.1);
    }
}

// Option 109 on a job opened for rewriting appends a page after the two existing ones, and
// stamp_draw_text writes on that new page.
TEST(StampDrawText, Option109AddsAPageToAFileOpenedForRewriting) {
    if (!folio_test::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    TempDir dir;
    const std::string path = dir.file("two.pdf");
    {
        Job job(path);
        // Two calls of option 109 give the source file its two pages.
        ASSERT_EQ(job_set_option(job.handle, 109, 2, 2, nullptr, nullptr), 1);
        ASSERT_EQ(job_set_option(job.handle, 109, 2, 2, nullptr, nullptr), 1);
        job.finish();
    }
    ASSERT_EQ(folio_test::pdfinfo_field(path, "Pages"), "2");
    const int h = job_open_for_rewrite(path.c_str());
    ASSERT_GT(h, 0);
    // Arguments 5, 5 give the appended page the 612 x 792 size checked below.
    ASSERT_EQ(job_set_option(h, 109, 5, 5, nullptr, nullptr), 1);
    ASSERT_EQ(stamp_draw_text(h, -1, -1, "Appended", kBlack), 1);
    ASSERT_EQ(job_run(h), 1);
    expect_checked(path);
    EXPECT_EQ(folio_test::pdfinfo_field(path, "Pages"), "3");
    // pdfinfo with -f 3 -l 3 reports the size of the third page only.
    auto sizes = folio_test::run({"pdfinfo", "-f", "3", "-l", "3", path});
    EXPECT_NE(sizes.out.find("612 x 792"), std::string::npos) << sizes.out;
    const auto words = words_of(path, 3);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "Appended");
    EXPECT_NEAR(words[0].x_min, 64, 0.5);
    // The appended page puts the baseline on the top margin, 64 from the top.
    EXPECT_NEAR(words[0].y_min, 64 - 0.683 * 16, 0.1);
}

// ---- text stamps ---------------------------------------------------------------------

TEST(StampRenderText, TwoLinesWithoutASizeGetTheWiderWidthAndHeight44) {
    // With width and height 0 the box takes its size from the text: the widest line, and (size +
    // 2) per line.
    TempDir dir;
    // Courier 20: 12 points per character; "abc" and "abcdef" give 72.  The
    // link covers the placed box: width 72, height (20 + 2) x 2.
    const std::string pdf =
        stamp_file(dir.file("s.pdf"), 100, 100, 0, 0, "abc\nabcdef", 0, "Courier", 20, 0, 0, STAMP_LINK_URI, "u:x");
    expect_checked(dir.file("s.pdf"));
    const auto rects = link_rects(pdf);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects[0][2] - rects[0][0], 72, 0.01);
    EXPECT_NEAR(rects[0][3] - rects[0][1], 44, 0.01);
    // Its top lies 2 points above the stamp's top edge.
    EXPECT_NEAR(rects[0][3], 792 - 100 + 2, 0.01);
    EXPECT_NEAR(rects[0][0], 100, 0.01);
    // Lines without alignment flags are shown with no padding.
    EXPECT_EQ(shown_strings(pdf), (std::vector<std::string>{"abc", "abcdef"}));
}

// Text stamps break differently from text boxes: the blank where a wrap happens is kept at the
// start of the next line.
TEST(StampRenderText, BreaksLikeAStamp) {
    struct Case {
        const char* name;
        const char* text;
        int32_t width, height;
        uint32_t flags;
        std::vector<std::string> lines;
    };
    // Courier 10: 6 points per character, a box of 60 holds 10.
    const std::vector<Case> cases = {
        {"the blank of a wrap starts the next line", "one two three", 60, 0, STAMP_TEXT_WRAP, {"one two", " three"}},
        {"a long word keeps what fits", "abcdefghijklmnop end", 60, 0, STAMP_TEXT_WRAP, {"abcdefghij", " end"}},
        {"no wrap cuts at the byte", "abcdefghijklm", 60, 0, 0, {"abcdefghij", "klm"}},
        {"the height limits the lines", "a\nb\nc\nd", 60, 25, 0, {"a", "b"}},
        {"a height below one line still gives one", "a\nb", 60, 5, 0, {"a"}},
        {"a line feed at the end adds no line", "a\n", 60, 0, 0, {"a"}},
        {"empty lines in between stay", "a\n\nb", 60, 0, 0, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Each case is a separate file, so only that case's strings are shown.
        const std::string pdf = stamp_file(dir.file("s.pdf"), 50, 50, c.width, c.height, c.text, c.flags, "Courier", 10);
        expect_checked(dir.file("s.pdf"));
        EXPECT_EQ(shown_strings(pdf), c.lines);
    }
}

// Courier 10 has 6-point characters: 98 of them take 588 points, which fits in 592, while 99 would
// not.
TEST(StampRenderText, LongLinesAreCutAtThePageWidth) {
    TempDir dir;
    // No box width: a line is cut where it would pass 594 - 2 points (98
    // characters of Courier 10), at its last blank, the blanks after the cut
    // skipped.
    std::string text;
    // 30 words of "word " make 150 characters. The blank at index 94 is the last one within the
    // first 98 characters, so the first line holds 94 characters. The remaining 11 words fit on
    // the second line.
    for (int i = 0; i < 30; ++i) text += "word ";
    const std::string pdf = stamp_file(dir.file("s.pdf"), 1, 50, 0, 0, text.c_str(), 0, "Courier", 10);
    expect_checked(dir.file("s.pdf"));
    const auto shown = shown_strings(pdf);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].size(), 94u);   // 19 words and the 18 blanks between them
    EXPECT_EQ(shown[0].substr(0, 5), "word ");
    // The skipped blank means the second line starts with the word itself.
    EXPECT_EQ(shown[1].substr(0, 4), "word");
}

// Padding counts whole blanks whose total stays below the gap. For a centred line the gap is half
// the free space, 50, and 9 blanks (54) would pass it. For a right-aligned line it is all of it,
// 100, and 17 blanks (102) would pass it.
TEST(StampRenderText, PadsCentredAndRightLinesWithBlanks) {
    struct Case {
        uint32_t flags;
        size_t blanks;
    };
    // A line of 60 points in a box of 160 (Courier 10, 6 points a blank):
    // centred, 8 blanks (48) stay below 50; right, 16 (96) below 100.
    for (const Case& c : {Case{STAMP_TEXT_CENTRE, 8}, Case{STAMP_TEXT_RIGHT, 16}, Case{0, 0}}) {
        TempDir dir;
        // The line is 10 characters of Courier 10, 60 points, in a 160-point box.
        const std::string pdf = stamp_file(dir.file("s.pdf"), 50, 50, 160, 0, "ABCDEFGHIJ", c.flags, "Courier", 10);
        ASSERT_EQ(shown_strings(pdf).size(), 1u);
        EXPECT_EQ(shown_strings(pdf)[0], std::string(c.blanks, ' ') + "ABCDEFGHIJ") << c.flags;
    }
}

// Outline switches the text rendering mode to 1 before the string and back to 0 after it. Plain
// text writes no Tr operator at all.
TEST(StampRenderText, OutlineWritesRenderingMode1AndBack) {
    TempDir dir;
    const std::string plain = stamp_file(dir.file("p.pdf"), 50, 50, 0, 0, "plain", 0, "Helvetica", 30);
    EXPECT_EQ(plain.find(" Tr"), std::string::npos);
    const std::string pdf = stamp_file(dir.file("o.pdf"), 50, 50, 0, 0, "outlined", 0, "Helvetica", 30, 0, 1);
    expect_checked(dir.file("o.pdf"));
    const size_t on = pdf.find("1 Tr");
    const size_t shown = pdf.find("(outlined)");
    const size_t off = pdf.find("0 Tr");
    ASSERT_NE(on, std::string::npos);
    ASSERT_NE(shown, std::string::npos);
    ASSERT_NE(off, std::string::npos);
    EXPECT_LT(on, shown);
    EXPECT_LT(shown, off);
}

// Turned text is placed relative to a pivot at the box's centre. The block is 72 x 44 (two lines
// of 20 + 2), so the text starts at (-36, 22 - 20 = 2) from the pivot.
TEST(StampRenderText, TurnedStampIsCentredOnItsPivot) {
    TempDir dir;
    // Code -9 with a quarter turn: the turned box (44 x 72 of a 72 x 44
    // block) is centred on the page's centre, and so is its link.
    const std::string pdf = stamp_file(dir.file("t.pdf"), -9, -9, 0, 0, "abc\nabcdef", 0, "Courier", 20, 90, 0,
                                       STAMP_LINK_PAGE, nullptr, 1);
    expect_checked(dir.file("t.pdf"));
    const auto rects = link_rects(pdf);
    ASSERT_EQ(rects.size(), 1u);
    // The link's rectangle is the turned block's bounds, 44 wide and 72 high, centred on (297,
    // 396).
    EXPECT_NEAR((rects[0][0] + rects[0][2]) / 2, 297, 1);
    EXPECT_NEAR((rects[0][1] + rects[0][3]) / 2, 396, 1);
    EXPECT_NEAR(rects[0][2] - rects[0][0], 44, 1);
    EXPECT_NEAR(rects[0][3] - rects[0][1], 72, 1);
    EXPECT_NE(pdf.find(" cm"), std::string::npos);
    // Text position (-w0 / 2, h0 / 2 - size) relative to the pivot.
    EXPECT_NE(pdf.find("1 0 0 1 -36 2 Tm"), std::string::npos);
}

// For each /Rotate, a one-page file is written, reopened for rewriting and stamped in the top left
// and bottom right corners as the reader sees them.
TEST(StampRenderText, PositionCodesFollowTheTurnedPageOfAnExistingFile) {
    if (!folio_test::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    for (const int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        TempDir dir;
        const std::string path = dir.file("turned.pdf");
        {
            // A page of 594 x 792 with the /Rotate under test.
            Job job(path);
            // Option 122 sets the /Rotate of the page that option 109 then adds.
            ASSERT_EQ(job_set_option(job.handle, 122, rotation, 0, nullptr, nullptr), 1);
            ASSERT_EQ(job_set_option(job.handle, 109, 2, 2, nullptr, nullptr), 1);
            job.finish();
        }
        const int h = job_open_for_rewrite(path.c_str());
        ASSERT_GT(h, 0);
        DocContext* ctx = job_handle_lookup(h);
        // Uncompressed, so the overlay's content stays readable.
        ctx->compression = 0;
        ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1);
        // Top left and bottom right as the reader sees the page, turned with
        // it so that they read upright.
        ASSERT_EQ(stamp_render_text(ctx, -1, -1, 0, 0, "TopLeft", kBlack, 0, 0, 0, 0, 0, 0, "Helvetica", 12, 0,
                                    nullptr, 0),
                  1);
        ASSERT_EQ(stamp_render_text(ctx, -5, -5, 0, 0, "BottomRight", kBlack, 0, 0, 0, 0, 0, 0, "Helvetica", 12, 0,
                                    nullptr, 0),
                  1);
        ASSERT_EQ(reader_end_page_overlay(ctx, 0), 1);
        // The run's result is not checked; qpdf and pdftotext check the file instead.
        job_run(h);
        expect_checked(path);
        const bool turned = rotation == 90 || rotation == 270;
        // On quarter-turned pages the seen width and height are the stored height and width.
        const double seen_w = turned ? 792 : 594, seen_h = turned ? 594 : 792;
        std::vector<Word> words = words_of(path, 1);
        ASSERT_EQ(words.size(), 2u);
        // Sorting by text in descending order puts "TopLeft" first, since 'T' sorts after 'B'.
        std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.text > b.text; });
        EXPECT_EQ(words[0].text, "TopLeft");
        EXPECT_LT(words[0].x_min, 10);
        EXPECT_LT(words[0].y_min, 20);
        EXPECT_EQ(words[1].text, "BottomRight");
        EXPECT_GT(words[1].x_max, seen_w - 10);
        EXPECT_GT(words[1].y_max, seen_h - 20);
    }
}

// Each refusal returns 0. The unknown font is accepted but draws nothing, so the file ends up with
// no shown strings at all.
TEST(StampRenderText, RefusedWithoutAPageOrWithBadArguments) {
    TempDir dir;
    Job job(dir.file("r.pdf"));
    // No page open.
    EXPECT_EQ(stamp_render_text(job.ctx, 10, 10, 0, 0, "x", 0, 0, 0, 0, 0, 0, 0, "Helvetica", 12, 0, nullptr, 0), 0);
    ASSERT_EQ(doc_begin_page(job.ctx, 594, 792), 1);
    // A font size of 0 is refused.
    EXPECT_EQ(stamp_render_text(job.ctx, 10, 10, 0, 0, "x", 0, 0, 0, 0, 0, 0, 0, "Helvetica", 0, 0, nullptr, 0), 0);
    EXPECT_EQ(stamp_render_text(job.ctx, 10, 10, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, "Helvetica", 12, 0, nullptr, 0), 0);
    EXPECT_EQ(stamp_render_text(nullptr, 10, 10, 0, 0, "x", 0, 0, 0, 0, 0, 0, 0, "Helvetica", 12, 0, nullptr, 0), 0);
    // A font that cannot be loaded draws nothing, and that is no failure.
    EXPECT_EQ(stamp_render_text(job.ctx, 10, 10, 0, 0, "x", 0, 0, 0, 0, 0, 0, 0, "No-Such-Font-Zq", 12, 0, nullptr, 0),
              1);
    doc_end_page(job.ctx);
    const std::string pdf = job.finish();
    expect_checked(job.path);
    EXPECT_TRUE(shown_strings(pdf).empty());
}

TEST(StampAddText, StoresTheEntryOrRefuses) {
    TempDir dir;
    Job job(dir.file("add.pdf"));
    // A 64-character font name is refused by stamp_add_text; 63 characters is accepted.
    const std::string long_name(64, 'F');
    // Handle 0, null text, an empty font name, the long name, size 0 and width -1 are each
    // refused. None of them leaves an entry behind.
    EXPECT_EQ(stamp_add_text(0, 1, 1, 0, 0, "t", 0, 0, 0, 0, 0, 0, 0, "Helvetica", 12, 0, nullptr, 0), 0);
    EXPECT_EQ(stamp_add_text(job.handle, 1, 1, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, "Helvetica", 12, 0, nullptr, 0), 0);
    EXPECT_EQ(stamp_add_text(job.handle, 1, 1, 0, 0, "t", 0, 0, 0, 0, 0, 0, 0, "", 12, 0, nullptr, 0), 0);
    EXPECT_EQ(stamp_add_text(job.handle, 1, 1, 0, 0, "t", 0, 0, 0, 0, 0, 0, 0, long_name.c_str(), 12, 0, nullptr, 0),
              0);
    EXPECT_EQ(stamp_add_text(job.handle, 1, 1, 0, 0, "t", 0, 0, 0, 0, 0, 0, 0, "Helvetica", 0, 0, nullptr, 0), 0);
    EXPECT_EQ(stamp_add_text(job.handle, 1, 1, -1, 0, "t", 0, 0, 0, 0, 0, 0, 0, "Helvetica", 12, 0, nullptr, 0), 0);
    EXPECT_EQ(stamp_used_count(job.ctx), 0);
    // Rotation -90 is stored as 270. The text is stored with its macros unexpanded.
    ASSERT_EQ(stamp_add_text(job.handle, -6, -6, 100, 30, "Page \\p", 0x0000FF, STAMP_TEXT_CENTRE, 2, 3, -90, 1, 1,
                             long_name.substr(0, 63).c_str(), 14, STAMP_LINK_URI, "https://example.org/", 5),
              1);
    const StampEntry* e = stamp_entry(job.ctx, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, STAMP_TEXT);
    EXPECT_EQ(e->rotation, 270);
    EXPECT_STREQ(e->text, "Page \\p");
    EXPECT_EQ(std::string(e->font_name), long_name.substr(0, 63));
    EXPECT_EQ(e->font_size, 14);
    EXPECT_STREQ(e->link_target, "https://example.org/");
}

// The entry is stored once and drawn on each page by stamp_draw_all, which expands the macros at
// drawing time.
TEST(StampRenderText, MacrosAreExpandedForEachPage) {
    if (!folio_test::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    TempDir dir;
    Job job(dir.file("pages.pdf"));
    ASSERT_EQ(stamp_add_text(job.handle, -6, -6, 0, 0, "Page \\p of \\c", kBlack, 0, 0, 0, 0, 0, 0, "Helvetica", 12, 0,
                             nullptr, 0),
              1);
    for (int page = 1; page <= 3; ++page) {
        ASSERT_EQ(doc_begin_page(job.ctx, 594, 792), 1);
        // The single stored entry is the only one drawn.
        EXPECT_EQ(stamp_draw_all(job.ctx), 1);
        doc_end_page(job.ctx);
    }
    job.finish();
    expect_checked(job.path);
    for (int page = 1; page <= 3; ++page) {
        const auto lines = lines_of(words_of(job.path, page));
        ASSERT_EQ(lines.size(), 1u) << page;
        // \c gives the count as it stands when the page is drawn, here equal to the page number,
        // not the final 3.
        EXPECT_EQ(lines[0].text, "Page " + std::to_string(page) + " of " + std::to_string(page));
        // Bottom centre: 1 point above the bottom edge, centred.
        EXPECT_NEAR((lines[0].x0 + lines[0].x1) / 2, 297, 1.5);
        EXPECT_GT(lines[0].y0, 792 - 20);
    }
}

// ---- measurers ------------------------------------------------------------------------

TEST(StampMeasureText, EdgeCases) {
    // Each case gives the width, and the height of all lines, that the measurers should return.
    struct Case {
        const char* name;
        const char* text;
        const char* font;
        int32_t size;
        int width, height;
    };
    // Helvetica: A 667, B 667, blank 278 thousandths.
    std::string many;
    for (int i = 0; i < 1100; ++i) many += "A\n";
    // Widths are truncated to whole points: "A" at 10 is 6.67, giving 6, and "AB" is 13.34, giving
    // 13. Heights are the size for one line and lines x (size + 4) for more. Lines beyond 1024 are
    // not counted. An empty or null text, a size of 0 or less, or an unknown or null font all give
    // 0.
    const std::vector<Case> cases = {
        {"one line", "A", "Helvetica", 10, 6, 10},
        {"two lines", "A\nAB", "Helvetica", 10, 13, 28},
        {"a closing line feed adds no line", "AB\n", "Helvetica", 10, 13, 10},
        {"empty lines count", "A\n\nA", "Helvetica", 10, 6, 42},
        {"empty text", "", "Helvetica", 10, 0, 0},
        {"null text", nullptr, "Helvetica", 10, 0, 0},
        {"font size 0", "A", "Helvetica", 0, 0, 0},
        {"negative font size", "A", "Helvetica", -3, 0, 0},
        {"unknown font", "A", "No-Such-Font-Zq", 10, 0, 0},
        {"null font", "A", nullptr, 10, 0, 0},
        {"at most 1024 lines", many.c_str(), "Helvetica", 10, 6, 14 * 1024},
    };
    TempDir dir;
    Job job(dir.file("m.pdf"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stamp_measure_text(job.ctx, c.text, c.font, c.size), c.width);
        // The alias must agree with stamp_measure_text on every case.
        EXPECT_EQ(stamp_measure_text_alias(job.ctx, c.text, c.font, c.size), c.width);
        EXPECT_EQ(stamp_measure_text_height(job.ctx, c.text, c.font, c.size), c.height);
    }
    // A null context gives 0.
    EXPECT_EQ(stamp_measure_text(nullptr, "A", "Helvetica", 10), 0);
    EXPECT_STREQ(stamp_param_textrendering(), "textrendering");
}

// Job values 250 and 251 are the width and height of a text. The first value picks a base-14 font
// (0 for the job's font) and the second a size (0 for the job's size).
TEST(StampMeasureText, JobValues250And251) {
    struct Case {
        const char* name;
        int code;
        intptr_t a, b;
        const char* text;
        int want;
    };
    // Job font Times-Roman 16 by default: "AB" is (722 + 667) x 16 / 1000.
    const std::vector<Case> cases = {
        {"width in the job's font and size", 250, 0, 0, "AB", 22},
        {"height of one line", 251, 0, 0, "AB", 16},
        {"base-14 code and a size", 250, kHelvetica, 10, "A\nAB", 13},
        {"height of two lines", 251, kHelvetica, 10, "A\nAB", 28},
        {"negative size", 250, kHelvetica, -1, "AB", 0},
        {"unknown base-14 code", 250, 301 + 5, 10, "AB", 0},
        {"empty text", 251, 0, 0, "", 0},
    };
    // The job hooks are installed before any job value is asked for.
    stamp_install_job_hooks();
    TempDir dir;
    Job job(dir.file("v.pdf"));
    // Nothing has been drawn on the job yet: the measurer answers anyway.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(job_get_value(job.handle, c.code, c.a, c.b, c.text, nullptr), c.want);
        // stamp_text_extent must give the same answer as the job value.
        EXPECT_EQ(stamp_text_extent(job.ctx, c.code, c.a, c.b, c.text), c.want);
    }
    // The job's font and size as option 106 sets them.
    set_font(job.handle, kCourier, 10);
    // Courier 10: the longer line is 5 x 6 = 30 points, and two lines are (10 + 4) x 2 = 28.
    EXPECT_EQ(job_get_value(job.handle, 250, 0, 0, "abcde\nab", nullptr), 30);
    EXPECT_EQ(job_get_value(job.handle, 251, 0, 0, "abcde\nab", nullptr), 28);
    // A size of 20 as the second value overrides the job's 10: 5 x 12 = 60.
    EXPECT_EQ(job_get_value(job.handle, 250, 0, 20, "abcde", nullptr), 60);
    EXPECT_EQ(job_get_value(0, 250, 0, 0, "abcde", nullptr), 0);
    // Code 252 is not a measuring code and gives 0.
    EXPECT_EQ(stamp_text_extent(job.ctx, 252, 0, 0, "AB"), 0);
}

// ---- the stamped-page picture ---------------------------------------------------------

// A small RGB PNG (filter 0 rows, one zlib stream): a round badge.
std::string badge_png(int size) {
    // Each row starts with filter byte 0, followed by three bytes per pixel: ring colour, core
    // colour or white. Pixels are chosen by their distance from the picture's centre.
    std::string raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back('\0');
        for (int x = 0; x < size; ++x) {
            const double dx = x - size / 2.0, dy = y - size / 2.0, r = std::sqrt(dx * dx + dy * dy);
            const bool ring = r < size / 2.0 - 1 && r > size / 2.0 - size / 8.0;
            const bool core = r < size / 4.0;
            raw.push_back(char(ring ? 0x1f : core ? 0xe0 : 0xff));
            raw.push_back(char(ring ? 0x6f : core ? 0x9a : 0xff));
            raw.push_back(char(ring ? 0xb4 : core ? 0x1c : 0xff));
        }
    }
    // compressBound gives zlib's worst-case size; the buffer is cut to the real size after
    // compressing.
    uLongf packed_size = compressBound(uLong(raw.size()));
    std::string packed(packed_size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
             uLong(raw.size()));
    packed.resize(packed_size);
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // A PNG chunk is a big-endian length of the data, the type and data, and a CRC-32 over type
    // and data.
    auto chunk = [&](const char* type, const std::string& data) {
        std::string body = std::string(type, 4) + data;
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
        return be32(uint32_t(data.size())) + body + be32(crc);
    };
    // IHDR is width, height, 8 bits per sample, colour type 2 (RGB), then zero for compression,
    // filter and interlace.
    const std::string ihdr = be32(uint32_t(size)) + be32(uint32_t(size)) + std::string{8, 2, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", packed) + chunk("IEND", "");
}

// Writes the picture of a stamped page for the project's README when
// FOLIO_SHOT_DIR names a folder: a page of body text with a turned outlined
// "CONFIDENTIAL", page numbers at the bottom centre, a line under the top
// edge and a badge picture in the top right corner, rendered by pdftoppm.
TEST(StampedPageShot, WritesThePicture) {
    // Writes a picture only on request: it is skipped unless FOLIO_SHOT_DIR is set and pdftoppm is
    // installed.
    const char* shot_dir = std::getenv("FOLIO_SHOT_DIR");
    if (!shot_dir || !*shot_dir) GTEST_SKIP() << "FOLIO_SHOT_DIR is not set";
    if (!folio_test::have_program("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
    TempDir dir;
    folio_test::write_file(dir.file("badge.png"), badge_png(96));
    Job job(dir.file("stamped.pdf"));
    ASSERT_NE(job.ctx, nullptr);
    // Compressed, since nothing here reads the content streams.
    job.ctx->compression = 6;

    // The stamps: drawn on every page they are put on.
    ASSERT_EQ(stamp_add_text(job.handle, -9, -9, 0, 0, "CONFIDENTIAL", 0x3030D0, 0, 0, 0, 40, 0, 1,
                             "Helvetica-Bold", 64, 0, nullptr, 0),
              1);
    ASSERT_EQ(stamp_add_text(job.handle, -6, -6, 0, 0, "Page \\p of \\c", 0x404040, 0, 0, -20, 0, 0, 0, "Helvetica",
                             11, 0, nullptr, 0),
              1);
    ASSERT_EQ(stamp_add_shape(job.handle, -2, -2, 2, 0xB46F1F, 0, 80, 0, 0, 86, 0), 1);
    ASSERT_EQ(stamp_add_image(job.handle, -3, -3, 64, 64, dir.file("badge.png").c_str(), -30, 8, 0, 0, 0, 0,
                              STAMP_LINK_URI, "https://example.org/", 0),
              1);

    // The page's own text, built through the job.
    set_font(job.handle, 101, 22);
    // This first page-building text begins the page that the stamps below are drawn on.
    ASSERT_EQ(stamp_draw_text(job.handle, 64, 60, "Quarterly report", 0x202020), 1);
    set_font(job.handle, 100, 12);
    const char* body =
        "Folio splits and merges PDF files, and puts stamps on their pages: page numbers, Bates numbers, "
        "dates, a logo, a frame or a word such as CONFIDENTIAL, each placed by coordinates or by one of nine "
        "positions, shifted, turned, laid under or over the page and linked.\n\n"
        "Text stamps take their font by name, their size and colour, are broken into lines inside their box, "
        "centred or aligned to the right, and may be drawn as outlines. Macros such as \\p and \\c become the "
        "page number and the page count on each page.";
    int32_t w = 466, h = 200;
    // The wrapped body text is drawn without a background; the note box after it is centred on a
    // light grey background.
    ASSERT_EQ(stamp_draw_text_box(job.handle, 64, 130, &w, &h, body, 0x202020, STAMP_NO_BACKGROUND,
                                  STAMP_TEXT_WRAP),
              1);
    int32_t nw = 466, nh = 60;
    ASSERT_EQ(stamp_draw_text_box(job.handle, 64, 360, &nw, &nh,
                                  "Figures in this report are provisional and\nsubject to review.", 0x6F4F1F,
                                  0xF0F0F0, STAMP_TEXT_CENTRE),
              1);
    // Each of the four stored entries is drawn once on the open page.
    EXPECT_EQ(stamp_draw_all(job.ctx), 4);
    job.finish();
    expect_checked(job.path);

    const std::string prefix = dir.file("page");
    // Renders page 1 at 60 dpi to a single file, prefix plus ".png".
    folio_test::RunResult r = folio_test::run({"pdftoppm", "-r", "60", "-png", "-f", "1", "-l", "1", "-singlefile",
                                               job.path, prefix});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string png = folio_test::read_file(prefix + ".png");
    ASSERT_GT(png.size(), 1000u);
    // The size bounds catch an empty or blank render as well as an unexpectedly large one.
    EXPECT_LT(png.size(), 150u * 1024);
    folio_test::write_file(std::string(shot_dir) + "/stamped-page.png", png);
}

}  // namespace
