// foliocli on sources with a literal string that does not close inside its
// own object: the string would take in the objects after it (and, at the
// end of the file, the table and the trailer).  Such an object is damage:
// the job fails as a damaged source and writes nothing.  A string that
// closes inside its object stays as it is, whatever lines it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "damaged_roads.h"
#include "support/test_support.h"

namespace {

using namespace damaged_roads;

// The five-page source (1 catalog, 2 page tree, 3 font, 4-8 pages, 9-13
// contents, 14-18 their lengths, 19 information) with an annotation on
// page 2 (object 20) whose /Contents is `note`, edits of the font and of
// page 3's dictionary, and `later` appended to page 4's content stream (a
// comment, so that the content still shows "Page 4"), and, with `after`,
// an object 21 that no page needs after the annotation, a stream whose
// data is `after`.
std::string source(const std::string& note, const std::string& font_rest = "",
                   const std::string& page3_rest = "", const std::string& later = "",
                   const std::string& after = "") {
    std::vector<std::string> o = five_page_objects("4 0 R 5 0 R 6 0 R 7 0 R 8 0 R", [&](int k, std::string page) {
        const size_t close = page.rfind(">>");
        if (k == 2) page.insert(close, "/Annots [20 0 R] ");
        if (k == 3) page.insert(close, page3_rest);
        return page;
    });
    o[2].insert(o[2].rfind(">>"), font_rest);
    if (!later.empty()) {
        std::string& content = o[11];  // object 12: page 4's content
        const size_t data_end = content.rfind("\nendstream");
        content.insert(data_end, "\n% " + later);
        std::string& length = o[16];  // object 17: its length
        length = std::to_string(std::stoi(length) + 3 + static_cast<int>(later.size()));
    }
    o.push_back("<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents " + note + " >>");
    if (!after.empty()) o.push_back("<< /Length " + std::to_string(after.size()) + " >>\nstream\n" + after + "\nendstream");
    return folio_test::classic_pdf(o, " /Root 1 0 R /Info 19 0 R");
}

TEST(OpenString, StringsThatDoNotCloseInsideTheirObjectFailTheJob) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::string sound = source("(a note)");
    const struct {
        const char* name;
        std::string pdf;
    } cases[] = {
        // The annotation is the last object: its string runs through the
        // table and the trailer to the end of the file.
        {"annotation string open to the end of the file", source("(a note and more")},
        // A ")" in a later object's data closes it, past that object's
        // header (and, for the font and the page, a comment of page 4's
        // content, past the headers of every object between).
        {"annotation string closed by a later object", source("(a note and more", "", "", "", "x)y")},
        {"font string open to the end of the file", source("(a note)", " /X (open")},
        {"font string closed by a later object", source("(a note)", " /X (open", "", ")")},
        {"page dictionary string closed by a later object", source("(a note)", "", "/X (open ", ")")},
        {"page dictionary string open to the end of the file", source("(a note)", "", "/X (open ")},
        // Two lines into the next object: its header begins a line as well.
        {"string open before a blank line and the next header", source("(a note)", " /X (open\n", "", ")")},
    };
    for (const auto& c : cases) expect_roads(c.name, c.pdf, true, sound, true);
}

TEST(OpenString, StringsThatCloseInsideTheirObjectAreCopied) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    // Lines inside a string that read as object headers -- of no object,
    // or of an object the table places elsewhere -- are the string's text.
    const struct {
        const char* name;
        std::string pdf;
    } cases[] = {
        {"a line like a header of object 5", source("(line one\n5 0 obj\nline two)")},
        {"a line like a header of object 20 and endobj", source("(one\n20 0 obj\n<< >>\nendobj\n21 0 obj\n)")},
        {"nested and escaped parentheses over lines", source("(a (b\n4 0 obj\n) \\) c\n9 0 obj)")},
        {"a font string holding a header line", source("(a note)", " /X (x\n3 0 obj\ny)")},
    };
    for (const auto& c : cases) expect_roads(c.name, c.pdf, false, "", true);
}

}  // namespace
