// Text items: line breaking to a width, a height and the page, leading
// blanks for centred and right items, placement, rotation, links, macros and
// the flags of the content streams that hold the item.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fonts/layout_test_util.h"
#include "engine/fonts/text.h"
#include "engine/reader/rewrite.h"
#include "engine/stamp/layout_item.h"
#include "engine/stamp/stamp_macros.h"
#include "support/test_support.h"

namespace {

using layout_test::on_page;

// Builds an item at (100, 100) with every other field zero; the font and text pointers refer to
// the caller's strings, which must live as long as the item is drawn.
TextItem item_of(const char* font, const char* text, int32_t size) {
    TextItem t{};
    t.font_name = const_cast<char*>(font);
    t.text = const_cast<char*>(text);
    t.size = size;
    t.x = 100;
    t.y = 100;
    return t;
}

// Each row holds the text, the width, height and wrap flag passed to layout_break_lines, and the
// lines it must give.
struct BreakCase {
    const char* name;
    std::string text;
    int32_t width, height, wrap;
    std::vector<std::string> want;
};

TEST(LayoutItem, BreakLinesTable) {
    // Courier 10: 6 points a character; the page is 594 wide (cut at 592).
    std::string many;
    // This makes 2,000 one-byte lines, more than the 1,024 lines a break keeps, as the last check
    // shows.
    for (int i = 0; i < 2000; ++i) many += "x\n";
    const std::string wide(150, 'w');
    std::string wide_words;
    for (int i = 0; i < 30; ++i) wide_words += "word ";
    // At width 60, which is ten Courier characters, wrap ends the first line at the blank after
    // bbbb (54 points), and no wrap ends it at the tenth byte, blank included. At the page width
    // 98 characters fit (588 of 592). In wide_words byte 98 falls inside the twentieth word, so
    // the line goes back to the blank at byte 94, and that blank is dropped.
    const BreakCase cases[] = {
        {"line feeds", "one\ntwo\n\nfour", 0, 0, 0, {"one", "two", "", "four"}},
        {"final line feed adds no line", "one\n", 0, 0, 0, {"one"}},
        {"wrap at the last blank", "aaaa bbbb cccc", 60, 0, 1, {"aaaa bbbb", "cccc"}},
        {"no wrap cuts at the byte", "aaaa bbbb cccc", 60, 0, 0, {"aaaa bbbb ", "cccc"}},
        {"wrap drops the rest of a long word", "abcdefghijklmno pq", 60, 0, 1, {"abcdefghij", "pq"}},
        {"height limits the lines", "a\nb\nc\nd", 0, 25, 0, {"a", "b"}},
        {"one byte wider than the width", "abc", 3, 0, 0, {"a", "b", "c"}},
        {"page width cut drops the rest of the word", wide, 0, 0, 0, {std::string(98, 'w')}},
        {"page width cut at a blank skips blanks",
         wide_words,
         0,
         0,
         0,
         {wide_words.substr(0, 94), wide_words.substr(95)}},
    };
    for (const BreakCase& c : cases) {
        // Each case gets a fresh page with Courier 10 selected, so text_state's font is Courier
        // and every byte is 6 points wide.
        on_page("", "Courier", 10, [&](DocContext* ctx) {
            TextItemLines lines;
            int font = text_state(ctx)->font;
            ASSERT_EQ(layout_break_lines(ctx, c.text.c_str(), font, 10, c.width, c.height, c.wrap, &lines), 1);
            std::vector<std::string> got = lines.lines;
            // Trailing blanks of a line cut at the page width are kept as read.
            EXPECT_EQ(got, c.want) << c.name;
            // Each width must be 6 points per byte, blanks included, and widest must be the
            // largest of them.
            int32_t widest = 0;
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(lines.widths[i], static_cast<int32_t>(6 * got[i].size())) << c.name;
                widest = std::max(widest, lines.widths[i]);
            }
            EXPECT_EQ(lines.widest, widest) << c.name;
        });
    }
    on_page("", "Courier", 10, [&](DocContext* ctx) {
        TextItemLines lines;
        ASSERT_EQ(layout_break_lines(ctx, many.c_str(), text_state(ctx)->font, 10, 0, 0, 0, &lines), 1);
        EXPECT_EQ(lines.lines.size(), 1024u);
    });
}

