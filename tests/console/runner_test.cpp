// Console runner: log lines, folders, and the built foliocli run end to end
// on the fixture PDFs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/runner.h"
#include "support/test_support.h"

namespace {

using folio_test::file_exists;
using folio_test::read_file;
using folio_test::run;
using folio_test::TempDir;

const std::string kCli = FOLIO_BINARY_DIR "/console/foliocli";
const std::string kPages12 = FOLIO_FIXTURES "/jobs/pages12.pdf";
const std::string kPages3 = FOLIO_FIXTURES "/jobs/pages3.pdf";

bool is_dir(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A copy of a fixture in the test's folder (outputs land beside it).
std::string copy_in(const TempDir& dir, const std::string& fixture, const std::string& name)
{
    std::string path = dir.file(name);
    folio_test::write_file(path, read_file(fixture));
    return path;
}

void expect_valid_like(const std::string& out, int out_page, const std::string& source, int page)
{
    std::string message;
    EXPECT_TRUE(folio_test::qpdf_check(out, &message)) << out << ": " << message;
    std::string a = folio_test::render_page_ppm(out, out_page);
    ASSERT_FALSE(a.empty()) << out;
    EXPECT_TRUE(a == folio_test::render_page_ppm(source, page)) << out << " page " << out_page << " differs from page " << page;
}

TEST(ConsoleLog, SplitLines)
{
    const struct {
        int result;
        const char* tail;
    } cases[] = {{7, "Convert OK.\n\n"},
                 {0, "Error:Parameter error.\n\n"},
                 {-1, "Error:Open the PDF file failed.\n\n"},
                 {-2, "Error:Cryptographic PDF file.\n\n"},
                 {-3, "Error:Version too low (must above PDF-1.1).\n\n"},
                 {-4, "Error:Abnormity.\n\n"}};
    for (const auto& c : cases)
        EXPECT_EQ(split_log_line(c.result, "%s.pdf", "o***.pdf"),
                  std::string("Split convert.\nInput  file:%s.pdf\nOutput file:o***.pdf\n") + c.tail);
    TempDir dir;
    std::vector<std::string> lines;
    write_log_list(lines, dir.file("empty.txt"));
    EXPECT_FALSE(file_exists(dir.file("empty.txt")));
    add_split_log_line(&lines, 1, "a", "b");
    add_split_log_line(&lines, -1, "c", "d");
    folio_test::write_file(dir.file("log.txt"), "old\n");
    write_log_list(lines, dir.file("log.txt"));
    EXPECT_EQ(read_file(dir.file("log.txt")), "old\n" + lines[0] + lines[1]);
}

TEST(ConsoleFolders, MakeOutputDirs)
{
    TempDir dir;
    make_output_dirs(dir.file("a/b/c"));
    EXPECT_TRUE(is_dir(dir.file("a")));
    EXPECT_TRUE(is_dir(dir.file("a/b")));
    EXPECT_FALSE(file_exists(dir.file("a/b/c")));
    make_output_dirs(dir.file("a/b/c"));  // existing folders are fine
    make_output_dirs("");
    EXPECT_EQ(exe_dir_file("x.log").substr(exe_dir_file("x.log").size() - 6), "/x.log");
}

// With no arguments: help.html of the current folder through xdg-open (here
// a stand-in on PATH that records its argument), else a usage text.
TEST(ConsoleMain, NoArgumentsOpensHelpOrPrintsUsage)
{
    TempDir dir;
    std::string bin = dir.file("bin");
    ::mkdir(bin.c_str(), 0755);
    folio_test::write_file(bin + "/xdg-open", "#!/bin/sh\necho \"$#:$1\" > \"" + dir.file("opened") + "\"\n");
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    char old_cwd[4096];
    ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    ::setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    const char* argv[] = {"foliocli"};

    // No help.html here: the usage text.
    testing::internal::CaptureStdout();
    EXPECT_EQ(foliocli_main(1, argv), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("-SPE"), std::string::npos);
    EXPECT_FALSE(file_exists(dir.file("opened")));

    folio_test::write_file(dir.file("help.html"), "<html></html>");
    testing::internal::CaptureStdout();
    EXPECT_EQ(foliocli_main(1, argv), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(read_file(dir.file("opened")), "1:help.html\n");

    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_EQ(::chdir(old_cwd), 0);
}

TEST(ConsoleRun, SplitEveryPageWithLog)
{
    TempDir dir;
    std::string a = copy_in(dir, kPages12, "a.pdf");
    std::string log = dir.file("log.txt");
    auto r = run({kCli, "-SPE", a, "-LOG", log});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (int n = 1; n <= 12; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "a/a%02d.pdf", n);
        expect_valid_like(dir.file(name), 1, kPages12, n);
    }
    EXPECT_EQ(read_file(log), "Split convert.\nInput  file:" + a + "\nOutput file:" + dir.file("a/a") +
                                  "***.pdf\nConvert OK.\n\n");
}

TEST(ConsoleRun, SplitRangesCountsAndPrefixes)
{
    TempDir dir;
    std::string a = copy_in(dir, kPages12, "a.pdf");
    std::string b = copy_in(dir, kPages3, "b.pdf");
    auto r = run({kCli, "-SPR", a, "2-3;11-99", dir.file("out/r/x"), "-SPR", a, "per 5", dir.file("p/y"),
                  "-SPB", b, "5", "-SPF", b, "2", dir.file("f/z")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    expect_valid_like(dir.file("out/r/x01.pdf"), 2, kPages12, 3);
    EXPECT_EQ(folio_test::qpdf_npages(dir.file("out/r/x02.pdf")), 2);
    expect_valid_like(dir.file("out/r/x02.pdf"), 2, kPages12, 12);
    EXPECT_FALSE(file_exists(dir.file("out/r/x03.pdf")));
    EXPECT_EQ(folio_test::qpdf_npages(dir.file("p/y03.pdf")), 2);
    expect_valid_like(dir.file("p/y03.pdf"), 2, kPages12, 12);
    for (int n = 1; n <= 3; ++n) {
        expect_valid_like(dir.file("b/b" + std::to_string(n) + ".pdf"), 1, kPages3, n);
        expect_valid_like(dir.file("f/z" + std::to_string(n) + ".pdf"), 1, kPages3, n);
    }
}

TEST(ConsoleRun, MergeRecordsComeBeforeSplitLines)
{
    TempDir dir;
    std::string a = copy_in(dir, kPages3, "a.pdf");
    std::string b = copy_in(dir, kPages12, "b.pdf");
    std::string c = dir.file("c.pdf");
    std::string log = dir.file("l.txt");
    auto r = run({kCli, "-SPE", a, "-MER", "-I", a, "-I", b, "12,1", "-O", c, "-LOG", log});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(folio_test::qpdf_npages(c), 5);
    expect_valid_like(c, 3, kPages3, 3);
    expect_valid_like(c, 4, kPages12, 12);
    expect_valid_like(c, 5, kPages12, 1);
    std::string text = read_file(log);
    size_t header = text.find("[Merge Convert]\nTime=");
    ASSERT_EQ(header, 0u) << text;
    std::string rest = text.substr(text.find('\n', header + 16) + 1);
    EXPECT_EQ(rest, "Input File=" + a + "\nInput File=" + b + "\nOutput File=" + c + "\nFinish.\n\n" +
                        "Split convert.\nInput  file:" + a + "\nOutput file:" + dir.file("a/a") + "***.pdf\nConvert OK.\n\n");
}

TEST(ConsoleRun, DefaultMergeOutputAndGroups)
{
    TempDir dir;
    std::string a = copy_in(dir, kPages3, "a.pdf");
    ::mkdir(dir.file("sub").c_str(), 0755);
    std::string b = copy_in(dir, kPages3, "sub/b.pdf");
    // Two groups: the default output sub/merge.pdf, and d.pdf; a split record
    // with the same path after a merge group is not a merge input.
    auto r = run({kCli, "-MER", "-I", a, "1", "-I", b, "3", "-MER", "-I", b, "-O", dir.file("d.pdf"),
                  "-SPE", a, dir.file("sub/merge.pdf")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(folio_test::qpdf_npages(dir.file("sub/merge.pdf")), 2);
    expect_valid_like(dir.file("sub/merge.pdf"), 2, kPages3, 3);
    EXPECT_EQ(folio_test::qpdf_npages(dir.file("d.pdf")), 3);
    EXPECT_TRUE(file_exists(dir.file("sub/merge.pdf1.pdf")));
}

TEST(ConsoleRun, RefusedSourcesGiveLogLinesAndExitCode1)
{
    const struct {
        std::string fixture;
        const char* reason;
    } cases[] = {
        {"", "Open the PDF file failed."},
        {FOLIO_FIXTURES "/jobs/encrypted.pdf", "Open the PDF file failed."},
        {FOLIO_FIXTURES "/jobs/xref_stream.pdf", "Open the PDF file failed."},
        {FOLIO_FIXTURES "/jobs/version17.pdf", "Version too low (must above PDF-1.1)."},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string in = c.fixture.empty() ? dir.file("s.pdf") : copy_in(dir, c.fixture, "s.pdf");
        std::string log = dir.file("log.txt");
        auto r = run({kCli, "-SPE", in, "-MER", "-I", in, "-O", dir.file("m.pdf"), "-LOG", log});
        EXPECT_EQ(r.exit_code, 1) << c.fixture;
        EXPECT_EQ(r.err, "foliocli: " + in + ": " + c.reason + "\nfoliocli: " + in + ": " + c.reason + "\n");
        std::string text = read_file(log);
        EXPECT_NE(text.find("Input File=" + in + " ...Error:" + c.reason + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Input  file:" + in + "\nOutput file:" + dir.file("s/s") + "***.pdf\nError:" + c.reason),
                  std::string::npos)
            << text;
        EXPECT_FALSE(file_exists(dir.file("m.pdf")));
        EXPECT_FALSE(file_exists(dir.file("s/s1.pdf")));
    }
}

TEST(ConsoleRun, BadArgumentsAreReported)
{
    TempDir dir;
    std::string a = copy_in(dir, kPages3, "a.pdf");
    std::string too_long = "/" + std::string(5000, 'x') + ".pdf";
    const struct {
        std::vector<std::string> args;
        std::string err_start;
    } cases[] = {
        {{"-SPR", a, "1-2;x"}, "foliocli: " + a + ": Parameter error."},
        {{"-MER", "-I", "a.pdf"}, "foliocli: a.pdf: Parameter error."},  // no output path
        {{"-MER", "-I", a, "-O", a}, "foliocli: " + a + ": Parameter error."},
        {{"-SPE", too_long}, "foliocli: path longer than 4095 bytes refused"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{kCli};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run(argv);
        EXPECT_EQ(r.exit_code, 1) << c.err_start;
        EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start);
    }
    EXPECT_EQ(read_file(a), read_file(kPages3));
}

}  // namespace
