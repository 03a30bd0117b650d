// Console runner: log lines, folders, and the built foliocli run end to end
// on the fixture PDFs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <sched.h>
#include <filesystem>
#include <optional>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/runner.h"
#include "support/shared_tree.h"
#include "support/test_support.h"
#include "support/unprivileged.h"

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

// A source whose tree names a page in two places (and a subtree twice): a
// file per page as viewers number them, a range group and a merge that
// give one page twice, each output sound and showing the right words.
TEST(ConsoleRun, PageNamedFromTwoPlaces)
{
    const auto words = [](const std::string& path) {
        std::string message;
        EXPECT_TRUE(folio_test::qpdf_check(path, &message)) << path << ": " << message;
        std::string all;
        for (int p = 1; p <= folio_test::qpdf_npages(path); ++p) {
            std::string t = folio_test::page_text(path, p);
            t.erase(std::remove_if(t.begin(), t.end(), [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); }),
                    t.end());
            all += t + " ";
        }
        return all;
    };
    const auto cases = shared_tree::cases();
    TempDir dir;
    const std::string a = dir.file("a.pdf");  // Alpha Bravo Bravo Charlie, a page in two /Kids
    const std::string b = dir.file("b.pdf");  // Bravo Charlie Alpha Bravo Charlie, a subtree twice
    folio_test::write_file(a, cases[0].pdf);
    folio_test::write_file(b, cases[4].pdf);
    auto r = run({kCli, "-SPE", a, "-SPR", b, "4,5;1-2", dir.file("r/x"), "-MER", "-I", a, "-I", b, "2,3", "-O",
                  dir.file("m.pdf")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const char* per_page[] = {"Alpha ", "Bravo ", "Bravo ", "Charlie "};
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(words(dir.file("a/a" + std::to_string(n) + ".pdf")), per_page[n - 1]);
    EXPECT_FALSE(file_exists(dir.file("a/a5.pdf")));
    EXPECT_EQ(words(dir.file("r/x1.pdf")), "Bravo Charlie ");
    EXPECT_EQ(words(dir.file("r/x2.pdf")), "Bravo Charlie ");
    EXPECT_EQ(words(dir.file("m.pdf")), "Alpha Bravo Bravo Charlie Charlie Alpha ");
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
    // The log keeps its fixed texts; standard error says what happened.
    // Made here: 21 bytes of junk before the header; a startxref that leads
    // to an object (its first digit) instead of a cross-reference section.
    const std::string pages = read_file(kPages3);
    const std::string junk = std::string(20, 'j') + "\n" + pages;
    std::string off_table = pages;
    const size_t sx = off_table.rfind("startxref\n") + 10;
    off_table.replace(sx, off_table.find('\n', sx) - sx, std::to_string(off_table.find("\n1 0 obj") + 1));
    const struct {
        std::string fixture;
        const char* reason;
        const char* said;
        std::string bytes = "";  // the source's bytes, in place of a fixture
    } cases[] = {
        {"", "Version too low (must above PDF-1.1).",
         "no PDF header at the start of the file (21 bytes of other data before \"%PDF-\")", junk},
        {"", "Open the PDF file failed.",
         "damaged PDF file: its startxref offset leads to no cross-reference section", off_table},
        {"", "Open the PDF file failed.", "no such file"},
        {FOLIO_FIXTURES "/jobs/encrypted.pdf", "Open the PDF file failed.",
         "encrypted PDF files are not read by the console program"},
        {FOLIO_FIXTURES "/jobs/xref_stream.pdf", "Open the PDF file failed.",
         "cross-reference streams are not read by the console program"},
        {FOLIO_FIXTURES "/jobs/version17.pdf", "Version too low (must above PDF-1.1).",
         "PDF 1.7 is not read by the console program"},
        {FOLIO_FIXTURES "/jobs/pages.ps", "Version too low (must above PDF-1.1).", "not a PDF file"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string in = c.fixture.empty() ? dir.file("s.pdf") : copy_in(dir, c.fixture, "s.pdf");
        if (!c.bytes.empty()) folio_test::write_file(in, c.bytes);
        std::string log = dir.file("log.txt");
        auto r = run({kCli, "-SPE", in, "-MER", "-I", in, "-O", dir.file("m.pdf"), "-LOG", log});
        EXPECT_EQ(r.exit_code, 1) << c.fixture;
        EXPECT_EQ(r.err, "foliocli: " + in + ": " + c.said + "\nfoliocli: " + in + ": " + c.said + "\n");
        std::string text = read_file(log);
        EXPECT_NE(text.find("Input File=" + in + " ...Error:" + c.reason + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Input  file:" + in + "\nOutput file:" + dir.file("s/s") + "***.pdf\nError:" + c.reason),
                  std::string::npos)
            << text;
        EXPECT_FALSE(file_exists(dir.file("m.pdf")));
        EXPECT_FALSE(file_exists(dir.file("s/s1.pdf")));
        EXPECT_FALSE(is_dir(dir.file("s")));  // no empty folder is left behind
    }
}

// Command lines run in a folder holding a.pdf (3 pages), b.pdf (12 pages),
// .pdf (3 pages), text.txt, x1.pdf (3 pages), a folder sub and a FIFO fifo.
// Each case: the arguments, the exit code, standard error exactly, files
// that must exist afterwards (with their page counts) and files or folders
// that must not.
struct CliCase {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
    std::vector<std::pair<std::string, int>> made;
    std::vector<std::string> absent;
    // The same failure in the engine's own words, which win when it gives
    // them (empty: none).
    std::string engine_err = "";
};

void prepare_folder(const TempDir& dir)
{
    copy_in(dir, kPages3, "a.pdf");
    copy_in(dir, kPages12, "b.pdf");
    copy_in(dir, kPages3, ".pdf");
    copy_in(dir, kPages3, "x1.pdf");
    folio_test::write_file(dir.file("text.txt"), "just text\n");
    folio_test::write_file(dir.file("cut.pdf"), read_file(kPages3).substr(0, 400));
    ::mkdir(dir.file("sub").c_str(), 0755);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
}

folio_test::RunResult run_in(const TempDir& dir, const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.path(), kCli};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

void check_case(const TempDir& dir, const CliCase& c)
{
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    auto r = run_in(dir, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << what;
    if (c.engine_err.empty() || r.err != c.engine_err) {
        EXPECT_EQ(r.err, c.err) << what;
    }
    for (const auto& [name, pages] : c.made) {
        EXPECT_EQ(folio_test::qpdf_npages(dir.file(name)), pages) << what << name;
        EXPECT_TRUE(folio_test::qpdf_check(dir.file(name))) << what << name;
    }
    for (const auto& name : c.absent) EXPECT_FALSE(file_exists(dir.file(name))) << what << name;
    EXPECT_EQ(read_file(dir.file("a.pdf")), read_file(kPages3)) << what;
    EXPECT_EQ(read_file(dir.file("x1.pdf")), read_file(kPages3)) << what;
}

TEST(ConsoleRun, EveryMistakeIsNamedAndWellFormedJobsStillRun)
{
    const CliCase cases[] = {
        {{"-SPX", "a.pdf", "-SPE", "a.pdf"}, 1, "foliocli: -SPX: unknown switch\n", {{"a/a3.pdf", 1}}, {}},
        {{"--help"}, 1, "foliocli: --help: unknown switch\n", {}, {}},
        {{"-h"}, 1, "foliocli: -h: unknown switch\n", {}, {}},
        {{"stray", "-SPE", "a.pdf"}, 1, "foliocli: stray: argument taken by no switch\n", {{"a/a1.pdf", 1}}, {}},
        {{"-MER", "-O", "o.pdf"}, 1, "foliocli: -MER: merge without input (-I file)\n", {}, {"o.pdf"}},
        {{"-MER", "-I", "a.pdf", "1-2", "extra", "-O", "o.pdf"}, 1, "foliocli: extra: argument taken by no switch\n",
         {}, {"o.pdf"}},
        {{"-MER", "-I", "a.pdf", "1-2", "-O", "o.pdf", "-SPE", "a.pdf", "p", "q"}, 1,
         "foliocli: q: argument taken by no switch\n", {{"o.pdf", 2}}, {"p1.pdf", "a"}},
        {{"-MER", "-I", "a.pdf"}, 1, "foliocli: a.pdf: merge without output file (-O file)\n", {}, {"merge.pdf"}},
        // An input named by its extension only: outputs in a new folder
        // beside it, never in the root folder.
        {{"-SPE", ".pdf"}, 0, "", {{"pdf/pdf1.pdf", 1}, {"pdf/pdf3.pdf", 1}}, {}},
        {{"-MER", "-I", "a.pdf", "-I", "b.pdf", "-O", "nodir/m.pdf"}, 1,
         "foliocli: nodir/m.pdf: output folder does not exist\n", {}, {"nodir"},
         "foliocli: nodir/m.pdf: the output folder does not exist\n"},
        {{"-MER", "-I", "a.pdf", "-O", "sub"}, 1, "foliocli: sub: is a directory\n", {}, {}},
        {{"-SPE", "fifo"}, 1, "foliocli: fifo: is a FIFO, not a regular file\n", {}, {"fifo/fifo1.pdf"}},
        {{"-MER", "-I", "fifo", "-I", "a.pdf", "-O", "m.pdf"}, 1, "foliocli: fifo: is a FIFO, not a regular file\n",
         {{"m.pdf", 3}}, {}},
        {{"-SPE", "sub"}, 1, "foliocli: sub: is a directory\n", {}, {"sub/sub"}},
        {{"-SPE", "/dev/null"}, 1, "foliocli: /dev/null: is a device, not a regular file\n", {}, {}},
        {{"-SPE", "missing.pdf"}, 1, "foliocli: missing.pdf: no such file\n", {}, {"missing"}},
        {{"-SPE", "text.txt"}, 1, "foliocli: text.txt: not a PDF file\n", {}, {"text"}},
        {{"-SPE", "cut.pdf"}, 1, "foliocli: cut.pdf: damaged PDF file, or a structure the console program does not read\n",
         {}, {"cut"}},
        {{"-MER", "-I", "a.pdf", "-O", "a.pdf"}, 1, "foliocli: a.pdf: the output would replace its source\n", {}, {}},
        {{"-SPE", "x1.pdf", "x"}, 1, "foliocli: x1.pdf: the output would replace its source\n", {}, {"x2.pdf"}},
        {{"-SPR", "a.pdf", "7-9"}, 1, "foliocli: a.pdf: no page of the range text \"7-9\" lies in the source\n", {},
         {"a"}, "foliocli: a.pdf: no page of the range lies in the source\n"},
        {{"-SPR", "a.pdf", "1-2;x", "new/deeper/p"}, 1, "foliocli: a.pdf: range text not accepted: \"1-2;x\"\n", {},
         {"new"}, "foliocli: a.pdf: the range text is not valid\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        prepare_folder(dir);
        check_case(dir, c);
    }
}

// Output names up to the folder's 255-byte limit are written by a merge and
// by a split, although a temporary NAME.tmp-XXXXXX of them would pass the
// limit; a longer one fails with the system's reason and leaves nothing.
TEST(ConsoleRun, OutputNamesUpToTheFolderLimit)
{
    const std::string merged = std::string(246, 'm') + ".pdf";   // 250 bytes
    const std::string longest = std::string(251, 'n') + ".pdf";  // 255 bytes
    const std::string prefix = std::string(245, 's');            // s...s1.pdf: 250 bytes
    const std::string over = std::string(252, 'o') + ".pdf";     // 256 bytes
    const std::string split_over = std::string(251, 't');        // t...t1.pdf: 256 bytes
    const CliCase cases[] = {
        {{"-MER", "-I", "a.pdf", "-I", "b.pdf", "-O", merged}, 0, "", {{merged, 15}}, {}},
        {{"-MER", "-I", "a.pdf", "-O", "sub/" + longest}, 0, "", {{"sub/" + longest, 3}}, {}},
        {{"-SPE", "a.pdf", prefix}, 0, "", {{prefix + "1.pdf", 1}, {prefix + "3.pdf", 1}}, {}},
        {{"-MER", "-I", "a.pdf", "-O", over}, 1, "foliocli: " + over + ": File name too long\n", {}, {}},
        {{"-SPE", "a.pdf", split_over}, 1, "foliocli: " + split_over + "1.pdf: file name too long\n", {}, {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        prepare_folder(dir);
        check_case(dir, c);
        // No temporary is left behind.
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
}

TEST(ConsoleRun, FailedSplitKeepsFoldersThatExistedOrHaveContent)
{
    TempDir dir;
    prepare_folder(dir);
    ::mkdir(dir.file("keep").c_str(), 0755);  // existed before, stays although empty
    check_case(dir, {{"-SPR", "a.pdf", "9", "keep/made/p"}, 1,
                     "foliocli: a.pdf: no page of the range text \"9\" lies in the source\n", {}, {"keep/made"},
                     "foliocli: a.pdf: no page of the range lies in the source\n"});
    EXPECT_TRUE(is_dir(dir.file("keep")));
    // A folder made by the job that received an output stays.
    check_case(dir, {{"-SPR", "a.pdf", "2", "keep/made/p"}, 0, "", {{"keep/made/p1.pdf", 1}}, {}});
}

TEST(ConsoleRun, BadArgumentsAreReported)
{
    TempDir dir;
    std::string a = copy_in(dir, kPages3, "a.pdf");
    std::string too_long = "/" + std::string(5000, 'x') + ".pdf";
    auto r = run({kCli, "-SPE", too_long});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("foliocli: path longer than 4095 bytes refused", 0), 0u) << r.err;
    r = run({kCli, "-MER", "-I", a, "-O", too_long});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind("foliocli: path longer than 4095 bytes refused", 0), 0u) << r.err;
    EXPECT_EQ(read_file(a), read_file(kPages3));
}

// The log: refused when it would change a source or an output, reported
// when it cannot be written; the jobs run either way.
TEST(ConsoleLog, RefusedAndUnwritableLogs)
{
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-SPE", "a.pdf", "-LOG", "a.pdf"},
         "foliocli: a.pdf: log refused: the log would change a.pdf, a source of the command line\n"},
        {{"-SPE", "a.pdf", "-LOG", "./sub/../link.pdf"},
         "foliocli: ./sub/../link.pdf: log refused: the log would change a.pdf, a source of the command line\n"},
        {{"-MER", "-I", "b.pdf", "-I", "a.pdf", "-O", "m.pdf", "-LOG", "a.pdf"},
         "foliocli: a.pdf: log refused: the log would change a.pdf, a source of the command line\n"},
        {{"-SPE", "a.pdf", "-MER", "-I", "b.pdf", "-O", "sub/m.pdf", "-LOG", "sub/../sub/m.pdf"},
         "foliocli: sub/../sub/m.pdf: log refused: the log would be written into an output of the command line\n"},
        {{"-SPE", "a.pdf", "-LOG", "a/a2.pdf"},
         "foliocli: a/a2.pdf: log refused: the log would be written into an output of the command line\n"},
        {{"-SPE", "a.pdf", "-LOG", "nodir/log.txt"}, "foliocli: nodir/log.txt: log refused: log folder does not exist\n"},
        {{"-SPE", "a.pdf", "-LOG", "sub"}, "foliocli: sub: log refused: is a directory\n"},
        {{"-SPE", "a.pdf", "-LOG", "/dev/full"}, "foliocli: /dev/full: No space left on device (log not written)\n"},
        {{"-MER", "-I", "b.pdf", "-I", "a.pdf", "-O", "m.pdf", "-SPE", "a.pdf", "-LOG", "/dev/full"},
         "foliocli: /dev/full: No space left on device (log not written)\n"},
        // Links the user did not make, and links to nothing, are not followed.
        {{"-SPE", "a.pdf", "-LOG", "foreign.log"},
         "foliocli: foreign.log: log refused: is a symbolic link made by another user; the log is not written "
         "through it\n"},
        {{"-MER", "-I", "b.pdf", "-I", "a.pdf", "-O", "m.pdf", "-LOG", "dangling.log"},
         "foliocli: dangling.log: log refused: is a symbolic link to a missing file; no log is made through links\n"},
    };
    for (const auto& c : cases) {
        if (c.args.back() == "foreign.log" && ::geteuid() != 0) continue;  // only root can give a link away
        TempDir dir;
        prepare_folder(dir);
        ASSERT_EQ(::symlink("a.pdf", dir.file("link.pdf").c_str()), 0);
        folio_test::write_file(dir.file("precious.txt"), "precious\n");
        ASSERT_EQ(::symlink("precious.txt", dir.file("foreign.log").c_str()), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::lchown(dir.file("foreign.log").c_str(), 4242, 4242), 0);
        }
        ASSERT_EQ(::symlink("nowhere.txt", dir.file("dangling.log").c_str()), 0);
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        auto r = run_in(dir, c.args);
        EXPECT_EQ(r.exit_code, 1) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(read_file(dir.file("a.pdf")), read_file(kPages3)) << what;
        EXPECT_EQ(read_file(dir.file("b.pdf")), read_file(kPages12)) << what;
        EXPECT_FALSE(file_exists(dir.file("nodir"))) << what;
        EXPECT_EQ(read_file(dir.file("precious.txt")), "precious\n") << what;
        EXPECT_FALSE(file_exists(dir.file("nowhere.txt"))) << what;
        // The jobs ran.
        if (c.args[0] == "-SPE") {
            EXPECT_EQ(folio_test::qpdf_npages(dir.file("a/a2.pdf")), 1) << what;
        } else {
            EXPECT_EQ(folio_test::qpdf_npages(dir.file(c.args[6])), 15) << what;
        }
    }
}

TEST(ConsoleLog, ALogAfterMoreThan100RecordsIsStillWritten)
{
    TempDir dir;
    prepare_folder(dir);
    std::vector<std::string> args;
    for (int i = 0; i < 101; ++i) args.insert(args.end(), {"-SPE", "a.pdf"});
    args.insert(args.end(), {"-SPE", "b.pdf", "-LOG", "log.txt"});
    auto r = run_in(dir, args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "foliocli: more than 100 jobs: dropped -SPE a.pdf; -SPE b.pdf\n");
    std::string text = read_file(dir.file("log.txt"));
    std::string line = "Split convert.\nInput  file:a.pdf\nOutput file:a/a***.pdf\nConvert OK.\n\n";
    std::string expected;
    for (int i = 0; i < 100; ++i) expected += line;
    EXPECT_EQ(text, expected);
    EXPECT_FALSE(file_exists(dir.file("b")));
}

// Two runs sharing one log: each record block arrives whole.
TEST(ConsoleLog, RunsSharingALogKeepTheirBlocksWhole)
{
    TempDir dir;
    prepare_folder(dir);
    std::vector<std::string> args;
    for (int i = 0; i < 40; ++i) args.insert(args.end(), {"-SPE", "a.pdf"});
    args.insert(args.end(), {"-LOG", "log.txt"});
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto r = run_in(dir, args);
            ::_exit(r.exit_code == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string line = "Split convert.\nInput  file:a.pdf\nOutput file:a/a***.pdf\nConvert OK.\n\n";
    std::string expected;
    for (int i = 0; i < 160; ++i) expected += line;
    EXPECT_EQ(read_file(dir.file("log.txt")), expected);
}

// A log name that is the user's own link to their log is followed: a link
// on the command line is taken as typed.
TEST(ConsoleLog, TheUsersOwnLinkIsFollowed)
{
    TempDir dir;
    prepare_folder(dir);
    folio_test::write_file(dir.file("mine.txt"), "kept\n");
    ASSERT_EQ(::symlink("mine.txt", dir.file("log.txt").c_str()), 0);
    auto r = run_in(dir, {"-SPE", "a.pdf", "-MER", "-I", "a.pdf", "-O", "m.pdf", "-LOG", "log.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string text = read_file(dir.file("mine.txt"));
    EXPECT_EQ(text.rfind("kept\n[Merge Convert]\n", 0), 0u) << text;
    EXPECT_NE(text.find("Split convert.\nInput  file:a.pdf\n"), std::string::npos) << text;
}

// Two merges sharing one log, run at the same time: each merge record
// (header, inputs, footer) arrives whole, never cut by the other's.
TEST(ConsoleLog, MergesSharingALogKeepTheirRecordsWhole)
{
    TempDir dir;
    prepare_folder(dir);
    auto merge = [&](const std::string& first, const std::string& second, const std::string& out) {
        std::vector<std::string> args{"-MER"};
        for (int i = 0; i < 15; ++i) args.insert(args.end(), {"-I", first, "-I", second});
        args.insert(args.end(), {"-O", out, "-LOG", "log.txt"});
        return args;
    };
    const std::vector<std::string> jobs[] = {merge("a.pdf", "b.pdf", "m1.pdf"), merge("b.pdf", "a.pdf", "m2.pdf")};
    std::vector<pid_t> children;
    for (const auto& args : jobs) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) ::_exit(run_in(dir, args).exit_code == 0 ? 0 : 1);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto record = [](const std::string& first, const std::string& second, const std::string& out) {
        std::string inputs;
        for (int i = 0; i < 15; ++i) inputs += "Input File=" + first + "\nInput File=" + second + "\n";
        return inputs + "Output File=" + out + "\nFinish.\n\n";
    };
    // Each record as it must stand after its header's time line.
    std::string text = read_file(dir.file("log.txt"));
    const std::string one = record("a.pdf", "b.pdf", "m1.pdf"), two = record("b.pdf", "a.pdf", "m2.pdf");
    const std::string header = "[Merge Convert]\nTime=";
    std::vector<std::string> bodies;
    for (size_t at = 0; at < text.size();) {
        ASSERT_EQ(text.compare(at, header.size(), header), 0) << text;
        size_t body = text.find('\n', at + header.size()) + 1;
        size_t end = text.find("[Merge Convert]", body);
        if (end == std::string::npos) end = text.size();
        bodies.push_back(text.substr(body, end - body));
        at = end;
    }
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies, (std::vector<std::string>{one, two})) << text;
}

// Under a folder the user may not write: a split's folder that cannot be
// made is named with mkdir's reason, not as a folder that does not exist; a
// merge makes no folder, so its output in a missing folder is reported as
// such, and one in the read-only folder itself as refused.
TEST(ConsoleRun, AFolderUnderAReadOnlyParentIsNamedWithMkdirsReason)
{
    TempDir dir;
    prepare_folder(dir);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("ro").c_str(), 0555), 0);
    ASSERT_EQ(::mkdir(dir.file("log").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir.file("log").c_str(), 0777), 0);   // the child may run as nobody
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-SPE", "a.pdf", "ro/sub/p", "-LOG", "log/log.txt"}, "foliocli: ro/sub/p1.pdf: permission denied\n"},
        {{"-SPR", "a.pdf", "1;2-3", "ro/sub/deeper/q", "-LOG", "log/log.txt"},
         "foliocli: ro/sub/deeper/q1.pdf: permission denied\n"},
        {{"-MER", "-I", "a.pdf", "-O", "ro/sub/m.pdf"}, "foliocli: ro/sub/m.pdf: output folder does not exist\n"},
        {{"-MER", "-I", "a.pdf", "-O", "ro/m.pdf"}, "foliocli: ro/m.pdf: Permission denied\n"},
    };
    std::optional<std::string> got = folio_test::run_without_write_right(dir.file("ro"), [&] {
        std::string err;
        for (const auto& c : cases) {
            folio_test::RunResult r = run_in(dir, c.args);
            err += std::to_string(r.exit_code) + " " + r.err;
        }
        return err;
    }, kCli);
    if (!got) GTEST_SKIP() << "the tests cannot run as a user who may not write a read-only folder";
    std::string want;
    for (const auto& c : cases) want += "1 " + c.err;
    EXPECT_EQ(*got, want);
    // The log's split lines keep their fixed words.
    EXPECT_EQ(read_file(dir.file("log/log.txt")),
              "Split convert.\nInput  file:a.pdf\nOutput file:ro/sub/p***.pdf\nError:Abnormity.\n\n"
              "Split convert.\nInput  file:a.pdf\nOutput file:ro/sub/deeper/q***.pdf\nError:Abnormity.\n\n");
    EXPECT_TRUE(folio_test::folder_names(dir.file("ro")).empty());
}

// A file system that fills up (a small tmpfs, mounted in a mount namespace
// of a child where the tests may mount one): a split and a merge into it
// both name the output and the system's reason, exit with 1 and leave no
// work file; the split keeps the whole files it wrote before.
TEST(ConsoleRun, AFullDiskIsNamedWithTheSystemsReason)
{
    TempDir dir;
    prepare_folder(dir);
    const std::string full = dir.file("full");
    ASSERT_EQ(::mkdir(full.c_str(), 0755), 0);
    const struct {
        std::vector<std::string> args;
        std::string failed;   // the output on the line of standard error
    } cases[] = {
        {{"-SPE", "b.pdf", "full/p", "-LOG", "log.txt"}, "full/p"},
        {{"-MER", "-I", "b.pdf", "-I", "b.pdf", "-O", "full/m.pdf", "-LOG", "log.txt"}, "full/m.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failed);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // 12 KiB: three small files, as tmpfs counts them.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=12k") != 0)
                ::_exit(50);
            folio_test::RunResult r = run_in(dir, c.args);
            std::string files;
            for (const std::string& name : folio_test::folder_names(full)) {
                const bool whole = folio_test::qpdf_check(full + "/" + name);
                files += name + (whole ? "" : " (not whole)") + "\n";
            }
            folio_test::write_file(dir.file("result.txt"), std::to_string(r.exit_code) + "\n" + r.err + files);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 50) GTEST_SKIP() << "no tmpfs can be mounted here";
        const std::string got = read_file(dir.file("result.txt"));
        EXPECT_EQ(got.rfind("1\nfoliocli: " + c.failed, 0), 0u) << got;
        EXPECT_NE(got.find(".pdf: no space left on device\n"), std::string::npos) << got;
        EXPECT_EQ(got.find("not whole"), std::string::npos) << got;
        EXPECT_EQ(got.find(".tmp-"), std::string::npos) << got;
        EXPECT_EQ(got.find("could not be written"), std::string::npos) << got;
    }
    // The merge's log names no input as failed.
    const std::string log = read_file(dir.file("log.txt"));
    EXPECT_NE(log.find("Input File=b.pdf\nOutput File=full/m.pdf ...Error:Abnormity.\nFinish."), std::string::npos)
        << log;
}