TEST(LayoutItem, PadLinesCentreAndRight) {
    on_page("", "Courier", 10, [](DocContext* ctx) {
        const int font = text_state(ctx)->font;
        for (int32_t align : {int32_t{TEXT_ITEM_CENTER}, int32_t{TEXT_ITEM_RIGHT}, int32_t{0}}) {
            TextItemLines lines;
            ASSERT_EQ(layout_break_lines(ctx, "a\nlonger line", font, 10, 0, 0, 0, &lines), 1);
            ASSERT_EQ(lines.widest, 66);
            layout_pad_lines(ctx, &lines, font, 10, lines.widest, align);
            // Gap 60 (30 when centred); blanks of 6 points while one more
            // stays below the gap.
            const size_t pad = align == TEXT_ITEM_CENTER ? 4 : align == TEXT_ITEM_RIGHT ? 9 : 0;
            // For a right item, 9 blanks make 54 points and a tenth would reach the gap of 60. For
            // a centred one, 4 blanks make 24 and a fifth would reach 30. Left adds none, and the
            // widest line keeps no pad.
            EXPECT_EQ(lines.lines[0], std::string(pad, ' ') + "a") << align;
            EXPECT_EQ(lines.lines[1], "longer line") << align;
        }
        // The pad is bounded even for an absurd block width.
        TextItemLines lines;
        ASSERT_EQ(layout_break_lines(ctx, "a", font, 10, 0, 0, 0, &lines), 1);
        // A block width of 1,000,000 would call for far more than TEXT_ITEM_MAX_PAD blanks, so the
        // line gets exactly that many before the "a".
        layout_pad_lines(ctx, &lines, font, 10, 1000000, TEXT_ITEM_RIGHT);
        EXPECT_EQ(lines.lines[0].size(), static_cast<size_t>(TEXT_ITEM_MAX_PAD) + 1);
    });
}

TEST(LayoutItem, CentredItemWithWidthZeroTakesTheWidestLine) {
    std::string pdf = on_page("", nullptr, 0, [](DocContext* ctx) {
        TextItem t = item_of("Courier", "a\nlonger line", 10);
        t.align = TEXT_ITEM_CENTER;
        EXPECT_EQ(layout_draw_text_item(ctx, &t), 1);
    });
    const std::string s = layout_test::all_streams(pdf);
    // With width zero the centred block is as wide as its widest line, 66 points, so "a" gets the
    // 4 blanks worked out in the padding test.
    EXPECT_NE(s.find("(    a)Tj"), std::string::npos) << s;
    EXPECT_NE(s.find("(longer line)Tj"), std::string::npos) << s;
    // Filled (no rendering-mode change) in black, inside q ... Q.
    EXPECT_EQ(s.find(" Tr"), std::string::npos) << s;
    EXPECT_NE(s.find("q "), std::string::npos) << s;
    EXPECT_NE(s.find("Q "), std::string::npos) << s;
}

