// The document class on objects whose dictionaries were read past stray
// tokens: whether such an object is a stream damaged out of shape is told
// from its own bytes alone, so the same object gives the same verdict
// wherever it stands in the file (before or after the content streams),
// and each object is read once per open source however many outputs copy
// it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/document/import_stream.h"
#include "engine/document/zorvo_document.h"
#include "support/test_support.h"

using namespace folio_test;

namespace {

// A classic file of the objects in the order given (number, text between
// "N 0 obj" and "endobj"), with an exact table.
std::string ordered_pdf(const std::vector<std::pair<int, std::string>>& objs) {
    std::string pdf = "%PDF-1.4\n";
    std::map<int, size_t> at;
    int top = 0;
    for (const auto& [n, text] : objs) {
        at[n] = pdf.size();
        pdf += std::to_string(n) + " 0 obj\n" + text + "\nendobj\n";
        top = std::max(top, n);
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(top + 1) + "\n0000000000 65535 f \n";
    for (int n = 1; n <= top; ++n) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at.count(n) ? at[n] : size_t(0));
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(top + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
    return pdf;
}

struct Split {
    int open = 0;
    int copied = 0;
    std::vector<std::string> texts;  // of the pages copied
    int64_t objects_read = 0;
    int64_t bytes_read = 0;
};

// Splits every page into an output of its own through the document class.
Split split(const std::string& bytes) {
    Split r;
    TempDir dir;
    const std::string source = dir.file("source.pdf");
    write_file(source, bytes);
    ZorvoPdfDocument in(0);
    r.open = in.OpenInput(source.c_str(), nullptr, nullptr, 0);
    if (r.open != 1) return r;
    for (int p = 1; p <= in.PageCount(); ++p) {
        const std::string path = dir.file("s" + std::to_string(p) + ".pdf");
        ZorvoPdfDocument out(0);
        EXPECT_EQ(out.CreateOutput(path.c_str()), 1);
        if (out.AddPage(in.GetPage(p), -1, -1) != 1) {
            out.Abandon();
            continue;
        }
        out.Close();
        ++r.copied;
        std::string message;
        EXPECT_TRUE(qpdf_check(path, &message)) << message;
        r.texts.push_back(page_text(path, 1));
    }
    EXPECT_NE(in.StreamMemo(), nullptr);
    if (in.StreamMemo()) {
        r.objects_read = in.StreamMemo()->objects_read;
        r.bytes_read = in.StreamMemo()->bytes_read;
    }
    return r;
}

}  // namespace

// One page whose font (object 4) is damaged in the way of each case, the
// font written before and after the page's content stream.  The verdict is
// the same in both orders: a font whose own bytes end at its "endobj" is
// copied, whatever stream follows it; one whose own bytes hold a stream's
// keywords (its "stream" damaged) fails the page in both.
TEST(DocumentStrayToken, VerdictDoesNotDependOnWhatFollowsTheObject) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::string content = "BT /F1 24 Tf 20 100 Td (Hello stray) Tj ET";
    const struct {
        const char* name;
        std::string font;
        bool copied;
    } cases[] = {
        {"a stray token, endobj whole", "<< /Type /Font /Subtype /Type1 junk /BaseFont /Helvetica >>", true},
        {"a stray token and a string that says stream",
         "<< /Type /Font /Subtype /Type1 junk /BaseFont /Helvetica /Note (a stream) >>", true},
        {"a stray token and a name that says stream",
         "<< /Type /Font /Subtype /Type1 junk /BaseFont /Helvetica /stream /endstream >>", true},
        {"a keyword after the dictionary", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> junk", true},
        {"damaged stream keyword and its data",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Length 10 >>\nstrexm\n0123456789\nendstream", false},
        {"keyword run into the data",
         "<< /Type /Font /Subtype /Type1 junk /BaseFont /Helvetica /Length 10 >>\nstreamX123456789\nendstream",
         false},
        {"a string opened in the dictionary takes in the keyword",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica (Length 10 >>\nstream\n0123456789\nendstream", false},
    };
    for (const auto& c : cases) {
        for (bool font_first : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (font_first ? ", font first" : ", font last"));
            std::vector<std::pair<int, std::string>> objs = {
                {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 4 0 R >> >> "
                    "/Contents 5 0 R >>"},
            };
            const std::pair<int, std::string> font{4, c.font};
            const std::pair<int, std::string> stream{
                5, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
            if (font_first) {
                objs.push_back(font);
                objs.push_back(stream);
            } else {
                objs.push_back(stream);
                objs.push_back(font);
            }
            const Split r = split(ordered_pdf(objs));
            ASSERT_EQ(r.open, 1);
            EXPECT_EQ(r.copied, c.copied ? 1 : 0);
            if (c.copied && r.texts.size() == 1) {
                EXPECT_NE(r.texts[0].find("Hello stray"), std::string::npos);
            }
        }
    }
}

// Many fonts with a stray token each, shared by every page, standing after
// the content streams (where a check that reads past an object's "endobj"
// runs on to the end of the file) or before them.  Splitting every page
// reads each font once, and no more of it than about its own bytes: the
// reading grows with the fonts, never with fonts times pages times the
// file.
TEST(DocumentStrayToken, EachDamagedObjectIsReadOncePerSourceAndOnlyItself) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    constexpr int kFonts = 120, kPages = 12;
    for (bool fonts_first : {false, true}) {
        SCOPED_TRACE(fonts_first ? "fonts first" : "fonts last");
        const int first_page = 4, first_content = first_page + kPages, first_font = first_content + kPages;
        std::vector<std::pair<int, std::string>> head, pages, fonts;
        std::string kids, names;
        for (int k = 0; k < kPages; ++k) kids += std::to_string(first_page + k) + " 0 R ";
        for (int i = 0; i < kFonts; ++i) names += "/F" + std::to_string(i + 1) + " " + std::to_string(first_font + i) + " 0 R ";
        head.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
        head.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>"});
        head.push_back({3, "<< /Font << " + names + ">> >>"});
        for (int k = 0; k < kPages; ++k) {
            pages.push_back({first_page + k, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 3 0 R "
                                             "/Contents " + std::to_string(first_content + k) + " 0 R >>"});
            std::string data = "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(k + 1) + ") Tj ET\n";
            for (int i = 0; i < 200; ++i) data += std::to_string(i) + " " + std::to_string(i) + " m 300 300 l S\n";
            pages.push_back({first_content + k,
                             "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"});
        }
        for (int i = 0; i < kFonts; ++i)
            fonts.push_back({first_font + i, "<< /Type /Font /Subtype /Type1 junk /BaseFont /Helvetica >>"});
        std::vector<std::pair<int, std::string>> objs = head;
        for (const auto& part : fonts_first ? std::vector{fonts, pages} : std::vector{pages, fonts})
            objs.insert(objs.end(), part.begin(), part.end());
        const std::string bytes = ordered_pdf(objs);
        const Split r = split(bytes);
        ASSERT_EQ(r.open, 1);
        EXPECT_EQ(r.copied, kPages);
        for (int k = 0; k < static_cast<int>(r.texts.size()); ++k)
            EXPECT_NE(r.texts[k].find("Page " + std::to_string(k + 1)), std::string::npos);
        EXPECT_EQ(r.objects_read, kFonts);
        // Each font is read in one small window.
        EXPECT_LE(r.bytes_read, int64_t(kFonts) * 512);
        EXPECT_LT(r.bytes_read, static_cast<int64_t>(bytes.size()));
    }
}
