// Page lists of the desktop program: the engine's range format with every
// number held within the source's pages.
#include <gtest/gtest.h>

#include "desktop/core/pagelist.h"

using folio_desktop::ParsePageList;

namespace {

struct Case {
    const char* text;
    int pages;
    std::vector<int> want;  // entries and the final 0
};

const Case kCases[] = {
    // Numbers above the page count become the last page.
    {"2-20", 10, {2, 3, 4, 5, 6, 7, 8, 9, 10, 0}},
    {"15", 10, {10, -1, 0}},
    {"12-15", 10, {10, -1, 0}},
    {"8-,3", 10, {8, 9, 10, 3, 0}},
    {"0-5", 10, {5, -1, 0}},
    // The engine's forms are kept.
    {"1-3,5", 10, {1, 2, 3, 5, 0}},
    {"1,3;5-7;9-", 10, {1, 3, -1, 5, 6, 7, -1, 9, 10, 0}},
    {"1,3;5-10;2,4,6,8-10", 12, {1, 3, -1, 5, 6, 7, 8, 9, 10, -1, 2, 4, 6, 8, 9, 10, 0}},
    {"5-2", 10, {0}},
    {"4", 10, {4, -1, 0}},
    {"", 10, {0}},
    {"abc", 10, {0}},
    {";5", 10, {-1, 5, 0}},
    {"1;;2", 10, {1, -1, -1, 2, 0}},
    // "per N" in any case; N held to 1 .. page count.
    {"per 4", 10, {1, 2, 3, 4, -1, 5, 6, 7, 8, -1, 9, 10, 0}},
    {"Per 20", 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1, 0}},
    {"PER 0", 3, {1, -1, 2, -1, 3, -1, 0}},
    {"per 3", 7, {1, 2, 3, -1, 4, 5, 6, -1, 7, 0}},
    // No pages: the per form is empty, the list form lists nothing.
    {"per 2", 0, {0}},
    {"1-3,5", 0, {0}},
    // A number too large for an int saturates and is then held to the pages.
    {"99999999999999999999", 4, {4, -1, 0}},
    // Digits and "." after a number belong to it.
    {"2.5,3", 10, {2, 3, 0}},
};

TEST(PageList, Table)
{
    for (const Case& c : kCases) {
        EXPECT_EQ(ParsePageList(c.text, c.pages), c.want) << "text \"" << c.text << "\" pages " << c.pages;
    }
}

TEST(PageList, LongListsGrowAndEndWithZero)
{
    std::vector<int> l = ParsePageList("1-1000", 1000);
    ASSERT_EQ(l.size(), 1001u);
    EXPECT_EQ(l[999], 1000);
    EXPECT_EQ(l.back(), 0);
    // Exactly 100 entries (the engine's first capacity) still ends with 0.
    l = ParsePageList("1-100", 100);
    ASSERT_EQ(l.size(), 101u);
    EXPECT_EQ(l.back(), 0);
}

TEST(PageList, HugeRequestsAreBounded)
{
    // Many ranges over a large source: the list stops at its limit instead
    // of growing without end, and still ends with 0.
    std::string text;
    for (int i = 0; i < 20; ++i) text += "1-1000000;";
    std::vector<int> l = ParsePageList(text, 1000000);
    EXPECT_LE(l.size(), folio_desktop::kPageListMaxEntries + 1);
    EXPECT_EQ(l.back(), 0);
}

}  // namespace

namespace {

// Any text: every entry is a page of the source or -1, the list ends with
// one 0, and pages never leave 1 .. page count.
TEST(PageList, AnyTextStaysWithinTheSource)
{
    const char alphabet[] = "0123456789,;- .pPeErR9";
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        if (round % 7 == 0) text = "per ";
        int len = static_cast<int>(next() % 24);
        for (int i = 0; i < len; ++i) text += alphabet[next() % (sizeof alphabet - 1)];
        int pages = static_cast<int>(next() % 40);
        std::vector<int> l = ParsePageList(text, pages);
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l.back(), 0) << text;
        for (size_t k = 0; k + 1 < l.size(); ++k) {
            EXPECT_TRUE(l[k] == -1 || (l[k] >= 1 && l[k] <= pages)) << "\"" << text << "\" pages " << pages;
        }
    }
}

}  // namespace
