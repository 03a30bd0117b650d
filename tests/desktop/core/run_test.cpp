// Runs: split output names and groups, the merge pass with its grouping,
// Stop between outputs and within a merge, the records they log, and the
// run of a list on its worker thread.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "desktop/core/app.h"
#include "desktop/core/opener_guard.h"
#include "desktop/core/result_log.h"
#include "desktop/core/run.h"
#include "fakes.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace folio_desktop;

namespace {

using Pages = std::vector<std::pair<std::string, int>>;

// Clock installed for every RunTest. The struct is zeroed first so any field not set here stays
// zero. The fields that are set give the "03-07-2005 14:02:09" stamp that every expected record's
// Time= line carries: month, day, year, then time.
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

// The fixture wires one fake document backend, one fake sink, a run word and the document defaults
// into a RunContext. The split and merge calls all share that context. The fake keeps one page
// counter for the whole test, so a stop set up after earlier calls is placed relative to
// docs.pages_added.
class RunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before any call so every record's Time= line is fixed. TearDown clears it so tests
        // outside this fixture see the normal clock.
        plat_set_time_source(fixed_time);
        // ctx keeps pointers to fixture members, which live as long as the test. So the pointers
        // stay valid across every call a test makes.
        ctx.docs = &docs;
        ctx.sink = &sink;
        ctx.word = &word;
        ctx.values_defaults = &defaults;
    }
    void TearDown() override { plat_set_time_source(nullptr); }
    // Registers a fake source. A small real file is written at the path, so file-existence checks
    // and the replace-the-source check have something on disk. The fake backend is then given the
    // page count, optional password and title. The author is always "Source Author", which the
    // defaults test relies on.
    std::string source(const std::string& name, int pages, const std::string& password = "",
                       const std::string& title = "")
    {
        std::string path = dir.file(name);
        folio_test::write_file(path, "%PDF-1.4 source\n");
        fake::Source s;
        s.pages = pages;
        s.password = password;
        s.info.title = title;
        s.info.author = "Source Author";
        docs.AddSource(path, s);
        return path;
    }
    // Returns the (source, page) pairs the fake recorded for the output at this path, in the order
    // they were copied.
    Pages pages_of(const std::string& out) { return docs.outputs()[out].pages; }
    // Stops the run once n pages were added.
    void stop_after(int n, int value = rsStopRequested)
    {
        docs.OnPageAdded([this, n, value](int count) {
            if (count == n) word.store(value);
        });
    }
    // An empty params string picks the single-page kind; any text picks the parameter kind, with
    // the text kept in parameters.
    JobRecord split_job(const std::string& src, const std::string& prefix, const std::string& params = "")
    {
        JobRecord j;
        j.kind = params.empty() ? kJobSplitSingle : kJobSplitParams;
        j.source = src;
        j.destination = prefix;
        j.parameters = params;
        return j;
    }
    // The default "All Pages" copies every page of the source into the destination.
    JobRecord merge_job(const std::string& src, const std::string& dest, const std::string& params = "All Pages")
    {
        JobRecord j;
        j.kind = kJobMerge;
        j.source = src;
        j.destination = dest;
        j.parameters = params;
        return j;
    }

    folio_test::TempDir dir;
    fake::Docs docs;
    fake::Sink sink;
    RunWord word{rsRunning};
    DocInfo defaults;
    RunContext ctx;
    // Default-constructed and never set: it is passed wherever a source has no password.
    SecretString no_password;
};

// Output names are the prefix, then the number left-padded with zeros to the width, then ".pdf". A
// number wider than the width is not cut (123456 at width 5 keeps six digits), and width 0 adds no
// padding. A '%' in the prefix is copied as it stands, and an empty prefix leaves only the number.
TEST(SplitNames, Table)
{
    struct {
        const char* prefix;
        long long n;
        int width;
        const char* want;
    } cases[] = {
        {"/out/book", 1, 5, "/out/book00001.pdf"},
        {"/out/book", 123456, 5, "/out/book123456.pdf"},
        {"/out/%d%s", 2, 1, "/out/%d%s2.pdf"},
        {"/out/b", 0, 1, "/out/b0.pdf"},
        {"/out/b", 7, 0, "/out/b7.pdf"},
        {"", 3, 2, "03.pdf"},
    };
    // Each row is checked alone, so one wrong name does not hide the others.
    for (auto& c : cases) EXPECT_EQ(SplitOutputName(c.prefix, c.n, c.width), c.want);
    // A width past any path length is bounded; the name is then refused as too long.
    EXPECT_LE(SplitOutputName("/o/b", 1, 2000000000).size(), PLAT_PATH_MAX + 20);
}

