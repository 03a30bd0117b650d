// The document class on objects whose shape misleads: a page-tree node
// whose /Kids does not read as an array (its "[" lost, the key misspelt or
// deleted) was read as a blank page and the pages under it left out, so
// every later page was written under another page's number; a content
// stream whose dictionary's keys and values do not pair (its /Filter key or
// value lost, a keyword as the value) had its compressed data copied as
// plain content.  Now the open fails as damaged, or the page fails; sound
// and merely sloppy sources, in classic tables and cross-reference streams,
// give every page as before.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/document/damaged_source.h"
#include "engine/document/zorvo_document.h"
#include "support/cut_streams.h"
#include "support/test_support.h"

using namespace folio_test;
using damaged_test::contents_obj;
using damaged_test::Source;

namespace {

struct Copies {
    int open = 0;
    std::set<int> failed;            // pages AddPage refused, with a reason
    std::vector<std::string> texts;  // each split output's text, then each merged page's
};

// Splits every page of the source into an output of its own and merges the
// pages that were copied; every output is checked by qpdf.
Copies copy_pages(const std::string& bytes) {
    Copies c;
    TempDir dir;
    const std::string source = dir.file("source.pdf");
    write_file(source, bytes);
    ZorvoPdfDocument in(0);
    c.open = in.OpenInput(source.c_str(), nullptr, nullptr, 0);
    if (c.open != 1) {
        EXPECT_FALSE(in.LastDiagnostic().empty());
        return c;
    }
    const std::string merged = dir.file("merged.pdf");
    ZorvoPdfDocument all(0);
    EXPECT_EQ(all.CreateOutput(merged.c_str()), 1);
    for (int p = 1; p <= in.PageCount(); ++p) {
        const std::string path = dir.file("s" + std::to_string(p) + ".pdf");
        ZorvoPdfDocument out(0);
        EXPECT_EQ(out.CreateOutput(path.c_str()), 1);
        if (out.AddPage(in.GetPage(p), -1, -1) != 1) {
            EXPECT_FALSE(out.LastDiagnostic().empty()) << "page " << p;
            c.failed.insert(p);
            out.Abandon();
            EXPECT_EQ(all.AddPage(in.GetPage(p), -1, -1), 0) << "page " << p;
            continue;
        }
        out.Close();
        std::string message;
        EXPECT_TRUE(qpdf_check(path, &message)) << "page " << p << ": " << message;
        c.texts.push_back(cut_streams::trimmed(page_text(path, 1)));
        EXPECT_EQ(all.AddPage(in.GetPage(p), -1, -1), 1) << "page " << p;
    }
    all.Close();
    std::string message;
    EXPECT_TRUE(qpdf_check(merged, &message)) << "merge: " << message;
    for (int p = 1; p <= qpdf_npages(merged); ++p) c.texts.push_back(cut_streams::trimmed(page_text(merged, p)));
    return c;
}

// "Page 1" .. "Page 5" without page `failed`, split and then merged.
std::vector<std::string> texts_without(int failed) {
    std::vector<std::string> one;
    for (int k = 1; k <= 5; ++k)
        if (k != failed) one.push_back("Page " + std::to_string(k));
    std::vector<std::string> twice = one;
    twice.insert(twice.end(), one.begin(), one.end());
    return twice;
}

bool have_tools() { return have_program("qpdf") && have_program("pdftotext"); }

constexpr int kNode = 16;  // the node that holds pages 2 to 4

}  // namespace

