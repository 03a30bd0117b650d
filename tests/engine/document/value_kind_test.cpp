// The document class writes each copied value with its kind: a real keeps
// its decimal point (readers skip a real where a character code belongs, so
// "2." written back as "2" would become a code), an integer too large for
// the integer kind stays an integer, both on page import and when a page
// of an opened source is written again by an overlay's update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/zorvo_document.h"
#include "engine/filelayer/array.h"
#include "engine/filelayer/catalog.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/pdfdoc.h"
#include "engine/filelayer/xref.h"
#include "support/test_support.h"
#include "tests/engine/document/draw_test_util.h"

using namespace folio_test;

namespace {

// Numbers as a source writes them, and what they are.
struct NumberCase {
    const char* text;
    bool real;
    double value;
};
const NumberCase kNumbers[] = {
    {"2.", true, 2.0},           {".0", true, 0.0},          {"0.", true, 0.0},
    {"-0.", true, 0.0},          {"-.0", true, 0.0},         {"+3.", true, 3.0},
    {"2", false, 2.0},           {"-7", false, -7.0},        {"0.1", true, 0.1},
    {"612.000", true, 612.0},    {"0.0000001", true, 1e-7},  {"123456789012345678901.5", true, 123456789012345678901.5},
    {"100000000000000000000.", true, 1e20},
    // Too large for the integer kind: read as a real, written back as the
    // integer it is.
    {"3000000000", false, 3e9},  {"-3000000000", false, -3e9},
};

std::string numbers_array() {
    std::string a = "[";
    for (const auto& n : kNumbers) a += std::string(" ") + n.text;
    return a + " ]";
}

// Checks that the page's /Nums array in the file at `path` holds the
// numbers of kNumbers with their kinds and values.
void expect_numbers(const std::string& path, int page) {
    ZorvoPdfDocument in(0);
    ASSERT_EQ(in.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
    PDFDoc* doc = in.XpdfDocument();
    Page* pg = doc->getCatalog()->getPage(page);
    ASSERT_NE(pg, nullptr);
    Object dict, nums;
    doc->getXRef()->fetch(pg->getRef().num, pg->getRef().gen, &dict);
    ASSERT_TRUE(dict.isDict());
    dict.dictLookup("Nums", &nums);
    ASSERT_TRUE(nums.isArray());
    ASSERT_EQ(nums.arrayGetLength(), static_cast<int>(std::size(kNumbers)));
    for (int i = 0; i < nums.arrayGetLength(); ++i) {
        const NumberCase& c = kNumbers[i];
        SCOPED_TRACE(c.text);
        Object v;
        nums.arrayGet(i, &v);
        ASSERT_TRUE(v.isNum());
        // Large integers come back through the real kind, as they went in.
        const bool written_real = v.isReal() && !v.isRealWrittenWhole();
        EXPECT_EQ(written_real, c.real);
        EXPECT_EQ(v.getNum(), c.value);
    }
}

}  // namespace

TEST(DocumentValueKind, NumbersAreCopiedWithTheirKind) {
    if (!have_program("qpdf")) GTEST_SKIP() << "qpdf is needed";
    TempDir dir;
    const std::string content = "BT /F1 12 Tf 20 20 Td (Kinds) Tj ET";
    const std::string source = dir.file("source.pdf");
    write_file(source, classic_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 /MediaBox [ 0 0 200. 100 ] >>",
                                    "<< /Type /Page /Parent 2 0 R /Nums " + numbers_array() +
                                        " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                                    "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                        "\nendstream",
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Widths [ 500. 250 ] >>"},
                                   " /Root 1 0 R "));
    const std::string out = dir.file("out.pdf");
    {
        ZorvoPdfDocument in(0), o(0);
        ASSERT_EQ(in.OpenInput(source.c_str(), nullptr, nullptr, 0), 1);
        ASSERT_EQ(o.CreateOutput(out.c_str()), 1);
        ASSERT_EQ(o.AddPage(in.GetPage(1), -1, -1), 1);
        o.Close();
    }
    std::string msg;
    EXPECT_TRUE(qpdf_check(out, &msg)) << msg;
    expect_numbers(out, 1);
    const std::string bytes = read_file(out);
    EXPECT_NE(bytes.find("/Widths [ 500.0 250 ]"), std::string::npos);
    // The inherited box is written as numbers, as before.
    EXPECT_NE(bytes.find("/MediaBox [ 0 0 200 100 ]"), std::string::npos);
}

// An overlay writes the page object again in the source's update.
TEST(DocumentValueKind, NumbersOfAPageWrittenAgainByAnUpdateKeepTheirKind) {
    if (!have_program("qpdf")) GTEST_SKIP() << "qpdf is needed";
    TempDir dir;
    const std::string content = "BT /F1 12 Tf 20 20 Td (Kinds) Tj ET";
    const std::string path = dir.file("source.pdf");
    write_file(path, classic_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 100 ] /Nums " + numbers_array() +
                                      " /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                                  "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                      "\nendstream",
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                                 " /Root 1 0 R "));
    {
        ZorvoPdfDocument doc(0);
        ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
        ZorvoPdfPage page;
        draw_test::add_text(&page, "NEWWORD", 20, 50, 12);
        ASSERT_EQ(doc.AddPage(&page, 1, 1), 1);
        doc.Close();
        ASSERT_EQ(doc.LastCloseResult(), 1);
    }
    std::string msg;
    EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
    expect_numbers(path, 1);
}

// A font whose /Differences holds reals where codes belong: readers skip
// them, so the names after them keep counting from the code before.  The
// copy shows the text the source shows.
TEST(DocumentValueKind, RealsInDifferencesStayRealsAndTheTextIsTheSources) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    for (const char* real : {"2.", ".0", "0.", "-0.", "102.0"}) {
        SCOPED_TRACE(real);
        TempDir dir;
        const std::string content = "BT /F1 20 Tf 20 50 Td (Leaf 1) Tj ET";
        const std::string source = dir.file("source.pdf");
        write_file(source,
                   classic_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 /MediaBox [ 0 0 250 150 ] >>",
                                "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> "
                                "/Contents 4 0 R >>",
                                "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                    "\nendstream",
                                "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Type /Encoding "
                                "/BaseEncoding /WinAnsiEncoding /Differences [ 101 /e " +
                                    std::string(real) + " /o ] >> >>"},
                               " /Root 1 0 R "));
        const std::string want = page_text(source, 1);
        ASSERT_NE(want.find("Leao 1"), std::string::npos) << want;
        const std::string out = dir.file("out.pdf");
        {
            ZorvoPdfDocument in(0), o(0);
            ASSERT_EQ(in.OpenInput(source.c_str(), nullptr, nullptr, 0), 1);
            ASSERT_EQ(o.CreateOutput(out.c_str()), 1);
            ASSERT_EQ(o.AddPage(in.GetPage(1), -1, -1), 1);
            o.Close();
        }
        std::string msg;
        EXPECT_TRUE(qpdf_check(out, &msg)) << msg;
        EXPECT_EQ(page_text(out, 1), want);
    }
}
