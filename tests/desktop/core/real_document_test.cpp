// End to end with the engine's document class: files added through the
// probe (one AES-encrypted with a password), split and merged by a list's
// run on its worker, outputs checked with qpdf and poppler, and the result
// log's records.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "desktop/core/adder.h"
#include "desktop/core/document_real.h"
#include "desktop/core/protected_store.h"
#include "desktop/core/run.h"
#include "engine/document/damaged_source.h"
#include "fakes.h"
#include "platform/platform.h"
#include "platform/probe.h"
#include "support/test_support.h"
#include "support/unprivileged.h"

using namespace folio_desktop;

namespace {

void fixed_time(PlatTime* t)
{
    *t = PlatTime{};
    t->year = 2026;
    t->month = 12;
    t->day = 14;
    t->hour = 9;
    t->minute = 5;
    t->second = 1;
}

class RealDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        docs = MakeZorvoDocumentFactory();
        if (!docs) GTEST_SKIP() << "built without the document class";
        if (!folio_test::have_program("qpdf") || !folio_test::have_program("pdfinfo"))
            GTEST_SKIP() << "qpdf or pdfinfo missing";
        plat_set_time_source(fixed_time);
        protected_set_key_dir(dir.file("keys"));
        sample = dir.file("in/sample.pdf");
        ::mkdir(dir.file("in").c_str(), 0755);
        folio_test::write_file(sample, folio_test::read_file(std::string(FOLIO_FIXTURES) + "/sample/sample.pdf"));
        three = dir.file("in/three.pdf");
        folio_test::write_file(three, folio_test::read_file(std::string(FOLIO_FIXTURES) + "/pdf/gs_pages.pdf"));
        aes = dir.file("in/aes.pdf");
        folio_test::RunResult r = folio_test::run({"qpdf", "--encrypt", "user-pw", "owner-pw", "128", "--use-aes=y",
                                                   "--", sample, aes});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    void TearDown() override
    {
        plat_set_time_source(nullptr);
        protected_set_key_dir("");
    }
    RunEnvironment env()
    {
        RunEnvironment e;
        e.docs = docs.get();
        e.sink = &sink;
        e.settings = &settings;
        e.log_path = dir.file("Result.log");
        return e;
    }
    void check_pdf(const std::string& path, int pages)
    {
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << path << ": " << msg;
        EXPECT_EQ(folio_test::qpdf_npages(path), pages) << path;
    }

    folio_test::TempDir dir;
    std::unique_ptr<PdfDocumentFactory> docs;
    fake::Sink sink;
    fake::Dialogs dialogs;
    Settings settings{dir.file("zorvoset.ini")};
    std::string sample, three, aes;
};

TEST_F(RealDocuments, ProbeFindsPagesAndPasswords)
{
    RunWord split_word{rsIdle};
    ListAdder adder(docs.get(), &settings, &dialogs, &split_word);
    SortState sort;
    JobList l(ListKind::Split);
    adder.SetPasswordChoice(true, "");
    dialogs.password_typed = "user-pw";
    ASSERT_EQ(adder.AddFile(sample, &l, &sort), AddOutcome::Added);
    ASSERT_EQ(adder.AddFile(aes, &l, &sort), AddOutcome::Added);
    EXPECT_EQ(l.row(0).pages, "5");
    EXPECT_FALSE(l.row(0).password.has());
    EXPECT_EQ(l.row(1).pages, "5");
    EXPECT_EQ(l.row(1).password.text(), "user-pw");
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{aes}));   // asked only for the encrypted file
    // "Default" with a wrong password: 0 pages, no password.
    adder.SetPasswordChoice(false, "wrong");
    ASSERT_EQ(adder.AddFile(aes, &l, &sort), AddOutcome::Added);
    EXPECT_EQ(l.row(2).pages, "0");
    EXPECT_FALSE(l.row(2).password.has());
}

