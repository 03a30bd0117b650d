// End to end with the engine's document class: files added through the
// probe (one AES-encrypted with a password), split and merged by a list's
// run on its worker, outputs checked with qpdf and poppler, and the result
// log's records.
#include <gtest/gtest.h>

#include "desktop/core/adder.h"
#include "desktop/core/document_real.h"
#include "desktop/core/protected_store.h"
#include "desktop/core/run.h"
#include "fakes.h"
#include "platform/platform.h"
#include "platform/probe.h"
#include "support/test_support.h"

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
    EXPECT_NE(o.detail.find(dir.file("o/p2.pdf")), std::string::npos) << o.detail;
    check_pdf(dir.file("o/p1.pdf"), 1);
    check_pdf(dir.file("o/p3.pdf"), 1);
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