// Step(done, total) returns a new gauge value, or -1 when the gauge should not move. With total
// 40, done 1 gives 100*1/40 = 2, which passes the first threshold. After that only 10 (done 4),
// 20, and so on up to 100 are returned, so eleven values in all.
TEST(FileProgressSteps, TenPercentAtMostOncePerReport)
{
    FileProgress fp;
    std::vector<int> seen;
    for (int done = 1; done <= 40; ++done) seen.push_back(fp.Step(done, 40));
    // Every report at or above the threshold moves the gauge; the threshold
    // then rises by ten.
    std::vector<int> moved;
    for (int v : seen)
        if (v >= 0) moved.push_back(v);
    EXPECT_EQ(moved, (std::vector<int>{2, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    // A total of zero returns -1 instead of dividing by it.
    EXPECT_EQ(fp.Step(1, 0), -1);
}

// Single pages numbered from 7 at width 5: three pages give 00007, 00008 and 00009, and page 2
// lands in 00008. Code 1 means the source opened and the job ran.
TEST_F(RunTest, SinglePagesNumberedFromTheStart)
{
    std::string src = source("s.pdf", 3);
    std::string prefix = dir.file("out/sub/book");
    SplitOutcome o = SplitFile(ctx, src, nullptr, prefix, 7, 5, no_password);
    EXPECT_EQ(o.code, 1);
    EXPECT_FALSE(o.failed) << o.detail;
    EXPECT_EQ(docs.output_order(), (std::vector<std::string>{prefix + "00007.pdf", prefix + "00008.pdf",
                                                             prefix + "00009.pdf"}));
    EXPECT_EQ(pages_of(prefix + "00008.pdf"), (Pages{{src, 2}}));
    EXPECT_TRUE(folio_test::file_exists(prefix + "00009.pdf"));   // the folders were made
}

// Semicolons separate output files and commas separate the ranges within one file. Overlapping
// groups are allowed: pages 6 and 8-10 appear twice. "per N", in any case, cuts chunks of N with a
// short last chunk: 7 pages per 3 gives 3, 3, 1. A range past the end is clipped: 2-20 on 4 pages
// gives 2, 3, 4.
TEST_F(RunTest, PageGroups)
{
    struct Case {
        const char* params;
        int pages;
        std::vector<std::vector<int>> files;
    } cases[] = {
        {"1,3;5-10;2,4,6,8-10", 12, {{1, 3}, {5, 6, 7, 8, 9, 10}, {2, 4, 6, 8, 9, 10}}},
        {"per 3", 7, {{1, 2, 3}, {4, 5, 6}, {7}}},
        {"PER 3", 7, {{1, 2, 3}, {4, 5, 6}, {7}}},
        {"5", 9, {{5}}},
        {"2-20", 4, {{2, 3, 4}}},
    };
    // n gives each case its own source and folder, so outputs of one case never land on the names
    // of another.
    int n = 0;
    for (const Case& c : cases) {
        std::string src = source("g" + std::to_string(n) + ".pdf", c.pages);
        std::string prefix = dir.file("g" + std::to_string(n++) + "/p");
        std::string params = c.params;
        // Start 1 and width 2, which is why the names checked below are built with
        // SplitOutputName(prefix, f + 1, 2).
        SplitOutcome o = SplitFile(ctx, src, &params, prefix, 1, 2, no_password);
        ASSERT_EQ(o.code, 1) << c.params;
        EXPECT_FALSE(o.failed) << o.detail;
        for (size_t f = 0; f < c.files.size(); ++f) {
            Pages want;
            for (int p : c.files[f]) want.emplace_back(src, p);
            EXPECT_EQ(pages_of(SplitOutputName(prefix, static_cast<long long>(f) + 1, 2)), want)
                << c.params << " file " << f;
        }
        // The name one past the last group must not exist: no extra file is made.
        EXPECT_FALSE(folio_test::file_exists(SplitOutputName(prefix, static_cast<long long>(c.files.size()) + 1, 2)));
    }
}

// Malformed parameter texts return code 0 before any source is opened, so opens() is still 0 after
// all four.
TEST_F(RunTest, ParameterErrorsOpenNothing)
{
    std::string src = source("p.pdf", 3);
    for (const char* t : {"1a", "1 2", "all", "1.5"}) {
        std::string params = t;
        EXPECT_EQ(SplitFile(ctx, src, &params, dir.file("x/p"), 1, 5, no_password).code, 0) << t;
    }
    EXPECT_EQ(docs.opens(), 0);
    std::string ok = "per x";   // "per " texts are not checked
    EXPECT_EQ(SplitFile(ctx, src, &ok, dir.file("x/p"), 1, 5, no_password).code, 1);
}

// Code -1 means the source could not be opened, either because it is missing or because it is
// encrypted and no password was given. The right password turns the same call into code 1.
TEST_F(RunTest, SourcesThatDoNotOpen)
{
    std::string enc = source("e.pdf", 3, "pw");
    EXPECT_EQ(SplitFile(ctx, dir.file("missing.pdf"), nullptr, dir.file("m/p"), 1, 5, no_password).code, -1);
    EXPECT_EQ(SplitFile(ctx, enc, nullptr, dir.file("m/p"), 1, 5, no_password).code, -1);
    EXPECT_FALSE(folio_test::file_exists(dir.file("m")));   // nothing made for a failed source
    SecretString pw("pw");
    EXPECT_EQ(SplitFile(ctx, enc, nullptr, dir.file("m/p"), 1, 5, pw).code, 1);
}

// A non-empty default field replaces the source's value, while an empty one leaves the source's
// value. Fields with no default, such as the author, always come from the source.
TEST_F(RunTest, DocumentInformationDefaultsOverrideTheSource)
{
    std::string src = source("i.pdf", 1, "", "Source Title");
    defaults.title = "Default Title";
    SplitFile(ctx, src, nullptr, dir.file("i/a"), 1, 1, no_password);
    EXPECT_EQ(docs.outputs()[dir.file("i/a1.pdf")].info.title, "Default Title");
    EXPECT_EQ(docs.outputs()[dir.file("i/a1.pdf")].info.author, "Source Author");
    // With the default title cleared, the next split falls back to "Source Title".
    defaults.title.clear();
    SplitFile(ctx, src, nullptr, dir.file("i/b"), 1, 1, no_password);
    EXPECT_EQ(docs.outputs()[dir.file("i/b1.pdf")].info.title, "Source Title");
}

// The first two groups of ";;5" are empty. They do not fail the job: code stays 1, failed stays
// false, and the detail text notes them.
TEST_F(RunTest, EmptyGroupsWriteNoFileAndAreNoted)
{
    std::string src = source("e.pdf", 9);
    std::string params = ";;5";
    SplitOutcome o = SplitFile(ctx, src, &params, dir.file("e/p"), 1, 1, no_password);
    EXPECT_EQ(o.code, 1);
    EXPECT_FALSE(o.failed);
    // Only the file that was actually written is counted, so the value is 1.
    EXPECT_EQ(o.outputs_written, 1);
    EXPECT_FALSE(folio_test::file_exists(dir.file("e/p1.pdf")));
    // The group keeps its number: the third group is file 2.
    EXPECT_EQ(pages_of(dir.file("e/p2.pdf")), (Pages{{src, 5}}));
    EXPECT_NE(o.detail.find("Page group 1 has no pages"), std::string::npos) << o.detail;
}

// FailClose makes output 2 fail when it is finished, and FailCreate makes it fail when it is
// created. Each case expects its own reason text. The same split is then run through RunJobs to
// check the record it logs.
TEST_F(RunTest, OutputsThatCannotBeWrittenAreErrors)
{
    // An output that cannot be completed, and one that cannot be created:
    // either ends the job there, with the system's reason.
    struct Case {
        const char* folder;
        bool at_close;   // else at the creation
        const char* why;
    } cases[] = {
        {"f", true, "could not be written: "},
        {"g", false, "could not be created: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::string src = source(std::string(c.folder) + ".pdf", 4);
        const std::string prefix = dir.file(std::string(c.folder) + "/p");
        // The failure is set on the second output only, so the first is written and counted.
        if (c.at_close) docs.FailClose(prefix + "2.pdf");
        else docs.FailCreate(prefix + "2.pdf");
        // These are the reasons the fake reports for the two failure kinds; the detail text must
        // quote them word for word.
        const std::string reason = c.at_close ? "No space left on device" : "Permission denied";
        SplitOutcome o = SplitFile(ctx, src, nullptr, prefix, 1, 1, no_password);
        EXPECT_EQ(o.code, 1);
        EXPECT_TRUE(o.failed);
        EXPECT_NE(o.detail.find(std::string(c.why) + prefix + "2.pdf Reason: " + reason + "."), std::string::npos)
            << o.detail;
        // One output counts as written in both cases. In the close case output 2 was started, so
        // it shows in output_order, but it is not counted.
        EXPECT_EQ(o.outputs_written, 1);
        // The job ends at the output that cannot be made.
        EXPECT_EQ(docs.output_order().back(), prefix + (c.at_close ? "2.pdf" : "1.pdf"));

        // Logged as an error, never "Result= OK".
        std::vector<JobRecord> jobs{split_job(src, prefix)};
        std::vector<std::string> records;
        // Start 1 and width 1, the same as the direct call, so the job meets the same failing name
        // p2.pdf again.
        RunJobs(ctx, &jobs, RunValues{1, 1, {}}, &records);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].find("Result= OK"), std::string::npos);
        EXPECT_NE(records[0].find("Result= Error\nDetail= The output file " + std::string(c.why) + prefix +
                                  "2.pdf Reason: " + reason + ". "),
                  std::string::npos)
            << records[0];
    }
}

// A split whose outputs cannot be created tries the first output only and
// logs the system's reason once, however many pages the source has; a
// merge destination that cannot be created gives its reason too.
TEST_F(RunTest, AFolderThatCannotBeMadeEndsTheJobWithItsReason)
{
    // 2415 pages make the planned count differ per case: 2415 for single pages, 2 for "1-5;6-9",
    // and 1208 for "per 2", since 2415/2 rounds up.
    std::string big = source("big.pdf", 2415);
    // A plain file named "file". Any output folder under it fails with "Not a directory" when the
    // folders are made.
    folio_test::write_file(dir.file("file"), "x");
    struct Case {
        std::string prefix;
        const char* params;   // null: single pages
        std::string first;    // the output tried
        const char* reason;
    } cases[] = {
        {dir.file("file/sub/p"), nullptr, dir.file("file/sub/p00001.pdf"), "Not a directory"},
        {dir.file("file/p"), "1-5;6-9", dir.file("file/p00001.pdf"), "Not a directory"},
        {dir.file("o/p"), "per 2", dir.file("o/p00001.pdf"), "Read-only file system"},
    };
    // The third case has a folder that can be made but a first output that cannot, with the
    // injected reason.
    docs.FailCreate(dir.file("o/p00001.pdf"), "Read-only file system");
    for (const Case& c : cases) {
        std::vector<JobRecord> jobs{split_job(big, c.prefix, c.params ? c.params : "")};
        std::vector<std::string> records;
        // Count of the fake's outputs before this job, so the check below sees that nothing new
        // was created.
        const size_t tried = docs.output_order().size();
        RunSummary sum = RunJobs(ctx, &jobs, RunValues{1, 5, {}}, &records);
        EXPECT_EQ(sum.failed, 1);
        EXPECT_EQ(docs.output_order().size(), tried) << c.prefix;   // nothing was created
        // The planned total appears in "0 of N output files" and follows the per-case counts
        // worked out above.
        const long long planned = c.params ? (std::string(c.params) == "per 2" ? 1208 : 2) : 2415;
        ASSERT_EQ(records.size(), 1u);
        // The Output= line shows the prefix followed by "***.pdf", standing for the whole numbered
        // series.
        EXPECT_EQ(records[0], "[Split]\nTime= 03-07-2005 14:02:09\nInput= " + big + "\nOutput= " + c.prefix +
                                  "***.pdf\nResult= Error\nDetail= The output file could not be created: " + c.first +
                                  " Reason: " + c.reason + ". The job was ended there: 0 of " +
                                  std::to_string(planned) + " output files were written.\n\n")
            << c.prefix;
    }
}

// A source that changes while it is read: the row fails, and no output of
// it that looks complete is left (the ones the job wrote are removed; files
// it never wrote stay).
TEST_F(RunTest, ASplitOfASourceThatChangesLeavesNoOutput)
{
    // change_after counts the pages added in this case before the source changes, and
    // written_before counts the outputs completed by then. Single pages: 1 page gives 1 output, 3
    // pages give 3. "1-2;3;4-6" after 3 pages has finished files 1 and 2; after 1 page, none. The
    // page that fails is always change_after + 1.
    struct Case {
        const char* params;     // null: single pages
        int change_after;       // pages added before the change
        int written_before;     // outputs completed before the change
    } cases[] = {{nullptr, 1, 1}, {nullptr, 3, 3}, {"1-2;3;4-6", 3, 2}, {"1-2;3;4-6", 1, 0}};
    int n = 0;
    for (const Case& c : cases) {
        std::string src = source("c" + std::to_string(n) + ".pdf", 6);
        std::string prefix = dir.file("c" + std::to_string(n++) + "/p");
        // The folder is made ahead so the file from an earlier run can be placed in it before the
        // job runs.
        ASSERT_EQ(::mkdir(dir.file("c" + std::to_string(n - 1)).c_str(), 0755), 0);
        // A file of an earlier run under the name of an output never reached.
        folio_test::write_file(prefix + "6.pdf", "earlier");
        // The counter is read under the fake's mutex. The callback below compares against base,
        // because the fake's count keeps growing across cases.
        const int base = [&] {
            std::lock_guard<std::mutex> l(docs.mu);
            return docs.pages_added;
        }();
        // base and src are captured by value. c is captured by reference, which holds because
        // RunJobs returns before the loop moves on.
        docs.OnPageAdded([&, base, src](int count) {
            if (count == base + c.change_after) docs.ChangeSource(src);
        });
        std::vector<JobRecord> jobs{split_job(src, prefix, c.params ? c.params : "")};
        std::vector<std::string> records;
        RunSummary sum = RunJobs(ctx, &jobs, RunValues{1, 1, {}}, &records);
        EXPECT_EQ(sum.failed, 1);
        // Outputs 1 to 5 must all be absent: the ones written before the change were removed, and
        // the rest were never made.
        for (int f = 1; f <= 5; ++f) EXPECT_FALSE(folio_test::file_exists(prefix + std::to_string(f) + ".pdf")) << f;
        EXPECT_EQ(folio_test::read_file(prefix + "6.pdf"), "earlier");
        ASSERT_EQ(records.size(), 1u);
        // The detail names the failing page and says how many written outputs were removed, using
        // the case's numbers.
        EXPECT_NE(records[0].find("Result= Error\nDetail= Page " + std::to_string(c.change_after + 1) +
                                  " could not be copied from the source: the source changed while it was read. The "
                                  "source file changed while it was read; the " +
                                  std::to_string(c.written_before) +
                                  " output file(s) this job had written were removed.\n\n"),
                  std::string::npos)
            << records[0];
        EXPECT_EQ(records[0].find("Result= OK"), std::string::npos);
    }
}

// A merge input that changes while it is read: the destination is not
// written (a file already there stays), the inputs before and after it
// say they were not merged and why, and every row of the destination fails.
TEST_F(RunTest, AMergeWithASourceThatChangesWritesNoDestination)
{
    // a has 2 pages, so count 3 is b's first page. The change therefore hits when b's second page
    // is read.
    std::string a = source("a.pdf", 2), b = source("b.pdf", 3), c = source("c.pdf", 1);
    std::string other = source("o.pdf", 1);
    std::string d = dir.file("m.pdf"), e = dir.file("e.pdf");
    folio_test::write_file(d, "%PDF-1.4 a good file\n");
    docs.OnPageAdded([&](int count) {
        if (count == 3) docs.ChangeSource(b);   // after b's first page
    });
    // c's row comes after other's row in the list. Grouping by destination still merges it with a
    // and b, and the e merge is logged after the whole d group.
    std::vector<JobRecord> jobs{merge_job(a, d), merge_job(b, d), merge_job(other, e), merge_job(c, d)};
    std::vector<std::string> records;
    RunSummary sum = RunJobs(ctx, &jobs, RunValues{}, &records);
    // d already held a file. Because the merge was dropped, its bytes are unchanged.
    EXPECT_EQ(folio_test::read_file(d), "%PDF-1.4 a good file\n");
    EXPECT_EQ(docs.outputs().count(d), 0u);
    // discarded() lists the outputs the fake dropped without writing; here only d.
    EXPECT_EQ(docs.discarded(), std::vector<std::string>{d});
    EXPECT_EQ(pages_of(e), (Pages{{other, 1}}));   // another destination is not touched
    const std::string t = "[Merge]\nTime= 03-07-2005 14:02:09\n";
    // The sources before and after the one that changed were not merged either.
    const std::string changed = "another source file of this merge changed while it was read.";
    EXPECT_EQ(records,
              (std::vector<std::string>{
                  t, "Input= " + a + " ...Error:Not merged: " + changed + "\n",
                  "Input= " + b +
                      " ...Error:Page 2 could not be copied from the source: the source changed while it was read.\n",
                  "Input= " + c + " ...Error:Not merged: " + changed + "\n",
                  "Output= " + d +
                      " ...Error:A source file changed while it was read, so the output file was not written.\n\n",
                  t, "Input= " + other + "\n", "Output= " + e + "\nFinish.\n\n"}));
    // a, b and c each count as failed; other's row into e succeeded.
    EXPECT_EQ(sum.failed, 3);
}

// With start 1 and width 2, page 2 is named r/./book02.pdf, which is the source once the "./" is
// resolved. The "1;2;3" case names it in its second file too. Both cases are refused before
// anything is created.
TEST_F(RunTest, AnOutputThatWouldReplaceItsSourceIsRefused)
{
    ::mkdir(dir.file("r").c_str(), 0755);
    std::string src = source("r/book02.pdf", 3);
    for (const char* params : {"", "1;2;3"}) {
        std::string p = params;
        // An empty text passes no parameters, which means a single-page split.
        SplitOutcome o = SplitFile(ctx, src, *params ? &p : nullptr, dir.file("r/./book"), 1, 2, no_password);
        EXPECT_TRUE(o.failed) << params;
        EXPECT_NE(o.detail.find("would replace the source"), std::string::npos);
    }
    EXPECT_TRUE(docs.output_order().empty());
    EXPECT_EQ(folio_test::read_file(src), "%PDF-1.4 source\n");
    // Other numbers or widths do not name it.
    EXPECT_FALSE(SplitFile(ctx, src, nullptr, dir.file("r/book"), 3, 2, no_password).failed);
    // Width 3 names page 2 book002.pdf, and start 3 above names the pages 03 to 05, so neither
    // reaches book02.
    EXPECT_FALSE(SplitFile(ctx, src, nullptr, dir.file("r/book"), 1, 3, no_password).failed);
}

// The stop comes after the first page, yet the first group's 3 pages are still all copied. The
// second file is never begun, so one of two planned outputs is made.
TEST_F(RunTest, StopTakesEffectBetweenOutputs)
{
    std::string src = source("s.pdf", 6);
    std::string params = "1-3;4-6";
    stop_after(1);
    SplitOutcome o = SplitFile(ctx, src, &params, dir.file("s/p"), 1, 1, no_password);
    EXPECT_EQ(o.code, 1);
    // The file in hand is completed with all its pages; no next file.
    EXPECT_EQ(pages_of(dir.file("s/p1.pdf")).size(), 3u);
    EXPECT_EQ(docs.output_order().size(), 1u);
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.outputs_made, 1);
    EXPECT_EQ(o.outputs_planned, 2);

    // The word and the callback are reset, so the second part starts from a running state with
    // only its own stop in place.
    word = rsRunning;
    docs.OnPageAdded(nullptr);
    // rsQuitting also stops between outputs. Two pages later, two single-page outputs exist, which
    // with the earlier file makes 3.
    stop_after(docs.pages_added + 2, rsQuitting);
    SplitFile(ctx, src, nullptr, dir.file("t/p"), 1, 1, no_password);
    EXPECT_EQ(docs.output_order().size(), 3u);   // two single pages, then quitting
}

// Four rows: a good split, a missing source with an empty prefix, a parameter error, and another
// good split. With the empty prefix, the record's Output= line is built from the input path.
TEST_F(RunTest, SplitRunRecordsAndStopBetweenRows)
{
    std::string a = source("a.pdf", 2), b = source("b.pdf", 2);
    std::vector<JobRecord> jobs{split_job(a, dir.file("o/a")), split_job(dir.file("nope.pdf"), ""),
                                split_job(a, dir.file("o/x"), "1a"), split_job(b, dir.file("o/b"))};
    std::vector<std::string> records;
    RunJobs(ctx, &jobs, RunValues{1, 5, {}}, &records);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0], "[Split]\nTime= 03-07-2005 14:02:09\nInput= " + a + "\nOutput= " + dir.file("o/a") +
                              "***.pdf\nResult= OK\n\n");
    EXPECT_EQ(records[1], "[Split]\nTime= 03-07-2005 14:02:09\nInput= " + dir.file("nope.pdf") +
                              "\nOutput= " + dir.file("nope.pdf") +
                              "***.pdf\nResult= Error\nDetail= Open the PDF file failed.\n\n");
    EXPECT_NE(records[2].find("Detail= Parameter error.\n"), std::string::npos);
    // Reports: one current job per row, overall percent (100 i + 100) / count.
    std::vector<int> pct;
    // One current-job report per row, with percent (100 * row + 100) / 4, giving 25, 50, 75 and
    // 100. The last one names row 3.
    for (auto& j : sink.jobs) pct.push_back(j.percent);
    EXPECT_EQ(pct, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(sink.jobs[3].row, 3);

    // Stop during the first row: it is logged as stopped, not as done; the
    // rest are not logged.
    records.clear();
    word = rsRunning;
    // This stops one page into this run. The first row has 2 single pages, so it stops after
    // output 1 of 2.
    stop_after(docs.pages_added + 1);
    RunSummary sum = RunJobs(ctx, &jobs, RunValues{1, 5, {}}, &records);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], "[Split]\nTime= 03-07-2005 14:02:09\nInput= " + a + "\nOutput= " + dir.file("o/a") +
                              "***.pdf\nResult= Stopped\nDetail= Stopped by the user after 1 of 2 output files; "
                              "the job was not completed.\n\n");
    EXPECT_TRUE(sum.stopped);
    // rows counts every row in the list, including those never reached.
    EXPECT_EQ(sum.rows, 4);
    EXPECT_EQ(sum.unfinished, 4);   // the row in hand and the three never reached
    EXPECT_EQ(sum.failed, 0);
}