TEST_F(RealDocuments, SplitRunWritesCheckedFiles)
{
    RunWord split_word{rsIdle};
    ListAdder adder(docs.get(), &settings, &dialogs, &split_word);
    adder.SetPasswordChoice(false, "owner-pw");
    settings.Write(key::DefaultDocTitle, "Folio Title");
    SortState sort;
    JobList l(ListKind::Split);
    adder.AddFile(sample, &l, &sort);
    adder.AddFile(aes, &l, &sort);
    l.row(0).params = "1,3;5-10;2";
    l.row(0).dest = dir.file("out/");
    l.row(0).base = "s";
    l.row(1).dest = dir.file("out/enc/");
    ListRun run(ListKind::Split, env());
    ASSERT_EQ(run.PressStart(l), ListRun::Press::Started);
    sink.WaitEnds(1);
    run.ApplyRunEnd(sink.ends[0], nullptr);

    check_pdf(dir.file("out/s00001.pdf"), 2);
    check_pdf(dir.file("out/s00002.pdf"), 1);   // 5-10 held to the 5 pages
    check_pdf(dir.file("out/s00003.pdf"), 1);
    EXPECT_FALSE(folio_test::file_exists(dir.file("out/s00004.pdf")));
    for (int p = 1; p <= 5; ++p) check_pdf(dir.file("out/enc/aes0000" + std::to_string(p) + ".pdf"), 1);
    EXPECT_EQ(folio_test::pdfinfo_field(dir.file("out/s00001.pdf"), "Title"), "Folio Title");
    // The split pages show the source's text.
    folio_test::RunResult text = folio_test::run({"pdftotext", dir.file("out/enc/aes00003.pdf"), "-"});
    folio_test::RunResult want = folio_test::run({"pdftotext", "-f", "3", "-l", "3", sample, "-"});
    EXPECT_EQ(text.out, want.out);

    EXPECT_EQ(folio_test::read_file(dir.file("Result.log")),
              "[Split]\r\nTime= 12-14-2026 09:05:01\r\nInput= " + sample + "\r\nOutput= " + dir.file("out/s") +
                  "***.pdf\r\nResult= OK\r\n\r\n"
                  "[Split]\r\nTime= 12-14-2026 09:05:01\r\nInput= " + aes + "\r\nOutput= " +
                  dir.file("out/enc/aes") + "***.pdf\r\nResult= OK\r\n\r\n");
}

TEST_F(RealDocuments, MergeRunWritesOneCheckedFile)
{
    RunWord split_word{rsIdle};
    ListAdder adder(docs.get(), &settings, &dialogs, &split_word);
    adder.SetPasswordChoice(false, "user-pw");
    SortState sort;
    JobList l(ListKind::Merge);
    adder.AddFile(three, &l, &sort);
    adder.AddFile(aes, &l, &sort);
    adder.AddFile(dir.file("in/sample.pdf"), &l, &sort);
    std::string dest = dir.file("in/merge.pdf");
    ASSERT_EQ(l.row(0).dest, dest);
    l.row(0).params = "3,1";
    l.row(2).params = "ALL PAGES";
    ListRun run(ListKind::Merge, env());
    ASSERT_EQ(run.PressStart(l), ListRun::Press::Started);
    sink.WaitEnds(1);
    run.ApplyRunEnd(sink.ends[0], nullptr);
    check_pdf(dest, 2 + 5 + 5);
    folio_test::RunResult first = folio_test::run({"pdftotext", "-f", "1", "-l", "1", dest, "-"});
    folio_test::RunResult want = folio_test::run({"pdftotext", "-f", "3", "-l", "3", three, "-"});
    EXPECT_EQ(first.out, want.out);
    EXPECT_EQ(folio_test::read_file(dir.file("Result.log")),
              "[Merge]\r\nTime= 12-14-2026 09:05:01\r\nInput= " + three + "\r\nInput= " + aes + "\r\nInput= " +
                  sample + "\r\nOutput= " + dest + "\r\nFinish.\r\n\r\n");
}

