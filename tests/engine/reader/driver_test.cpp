// Split and merge driver: output names, log records, and whole jobs run on
// the fixture PDFs (outputs checked with qpdf and by rendering).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/out_fault.h"
#include "engine/reader/driver.h"
#include "engine/reader/job.h"
#include "platform/platform.h"
#include "support/shared_tree.h"
#include "support/test_support.h"

namespace {

using folio_test::file_exists;
using folio_test::read_file;
using folio_test::TempDir;

// The twelve-page fixture that most split tests run on; they rely on its page count, because
// per-page outputs are named with two-digit suffixes (part01 to part12) and nothing past page 12
// may appear.
const std::string kPages12 = FOLIO_FIXTURES "/jobs/pages12.pdf";
// The three-page fixture; with fewer than ten pages, outputs made from it carry one-digit suffixes
// such as p1.pdf or book1.pdf.
const std::string kPages3 = FOLIO_FIXTURES "/jobs/pages3.pdf";

// A time source that always yields the same moment, so that the "Time=" line of every log record
// is known in advance; the expected texts hard-code it as "03-04-2026 09:05:07".
void fixed_time(PlatTime* t)
{
    *t = PlatTime{2026, 3, 4, 9, 5, 7, 0, 3, 60};
}

// Installs fixed_time for the lifetime of the guard and passes nullptr to the platform when the
// guard goes out of scope, so the fixed clock is confined to the test that declares it.
struct ClockGuard {
    ClockGuard() { plat_set_time_source(&fixed_time); }
    ~ClockGuard() { plat_set_time_source(nullptr); }
};

// Collects what a run reports: each failure's path and code, and its detail
// ("" when none).
struct Failures {
    // One entry per failure, in the order the run reports them: the path it concerns and its JOB_*
    // code.
    std::vector<std::pair<std::string, int>> items;
    // Filled by the second callback, so tests read details[i] alongside items[i] and assume each
    // failure triggers both callbacks.
    std::vector<std::string> details;
    // Builds a report whose user pointer is this object, so the Failures must outlive the run it
    // is passed to; the captureless lambdas convert to plain function pointers.
    JobRunReport report()
    {
        JobRunReport r;
        r.user = this;
        // Casts the user pointer back to the Failures that built the report and records the path
        // and code.
        r.on_failure = [](void* user, const char* path, int code) {
            static_cast<Failures*>(user)->items.emplace_back(path, code);
        };
        // Keeps only the detail text; a null detail becomes "" so that open failures, which carry
        // none, can still be compared.
        r.on_failure_detail = [](void* user, const char*, int, const char* detail) {
            static_cast<Failures*>(user)->details.emplace_back(detail ? detail : "");
        };
        return r;
    }
};

// The names in a folder, sorted.
std::vector<std::string> list_dir(const std::string& path)
{
    // Gathers the bare file names (no folder part) of one folder, without descending into
    // subfolders.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
    // Sorted so that comparisons with expected lists do not depend on the order the file system
    // returns entries in.
    std::sort(names.begin(), names.end());
    return names;
}

// The opening of every merge record under the fixed clock; it matches only while a ClockGuard is
// active.
const std::string kHeader = "[Merge Convert]\nTime=03-04-2026 09:05:07\n";

// A PDF whose page tree holds no page.
std::string zero_page_pdf()
{
    // A catalog (object 1) and a Pages node (object 2) with an empty /Kids and /Count 0; the
    // trailer text names object 1 as /Root.
    return folio_test::classic_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"},
                                   " /Root 1 0 R ");
}

// The page of an output renders like page n of the source.
void expect_same_page(const std::string& out, int out_page, const std::string& source, int page)
{
    // Renders one page of the output; an empty render is rejected first, so two failed renders
    // cannot pass as equal images.
    std::string a = folio_test::render_page_ppm(out, out_page);
    ASSERT_FALSE(a.empty()) << out;
    // Byte-for-byte equality of the two rendered images: the copied page must look exactly like
    // its source page.
    EXPECT_TRUE(a == folio_test::render_page_ppm(source, page)) << out << " page " << out_page << " differs from page " << page;
}

void expect_valid(const std::string& path, int pages)
{
    // qpdf's message is shown only when the check fails.
    std::string message;
    EXPECT_TRUE(folio_test::qpdf_check(path, &message)) << path << ": " << message;
    // Besides passing the check, the file must hold exactly the expected number of pages.
    EXPECT_EQ(folio_test::qpdf_npages(path), pages) << path;
}

// The suffix is as wide as the source's page count has digits, capped at six: 9 pages give "9",
// 120 pages and number 2 give "002", 99999 pages give "00001", and both 100000 and 5000000 pages
// give six digits ("000012" for number 12).
TEST(DriverNames, SuffixWidthFollowsSourcePageCount)
{
    const struct {
        int pages, number;
        const char* suffix;
    } cases[] = {{9, 9, "9.pdf"},         {10, 1, "01.pdf"},      {99, 10, "10.pdf"},   {120, 2, "002.pdf"},
                 {999, 7, "007.pdf"},     {1000, 7, "0007.pdf"},  {99999, 1, "00001.pdf"}, {100000, 1, "000001.pdf"},
                 {5000000, 12, "000012.pdf"}};
    // A 16-byte buffer leaves room for six digits, ".pdf" and the terminator.
    for (const auto& c : cases) {
        char out[16];
        // Returns 1 on success; the suffix is written into the caller's buffer.
        ASSERT_EQ(job_output_suffix(out, c.pages, c.number), 1);
        EXPECT_STREQ(out, c.suffix) << c.pages;
    }
}