// A damaged source carries a reason, which is appended to the open failure as "Reason: ...". The
// damaged row and the parameter row make 2 failures.
TEST_F(RunTest, FailedRowsAreCountedAndSourcesGiveTheirReason)
{
    std::string a = source("a.pdf", 2);
    fake::Source aes;
    aes.damaged = true;
    aes.reason = "AES-256 encryption (revision 6) is not supported";
    docs.AddSource(dir.file("aes.pdf"), aes);
    std::vector<JobRecord> jobs{split_job(a, dir.file("o/a")), split_job(dir.file("aes.pdf"), dir.file("o/x")),
                                split_job(a, dir.file("o/y"), "1a")};
    std::vector<std::string> records;
    RunSummary sum = RunJobs(ctx, &jobs, RunValues{1, 5, {}}, &records);
    EXPECT_EQ(sum.rows, 3);
    EXPECT_EQ(sum.failed, 2);
    EXPECT_FALSE(sum.stopped);
    EXPECT_NE(records[1].find("Result= Error\nDetail= Open the PDF file failed. Reason: AES-256 encryption "
                              "(revision 6) is not supported.\n\n"),
              std::string::npos)
        << records[1];
}

// None of the three inputs opens: one is damaged, one is missing, and one is encrypted with no
// password. No page is added, so the destination is discarded and the existing file is left as it
// was. Each row counts as a failure.
TEST_F(RunTest, AMergeThatAddsNoPageLeavesAnExistingDestinationAlone)
{
    fake::Source aes;
    aes.damaged = true;
    aes.reason = "AES-256 encryption (revision 6) is not supported";
    docs.AddSource(dir.file("aes.pdf"), aes);
    std::string locked = source("locked.pdf", 3, "secret");
    std::string d = dir.file("good.pdf");
    folio_test::write_file(d, "%PDF-1.4 a good file\n");
    std::vector<JobRecord> jobs{merge_job(dir.file("aes.pdf"), d), merge_job(dir.file("gone.pdf"), d),
                                merge_job(locked, d)};
    std::vector<std::string> records;
    RunSummary sum = RunJobs(ctx, &jobs, RunValues{}, &records);
    EXPECT_EQ(folio_test::read_file(d), "%PDF-1.4 a good file\n");
    EXPECT_EQ(docs.discarded(), std::vector<std::string>{d});
    EXPECT_EQ(docs.outputs().count(d), 0u);
    // Every input is logged with its reason; the footer says nothing was written.
    EXPECT_EQ(records, (std::vector<std::string>{
                           "[Merge]\nTime= 03-07-2005 14:02:09\n",
                           "Input= " + dir.file("aes.pdf") +
                               " ...Error:Open the PDF file failed. Reason: AES-256 encryption (revision 6) is not "
                               "supported.\n",
                           "Input= " + dir.file("gone.pdf") + " ...Error:Open the PDF file failed.\n",
                           "Input= " + locked + " ...Error:Encrypted PDF file.\n",
                           "Output= " + d +
                               " ...Error:Parameter error. No page was added, so the output file was not written.\n\n"}));
    EXPECT_EQ(sum.failed, 3);

    // One input that opens is enough for the destination to be written.
    jobs = {merge_job(dir.file("aes.pdf"), d), merge_job(source("a.pdf", 1), d)};
    records.clear();
    sum = RunJobs(ctx, &jobs, RunValues{}, &records);
    EXPECT_EQ(pages_of(d).size(), 1u);
    EXPECT_EQ(records.back(), "Output= " + d + "\nFinish.\n\n");
    // Only the damaged row fails this time.
    EXPECT_EQ(sum.failed, 1);
}