TEST_F(RealDocuments, AWrongPasswordIsLoggedAndTheRestMerged)
{
    JobList l(ListKind::Merge);
    for (const std::string& s : {aes, three}) {
        JobRow r;
        r.source = s;
        r.params = "All Pages";
        r.dest = dir.file("m.pdf");
        l.Append(r);
    }
    l.row(0).password.set("nope");
    ListRun run(ListKind::Merge, env());
    ASSERT_EQ(run.PressStart(l), ListRun::Press::Started);
    sink.WaitEnds(1);
    run.ApplyRunEnd(sink.ends[0], nullptr);
    check_pdf(dir.file("m.pdf"), 3);
    std::string log = folio_test::read_file(dir.file("Result.log"));
    EXPECT_NE(log.find("Input= " + aes + " ...Error:Encrypted PDF file.\r\n"), std::string::npos) << log;
}

TEST_F(RealDocuments, OutputsThatCannotBeCreatedAreErrors)
{
    // A folder stands where an output file should go.
    ::mkdir(dir.file("o").c_str(), 0755);
    ::mkdir(dir.file("o/p2.pdf").c_str(), 0755);
    RunContext ctx;
    ctx.docs = docs.get();
    RunWord word{rsRunning};
    ctx.word = &word;
    SplitOutcome o = SplitFile(ctx, three, nullptr, dir.file("o/p"), 1, 1, SecretString());
    EXPECT_TRUE(o.failed);
    // The row ends there, with the system's reason and what it wrote.
    EXPECT_EQ(o.detail, "The output file could not be written: " + dir.file("o/p2.pdf") +
                            " Reason: Is a directory. The job was ended there: 1 of 3 output files were written.");
    check_pdf(dir.file("o/p1.pdf"), 1);
    EXPECT_FALSE(folio_test::file_exists(dir.file("o/p3.pdf")));
}

// An output's Close says what the document class says of it: written
// (also over an earlier file of that name, whatever inode numbers the file
// system hands out meanwhile) or not completed (its folder went away).
TEST_F(RealDocuments, CloseTellsWhetherTheOutputWasWritten)
{
    ::mkdir(dir.file("o").c_str(), 0755);
    const std::string name = dir.file("o/p.pdf");
    for (int round = 0; round < 3; ++round) {
        std::unique_ptr<PdfDocument> src = docs->Make(), out = docs->Make();
        ASSERT_GE(src->OpenInput(three, nullptr), 1);
        ASSERT_TRUE(out->CreateOutput(name));
        ASSERT_TRUE(out->AddPage(src->GetPage(round + 1)));
        EXPECT_EQ(out->Close(), 1) << round;
        src->Close();
        check_pdf(name, 1);
    }
    std::unique_ptr<PdfDocument> src = docs->Make(), out = docs->Make();
    ASSERT_GE(src->OpenInput(three, nullptr), 1);
    ::mkdir(dir.file("gone").c_str(), 0755);
    ASSERT_TRUE(out->CreateOutput(dir.file("gone/p.pdf")));
    ASSERT_TRUE(out->AddPage(src->GetPage(1)));
    std::filesystem::remove_all(dir.file("gone"));
    EXPECT_EQ(out->Close(), 0);
    EXPECT_EQ(out->Close(), 1);  // closing again is harmless
}

}  // namespace

namespace {

// A UTF-16 title read from a source comes out of each output as it went in:
// its zero bytes are part of the text.
TEST_F(RealDocuments, AUtf16TitleSurvivesGetInfoAndSetInfo)
{
    const std::string titled = dir.file("in/titled.pdf");
    {
        auto src = docs->Make();
        ASSERT_EQ(src->OpenInput(sample, nullptr), 1);
        DocInfo info;
        info.title = std::string("\xFE\xFF\0W\0\xEF\0n", 8);
        auto out = docs->Make();
        ASSERT_EQ(out->CreateOutput(titled), 1);
        ASSERT_EQ(out->SetInfo(info), 1);
        ASSERT_EQ(out->AddPage(src->GetPage(1)), 1);
        EXPECT_EQ(out->Close(), 1);
    }
    auto back = docs->Make();
    ASSERT_EQ(back->OpenInput(titled, nullptr), 1);
    DocInfo read;
    ASSERT_EQ(back->GetInfo(&read), 1);
    EXPECT_EQ(read.title, std::string("\xFE\xFF\0W\0\xEF\0n", 8));
    folio_test::RunResult info = folio_test::run({"pdfinfo", titled});
    EXPECT_NE(info.out.find("Title:           W\xC3\xAFn"), std::string::npos) << info.out;
}

}  // namespace