// Kind 1 is a split, whose single call yields the whole block; kind 2 is a merge, whose records
// come in pieces: the header when both names are null, an input line when only the input is given,
// the output line and "Finish." when only the output is given, and nothing when both are given.
TEST(DriverLog, RecordTexts)
{
    ClockGuard clock;
    const struct {
        int kind, status;
        const char* input;
        const char* output;
        const char* text;
    } cases[] = {
        {1, 1, "/a/b.pdf", "/a/b/b***.pdf",
         "[Split Convert]\nTime=03-04-2026 09:05:07\nInput File=/a/b.pdf\nOutput File=/a/b/b***.pdf\nResult=OK\n\n"},
        {1, 0, "i", "o", "[Split Convert]\nTime=03-04-2026 09:05:07\nInput File=i\nOutput File=o\nResult=Error\nDetail=Parameter error.\n\n"},
        {1, -2, "i", "o", "[Split Convert]\nTime=03-04-2026 09:05:07\nInput File=i\nOutput File=o\nResult=Error\nDetail=Encrypted PDF file.\n\n"},
        {1, -3, "i", "o", "[Split Convert]\nTime=03-04-2026 09:05:07\nInput File=i\nOutput File=o\nResult=Error\nDetail=Version too low (must above PDF-1.1).\n\n"},
        {1, -9, "i", "o", "[Split Convert]\nTime=03-04-2026 09:05:07\nInput File=i\nOutput File=o\nResult=Error\nDetail=Abnormity.\n\n"},
        {2, 1, nullptr, nullptr, "[Merge Convert]\nTime=03-04-2026 09:05:07\n"},
        {2, 1, "%s%d.pdf", nullptr, "Input File=%s%d.pdf\n"},
        {2, -1, "b.pdf", nullptr, "Input File=b.pdf ...Error:Open the PDF file failed.\n"},
        {2, -3, "b.pdf", nullptr, "Input File=b.pdf ...Error:Version too low (must above PDF-1.1).\n"},
        {2, 1, nullptr, "c.pdf", "Output File=c.pdf\nFinish.\n\n"},
        {2, -4, nullptr, "c.pdf", "Output File=c.pdf ...Error:Abnormity.\nFinish.\n\n"},
        {2, 1, "a", "b", ""},
    };
    // Each status maps to a fixed detail: for splits 0, -2, -3 and -9 give parameter, encryption,
    // version and abnormity texts, while 1 gives "Result=OK"; the merge input "%s%d.pdf" must
    // appear literally, so names are never treated as format strings.
    for (const auto& c : cases)
        EXPECT_EQ(job_log_record_text(c.kind, c.status, c.input, c.output), c.text) << c.kind << " " << c.status;

    // job_log_record appends the same texts to a file, so two calls leave the header followed by
    // the input line.
    TempDir dir;
    std::string log = dir.file("log.txt");
    job_log_record(2, 1, nullptr, nullptr, log.c_str());
    job_log_record(2, 1, "a.pdf", nullptr, log.c_str());
    EXPECT_EQ(read_file(log), "[Merge Convert]\nTime=03-04-2026 09:05:07\nInput File=a.pdf\n");
    // A log path inside a folder that does not exist produces neither a file nor a failure; the
    // call returns nothing to check.
    job_log_record(2, 1, "a.pdf", nullptr, dir.file("no/folder/log.txt").c_str());  // skipped quietly
}

// Mode 1 writes one output per page, named prefix plus the two-digit suffix that a twelve-page
// source calls for.
TEST(DriverSplit, EveryPage)
{
    TempDir dir;
    std::string prefix = dir.file("part");
    int h = split_open_source(kPages12.c_str());
    ASSERT_GT(h, 0);
    // Among the ints the tests pass, the second (1 here) is constant, and the third picks the
    // mode: 1 for every page with no range text, 2 for groups taken from the range text; the last
    // argument is the output prefix.
    ASSERT_EQ(job_set_option(h, JOB_OPT_SPLIT, 1, 1, nullptr, prefix.c_str()), 1);
    Failures f;
    JobRunReport report = f.report();
    // job_run_report returns 1 even when failures are reported; failures arrive only through the
    // callbacks.
    ASSERT_EQ(job_run_report(h, &report), 1);
    EXPECT_TRUE(f.items.empty());
    // Once the run ends, the handle no longer looks up to a job, so the same handle cannot be run
    // twice.
    EXPECT_EQ(job_handle_lookup(h), nullptr);
    // Each output must pass qpdf with one page and render like the source page of the same number.
    for (int n = 1; n <= 12; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "part%02d.pdf", n);
        expect_valid(dir.file(name), 1);
        expect_same_page(dir.file(name), 1, kPages12, n);
    }
    // No thirteenth output, and no unpadded "part1.pdf": the suffix width comes from the source's
    // page count, not from the output number.
    EXPECT_FALSE(file_exists(dir.file("part13.pdf")));
    EXPECT_FALSE(file_exists(dir.file("part1.pdf")));
}

