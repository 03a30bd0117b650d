// The reader's page walk over an object that many pages share (their own
// resources, the resources a node passes down, a font dictionary): it is
// read once per source, whether it reads whole or not (900,000 "[" that
// never close were read again for each of 50 pages), and the resource-name
// counters come out as a page-by-page reading gives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/reader_fields.h"
#include "engine/reader/reader.h"
#include "support/reader_open.h"
#include "support/test_support.h"

using folio_test::TempDir;
using namespace reader_open;

namespace {

constexpr int kPages = 50;

// 50 pages "Page k" drawing with /F7 (object 4); object 3 is `shared`, and
// each page's dictionary holds `page_keys`, the root `root_keys`.
std::string fifty_pages(const std::string& shared, const std::string& page_keys, const std::string& root_keys) {
    std::vector<std::string> o = {"<< /Type /Catalog /Pages 2 0 R >>", "", shared,
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int k = 0; k < kPages; ++k) {
        const int page = 5 + 2 * k;
        kids += std::to_string(page) + " 0 R ";
        const std::string s = "BT /F7 20 Tf 20 100 Td (Page " + std::to_string(k + 1) + ") Tj ET";
        o.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + page_keys + " /Contents " +
                    std::to_string(page + 1) + " 0 R >>");
        o.push_back("<< /Length " + std::to_string(s.size()) + " >>\nstream\n" + s + "\nendstream");
    }
    o[1] = "<< /Type /Pages " + root_keys + " /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
    return folio_test::classic_pdf(o, " /Root 1 0 R");
}

TEST(SharedObjects, AnObjectManyPagesShareIsReadOncePerSource) {
    std::string spaced;  // 100,000 numbers "0 "
    for (int i = 0; i < 100000; ++i) spaced += "0 ";
    const std::string big_resources = "<< /Font << /F7 4 0 R >> /Filler [" + spaced + "] >>";
    const std::string open_resources = "<< /Font << /F7 4 0 R >> /Filler " + std::string(200000, '[') + " >>";
    const std::string big_font_map = "<< /F7 4 0 R /Filler [" + spaced + "] >>";
    const struct {
        const char* name;
        std::string pdf;
    } cases[] = {
        {"every page's own resources name it", fifty_pages(big_resources, "/Resources 3 0 R", "")},
        {"every page's own resources name it, and it never closes",
         fifty_pages(open_resources, "/Resources 3 0 R", "")},
        {"the root's resources name it", fifty_pages(big_resources, "", "/Resources 3 0 R")},
        {"every page's font dictionary is it", fifty_pages(big_font_map, "/Resources << /Font 3 0 R >>", "")},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.file("shared.pdf");
        folio_test::write_file(path, c.pdf);
        int result = 0;
        Doc doc = open_source(path, &result);
        ASSERT_EQ(result, 1);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->rd.page_count, kPages);
        EXPECT_EQ(doc->rd.font_counter, 8);
        // The pages' own bytes, and the shared object (200 KB) a few times:
        // fetched, and its names read; never once per page.
        EXPECT_LT(doc->rd.walk_bytes, 4 * 200000 + 200000) << doc->rd.walk_bytes;
    }
}

}  // namespace

