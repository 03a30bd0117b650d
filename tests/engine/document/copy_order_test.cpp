// The document class copies every page of a damaged source in several
// orders, each on one open of it: a split page by page and then a merge of
// the same open, and the same in reverse.  One page needs an object whose
// row leads nowhere whole, so the table is rebuilt by scanning the file
// part of the way through the run.  Whatever the order, the same pages are
// copied (each showing its own text) and the same pages fail: the rebuild
// keeps what the table read whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/document/damaged_source.h"
#include "engine/document/zorvo_document.h"
#include "support/test_support.h"

using namespace folio_test;
using namespace damaged_test;

namespace {

constexpr int kPageCount = 5;

std::string trimmed(std::string t) {
    while (!t.empty() && (t.back() == '\n' || t.back() == '\f' || t.back() == ' ')) t.pop_back();
    return t;
}

// What one pass over the pages gave: the pages that failed, and the text of
// each page written (checked where the pass checks texts).
struct Pass {
    std::set<int> failed;
    std::map<int, std::string> texts;
};

// Page by page, one output each, in `order`.
Pass split_pass(ZorvoPdfDocument& in, const std::vector<int>& order, const TempDir& dir, const std::string& tag) {
    Pass r;
    for (int p : order) {
        const std::string path = dir.file(tag + std::to_string(p) + ".pdf");
        ZorvoPdfDocument out(0);
        EXPECT_EQ(out.CreateOutput(path.c_str()), 1);
        if (out.AddPage(in.GetPage(p), -1, -1) != 1) {
            EXPECT_FALSE(out.LastDiagnostic().empty()) << "page " << p;
            r.failed.insert(p);
            out.Abandon();
            continue;
        }
        out.Close();
        std::string message;
        EXPECT_TRUE(qpdf_check(path, &message)) << "page " << p << ": " << message;
        r.texts[p] = trimmed(page_text(path, 1));
    }
    return r;
}

// Every page into one output, in `order`.
Pass merge_pass(ZorvoPdfDocument& in, const std::vector<int>& order, const TempDir& dir, const std::string& tag) {
    Pass r;
    const std::string path = dir.file(tag + ".pdf");
    ZorvoPdfDocument out(0);
    EXPECT_EQ(out.CreateOutput(path.c_str()), 1);
    std::vector<int> written;
    for (int p : order) {
        if (out.AddPage(in.GetPage(p), -1, -1) != 1) {
            r.failed.insert(p);
            continue;
        }
        written.push_back(p);
    }
    if (written.empty()) {
        out.Abandon();
        return r;
    }
    out.Close();
    std::string message;
    EXPECT_TRUE(qpdf_check(path, &message)) << message;
    for (size_t k = 0; k < written.size(); ++k) r.texts[written[k]] = trimmed(page_text(path, static_cast<int>(k) + 1));
    return r;
}

// Opens `bytes` twice: forward (split, then merge of the same open) and
// reverse (split in reverse, then merge in reverse).  Expects every pass to
// fail exactly `failed` and to write every other page with its own text.
void expect_same_in_every_order(const std::string& bytes, const std::set<int>& failed) {
    TempDir dir;
    const std::string source = dir.file("source.pdf");
    write_file(source, bytes);
    std::vector<int> forward;
    for (int p = 1; p <= kPageCount; ++p) forward.push_back(p);
    std::vector<int> reverse(forward.rbegin(), forward.rend());
    std::map<int, std::string> want;
    for (int p : forward)
        if (!failed.count(p)) want[p] = "Page " + std::to_string(p);

    for (const auto* order : {&forward, &reverse}) {
        const std::string tag = order == &forward ? "f" : "r";
        SCOPED_TRACE(tag == "f" ? "forward" : "reverse");
        ZorvoPdfDocument in(0);
        ASSERT_EQ(in.OpenInput(source.c_str(), nullptr, nullptr, 0), 1);
        ASSERT_EQ(in.PageCount(), kPageCount);
        const Pass split = split_pass(in, *order, dir, tag + "s");
        EXPECT_EQ(split.failed, failed) << "split";
        EXPECT_EQ(split.texts, want) << "split";
        const Pass merge = merge_pass(in, *order, dir, tag + "m");
        EXPECT_EQ(merge.failed, failed) << "merge";
        EXPECT_EQ(merge.texts, want) << "merge";
    }
}

}  // namespace

