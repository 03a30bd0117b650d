// Box layout: how much of a text fits (as a table, blind and visible alike),
// line ends, alignment and justification as pdftotext sees them, and the
// degenerate states (no leading, no scaling, a turned matrix, long lines).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "engine/core/out.h"
#include "engine/fonts/layout.h"
#include "engine/fonts/text.h"
#include "layout_test_util.h"
#include "support/test_support.h"

namespace {

using layout_test::on_page;

// Courier at 10 points: every character is 6 points wide, the leading is 10.
struct FitCase {
    const char* name;
    std::string text;
    float width, height;
    const char* mode;
    // The expected return, which the cases show to be the number of bytes left unplaced: 0 when
    // everything fits, and the whole length when nothing does.
    int want;
};

// Builds count runs of `letters` copies of one letter, cycling a to z by index and joined by
// single blanks. The length is count*letters + count-1, so words(10, 9) is 99 bytes.
std::string words(int count, int letters) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        if (i) s += ' ';
        s += std::string(static_cast<size_t>(letters), static_cast<char>('a' + i % 26));
    }
    return s;
}

// Width 60 at 6 points per character holds 10 characters, and height 40 at a leading of 10 holds 4
// lines. With words(10, 9), four lines take 36 letters and 3 blanks, and the blank at the cut is
// consumed too: 40 bytes placed, 59 left. When a line end falls at the cut, it stays in the
// remainder ("ab\r\ncd" in one line leaves "\r\ncd", 4 bytes). A final line end counts as placed,
// and a height below one leading places nothing.
TEST(LayoutBox, ReturnCountsBlindAndVisible) {
    const FitCase cases[] = {
        {"fits", "aaaa bbbb cccc", 60, 30, "left", 0},
        {"fits exactly ten per line", "aaaaaaaaaa bbbbbbbbbb", 60, 20, "left", 0},
        // Ten words of nine letters, one per line, four lines: the cut is
        // at the blank after the fourth word, which is skipped.
        {"first forty of 99 fit", words(10, 9), 60, 40, "left", 59},
        {"same justified", words(10, 9), 60, 40, "justify", 59},
        {"same right", words(10, 9), 60, 40, "right", 59},
        {"same centred", words(10, 9), 60, 40, "center", 59},
        {"word wider than the box", "abcdefghijklmnop", 60, 40, "left", 16},
        {"wide word after a fitting one", "abc abcdefghijklmnop", 60, 40, "left", 16},
        {"CR LF is one break", "ab\r\ncd", 60, 20, "left", 0},
        {"two CRs are two breaks", "ab\r\rcd", 60, 20, "left", 3},
        {"LF then text left over", "ab\ncd", 60, 10, "left", 3},
        {"CR LF then text left over", "ab\r\ncd", 60, 10, "left", 4},
        {"final line end", "ab\n", 60, 10, "left", 0},
        {"final CR LF", "ab\r\n", 60, 10, "left", 0},
        {"no room for a line", "ab", 60, 5, "left", 2},
        {"unknown mode is left", words(10, 9), 60, 40, "diagonal", 59},
        {"blanks only", "     ", 60, 10, "fulljustify", 0},
        {"empty", "", 60, 10, "left", 0},
    };
    for (const FitCase& c : cases) {
        int visible = -1, blind = -1;
        int64_t before = 0, after = 0;
        float ws_after = -1;
        on_page("", "Courier", 10, [&](DocContext* ctx) {
            // A non-default word spacing, so that a blind layout that altered it, for example
            // while justifying, would show in the check below.
            text_set_word_spacing(ctx, 2.5f);
            before = out_tell(ctx);
            // out_tell is read just around the blind call, so any byte it writes makes before and
            // after differ.
            blind = layout_show_in_box(ctx, c.text.c_str(), 100, 500, c.width, c.height, c.mode, "blind");
            after = out_tell(ctx);
            ws_after = text_state(ctx)->word_spacing;
            visible = layout_show_in_box(ctx, c.text.c_str(), 100, 500, c.width, c.height, c.mode, "");
        });
        EXPECT_EQ(blind, c.want) << c.name;
        EXPECT_EQ(visible, c.want) << c.name;
        EXPECT_EQ(before, after) << c.name << ": a blind layout wrote";
        EXPECT_EQ(ws_after, 2.5f) << c.name << ": a blind layout changed the word spacing";
    }
}

