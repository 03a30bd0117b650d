// Runs over sources with pages that cannot be copied (a damaged file): the
// row fails with the pages and the reason in its log record, the split
// leaves no file for an output none of whose pages could be copied (the
// other outputs stay; a group file that lost pages is named with them), and
// a merge destination keeps the pages that were copied.  Runs whose outputs
// cannot be written (a full disk): a split row ends at the first output
// that cannot be written, keeps the files before it and says how many there
// are; a merge says its output could not be written, with the reason, and
// every source says it was not merged because of it; when the result log
// cannot be written either, the window's notice carries the reasons.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "desktop/core/result_log.h"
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

// A failing page a row names more than once (a merge range "2,2,2" or
// "1-3,2", a split group "2,2,3") is told once: once in the count, once in
// the names and once in the reasons.  The pages that copy are added as often
// as they are named.
TEST_F(FailedPageRun, APageNamedTwiceIsToldOnce)
{
    const std::string left_out = " page(s) could not be copied from the source and were left out of the output file.";
    auto reasons = [](std::vector<int> pages) {
        std::string t;
        for (int p : pages) t += (t.empty() ? "" : "; ") + damaged_reason(p);
        return t;
    };
    struct MergeCase {
        const char* params;
        std::set<int> failing;
        std::vector<int> merged;   // the pages of the damaged row in the destination
        std::string line;      // after "Input= <source>"
    } merges[] = {
        {"2,2,2", {2}, {}, " ...Error:1" + left_out + " Reason: " + reasons({2}) + "."},
        {"1-3,2", {2}, {1, 3}, " ...Error:1" + left_out + " Reason: " + reasons({2}) + "."},
        {"2,4,2,4,2", {2, 4}, {}, " ...Error:2" + left_out + " Reason: " + reasons({2, 4}) + "."},
        {"1-5,5", {1, 2, 3, 4}, {5, 5},
         " ...Error:4" + left_out + " Reason: " + reasons({1, 2, 3}) + "; ..."},
        {"3,1,3", {1}, {3, 3}, " ...Error:1" + left_out + " Reason: " + reasons({1}) + "."},
    };
    for (const MergeCase& c : merges) {
        SCOPED_TRACE(c.params);
        const std::string sub = std::to_string(&c - merges);
        const std::string a = source("a" + sub + ".pdf", 1), bad = source("bad" + sub + ".pdf", 5, c.failing);
        const std::string d = dir.file("m" + sub + ".pdf");
        std::vector<JobRecord> jobs{job(kJobMerge, a, d, "All Pages"), job(kJobMerge, bad, d, c.params)};
        std::vector<std::string> records;
        RunSummary sum = RunJobs(ctx, &jobs, RunValues{}, &records);
        EXPECT_EQ(sum.failed, 1);
        Pages want{{a, 1}};
        for (int page : c.merged) want.push_back({bad, page});
        EXPECT_EQ(docs.outputs()[d].pages, want);
        EXPECT_EQ(records, (std::vector<std::string>{"[Merge]\nTime= 03-07-2005 14:02:09\n", "Input= " + a + "\n",
                                                     "Input= " + bad + c.line + "\n", "Output= " + d + "\nFinish.\n\n"}));
    }

    // Nothing of the destination written: the pages are named once.
    const std::string bad = source("unwritten.pdf", 3, {2}), d = dir.file("unwritten-m.pdf");
    std::vector<JobRecord> jobs{job(kJobMerge, bad, d, "2,2")};
    std::vector<std::string> records;
    RunJobs(ctx, &jobs, RunValues{}, &records);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], "Input= " + bad +
                              " ...Error:Not merged: no page was added, so the output file was not written. Page 2 "
                              "could not be copied from the source. Reason: " +
                              damaged_reason(2) + ".\n");

    // A split group: told once within the group, and again for another
    // group that names it (the note of each file says what it lacks).
    auto lost = [](int n) {
        return "Page " + std::to_string(n) + " could not be copied from the source: " + damaged_reason(n) + ".";
    };
    struct SplitCase {
        const char* params;
        std::set<int> failing;
        std::vector<std::vector<int>> files;   // pages of output files 1, 2, ... (empty: no file)
        std::string detail;                    // the record's Detail line, with "{P}" for the prefix
    } splits[] = {
        {"2,2,3", {2}, {{3}}, lost(2) + " The output file {P}1.pdf was written without page(s) 2 of its group."},
        {"2,2", {2}, {{}}, lost(2) + " The output file {P}1.pdf was not written."},
        {"1-3,1-3,2", {2, 3}, {{1, 1}},
         lost(2) + " " + lost(3) + " The output file {P}1.pdf was written without page(s) 2, 3 of its group."},
        {"2,2;1,2", {2}, {{}, {1}},
         lost(2) + " The output file {P}1.pdf was not written. " + lost(2) +
             " The output file {P}2.pdf was written without page(s) 2 of its group."},
    };
    for (const SplitCase& c : splits) {
        SCOPED_TRACE(c.params);
        const std::string sub = std::to_string(&c - splits);
        const std::string src = source("s" + sub + ".pdf", 3, c.failing);
        ASSERT_EQ(::mkdir(dir.file("so" + sub).c_str(), 0755), 0);
        const std::string prefix = dir.file("so" + sub + "/p");
        std::vector<JobRecord> split{job(kJobSplitParams, src, prefix, c.params)};
        std::vector<std::string> got;
        RunSummary sum = RunJobs(ctx, &split, RunValues{1, 1, {}}, &got);
        EXPECT_EQ(sum.failed, 1);
        for (size_t k = 0; k < c.files.size(); ++k) {
            const std::string name = prefix + std::to_string(k + 1) + ".pdf";
            EXPECT_EQ(folio_test::file_exists(name), !c.files[k].empty()) << name;
            Pages want;
            for (int page : c.files[k]) want.push_back({src, page});
            if (!want.empty()) {
                EXPECT_EQ(docs.outputs()[name].pages, want) << name;
            }
        }
        std::string detail = c.detail;
        for (size_t at = detail.find("{P}"); at != std::string::npos; at = detail.find("{P}", at + prefix.size()))
            detail.replace(at, 3, prefix);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_NE(got[0].find("Result= Error\nDetail= " + detail + "\n\n"), std::string::npos) << got[0];
    }
}