// ";" separates groups and each group becomes one output; "," lists pages inside a group; "11-"
// runs to the last page; "10-20" is clipped to pages 10 to 12; "per 5" cuts the source into runs
// of five, the last one shorter.
TEST(DriverSplit, RangeGroups)
{
    const struct {
        const char* range;
        std::vector<std::vector<int>> outputs;
    } cases[] = {
        {"1,3;5-7;11-", {{1, 3}, {5, 6, 7}, {11, 12}}},
        {"3", {{3}}},
        {"10-20", {{10, 11, 12}}},
        {"per 5", {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string prefix = dir.file("g");
        int h = split_open_source(kPages12.c_str());
        ASSERT_GT(h, 0);
        // Mode 2 reads the range text; a range set this way is accepted at option time even when
        // its pages run past the source.
        ASSERT_EQ(job_set_option(h, JOB_OPT_SPLIT, 1, 2, c.range, prefix.c_str()), 1) << c.range;
        ASSERT_EQ(job_run(h), 1);
        for (size_t g = 0; g < c.outputs.size(); ++g) {
            char name[32];
            // Group outputs take two-digit suffixes here because the source has twelve pages,
            // however few groups there are.
            std::snprintf(name, sizeof name, "g%02zu.pdf", g + 1);
            expect_valid(dir.file(name), static_cast<int>(c.outputs[g].size()));
            for (size_t i = 0; i < c.outputs[g].size(); ++i)
                expect_same_page(dir.file(name), static_cast<int>(i + 1), kPages12, c.outputs[g][i]);
        }
        char next[32];
        // The name after the last expected group must not exist, so no extra group is written.
        std::snprintf(next, sizeof next, "g%02zu.pdf", c.outputs.size() + 1);
        EXPECT_FALSE(file_exists(dir.file(next))) << c.range;
    }
}

// A group whose pages all lie beyond the source gets no file (a PDF without
// pages is refused by viewers); when no group has a page, the job fails.
TEST(DriverSplit, GroupsBeyondTheSourceWriteNoFile)
{
    // Each case lists the files expected from the groups; page 0 means the group's file must not
    // exist, and failures counts what the run reports.
    const struct {
        const char* range;
        std::vector<std::pair<const char*, int>> files;  // name, source page (0: absent)
        size_t failures;
    } cases[] = {
        {"1;20-30;2", {{"g01.pdf", 1}, {"g02.pdf", 0}, {"g03.pdf", 2}}, 0},
        {"20-30;40", {{"g01.pdf", 0}, {"g02.pdf", 0}}, 1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        int h = split_open_source(kPages12.c_str());
        ASSERT_GT(h, 0);
        ASSERT_EQ(job_set_option(h, JOB_OPT_SPLIT, 1, 2, c.range, dir.file("g").c_str()), 1) << c.range;
        Failures f;
        JobRunReport report = f.report();
        // The return value is not checked here; only the reported failures and the files count.
        job_run_report(h, &report);
        ASSERT_EQ(f.items.size(), c.failures) << c.range;
        // Only when no group has a page is there a failure, and it is a parameter error.
        if (c.failures) {
            EXPECT_EQ(f.items[0].second, JOB_PARAMETER_ERROR);
        }
        for (const auto& [name, page] : c.files) {
            if (page == 0) {
                EXPECT_FALSE(file_exists(dir.file(name))) << c.range << " " << name;
            } else {
                expect_valid(dir.file(name), 1);
                expect_same_page(dir.file(name), 1, kPages12, page);
            }
        }
    }
}

// A split that writes no file is a parameter error, reported and logged as
// one, never "OK".
TEST(DriverSplit, WritingNothingIsAParameterError)
{
    // Four ways a split can end up writing nothing: a source without pages, in either mode; a
    // range that lies wholly beyond the source; and a reversed range, whose text is refused.
    TempDir dir;
    const std::string zero = dir.file("zero.pdf");
    folio_test::write_file(zero, zero_page_pdf());
    const struct {
        const std::string* source;
        int sub;
        const char* range;
        const char* detail;
    } cases[] = {
        {&zero, 1, nullptr, "the source has no pages"},
        {&zero, 2, "1", "the source has no pages"},
        {&kPages12, 2, "20-30;40", "no page of the range text \"20-30;40\" lies in the source"},
        {&kPages3, 2, "5-2", "range text not accepted: \"5-2\""},
    };
    for (const auto& c : cases) {
        // Sources are named by path and the range by its text, or "every page" when there is none.
        SCOPED_TRACE(*c.source + " " + (c.range ? c.range : "every page"));
        ClockGuard clock;
        TempDir outs;
        const std::string log = outs.file("log.txt");
        int h = split_open_source(c.source->c_str());
        ASSERT_GT(h, 0);
        // The options are accepted in every case; the refusal comes only when the job runs.
        ASSERT_EQ(job_set_option(h, JOB_OPT_SPLIT, 1, c.sub, c.range, outs.file("p").c_str()), 1);
        ASSERT_EQ(job_set_option(h, JOB_OPT_LOG_PATH, 0, 0, log.c_str(), nullptr), 1);
        Failures f;
        JobRunReport report = f.report();
        // The run still returns 1; the parameter error is carried by a single failure naming the
        // source, not the output.
        ASSERT_EQ(job_run_report(h, &report), 1);
        ASSERT_EQ(f.items.size(), 1u);
        EXPECT_EQ(f.items[0], std::make_pair(*c.source, int(JOB_PARAMETER_ERROR)));
        EXPECT_EQ(f.details[0], c.detail);
        // The log's output field shows the prefix followed by "***.pdf", not a real output name.
        EXPECT_EQ(read_file(log), "[Split Convert]\nTime=03-04-2026 09:05:07\nInput File=" + *c.source +
                                      "\nOutput File=" + outs.file("p") +
                                      "***.pdf\nResult=Error\nDetail=Parameter error.\n\n");
        // The output folder holds only the log, so no output and no temporary file was left
        // behind.
        EXPECT_EQ(list_dir(outs.path()), std::vector<std::string>{"log.txt"});
    }
}

// "5-2" runs backwards and so holds no entries; split refuses it at run time, whereas a merge
// input with the same text takes all its pages (see InputsRangesAndLog).
TEST(DriverSplit, RangeWithoutEntriesIsAParameterError)
{
    TempDir dir;
    int h = split_open_source(kPages3.c_str());
    ASSERT_GT(h, 0);
    ASSERT_EQ(job_set_option(h, JOB_OPT_SPLIT, 1, 2, "5-2", dir.file("x").c_str()), 1);
    Failures f;
    JobRunReport report = f.report();
    job_run_report(h, &report);
    ASSERT_EQ(f.items.size(), 1u);
    EXPECT_EQ(f.items[0].second, JOB_PARAMETER_ERROR);
}

// Progress is reported every ten pages here; the cancel flag is read through the pointer passed as
// the option's first int, and any nonzero value stops the run.
TEST(DriverSplit, CancelStopsAfterTheCurrentOutputAndStillLogs)
{
    ClockGuard clock;
    TempDir dir;
    // Static so that the captureless progress lambda can reach it; reset because a static keeps
    // its value if the test runs more than once.
    static int cancel = 0;
    cancel = 0;
    std::string log = dir.file("log.txt");
    int h = split_open_source(kPages12.c_str());
    ASSERT_GT(h, 0);
    ASSERT_EQ(job_set_option(h, JOB_OPT_SPLIT, 1, 1, nullptr, dir.file("p").c_str()), 1);
    // The flag's address is passed as an intptr_t, the same way the progress function and its user
    // pointer are passed below.
    ASSERT_EQ(job_set_option(h, JOB_OPT_CANCEL, reinterpret_cast<intptr_t>(&cancel), 0, nullptr, nullptr), 1);
    // The first progress report (at page 10) asks to stop.
    JobProgressFn progress = [](intptr_t user, int a, int b, const char*, const char*) {
        // The user value is the address of the calls vector passed with the option below.
        auto* calls = reinterpret_cast<std::vector<std::pair<int, int>>*>(user);
        calls->emplace_back(a, b);
        // Any nonzero value asks the run to stop; the test stores 2, the threaded test stores 1.
        cancel = 2;
    };
    std::vector<std::pair<int, int>> calls;
    ASSERT_EQ(job_set_option(h, JOB_OPT_PROGRESS, reinterpret_cast<intptr_t>(progress),
                             reinterpret_cast<intptr_t>(&calls), nullptr, nullptr), 1);
    ASSERT_EQ(job_set_option(h, JOB_OPT_LOG_PATH, 0, 0, log.c_str(), nullptr), 1);
    // A cancelled run still returns 1.
    ASSERT_EQ(job_run(h), 1);
    // The output being written when the stop was asked for (page 10) is finished; the next one is
    // never started.
    EXPECT_TRUE(file_exists(dir.file("p10.pdf")));
    EXPECT_FALSE(file_exists(dir.file("p11.pdf")));
    ASSERT_EQ(calls.size(), 1u);
    // -1 marks a split's progress report, and the second value is the percentage done: 10 of 12
    // pages gives 10 * 100 / 12 = 83 in integer arithmetic.
    EXPECT_EQ(calls[0], std::make_pair(-1, 83));
    // A cancelled split is still logged with "Result=OK".
    EXPECT_EQ(read_file(log), "[Split Convert]\nTime=03-04-2026 09:05:07\nInput File=" + kPages12 + "\nOutput File=" +
                                  dir.file("p") + "***.pdf\nResult=OK\n\n");
}

// With three pages the suffix is one digit, so the first output is book1.pdf, the source itself.
TEST(DriverSplit, OutputThatWouldReplaceTheSourceIsRefused)
{
    TempDir dir;
    std::string source = dir.file("book1.pdf");
    folio_test::write_file(source, read_file(kPages3));
    int h = split_open_source(source.c_str());
    ASSERT_GT(h, 0);
    // Outputs book1.pdf, book2.pdf, book3.pdf: the first is the source.
    std::string prefix = dir.path() + "/./book";
    ASSERT_EQ(job_set_option(h, JOB_OPT_SPLIT, 1, 1, nullptr, prefix.c_str()), 1);
    Failures f;
    JobRunReport report = f.report();
    job_run_report(h, &report);
    ASSERT_EQ(f.items.size(), 1u);
    // The failure names the source and is a parameter error, not a write error.
    EXPECT_EQ(f.items[0], std::make_pair(source, int(JOB_PARAMETER_ERROR)));
    EXPECT_EQ(f.details[0], "the output would replace its source");
    // The source is untouched, and book2.pdf is absent: the refusal ends the split before any
    // output is written.
    EXPECT_EQ(read_file(source), read_file(kPages3));
    EXPECT_FALSE(file_exists(dir.file("book2.pdf")));
}

// An output prefix inside a folder that does not exist.
TEST(DriverSplit, OutputThatCannotBeCreatedIsReported)
{
    ClockGuard clock;
    TempDir dir;
    std::string log = dir.file("log.txt");
    int h = split_open_source(kPages3.c_str());
    ASSERT_GT(h, 0);
    std::string prefix = dir.file("missing/p");
    ASSERT_EQ(job_set_option(h, JOB_OPT_SPLIT, 1, 1, nullptr, prefix.c_str()), 1);
    ASSERT_EQ(job_set_option(h, JOB_OPT_LOG_PATH, 0, 0, log.c_str(), nullptr), 1);
    Failures f;
    JobRunReport report = f.report();
    job_run_report(h, &report);
    // The first output that cannot be created ends the split, so no failure is reported for p2 or
    // p3.
    ASSERT_EQ(f.items.size(), 1u);  // the first failure ends the split
    // The failure names the full output path, here prefix + "1.pdf", with the write-failure code.
    EXPECT_EQ(f.items[0], std::make_pair(prefix + "1.pdf", int(JOB_WRITE_FAILED)));
    EXPECT_EQ(f.details[0], "the output folder does not exist");
    // In the log a write failure appears as "Abnormity.", not as the detail passed to the
    // callback.
    EXPECT_NE(read_file(log).find("Result=Error\nDetail=Abnormity.\n\n"), std::string::npos);
}

// An output that cannot be put under its name (here a folder of that name
// is in the way) is reported with what the system said, and nothing of it
// is left behind.
TEST(DriverReport, WriteFailureCarriesTheSystemText)
{
    ClockGuard clock;
    TempDir dir;
    // Folders that already hold the names of the second split output and of the merge output.
    ASSERT_EQ(::mkdir(dir.file("p2.pdf").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(dir.file("m.pdf").c_str(), 0777), 0);

    int h = split_open_source(kPages3.c_str());
    ASSERT_GT(h, 0);
    ASSERT_EQ(job_set_option(h, JOB_OPT_SPLIT, 1, 1, nullptr, dir.file("p").c_str()), 1);
    Failures split;
    JobRunReport report = split.report();
    job_run_report(h, &report);
    ASSERT_EQ(split.items.size(), 1u);
    // p1.pdf is written; p2.pdf, blocked by the folder, is the only failure, and the split does
    // not go on to p3.
    EXPECT_EQ(split.items[0], std::make_pair(dir.file("p2.pdf"), int(JOB_WRITE_FAILED)));
    // The detail is the system's text for the error, starting with a lower-case letter.
    EXPECT_EQ(split.details[0], "is a directory");
    expect_valid(dir.file("p1.pdf"), 1);

    const std::string log = dir.file("log.txt");
    // Creating the merge succeeds although its output name is a folder; the conflict shows only
    // when the run writes.
    h = merge_create_document(dir.file("m.pdf").c_str());
    ASSERT_GT(h, 0);
    job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, kPages3.c_str(), nullptr);
    job_set_option(h, JOB_OPT_LOG_PATH, 0, 0, log.c_str(), nullptr);
    Failures merge;
    report = merge.report();
    job_run_report(h, &report);
    ASSERT_EQ(merge.items.size(), 1u);
    EXPECT_EQ(merge.items[0], std::make_pair(dir.file("m.pdf"), int(JOB_WRITE_FAILED)));
    EXPECT_EQ(merge.details[0], "is a directory");
    // The merge's input line is plain while the footer carries the write failure as "Abnormity.".
    EXPECT_EQ(read_file(log), kHeader + "Input File=" + kPages3 + "\nOutput File=" + dir.file("m.pdf") +
                                  " ...Error:Abnormity.\nFinish.\n\n");
    // Neither failed write may leave a file whose name contains ".tmp-" in the folder.
    for (const auto& e : list_dir(dir.path())) EXPECT_EQ(e.find(".tmp-"), std::string::npos) << e;
}

// A file system that fills after about two outputs' worth of bytes: the
// split ends at the first output that cannot be written and keeps the
// whole files before it; the merge reports its output, not its inputs;
// both with the system's reason, although the failed write came long
// before the close.
TEST(DriverReport, AFullDiskIsNamedWithItsReasonAndEndsTheJob)
{
    // Each case runs with writes armed to fail once the budget of bytes is used; kept counts the
    // whole outputs written before the failed one.
    ClockGuard clock;
    struct Case {
        const char* name;
        const char* ranges;   // null: per page; "merge": a merge of two inputs
        int kept;             // outputs written before the one that failed
    } cases[] = {
        {"per page", nullptr, 2},
        {"page groups", "1-2;3-5;6-12", 1},
        {"merge", "merge", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The marker "merge" selects a merge of both fixtures into o/m.pdf instead of a split.
        const bool merge = c.ranges && std::string(c.ranges) == "merge";
        const std::string log = dir.file("log.txt");
        // Outputs go into their own folder o, so listing it shows only what the job wrote, not the
        // log.
        const std::string out = dir.file("o/p");
        ASSERT_EQ(::mkdir(dir.file("o").c_str(), 0777), 0);
        int h = merge ? merge_create_document(dir.file("o/m.pdf").c_str()) : split_open_source(kPages12.c_str());
        ASSERT_GT(h, 0);
        if (merge) {
            job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, kPages12.c_str(), nullptr);
            job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, kPages3.c_str(), nullptr);
        } else {
            ASSERT_EQ(job_set_option(h, JOB_OPT_SPLIT, 1, c.ranges ? 2 : 1, c.ranges, out.c_str()), 1);
        }
        job_set_option(h, JOB_OPT_LOG_PATH, 0, 0, log.c_str(), nullptr);
        Failures f;
        JobRunReport report = f.report();
        // Armed just before the run and disarmed right after, so the fault touches only this job's
        // writes and not the checks that follow.
        out_fault_arm(3000, ENOSPC);
        job_run_report(h, &report);
        out_fault_disarm();
        // The name of the output that failed: with two-digit suffixes, kept + 1 gives "p03.pdf"
        // for the per-page case and "p02.pdf" for the groups; the single "0" prefix holds only
        // while kept + 1 stays below ten.
        const std::string failed = merge ? dir.file("o/m.pdf") : out + "0" + std::to_string(c.kept + 1) + ".pdf";
        ASSERT_EQ(f.items.size(), 1u);
        EXPECT_EQ(f.items[0], std::make_pair(failed, int(JOB_WRITE_FAILED)));
        // The detail is the system's text for ENOSPC, although the write that failed happened well
        // before the file was closed.
        EXPECT_EQ(f.details[0], "no space left on device");
        std::vector<std::string> want;
        for (int n = 1; n <= c.kept; ++n) {
            want.push_back("p0" + std::to_string(n) + ".pdf");
            // Two pages per kept output is right only for the groups case, whose only kept group
            // is "1-2"; the per-page case keeps one-page files.
            expect_valid(out + "0" + std::to_string(n) + ".pdf", c.ranges ? 2 : 1);
        }
        // The folder holds exactly the kept outputs; for the merge it must be empty, so the failed
        // output left nothing behind.
        EXPECT_EQ(list_dir(dir.file("o")), want);
        if (merge) {
            // Both inputs are logged as read; only the output line carries the error.
            EXPECT_EQ(read_file(log), kHeader + "Input File=" + kPages12 + "\nInput File=" + kPages3 +
                                          "\nOutput File=" + dir.file("o/m.pdf") + " ...Error:Abnormity.\nFinish.\n\n");
        }
    }
}

// The words of every page of a file, as pdftotext reads them one page at a
// time; the file passes qpdf --check without a warning.
std::vector<std::string> checked_words(const std::string& path)
{
    // Any qpdf warning fails the check, not only errors.
    std::string message;
    EXPECT_TRUE(folio_test::qpdf_check(path, &message)) << path << ": " << message;
    std::vector<std::string> words;
    const int pages = folio_test::qpdf_npages(path);
    for (int p = 1; p <= pages; ++p) {
        // Every white-space character is removed, so each page reduces to one run of letters that
        // can be compared with shared_tree::word.
        std::string t = folio_test::page_text(path, p);
        t.erase(std::remove_if(t.begin(), t.end(), [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); }),
                t.end());
        words.push_back(t);
    }
    return words;
}

// Maps page object numbers to the words their pages are expected to show, in the same order.
std::vector<std::string> words_of(const std::vector<int>& page_objects)
{
    std::vector<std::string> words;
    for (int n : page_objects) words.push_back(shared_tree::word(n));
    return words;
}

// A source whose tree names a page or subtree from several places is split
// into one file per page as viewers number them, and merged whole with each
// occurrence a page object of its own.
TEST(DriverSplit, NodeNamedFromTwoPlacesGivesAPageEachTime)
{
    // Each case gives a source, whether opening must be refused, and the object numbers of its
    // pages in the order viewers count them.
    for (const auto& c : shared_tree::cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string src = dir.file("s.pdf");
        folio_test::write_file(src, c.pdf);
        int h = split_open_source(src.c_str());
        // A refused source yields a handle of zero or less, and nothing more is tried with it.
        if (c.refused) {
            EXPECT_LE(h, 0);
            continue;
        }
        ASSERT_GT(h, 0);
        ASSERT_EQ(job_set_option(h, JOB_OPT_SPLIT, 1, 1, nullptr, dir.file("p").c_str()), 1);
        ASSERT_EQ(job_run(h), 1);
        // Names are built with std::to_string and no padding, which matches only while the source
        // has fewer than ten pages (one-digit suffixes).
        for (size_t i = 0; i < c.pages.size(); ++i)
            EXPECT_EQ(checked_words(dir.file("p" + std::to_string(i + 1) + ".pdf")), words_of({c.pages[i]})) << i + 1;
        EXPECT_FALSE(file_exists(dir.file("p" + std::to_string(c.pages.size() + 1) + ".pdf")));

        const std::string out = dir.file("m.pdf");
        h = merge_create_document(out.c_str());
        ASSERT_GT(h, 0);
        ASSERT_EQ(job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, src.c_str(), nullptr), 1);
        ASSERT_EQ(job_run(h), 1);
        // The merge output must show every occurrence, in order, one page each time.
        EXPECT_EQ(checked_words(out), words_of(c.pages));
    }
}