TEST(LayoutItem, MacrosColourAndOutline) {
    std::string pdf = on_page("", nullptr, 0, [](DocContext* ctx) {
        // \p and \c expand to the page number and the page count, which are 1 and 1 in this
        // one-page file.
        TextItem t = item_of("Helvetica", "Page \\p of \\c", 12);
        t.color = 0x0000FF;   // red
        t.outline = 1;
        EXPECT_EQ(layout_draw_text_item(ctx, &t), 1);
    });
    const std::string s = layout_test::all_streams(pdf);
    EXPECT_NE(s.find("(Page 1 of 1)Tj"), std::string::npos) << s;
    // An outlined item writes rendering mode 1 and also mode 0, so both operators must appear.
    EXPECT_NE(s.find("1 Tr"), std::string::npos) << s;
    EXPECT_NE(s.find("0 Tr"), std::string::npos) << s;
    // 0x0000FF holds red in its low byte, so it becomes 1 0 0 for both the fill (rg) and the
    // stroke (RG) colour.
    EXPECT_NE(s.find("1 0 0 rg"), std::string::npos) << s;
    EXPECT_NE(s.find("1 0 0 RG"), std::string::npos) << s;
}

TEST(LayoutItem, RefusedItemsDrawNothing) {
    on_page("", nullptr, 0, [](DocContext* ctx) {
        // An unknown font, a size of zero, a null text, a null item and a null context each make
        // the call return 0.
        TextItem t = item_of("No Such Face Anywhere", "text", 12);
        EXPECT_EQ(layout_draw_text_item(ctx, &t), 0);
        TextItem z = item_of("Helvetica", "text", 0);
        EXPECT_EQ(layout_draw_text_item(ctx, &z), 0);
        TextItem n = item_of("Helvetica", nullptr, 12);
        EXPECT_EQ(layout_draw_text_item(ctx, &n), 0);
        EXPECT_EQ(layout_draw_text_item(ctx, nullptr), 0);
        EXPECT_EQ(layout_draw_text_item(nullptr, &z), 0);
    });
}

TEST(LayoutItem, StreamsOfTheItemCarryItsPlacementFlag) {
    on_page("", nullptr, 0, [](DocContext* ctx) {
        ASSERT_EQ(ctx->content_count, 1);
        TextItem t = item_of("Helvetica", "before", 12);
        t.place_before = 1;
        ASSERT_EQ(layout_draw_text_item(ctx, &t), 1);
        ASSERT_EQ(ctx->content_count, 2);
        // The stream drawn with place_before set is flagged 1 at index 0, ahead of the page's own
        // stream, which stays at 0.
        EXPECT_EQ(ctx->content_flags[0], 1);
        EXPECT_EQ(ctx->content_flags[1], 0);
        // Drawing leaves the context inside a content stream, and the next item, which is not
        // placed before, adds a third stream flagged 0 at the end.
        EXPECT_TRUE(ctx->in_stream);
        t.place_before = 0;
        ASSERT_EQ(layout_draw_text_item(ctx, &t), 1);
        ASSERT_EQ(ctx->content_count, 3);
        EXPECT_EQ(ctx->content_flags[0], 1);
        EXPECT_EQ(ctx->content_flags[1], 0);
        EXPECT_EQ(ctx->content_flags[2], 0);
    });
}