// Destinations are grouped by the exact path, so a_out.pdf and A_OUT.pdf are separate files.
// Groups run in the order of their first row: da (rows 0 and 2), then db (row 1), then dA (row 3).
// "all pages" in lower case is accepted, and "3,1" keeps the given order.
TEST_F(RunTest, MergeGroupsDestinationsByteForByte)
{
    std::string a = source("a.pdf", 2), b = source("b.pdf", 3), c = source("c.pdf", 4);
    std::string da = dir.file("a_out.pdf"), db = dir.file("b_out.pdf"), dA = dir.file("A_OUT.pdf");
    std::vector<JobRecord> jobs{merge_job(a, da), merge_job(b, db, "2-3"), merge_job(c, da, "all pages"),
                                merge_job(b, dA, "3,1")};
    std::vector<std::string> records;
    RunJobs(ctx, &jobs, RunValues{}, &records);
    EXPECT_EQ(pages_of(da), (Pages{{a, 1}, {a, 2}, {c, 1}, {c, 2}, {c, 3}, {c, 4}}));
    EXPECT_EQ(pages_of(db), (Pages{{b, 2}, {b, 3}}));
    EXPECT_EQ(pages_of(dA), (Pages{{b, 3}, {b, 1}}));   // another file: case counts
    const std::string t = "[Merge]\nTime= 03-07-2005 14:02:09\n";
    EXPECT_EQ(records, (std::vector<std::string>{t, "Input= " + a + "\n", "Input= " + c + "\n",
                                                 "Output= " + da + "\nFinish.\n\n", t, "Input= " + b + "\n",
                                                 "Output= " + db + "\nFinish.\n\n", t, "Input= " + b + "\n",
                                                 "Output= " + dA + "\nFinish.\n\n"}));
    // After the run every row is marked kJobConsumed, including those of groups that finished.
    for (const JobRecord& j : jobs) EXPECT_EQ(j.kind, kJobConsumed);
    // Current-job reports name each row with (100 j + 100) / count.
    std::vector<int> rows, pct;
    for (auto& j : sink.jobs) {
        rows.push_back(j.row);
        pct.push_back(j.percent);
    }
    // Reports follow processing order 0, 2, 1, 3, but each percent comes from the row's own index:
    // row 2 gives (200 + 100) / 4 = 75.
    EXPECT_EQ(rows, (std::vector<int>{0, 2, 1, 3}));
    EXPECT_EQ(pct, (std::vector<int>{25, 75, 50, 100}));
}