// One page given twice in one output (a range group, a merge range, the
// two places of a shared page) is two page objects that share the rest.
TEST(DriverSplit, SamePageTwiceInOneOutputIsTwoPageObjects)
{
    TempDir top;
    const std::string shared = top.file("shared.pdf");
    // Case 0's pages 2 and 3 are the same shared node, both showing "Bravo".
    folio_test::write_file(shared, shared_tree::cases()[0].pdf);  // Alpha Bravo Bravo Charlie
    const struct {
        const std::string* source;
        const char* range;
        std::vector<std::string> words;  // empty: compared with the pages of kPages3
    } cases[] = {
        {&shared, "2,3", {"Bravo", "Bravo"}},
        {&shared, "1,1", {"Alpha", "Alpha"}},
        {&kPages3, "1,1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        TempDir dir;
        const std::string prefix = dir.file("g");
        int h = split_open_source(c.source->c_str());
        ASSERT_GT(h, 0);
        // A range of a single group gives one output, g1.pdf; the sources here have fewer than ten
        // pages, so the suffix is one digit.
        ASSERT_EQ(job_set_option(h, JOB_OPT_SPLIT, 1, 2, c.range, prefix.c_str()), 1);
        ASSERT_EQ(job_run(h), 1);
        const std::string out = dir.file("m.pdf");
        h = merge_create_document(out.c_str());
        ASSERT_GT(h, 0);
        // The same range text is passed as the merge input's range, so both paths must treat a
        // repeated page alike.
        ASSERT_EQ(job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, c.source->c_str(), c.range), 1);
        ASSERT_EQ(job_run(h), 1);
        for (const std::string& file : {dir.file("g1.pdf"), out}) {
            // For kPages3 there are no words to compare, so both pages are checked by rendering
            // against source page 1.
            if (c.words.empty()) {
                expect_valid(file, 2);
                expect_same_page(file, 1, kPages3, 1);
                expect_same_page(file, 2, kPages3, 1);
            } else {
                EXPECT_EQ(checked_words(file), c.words) << file;
            }
        }
    }
}

