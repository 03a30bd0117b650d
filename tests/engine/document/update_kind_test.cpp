// Drawing through the document class on a source whose pages hold or
// inherit attributes (/Resources, /MediaBox, /CropBox, /Rotate) of the
// wrong kind.  The update writes every page again below a new tree that
// carries no attributes, so each page takes what it shows by page import's
// rule: it keeps its text, size, crop box and rotation as poppler (and
// mutool, where installed) show them, whether it was drawn on or not.
// Where readers differ on a page, nothing is drawn, the reason names the
// page, and the file keeps its bytes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/document/zorvo_document.h"
#include "support/test_support.h"
#include "tests/engine/document/draw_test_util.h"
#include "tests/engine/document/inherited_tree.h"

using namespace folio_test;
using namespace inherited_tree;
using namespace draw_test;

namespace {

// What the readers show of every page of a file: its text, and its size,
// rotation and crop box; one run of pdftotext and of pdfinfo each.
struct Shown {
    std::vector<std::string> text, box;
};

Shown shown(const std::string& path) {
    Shown s;
    std::string all = run({"pdftotext", "-layout", path, "-"}).out;
    for (size_t from = 0, ff; (ff = all.find('\f', from)) != std::string::npos; from = ff + 1)
        s.text.push_back(all.substr(from, ff - from));
    const RunResult info = run({"pdfinfo", "-f", "1", "-l", "99", "-box", path});
    s.box.resize(s.text.size());
    std::istringstream in(info.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Page ", 0) != 0) continue;
        std::istringstream l(line.substr(5));
        size_t page = 0;
        std::string what;
        if (!(l >> page >> what) || page < 1 || page > s.box.size()) continue;
        if (what != "size:" && what != "rot:" && what != "CropBox:") continue;
        std::string rest, word;
        while (l >> word) rest += " " + word;
        s.box[page - 1] += what + rest + "; ";
    }
    return s;
}

enum class Draw { OnPage4, OnPage1, InsertFirst };

const char* name(Draw d) {
    return d == Draw::OnPage4 ? "drawn on page 4" : d == Draw::OnPage1 ? "drawn on page 1" : "a page inserted first";
}

struct Case {
    std::string what;
    std::string root, node, page;
    const char* refusal = nullptr;  // a part of the reason drawing is refused with; null: drawn
    bool root_resources = true;
};

void check(const Case& c, Draw how) {
    SCOPED_TRACE(c.what + ", " + name(how));
    TempDir dir;
    const std::string path = dir.file("source.pdf");
    const std::string original = tree(c.root, c.node, c.page, c.root_resources);
    write_file(path, original);
    const Shown before = shown(path);
    ASSERT_EQ(before.text.size(), 6u);

    ZorvoPdfDocument doc(0);
    ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
    ZorvoPdfPage page;
    page.Width(200);
    page.Height(100);
    add_text(&page, "MARK", 20, 20, 12);
    const int added = how == Draw::InsertFirst ? doc.AddPage(&page, 0, 1)
                                               : doc.AddPage(&page, 1, how == Draw::OnPage4 ? 4 : 1);
    const std::string why = doc.LastDiagnostic();
    doc.Close();
    if (c.refusal) {
        EXPECT_EQ(added, 0);
        EXPECT_NE(why.find("page 4 of the source"), std::string::npos) << why;
        EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
        EXPECT_TRUE(read_file(path) == original) << "the refused source was written to";
        return;
    }
    ASSERT_EQ(added, 1) << why;
    ASSERT_EQ(doc.LastCloseResult(), 1) << doc.LastDiagnostic();
    std::string msg;
    EXPECT_TRUE(qpdf_check(path, &msg)) << msg;

    const Shown after = shown(path);
    const size_t first = how == Draw::InsertFirst ? 1 : 0;
    ASSERT_EQ(after.text.size(), 6 + first);
    if (first) {
        EXPECT_NE(after.text[0].find("MARK"), std::string::npos);
    }
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE("source page " + std::to_string(i + 1));
        const std::string& text = after.text[i + first];
        if (c.root_resources) {
            EXPECT_NE(text.find("Leaf " + std::to_string(i + 1)), std::string::npos) << text;
        }
        const bool drawn = (how == Draw::OnPage4 && i == 3) || (how == Draw::OnPage1 && i == 0);
        EXPECT_EQ(text.find("MARK") != std::string::npos, drawn) << text;
        EXPECT_EQ(after.box[i + first], before.box[i]);
    }
    // Page 4 holds or inherits the value, page 5 may inherit it.
    if (have_program("mutool")) {
        for (int p : {4, 5}) {
            TempDir work;
            write_file(work.file("before.pdf"), original);
            EXPECT_EQ(mutool_size(path, p + static_cast<int>(first), work),
                      mutool_size(work.file("before.pdf"), p, work))
                << "page " << p;
        }
    }
}

}  // namespace