// Without a log nothing is made for one: the per-user state folder (used
// when the program's folder is read-only) appears only when a log is written.
TEST(ConsoleLog, StateFolderOnlyWhenALogIsWritten)
{
    TempDir dir;
    prepare_folder(dir);
    ::mkdir(dir.file("ro").c_str(), 0755);
    folio_test::write_file(dir.file("ro/foliocli"), read_file(kCli));
    ::chmod(dir.file("ro/foliocli").c_str(), 0755);
    // A read-only view of the program's folder, in a mount namespace of its own.
    auto in_ro = [&](const std::string& args) {
        return run({"unshare", "-m", "/bin/sh", "-c",
                    "mount --bind -o ro \"$0/ro\" \"$0/ro\" && cd \"$0\" && XDG_STATE_HOME=\"$0/state\" ro/foliocli " + args,
                    dir.path()});
    };
    auto probe = run({"unshare", "-m", "true"});
    if (probe.exit_code != 0) GTEST_SKIP() << "no mount namespace here: " << probe.err;
    auto r = in_ro("-SPE a.pdf -MER -I a.pdf -I b.pdf -O m.pdf");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(folio_test::qpdf_npages(dir.file("m.pdf")), 15);
    EXPECT_FALSE(file_exists(dir.file("state")));
    r = in_ro("-SPE a.pdf -LOG");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("state/folio/Error.log")),
              "Split convert.\nInput  file:a.pdf\nOutput file:a/a***.pdf\nConvert OK.\n\n");
}

