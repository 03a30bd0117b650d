// What a page inherits, read once: a value of the wrong kind that many
// nodes and pages name is judged once per source, and no further than its
// kind is known; what a node hands down is worked out once per node, as
// deep as the catalog reads the tree.  Counted in values judged, elements
// looked at and nodes walked, never timed.  Besides: a page whose /Parent
// names no node (null, object 0, an object the file does not hold) is
// copied where it needs nothing from above, and fails where readers that
// follow /Parent and readers that walk the tree would differ.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/import_attrs.h"
#include "engine/document/zorvo_document.h"
#include "support/test_support.h"

using namespace folio_test;

namespace {

std::string leaf_content(int k) {
    const std::string c = "BT /T 12 Tf 10 50 Td (Leaf " + std::to_string(k) + ") Tj ET";
    return "<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "\nendstream";
}

// `leaves` pages under a chain of `depth` nodes below the root (object 2,
// which gives the font and the box [0 0 250 120]); each node carries
// `node_entry`, and `page_entry` is added to every page.  Object 4 is
// `shared`, a value the entries may name.
std::string chain(int depth, int leaves, const std::string& node_entry, const std::string& page_entry,
                  const std::string& shared) {
    std::vector<std::string> objs;
    objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");  // 1
    objs.push_back("<< /Type /Pages /Kids [5 0 R] /Count " + std::to_string(leaves) +
                   " /MediaBox [0 0 250 120] /Resources << /Font << /T 3 0 R >> >> >>");  // 2
    objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");            // 3
    objs.push_back(shared);                                                               // 4
    const int first_node = 5, first_page = first_node + depth;
    for (int i = 0; i < depth; ++i) {
        const int parent = i == 0 ? 2 : first_node + i - 1;
        std::string kids;
        if (i + 1 < depth) {
            kids = std::to_string(first_node + i + 1) + " 0 R";
        } else {
            for (int k = 0; k < leaves; ++k) kids += std::to_string(first_page + 2 * k) + " 0 R ";
        }
        objs.push_back("<< /Type /Pages /Parent " + std::to_string(parent) + " 0 R /Kids [" + kids + "] /Count " +
                       std::to_string(leaves) + " " + node_entry + " >>");
    }
    for (int k = 0; k < leaves; ++k) {
        objs.push_back("<< /Type /Page /Parent " + std::to_string(first_node + depth - 1) + " 0 R /Contents " +
                       std::to_string(first_page + 2 * k + 1) + " 0 R " + page_entry + " >>");
        objs.push_back(leaf_content(k + 1));
    }
    return classic_pdf(objs, " /Root 1 0 R");
}

std::string numbers(int n, const std::string& first) {
    std::string s = "[" + first;
    for (int i = 4; i < n; ++i) s += " " + std::to_string(i % 997);
    return s + "]";
}

struct Copied {
    int added = 0;
    std::string why;
    ImportAttrWork work;
};

// Every page copied into one output; the output checked when any was.
Copied copy_all(const std::string& bytes, int pages, const TempDir& dir) {
    const std::string source = dir.file("source.pdf"), out = dir.file("out.pdf");
    write_file(source, bytes);
    Copied r;
    ZorvoPdfDocument in(0);
    EXPECT_EQ(in.OpenInput(source.c_str(), nullptr, nullptr, 0), 1);
    EXPECT_EQ(in.PageCount(), pages);
    ZorvoPdfDocument o(0);
    EXPECT_EQ(o.CreateOutput(out.c_str()), 1);
    for (int p = 1; p <= pages; ++p) {
        if (o.AddPage(in.GetPage(p), -1, -1)) {
            ++r.added;
        } else if (r.why.empty()) {
            r.why = o.LastDiagnostic();
        }
    }
    r.work = import_attr_work(in.XpdfDocument());
    if (r.added) {
        o.Close();
        std::string msg;
        EXPECT_TRUE(qpdf_check(out, &msg)) << msg;
    } else {
        o.Abandon();
    }
    return r;
}

}  // namespace