// The font of every page lives in an object stream whose dictionary is
// damaged; another object a page needs does not stand where its row says,
// which makes the first page that needs it rebuild the table.  Where the
// table reads the object stream whole (a damaged /Type), the font stays
// what it was after the rebuild; where it cannot (a damaged /N, /First or
// /Filter), every page fails in every order.
TEST(DocumentCopyOrder, RebuildPartWayThroughKeepsWhatTheTableReadWhole) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::set<int> all = {1, 2, 3, 4, 5};
    const struct {
        const char* name;
        std::pair<std::string, std::string> objstm_edit;
    } dicts[] = {
        {"/Type one byte changed", {"/ObjStm", "/ObjStn"}},
        {"/Type left out", {"/Type /ObjStm ", ""}},
        {"/Type a string", {"/ObjStm", "(ObjStm)"}},
        {"/N damaged", {"/N ", "/M "}},
        {"/First damaged", {"/First ", "/Firsv "}},
        {"/Filter no filter of the data", {"/Length", "/Filter /FlateDecode /Length"}},
    };
    const bool table_reads_whole[] = {true, true, true, false, false, false};
    const struct {
        const char* name;
        void (*damage)(Source&);
        std::set<int> failed;  // where the object stream reads whole
    } starters[] = {
        {"page 2's contents under a damaged header",
         [](Source& s) { s.header[contents_obj(2)] = "8v 0 obj"; }, {2}},
        {"page 2's /Length object under a damaged header", [](Source& s) { s.header[kLength] = "1x 0 obj"; }, {2}},
        {"page 3's contents row a few bytes off", [](Source& s) { s.row_shift[contents_obj(3)] = 3; }, {}},
        {"page 4's contents row past the end", [](Source& s) { s.past_end[contents_obj(4)] = 10; }, {}},
    };
    for (size_t d = 0; d < std::size(dicts); ++d) {
        for (const auto& st : starters) {
            SCOPED_TRACE(std::string(dicts[d].name) + ", " + st.name);
            Source s = Source::five_pages();
            s.xref_stream = true;
            s.in_objstm = {kFont, kInfo};
            s.objstm_edit = dicts[d].objstm_edit;
            st.damage(s);
            expect_same_in_every_order(s.write(), table_reads_whole[d] ? st.failed : all);
        }
    }
}

// A second definition of the font after the objects (no section of its own
// lists it) draws "Page" as "Xage".  The table's font is read whole, so it
// stays the font of every page after a rebuild that another page starts,
// on classic tables and on cross-reference streams alike.
TEST(DocumentCopyOrder, RebuildPartWayThroughKeepsTheTablesObjectOverALaterCopy) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    for (bool xref_stream : {false, true}) {
        SCOPED_TRACE(xref_stream ? "cross-reference stream" : "classic table");
        Source s = Source::five_pages();
        s.xref_stream = xref_stream;
        s.tail = std::to_string(kFont) +
                 " 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [80 /X] >> "
                 ">>\nendobj\n";
        s.header[contents_obj(2)] = "8v 0 obj";
        expect_same_in_every_order(s.write(), {2});
    }
}

namespace {

// "startxref" names no section: the table is rebuilt at open.
std::string without_table(std::string b) {
    const size_t sx = b.rfind("startxref\n") + 10;
    b.replace(sx, b.find('\n', sx) - sx, "99999");
    return b;
}

}  // namespace

// After a rebuild at open, a reference to a number the file does not use
// reads as null, as it does through a sound table and in other readers:
// object 0, a number at or above the trailer's /Size above every number
// found, one above the largest a file may use.  A number the file could hold
// that the rebuild did not find (below /Size, or below a number found) may
// have been lost: the page that needs it fails.  A rebuild made part of the
// way through the run (page 2's contents under a damaged header) keeps what
// the table read before it said: a number it frees or does not list, and
// that the scan does not find, is absent, in every order.  Classic tables
// and cross-reference streams alike.
TEST(DocumentRebuiltTable, NumbersTheFileDoesNotUseReadAsNull) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const struct {
        const char* name;
        const char* annots;       // page 1's /Annots
        bool drop_info;           // object 14 not written (its row free)
        bool size_below_found;    // object 30 written, the trailer's /Size 20
        std::set<int> at_open;    // pages that fail, rebuilt at open
        std::set<int> part_way;   // besides page 2, rebuilt part of the way
    } cases[] = {
        {"above /Size", "[ 500 0 R ]", false, false, {}, {}},
        {"object 0", "[ 0 0 R ]", false, false, {}, {}},
        {"above any number a file may use", "[ 8388608 0 R ]", false, false, {}, {}},
        {"the annotation array itself above /Size", "600 0 R", false, false, {}, {}},
        {"below /Size, not in the file", "[ 14 0 R ]", true, false, {1}, {}},
        {"at or above /Size, below a number found", "[ 25 0 R ]", false, true, {1}, {}},
    };
    for (const auto& c : cases) {
        for (bool xref_stream : {false, true}) {
            for (bool at_open : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + (xref_stream ? ", cross-reference stream" : ", classic table") +
                             (at_open ? ", rebuilt at open" : ", rebuilt part way"));
                Source s = Source::five_pages();
                s.xref_stream = xref_stream;
                std::string& page = s.objs[page_obj(1)];
                page.insert(page.size() - 2, "/Annots " + std::string(c.annots) + " ");
                std::set<int> failed = at_open ? c.at_open : c.part_way;
                if (c.drop_info) s.objs.erase(kInfo);
                if (c.size_below_found) s.objs[30] = "<< /Unused true >>";
                if (!at_open) {
                    s.header[contents_obj(2)] = "8v 0 obj";
                    failed.insert(2);
                }
                std::string bytes = s.write();
                if (c.size_below_found) {
                    const size_t at = bytes.rfind("/Size ");
                    bytes.replace(at, bytes.find_first_of(" >", at + 6) - at, "/Size 20");
                }
                if (at_open) bytes = without_table(bytes);
                expect_same_in_every_order(bytes, failed);
            }
        }
    }
}
