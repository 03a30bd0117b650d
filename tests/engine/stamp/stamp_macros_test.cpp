// Stamp text macros against a fixed clock: the page-number, Bates, date,
// document-information and file-name macros, and texts longer than any
// fixed buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/info.h"
#include "engine/core/obj.h"
#include "engine/stamp/stamp_macros.h"

namespace {

void fixed_clock(StampLocalTime* now) { *now = StampLocalTime{2024, 3, 7, 9, 5, 2}; }

// A document in memory on page `page` of `count`, optionally with a file name.
class MacroDoc : public ::testing::Test {
protected:
    void SetUp() override {
        stamp_set_clock(fixed_clock);
        ctx = doc_new();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
    }
    void TearDown() override {
        doc_delete(ctx);
        stamp_set_clock(nullptr);
    }
    // An existing document of `count` pages with page `page` open for drawing.
    void on_page(int page, int count) {
        ctx->rd.page_count = count;
        ctx->page_insert_pos = page;
    }
    void set_file(const char* name) {
        doc_free(ctx, ctx->file_name);
        ctx->file_name = static_cast<char*>(doc_malloc(ctx, std::strlen(name) + 1));
        std::strcpy(ctx->file_name, name);
    }
    std::string expand(const char* text) {
        std::string out = "stale";
        EXPECT_EQ(stamp_expand_macros(ctx, text, out), 1);
        return out;
    }
    DocContext* ctx = nullptr;
};

struct Case {
    int page, count;
    const char* text;
    const char* want;
};

TEST_F(MacroDoc, ExpansionsTable) {
    const Case cases[] = {
        {3, 10, "Page \\p of \\c", "Page 3 of 10"},
        {3, 10, "\\P+1", "4"},
        {3, 10, "\\P-5", "-2"},
        {3, 10, "\\P3+1", "004"},
        {3, 10, "\\P3-1", "002"},
        {3, 10, "\\P", "3"},
        {3, 10, "\\P7", "10"},
        {3, 10, "\\P12x", "15x"},
        {3, 10, "\\P3-5", "-02"},
        {3, 10, "\\P+", "3+"},          // a sign without digits is text
        {3, 10, "\\P3", "6"},           // a width digit without a sign is N
        {7, 10, "\\b[0001]", "0007"},
        {7, 10, "\\b[0]", "7"},
        {7, 10, "\\b[12", "[12"},       // no "]": only \b is consumed
        {7, 10, "\\b[12 x]", "[12 x]"}, // a blank ends the bracket text
        {7, 12, "\\B[100]", "111"},
        {7, 12, "\\B[abc]", "012"},      // no digits: counted from 1, padded to 3
        {7, 12, "\\b", ""},               // no "]": the two bytes are consumed
        {7, 12, "x\\b[", "x["},
        {1, 1, "\\q", "\\q"},
        {1, 1, "end\\", "end\\"},
        {1, 1, "a\\\\b", "a\\b"},
        {1, 1, "a\\nb", "a\nb"},
        {1, 1, "\\h\\H", "1XXX"},
        {1, 1, "\\T|\\A|\\S", "\\T|\\A|\\S"},
        {1, 1, "\\t", "09:05:02"},
        {1, 1, "\\d", "03-07-2024"},
        {1, 1, "\\D", "07-03-2024"},
        {1, 1, "\\f|\\F", "|"},          // no file name: nothing
        {1, 1, "", ""},
    };
    for (const Case& c : cases) {
        on_page(c.page, c.count);
        EXPECT_EQ(expand(c.text), c.want) << c.text;
    }
}

TEST_F(MacroDoc, PageNumbersOfADocumentBeingBuilt) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(doc_begin_page(ctx, 200, 200), 1);
        if (i < 2) doc_end_page(ctx);
    }
    EXPECT_EQ(expand("\\p/\\c"), "3/3");
    doc_end_page(ctx);
}

TEST_F(MacroDoc, SourcePagesInThePageTableCountOnce) {
    // The document class lists a source's pages in the page table with
    // negative entries and names the page open for drawing.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(doc_begin_page(ctx, 200, 200), 1);
        doc_end_page(ctx);
    }
    for (int i = 1; i <= 3; ++i) ctx->page_ids[i] = -10 - i;
    ctx->rd.page_count = 3;
    ctx->page_insert_pos = 2;
    EXPECT_EQ(expand("\\p/\\c"), "2/4");
    ctx->page_insert_pos = 0;
    EXPECT_EQ(expand("\\p/\\c"), "4/4");
}

