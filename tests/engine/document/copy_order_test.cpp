// The document class copies every page of a damaged source in several
// orders, each on one open of it: a split page by page and then a merge of
// the same open, and the same in reverse.  The table is rebuilt by scanning
// the file at open or part of the way through the run (the first page that
// needs an object whose row leads nowhere whole).  Whatever the order, the
// same pages are copied (each showing its own text) and the same pages
// fail: the rebuild keeps what the table read whole, reads as null only the
// numbers the file does not use, and an object it finds under another
// number that names what an update freed fails its page.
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

std::string trimmed(std::string t) {
    while (!t.empty() && (t.back() == '\n' || t.back() == '\f' || t.back() == ' ')) t.pop_back();
    return t;
}

// What one pass over the pages gave: the pages that failed, and the text of
// each page written.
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
// fail exactly `failed` and to write every other page with its own text
// ("Page k").
void expect_same_in_every_order(const std::string& bytes, const std::set<int>& failed, int pages = 5) {
    TempDir dir;
    const std::string source = dir.file("source.pdf");
    write_file(source, bytes);
    std::vector<int> forward;
    for (int p = 1; p <= pages; ++p) forward.push_back(p);
    std::vector<int> reverse(forward.rbegin(), forward.rend());
    std::map<int, std::string> want;
    for (int p : forward)
        if (!failed.count(p)) want[p] = "Page " + std::to_string(p);

    for (const auto* order : {&forward, &reverse}) {
        const std::string tag = order == &forward ? "f" : "r";
        SCOPED_TRACE(tag == "f" ? "forward" : "reverse");
        ZorvoPdfDocument in(0);
        ASSERT_EQ(in.OpenInput(source.c_str(), nullptr, nullptr, 0), 1);
        ASSERT_EQ(in.PageCount(), pages);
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
        // A /Length that does not read is no length: the data ends at its
        // "endstream", as readers find it.
        {"page 2's /Length object under a damaged header", [](Source& s) { s.header[kLength] = "1x 0 obj"; }, {}},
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

// The font as the table gives it, on classic tables and cross-reference
// streams alike, while page 2's contents make a rebuild part of the way:
// - a second definition of it after the objects (no section of its own
//   lists it) would draw "Page" as "Xage": the table's font, read whole,
//   stays every page's font;
// - a literal string in it that does not close: the font is not read whole
//   before the rebuild nor after it, and every page fails.
TEST(DocumentCopyOrder, RebuildPartWayThroughKeepsTheTablesObject) {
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
        Source open_string = Source::five_pages();
        open_string.xref_stream = xref_stream;
        open_string.objs[kFont] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Note (open >>";
        open_string.header[contents_obj(2)] = "8v 0 obj";
        expect_same_in_every_order(open_string.write(), {1, 2, 3, 4, 5});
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

namespace {

// Three pages (objects 13-15, contents 23-25, resources 16 naming font 12)
// and an update that replaces object 14 and object 17 and frees what their
// older versions alone used.  Before the update, page 2 drew "Old 2" from
// contents 24 with resources 17, whose font 18 the update frees too.  The
// headers of `swap` (two numbers of equal digit count) are written with
// each other's numbers; their rows stay.  Object 19 is freed by the update
// as well; page 3 names it under /Thumb, which reads as null.
std::string updated_source(std::pair<int, int> swap, bool xref_stream) {
    std::map<int, std::string> base, update;
    base[10] = "<< /Type /Catalog /Pages 11 0 R >>";
    base[11] = "<< /Type /Pages /Kids [13 0 R 14 0 R 15 0 R] /Count 3 /MediaBox [0 0 300 200] >>";
    base[12] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    base[16] = "<< /Font << /F1 12 0 R >> >>";
    base[17] = "<< /Font << /F1 18 0 R >> >>";
    base[18] = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
    base[19] = "<< /Unused true >>";
    auto page = [](int contents, int resources, const std::string& extra) {
        return "<< /Type /Page /Parent 11 0 R /Resources " + std::to_string(resources) + " 0 R " + extra +
               "/Contents " + std::to_string(contents) + " 0 R >>";
    };
    auto contents = [](const std::string& text) {
        const std::string c = "BT /F1 24 Tf 20 100 Td (" + text + ") Tj ET";
        return "<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "\nendstream";
    };
    base[13] = page(23, 16, "");
    base[14] = page(24, 17, "");
    base[15] = page(25, 16, "/Thumb 19 0 R ");
    base[23] = contents("Page 1");
    base[24] = contents("Old 2");
    base[25] = contents("Page 3");
    update[14] = page(26, 17, "");
    update[17] = "<< /Font << /F1 12 0 R >> >>";
    update[26] = contents("Page 2");
    const std::set<int> freed = {18, 19, 24};

    std::string out = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
    std::map<int, long long> off;
    bool swapping = true;  // the older revision's headers only
    auto put = [&](int n, const std::string& text) {
        off[n] = static_cast<long long>(out.size());
        const int written = !swapping ? n : n == swap.first ? swap.second : n == swap.second ? swap.first : n;
        out += std::to_string(written) + " 0 obj\n" + text + "\nendobj\n";
    };
    // A section listing `rows` (number -> offset, or -1 for a free row of
    // generation 1), as a table or as cross-reference stream `self`.
    auto section = [&](const std::map<int, long long>& rows, int size, long long prev, int self) {
        const long long at = static_cast<long long>(out.size());
        const std::string prev_key = prev > 0 ? " /Prev " + std::to_string(prev) : "";
        if (!xref_stream) {
            out += "xref\n";
            for (const auto& [n, o] : rows) {
                char line[32];
                if (o < 0)
                    std::snprintf(line, sizeof line, "%010d 00001 f \n", 0);
                else
                    std::snprintf(line, sizeof line, "%010lld 00000 n \n", o);
                out += std::to_string(n) + " 1\n" + line;
            }
            out += "trailer\n<< /Size " + std::to_string(size) + " /Root 10 0 R" + prev_key + " >>\nstartxref\n" +
                   std::to_string(at) + "\n%%EOF\n";
            return at;
        }
        std::string data, index;
        std::map<int, long long> all = rows;
        all[self] = at;
        for (const auto& [n, o] : all) {
            index += std::to_string(n) + " 1 ";
            data += static_cast<char>(o < 0 ? 0 : 1);
            const long long v = o < 0 ? 0 : o;
            for (int i = 3; i >= 0; --i) data += static_cast<char>((v >> (8 * i)) & 0xff);
            data += static_cast<char>(0);
            data += static_cast<char>(o < 0 ? 1 : 0);
        }
        out += std::to_string(self) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) + " /Index [" + index +
               "] /W [1 4 2] /Root 10 0 R" + prev_key + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
               data + "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        return at;
    };
    for (const auto& [n, text] : base) put(n, text);
    std::map<int, long long> rows = off;
    const long long first = section(rows, 41, 0, 40);
    off.clear();
    swapping = false;
    for (const auto& [n, text] : update) put(n, text);
    rows = off;
    for (int n : freed) rows[n] = -1;
    section(rows, 42, first, 41);
    return out;
}

}  // namespace

// An update replaced page 2 (and its resources) and freed what only their
// older versions used; the headers of a current object and of an older one
// the update replaced are then written with each other's numbers.  The
// rebuild finds the older object under the current one's number, and that
// older object names what the update freed: other readers show the older
// page's text there, this copy would write null.  The page that needs it
// fails, in every order; pages that need nothing of it are copied, and a
// sound page that names a freed number gets null as before.
TEST(DocumentRebuiltTable, ObjectUnderAnotherNumberNamingWhatAnUpdateFreedFailsItsPage) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const struct {
        const char* name;
        std::pair<int, int> swap;
        std::set<int> failed;
    } cases[] = {
        {"nothing swapped", {0, 0}, {}},
        {"page 1 and page 2's older object", {13, 14}, {1}},
        {"page 1's resources and page 2's older resources", {16, 17}, {1, 3}},
    };
    for (const auto& c : cases) {
        for (bool xref_stream : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (xref_stream ? ", cross-reference streams" : ", classic tables"));
            expect_same_in_every_order(updated_source(c.swap, xref_stream), c.failed, 3);
        }
    }
}

// The rebuild reads the objects that may be object streams before it has
// indexed their members: page 2's contents keep their /Length in an object
// stream, so that reading finds no /Length.  That is no verdict on page 2's
// contents: read again once the table is whole, they are whole, and every
// page is copied in every order, whichever page started the rebuild (the
// font's row one byte off, page 4's contents' row past the end).
TEST(DocumentCopyOrder, RebuildsOwnReadingsAreNoVerdict) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const struct {
        const char* name;
        void (*damage)(Source&);
    } starters[] = {
        {"the font's row one byte off", [](Source& s) { s.row_shift[kFont] = 1; }},
        {"page 4's contents row past the end", [](Source& s) { s.past_end[contents_obj(4)] = 10; }},
        {"page 3's contents row a few bytes off", [](Source& s) { s.row_shift[contents_obj(3)] = 3; }},
    };
    for (const auto& st : starters) {
        SCOPED_TRACE(st.name);
        Source s = Source::five_pages();
        s.xref_stream = true;
        s.in_objstm = {kLength, kInfo};
        st.damage(s);
        expect_same_in_every_order(s.write(), {});
    }
}

