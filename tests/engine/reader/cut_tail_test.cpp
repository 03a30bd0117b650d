// Sources whose end was cut off before the newest revision's "startxref",
// so that the last one left starts the chain at an older revision: the
// reader refuses them (whole, in pieces, and in the desktop variant) rather
// than read the older pages; sources with white space, NUL bytes or junk
// after their "%%EOF", and a linearized one, still open.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/reader_fields.h"
#include "engine/reader/reader.h"
#include "support/cut_tail.h"
#include "support/test_support.h"

using folio_test::TempDir;

namespace {

struct DocDeleter {
    void operator()(DocContext* c) const { doc_delete(c); }
};
using Doc = std::unique_ptr<DocContext, DocDeleter>;

// The ways a source is opened: read whole or in pieces, in either variant.
struct Road {
    const char* name;
    Doc (*open)(const std::string& path, int* result);
};
const Road kRoads[] = {
    {"console, whole",
     [](const std::string& p, int* r) { return Doc(reader_new_source_variant(p.c_str(), nullptr, 0, READER_CONSOLE, r)); }},
    {"console, in pieces", [](const std::string& p, int* r) { return Doc(reader_new_source_piecewise(p.c_str(), nullptr, r)); }},
    {"desktop, whole",
     [](const std::string& p, int* r) { return Doc(reader_new_source_variant(p.c_str(), nullptr, 0, READER_DESKTOP, r)); }},
};

// Opens `bytes` on every road: opened (with five pages and the newest
// object 9 at `object9`) or refused.
void expect_open(const std::string& name, const std::string& bytes, bool opens, long long object9 = -1) {
    SCOPED_TRACE(name);
    TempDir tmp;
    const std::string path = tmp.file("cut.pdf");
    folio_test::write_file(path, bytes);
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        int result = 0;
        Doc doc = road.open(path, &result);
        EXPECT_EQ(result, opens ? 1 : -1);
        EXPECT_EQ(doc != nullptr, opens);
        if (!doc) continue;
        EXPECT_EQ(doc->rd.page_count, 5);
        if (object9 >= 0) {
            EXPECT_EQ(doc->rd.obj_offsets[9], object9);
        }
    }
}

}  // namespace

// An update cut short: every cut that leaves a section, trailer or object
// of the newer revision after the last "startxref" is refused (before, the
// older revision opened and its old pages were copied with success); a cut
// that leaves the newest "startxref" whole reads the newest revision.  A
// hybrid file is refused in every case.
TEST(ReaderCutTail, OlderStartxrefBeforeANewerRevisionIsRefused) {
    const std::string whole = cut_tail::revised(cut_tail::Kind::Update);
    const long long newest9 = static_cast<long long>(whole.rfind("\n9 0 obj") + 1);
    for (const cut_tail::Cut& c : cut_tail::cuts(cut_tail::Kind::Update)) {
        expect_open(std::string("update cut ") + c.name, c.bytes, c.newest_left, newest9);
    }
    for (const cut_tail::Cut& c : cut_tail::cuts(cut_tail::Kind::Hybrid)) {
        expect_open(std::string("hybrid cut ") + c.name, c.bytes, false);
    }
}

// What is no revision after the last "%%EOF" changes nothing; nor does a
// linearized file's first-page section near the start.
TEST(ReaderCutTail, OtherBytesAfterTheEndAndLinearizedFilesOpen) {
    for (const cut_tail::Cut& c : cut_tail::trailing_bytes()) expect_open(c.name, c.bytes, true);
    if (!folio_test::have_program("qpdf")) GTEST_SKIP() << "qpdf is needed";
    TempDir tmp;
    folio_test::write_file(tmp.file("sound.pdf"), cut_tail::trailing_bytes().front().bytes);
    ASSERT_EQ(folio_test::run({"qpdf", "--linearize", "--object-streams=disable", tmp.file("sound.pdf"),
                               tmp.file("linearized.pdf")})
                  .exit_code,
              0);
    expect_open("linearized", folio_test::read_file(tmp.file("linearized.pdf")), true);
}