namespace {

// A merge whose only input cannot be read (AES-256, which the object model
// does not open) adds no page: the good file already at the destination is
// left as it was, and the log tells why.
TEST_F(RealDocuments, AMergeOfAnUnreadableInputKeepsTheDestination)
{
    const std::string aes256 = dir.file("in/aes256.pdf");
    folio_test::RunResult r = folio_test::run({"qpdf", "--encrypt", "u", "o", "256", "--", sample, aes256});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string dest = dir.file("in/good.pdf");
    folio_test::write_file(dest, folio_test::read_file(three));
    JobList l(ListKind::Merge);
    JobRow row;
    row.source = aes256;
    row.params = "All Pages";
    row.dest = dest;
    l.Append(row);
    ListRun run(ListKind::Merge, env());
    ASSERT_EQ(run.PressStart(l), ListRun::Press::Started);
    sink.WaitEnds(1);
    run.ApplyRunEnd(sink.ends[0], nullptr);
    EXPECT_EQ(folio_test::read_file(dest), folio_test::read_file(three));
    check_pdf(dest, 3);
    // No work file is left beside it.
    std::vector<PlatFolderEntry> entries;
    ASSERT_TRUE(plat_list_folder(dir.file("in"), &entries));
    for (const PlatFolderEntry& e : entries) EXPECT_EQ(e.name.find(".tmp"), std::string::npos) << e.name;
    const std::string log = folio_test::read_file(dir.file("Result.log"));
    EXPECT_NE(log.find("Input= " + aes256 + " ...Error:Open the PDF file failed. Reason: AES-256 encryption"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Output= " + dest + " ...Error:Parameter error."), std::string::npos) << log;
    EXPECT_EQ(sink.ends[0].failed_rows, 1);
}

// Document information typed in the window (UTF-8) reaches the output as a
// text string a reader decodes back to the same characters.
TEST_F(RealDocuments, TypedInformationIsReadBackAsTyped)
{
    DocInfo typed;
    typed.title = "Quarterly Report \xC3\xBCn\xC3\xAF" "code \xE2\x82\xAC";
    typed.author = "\xE5\xB1\xB1\xE7\x94\xB0 \xE2\x80\x94 Ltd";
    ASSERT_TRUE(settings.WriteDocDefaults(typed));
    JobList l(ListKind::Merge);
    JobRow row;
    row.source = three;
    row.params = "All Pages";
    row.dest = dir.file("info.pdf");
    l.Append(row);
    ListRun run(ListKind::Merge, env());
    ASSERT_EQ(run.PressStart(l), ListRun::Press::Started);
    sink.WaitEnds(1);
    run.ApplyRunEnd(sink.ends[0], nullptr);
    check_pdf(dir.file("info.pdf"), 3);
    EXPECT_EQ(folio_test::pdfinfo_field(dir.file("info.pdf"), "Title"), typed.title);
    EXPECT_EQ(folio_test::pdfinfo_field(dir.file("info.pdf"), "Author"), typed.author);
}

}  // namespace

namespace {

// Outputs that cannot be made: the system's reason, once per row, in the
// result log; the split tries its first output only.
TEST_F(RealDocuments, OutputsThatCannotBeMadeAreLoggedWithTheSystemsReason)
{
    folio_test::write_file(dir.file("file"), "x");
    const std::string long_name(300, 'n');
    JobList split(ListKind::Split);
    for (const auto& [dest, base] : {std::pair<std::string, std::string>{dir.file("file/sub/"), "p"},
                                     {dir.file("out/"), long_name}}) {
        JobRow r;
        r.source = sample;
        r.params = "Into Single Page";
        r.dest = dest;
        r.base = base;
        split.Append(r);
    }
    JobList merge(ListKind::Merge);
    for (const std::string& dest : {dir.file("file/m.pdf"), dir.file(long_name + ".pdf")}) {
        JobRow r;
        r.source = three;
        r.params = "All Pages";
        r.dest = dest;
        merge.Append(r);
    }
    for (JobList* l : {&split, &merge}) {
        ListRun run(l->kind(), env());
        ASSERT_EQ(run.PressStart(*l), ListRun::Press::Started);
        sink.WaitEnds(l == &split ? 1 : 2);
        run.ApplyRunEnd(sink.ends.back(), nullptr);
        EXPECT_EQ(sink.ends.back().failed_rows, 2);
    }
    EXPECT_EQ(folio_test::read_file(dir.file("Result.log")),
              "[Split]\r\nTime= 12-14-2026 09:05:01\r\nInput= " + sample + "\r\nOutput= " + dir.file("file/sub/p") +
                  "***.pdf\r\nResult= Error\r\nDetail= The output file could not be created: " +
                  dir.file("file/sub/p00001.pdf") +
                  " Reason: Not a directory. The job was ended there: 0 of 5 output files were written.\r\n\r\n"
                  "[Split]\r\nTime= 12-14-2026 09:05:01\r\nInput= " + sample + "\r\nOutput= " + dir.file("out/") +
                  long_name + "***.pdf\r\nResult= Error\r\nDetail= The output file could not be created: " +
                  dir.file("out/") + long_name +
                  "00001.pdf Reason: File name too long. The job was ended there: 0 of 5 output files were "
                  "written.\r\n\r\n"
                  "[Merge]\r\nTime= 12-14-2026 09:05:01\r\nOutput= " + dir.file("file/m.pdf") +
                  " ...Error:Create the PDF file failed. Reason: Not a directory.\r\n\r\n"
                  "[Merge]\r\nTime= 12-14-2026 09:05:01\r\nOutput= " + dir.file(long_name + ".pdf") +
                  " ...Error:Create the PDF file failed. Reason: File name too long.\r\n\r\n");
}

// Sources that no longer open when the run reaches them (deleted, or their
// folder replaced, after they were listed with their pages): the log gives
// the system's reason, as it does for outputs; a merge takes the other
// rows' pages.
TEST_F(RealDocuments, SourcesGoneSinceTheyWereListedAreLoggedWithTheSystemsReason)
{
    struct Case {
        const char* name;
        const char* listed;                   // the source as added, under dir
        std::function<void(const std::string&)> spoil;
        const char* reason;
    } cases[] = {
        {"deleted", "in/gone.pdf", [](const std::string& p) { ::unlink(p.c_str()); }, "No such file or directory"},
        {"its folder replaced by a file", "in/sub/gone.pdf",
         [&](const std::string& p) {
             ::unlink(p.c_str());
             ::rmdir(dir.file("in/sub").c_str());
             folio_test::write_file(dir.file("in/sub"), "x");
         },
         "Not a directory"},
        {"replaced by a link to itself", "in/loop.pdf",
         [](const std::string& p) {
             ::unlink(p.c_str());
             ASSERT_EQ(::symlink(p.c_str(), p.c_str()), 0);
         },
         "Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int ends = static_cast<int>(sink.ends.size());
        ::unlink(dir.file("Result.log").c_str());
        const std::string gone = dir.file(c.listed);
        ::mkdir(dir.file("in/sub").c_str(), 0755);
        folio_test::write_file(gone, folio_test::read_file(three));
        RunWord split_word{rsIdle};
        ListAdder adder(docs.get(), &settings, &dialogs, &split_word);
        SortState sort;
        JobList split(ListKind::Split), merge(ListKind::Merge);
        ASSERT_EQ(adder.AddFile(gone, &split, &sort), AddOutcome::Added);
        ASSERT_EQ(adder.AddFile(three, &merge, &sort), AddOutcome::Added);
        ASSERT_EQ(adder.AddFile(gone, &merge, &sort), AddOutcome::Added);
        ASSERT_EQ(merge.row(1).pages, "3");   // it opened when it was listed
        split.row(0).dest = dir.file("out/");
        const std::string dest = dir.file("m.pdf");
        merge.row(0).dest = dest;
        merge.row(1).dest = dest;
        c.spoil(gone);
        for (JobList* l : {&split, &merge}) {
            ListRun run(l->kind(), env());
            ASSERT_EQ(run.PressStart(*l), ListRun::Press::Started);
            sink.WaitEnds(ends + (l == &split ? 1 : 2));
            run.ApplyRunEnd(sink.ends.back(), nullptr);
            EXPECT_EQ(sink.ends.back().failed_rows, 1);
        }
        const std::string open_failed = std::string("Open the PDF file failed. Reason: ") + c.reason + ".";
        EXPECT_EQ(folio_test::read_file(dir.file("Result.log")),
                  "[Split]\r\nTime= 12-14-2026 09:05:01\r\nInput= " + gone + "\r\nOutput= " + dir.file("out/") +
                      std::filesystem::path(gone).stem().string() +
                      "***.pdf\r\nResult= Error\r\nDetail= " + open_failed + "\r\n\r\n"
                      "[Merge]\r\nTime= 12-14-2026 09:05:01\r\nInput= " + three + "\r\nInput= " + gone + " ...Error:" +
                      open_failed + "\r\nOutput= " + dest + "\r\nFinish.\r\n\r\n");
        check_pdf(dest, 3);
        ::unlink(dest.c_str());
        ::unlink(gone.c_str());
        ::unlink(dir.file("in/sub").c_str());
    }
}

// Under a folder the user may not write: the split row's folder cannot be
// made, and the log says why (Permission denied), not what the open in the
// folder that was never made would say (No such file or directory).  A merge
// makes no folder: its destination in a missing folder is logged as missing,
// one in the read-only folder itself as refused.
TEST_F(RealDocuments, AFolderUnderAReadOnlyParentIsLoggedWithMkdirsReason)
{
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string ro = dir.file("ro");
    ASSERT_EQ(::mkdir(ro.c_str(), 0555), 0);
    ASSERT_EQ(::mkdir(dir.file("log").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(dir.file("log").c_str(), 0777), 0);   // the child may run as nobody
    JobList split(ListKind::Split);
    JobRow s;
    s.source = sample;
    s.params = "Into Single Page";
    s.dest = ro + "/sub/";
    s.base = "p";
    split.Append(s);
    JobList merge(ListKind::Merge);
    for (const std::string& dest : {ro + "/sub/m.pdf", ro + "/m.pdf"}) {
        JobRow r;
        r.source = three;
        r.params = "All Pages";
        r.dest = dest;
        merge.Append(r);
    }
    std::optional<std::string> log = folio_test::run_without_write_right(ro, [&] {
        RunEnvironment e = env();
        e.log_path = dir.file("log/Result.log");
        std::string failed;
        for (JobList* l : {&split, &merge}) {
            ListRun run(l->kind(), e);
            if (run.PressStart(*l) != ListRun::Press::Started) return std::string("not started");
            sink.WaitEnds(l == &split ? 1 : 2);
            run.ApplyRunEnd(sink.ends.back(), nullptr);
            failed += std::to_string(sink.ends.back().failed_rows) + " failed\n";
        }
        return failed + folio_test::read_file(dir.file("log/Result.log"));
    });
    if (!log) GTEST_SKIP() << "the tests cannot run as a user who may not write a read-only folder";
    EXPECT_EQ(*log, "1 failed\n2 failed\n"
                    "[Split]\r\nTime= 12-14-2026 09:05:01\r\nInput= " + sample + "\r\nOutput= " + ro +
                        "/sub/p***.pdf\r\nResult= Error\r\nDetail= The output file could not be created: " + ro +
                        "/sub/p00001.pdf Reason: Permission denied. The job was ended there: 0 of 5 output files "
                        "were written.\r\n\r\n"
                        "[Merge]\r\nTime= 12-14-2026 09:05:01\r\nOutput= " + ro +
                        "/sub/m.pdf ...Error:Create the PDF file failed. Reason: No such file or directory.\r\n\r\n"
                        "[Merge]\r\nTime= 12-14-2026 09:05:01\r\nOutput= " + ro +
                        "/m.pdf ...Error:Create the PDF file failed. Reason: Permission denied.\r\n\r\n");
    EXPECT_TRUE(folio_test::folder_names(ro).empty());
}

// Writes the file's own bytes over it and puts its access and modification
// times back, until its status-change time differs from `since` (the clock
// the file system uses moves in ticks): same length, same inode, same
// modification time, as a rewrite that hides itself would leave it.
void rewrite_hiding_it(const std::string& path, const struct stat& since)
{
    const std::string bytes = folio_test::read_file(path);
    for (int i = 0; i < 1000; ++i) {
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        const struct timespec times[2] = {since.st_atim, since.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        struct stat now {};
        ASSERT_EQ(::stat(path.c_str(), &now), 0);
        if (now.st_ctim.tv_sec != since.st_ctim.tv_sec || now.st_ctim.tv_nsec != since.st_ctim.tv_nsec) return;
        ::usleep(1000);
    }
    FAIL() << "the status-change time never moved";
}

// A source rewritten while a run reads it, at the same length and with its
// modification time put back (the change is made from the run's own
// progress report, between two pages): the row fails, the outputs it wrote
// are removed (a file it never wrote stays), and a merge destination is not
// written (the file already there stays).
TEST_F(RealDocuments, ASourceRewrittenDuringTheRunLeavesNoOutputThatLooksComplete)
{
    const std::string src = dir.file("in/changing.pdf");
    folio_test::write_file(src, folio_test::read_file(three));
    struct stat at_start {};
    ASSERT_EQ(::stat(src.c_str(), &at_start), 0);
    int reports = 0;
    sink.on_file = [&](const FileProgressReport&) {
        if (++reports == 2) rewrite_hiding_it(src, at_start);   // after page 1 was written
    };
    ::mkdir(dir.file("out").c_str(), 0755);
    folio_test::write_file(dir.file("out/c00004.pdf"), "earlier");
    JobList split(ListKind::Split);
    JobRow r;
    r.source = src;
    r.params = "Into Single Page";
    r.dest = dir.file("out/");
    r.base = "c";
    split.Append(r);
    {
        ListRun run(ListKind::Split, env());
        ASSERT_EQ(run.PressStart(split), ListRun::Press::Started);
        sink.WaitEnds(1);
        run.ApplyRunEnd(sink.ends[0], nullptr);
    }
    EXPECT_EQ(sink.ends[0].failed_rows, 1);
    for (const char* f : {"out/c00001.pdf", "out/c00002.pdf", "out/c00003.pdf"})
        EXPECT_FALSE(folio_test::file_exists(dir.file(f))) << f;
    EXPECT_EQ(folio_test::read_file(dir.file("out/c00004.pdf")), "earlier");
    std::string log = folio_test::read_file(dir.file("Result.log"));
    EXPECT_NE(log.find("Result= Error\r\nDetail= Page 2 could not be copied from the source: the source changed "
                       "while it was read. The source file changed while it was read; the 1 output file(s) this "
                       "job had written were removed.\r\n"),
              std::string::npos)
        << log;

    // A merge of it and another source into a destination that holds a file.
    ASSERT_EQ(::stat(src.c_str(), &at_start), 0);
    reports = 0;
    const std::string dest = dir.file("out/m.pdf");
    folio_test::write_file(dest, folio_test::read_file(sample));
    JobList merge(ListKind::Merge);
    for (const std::string& s : {src, sample}) {
        JobRow m;
        m.source = s;
        m.params = "All Pages";
        m.dest = dest;
        merge.Append(m);
    }
    {
        ListRun run(ListKind::Merge, env());
        ASSERT_EQ(run.PressStart(merge), ListRun::Press::Started);
        sink.WaitEnds(2);
        run.ApplyRunEnd(sink.ends[1], nullptr);
    }
    EXPECT_EQ(sink.ends[1].failed_rows, 2);
    EXPECT_EQ(folio_test::read_file(dest), folio_test::read_file(sample));
    log = folio_test::read_file(dir.file("Result.log"));
    EXPECT_NE(log.find("Input= " + src +
                       " ...Error:Page 2 could not be copied from the source: the source changed while it was "
                       "read.\r\nInput= " + sample + " ...Error:Not merged: another source file of this merge changed while it was "
                       "read.\r\nOutput= " + dest +
                       " ...Error:A source file changed while it was read, so the output file was not "
                       "written.\r\n\r\n"),
              std::string::npos)
        << log;
}

}  // namespace

namespace {

// A five-page source whose page 1 cannot be copied (its contents are
// nowhere in the file), the font every page uses first met on it.  The
// split leaves no file for page 1 and whole files for pages 2 to 5; a merge
// of good, damaged and good rows holds only whole pages, each with its
// text; both rows fail, in the log and in the end-of-run report.
TEST_F(RealDocuments, APageThatCannotBeCopiedSpoilsNoOtherPage)
{
    damaged_test::Source s = damaged_test::Source::five_pages();
    s.header[damaged_test::contents_obj(1)] = std::to_string(damaged_test::contents_obj(1)) + " 0 ob";
    const std::string bad = dir.file("in/bad.pdf");
    folio_test::write_file(bad, s.write());
    const std::string damaged = "page 1 of the source cannot be read whole (the file is damaged).";

    JobList split(ListKind::Split);
    JobRow r;
    r.source = bad;
    r.params = "Into Single Page";
    r.dest = dir.file("out/");
    r.base = "p";
    split.Append(r);
    {
        ListRun run(ListKind::Split, env());
        ASSERT_EQ(run.PressStart(split), ListRun::Press::Started);
        sink.WaitEnds(1);
        run.ApplyRunEnd(sink.ends[0], nullptr);
    }
    EXPECT_EQ(sink.ends[0].failed_rows, 1);
    EXPECT_NE(RunEndNotice(sink.ends[0]).find("1 of 1 row failed."), std::string::npos);
    EXPECT_FALSE(folio_test::file_exists(dir.file("out/p00001.pdf")));
    for (int p = 2; p <= 5; ++p) {
        const std::string name = dir.file("out/p0000" + std::to_string(p) + ".pdf");
        check_pdf(name, 1);
        EXPECT_EQ(folio_test::page_text(name, 1), "Page " + std::to_string(p) + "\n\n\f") << name;
    }
    std::vector<PlatFolderEntry> entries;
    ASSERT_TRUE(plat_list_folder(dir.file("out"), &entries));
    EXPECT_EQ(entries.size(), 4u);   // no work file left either
    std::string log = folio_test::read_file(dir.file("Result.log"));
    EXPECT_NE(log.find("Result= Error\r\nDetail= Page 1 could not be copied from the source: " + damaged +
                       " The output file " + dir.file("out/p00001.pdf") + " was not written.\r\n\r\n"),
              std::string::npos)
        << log;

    const std::string dest = dir.file("merged.pdf");
    JobList merge(ListKind::Merge);
    for (const std::string& src : {three, bad, sample}) {
        JobRow m;
        m.source = src;
        m.params = "All Pages";
        m.dest = dest;
        merge.Append(m);
    }
    {
        ListRun run(ListKind::Merge, env());
        ASSERT_EQ(run.PressStart(merge), ListRun::Press::Started);
        sink.WaitEnds(2);
        run.ApplyRunEnd(sink.ends[1], nullptr);
    }
    EXPECT_EQ(sink.ends[1].failed_rows, 1);
    check_pdf(dest, 3 + 4 + 5);
    for (int p = 2; p <= 5; ++p)
        EXPECT_EQ(folio_test::page_text(dest, 3 + p - 1), "Page " + std::to_string(p) + "\n\n\f") << p;
    EXPECT_EQ(folio_test::page_text(dest, 8), folio_test::page_text(sample, 1));
    log = folio_test::read_file(dir.file("Result.log"));
    EXPECT_NE(log.find("Input= " + three + "\r\nInput= " + bad +
                       " ...Error:1 page(s) could not be copied from the source and were left out of the output "
                       "file. Reason: " + damaged + "\r\nInput= " + sample + "\r\nOutput= " + dest +
                       "\r\nFinish.\r\n\r\n"),
              std::string::npos)
        << log;
}

}  // namespace
