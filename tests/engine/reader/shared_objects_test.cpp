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