// A merge of four inputs: ranges on some, and a missing file between them, to check the page order
// and the log record.
TEST(DriverMerge, InputsRangesAndLog)
{
    ClockGuard clock;
    TempDir dir;
    std::string out = dir.file("m.pdf");
    std::string log = dir.file("log.txt");
    std::string missing = dir.file("missing.pdf");
    int h = merge_create_document(out.c_str());
    ASSERT_GT(h, 0);
    // The option returns the input's place in the merge; "1,3;5" in a merge only lists pages, so
    // ";" adds pages without starting a new output.
    ASSERT_EQ(job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, kPages12.c_str(), "1,3;5"), 1);
    // A missing file is still accepted and counted as input 2; the open failure shows only when
    // the job runs.
    ASSERT_EQ(job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, missing.c_str(), nullptr), 2);
    // A range with no entries makes the input give all its pages.
    ASSERT_EQ(job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, kPages3.c_str(), "5-2"), 3);  // no entries: all pages
    ASSERT_EQ(job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, kPages3.c_str(), "2"), 4);
    ASSERT_EQ(job_set_option(h, JOB_OPT_LOG_PATH, 0, 0, log.c_str(), nullptr), 1);
    struct Start {
        int a, b;
        std::string s1, s2;
    };
    std::vector<Start> starts;
    JobProgressFn progress = [](intptr_t user, int a, int b, const char* s1, const char* s2) {
        // Only reports whose first value is positive are kept; split progress carries -1 there, so
        // these are the reports made when an input starts.
        if (a > 0) reinterpret_cast<std::vector<Start>*>(user)->push_back({a, b, s1, s2});
    };
    ASSERT_EQ(job_set_option(h, JOB_OPT_PROGRESS, reinterpret_cast<intptr_t>(progress),
                             reinterpret_cast<intptr_t>(&starts), nullptr, nullptr), 1);
    Failures f;
    JobRunReport report = f.report();
    ASSERT_EQ(job_run_report(h, &report), 1);
    ASSERT_EQ(f.items.size(), 1u);
    EXPECT_EQ(f.items[0], std::make_pair(missing, int(JOB_OPEN_FAILED)));
    ASSERT_EQ(starts.size(), 4u);
    // The start report for the second input, the missing one, carries 4 and 2, with that input's
    // path and the output path as its texts.
    EXPECT_EQ(starts[1].a, 4);
    EXPECT_EQ(starts[1].b, 2);
    EXPECT_EQ(starts[1].s1, missing);
    EXPECT_EQ(starts[1].s2, out);

    // Seven pages: 1, 3 and 5 of the twelve-page fixture, all three of kPages3, then its page 2
    // again.
    expect_valid(out, 7);
    const std::pair<const std::string*, int> pages[] = {{&kPages12, 1}, {&kPages12, 3}, {&kPages12, 5},
                                                        {&kPages3, 1},  {&kPages3, 2},  {&kPages3, 3}, {&kPages3, 2}};
    for (int i = 0; i < 7; ++i) expect_same_page(out, i + 1, *pages[i].first, pages[i].second);
    // The missing input's error stands at its own place among the inputs, and the footer reports
    // the output as good.
    EXPECT_EQ(read_file(log), "[Merge Convert]\nTime=03-04-2026 09:05:07\nInput File=" + kPages12 + "\nInput File=" +
                                  missing + " ...Error:Open the PDF file failed.\nInput File=" + kPages3 +
                                  "\nInput File=" + kPages3 + "\nOutput File=" + out + "\nFinish.\n\n");
}