TEST_F(MacroDoc, FileNameSplitsAtTheLastSlash) {
    set_file("/home/user/out/report.pdf");
    EXPECT_EQ(expand("\\f"), "report.pdf");
    EXPECT_EQ(expand("\\F"), "/home/user/out");
    set_file("report.pdf");
    EXPECT_EQ(expand("[\\f][\\F]"), "[report.pdf][]");
    set_file("/report.pdf");
    EXPECT_EQ(expand("[\\f][\\F]"), "[report.pdf][]");
    // A backslash is an ordinary byte of a Linux name.
    set_file("/out/a\\b.pdf");
    EXPECT_EQ(expand("\\f"), "a\\b.pdf");
}

TEST_F(MacroDoc, DocumentInformationIsNotCut) {
    std::string title(20000, 'T');
    title.back() = 'Z';
    info_set(ctx, "Title", title.c_str());
    info_set(ctx, "Author", "Ann");
    info_set(ctx, "Subject", "Sub");
    const std::string out = expand("<\\T> \\A \\S \\T");
    EXPECT_EQ(out, "<" + title + "> Ann Sub " + title);
}

TEST_F(MacroDoc, UnicodeInformationBecomesBytes) {
    // A UTF-16BE title: the characters of Latin-1 as their bytes, others "?".
    static const char utf16[] = "\xFE\xFF\x00H\x00\xE9\x04\x10\x00!\x00\x00";
    doc_free(ctx, ctx->info.title);
    ctx->info.title = static_cast<char*>(doc_malloc(ctx, sizeof utf16));
    std::memcpy(ctx->info.title, utf16, sizeof utf16);
    EXPECT_EQ(expand("\\T"), "H\xE9?!");
}

TEST_F(MacroDoc, BatesPaddingGrowsWithTheBracket) {
    on_page(5, 9);
    const std::string zeros(300, '0');
    std::string text = "\\b[" + zeros + "]";
    std::string want = std::string(299, '0') + "5";
    EXPECT_EQ(expand(text.c_str()), want);
    // A value wider than the bracket is written whole.
    on_page(1234, 2000);
    EXPECT_EQ(expand("\\b[9]"), "1242");
}

TEST_F(MacroDoc, LongDigitRunsDoNotOverflow) {
    on_page(3, 10);
    const std::string digits(400, '9');
    std::string text = "\\P+" + digits + "|";
    std::string out = expand(text.c_str());
    EXPECT_EQ(out.back(), '|');
    EXPECT_EQ(out.find('-'), std::string::npos) << out;
}

TEST(StampBates, DirectCallMovesIndexOrChangesNothing) {
    std::string out = "x";
    size_t index = 2;
    const char* text = "ab\\b[0010]cd";
    EXPECT_EQ(stamp_expand_bates(text, out, &index, 3), 1);
    EXPECT_EQ(out, "x0012");
    EXPECT_EQ(index, 10u);
    EXPECT_EQ(text[index], 'c');

    out = "x";
    index = 0;
    EXPECT_EQ(stamp_expand_bates("\\b[10>", out, &index, 3), 0);
    EXPECT_EQ(out, "x");
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(stamp_expand_bates(nullptr, out, &index, 3), 0);
}

TEST(StampMacros, BadDocumentOrTextGivesNothing) {
    std::string out = "stale";
    EXPECT_EQ(stamp_expand_macros(nullptr, "\\p", out), 0);
    EXPECT_TRUE(out.empty());
    DocContext* ctx = doc_new();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(stamp_expand_macros(ctx, nullptr, out), 0);
    const uint32_t magic = ctx->magic;
    ctx->magic = 0;
    out = "stale";
    EXPECT_EQ(stamp_expand_macros(ctx, "abc", out), 0);
    EXPECT_TRUE(out.empty());
    ctx->magic = magic;
    doc_delete(ctx);
}

TEST(StampMacros, DefaultClockReadsLocalTime) {
    stamp_set_clock(nullptr);
    StampLocalTime now{};
    stamp_read_clock(&now);
    EXPECT_GE(now.year, 2000);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
}

}  // namespace