// Inputs that do not open get their own error line while the others still merge. The record list
// holds the header, three inputs and the footer: 5 entries.
TEST_F(RunTest, MergeInputsThatDoNotOpenAreLogged)
{
    std::string a = source("a.pdf", 1), e = source("e.pdf", 2, "secret");
    std::string d = dir.file("m.pdf");
    std::vector<JobRecord> jobs{merge_job(a, d), merge_job(dir.file("gone.pdf"), d), merge_job(e, d)};
    std::vector<std::string> records;
    RunJobs(ctx, &jobs, RunValues{}, &records);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[2], "Input= " + dir.file("gone.pdf") + " ...Error:Open the PDF file failed.\n");
    EXPECT_EQ(records[3], "Input= " + e + " ...Error:Encrypted PDF file.\n");
    EXPECT_EQ(pages_of(d), (Pages{{a, 1}}));
    // With its password the encrypted input is merged.
    jobs = {merge_job(e, dir.file("m2.pdf"))};
    jobs[0].password.set("secret");
    // records is not cleared here; only the pages written to m2.pdf are checked.
    RunJobs(ctx, &jobs, RunValues{}, &records);
    EXPECT_EQ(pages_of(dir.file("m2.pdf")).size(), 2u);
}

// Two pages into a, the destination keeps those 2 pages and is completed, not discarded. The
// records hold only the header, the stopped input and the stopped footer; b's rows are not logged.
// All three rows count as unfinished.
TEST_F(RunTest, StopInsideAMergeWritesThePagesCopiedAndLogsTheStop)
{
    std::string a = source("a.pdf", 5), b = source("b.pdf", 5);
    std::string d = dir.file("m.pdf"), d2 = dir.file("m2.pdf");
    for (const char* params : {"All Pages", "1-5"}) {
        word = rsRunning;
        std::vector<JobRecord> jobs{merge_job(a, d, params), merge_job(b, d), merge_job(b, d2)};
        std::vector<std::string> records;
        // The stop is relative, because the fake's counter carries the first loop's pages into the
        // second.
        stop_after(docs.pages_added + 2);
        RunSummary sum = RunJobs(ctx, &jobs, RunValues{}, &records);
        EXPECT_EQ(pages_of(d), (Pages{{a, 1}, {a, 2}})) << params;
        EXPECT_TRUE(docs.outputs()[d].completed);
        ASSERT_EQ(records.size(), 3u) << params;
        EXPECT_EQ(records[1], "Input= " + a + " ...Stopped:Stopped by the user after 2 of 5 pages; the input was "
                                              "not completed.\n");
        EXPECT_EQ(records[2], "Output= " + d + "\nStopped: the merge was not completed; the file holds the 2 pages "
                                               "copied before the stop.\n\n");
        EXPECT_EQ(jobs[1].kind, kJobMerge);   // the rest is left untouched
        EXPECT_EQ(docs.outputs().count(d2), 0u);
        EXPECT_TRUE(sum.stopped);
        EXPECT_EQ(sum.unfinished, 3);
    }
    // Stopped after the last page of an input: that input is complete, the
    // destination is not.
    word = rsRunning;
    // "4-5" has two pages, so a stop after 2 lands exactly at a's end. a's line is plain, the
    // footer still says Stopped, and only b's row is unfinished.
    std::vector<JobRecord> jobs{merge_job(a, d, "4-5"), merge_job(b, d)};
    std::vector<std::string> records;
    stop_after(docs.pages_added + 2);
    RunSummary sum = RunJobs(ctx, &jobs, RunValues{}, &records);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], "Input= " + a + "\n");
    EXPECT_NE(records[2].find("\nStopped: "), std::string::npos) << records[2];
    EXPECT_EQ(sum.unfinished, 1);
}

