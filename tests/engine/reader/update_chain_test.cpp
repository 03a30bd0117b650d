// The reader's cross-reference chain over many small update sections: each
// section is read as far as its rows and trailer need, so the bytes its
// windows take from the file grow with the sections, not with the sections
// times the file; and the objects, the newest information and the pages are
// those the chain gives, whole or read in pieces.
#include <gtest/gtest.h>

#include <cstdio>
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

// A one-page file, then `updates` sections that each write the information
// dictionary (object 6) again, `pad` bytes of comment before each.
std::string updated_many_times(int updates, size_t pad) {
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offs(7, 0);
    auto obj = [&](int n, const std::string& body) {
        offs[static_cast<size_t>(n)] = out.size();
        out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    const std::string s = "BT /F1 20 Tf 20 100 Td (Page one) Tj ET";
    obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> >> "
           "/Contents 4 0 R >>");
    obj(4, "<< /Length " + std::to_string(s.size()) + " >>\nstream\n" + s + "\nendstream");
    obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    obj(6, "<< /Producer (v0) >>");
    char row[32];
    size_t prev = out.size();
    out += "xref\n0 7\n0000000000 65535 f \n";
    for (int n = 1; n <= 6; ++n) {
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", offs[static_cast<size_t>(n)]);
        out += row;
    }
    out += "trailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(prev) + "\n%%EOF\n";
    for (int k = 1; k <= updates; ++k) {
        if (pad) out += "%" + std::string(pad, 'p') + "\n";
        const size_t at = out.size();
        out += "6 0 obj\n<< /Producer (v" + std::to_string(k) + ") >>\nendobj\n";
        const size_t x = out.size();
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", at);
        out += "xref\n6 1\n" + std::string(row) + "trailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R /Prev " +
               std::to_string(prev) + " >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
        prev = x;
    }
    return out;
}

// 2,000 sections in a file of 0.3 MB, and 300 sections 20 KB apart (6 MB):
// before, each section was read with a buffer-full from its offset to the
// end of the file (about sections x file / 2 bytes: 300 MB and 900 MB);
// now two pieces of 4 KB each.  The chain still gives the newest objects.
TEST(UpdateChain, ManySmallSectionsAreReadAsFarAsTheyReach) {
    TempDir tmp;
    const struct {
        int updates;
        size_t pad;
    } cases[] = {{2000, 0}, {300, 20000}, {1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.updates) + " sections, " + std::to_string(c.pad) + " bytes apart");
        const std::string bytes = updated_many_times(c.updates, c.pad);
        const std::string path = tmp.file("updated.pdf");
        folio_test::write_file(path, bytes);
        for (int piecewise = 0; piecewise < 2; ++piecewise) {
            int result = 0;
            Doc doc(piecewise ? reader_new_source_piecewise(path.c_str(), nullptr, &result)
                              : reader_new_source(path.c_str(), nullptr, 0, &result));
            ASSERT_EQ(result, 1);
            ASSERT_TRUE(doc);
            const ReaderFields& rd = doc->rd;
            EXPECT_EQ(rd.page_count, 1);
            EXPECT_EQ(rd.obj_offsets[6], static_cast<int64_t>(bytes.rfind("6 0 obj")));
            // The bytes looked at: a few pieces of 4 KB for the rows and the
            // trailer of each section, and the tail looked at for startxref.
            const int64_t sections = c.updates + 1;
            EXPECT_LE(rd.window_bytes, sections * 3 * 4096 + 65536)
                << rd.window_bytes << " bytes for a file of " << bytes.size();
        }
    }
}

}  // namespace
