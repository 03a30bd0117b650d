// The document class on sources whose streams lose their end: a stream cut
// short inside its own object (its /Length runs past the next object's
// header) fails its page, which is taken back, while the other pages are
// copied whole; a stream whose /Length ends its data before the next object
// keeps its page; a stream whose dictionary or keyword "stream" is damaged
// fails its page; bytes cut out of an "endstream endobj" make the table be
// rebuilt, and the rebuild finds the objects after that stream (the font
// every page shares, the next page's content), so every page keeps its text.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/document/zorvo_document.h"
#include "support/cut_streams.h"
#include "support/test_support.h"

using namespace folio_test;
using cut_streams::Source;

namespace {

struct Copies {
    int open = 0;
    std::set<int> failed;             // pages AddPage refused
    std::vector<std::string> texts;   // text of each page copied, split and then merged
};

// Splits every page of the source into an output of its own, then merges
// the pages that were copied.  Every output is checked by qpdf.
Copies copy_pages(const std::string& bytes) {
    Copies c;
    TempDir dir;
    const std::string source = dir.file("source.pdf");
    write_file(source, bytes);
    ZorvoPdfDocument in(0);
    c.open = in.OpenInput(source.c_str(), nullptr, nullptr, 0);
    if (c.open != 1) return c;
    std::vector<int> copied;
    for (int p = 1; p <= in.PageCount(); ++p) {
        const std::string path = dir.file("s" + std::to_string(p) + ".pdf");
        ZorvoPdfDocument out(0);
        EXPECT_EQ(out.CreateOutput(path.c_str()), 1);
        if (out.AddPage(in.GetPage(p), -1, -1) != 1) {
            EXPECT_FALSE(out.LastDiagnostic().empty());
            c.failed.insert(p);
            out.Abandon();
            continue;
        }
        out.Close();
        copied.push_back(p);
        std::string message;
        EXPECT_TRUE(qpdf_check(path, &message)) << "page " << p << ": " << message;
        c.texts.push_back(cut_streams::trimmed(page_text(path, 1)));
    }
    const std::string merged = dir.file("merged.pdf");
    ZorvoPdfDocument all(0);
    EXPECT_EQ(all.CreateOutput(merged.c_str()), 1);
    // The failed page taken back leaves nothing in the merge.
    for (int p = 1; p <= in.PageCount(); ++p) EXPECT_EQ(all.AddPage(in.GetPage(p), -1, -1), c.failed.count(p) ? 0 : 1);
    all.Close();
    std::string message;
    EXPECT_TRUE(qpdf_check(merged, &message)) << "merge: " << message;
    for (int p = 1; p <= qpdf_npages(merged); ++p) c.texts.push_back(cut_streams::trimmed(page_text(merged, p)));
    return c;
}

std::vector<std::string> texts_without(int failed) {
    std::vector<std::string> one;
    for (int k = 1; k <= 5; ++k)
        if (k != failed) one.push_back(cut_streams::page_text(k));
    std::vector<std::string> twice = one;
    twice.insert(twice.end(), one.begin(), one.end());
    return twice;
}

bool have_tools() { return have_program("qpdf") && have_program("pdftotext"); }

}  // namespace

TEST(DocumentCutStream, DataThatRunsIntoTheNextObjectFailsItsPage) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    for (const auto& c : cut_streams::cut_short_cases()) {
        SCOPED_TRACE(c.name);
        const Copies r = copy_pages(c.source.pdf());
        ASSERT_EQ(r.open, 1);
        EXPECT_EQ(r.failed, std::set<int>{c.page});
        EXPECT_EQ(r.texts, texts_without(c.page));
    }
}

TEST(DocumentCutStream, DataThatLengthEndsBeforeTheNextObjectIsCopied) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    for (const auto& c : cut_streams::length_ends_cases()) {
        SCOPED_TRACE(c.name);
        const Copies r = copy_pages(c.source.pdf());
        ASSERT_EQ(r.open, 1);
        EXPECT_TRUE(r.failed.empty());
        EXPECT_EQ(r.texts, texts_without(0));
    }
}

// Page 2's content stream with its dictionary or its keyword "stream"
// damaged (bytes changed in place, so the table stays right): the object
// no longer reads as a stream, and written as a plain dictionary it would
// leave the page without content.  The page fails; the others are copied.
// A stray byte in the dictionary that leaves the stream readable keeps the
// page.
TEST(DocumentCutStream, StreamWhoseDictionaryOrKeywordIsDamagedFailsItsPage) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const struct {
        const char* name;
        const char* from;
        const char* to;
        int failed;
    } cases[] = {
        {"a string opened in the dictionary takes in the keyword", "<< /Length", "<< (Length", 2},
        {"keyword misspelt", ">>\nstream\n", ">>\nstrexm\n", 2},
        {"keyword run into the data", ">>\nstream\n", ">>\nstreamX", 2},
        {"keyword run into the dictionary's close", ">>\nstream\n", ">>stream0\n", 2},
        {"a stray byte before the dictionary's close", " >>\nstream\n", "\x18>>\nstream\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = Source().pdf();
        const size_t at = bytes.find(c.from, bytes.find("\n9 0 obj\n"));
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::string(c.from).size(), std::string(c.to).size());
        bytes.replace(at, std::string(c.from).size(), c.to);
        const Copies r = copy_pages(bytes);
        ASSERT_EQ(r.open, 1);
        EXPECT_EQ(r.failed, c.failed ? std::set<int>{c.failed} : std::set<int>{});
        EXPECT_EQ(r.texts, texts_without(c.failed));
    }
}

// A few bytes cut out of one "endstream endobj": every later offset is off,
// the table is rebuilt, and the objects after the cut stream are found
// where they stand (before, they were taken for its data: the font and the
// next content were lost, and every page came out without text).
TEST(DocumentCutStream, RebuildAfterBytesCutFromEndstreamFindsTheObjectsAfterIt) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    Source font_after_first;  // the font right after page 1's content
    font_after_first.order = {1, 2, 3, 4, 5, 6, 7, 8, 13, 9, 10, 11, 12};
    Source flate;
    flate.flate = true;
    const struct {
        const char* name;
        Source source;
        int object;
        size_t from, count;
    } cases[] = {
        {"\"ream\\n\" cut, the font next", font_after_first, 8, 5, 5},
        {"\"endst\" cut, the font next", font_after_first, 8, 0, 5},
        {"\"stream\\nend\" cut, page 2's content next", Source(), 8, 3, 9},
        {"end of \"endobj\" cut, the font next", Source(), 12, 12, 4},
        {"middle page's keywords cut", Source(), 10, 4, 6},
        {"compressed, \"ream\\n\" cut", flate, 9, 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = cut_streams::cut_from_endstream(c.source.pdf(), c.object, c.from, c.count);
        const Copies r = copy_pages(bytes);
        ASSERT_EQ(r.open, 1);
        EXPECT_TRUE(r.failed.empty());
        EXPECT_EQ(r.texts, texts_without(0));
    }
}