// Page 1 names object 16 under /Annots; the file holds an object 16 that
// does not read whole (its dictionary never closes), but no section lists
// it (its row is free, or it lies above /Size).  Through the table the
// reference reads as null and page 1 is copied.  A rebuild made part of the
// way (page 2's contents under a damaged header) finds that object 16 by
// scanning; it keeps the number absent as the table said, so page 1 is
// copied in every order, before the rebuild or after it.
TEST(DocumentCopyOrder, RebuildPartWayKeepsNumbersTheTableDidNotListAbsent) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const struct {
        const char* name;
        bool free_row;  // object 17 written, so that 16 has a free row below /Size
    } cases[] = {
        {"its row free", true},
        {"above /Size", false},
    };
    for (const auto& c : cases) {
        for (bool xref_stream : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (xref_stream ? ", cross-reference stream" : ", classic table"));
            Source s = Source::five_pages();
            s.xref_stream = xref_stream;
            if (c.free_row) s.objs[17] = "<< /Unused true >>";
            std::string& page = s.objs[page_obj(1)];
            page.insert(page.size() - 2, "/Annots [16 0 R] ");
            s.tail = "16 0 obj\n<< /Type /Annot /Subtype /Text /Rect [0 0 10 10]\nendobj\n";
            s.header[contents_obj(2)] = "8v 0 obj";
            expect_same_in_every_order(s.write(), {2});
        }
    }
}