// The destination's folder does not exist. Creation fails before any input of that group is
// opened: opens() is 1, for b into good only. One error record covers both of bad's rows, and no
// folder is made.
TEST_F(RunTest, AMergeDestinationThatCannotBeCreatedConsumesItsRows)
{
    std::string a = source("a.pdf", 1), b = source("b.pdf", 1);
    std::string bad = dir.file("missing-folder/m.pdf"), good = dir.file("g.pdf");
    std::vector<JobRecord> jobs{merge_job(a, bad), merge_job(b, good), merge_job(b, bad)};
    std::vector<std::string> records;
    RunJobs(ctx, &jobs, RunValues{}, &records);
    const std::string t = "[Merge]\nTime= 03-07-2005 14:02:09\n";
    EXPECT_EQ(records, (std::vector<std::string>{t,
                                                 "Output= " + bad +
                                                     " ...Error:Create the PDF file failed. Reason: No such file or "
                                                     "directory.\n\n",
                                                 t,
                                                 "Input= " + b + "\n", "Output= " + good + "\nFinish.\n\n"}));
    EXPECT_FALSE(folio_test::file_exists(dir.file("missing-folder")));   // no folder made for merges
    EXPECT_EQ(docs.opens(), 1);
}

// b is the destination and also a source in the same group, so every row of the group is refused
// with its own text. b's bytes stay the same and no output is created.
TEST_F(RunTest, AMergeDestinationThatIsOneOfItsSourcesIsRefused)
{
    std::string a = source("a.pdf", 1), b = source("b.pdf", 2);
    std::vector<JobRecord> jobs{merge_job(a, b), merge_job(b, b)};
    std::vector<std::string> records;
    RunJobs(ctx, &jobs, RunValues{}, &records);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1],
              "Input= " + a + " ...Error:Not merged: the output file is one of the source files of this merge.\n");
    EXPECT_EQ(records[2], "Input= " + b + " ...Error:The input is the output file.\n");
    EXPECT_NE(records[3].find("...Error:The output file is one of its source files"), std::string::npos);
    EXPECT_EQ(folio_test::read_file(b), "%PDF-1.4 source\n");
    EXPECT_TRUE(docs.output_order().empty());
}

// FailClose on a merge destination is logged as a write failure with the fake's reason.
TEST_F(RunTest, AMergeOutputThatCannotBeCompletedIsAnError)
{
    std::string a = source("a.pdf", 1);
    std::string d = dir.file("m.pdf");
    docs.FailClose(d);
    std::vector<JobRecord> jobs{merge_job(a, d)};
    std::vector<std::string> records;
    RunJobs(ctx, &jobs, RunValues{}, &records);
    EXPECT_EQ(records.back(), "Output= " + d + " ...Error:Write the PDF file failed. Reason: No space left on device.\n\n");
}

// Default JobRecords are of the consumed kind. A list of them logs nothing and sends the sink no
// event.
TEST_F(RunTest, NothingOfItsKindLogsNothing)
{
    std::vector<JobRecord> jobs(2);   // consumed records only
    std::vector<std::string> records;
    RunJobs(ctx, &jobs, RunValues{}, &records);
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(sink.events.empty());
}

// ---- a list's run on its worker ------------------------------------------------------

class ListRunTest : public RunTest {
protected:
    // Every row copies page "1" and uses the default parameter text for its kind. All rows share
    // one destination and the base name "p".
    JobList list(ListKind kind, const std::vector<std::string>& sources, const std::string& dest)
    {
        JobList l(kind);
        for (const std::string& s : sources) {
            JobRow r;
            r.source = s;
            r.pages = "1";
            r.params = kind == ListKind::Split ? "Into Single Page" : "All Pages";
            r.dest = dest;
            r.base = "p";
            l.Append(r);
        }
        return l;
    }
    // Settings and the result log live in the temp folder, so runs in tests never touch real
    // files.
    RunEnvironment env()
    {
        RunEnvironment e;
        e.docs = &docs;
        e.sink = &sink;
        e.settings = &settings;
        e.log_path = dir.file("Result.log");
        return e;
    }
    Settings settings{dir.file("zorvoset.ini")};
    fake::Opener opener;
};

// DefaultSplitNumbers "2" gives two-digit names, so page 2 becomes p02.pdf. ShowLog and AutoView
// make the end open the log and then the output folder. The log on disk has CRLF line ends, unlike
// the in-memory records. An all-good run gives an empty notice.
TEST_F(ListRunTest, StartRunEndAndOpenAsTheSettingsAsk)
{
    std::string a = source("a.pdf", 2);
    settings.Write(key::ShowLog, "1");
    settings.Write(key::AutoView, "1");
    settings.Write(key::DefaultSplitNumbers, "2");
    ListRun run(ListKind::Split, env());
    JobList l = list(ListKind::Split, {a}, dir.file("out/"));
    ASSERT_EQ(run.PressStart(l), ListRun::Press::Started);
    l.Clear();   // the run works on its own records
    // Waits for the worker's end report. The word stays rsRunning until ApplyRunEnd is called on
    // the UI side.
    sink.WaitEnds(1);
    EXPECT_EQ(run.word().load(), rsRunning);   // until the UI applies the end
    ListRun::EndEffects e = run.ApplyRunEnd(sink.ends[0], &opener);
    EXPECT_TRUE(e.reset_controls);
    EXPECT_EQ(run.word().load(), rsIdle);
    EXPECT_EQ(opener.opened, (std::vector<std::string>{dir.file("Result.log"), dir.file("out/")}));
    EXPECT_TRUE(folio_test::file_exists(dir.file("out/p02.pdf")));
    EXPECT_EQ(folio_test::read_file(dir.file("Result.log")),
              "[Split]\r\nTime= 03-07-2005 14:02:09\r\nInput= " + a + "\r\nOutput= " + dir.file("out/p") +
                  "***.pdf\r\nResult= OK\r\n\r\n");
    EXPECT_EQ(sink.events.back(), "end");
    EXPECT_EQ(sink.ends[0].rows, 1);
    EXPECT_EQ(sink.ends[0].failed_rows, 0);
    EXPECT_FALSE(sink.ends[0].stopped);
    EXPECT_EQ(RunEndNotice(sink.ends[0]), "");
}

// A result log that is a link is refused: the run's end report tells the
// window why its records were dropped; the file behind the link is intact.
TEST_F(ListRunTest, AResultLogThatIsALinkIsReportedNotFollowed)
{
    std::string a = source("a.pdf", 1);
    folio_test::write_file(dir.file("precious.txt"), "precious\n");
    // Result.log is made a link to precious.txt, so a log written through the link would change
    // precious.txt.
    ASSERT_EQ(::symlink(dir.file("precious.txt").c_str(), dir.file("Result.log").c_str()), 0);
    ListRun run(ListKind::Split, env());
    JobList l = list(ListKind::Split, {a}, dir.file("out/"));
    ASSERT_EQ(run.PressStart(l), ListRun::Press::Started);
    sink.WaitEnds(1);
    EXPECT_EQ(sink.ends[0].log_failure, "The result log was not written: " + dir.file("Result.log") +
                                            ": is a symbolic link; the log is not written through links");
    run.ApplyRunEnd(sink.ends[0], &opener);
    EXPECT_EQ(folio_test::read_file(dir.file("precious.txt")), "precious\n");
    // Refusing the log does not stop the run: the output is still written.
    EXPECT_TRUE(folio_test::file_exists(dir.file("out/p00001.pdf")));
}

