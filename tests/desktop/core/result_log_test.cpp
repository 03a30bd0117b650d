// Result-log records: exact texts, CR LF in the file, one block per run.
#include <gtest/gtest.h>

#include <thread>

#include "desktop/core/result_log.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace folio_desktop;

namespace {

TEST(ResultLog, TimeText)
{
    PlatTime t{};
    t.year = 2005;
    t.month = 3;
    t.day = 7;
    t.hour = 14;
    t.minute = 2;
    t.second = 9;
    EXPECT_EQ(LogTimeText(t), "03-07-2005 14:02:09");
}

// Positive codes (1 and 7 here) give "Result= OK"; 0 and each negative code shown map to a fixed
// Detail text, with -4 meaning a too-long folder and -9 the catch-all "Abnormity.".
TEST(ResultLog, SplitRecordsByCode)
{
    const std::string head = "[Split]\nTime= T\nInput= /d/r.pdf\nOutput= /d/r/r***.pdf\n";
    struct {
        int code;
        const char* tail;
    } cases[] = {
        {1, "Result= OK\n\n"},
        {7, "Result= OK\n\n"},
        {0, "Result= Error\nDetail= Parameter error.\n\n"},
        {-1, "Result= Error\nDetail= Open the PDF file failed.\n\n"},
        {-2, "Result= Error\nDetail= Encrypted PDF file.\n\n"},
        {-3, "Result= Error\nDetail= Version incompatibly.\n\n"},
        {-4, "Result= Error\nDetail= The folder is too longer.\n\n"},
        {-9, "Result= Error\nDetail= Abnormity.\n\n"},
    };
    for (auto& c : cases)
        EXPECT_EQ(SplitRecord("T", "/d/r.pdf", "/d/r/r***.pdf", c.code), head + c.tail) << c.code;
    // A detail text passed in takes the place of the code's fixed text on an error, and adds a
    // Detail line after "Result= OK" on a success.
    EXPECT_EQ(SplitRecord("T", "/d/r.pdf", "/d/r/r***.pdf", -5, "Why."),
              head + "Result= Error\nDetail= Why.\n\n");
    EXPECT_EQ(SplitRecord("T", "/d/r.pdf", "/d/r/r***.pdf", 1, "Note."), head + "Result= OK\nDetail= Note.\n\n");
}

TEST(ResultLog, OutputTextFallsBackToSource)
{
    // "***.pdf" is appended to the destination prefix; an empty prefix falls back to the source
    // path itself, so "/in/a.pdf" gives "/in/a.pdf***.pdf".
    EXPECT_EQ(SplitOutputText("/out/book", "/in/a.pdf"), "/out/book***.pdf");
    EXPECT_EQ(SplitOutputText("", "/in/a.pdf"), "/in/a.pdf***.pdf");
}

TEST(ResultLog, MergeRecords)
{
    EXPECT_EQ(MergeHeaderRecord("T"), "[Merge]\nTime= T\n");
    struct {
        int code;
        const char* want;
    } cases[] = {
        {1, "Input= /a.pdf\n"},
        {0, "Input= /a.pdf ...Error:Parameter error.\n"},
        {-1, "Input= /a.pdf ...Error:Open the PDF file failed.\n"},
        {-2, "Input= /a.pdf ...Error:Encrypted PDF file.\n"},
        {-3, "Input= /a.pdf ...Error:Version incompatibly.\n"},
        {-4, "Input= /a.pdf ...Error:Abnormity.\n"},
    };
    // Merge inputs use their own table: here -4 means "Abnormity.", not the folder text it means
    // for a split.
    for (auto& c : cases) EXPECT_EQ(MergeInputRecord("/a.pdf", c.code), c.want) << c.code;
    EXPECT_EQ(MergeFooterRecord("/m.pdf"), "Output= /m.pdf\nFinish.\n\n");
    // With an error text the footer ends in "...Error:" and that text, and the "Finish." line is
    // dropped.
    EXPECT_EQ(MergeFooterRecord("/m.pdf", "Create the PDF file failed."),
              "Output= /m.pdf ...Error:Create the PDF file failed.\n\n");
}

TEST(ResultLog, PercentTextsAreNotFormats)
{
    // The paths hold printf conversions such as "%s" and "%n"; they must come through unchanged,
    // so the records cannot be built by passing paths as format strings.
    std::string r = SplitRecord("T", "/d/%s%d%n.pdf", "/o/%s***.pdf", 1);
    EXPECT_NE(r.find("Input= /d/%s%d%n.pdf\n"), std::string::npos);
    EXPECT_NE(r.find("Output= /o/%s***.pdf\n"), std::string::npos);
}

TEST(ResultLog, FileGetsCrLfAndBlocksAppend)
{
    folio_test::TempDir dir;
    std::string log = dir.file("Result.log");
    ASSERT_TRUE(AppendResultLog(log, {MergeHeaderRecord("T"), MergeInputRecord("/a.pdf", 1),
                                      MergeFooterRecord("/m.pdf")}));
    ASSERT_TRUE(AppendResultLog(log, {}));  // nothing: the file is not touched
    ASSERT_TRUE(AppendResultLog(log, {SplitRecord("T", "/x.pdf", "/x***.pdf", -1)}));
    // Every "\n" of a record is written as "\r\n", and each call adds its block after the one
    // before.
    EXPECT_EQ(folio_test::read_file(log),
              "[Merge]\r\nTime= T\r\nInput= /a.pdf\r\nOutput= /m.pdf\r\nFinish.\r\n\r\n"
              "[Split]\r\nTime= T\r\nInput= /x.pdf\r\nOutput= /x***.pdf\r\n"
              "Result= Error\r\nDetail= Open the PDF file failed.\r\n\r\n");
}

TEST(ResultLog, NoRecordsNoFileAndUnwritableIsReported)
{
    folio_test::TempDir dir;
    std::string log = dir.file("Result.log");
    EXPECT_TRUE(AppendResultLog(log, {}));
    EXPECT_FALSE(folio_test::file_exists(log));
    std::string error;
    // A log whose folder does not exist makes the append return false and fill in the error text.
    EXPECT_FALSE(AppendResultLog(dir.file("missing/Result.log"), {"x\n"}, &error));
    EXPECT_FALSE(error.empty());
}

// The log lies where others may write: a link planted under its name, to
// a file or to nothing yet, is never followed; the refusal says why.
TEST(ResultLog, NeverAppendedThroughALink)
{
    folio_test::TempDir dir;
    const std::string log = dir.file("Result.log");
    const std::string precious = dir.file("precious.txt");
    // A link to an existing file and a dangling link must both be refused with the same message,
    // and neither target may be written or created.
    for (bool target_exists : {true, false}) {
        SCOPED_TRACE(target_exists ? "link to a file" : "dangling link");
        ::unlink(precious.c_str());
        ::unlink(log.c_str());
        if (target_exists) folio_test::write_file(precious, "precious user data\n");
        ASSERT_EQ(::symlink(precious.c_str(), log.c_str()), 0);
        std::string error;
        EXPECT_FALSE(AppendResultLog(log, {SplitRecord("T", "/in.pdf", "/out***.pdf", 1)}, &error));
        EXPECT_EQ(error, "The result log was not written: " + log +
                             ": is a symbolic link; the log is not written through links");
        if (target_exists) {
            EXPECT_EQ(folio_test::read_file(precious), "precious user data\n");
        } else {
            EXPECT_FALSE(folio_test::file_exists(precious));
        }
    }
}

TEST(ResultLog, TwoRunsEndingTogetherWriteWholeBlocks)
{
    folio_test::TempDir dir;
    std::string log = dir.file("Result.log");
    // Each block is many records; with interleaving the "A" and "B" lines
    // would mix.
    std::vector<std::string> a, b;
    // 500 lines per block and 20 appends per thread make blocks large enough that two unserialised
    // writes would likely interleave.
    for (int i = 0; i < 500; ++i) {
        a.push_back("A" + std::to_string(i) + "\n");
        b.push_back("B" + std::to_string(i) + "\n");
    }
    std::thread ta([&] {
        for (int k = 0; k < 20; ++k) AppendResultLog(log, a);
    });
    std::thread tb([&] {
        for (int k = 0; k < 20; ++k) AppendResultLog(log, b);
    });
    ta.join();
    tb.join();
    std::string text = folio_test::read_file(log);
    // The file form of a block is built the same way as the append builds it, so the scan compares
    // like with like.
    std::string blockA = ResultLogBytes(a), blockB = ResultLogBytes(b);
    size_t pos = 0;
    int na = 0, nb = 0;
    // The text is consumed one whole block at a time; a mixed block fails at its first byte, and
    // the two counts of 20 show that no block was lost.
    while (pos < text.size()) {
        if (text.compare(pos, blockA.size(), blockA) == 0) {
            ++na;
            pos += blockA.size();
        } else if (text.compare(pos, blockB.size(), blockB) == 0) {
            ++nb;
            pos += blockB.size();
        } else {
            FAIL() << "a block is broken at byte " << pos;
        }
    }
    EXPECT_EQ(na, 20);
    EXPECT_EQ(nb, 20);
}

}  // namespace