TEST(ConsoleRun, MergeToStandardOutput)
{
    TempDir dir;
    prepare_folder(dir);
    auto r = run_in(dir, {"-MER", "-I", "a.pdf", "-I", "b.pdf", "12,1", "-O", "-", "-LOG", "log.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    folio_test::write_file(dir.file("out.pdf"), r.out);
    EXPECT_TRUE(folio_test::qpdf_check(dir.file("out.pdf")));
    EXPECT_EQ(folio_test::qpdf_npages(dir.file("out.pdf")), 5);
    expect_valid_like(dir.file("out.pdf"), 4, kPages12, 12);
    EXPECT_NE(read_file(dir.file("log.txt")).find("Output File=-\nFinish.\n\n"), std::string::npos);
    EXPECT_FALSE(file_exists(dir.file("-")));
}

TEST(ConsoleHelp, StandardOutputIsDocumented)
{
    std::string help = read_file(FOLIO_SOURCE_DIR "/console/help.html");
    EXPECT_NE(help.find("-O -"), std::string::npos);
    const char* argv[] = {"foliocli"};
    TempDir dir;
    char old_cwd[4096];
    ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    testing::internal::CaptureStdout();
    foliocli_main(1, argv);
    std::string usage = testing::internal::GetCapturedStdout();
    ASSERT_EQ(::chdir(old_cwd), 0);
    EXPECT_NE(usage.find("-O -"), std::string::npos) << usage;
}

// Stopped in the middle of a merge, foliocli leaves no temporary output and
// appends the merge record made so far, whole and ended as a failed output;
// it dies by the signal.  Killed (SIGKILL, no handler runs), it leaves no
// temporary either where the folder takes unnamed files, and no record.
TEST(ConsoleRun, SignalDuringMergeLeavesNoTemporaryFile)
{
    if (!folio_test::have_program("qpdf")) GTEST_SKIP() << "qpdf is needed to make the large source";
    for (int sig : {SIGTERM, SIGINT, SIGKILL}) {
        TempDir dir;
        if (sig == SIGKILL) {
            const int fd = ::open(dir.path().c_str(), O_TMPFILE | O_RDWR, 0600);
            if (fd < 0) continue;  // the folder takes no unnamed files: a killed run leaves its temporary
            ::close(fd);
        }
        // A large source: 300 copies of the 12-page fixture.
        std::vector<std::string> make{"qpdf", "--empty", "--pages"};
        for (int i = 0; i < 300; ++i) make.push_back(kPages12);
        make.insert(make.end(), {"--", dir.file("big.pdf")});
        ASSERT_EQ(run(make).exit_code, 0);
        std::vector<std::string> argv{kCli, "-MER"};
        for (int i = 0; i < 99; ++i) argv.insert(argv.end(), {"-I", dir.file("big.pdf")});
        argv.insert(argv.end(), {"-O", dir.file("m.pdf"), "-LOG", dir.file("log.txt")});
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execv(cargv[0], cargv.data());
            ::_exit(127);
        }
        // Wait (bounded) until the temporary output exists and the child has
        // read more than one input (the output's bytes stay in memory until
        // it is closed): the merge record is under way by then.
        auto temp_files = [&] {
            std::vector<std::string> found;
            for (const auto& e : std::filesystem::directory_iterator(dir.path()))
                if (e.path().filename().string().find(".tmp-") != std::string::npos) found.push_back(e.path());
            return found;
        };
        // The output is open: a named temporary, or an unnamed file of the
        // child in the folder (shown as "FOLDER/#INODE (deleted)").
        auto output_open = [&] {
            if (!temp_files().empty()) return true;
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
                std::error_code lec;
                const std::string target = std::filesystem::read_symlink(e.path(), lec).string();
                if (target.rfind(dir.path() + "/#", 0) == 0) return true;
            }
            return false;
        };
        auto bytes_read = [&] {
            std::string io = read_file("/proc/" + std::to_string(pid) + "/io");
            size_t at = io.find("rchar: ");
            return at == std::string::npos ? 0ull : std::stoull(io.substr(at + 7));
        };
        const unsigned long long input_size = read_file(dir.file("big.pdf")).size();
        bool started = false;
        for (int i = 0; i < 20000 && !started; ++i) {
            started = output_open() && bytes_read() > input_size;
            if (!started) ::usleep(1000);
        }
        ::kill(pid, sig);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(started) << "the merge never began";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the merge ended before the signal: make the source larger";
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(temp_files().empty());
        EXPECT_FALSE(file_exists(dir.file("m.pdf")));
        if (sig == SIGKILL) continue;
        // One record: the header, the inputs done, the failed footer.
        std::string text = read_file(dir.file("log.txt"));
        EXPECT_EQ(text.rfind("[Merge Convert]\nTime=", 0), 0u) << text;
        std::string tail = "Output File=" + dir.file("m.pdf") + " ...Error:Abnormity.\nFinish.\n\n";
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        size_t line = text.find('\n', text.find("\nTime=") + 1) + 1;
        const std::string input = "Input File=" + dir.file("big.pdf") + "\n";
        while (text.compare(line, input.size(), input) == 0) line += input.size();
        EXPECT_EQ(line, text.size() - tail.size()) << text;
    }
}

}  // namespace