// A zero-sized box places a single line at the point, and the return is 0. "right" ends that line
// at x = 100, so it starts 8 characters × 6 points to the left, at 52. The blind call must add
// nothing to the streams.
TEST(LayoutBox, NoBoxShowsOneLineAtThePoint) {
    std::string pdf = on_page("", "Courier", 10, [](DocContext* ctx) {
        EXPECT_EQ(layout_show_in_box(ctx, "one line", 100, 200, 0, 0, "right", ""), 0);
        EXPECT_EQ(layout_show_in_box(ctx, "blind line", 100, 200, 0, 0, "left", "blind"), 0);
    });
    std::string s = layout_test::all_streams(pdf);
    // Right-aligned: x moves left by 8 x 6 points.
    EXPECT_NE(s.find("52 200 Tm"), std::string::npos) << s;
    EXPECT_NE(s.find("(one line)Tj"), std::string::npos) << s;
    EXPECT_EQ(s.find("blind line"), std::string::npos) << s;
}

// Both a null context and one whose magic field is altered place nothing and return 0.
TEST(LayoutBox, BadDocumentPlacesNothing) {
    EXPECT_EQ(layout_show_in_box(nullptr, "abc", 0, 0, 10, 10, "left", ""), 0);
    on_page("", "Courier", 10, [](DocContext* ctx) {
        const uint32_t magic = ctx->magic;
        ctx->magic = 1;
        EXPECT_EQ(layout_show_in_box(ctx, "abc", 0, 0, 100, 100, "left", ""), 0);
        // The magic value is put back right after the call, so only that call sees the altered
        // context.
        ctx->magic = magic;
    });
}

// Writes a page of text laid out in the box (100, 300, 300 x 400) in
// Helvetica 12 and returns the words pdftotext finds, grouped in lines.
std::vector<std::vector<layout_test::Word>> laid_out(const std::string& path, const std::string& text,
                                                     const char* mode, int* rest = nullptr) {
    // The box runs from x 100 to 400 and from y 300 up to 700. The returned count goes to *rest
    // only when a pointer is given.
    on_page(path, "Helvetica", 12, [&](DocContext* ctx) {
        int r = layout_show_in_box(ctx, text.c_str(), 100, 300, 300, 400, mode, "");
        if (rest) *rest = r;
    });
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
    return layout_test::lines(layout_test::words(path));
}

// Two paragraphs split by one LF, each too long for one 300-point line in Helvetica 12, so both
// wrap.
const char* kProse =
    "The quick brown fox jumps over the lazy dog while the five boxing wizards jump quickly. "
    "Pack my box with five dozen liquor jugs, then sphinx of black quartz, judge my vow.\n"
    "A second paragraph begins after a line end and runs on for a while so that it too "
    "needs more than one line in a box that is three hundred points wide.";

