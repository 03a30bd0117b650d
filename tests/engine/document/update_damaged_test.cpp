// Updates through the document class of sources whose page tree or trailer
// is damaged: a tree that names an object the file lacks is not drawn on,
// new objects never take a number the file's objects already name, and the
// update's trailer holds a well-formed /ID whose second element is a fresh
// digest.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/document/zorvo_document.h"
#include "engine/filelayer/pdfdoc.h"
#include "engine/filelayer/xref.h"
#include "tests/engine/document/draw_test_util.h"

using namespace folio_test;
using namespace draw_test;

namespace {

// A one-page classic file: catalog 1, tree 2, page 3, contents 4, info 5,
// then `extra` objects from 6 on.
std::string one_page(const std::string& kids, const std::string& page_rest = "",
                     const std::vector<std::string>& extra = {}, const std::string& trailer = " /Root 1 0 R /Info 5 0 R ") {
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << >> /Contents 4 0 R" + page_rest + " >>",
        "<< /Length 0 >>\nstream\n\nendstream",
        "<< /Producer (test) >>",
    };
    objs.insert(objs.end(), extra.begin(), extra.end());
    return classic_pdf(objs, trailer);
}

// Draws a text on page 1 of the file through the document class; the
// result of AddPage (1 drawn, 0 refused) and the close's.
int draw_on_first_page(const std::string& path, int* close_result = nullptr) {
    ZorvoPdfDocument doc(0);
    if (doc.OpenInput(path.c_str(), nullptr, nullptr, 0) != 1) return -1;
    ZorvoPdfPage page;
    add_text(&page, "MARK", 20, 20, 12);
    const int drawn = doc.AddPage(&page, 1, 1);
    doc.Close();
    if (close_result) *close_result = doc.LastCloseResult();
    return drawn;
}

// The object numbers the update's cross-reference section lists.
std::vector<long> update_numbers(const std::string& after, size_t original) {
    std::vector<long> numbers;
    const std::string update = after.substr(original);
    const size_t t = update.rfind("trailer");
    const size_t x = t == std::string::npos ? t : update.rfind("xref", t);
    if (x == std::string::npos) return numbers;
    const std::string table = update.substr(x + 4, t - x - 4);
    const std::regex head(R"((\d+) (\d+)\r)");
    for (auto it = std::sregex_iterator(table.begin(), table.end(), head); it != std::sregex_iterator(); ++it) {
        const long first = std::stol((*it)[1]), count = std::stol((*it)[2]);
        for (long k = 0; k < count; ++k) numbers.push_back(first + k);
    }
    return numbers;
}

// True when the object model reads the file with its own cross-reference
// sections, without rebuilding them.
bool reads_without_rebuild(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    PDFDoc doc(f, nullptr, nullptr);
    return doc.isOk() && !doc.getXRef()->wasReconstructed();
}

}  // namespace

// A tree whose kid names an object the file does not hold is not drawn on:
// its update would carry that reference on.  The open refuses such a tree
// (a page the tree names is not in the file), or the drawing is refused;
// either way the file keeps its bytes.
TEST(DocumentUpdateDamaged, TreeNamingAMissingObjectIsNotDrawnOn) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a kid beyond the table", one_page("3 0 R 6 2 R")},
        {"a kid far beyond the table", one_page("3 0 R 4000 0 R")},
        {"a missing kid before a sound one", one_page("9 0 R 3 0 R")},
    };
    TempDir dir;
    const std::string path = dir.file("t.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.bytes);
        int closed = 0;
        const int drawn = draw_on_first_page(path, &closed);
        EXPECT_LE(drawn, 0);
        if (drawn == 0) {
            EXPECT_EQ(closed, 1);
        }
        EXPECT_EQ(read_file(path), c.bytes);
    }
}

// A tree that names a page in two places is not drawn on: the update would
// draw on both places at once.  The file keeps its bytes.
TEST(DocumentUpdateDamaged, PageNamedTwiceIsNotDrawnOn) {
    TempDir dir;
    const std::string path = dir.file("t.pdf");
    std::string twice = one_page("3 0 R 3 0 R");
    twice.replace(twice.find("/Count 1"), 8, "/Count 2");
    write_file(path, twice);
    int closed = 0;
    EXPECT_EQ(draw_on_first_page(path, &closed), 0);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(read_file(path), twice);
}