const std::string kFull = "No space left on device";

// The disk fills while a page is added, or when the output is closed, on a
// single-page split of a long source and on a split by page groups: the row
// stops there with the reason and the count of files written; the files
// before stay, the one that failed and every later one are never made.
TEST_F(FailedPageRun, ASplitStopsAtTheFirstOutputThatCannotBeWritten)
{
    struct Case {
        const char* name;
        int pages;
        const char* params;   // "": single pages
        int failing;          // the output that cannot be written
        int pages_before;     // pages it takes before the disk is full (-1: fails at its close)
        int planned;
    } cases[] = {
        {"single pages, full while adding", 2415, "", 31, 0, 2415},
        {"single pages, full at the close", 2415, "", 31, -1, 2415},
        {"page groups, full in the second group", 9, "1-2;3-6;7-9", 2, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sub = std::to_string(&c - cases);
        const std::string src = source("s" + sub + ".pdf", c.pages);
        ASSERT_EQ(::mkdir(dir.file("o" + sub).c_str(), 0755), 0);
        const std::string prefix = dir.file("o" + sub + "/p");
        const std::string lost = SplitOutputName(prefix, c.failing, 5);
        if (c.pages_before < 0) docs.FailClose(lost);
        else docs.FailWrites(lost, c.pages_before);
        std::vector<JobRecord> jobs{job(*c.params ? kJobSplitParams : kJobSplitSingle, src, prefix, c.params)};
        std::vector<std::string> records;
        RunSummary sum = RunJobs(ctx, &jobs, RunValues{1, 5, {}}, &records);
        EXPECT_EQ(sum.failed, 1);
        const std::string written = std::to_string(c.failing - 1);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_NE(records[0].find("Result= Error\nDetail= The output file could not be written: " + lost +
                                  " Reason: " + kFull + ". The job was ended there: " + written + " of " +
                                  std::to_string(c.planned) + " output files were written.\n\n"),
                  std::string::npos)
            << records[0];
        EXPECT_LT(records[0].size(), 1000u);
        // Nothing was tried after the output that failed.
        EXPECT_EQ(docs.output_order().back(), lost);
        for (int n = 1; n <= c.failing + 1; ++n)
            EXPECT_EQ(folio_test::file_exists(SplitOutputName(prefix, n, 5)), n < c.failing) << n;
    }
}

// A merge whose destination is not written (the disk fills while a page is
// added or when the output is closed, or no page could be added): the
// footer says why; every source that opened says it was not merged and why,
// the pages a damaged source could not give are named (never "left out of
// the output file": there is none), and a source that did not open keeps
// its own reason.
TEST_F(FailedPageRun, AMergeThatIsNotWrittenSaysWhyForEverySource)
{
    const std::string a = source("a.pdf", 5), b = source("b.pdf", 3), bad = source("bad.pdf", 3, {2});
    const std::string bad1 = source("bad1.pdf", 3, {1});
    const std::string worse = source("worse.pdf", 5, {1, 2, 3, 5}), none = source("none.pdf", 2, {1, 2});
    const std::string gone = dir.file("gone.pdf");   // does not open
    const std::string full_footer = "Write the PDF file failed. Reason: " + kFull + ".";
    const std::string unwritten = " ...Error:Not merged: the output file could not be written.";
    auto page = [](int n) {
        return " Page " + std::to_string(n) + " could not be copied from the source. Reason: " + damaged_reason(n) +
               ".";
    };
    struct Case {
        const char* name;
        int pages_before;   // pages the destination takes before the disk is full; -1: full at the close;
                            // -2: never full
        std::vector<std::string> inputs;
        std::vector<std::string> lines;   // after "Input= <source>"
        std::string footer;
    } cases[] = {
        {"full while adding, in the first source", 3, {a, b}, {unwritten, unwritten}, full_footer},
        {"full at the close", -1, {a, b}, {unwritten, unwritten}, full_footer},
        {"a damaged source, then full in the next one", 4, {bad, a}, {unwritten + page(2), unwritten}, full_footer},
        {"full in the damaged source after its lost page", 1, {bad1, b}, {unwritten + page(1), unwritten}, full_footer},
        {"full before the damaged source is read", 2, {a, bad}, {unwritten, unwritten}, full_footer},
        {"a damaged source and one that does not open, full at the close",
         -1,
         {a, bad, gone},
         {unwritten, unwritten + page(2), " ...Error:Open the PDF file failed."},
         full_footer},
        {"several lost pages, full at the close",
         -1,
         {worse, b},
         {unwritten + " Pages 1, 2, 3, 5 could not be copied from the source. Reason: " + damaged_reason(1) + "; " +
              damaged_reason(2) + "; " + damaged_reason(3) + "; ...",
          unwritten},
         full_footer},
        {"no page could be copied",
         -2,
         {none, gone},
         {" ...Error:Not merged: no page was added, so the output file was not written. Pages 1, 2 could not be "
          "copied from the source. Reason: " +
              damaged_reason(1) + "; " + damaged_reason(2) + ".",
          " ...Error:Open the PDF file failed."},
         "Parameter error. No page was added, so the output file was not written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string d = dir.file(std::string("m") + std::to_string(&c - cases) + ".pdf");
        if (c.pages_before == -1) docs.FailClose(d);
        else if (c.pages_before >= 0) docs.FailWrites(d, c.pages_before);
        std::vector<JobRecord> jobs;
        for (const std::string& in : c.inputs) jobs.push_back(job(kJobMerge, in, d, "All Pages"));
        std::vector<std::string> records;
        RunSummary sum = RunJobs(ctx, &jobs, RunValues{}, &records);
        EXPECT_EQ(sum.failed, static_cast<int>(c.inputs.size()));
        std::vector<std::string> want{"[Merge]\nTime= 03-07-2005 14:02:09\n"};
        for (size_t i = 0; i < c.inputs.size(); ++i) want.push_back("Input= " + c.inputs[i] + c.lines[i] + "\n");
        want.push_back("Output= " + d + " ...Error:" + c.footer + "\n\n");
        EXPECT_EQ(records, want);
        EXPECT_FALSE(folio_test::file_exists(d));
    }
}

// A group file written without some of its pages (a damaged source) is
// named, with the pages it lacks; the other pages' wording stays.
TEST_F(FailedPageRun, AGroupFileThatLostPagesIsNamedWithThem)
{
    struct Case {
        const char* params;
        std::set<int> failing;
        const char* lacks;   // the pages file 1 is written without
    } cases[] = {
        {"1-2;3-5", {1}, "1"},
        {"1-5", {2, 4}, "2, 4"},
        {"1-30", {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                  14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25},
         "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 and 5 more"},
    };
    for (const Case& c : cases) {
        const std::string sub = std::to_string(&c - cases);
        SCOPED_TRACE(c.params);
        const std::string src = source("g" + sub + ".pdf", 30, c.failing);
        ASSERT_EQ(::mkdir(dir.file("g" + sub).c_str(), 0755), 0);
        const std::string prefix = dir.file("g" + sub + "/p");
        std::vector<JobRecord> jobs{job(kJobSplitParams, src, prefix, c.params)};
        std::vector<std::string> records;
        RunSummary sum = RunJobs(ctx, &jobs, RunValues{1, 1, {}}, &records);
        EXPECT_EQ(sum.failed, 1);
        ASSERT_TRUE(folio_test::file_exists(prefix + "1.pdf"));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_NE(records[0].find(" The output file " + prefix + "1.pdf was written without page(s) " + c.lacks +
                                  " of its group."),
                  std::string::npos)
            << records[0];
        EXPECT_NE(records[0].find("Page " + std::to_string(*c.failing.begin()) +
                                  " could not be copied from the source: page "),
                  std::string::npos);
    }
}

// The log lies on the full disk too (or cannot be written for another
// reason): the notice says why it was not written and carries the reasons
// of the rows that failed, which are nowhere else.
TEST_F(FailedPageRun, WhenTheLogCannotBeWrittenTheNoticeCarriesTheReasons)
{
    const std::string a = source("a.pdf", 40), b = source("b.pdf", 2);
    ASSERT_EQ(::mkdir(dir.file("o").c_str(), 0755), 0);
    docs.FailWrites(dir.file("o/p00003.pdf"), 0);
    RunEnvironment env;
    env.docs = &docs;
    fake::Sink sink;
    env.sink = &sink;
    env.log_path = dir.file("missing/Result.log");
    ListRun run(ListKind::Split, env);
    JobList l(ListKind::Split);
    for (const std::string& s : {a, b}) {
        JobRow r;
        r.source = s;
        r.params = "Into Single Page";
        r.dest = dir.file("o/");
        r.base = s == a ? "p" : "q";
        l.Append(r);
    }
    ASSERT_EQ(run.PressStart(l), ListRun::Press::Started);
    sink.WaitEnds(1);
    run.ApplyRunEnd(sink.ends[0], nullptr);
    const RunEndReport& end = sink.ends[0];
    EXPECT_EQ(end.log_failure, "The result log was not written: " + dir.file("missing/Result.log") +
                                   ": No such file or directory");
    ASSERT_EQ(end.failure_reasons.size(), 1u);
    const std::string notice = RunEndNotice(end);
    for (const std::string& want :
         {std::string("1 of 2 rows failed."), end.log_failure,
          a + ": The output file could not be written: " + dir.file("o/p00003.pdf") + " Reason: " + kFull +
              ". The job was ended there: 2 of 40 output files were written."})
        EXPECT_NE(notice.find(want), std::string::npos) << notice << "\n--- " << want;
}

// The errors a block of records tells, one per failed split row, merge
// input and merge footer; successes and stops are no errors.
TEST(RecordErrors, OnePerFailureOfTheRecords)
{
    const std::vector<std::string> records{
        SplitRecord("t", "/a.pdf", "/o/a***.pdf", 1),
        SplitRecord("t", "/b.pdf", "/o/b***.pdf", -5, "The output file could not be written: /o/b3.pdf"),
        SplitRecord("t", "/c.pdf", "/o/c***.pdf", -1),
        SplitStoppedRecord("t", "/d.pdf", "/o/d***.pdf", "Stopped."),
        MergeHeaderRecord("t"),
        MergeInputRecord("/e.pdf", -2),
        MergeFooterRecord("/m.pdf", "Write the PDF file failed. Reason: No space left on device."),
        MergeFooterRecord("/n.pdf"),
    };
    EXPECT_EQ(RecordErrors(records),
              (std::vector<std::string>{"/b.pdf: The output file could not be written: /o/b3.pdf",
                                        "/c.pdf: Open the PDF file failed.", "/e.pdf: Encrypted PDF file.",
                                        "/m.pdf: Write the PDF file failed. Reason: No space left on device."}));
}

}  // namespace