// A merge's record reaches the log in one append when the merge ends, so
// that another run sharing the log cannot put its records between the
// header, the inputs and the footer: while the inputs are merged the log
// holds nothing of this merge.
TEST(DriverMerge, TheRecordIsAppendedWholeAtTheEnd)
{
    // Checks that a merge's log record is written in one piece at the end.
    ClockGuard clock;
    TempDir dir;
    std::string out = dir.file("m.pdf");
    std::string log = dir.file("log.txt");
    // Text already in the log must be kept, with the merge's record appended after it.
    folio_test::write_file(log, "earlier\n");
    int h = merge_create_document(out.c_str());
    ASSERT_GT(h, 0);
    for (int i = 0; i < 3; ++i) ASSERT_GT(job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, kPages3.c_str(), nullptr), 0);
    ASSERT_EQ(job_set_option(h, JOB_OPT_LOG_PATH, 0, 0, log.c_str(), nullptr), 1);
    struct Seen {
        std::string log;
        std::vector<std::string> at_starts;
    } seen{log, {}};
    JobProgressFn progress = [](intptr_t user, int a, int, const char*, const char*) {
        auto* s = reinterpret_cast<Seen*>(user);
        // The log is read at each input start; it must still hold only the earlier text.
        if (a > 0) s->at_starts.push_back(read_file(s->log));
    };
    ASSERT_EQ(job_set_option(h, JOB_OPT_PROGRESS, reinterpret_cast<intptr_t>(progress),
                             reinterpret_cast<intptr_t>(&seen), nullptr, nullptr), 1);
    ASSERT_EQ(job_run(h), 1);
    // Three starts, each seeing only "earlier\n": nothing of this merge reached the log while
    // inputs were being read.
    EXPECT_EQ(seen.at_starts, std::vector<std::string>(3, "earlier\n"));
    const std::string input = "Input File=" + kPages3 + "\n";
    EXPECT_EQ(read_file(log), "earlier\n[Merge Convert]\nTime=03-04-2026 09:05:07\n" + input + input + input +
                                  "Output File=" + out + "\nFinish.\n\n");
}

// Inputs that open but contribute no page (their ranges lie beyond them)
// are each reported at their place; no output file is written and an earlier
// file of that name stays; the footer says the output is a parameter error.
TEST(DriverMerge, NoPageAppendedWritesNoOutput)
{
    // Both inputs open, but their ranges lie wholly beyond their pages.
    ClockGuard clock;
    TempDir dir;
    std::string out = dir.file("m.pdf");
    std::string log = dir.file("log.txt");
    // A file already holding the output's name; it must survive byte for byte.
    folio_test::write_file(out, read_file(kPages3));  // an earlier good output
    int h = merge_create_document(out.c_str());
    ASSERT_GT(h, 0);
    ASSERT_EQ(job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, kPages3.c_str(), "7-9"), 1);
    ASSERT_EQ(job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, kPages12.c_str(), "20"), 2);
    ASSERT_EQ(job_set_option(h, JOB_OPT_LOG_PATH, 0, 0, log.c_str(), nullptr), 1);
    Failures f;
    JobRunReport report = f.report();
    job_run_report(h, &report);
    const std::vector<std::pair<std::string, int>> failed = {{kPages3, JOB_PARAMETER_ERROR},
                                                             {kPages12, JOB_PARAMETER_ERROR}};
    // Each input is reported once, in order, as a parameter error naming that input.
    EXPECT_EQ(f.items, failed);
    const std::vector<std::string> details = {"no page of the range text \"7-9\" lies in the source",
                                              "no page of the range text \"20\" lies in the source"};
    EXPECT_EQ(f.details, details);
    EXPECT_EQ(read_file(out), read_file(kPages3));
    // Each input's record carries the error in its place, and the output line carries one as well.
    EXPECT_EQ(read_file(log), kHeader + "Input File=" + kPages3 + " ...Error:Parameter error.\nInput File=" + kPages12 +
                                  " ...Error:Parameter error.\nOutput File=" + out +
                                  " ...Error:Parameter error.\nFinish.\n\n");
}

