// Page-range texts to page lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/reader/pagelist.h"

namespace {

// The entries of a parsed list up to (not including) its final 0, and a check
// that the 0 is there.
std::vector<int> parse(const char* text, int pages, int* result = nullptr)
{
    int* list = nullptr;
    int n = job_parse_page_ranges(text, &list, pages);
    if (result) *result = n;
    std::vector<int> v;
    if (!list) return v;
    for (int i = 0; i < n; ++i) v.push_back(list[i]);
    EXPECT_EQ(list[n], 0) << text;
    std::free(list);
    return v;
}

struct RangeCase {
    const char* text;
    int pages;
    std::vector<int> expected;
};

TEST(PageList, RangeTexts)
{
    const std::vector<RangeCase> cases = {
        {"1-3,5", 10, {1, 2, 3, 5}},
        {"1,3;5-7;9-", 10, {1, 3, -1, 5, 6, 7, -1, 9, 10}},
        {"4", 10, {4, -1}},
        {"Per 4", 6, {1, 2, 3, 4, -1, 5, 6}},
        {"per 3", 10, {1, 2, 3, -1, 4, 5, 6, -1, 7, 8, 9, -1, 10}},
        {"per 5", 10, {1, 2, 3, 4, 5, -1, 6, 7, 8, 9, 10, -1}},
        {"PER 0", 3, {1, -1, 2, -1, 3, -1}},
        {"per 99", 6, {1, 2, 3, 4, 5, 6, -1}},
        {"per", 3, {}},                  // no blank: a list text without numbers
        {"5-2", 10, {}},
        {"2-20", 10, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
        {"0,0-3", 10, {3, -1}},          // 0 is not a page; a range from 0 keeps its end
        {"", 10, {}},
        {"abc", 10, {}},
        {"x1,y2;z3", 5, {1, 2, -1, 3}},  // other characters are skipped
        {"3.5,7", 10, {3, 7}},           // "." belongs to the number before it
        {"8-", 10, {8, 9, 10}},
        {"1;;2", 5, {1, -1, -1, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text, c.pages), c.expected) << c.text;
}

TEST(PageList, NullTextGivesEmptyList)
{
    int n = -5;
    EXPECT_TRUE(parse(nullptr, 4, &n).empty());
    EXPECT_EQ(n, 0);
}

TEST(PageList, GrowsPastInitialCapacity)
{
    int n = 0;
    auto v = parse("1-1000", 1000, &n);
    ASSERT_EQ(n, 1000);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(v[i], i + 1);
}

TEST(PageList, HugeNumbersAreCappedAndHugeListsRefused)
{
    int* list = reinterpret_cast<int*>(1);
    // A single huge page number is cut to the largest page number.
    auto v = parse("99999999999999999999", 10);
    EXPECT_EQ(v, (std::vector<int>{JOB_PAGE_NUMBER_MAX, -1}));
    // Three full-size ranges exceed the list limit: refused, no list.
    EXPECT_EQ(job_parse_page_ranges("1-8388607,1-8388607,1-8388607", &list, 10), -1);
    EXPECT_EQ(list, nullptr);
}

TEST(PageList, ScanNumber)
{
    struct Case {
        const char* text;
        int value;
        size_t rest;  // offset of the cursor afterwards
    };
    const Case cases[] = {
        {"12,3", 12, 2}, {"x-7;", 7, 3}, {",5", 0, 0}, {";5", 0, 0}, {"ab", 0, 2}, {"4.2.1x", 4, 5},
    };
    for (const auto& c : cases) {
        const char* p = c.text;
        EXPECT_EQ(job_scan_number(&p), c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(p - c.text), c.rest) << c.text;
    }
}

TEST(PageList, GrowIntList)
{
    int capacity = 4;
    int* a = static_cast<int*>(std::calloc(4, sizeof(int)));
    EXPECT_EQ(job_grow_int_list(3, &capacity, &a), 0);
    EXPECT_EQ(capacity, 4);
    a[3] = 7;
    EXPECT_EQ(job_grow_int_list(4, &capacity, &a), 1);
    EXPECT_EQ(capacity, 8);
    EXPECT_EQ(a[3], 7);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(a[i], 0);
    std::free(a);
}

}  // namespace