// A /Contents element naming an object the file does not hold (above the
// trailer's /Size).  Read through the file's table, or after a rebuild part
// of the way through the run (which keeps the table's word), the format
// reads it as null and the page is copied as the file says.  In a file
// whose table was rebuilt at open, with no table of its own kept, the
// page's drawing may be what was lost and readers differ (a page without
// it, or an error): the page fails, in every order.
TEST(DocumentRebuiltTable, ContentsNamingAnAbsentObjectFailOnlyWhereNoTableIsKept) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    for (bool xref_stream : {false, true}) {
        Source s = Source::five_pages();
        s.xref_stream = xref_stream;
        std::string& page = s.objs[page_obj(3)];
        const std::string own = "/Contents " + std::to_string(contents_obj(3)) + " 0 R";
        page.replace(page.find(own), own.size(), "/Contents [ 500 0 R " + std::to_string(contents_obj(3)) + " 0 R ]");
        for (int read = 0; read < 3; ++read) {
            SCOPED_TRACE(std::string(xref_stream ? "cross-reference stream" : "classic table") +
                         (read == 0 ? ", table read" : read == 1 ? ", rebuilt at open" : ", rebuilt part way"));
            Source v = s;
            if (read == 2) v.header[contents_obj(2)] = "8v 0 obj";
            std::string bytes = v.write();
            if (read == 1) {
                expect_same_in_every_order(without_table(bytes), {3});
                continue;
            }
            // Page 3 is copied (its contents array holding null, as the
            // source's does), after page 2 started the rebuild or not.
            TempDir dir;
            const std::string source = dir.file("source.pdf");
            write_file(source, bytes);
            ZorvoPdfDocument in(0);
            ASSERT_EQ(in.OpenInput(source.c_str(), nullptr, nullptr, 0), 1);
            for (int p : {2, 3}) {
                ZorvoPdfDocument out(0);
                ASSERT_EQ(out.CreateOutput(dir.file("p" + std::to_string(p) + ".pdf").c_str()), 1);
                EXPECT_EQ(out.AddPage(in.GetPage(p), -1, -1), p == 2 && read == 2 ? 0 : 1) << "page " << p;
                out.Abandon();
            }
        }
    }
}