// Every input that is refused or adds no page has its record at its place and
// is reported once; the output holds the pages of the others, or is not
// written at all (an earlier file of that name stays) and the footer reads
// "Parameter error." whatever the inputs' own reasons.
TEST(DriverMerge, InputsThatAddNoPage)
{
    // A path whose folder does not exist; the other input is a valid file refused for its version.
    const std::string missing = "/nonexistent/folder/missing.pdf";
    const std::string v17 = FOLIO_FIXTURES "/jobs/version17.pdf";
    struct Input {
        std::string name;
        const char* range;
        // 0 when the option refuses the input's range text; a refused input still holds its place,
        // as the next input's 2 in the first case shows.
        int option_result;  // what option 175 returns
        const char* record; // result text of its log record
    };
    struct Failure {
        // "=out" is replaced by the merge's output path when the failures are compared.
        std::string path;  // "=out": the output
        int code;
        const char* detail;
    };
    const struct {
        const char* what;
        std::vector<Input> inputs;
        // Output pages as (source, page) pairs; an empty list means the earlier file must remain
        // unchanged.
        std::vector<std::pair<const std::string*, int>> pages;  // of the output; empty: none written
        std::vector<Failure> failures;
    } cases[] = {
        {"range with a blank, then a good input",
         {{kPages3, "1 2", 0, " ...Error:Parameter error.\n"}, {kPages12, "2", 2, "\n"}},
         {{&kPages12, 2}},
         {{kPages3, JOB_PARAMETER_ERROR, "range text not accepted: \"1 2\""}}},
        {"good input, then a range beyond its input",
         {{kPages3, "3", 1, "\n"}, {kPages12, "13-14", 2, " ...Error:Parameter error.\n"}},
         {{&kPages3, 3}},
         {{kPages12, JOB_PARAMETER_ERROR, "no page of the range text \"13-14\" lies in the source"}}},
        {"every input refused by the option",
         {{kPages3, "per 2", 0, " ...Error:Parameter error.\n"}, {kPages12, "1;x", 0, " ...Error:Parameter error.\n"}},
         {},
         {{kPages3, JOB_PARAMETER_ERROR, "range text not accepted: \"per 2\""},
          {kPages12, JOB_PARAMETER_ERROR, "range text not accepted: \"1;x\""}}},
        {"no input opened",
         {{missing, nullptr, 1, " ...Error:Open the PDF file failed.\n"},
          {v17, nullptr, 2, " ...Error:Version too low (must above PDF-1.1).\n"}},
         {},
         {{missing, JOB_OPEN_FAILED, nullptr}, {v17, JOB_BAD_VERSION, nullptr}}},
        {"no input at all", {}, {}, {{"=out", JOB_PARAMETER_ERROR, "the merge has no input"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClockGuard clock;
        TempDir dir;
        const std::string out = dir.file("m.pdf");
        const std::string log = dir.file("log.txt");
        const std::string earlier = read_file(kPages3);
        // A file with the output's name already exists before every case.
        folio_test::write_file(out, earlier);
        int h = merge_create_document(out.c_str());
        ASSERT_GT(h, 0);
        std::string expected_log = kHeader;
        for (const auto& in : c.inputs) {
            // The expected log grows alongside, one input line per input, in the order the inputs
            // are given.
            EXPECT_EQ(job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, in.name.c_str(), in.range), in.option_result) << in.name;
            expected_log += "Input File=" + in.name + in.record;
        }
        ASSERT_EQ(job_set_option(h, JOB_OPT_LOG_PATH, 0, 0, log.c_str(), nullptr), 1);
        Failures f;
        JobRunReport report = f.report();
        // Even when nothing is written, the run returns 1.
        ASSERT_EQ(job_run_report(h, &report), 1);
        EXPECT_EQ(f.items.size(), c.failures.size());
        // The bound on both sizes keeps the loop within f.items when the count check above has
        // already failed.
        for (size_t i = 0; i < c.failures.size() && i < f.items.size(); ++i) {
            EXPECT_EQ(f.items[i].first, c.failures[i].path == "=out" ? out : c.failures[i].path) << i;
            EXPECT_EQ(f.items[i].second, c.failures[i].code) << i;
            if (c.failures[i].detail) {
                EXPECT_EQ(f.details[i], c.failures[i].detail) << i;
            } else {
                EXPECT_EQ(f.details[i], "") << i;  // an open failure: the console names it
            }
        }
        if (c.pages.empty()) {
            // With no page from any input, the earlier file stays, and the footer reads "Parameter
            // error." whatever the inputs' own reasons were.
            EXPECT_EQ(read_file(out), earlier);
            expected_log += "Output File=" + out + " ...Error:Parameter error.\nFinish.\n\n";
        } else {
            expect_valid(out, static_cast<int>(c.pages.size()));
            for (size_t i = 0; i < c.pages.size(); ++i)
                expect_same_page(out, static_cast<int>(i + 1), *c.pages[i].first, c.pages[i].second);
            expected_log += "Output File=" + out + "\nFinish.\n\n";
        }
        EXPECT_EQ(read_file(log), expected_log);
        // No temporary file may be left in the folder.
        for (const auto& e : list_dir(dir.path()))
            EXPECT_EQ(e.find(".tmp-"), std::string::npos) << e;
    }
}

TEST(DriverMerge, RefusedSourcesGiveTheirCodesAndNoOutput)
{
    TempDir dir;
    std::string out = dir.file("m.pdf");
    int h = merge_create_document(out.c_str());
    ASSERT_GT(h, 0);
    // Fixtures refused at run time, with the code each must be reported with, in the order given.
    const std::pair<std::string, int> inputs[] = {
        {FOLIO_FIXTURES "/jobs/encrypted.pdf", JOB_OPEN_FAILED},
        {FOLIO_FIXTURES "/jobs/xref_stream.pdf", JOB_OPEN_FAILED},
        {FOLIO_FIXTURES "/jobs/version17.pdf", JOB_BAD_VERSION},
    };
    for (const auto& in : inputs) job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, in.first.c_str(), nullptr);
    Failures f;
    JobRunReport report = f.report();
    job_run_report(h, &report);
    ASSERT_EQ(f.items.size(), 3u);
    // One failure per input, in the order the inputs were given.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(f.items[i], inputs[i]);
    // The output did not exist before the run and must not exist after it.
    EXPECT_FALSE(file_exists(out));
}

TEST(DriverMerge, OutputThatIsAnInputIsRefused)
{
    TempDir dir;
    std::string a = dir.file("a.pdf");
    folio_test::write_file(a, read_file(kPages3));
    int h = merge_create_document(a.c_str());
    ASSERT_GT(h, 0);
    job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, kPages12.c_str(), nullptr);
    // The second input names a.pdf through a detour into the parent folder and back, so only a
    // comparison of the files themselves can tell it is the output.
    job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, (dir.path() + "/../" + dir.path().substr(dir.path().rfind('/') + 1) + "/a.pdf").c_str(), nullptr);
    Failures f;
    JobRunReport report = f.report();
    job_run_report(h, &report);
    ASSERT_EQ(f.items.size(), 1u);
    // One failure, a parameter error, and a.pdf keeps its earlier contents, although the first
    // input was valid.
    EXPECT_EQ(f.items[0].second, JOB_PARAMETER_ERROR);
    EXPECT_EQ(read_file(a), read_file(kPages3));
}

}  // namespace