namespace {

// A tree of `leaves` pages "Leaf k" under a chain of `levels` nodes below
// the root (which gives a 200 x 200 media box and the font), every node
// holding `node_keys` and every page `leaf_keys`: 1 catalog, 2 root, 3
// `shared`, 4 the font, then the nodes, then each page and its contents.
std::string box_tree(int levels, int leaves, const std::string& shared, const std::string& node_keys,
                     const std::string& leaf_keys) {
    std::vector<std::string> o = {"<< /Type /Catalog /Pages 2 0 R >>", "", shared,
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    const int first_node = 5, first_leaf = first_node + levels;
    std::string kids;
    for (int k = 0; k < leaves; ++k) kids += std::to_string(first_leaf + 2 * k) + " 0 R ";
    const std::string count = " /Count " + std::to_string(leaves);
    o[1] = "<< /Type /Pages /MediaBox [0 0 200 200] /Resources << /Font << /F7 4 0 R >> >> /Kids [" +
           (levels ? std::to_string(first_node) + " 0 R" : kids) + "]" + count + " >>";
    for (int l = 0; l < levels; ++l) {
        const std::string parent = std::to_string(l ? first_node + l - 1 : 2);
        const std::string below = l + 1 < levels ? std::to_string(first_node + l + 1) + " 0 R" : kids;
        o.push_back("<< /Type /Pages /Parent " + parent + " 0 R " + node_keys + " /Kids [" + below + "]" + count +
                    " >>");
    }
    const std::string parent = std::to_string(levels ? first_leaf - 1 : 2);
    for (int k = 0; k < leaves; ++k) {
        const int page = first_leaf + 2 * k;
        const std::string s = "BT /F7 20 Tf 20 100 Td (Leaf " + std::to_string(k + 1) + ") Tj ET";
        o.push_back("<< /Type /Page /Parent " + parent + " 0 R " + leaf_keys + " /Contents " +
                    std::to_string(page + 1) + " 0 R >>");
        o.push_back("<< /Length " + std::to_string(s.size()) + " >>\nstream\n" + s + "\nendstream");
    }
    return folio_test::classic_pdf(o, " /Root 1 0 R");
}

// An array of 100,000 numbers (200 KB) that begins with `first`.
std::string long_array(const std::string& first) {
    std::string a = "[" + first;
    for (int i = 0; i < 100000; ++i) a += " 0";
    return a + "]";
}

}  // namespace

// A box or /Rotate that many nodes or pages name through one reference is
// read once per source for its verdict (before, a page's own value was read
// again for every page, and with it the whole object), and the walk ends at
// the first page it refuses (before, it went on over every page left).
// The long arrays are boxes of more than four numbers: readers that take
// the nearest entry take their first four, the others pass them over.
TEST(SharedObjects, ABoxRotationOrResourcesManyPagesNameIsReadOncePerSource) {
    constexpr int kLeaves = 60;
    const std::string media_first = long_array("0 0 200 200");  // first four: the root's media box
    const std::string inside_first = long_array("10 10 100 100");
    const struct {
        const char* name;
        std::string pdf;
        bool opens;
    } cases[] = {
        // Both readings give the media box: every page is copied.
        {"every page's crop box names it", box_tree(0, kLeaves, media_first, "", "/CropBox 3 0 R"), true},
        {"every page's media box names it", box_tree(0, kLeaves, media_first, "", "/MediaBox 3 0 R"), true},
        {"every node of a chain names it as its media box", box_tree(30, kLeaves, media_first, "/MediaBox 3 0 R", ""),
         true},
        {"every page's rotation names it (an array: no rotation)", box_tree(0, kLeaves, media_first, "", "/Rotate 3 0 R"),
         true},
        // Resources that are no dictionary: passed over, once per object.
        {"every node of a chain names it as its resources", box_tree(30, kLeaves, media_first, "/Resources 3 0 R", ""),
         true},
        // One reading crops the page, the other shows it whole: refused at
        // its first page.
        {"every page's crop box names one whose first four crop", box_tree(0, kLeaves, inside_first, "", "/CropBox 3 0 R"),
         false},
        {"every node names one as its media box whose first four differ",
         box_tree(30, kLeaves, inside_first, "/MediaBox 3 0 R", ""), false},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.file("boxes.pdf");
        folio_test::write_file(path, c.pdf);
        // Opened into a document of the test's, whose cost measure stays
        // when the open fails.
        Doc doc(doc_new_default());
        ASSERT_TRUE(doc);
        reader_set_document_variant(doc.get(), READER_CONSOLE);
        const int result = reader_open_source(doc.get(), path.c_str(), nullptr);
        // The nodes' and pages' own bytes, and the shared object (200 KB)
        // once: never once per page or node.
        EXPECT_GT(doc->rd.walk_bytes, 200000);
        EXPECT_LT(doc->rd.walk_bytes, 2 * 200000 + 100000) << doc->rd.walk_bytes;
        if (!c.opens) {
            EXPECT_NE(result, 1);
            continue;
        }
        ASSERT_EQ(result, 1);
        EXPECT_EQ(doc->rd.page_count, kLeaves);
        for (int p = 0; p < kLeaves; ++p) {
            // Every page shows the root's media box: inherited, or its own
            // long array, which both readings read as that box.
            const std::string text = doc->rd.page_texts[p];
            EXPECT_TRUE(text.find("/MediaBox [0 0 200 200]") != std::string::npos ||
                        text.find("/MediaBox 3 0 R") != std::string::npos)
                << text.substr(0, 300);
        }
    }
}