// Pages 2 to 4 under a node of the root, whose /Kids or /Count is damaged.
// Where the node does not read as a node its pages are lost: the open fails
// rather than give page 5 as page 3.  A /Kids kept in an object of its own,
// and a /Count that is merely wrong where every kid reads, read as before.
TEST(DocumentShape, TreeNodeWhoseKidsIsNoArrayFailsTheOpen) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const struct {
        const char* name;
        const char* node;  // the node's entries after /Type and /Parent
        const char* root_count;
        bool opens;
    } cases[] = {
        {"whole", "/Kids [4 0 R 5 0 R 6 0 R] /Count 3", "5", true},
        {"its \"[\" lost: a reference, then stray tokens", "/Kids 4 0 R 5 0 R 6 0 R] /Count 3", "5", false},
        {"its \"[\" a number", "/Kids 0 4 0 R 5 0 R 6 0 R] /Count 3", "5", false},
        {"a reference to a page in place of the array", "/Kids 4 0 R /Count 3", "5", false},
        {"the key lost", "[4 0 R 5 0 R 6 0 R] /Count 3", "5", false},
        {"the key misspelt", "/Kidz [4 0 R 5 0 R 6 0 R] /Count 3", "5", false},
        {"the key misspelt and /Count lost", "/Kidz [4 0 R 5 0 R 6 0 R]", "5", false},
        {"the key and /Count lost", "[4 0 R 5 0 R 6 0 R]", "5", false},
        {"the array in an object of its own", "/Kids 17 0 R /Count 3", "5", true},
        {"its /Count wrong, every kid read", "/Kids [4 0 R 5 0 R 6 0 R] /Count 4", "5", true},
        {"the root's /Count above the pages, no damage", "/Kids [4 0 R 5 0 R 6 0 R] /Count 3", "6", true},
    };
    for (bool xs : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(xs ? "xref stream: " : "table: ") + c.name);
            Source s = Source::five_pages();
            s.xref_stream = xs;
            s.objs[damaged_test::kPages] =
                std::string("<< /Type /Pages /Kids [3 0 R 16 0 R 7 0 R] /Count ") + c.root_count + " >>";
            s.objs[kNode] = std::string("<< /Type /Pages /Parent 2 0 R ") + c.node + " >>";
            s.objs[17] = "[4 0 R 5 0 R 6 0 R]";
            const Copies r = copy_pages(s.write());
            if (!c.opens) {
                EXPECT_EQ(r.open, -1);
                continue;
            }
            ASSERT_EQ(r.open, 1);
            EXPECT_TRUE(r.failed.empty());
            EXPECT_EQ(r.texts, texts_without(0));
        }
    }
}

// Page 4's content compressed, its dictionary damaged.  A key that lost
// its value, a keyword as a value, or keys out of step with their values (a
// filter's name read as a key, a dictionary where a key belongs) fail the
// page: written as it reads, the compressed data would be the page's
// content.  A stray token among whole pairs, and an ordinary dictionary (the
// font) that lost a value, which every reader reads without it, keep their
// pages.
TEST(DocumentShape, StreamWhoseKeysAndValuesDoNotPairFailsItsPage) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::string data = cut_streams::deflated(damaged_test::content_text(4));
    const std::string len = std::to_string(data.size());
    const std::string helv = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica";
    const struct {
        std::string name;
        std::string dict;  // page 4's content dictionary
        std::string font;  // empty: the font as written
        int failed;
    } cases[] = {
        {"whole", "<< /Length " + len + " /Filter /FlateDecode >>", "", 0},
        {"whole, with parameters", "<< /Filter [/FlateDecode] /DecodeParms [null] /DL 99 /Length " + len + " >>", "",
         0},
        {"the filter's key lost", "<< /Length " + len + " /FlateDecode >>", "", 4},
        {"the filter's value lost", "<< /Length " + len + " /Filter >>", "", 4},
        {"the keyword stream as the filter", "<< /Length " + len + " /Filter stream >>", "", 4},
        {"a keyword as the filter", "<< /Length " + len + " /Filter Fl >>", "", 4},
        {"a keyword in the filter's array", "<< /Length " + len + " /Filter [stream] >>", "", 4},
        {"the filter's key lost, a key next", "<< /Length " + len + " /FlateDecode /DL 99 >>", "", 4},
        {"the filter's key lost, the parameters next",
         "<< /Length " + len + " /FlateDecode /DecodeParms << /Columns 1 >> >>", "", 4},
        {"a value lost in the parameters",
         "<< /Length " + len + " /Filter /FlateDecode /DecodeParms << /Predictor >> >>", "", 4},
        {"the filter's key lost, its name first", "<< /FlateDecode /Length " + len + " >>", "", 4},
        {"a stray number among whole pairs", "<< /Length " + len + " 7 /Filter /FlateDecode >>", "", 0},
        {"a stray number after the filter", "<< /Length " + len + " /Filter /FlateDecode 7 >>", "", 0},
        {"the font's value lost", "<< /Length " + len + " /Filter /FlateDecode >>", helv + " /Encoding >>", 0},
        {"a keyword as the font's value", "<< /Length " + len + " /Filter /FlateDecode >>", helv + " /Encoding Win >>",
         0},
    };
    for (bool xs : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(xs ? "xref stream: " : "table: ") + c.name);
            Source s = Source::five_pages();
            s.xref_stream = xs;
            s.objs[contents_obj(4)] = c.dict + "\nstream\n" + data + "\nendstream";
            if (!c.font.empty()) s.objs[damaged_test::kFont] = c.font;
            const Copies r = copy_pages(s.write());
            ASSERT_EQ(r.open, 1);
            EXPECT_EQ(r.failed, c.failed ? std::set<int>{c.failed} : std::set<int>{});
            EXPECT_EQ(r.texts, texts_without(c.failed));
        }
    }
}
