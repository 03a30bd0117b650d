// Runs over sources with pages that cannot be copied (a damaged file): the
// row fails with the pages and the reason in its log record, the split
// leaves no file for an output none of whose pages could be copied (the
// other outputs stay), and a merge destination keeps the pages that were
// copied.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "desktop/core/run.h"
#include "fakes.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace folio_desktop;

namespace {

using Pages = std::vector<std::pair<std::string, int>>;

void fixed_time(PlatTime* t)
{
    *t = PlatTime{};
    t->year = 2005;
    t->month = 3;
    t->day = 7;
    t->hour = 14;
    t->minute = 2;
    t->second = 9;
}

std::string damaged_reason(int page)
{
    return "page " + std::to_string(page) + " of the source cannot be read whole (the file is damaged)";
}

class FailedPageRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat_set_time_source(fixed_time);
        ctx.docs = &docs;
        ctx.word = &word;
    }
    void TearDown() override { plat_set_time_source(nullptr); }
    std::string source(const std::string& name, int pages, std::set<int> failing = {})
    {
        std::string path = dir.file(name);
        folio_test::write_file(path, "%PDF-1.4 source\n");
        fake::Source s;
        s.pages = pages;
        docs.AddSource(path, s);
        if (!failing.empty()) docs.FailPages(path, std::move(failing));
        return path;
    }
    JobRecord job(int kind, const std::string& src, const std::string& dest, const std::string& params)
    {
        JobRecord j;
        j.kind = kind;
        j.source = src;
        j.destination = dest;
        j.parameters = params;
        return j;
    }

    folio_test::TempDir dir;
    fake::Docs docs;
    RunWord word{rsRunning};
    RunContext ctx;
};

// The failed page first, in the middle, last, several, all; single pages
// and page groups (a group keeps its other pages; a group none of whose
// pages could be copied has no file).
TEST_F(FailedPageRun, ASplitLeavesNoFileForAnOutputWithoutAWholePage)
{
    struct Case {
        const char* params;         // "": single pages
        std::set<int> failing;
        std::vector<Pages> files;   // pages of output files 1, 2, ... (empty: no file)
        std::string detail;         // the record's Detail line
    };
    auto page = [](int n) { return std::to_string(n); };
    auto lost = [&](int n) {
        return "Page " + page(n) + " could not be copied from the source: " + damaged_reason(n) + ".";
    };
    auto none = [&](const std::string& prefix, int n) {
        return " The output file " + prefix + page(n) + ".pdf was not written.";
    };
    int n = 0;
    const std::vector<std::pair<const char*, std::set<int>>> singles = {{"", {1}}, {"", {3}}, {"", {5}}, {"", {1, 4}},
                                                                        {"", {1, 2, 3, 4, 5}}};
    for (const auto& [params, failing] : singles) {
        SCOPED_TRACE(n);
        const std::string src = source("s" + page(n) + ".pdf", 5, failing);
        ASSERT_EQ(::mkdir(dir.file("o" + page(n)).c_str(), 0755), 0);
        const std::string prefix = dir.file("o" + page(n++) + "/p");
        std::vector<JobRecord> jobs{job(kJobSplitSingle, src, prefix, params)};
        std::vector<std::string> records;
        RunSummary sum = RunJobs(ctx, &jobs, RunValues{1, 1, {}}, &records);
        EXPECT_EQ(sum.failed, 1);
        std::string detail;
        for (int p = 1; p <= 5; ++p) {
            const std::string name = prefix + page(p) + ".pdf";
            if (failing.count(p)) {
                EXPECT_FALSE(folio_test::file_exists(name)) << name;
                detail += (detail.empty() ? "" : " ") + lost(p) + none(prefix, p);
            } else {
                EXPECT_EQ(docs.outputs()[name].pages, (Pages{{src, p}})) << name;
                EXPECT_TRUE(folio_test::file_exists(name)) << name;
            }
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_NE(records[0].find("Result= Error\nDetail= " + detail + "\n\n"), std::string::npos) << records[0];
    }

    const std::string src = source("g.pdf", 5, {1, 3});
    ASSERT_EQ(::mkdir(dir.file("g").c_str(), 0755), 0);
    const std::string prefix = dir.file("g/p");
    std::vector<JobRecord> jobs{job(kJobSplitParams, src, prefix, "1-2;3;4-5")};
    std::vector<std::string> records;
    RunSummary sum = RunJobs(ctx, &jobs, RunValues{1, 1, {}}, &records);
    EXPECT_EQ(sum.failed, 1);
    EXPECT_EQ(docs.outputs()[prefix + "1.pdf"].pages, (Pages{{src, 2}}));
    EXPECT_FALSE(folio_test::file_exists(prefix + "2.pdf"));
    EXPECT_EQ(docs.outputs()[prefix + "3.pdf"].pages, (Pages{{src, 4}, {src, 5}}));
    ASSERT_EQ(records.size(), 1u);
    // The group file that lost page 1 is named with it.
    const std::string short_file = " The output file " + prefix + "1.pdf was written without page(s) 1 of its group.";
    EXPECT_NE(records[0].find("Result= Error\nDetail= " + lost(1) + short_file + " " + lost(3) + none(prefix, 2) +
                              "\n\n"),
              std::string::npos)
        << records[0];
}

// Good, damaged and good rows into one destination: the destination holds
// every page that was copied, in order; the damaged row fails with its
// pages' reasons (the first three) in its input record, as a row that does
// not open does.
TEST_F(FailedPageRun, AMergeKeepsTheWholePagesAndFailsTheRow)
{
    const std::string a = source("a.pdf", 2), bad = source("bad.pdf", 5, {1}), c = source("c.pdf", 1);
    const std::string worse = source("worse.pdf", 5, {1, 2, 4, 5});
    const std::string d = dir.file("m.pdf");
    std::vector<JobRecord> jobs{job(kJobMerge, a, d, "All Pages"), job(kJobMerge, bad, d, "All Pages"),
                                job(kJobMerge, c, d, "All Pages"), job(kJobMerge, worse, d, "1-5")};
    std::vector<std::string> records;
    RunSummary sum = RunJobs(ctx, &jobs, RunValues{}, &records);
    EXPECT_EQ(sum.failed, 2);
    EXPECT_EQ(docs.outputs()[d].pages,
              (Pages{{a, 1}, {a, 2}, {bad, 2}, {bad, 3}, {bad, 4}, {bad, 5}, {c, 1}, {worse, 3}}));
    const std::string left_out = " page(s) could not be copied from the source and were left out of the output file.";
    EXPECT_EQ(records,
              (std::vector<std::string>{
                  "[Merge]\nTime= 03-07-2005 14:02:09\n", "Input= " + a + "\n",
                  "Input= " + bad + " ...Error:1" + left_out + " Reason: " + damaged_reason(1) + ".\n",
                  "Input= " + c + "\n",
                  "Input= " + worse + " ...Error:4" + left_out + " Reason: " + damaged_reason(1) + "; " +
                      damaged_reason(2) + "; " + damaged_reason(4) + "; ...\n",
                  "Output= " + d + "\nFinish.\n\n"}));
}

}  // namespace