// pdftotext measures y down from the top of a 792-point page, so the box top at 700 appears as 92.
// Each line's ends come from its first and last word boxes, checked within 0.5 point of the box
// edges.
TEST(LayoutBox, AlignmentAsPdftotextSeesIt) {
    if (!folio_test::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    folio_test::TempDir dir;
    struct { const char* mode; } modes[] = {{"left"}, {"right"}, {"center"}};
    for (auto m : modes) {
        auto ls = laid_out(dir.file(std::string(m.mode) + ".pdf"), kProse, m.mode);
        ASSERT_GE(ls.size(), 4u) << m.mode;
        for (const auto& line : ls) {
            const double left = line.front().x_min, right = line.back().x_max;
            EXPECT_LE(right, 400.5) << m.mode;
            EXPECT_GE(left, 99.5) << m.mode;
            const std::string mode = m.mode;
            if (mode == "left") {
                EXPECT_NEAR(left, 100, 0.5);
            } else if (mode == "right") {
                EXPECT_NEAR(right, 400, 0.5);
            } else {
                // Centred lines have their midpoint at 100 + 300/2 = 250.
                EXPECT_NEAR((left + right) / 2, 250, 0.5);
            }
        }
        // The first line lies below the box's top (700) within one leading.
        EXPECT_GE(ls.front().front().y_min, 792 - 700 - 0.5) << m.mode;
        EXPECT_LE(ls.front().front().y_min, 792 - 700 + 12.0) << m.mode;
    }
}

// With "justify", the last line of each paragraph stays short, which makes 2 short lines for this
// text. "fulljustify" stretches those too, so the only line allowed to fall short is a single word
// with no blank to widen.
TEST(LayoutBox, JustifiedLinesReachTheRightEdge) {
    if (!folio_test::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    folio_test::TempDir dir;
    for (const char* mode : {"justify", "fulljustify"}) {
        auto ls = laid_out(dir.file(std::string(mode) + ".pdf"), kProse, mode);
        ASSERT_GE(ls.size(), 5u);
        // Lines that end at the paragraph's line end and the last line: only
        // "fulljustify" stretches them.
        size_t stretched = 0, short_lines = 0, single_word_short = 0;
        for (size_t i = 0; i < ls.size(); ++i) {
            const auto& line = ls[i];
            EXPECT_NEAR(line.front().x_min, 100, 0.5) << mode << " line " << i;
            const double right = line.back().x_max;
            EXPECT_LE(right, 400.5) << mode << " line " << i;
            // A line counts as stretched when its right end lies within 0.5 point of the box's
            // right edge at 400.
            if (std::fabs(right - 400) <= 0.5) {
                ++stretched;
            } else {
                ++short_lines;
                if (line.size() == 1) ++single_word_short;
            }
        }
        if (!std::string(mode).compare("justify")) {
            // The paragraph's last line and the text's last line stay short.
            EXPECT_EQ(short_lines, 2u) << mode;
        } else {
            // Every line with a blank to stretch reaches the edge.
            EXPECT_EQ(short_lines, single_word_short) << mode;
            EXPECT_LE(short_lines, 1u) << mode;
        }
        // Every line falls into exactly one of the two groups.
        EXPECT_EQ(stretched + short_lines, ls.size());
    }
}

// CR LF, a lone CR and a lone LF each make exactly one break, giving four lines with "alpha beta"
// together on the first.
TEST(LayoutBox, LinesBreakWhereTheTextSays) {
    if (!folio_test::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    folio_test::TempDir dir;
    auto ls = laid_out(dir.file("breaks.pdf"), "alpha beta\r\ngamma\rdelta\nepsilon", "left");
    ASSERT_EQ(ls.size(), 4u);
    EXPECT_EQ(ls[0].size(), 2u);
    EXPECT_EQ(ls[0][1].text, "beta");
    EXPECT_EQ(ls[1][0].text, "gamma");
    EXPECT_EQ(ls[2][0].text, "delta");
    EXPECT_EQ(ls[3][0].text, "epsilon");
    // Each baseline lies one leading (12 points) below the previous one.
    for (size_t i = 1; i < ls.size(); ++i) EXPECT_NEAR(ls[i][0].y_min - ls[i - 1][0].y_min, 12, 0.5);
}

// The matrix (0, 1, -1, 0) turns text by 90 degrees. Justifying under it must still finish, place
// all the text (return 0) and write only finite numbers.
TEST(LayoutBox, TurnedMatrixRunsTheLinesDownThePage) {
    if (!folio_test::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    folio_test::TempDir dir;
    const std::string path = dir.file("turned.pdf");
    std::string content;
    on_page(path, "Helvetica", 12, [&](DocContext* ctx) {
        text_set_matrix(ctx, 0, 1, -1, 0, 0, 0);
        EXPECT_EQ(layout_show_in_box(ctx, "turned words\nsecond", 300, 300, 200, 300, "justify", ""), 0);
    });
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
    auto ws = layout_test::words(path);
    ASSERT_FALSE(ws.empty());
    // Turned by 90 degrees: each word's box is taller than it is wide.
    for (const auto& w : ws) EXPECT_GT(w.y_max - w.y_min, w.x_max - w.x_min) << w.text;
    const std::string s = layout_test::all_streams(folio_test::read_file(path));
    EXPECT_EQ(s.find("nan"), std::string::npos);
    EXPECT_EQ(s.find("inf"), std::string::npos);
}

// States in which a width or the leading is 0: the layout ends, writes no
// NaN or infinity, and the file stays valid.
TEST(LayoutBox, DegenerateStatesEndWithoutNaN) {
    folio_test::TempDir dir;
    const std::string long_word(2000, 'x');
    std::string long_line;
    while (long_line.size() < 2000) long_line += "word ";
    struct Case {
        const char* name;
        std::function<void(DocContext*)> setup;
        std::string text;
        const char* mode;
        int want;  // -1: any
    };
    // A leading of 0 or below places nothing: all 11 bytes of "a b c\nd e f" and all 5 of "a b c"
    // are returned. A 2000-byte word wider than the box is returned whole. A want of -1 checks
    // only that the blind and visible layouts agree.
    const Case cases[] = {
        {"zero leading", [](DocContext* c) { text_set_leading(c, 0); }, "a b c\nd e f", "justify",
         11},
        {"negative leading", [](DocContext* c) { text_set_leading(c, -5); }, "a b c", "left", 5},
        {"zero scaling", [](DocContext* c) { text_set_horiz_scaling(c, 0); }, long_line, "fulljustify", -1},
        {"turned matrix", [](DocContext* c) { text_set_matrix(c, 0, 1, -1, 0, 100, 100); }, long_line,
         "justify", -1},
        {"2000-byte word", [](DocContext*) {}, long_word, "justify", 2000},
        {"2000-byte line", [](DocContext*) {}, long_line, "fulljustify", -1},
        {"2000-byte line in a wide box", [](DocContext*) {}, long_line, "justify", -1},
    };
    int k = 0;
    for (const Case& c : cases) {
        const std::string path = dir.file("degenerate" + std::to_string(k++) + ".pdf");
        int blind = -2, visible = -2;
        on_page(path, "Helvetica", 12, [&](DocContext* ctx) {
            c.setup(ctx);
            blind = layout_show_in_box(ctx, c.text.c_str(), 50, 50, 400, 600, c.mode, "blind");
            visible = layout_show_in_box(ctx, c.text.c_str(), 50, 50, 400, 600, c.mode, "");
            // Justification sets the word spacing, so it must stay finite even with zero scaling
            // or a turned matrix.
            EXPECT_TRUE(std::isfinite(text_state(ctx)->word_spacing)) << c.name;
        });
        EXPECT_EQ(blind, visible) << c.name;
        if (c.want >= 0) {
            EXPECT_EQ(visible, c.want) << c.name;
        }
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << c.name << ": " << msg;
        const std::string s = layout_test::all_streams(folio_test::read_file(path));
        // The content must still select a font even when a case places nothing.
        EXPECT_NE(s.find("Tf"), std::string::npos) << c.name;
        EXPECT_EQ(s.find("nan"), std::string::npos) << c.name;
        EXPECT_EQ(s.find("inf"), std::string::npos) << c.name;
    }
}

}  // namespace

namespace {

// Texts of words, blanks, CRs and LFs in boxes of many sizes: the blind and
// the visible layout agree, the count stays within the text, and a box
// that is a line taller never places less.
TEST(LayoutBox, GeneratedTextsAgreeBlindAndVisible) {
    // A fixed seed for a linear congruential generator, so every run makes the same 60 texts. next
    // returns bits 16 and up of the state, reduced into 0 to mod-1.
    unsigned v = 2024;
    auto next = [&v](unsigned mod) {
        v = v * 1103515245u + 12345u;
        return (v >> 16) % mod;
    };
    // Texts are built one character at a time from this string, so they mix letters, single and
    // double blanks, CR, LF and CR LF. sizeof - 1 leaves out the terminating NUL.
    static const char pieces[] = "aaaa bb c\r\n \n\r  dddddddd ";
    for (int round = 0; round < 60; ++round) {
        std::string text;
        // Length from 1 to 400. Each step adds one byte, so the text ends at exactly len bytes.
        const unsigned len = 1 + next(400);
        while (text.size() < len) text += pieces[next(sizeof pieces - 1)];
        // Width 10 to 209 and height 0 to 119, so some boxes are narrower than one word or shorter
        // than the 10-point leading.
        const float width = static_cast<float>(10 + next(200));
        const float height = static_cast<float>(next(120));
        const char* modes[] = {"left", "right", "center", "justify", "fulljustify"};
        const char* mode = modes[next(5)];
        int blind = -1, visible = -1, taller = -1;
        on_page("", "Courier", 10, [&](DocContext* ctx) {
            blind = layout_show_in_box(ctx, text.c_str(), 20, 20, width, height, mode, "blind");
            visible = layout_show_in_box(ctx, text.c_str(), 20, 20, width, height, mode, "");
            // Ten points more is one more Courier line, so the taller box can only leave the same
            // or fewer bytes unplaced.
            taller = layout_show_in_box(ctx, text.c_str(), 20, 20, width, height + 10, mode, "blind");
        });
        EXPECT_EQ(blind, visible) << round;
        EXPECT_GE(visible, 0) << round;
        EXPECT_LE(visible, static_cast<int>(text.size())) << round;
        EXPECT_LE(taller, visible) << round;
    }
}

}  // namespace