// The first press on an empty list asks for files and starts nothing. Passing true starts it
// anyway. A run with no rows does not ask to show the log even though ShowLog is set, opens
// nothing, and creates no log file.
TEST_F(ListRunTest, EmptyListsAskForFilesThenRunEmpty)
{
    settings.Write(key::ShowLog, "1");
    ListRun run(ListKind::Merge, env());
    JobList empty(ListKind::Merge);
    EXPECT_EQ(run.PressStart(empty), ListRun::Press::NeedFiles);
    EXPECT_EQ(run.word().load(), rsIdle);
    ASSERT_EQ(run.PressStart(empty, true), ListRun::Press::Started);
    sink.WaitEnds(1);
    EXPECT_FALSE(sink.ends[0].show_log);
    run.ApplyRunEnd(sink.ends[0], &opener);
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_FALSE(folio_test::file_exists(dir.file("Result.log")));
}

TEST_F(ListRunTest, StopAndQuitting)
{
    std::string a = source("a.pdf", 50);
    settings.Write(key::AutoView, "1");
    ListRun run(ListKind::Split, env());
    JobList l = list(ListKind::Split, {a, a}, dir.file("q/"));
    // Hold the worker inside its first output until the test has pressed.
    std::mutex gate;
    // The test thread holds gate. The worker, on its first page, blocks locking gate until the
    // test unlocks it after pressing.
    gate.lock();
    docs.OnPageAdded([&](int n) {
        if (n == 1) {
            gate.lock();
            gate.unlock();
        }
    });
    ASSERT_EQ(run.PressStart(l), ListRun::Press::Started);
    // Pressing Start again while the run is going requests a stop instead of starting.
    EXPECT_EQ(run.PressStart(l), ListRun::Press::StopRequested);
    EXPECT_EQ(run.word().load(), rsStopRequested);
    gate.unlock();
    sink.WaitEnds(1);
    run.ApplyRunEnd(sink.ends[0], &opener);
    // Only the output in hand when the stop was seen is completed.
    EXPECT_EQ(docs.output_order().size(), 1u);   // stopped after the output in hand
    std::string log = folio_test::read_file(dir.file("Result.log"));
    EXPECT_EQ(log.find("[Split]"), log.rfind("[Split]"));   // one row logged
    // With AutoView only, and ShowLog unset, exactly one path is opened.
    EXPECT_EQ(opener.opened.size(), 1u);

    // Quitting: confirmed during the run, the end resets nothing and opens nothing.
    opener.opened.clear();
    gate.lock();
    // This time every page blocks, so the run is still in progress while ConfirmExit is asked.
    docs.OnPageAdded([&](int) {
        gate.lock();
        gate.unlock();
    });
    fake::Dialogs d;
    ASSERT_EQ(run.PressStart(l), ListRun::Press::Started);
    d.ok_cancel_answer = false;
    // ConfirmExit asks kQuitQuestion. Cancel returns false and leaves the word alone; OK sets
    // rsQuitting and returns true.
    EXPECT_FALSE(ConfirmExit(&run.word(), &d));
    EXPECT_EQ(run.word().load(), rsRunning);   // Cancel keeps the run going
    d.ok_cancel_answer = true;
    EXPECT_TRUE(ConfirmExit(&run.word(), &d));
    EXPECT_EQ(run.word().load(), rsQuitting);
    EXPECT_EQ(d.asked, (std::vector<std::string>{kQuitQuestion, kQuitQuestion}));
    gate.unlock();
    sink.WaitEnds(2);
    // A quitting run's end resets no controls and opens nothing, but the word still returns to
    // rsIdle.
    ListRun::EndEffects e = run.ApplyRunEnd(sink.ends[1], &opener);
    EXPECT_FALSE(e.reset_controls);
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_EQ(run.word().load(), rsIdle);
    // The quitting run still appended its records.
    log = folio_test::read_file(dir.file("Result.log"));
    // Two different [Split] positions show the second run appended to the same log.
    EXPECT_NE(log.find("[Split]"), log.rfind("[Split]"));
}

TEST_F(ListRunTest, QuittingAsksOnlyAboutASplitRun)
{
    // An idle split word lets the program exit without any question.
    fake::Dialogs d;
    RunWord split{rsIdle};
    EXPECT_TRUE(ConfirmExit(&split, &d));
    EXPECT_TRUE(d.asked.empty());
    // A merge run alone is not asked about: only the split word is looked at.
    ListRun merge(ListKind::Merge, env());
    merge.word() = rsRunning;
    EXPECT_TRUE(ConfirmExit(&split, &d));
    EXPECT_TRUE(d.asked.empty());
    merge.word() = rsIdle;
}

// Two ListRuns share the fake docs but report to separate sinks. The gate blocks every page added
// by either run while the test presses buttons.
TEST_F(ListRunTest, SplitAndMergeRunSideBySide)
{
    std::string a = source("a.pdf", 3), b = source("b.pdf", 3);
    fake::Sink merge_sink;
    RunEnvironment me = env();
    me.sink = &merge_sink;
    ListRun split(ListKind::Split, env()), merge(ListKind::Merge, me);
    std::mutex gate;
    gate.lock();
    docs.OnPageAdded([&](int) {
        gate.lock();
        gate.unlock();
    });
    JobList sl = list(ListKind::Split, {a}, dir.file("s/"));
    JobList ml = list(ListKind::Merge, {a, b}, dir.file("m.pdf"));
    ASSERT_EQ(split.PressStart(sl), ListRun::Press::Started);
    ASSERT_EQ(merge.PressStart(ml), ListRun::Press::Started);
    // Each Start button stops only its own run.
    EXPECT_EQ(merge.PressStart(ml), ListRun::Press::StopRequested);
    EXPECT_EQ(split.word().load(), rsRunning);
    // While split still runs, menu buttons are off and add buttons stay on.
    RunControls c = EnableRunControls(true, split.word());
    EXPECT_FALSE(c.menu_buttons);   // the other list still runs
    EXPECT_TRUE(c.add_buttons);
    gate.unlock();
    sink.WaitEnds(1);
    merge_sink.WaitEnds(1);
    // A null opener is passed; neither list sets AutoView here.
    split.ApplyRunEnd(sink.ends[0], nullptr);
    merge.ApplyRunEnd(merge_sink.ends[0], nullptr);
    EXPECT_EQ(pages_of(dir.file("s/p00003.pdf")).size(), 1u);
    // Stopped: the pages copied so far are written; before the first page
    // nothing is.
    const size_t copied = pages_of(dir.file("m.pdf")).size();
    EXPECT_LT(copied, 6u);
    if (copied > 0) {
        EXPECT_TRUE(docs.outputs()[dir.file("m.pdf")].completed);
    } else {
        EXPECT_EQ(docs.discarded(), std::vector<std::string>{dir.file("m.pdf")});
    }
    EXPECT_TRUE(merge_sink.ends[0].stopped);
    // Once split's word is back to idle, the menu buttons come back.
    EXPECT_TRUE(EnableRunControls(true, split.word()).menu_buttons);
    EXPECT_FALSE(EnableRunControls(false, split.word()).list);
}