// References to objects the file lacks outside the page tree: the update
// numbers its new objects above every one of them, as far as the table a
// reader allocates for the updated file reaches (a number far beyond the
// file's size leaves the numbering where it was); the update reads back
// with its own sections either way.
TEST(DocumentUpdateDamaged, NewObjectsAreNumberedAboveEveryNumberTheFileNames) {
    const struct {
        const char* name;
        std::string bytes;
        long named;  // the new numbers are above it; 0: below 65536
    } cases[] = {
        {"an annotation of the page", one_page("3 0 R", " /Annots [7 0 R]"), 7},
        {"an array object", one_page("3 0 R", "", {"[/PDF /Text 12 0 R]"}), 12},
        {"an outline entry of an object no page names",
         one_page("3 0 R", "", {"<< /Type /Outlines /First 40 0 R /Count 1 >>", "<< /Dummy 8 1 R >>"}), 40},
        {"a number far beyond the file's size", one_page("3 0 R", " /Thumb 20000 0 R"), 20000},
        {"a number at the end of a small file's table", one_page("3 0 R", " /Thumb 65530 0 R"), 0},
    };
    TempDir dir;
    const std::string path = dir.file("t.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.bytes);
        int closed = 0;
        ASSERT_EQ(draw_on_first_page(path, &closed), 1);
        ASSERT_EQ(closed, 1);
        const std::string after = read_file(path);
        ASSERT_EQ(after.compare(0, c.bytes.size(), c.bytes), 0);
        bool added = false;
        for (long n : update_numbers(after, c.bytes.size())) {
            if (n <= 5) continue;
            added = true;
            if (c.named) {
                EXPECT_GT(n, c.named) << "a new object takes the number " << n;
            } else {
                EXPECT_LT(n, 65536) << "a new object takes the number " << n;
            }
        }
        EXPECT_TRUE(added);
        std::string msg;
        EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
        EXPECT_EQ(qpdf_npages(path), 1);
        EXPECT_TRUE(reads_without_rebuild(path));
    }
}

// The update's trailer: the source's first /ID element as a well-formed
// string (or a fresh digest), the second a fresh digest, never zeros and
// never the source's own second element.
TEST(DocumentUpdateDamaged, IdOfTheUpdateIsWellFormedWithAFreshSecondElement) {
    if (!have_program("qpdf")) GTEST_SKIP();
    const std::string digest = "digest";
    const struct {
        const char* name;
        std::string id;
        std::string first;
    } cases[] = {
        {"sound hexadecimal", "/ID [<0A0B0C0D><0E0F1011>]", "<0A0B0C0D>"},
        {"one element", "/ID [<0A0B0C0D>]", "<0A0B0C0D>"},
        {"a hex string that took in an object", "/ID [<8F0FFC91\x80\xCC 7 0 obj <</Length 3 0 R><0C0D>]", ""},
        {"a hex string of other letters", "/ID [<0A0BZZ><0C0D>]", ""},
        {"an odd count of digits", "/ID [<ABC><0C0D>]", "<ABC0>"},
        {"a literal with an unbalanced parenthesis", "/ID [(ab(c) <0C0D>]", ""},
        {"no element", "/ID []", digest},
        {"no array", "/ID <0A0B0C0D>", digest},
        {"no /ID", "", digest},
    };
    TempDir dir;
    const std::string path = dir.file("t.pdf");
    const std::regex id_entry(R"(/ID\[([\s\S]*)<([0-9A-F]{32})>\] >>)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = one_page("3 0 R", "", {}, " /Root 1 0 R /Info 5 0 R " + c.id + " ");
        write_file(path, before);
        const bool source_reads = run({"qpdf", "--check", path}).err.find("reconstruct") == std::string::npos;
        int closed = 0;
        const int drawn = draw_on_first_page(path, &closed);
        ASSERT_EQ(closed, 1);
        const std::string after = read_file(path);
        if (drawn != 1) {
            // A source the object model reads only by a rebuild is not drawn on.
            EXPECT_FALSE(source_reads);
            EXPECT_EQ(after, before);
            continue;
        }
        const std::string trailer = after.substr(after.rfind("trailer"));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(trailer, m, id_entry)) << trailer;
        const std::string first = m[1].str();
        if (c.first == digest) {
            EXPECT_TRUE(std::regex_match(first, std::regex("<[0-9A-F]{32}>"))) << first;
        } else if (!c.first.empty()) {
            EXPECT_EQ(first, c.first);
        } else {
            EXPECT_TRUE(std::regex_match(first, std::regex("<[0-9A-Fa-f]*>|\\((?:[^()\\\\]|\\\\.)*\\)"))) << first;
        }
        EXPECT_NE(m[2].str(), std::string(32, '0'));
        EXPECT_NE(m[2].str(), "0E0F1011");
        EXPECT_EQ(trailer.find("obj"), std::string::npos);
        const auto check = run({"qpdf", "--check", path});
        if (source_reads) {
            EXPECT_EQ(check.err.find("reconstruct"), std::string::npos) << check.err;
        }
        EXPECT_EQ(qpdf_npages(path), 1);
    }
}