TEST(LayoutItem, PlacedCentredTurnedAndLinkedOnAWrittenPage) {
    folio_test::TempDir dir;
    const std::string path = dir.file("items.pdf");
    on_page(path, nullptr, 0, [](DocContext* ctx) {
        TextItem centre = item_of("Courier", "abc", 10);
        // An x and y of -9 make the item centred on the page, and the checks on 288 and 396 below
        // depend on that.
        centre.x = -9;
        centre.y = -9;
        centre.link_kind = TEXT_ITEM_LINK_URI;
        centre.link_target = const_cast<char*>("http://example.org/x");
        EXPECT_EQ(layout_draw_text_item(ctx, &centre), 1);
        TextItem turned = item_of("Helvetica", "turned", 20);
        turned.x = 50;
        turned.y = 50;
        turned.rotation = 90;
        turned.link_kind = TEXT_ITEM_LINK_LAUNCH;
        // The backslash of the launch target is written as a forward slash, as the search for
        // docs/readme.txt checks.
        turned.link_target = const_cast<char*>("docs\\readme.txt");
        EXPECT_EQ(layout_draw_text_item(ctx, &turned), 1);
        TextItem offset = item_of("Courier", "moved", 10);
        offset.x = 300;
        offset.y = 600;
        offset.offset_x = 10;
        offset.offset_y = 20;
        EXPECT_EQ(layout_draw_text_item(ctx, &offset), 1);
    });
    std::string msg;
    ASSERT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
    const std::string raw = folio_test::read_file(path);
    EXPECT_NE(raw.find("http://example.org/x"), std::string::npos);
    EXPECT_NE(raw.find("docs/readme.txt"), std::string::npos);
    // The file checks run first; the placement checks need pdftotext's word boxes, so they are
    // skipped without it.
    if (!folio_test::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    auto ws = layout_test::words(path);
    const layout_test::Word* abc = nullptr;
    const layout_test::Word* turned = nullptr;
    const layout_test::Word* moved = nullptr;
    for (const auto& w : ws) {
        if (w.text == "abc") abc = &w;
        if (w.text == "turned") turned = &w;
        if (w.text == "moved") moved = &w;
    }
    ASSERT_TRUE(abc && turned && moved);
    // The 18 x 12 block centred on the 594 x 792 page: its left edge at 288.
    EXPECT_NEAR(abc->x_min, 288, 0.5);
    EXPECT_NEAR((abc->y_min + abc->y_max) / 2, 396, 4);
    // Turned by 90 degrees: taller than wide.
    EXPECT_GT(turned->y_max - turned->y_min, turned->x_max - turned->x_min);
    // Offset 10 right and 20 down from (300, 600).
    EXPECT_NEAR(moved->x_min, 310, 0.5);
    // Its baseline 628 points below the top edge.
    EXPECT_NEAR(moved->y_max, 628, 4);
}

}  // namespace

namespace {

// An item drawn over page 2 of a three-page file opened for rewriting: the
// macros name that page and the file's page count, and the update is valid.
TEST(LayoutItem, OverAnExistingPageOfARewrittenFile) {
    folio_test::TempDir dir;
    const std::string path = dir.file("three.pdf");
    {
        // Three empty 594 x 792 pages are written and the file is closed, so the rewrite starts
        // from a complete file.
        DocContext* ctx = doc_new_file(path.c_str());
        ASSERT_NE(ctx, nullptr);
        for (int i = 0; i < 3; ++i) {
            doc_begin_page(ctx, 594, 792);
            doc_end_page(ctx);
        }
        ASSERT_EQ(doc_close(ctx), 1);
        doc_delete(ctx);
    }
    DocContext* ctx = reader_new_for_rewrite(path.c_str());
    ASSERT_NE(ctx, nullptr);
    // Page index 1 is the second page, so the macros expand to 2/3 and page 2's text holds the
    // item.
    ASSERT_EQ(reader_begin_page_overlay(ctx, 1), 1);
    std::string expanded;
    ASSERT_EQ(stamp_expand_macros(ctx, "\\p/\\c", expanded), 1);
    EXPECT_EQ(expanded, "2/3");
    TextItem t = item_of("Helvetica", "Page \\p of \\c", 12);
    t.place_before = 0;
    EXPECT_EQ(layout_draw_text_item(ctx, &t), 1);
    // The overlay is ended on the same page index before the file is closed, and the resulting
    // update must pass qpdf --check.
    ASSERT_EQ(reader_end_page_overlay(ctx, 1), 1);
    ASSERT_EQ(doc_close(ctx), 1);
    doc_delete(ctx);
    std::string msg;
    ASSERT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
    if (!folio_test::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
    const std::string second = folio_test::page_text(path, 2);
    EXPECT_NE(second.find("Page 2 of 3"), std::string::npos) << second;
    // Only page 2 was drawn on, so page 1 must show no "Page" text.
    const std::string first = folio_test::page_text(path, 1);
    EXPECT_EQ(first.find("Page"), std::string::npos) << first;
}

}  // namespace