// A chain of nodes each naming one large value as an attribute: the value
// is judged once, its first elements only, and each node read once,
// whether the pages are copied or fail.
TEST(DocumentInheritedOnce, AValueManyNodesNameIsJudgedOnce) {
    if (!have_program("qpdf") || !have_program("pdfinfo")) GTEST_SKIP() << "qpdf and pdfinfo are needed";
    constexpr int kDepth = 30, kLeaves = 40, kElements = 20000;
    const std::string array = numbers(kElements, "0 0 250 120");
    const std::string other = numbers(kElements, "0 0 300 300");
    std::string dict = "<<";
    for (int i = 0; i < 5000; ++i) dict += " /K" + std::to_string(i) + " " + std::to_string(i);
    dict += " >>";
    struct Case {
        const char* what;
        std::string node_entry, shared;
        const char* failure;  // null: every page copied
    } const cases[] = {
        {"/MediaBox an array beginning with the root's box", "/MediaBox 4 0 R", array, nullptr},
        {"/Rotate an array", "/Rotate 4 0 R", array, nullptr},
        {"/Resources an array", "/Resources 4 0 R", array, nullptr},
        {"/CropBox an array beginning with the root's box", "/CropBox 4 0 R", array, nullptr},
        {"/MediaBox an array beginning with another box", "/MediaBox 4 0 R", other, "readers differ on the page's size"},
        {"/MediaBox a large dictionary", "/MediaBox 4 0 R", dict, "readers differ on the page's size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Copied r = copy_all(chain(kDepth, kLeaves, c.node_entry, "", c.shared), kLeaves, dir);
        if (c.failure) {
            EXPECT_EQ(r.added, 0);
            EXPECT_NE(r.why.find(c.failure), std::string::npos) << r.why;
        } else {
            EXPECT_EQ(r.added, kLeaves) << r.why;
            EXPECT_EQ(pdfinfo_field(dir.file("out.pdf"), "Page size"), "250 x 120 pts");
            EXPECT_NE(page_text(dir.file("out.pdf"), kLeaves).find("Leaf " + std::to_string(kLeaves)),
                      std::string::npos);
        }
        // Before, every page read the value again at every level above it
        // (40 x 30 judgements of 20,000 elements each).
        EXPECT_EQ(r.work.values_judged, 1);
        EXPECT_LE(r.work.elements_read, 5 + 4);  // its first five, and the root's box
        EXPECT_EQ(r.work.nodes_walked, kDepth + 1);  // and the root
    }
}

// The attributes are read as far as the tree is: a page far below the root
// whose own /Resources is of the wrong kind or null takes the root's, and
// a /Parent chain that goes round in a circle ends.
TEST(DocumentInheritedOnce, AttributesAreReadAsDeepAsTheTree) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    for (int depth : {280, 3000}) {
        for (const char* own : {"/Resources 7", "/Resources null", "/Resources 4 0 R", "/Resources [1 2]"}) {
            SCOPED_TRACE(std::to_string(depth) + " levels, " + own);
            TempDir dir;
            const Copied r = copy_all(chain(depth, 2, "", own, "null"), 2, dir);
            EXPECT_EQ(r.added, 2) << r.why;
            EXPECT_NE(page_text(dir.file("out.pdf"), 2).find("Leaf 2"), std::string::npos);
            EXPECT_EQ(r.work.nodes_walked, depth + 1);
        }
    }
    // The bottom node's /Parent names itself: the tree reads through
    // /Kids; the chain ends where it comes round.
    TempDir dir;
    std::string bytes = chain(3, 2, "/Rotate 4 0 R", "", "[1 2 3]");
    const size_t at = bytes.find("/Parent 6 0 R /Kids [8 0 R");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 13, "/Parent 7 0 R");  // the bottom node (7) names itself
    const Copied r = copy_all(bytes, 2, dir);
    EXPECT_EQ(r.added, 2) << r.why;
    EXPECT_LE(r.work.nodes_walked, 3);
}

// A page whose /Parent names no node is copied where it holds every
// attribute the tree hands down itself, and fails where it needs one: a
// reader that follows /Parent sees nothing above it.
TEST(DocumentInheritedOnce, APageWhoseParentNamesNoNodeIsCopiedWhereItNeedsNothingFromAbove) {
    if (!have_program("qpdf") || !have_program("pdftotext") || !have_program("pdfinfo"))
        GTEST_SKIP() << "qpdf, pdftotext and pdfinfo are needed";
    const char* const parents[][2] = {{"null", "/Parent null"},
                                      {"object 0", "/Parent 0 0 R"},
                                      {"an object the file lacks", "/Parent 99 0 R"},
                                      {"a null object", "/Parent 4 0 R"},
                                      {"no /Parent", ""}};
    const std::string own_all = "/MediaBox [0 0 200 100] /Resources << /Font << /T 3 0 R >> >>";
    struct Need {
        const char* what;
        std::string root_extra, page;
        bool copied;
    } const needs[] = {
        {"the page holds its box and resources", "", own_all, true},
        {"the page lacks resources", "", "/MediaBox [0 0 200 100]", false},
        {"the page lacks its box", "", "/Resources << /Font << /T 3 0 R >> >>", false},
        {"the page's resources are an array", "", "/MediaBox [0 0 200 100] /Resources [1]", false},
        {"the root rotates, the page does not say", "/Rotate 90", own_all, false},
        {"the root rotates, the page says 0", "/Rotate 90", own_all + " /Rotate 0", true},
    };
    for (const auto& parent : parents) {
        for (const Need& n : needs) {
            SCOPED_TRACE(std::string(parent[0]) + ": " + n.what);
            // Page 2 of three under one node; its own /Parent replaced.
            std::vector<std::string> objs = {
                "<< /Type /Catalog /Pages 2 0 R >>",
                "<< /Type /Pages /Kids [5 0 R] /Count 3 /MediaBox [0 0 250 120] /Resources << /Font << /T 3 0 R "
                ">> >> " +
                    n.root_extra + " >>",
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                "null",
                "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 8 0 R 10 0 R] /Count 3 >>"};
            for (int k = 1; k <= 3; ++k) {
                objs.push_back("<< /Type /Page " + std::string(k == 2 ? parent[1] : "/Parent 5 0 R") +
                               " /Contents " + std::to_string(6 + 2 * (k - 1) + 1) + " 0 R " +
                               (k == 2 ? n.page : "") + " >>");
                objs.push_back(leaf_content(k));
            }
            TempDir dir;
            const Copied r = copy_all(classic_pdf(objs, " /Root 1 0 R"), 3, dir);
            if (n.copied) {
                ASSERT_EQ(r.added, 3) << r.why;
                EXPECT_NE(page_text(dir.file("out.pdf"), 2).find("Leaf 2"), std::string::npos);
            } else {
                EXPECT_EQ(r.added, 2);
                EXPECT_NE(r.why.find("its /Parent names no page-tree node"), std::string::npos) << r.why;
            }
        }
    }
}