TEST(UpdateInheritedKind, PagesKeepWhatTheyShowOrTheDrawingIsRefused) {
    if (!have_program("qpdf") || !have_program("pdftotext") || !have_program("pdfinfo"))
        GTEST_SKIP() << "qpdf, pdftotext and pdfinfo are needed";
    const std::string crop = "/CropBox [10 10 200 140]";
    const std::vector<Case> cases = {
        // Right kinds: what the update always wrote.
        {"sound", "", "", ""},
        {"page: a box", "", "", "/MediaBox [0 0 120 90]"},
        {"node: /Rotate an integer object", "/Rotate 90", "/Rotate 12 0 R", ""},
        // A /Resources that is no dictionary: the nodes' are the page's.
        {"page: /Resources a stream", "", "", "/Resources 9 0 R"},
        {"page: /Resources an array", "", "", "/Resources [ 6 0 R ]"},
        {"page: /Resources a name", "", "", "/Resources /Foo"},
        {"page: /Resources an integer", "", "", "/Resources 7"},
        {"page: /Resources null", "", "", "/Resources null"},
        {"page: /Resources an object the file lacks", "", "", "/Resources 99 0 R"},
        {"node: /Resources a stream", "", "/Resources 9 0 R", ""},
        {"node: /Resources an array", "", "/Resources [ 6 0 R ]", ""},
        // Null, and wrong kinds where every reader gives what is above.
        {"page: /MediaBox null", "", "", "/MediaBox null"},
        {"node: /CropBox null", crop, "/CropBox null", ""},
        {"page: /Rotate null", "/Rotate 90", "", "/Rotate null"},
        {"node: /Rotate 90.0 under /Rotate 90", "/Rotate 90", "/Rotate 90.0", ""},
        {"page: /CropBox a dictionary, no crop box above", "", "", "/CropBox << >>"},
        {"page: /Rotate a string, no rotation above", "", "", "/Rotate (90)"},
        // Readers differ: the page cannot be written again as it shows.
        {"page: a box of three numbers", "", "", "/MediaBox [0 0 120]", "readers differ on the page's size"},
        {"node: a box that is a stream", "", "/MediaBox 9 0 R", "", "readers differ on the page's size"},
        {"page: a crop box that is an integer", crop, "", "/CropBox 7", "readers differ on what the page shows"},
        {"page: /Rotate 180.0 under /Rotate 90", "/Rotate 90", "", "/Rotate 180.0",
         "readers differ on the page's rotation"},
        // Resources of the wrong kind with none above: the page has none,
        // as with no entry, and is written so.
        {"page: /Resources an array, no node gives any", "", "", "/Resources [ 6 0 R ]", nullptr, false},
        {"page: /Resources a null object, no node gives any", "", "", "/Resources 15 0 R", nullptr, false},
    };
    for (const Case& c : cases)
        for (Draw how : {Draw::OnPage4, Draw::OnPage1, Draw::InsertFirst}) check(c, how);
}

// A page drawn on twice keeps the resources the first drawing merged in,
// and its own wrong-kind /Resources stays out.
TEST(UpdateInheritedKind, APageDrawnOnTwiceKeepsItsInheritedResources) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    TempDir dir;
    const std::string path = dir.file("source.pdf");
    write_file(path, tree("", "", "/Resources 9 0 R"));
    ZorvoPdfDocument doc(0);
    ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
    for (const char* word : {"FIRST", "SECOND"}) {
        ZorvoPdfPage page;
        add_text(&page, word, 20, word[0] == 'F' ? 20 : 60, 12);
        ASSERT_EQ(doc.AddPage(&page, 1, 4), 1) << doc.LastDiagnostic();
    }
    doc.Close();
    ASSERT_EQ(doc.LastCloseResult(), 1);
    std::string msg;
    EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
    const std::string text = page_text(path, 4);
    for (const char* word : {"Leaf 4", "FIRST", "SECOND"}) EXPECT_NE(text.find(word), std::string::npos) << text;
}