// Silent only for a run with no failure, no stop and no log failure. Failures quote the count and
// the log path, with "row" for one and "rows" otherwise. A stop names the list kind and its
// unfinished rows, and a log failure has its own line.
TEST(RunEndNotices, SilentOnlyWhenEveryRowSucceeded)
{
    struct Case {
        ListKind list;
        int rows, failed, unfinished;
        bool stopped;
        std::string log_failure;
        std::vector<std::string> want;   // texts the notice holds; none: silent
    };
    const Case cases[] = {
        {ListKind::Split, 5, 0, 0, false, "", {}},
        {ListKind::Split, 5, 2, 0, false, "", {"2 of 5 rows failed.", "/x/Result.log"}},
        {ListKind::Merge, 1, 1, 0, false, "", {"1 of 1 row failed.", "/x/Result.log"}},
        {ListKind::Merge, 3, 0, 2, true, "", {"The merge was stopped: 2 of 3 rows were not completed."}},
        {ListKind::Split, 4, 1, 1, true, "", {"The split was stopped: 1 of 4 rows was not completed.",
                                              "1 of 4 rows failed."}},
        {ListKind::Split, 2, 1, 0, false, "disk full", {"The result log could not be written."}},
    };
    for (const Case& c : cases) {
        RunEndReport r;
        r.list = c.list;
        r.rows = c.rows;
        r.failed_rows = c.failed;
        r.unfinished_rows = c.unfinished;
        r.stopped = c.stopped;
        r.log_path = "/x/Result.log";
        r.log_failure = c.log_failure;
        const std::string text = RunEndNotice(r);
        if (c.want.empty()) {
            EXPECT_EQ(text, "");
        }
        for (const std::string& w : c.want) EXPECT_NE(text.find(w), std::string::npos) << text << " / " << w;
    }
}

// ---- what may be opened ---------------------------------------------------------------

TEST(OpenerGuard, OnlyPdfFilesAndFolders)
{
    // OpenUserPath opens only existing .pdf files, in any case, or folders. It refuses a script, a
    // missing file, a FIFO named .pdf, a URL, and a name with a trailing newline.
    // OpenMergeDestination opens the destination's folder when the file is absent or not a .pdf,
    // and fails when that folder is missing.
    folio_test::TempDir dir;
    folio_test::write_file(dir.file("a.PDF"), "x");
    folio_test::write_file(dir.file("run.sh"), "x");
    folio_test::write_file(dir.file("-x.pdf"), "x");
    ::mkfifo(dir.file("f.pdf").c_str(), 0600);
    fake::Opener o;
    EXPECT_TRUE(OpenUserPath(o, dir.file("a.PDF")));
    EXPECT_TRUE(OpenUserPath(o, dir.path()));
    EXPECT_FALSE(OpenUserPath(o, dir.file("run.sh")));
    EXPECT_FALSE(OpenUserPath(o, dir.file("missing.pdf")));
    EXPECT_FALSE(OpenUserPath(o, dir.file("f.pdf")));
    EXPECT_FALSE(OpenUserPath(o, "https://example.org/x.pdf"));
    EXPECT_FALSE(OpenUserPath(o, dir.file("a.PDF") + "\n"));
    EXPECT_FALSE(OpenOwnFile(o, dir.file("missing.log")));
    EXPECT_TRUE(OpenMergeDestination(o, dir.file("not-yet.pdf")));   // its folder
    EXPECT_FALSE(OpenMergeDestination(o, dir.file("no/such/m.pdf")));
    EXPECT_TRUE(OpenMergeDestination(o, dir.file("run.sh")));   // not a .pdf: its folder
    // The working directory is saved so it can be restored after the relative-name check.
    char old_cwd[4096];
    ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    // A relative name starting with '-' reaches the opener as "./-x.pdf", as the list below shows.
    EXPECT_TRUE(OpenUserPath(o, "-x.pdf"));
    ASSERT_EQ(::chdir(old_cwd), 0);
    // Refused calls add nothing. The two merge-destination calls each add the folder with a
    // trailing slash.
    EXPECT_EQ(o.opened, (std::vector<std::string>{dir.file("a.PDF"), dir.path(), dir.path() + "/",
                                                  dir.path() + "/", "./-x.pdf"}));
    EXPECT_EQ(o.opened[3], dir.path() + "/");   // never the script itself
    // The mail link is a valid URL as it stands: no space or line break,
    // the greeting's line breaks written as %0a.
    const std::string mail = SupportMailLink();
    EXPECT_EQ(mail.rfind("mailto:", 0), 0u);
    for (char ch : mail)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || std::strchr(":@?&=%-._~", ch)) << mail;
    // The body starts with the URL-encoded greeting and its two line breaks.
    EXPECT_NE(mail.find("&Body=Hello%2c%0a%0a"), std::string::npos) << mail;
}

// A writable program folder keeps the settings, log and help beside the program. Otherwise the
// settings go under XDG_CONFIG_HOME/folio and the log under XDG_STATE_HOME/folio, while help stays
// in the program folder. The created settings folder has mode 0700.
TEST(AppPaths, NextToTheProgramOrPerUser)
{
    folio_test::TempDir dir;
    AppPaths p = ResolveAppPathsFor(dir.path() + "/");
    EXPECT_EQ(p.settings_file, dir.path() + "/zorvoset.ini");
    EXPECT_EQ(p.result_log, dir.path() + "/Result.log");
    EXPECT_EQ(p.help_file, dir.path() + "/help.html");
    ::setenv("XDG_CONFIG_HOME", dir.file("cfg").c_str(), 1);
    ::setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    p = ResolveAppPathsFor("/nonexistent-folio-dir/");   // not writable
    EXPECT_EQ(p.settings_file, dir.file("cfg") + "/folio/zorvoset.ini");
    EXPECT_EQ(p.result_log, dir.file("state") + "/folio/Result.log");
    EXPECT_EQ(p.help_file, "/nonexistent-folio-dir/help.html");
    struct stat st;
    ASSERT_EQ(::stat(dir.file("cfg/folio").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_STATE_HOME");
    // A 5000-character folder name cannot be resolved: problem is set and settings_file is left
    // empty.
    p = ResolveAppPathsFor("/" + std::string(5000, 'd') + "/");
    EXPECT_FALSE(p.problem.empty());
    EXPECT_TRUE(p.settings_file.empty());
}

// A settings file or result log planted as a link beside the program is
// told at start (neither is ever used through the link).
TEST(AppPaths, LinksAreToldAtStart)
{
    folio_test::TempDir dir;
    const std::string folder = dir.path() + "/";
    // A clean folder has no problem text.
    EXPECT_EQ(ResolveAppPathsFor(folder).problem, "");
    ASSERT_EQ(::symlink("/etc/passwd", dir.file("Result.log").c_str()), 0);
    EXPECT_EQ(ResolveAppPathsFor(folder).problem,
              dir.file("Result.log") + " is a symbolic link: the result log is not written through links, so no "
                                       "run will be logged.");
    // With both files as links, the problem text starts with the settings message rather than the
    // log message.
    ASSERT_EQ(::symlink("/etc/passwd", dir.file("zorvoset.ini").c_str()), 0);
    EXPECT_EQ(ResolveAppPathsFor(folder).problem.rfind(dir.file("zorvoset.ini") + " is a symbolic link: settings", 0),
              0u);
}

}  // namespace