namespace {

// Opening encrypted sources (split or merge) never deletes a file named
// "smtemp.pdf" that someone else left in the shared temporary folder.
TEST(DriverEncrypted, SharedTemporaryFileIsLeftAlone)
{
    // Checks that no file in the shared temporary folder is touched when encrypted sources are
    // opened.
    TempDir dir;
    const std::string shared = dir.file("smtemp.pdf");
    folio_test::write_file(shared, "someone else's");
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    // The temporary folder is pointed at this test's folder, so the file planted there is the one
    // a temporary file of that name would use.
    setenv("TMPDIR", dir.path().c_str(), 1);

    // For an encrypted source split_open_source returns JOB_OPEN_FAILED in place of a handle.
    EXPECT_EQ(split_open_source(FOLIO_FIXTURES "/jobs/encrypted.pdf"), JOB_OPEN_FAILED);
    int h = merge_create_document(dir.file("m.pdf").c_str());
    ASSERT_GT(h, 0);
    job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, FOLIO_FIXTURES "/jobs/encrypted.pdf", nullptr);
    // The outcome of the run is not checked; only the planted file matters.
    job_run(h);

    // TMPDIR is given back its earlier value, or removed if it was unset, so later tests see the
    // environment they started with.
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(read_file(shared), "someone else's");
}

}  // namespace

namespace {

// A source of `pages` pages made by the engine, each with a box of its own
// size, large enough for a per-page split to run on several threads.
std::string many_page_source(const std::string& path, int pages)
{
    // The source is built through the engine's own writer, one 200 by 200 page at a time.
    DocContext* ctx = doc_new_file(path.c_str());
    if (!ctx) return {};
    for (int i = 1; i <= pages; ++i) {
        doc_begin_page(ctx, 200, 200);
        // The rectangle's width and height vary with the page number, so pages render differently:
        // page 77 gets 10 + 77 % 150 = 87 by 10 + 539 % 150 = 99.
        out_printf(ctx, "0 0 1 rg 10 10 %d %d re f ", 10 + i % 150, 10 + (i * 7) % 150);
        doc_end_page(ctx);
    }
    doc_close_delete(ctx);
    // The path is returned on success and an empty string when the document cannot be created,
    // which the test checks before using it.
    return path;
}

struct ParallelCase {
    const char* name;
    // Compared with ten times the number of progress reports received.
    int cancel_at;      // progress page at which the run is asked to stop (0 never)
    int blocked;        // page whose output name is taken by a folder (0 none)
    // The page whose output name is a folder is skipped when files are checked, since that name
    // exists as a folder.
    int last_written;   // the outputs 1..last_written exist, no other
    int failures;
};

// A per-page split of a large source runs on several threads; its outputs,
// progress reports, cancel and failure handling are those of the one-thread
// loop: outputs are a prefix of the pages, reports come in page order, and
// nothing is left past the page where the run stopped.
TEST(DriverSplit, ManyPagesOnThreadsKeepTheOrderOfOneThread)
{
    // With 150 pages, outputs are named with three-digit suffixes, p001.pdf to p150.pdf.
    TempDir dir;
    const int pages = 150;
    const std::string source = many_page_source(dir.file("many.pdf"), pages);
    ASSERT_FALSE(source.empty());
    const ParallelCase cases[] = {
        {"every page", 0, 0, 150, 0},
        {"cancelled at page 30", 30, 0, 30, 0},
        {"output 57 cannot be written", 0, 57, 56, 1},
    };
    // Static so that the captureless progress lambda can read and set them; both are reset for
    // each case.
    static int cancel = 0;
    static int cancel_at = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes into its own folder (out_0, out_1, out_2), named by its index in the
        // table.
        const std::string out = dir.file(std::string("out_") + std::to_string(&c - cases));
        ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
        if (c.blocked) {
            char name[32];
            std::snprintf(name, sizeof name, "/p%03d.pdf", c.blocked);
            ASSERT_EQ(mkdir((out + name).c_str(), 0700), 0);
        }
        cancel = 0;
        cancel_at = c.cancel_at;
        int h = split_open_source(source.c_str());
        ASSERT_GT(h, 0);
        ASSERT_EQ(job_set_option(h, JOB_OPT_SPLIT, 1, 1, nullptr, (out + "/p").c_str()), 1);
        ASSERT_EQ(job_set_option(h, JOB_OPT_CANCEL, reinterpret_cast<intptr_t>(&cancel), 0, nullptr, nullptr), 1);
        JobProgressFn progress = [](intptr_t user, int a, int b, const char*, const char*) {
            auto* calls = reinterpret_cast<std::vector<std::pair<int, int>>*>(user);
            calls->emplace_back(a, b);
            // Progress comes every ten pages, so with cancel_at 30 the third report sets the flag.
            if (cancel_at && static_cast<int>(calls->size()) * 10 == cancel_at) cancel = 1;
        };
        std::vector<std::pair<int, int>> calls;
        ASSERT_EQ(job_set_option(h, JOB_OPT_PROGRESS, reinterpret_cast<intptr_t>(progress),
                                 reinterpret_cast<intptr_t>(&calls), nullptr, nullptr), 1);
        Failures f;
        JobRunReport report = f.report();
        ASSERT_EQ(job_run_report(h, &report), 1);

        EXPECT_EQ(static_cast<int>(f.items.size()), c.failures);
        // Progress every ten pages, in order, up to where the run stopped.
        std::vector<std::pair<int, int>> want;
        // One report per ten pages up to the blocked page or the end: (-1, n * 100 / 150), so 10
        // gives 6 and 150 gives 100; with page 57 blocked only reports 10 to 50 are expected.
        for (int n = 10; n <= std::min(pages, c.blocked ? c.blocked : pages); n += 10)
            want.emplace_back(-1, n * 100 / pages);
        // A cancelled run keeps only the reports up to the cancel: cancel_at / 10 of them, 3 for
        // page 30.
        if (c.cancel_at) want.resize(static_cast<size_t>(c.cancel_at / 10));
        EXPECT_EQ(calls, want);
        for (int n = 1; n <= pages; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "/p%03d.pdf", n);
            // Skipped because a folder holds that name.
            if (n == c.blocked) continue;
            // Outputs must form a prefix of the pages: each one up to last_written exists, and
            // none after it, even though the work runs on several threads.
            EXPECT_EQ(file_exists(out + name), n <= c.last_written) << name;
        }
        // No temporary file may survive, even from threads stopped partway through.
        for (const std::string& name : list_dir(out)) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
        // Samples from the start, middle and end of the run are checked with qpdf, as long as they
        // were written.
        for (int n : {1, 2, 77, 150}) {
            if (n > c.last_written) continue;
            char name[32];
            std::snprintf(name, sizeof name, "/p%03d.pdf", n);
            expect_valid(out + name, 1);
        }
        // Only the full run is compared by rendering, on page 77, whose rectangle size is unique
        // to it.
        if (c.last_written == pages) expect_same_page(out + "/p077.pdf", 1, source, 77);
    }
}

}  // namespace
