// The document class on sources with a literal string that does not close
// inside its own object: read on, the string would take in the objects
// after it (and the table and trailer at the end of the file).  The page
// that needs such an object fails with its reason and nothing of the
// object is written; the other pages come out whole.  A string that closes
// inside its object stays as it is, whatever lines it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/damaged_source.h"
#include "engine/document/zorvo_document.h"
#include "support/test_support.h"

using namespace folio_test;
using damaged_test::page_obj;
using damaged_test::Source;

namespace {

// Object numbers added to the five-page source.
constexpr int kAnnot = 16, kFont2 = 17, kAfter = 18;

// The five pages with an annotation on page 2 whose /Contents is `note`, a
// second font on page 3 with `font_rest` in its dictionary, `page4_rest` in
// page 4's dictionary, and, with `after`, an object after all of them, a
// stream whose data is `after`.  `later` goes into page 5's content as a
// comment (after the objects of pages 1-4, before the added ones).
Source source(const std::string& note, const std::string& font_rest = "", const std::string& page4_rest = "",
              const std::string& later = "", const std::string& after = "") {
    Source s = Source::five_pages();
    std::string& p2 = s.objs[page_obj(2)];
    p2.insert(p2.rfind(">>"), "/Annots [16 0 R] ");
    std::string& p3 = s.objs[page_obj(3)];
    p3.replace(p3.find("/F1 13 0 R"), 10, "/F1 13 0 R /F2 17 0 R");
    std::string& p4 = s.objs[page_obj(4)];
    p4.insert(p4.rfind(">>"), page4_rest);
    if (!later.empty()) {
        std::string& c5 = s.objs[damaged_test::contents_obj(5)];
        const std::string data = damaged_test::content_text(5) + "\n% " + later;
        c5 = "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    }
    s.objs[kAnnot] = "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents " + note + " >>";
    s.objs[kFont2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier" + font_rest + " >>";
    if (!after.empty()) s.objs[kAfter] = "<< /Length " + std::to_string(after.size()) + " >>\nstream\n" + after + "\nendstream";
    return s;
}

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \n\f\r\t");
    const size_t b = s.find_last_not_of(" \n\f\r\t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Splits every page of the source and merges them; checks that page
// `failing` alone fails, with a reason (0: none fails), that the others
// show their text, and that no output holds a byte of `lost` (text of the
// damaged object).
void check(const std::string& what, const std::string& bytes, int failing, const std::string& lost) {
    SCOPED_TRACE(what);
    TempDir dir;
    const std::string in = dir.file("source.pdf");
    write_file(in, bytes);
    ZorvoPdfDocument src(0);
    ASSERT_EQ(src.OpenInput(in.c_str(), nullptr, nullptr, 0), 1) << src.LastDiagnostic();
    ASSERT_EQ(src.PageCount(), 5);
    const std::string merged = dir.file("merged.pdf");
    ZorvoPdfDocument all(0);
    ASSERT_EQ(all.CreateOutput(merged.c_str()), 1);
    std::vector<std::string> want, written;
    for (int p = 1; p <= 5; ++p) {
        const std::string path = dir.file("s" + std::to_string(p) + ".pdf");
        ZorvoPdfDocument out(0);
        ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
        const int added = out.AddPage(src.GetPage(p), -1, -1);
        EXPECT_EQ(all.AddPage(src.GetPage(p), -1, -1), added) << "page " << p;
        if (p == failing) {
            EXPECT_NE(added, 1) << "page " << p;
            EXPECT_FALSE(out.LastDiagnostic().empty()) << "page " << p;
            out.Abandon();
            continue;
        }
        ASSERT_EQ(added, 1) << "page " << p << ": " << out.LastDiagnostic();
        out.Close();
        want.push_back("Page " + std::to_string(p));
        written.push_back(path);
    }
    all.Close();
    written.push_back(merged);
    for (const std::string& f : written) {
        std::string message;
        EXPECT_TRUE(qpdf_check(f, &message)) << f << ": " << message;
        if (!lost.empty()) {
            EXPECT_EQ(read_file(f).find(lost), std::string::npos) << f;
        }
    }
    for (size_t i = 0; i + 1 < written.size(); ++i) EXPECT_EQ(trimmed(page_text(written[i], 1)), want[i]);
    EXPECT_EQ(qpdf_npages(merged), static_cast<int>(want.size()));
}

}  // namespace

TEST(DocumentOpenString, StringsThatDoNotCloseInsideTheirObjectFailTheirPage) {
    for (bool xs : {false, true}) {
        const std::string kind = xs ? "xref stream: " : "table: ";
        const struct {
            const char* what;
            Source s;
            int failing;
            const char* lost;
        } cases[] = {
            // The annotation and the font are the last objects but one: the
            // string runs into the next object, then (classic table) the
            // table and the trailer to the end of the file.
            {"annotation string open to the end", source("(a note and more"), 2, "and more"},
            // A ")" in a later object's data closes it, past that object's
            // header.
            {"annotation string closed by a later object", source("(a note and more", "", "", "", "x)y"), 2,
             "and more"},
            {"font string open to the end", source("(a note)", " /X (open font"), 3, "open font"},
            {"font string closed by a later object", source("(a note)", " /X (open font", "", "", "x)y"), 3,
             "open font"},
            // Page 4's string closed by a comment of page 5's content, past
            // the headers of the objects between.
            {"page dictionary string closed by a later object", source("(a note)", "", "/X (open page ", ")"), 4,
             "open page"},
            {"page dictionary string open to the end", source("(a note)", "", "/X (open page "), 4, "open page"},
        };
        for (const auto& c : cases) {
            Source s = c.s;
            s.xref_stream = xs;
            check(kind + c.what, s.write(), c.failing, c.lost);
        }
    }
}

TEST(DocumentOpenString, StringsThatCloseInsideTheirObjectAreCopied) {
    for (bool xs : {false, true}) {
        const std::string kind = xs ? "xref stream: " : "table: ";
        const struct {
            const char* what;
            Source s;
        } cases[] = {
            {"a line like a header of object 5", source("(line one\n5 0 obj\nline two)")},
            {"a line like a header of object 16 and endobj", source("(one\n16 0 obj\n<< >>\nendobj\n21 0 obj\n)")},
            {"nested and escaped parentheses over lines", source("(a (b\n4 0 obj\n) \\) c\n9 0 obj)")},
            {"a font string holding a header line", source("(a note)", " /X (x\n17 0 obj\ny)")},
        };
        for (const auto& c : cases) {
            Source s = c.s;
            s.xref_stream = xs;
            check(kind + c.what, s.write(), 0, "");
        }
    }
}
