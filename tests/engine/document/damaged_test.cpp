// The document class on damaged sources: objects far from their recorded
// offsets or named by rows past the end of the file, look-alike headers
// near a row, objects that are not there, page trees that list what is no
// page, object streams with a wrong /First.  Every source either gives all
// its pages, split and merged, each output checked by qpdf and each page's
// text as the source shows it, or fails with its reason: never a page left
// out, blanked or added with success.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/lex.h"
#include "engine/document/damaged_source.h"
#include "engine/document/zorvo_document.h"
#include "support/cut_streams.h"
#include "support/cut_tail.h"
#include "support/test_support.h"

using namespace folio_test;
using damaged_test::contents_obj;
using damaged_test::page_obj;
using damaged_test::page_texts;
using damaged_test::Source;

namespace {

enum class Outcome { Pages, OpenFails, PageFails };

struct Result {
    int open = 0;
    std::vector<std::string> split;   // text of each split output
    std::vector<std::string> merged;  // text of each page of the merge
    int failed_pages = 0;             // AddPage refused (with a reason)
    std::string diagnostic;
};

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \n\f\r\t");
    size_t b = s.find_last_not_of(" \n\f\r\t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The text of every page of a file, in page order.
std::vector<std::string> file_texts(const std::string& path) {
    std::vector<std::string> texts;
    const std::string all = run({"pdftotext", path, "-"}).out;
    size_t from = 0;
    for (size_t ff; (ff = all.find('\f', from)) != std::string::npos; from = ff + 1) {
        texts.push_back(trimmed(all.substr(from, ff - from)));
    }
    return texts;
}

// Splits every page of the source and merges them all.  The merge, which
// holds every page as the split outputs do, is checked by qpdf.
Result split_and_merge(const std::string& bytes, const TempDir& dir) {
    Result r;
    const std::string source = dir.file("source.pdf");
    write_file(source, bytes);
    ZorvoPdfDocument in(0);
    r.open = in.OpenInput(source.c_str(), nullptr, nullptr, 0);
    r.diagnostic = in.LastDiagnostic();
    if (r.open != 1) return r;
    const std::string merged = dir.file("merged.pdf");
    ZorvoPdfDocument all(0);
    EXPECT_EQ(all.CreateOutput(merged.c_str()), 1);
    for (int p = 1; p <= in.PageCount(); ++p) {
        const std::string path = dir.file("s" + std::to_string(p) + ".pdf");
        ZorvoPdfDocument out(0);
        EXPECT_EQ(out.CreateOutput(path.c_str()), 1);
        if (out.AddPage(in.GetPage(p), -1, -1) != 1) {
            ++r.failed_pages;
            EXPECT_FALSE(out.LastDiagnostic().empty()) << "page " << p;
            out.Abandon();
            all.AddPage(in.GetPage(p), -1, -1);
            continue;
        }
        out.Close();
        const std::vector<std::string> t = file_texts(path);
        EXPECT_EQ(t.size(), 1u) << "page " << p;
        r.split.push_back(t.empty() ? "" : t[0]);
        EXPECT_EQ(all.AddPage(in.GetPage(p), -1, -1), 1) << "page " << p;
    }
    // A page that failed was taken back: the merge holds the others.
    all.Close();
    std::string msg;
    EXPECT_TRUE(qpdf_check(merged, &msg)) << "merge: " << msg;
    if (!r.split.empty()) {
        EXPECT_EQ(qpdf_npages(merged), static_cast<int>(r.split.size()));
    }
    r.merged = file_texts(merged);
    return r;
}

struct Case {
    std::string what;
    Source source;
    Outcome outcome;
    int failing_page = 0;  // PageFails: this page alone fails, the others come out whole
};

void check_bytes(const std::string& what, const std::string& bytes, Outcome outcome, int failing_page = 0) {
    SCOPED_TRACE(what);
    TempDir dir;
    Result r = split_and_merge(bytes, dir);
    switch (outcome) {
    case Outcome::Pages:
        ASSERT_EQ(r.open, 1) << r.diagnostic;
        EXPECT_EQ(r.failed_pages, 0);
        EXPECT_EQ(r.split, page_texts(5));
        EXPECT_EQ(r.merged, page_texts(5));
        break;
    case Outcome::OpenFails:
        EXPECT_EQ(r.open, -1);
        EXPECT_FALSE(r.diagnostic.empty());
        break;
    case Outcome::PageFails:
        if (failing_page) {
            ASSERT_EQ(r.open, 1) << r.diagnostic;
            EXPECT_EQ(r.failed_pages, 1);
            std::vector<std::string> others = page_texts(5);
            others.erase(others.begin() + (failing_page - 1));
            EXPECT_EQ(r.split, others);
            EXPECT_EQ(r.merged, others);
            break;
        }
        // Either the open or the page that lacks an object fails; the pages
        // that are written are whole.
        if (r.open == 1) {
            EXPECT_GT(r.failed_pages, 0);
            for (const std::string& t : r.split) EXPECT_NE(t.find("Page "), std::string::npos) << t;
        } else {
            EXPECT_EQ(r.open, -1);
        }
        break;
    }
}

void check(const Case& c) { check_bytes(c.what, c.source.write(), c.outcome, c.failing_page); }

// Bytes before object n so that it lies `by` bytes after its row (a
// negative `by`: the row lies after the object).
Source shifted(Source s, int n, long long by) {
    if (by > 0) s.before[n] = std::string(static_cast<size_t>(by - 1), 's') + "\n";
    s.row_shift[n] = -by;
    return s;
}

}  // namespace

// Objects further than a kilobyte from their rows, before or after, and
// rows past the end of the file, in classic tables and cross-reference
// streams: the table is rebuilt and every page comes out whole (before, the
// page came out blank, or every page without its font).
TEST(DocumentDamaged, ObjectsFarFromTheirRowsAndRowsPastTheEndAreFound) {
    std::vector<Case> cases;
    for (bool xs : {false, true}) {
        const std::string kind = xs ? "xref stream: " : "table: ";
        Source base = Source::five_pages(1800);
        base.xref_stream = xs;
        for (long long by : {1025LL, 3000LL, 8000LL}) {
            cases.push_back({kind + "contents of page 2 shifted " + std::to_string(by), shifted(base, contents_obj(2), by), Outcome::Pages});
        }
        cases.push_back({kind + "font shifted 2000", shifted(base, damaged_test::kFont, 2000), Outcome::Pages});
        cases.push_back({kind + "length shifted 1030", shifted(base, damaged_test::kLength, 1030), Outcome::Pages});
        cases.push_back({kind + "page shifted -1500", shifted(base, page_obj(3), -1500), Outcome::Pages});
        cases.push_back({kind + "contents shifted -5000", shifted(base, contents_obj(1), -5000), Outcome::Pages});
        Source past = base;
        past.past_end[contents_obj(4)] = 0;
        cases.push_back({kind + "contents row past the end", past, Outcome::Pages});
        Source past_page = base;
        past_page.past_end[page_obj(5)] = 100000;
        cases.push_back({kind + "page row past the end", past_page, Outcome::Pages});
    }
    Source packed = Source::five_pages(1800);
    packed.xref_stream = true;
    for (int k = 1; k <= 5; ++k) packed.in_objstm.insert(page_obj(k));
    packed.in_objstm.insert(damaged_test::kFont);
    packed.before[damaged_test::kInfo] = std::string(3000, 'o') + "\n";
    // The object stream follows the last object; its row points 3,000
    // bytes before it.
    packed.row_shift[damaged_test::kLength + 1] = -3000;
    cases.push_back({"object stream 3000 bytes after its row", packed, Outcome::Pages});
    for (const Case& c : cases) check(c);
}

// A header that looks right near the row is not taken when it is not the
// object: one written inside another object's stream data, or an older
// copy of the object nearer the row than the one the file ends with.
TEST(DocumentDamaged, LookAlikeHeadersNearTheRowAreNotTaken) {
    std::vector<Case> cases;
    for (bool xs : {false, true}) {
        const std::string kind = xs ? "xref stream: " : "table: ";
        for (int k : {2, 12, 40}) {
            // Page 2 moved to the end; its row points k bytes before a fake
            // "4 0 obj" in the data of page 5's contents.
            Source s = Source::five_pages();
            s.xref_stream = xs;
            const std::string data = damaged_test::content_text(5) + "\n%" + std::string(static_cast<size_t>(k), 'f') +
                                     "\n4 0 obj\n<< /Type /Page /MediaBox [0 0 612 792] >>\nendobj\n";
            const std::string text = "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
            s.objs[contents_obj(5)] = text;
            s.at_end.insert(page_obj(2));
            const long long fake = static_cast<long long>(std::string("12 0 obj\n").size() + text.find("\n4 0 obj") + 1);
            s.row_from[page_obj(2)] = {contents_obj(5), fake - k};
            cases.push_back({kind + "fake header in a stream, " + std::to_string(k) + " bytes on", s, Outcome::Pages});
        }
        for (long long k : {3LL, 30LL, 300LL}) {
            // An older copy of page 2's contents (and of page 3) nearer the
            // row; the file's last definition is the one shown.
            Source s = Source::five_pages();
            s.xref_stream = xs;
            const std::string old = "BT /F1 24 Tf 72 720 Td (Old) Tj ET";
            const std::string real2 = s.objs[contents_obj(2)];
            s.objs[contents_obj(2)] = "<< /Length " + std::to_string(old.size()) + " >>\nstream\n" + old + "\nendstream";
            const std::string real_page = s.objs[page_obj(3)];
            s.objs[page_obj(3)] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
            s.tail = "9 0 obj\n" + real2 + "\nendobj\n5 0 obj\n" + real_page + "\nendobj\n";
            s.row_shift[contents_obj(2)] = -k;
            s.row_shift[page_obj(3)] = k;
            cases.push_back({kind + "older copies nearer the row, " + std::to_string(k), s, Outcome::Pages});
        }
        // A row that points one byte into a longer header: "3 0 obj" read
        // from "13 0 obj" is the font, not page 1.
        const std::pair<int, int> inside[] = {{page_obj(1), damaged_test::kFont},
                                              {page_obj(2), damaged_test::kInfo},
                                              {page_obj(3), damaged_test::kLength}};
        for (const auto& [n, other] : inside) {
            Source s = Source::five_pages();
            s.xref_stream = xs;
            s.row_from[n] = {other, 1};
            cases.push_back({kind + std::to_string(n) + " 0 obj inside " + std::to_string(other) + " 0 obj", s,
                             Outcome::Pages});
        }
    }
    for (const Case& c : cases) check(c);
}

// Objects a page needs that the file does not give: the open or the page
// fails with a reason (before, the page was left out or written blank with
// success).  Page-tree members that are not pages fail the open (viewers
// show blank pages in their places), a leaf page whose /Type is wrong is
// kept, and a page's /Kids is not copied (before, the merge's page tree
// looped).
TEST(DocumentDamaged, PagesThatDoNotReadFailAndTreeMembersAreCountedAsPeersDo) {
    std::vector<Case> cases;
    for (bool xs : {false, true}) {
        const std::string kind = xs ? "xref stream: " : "table: ";
        Source base = Source::five_pages();
        base.xref_stream = xs;
        Source s = base;
        s.header[page_obj(2)] = "34 0 obj";
        cases.push_back({kind + "page offset holds another number", s, Outcome::OpenFails});
        s = base;
        s.header[page_obj(4)] = "6 0 obk";
        cases.push_back({kind + "page with a damaged obj keyword", s, Outcome::OpenFails});
        s = base;
        s.header[contents_obj(3)] = "10 0 ob";
        cases.push_back({kind + "contents with a damaged obj keyword", s, Outcome::PageFails});
        s = base;
        s.header[damaged_test::kFont] = "13 1 obj";
        cases.push_back({kind + "font under another generation", s, Outcome::PageFails});
        s = base;
        s.objs[damaged_test::kPages] = "<< /Type /Pages /Kids [3 0 R 1 0 R 4 0 R 14 0 R 5 0 R 13 0 R 6 0 R 7 0 R] /Count 5 >>";
        cases.push_back({kind + "catalog, information and font among the kids", s, Outcome::OpenFails});
        s = base;
        s.objs[page_obj(4)].replace(s.objs[page_obj(4)].find("/Type /Page "), 12, "/Type /Pages ");
        cases.push_back({kind + "leaf page typed /Pages", s, Outcome::Pages});
        s = base;
        s.objs[page_obj(2)].insert(s.objs[page_obj(2)].size() - 2, "/Kids [5 0 R 2 0 R] ");
        cases.push_back({kind + "page carrying /Kids", s, Outcome::Pages});
        s = base;
        s.objs[damaged_test::kPages] = "<< /Type /Pages /Kidz [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>";
        cases.push_back({kind + "root without /Kids", s, Outcome::OpenFails});
    }
    for (int delta : {-3, -1, 2, 7}) {
        Source s = Source::five_pages();
        s.xref_stream = true;
        for (int n : {2, 3, 4, 5, 6, 7, 13}) s.in_objstm.insert(n);
        s.first_delta = delta;
        cases.push_back({"object stream /First off by " + std::to_string(delta), s, Outcome::Pages});
    }
    for (const Case& c : cases) check(c);
}

// A /Kids member naming a whole dictionary of another kind (the font, the
// catalog, the document information) where a page belongs, in the root or
// in a node below it: viewers show a blank page in its place, so the open
// fails as damaged (before, the member was left out and the split's files
// 2-4 held pages 3-5, with success).  Also with the tree and the font in
// an object stream.
TEST(DocumentDamaged, KidNamingAnotherKindOfDictionaryFailsTheOpen) {
    std::vector<Case> cases;
    for (bool xs : {false, true}) {
        const std::string kind = xs ? "xref stream: " : "table: ";
        Source base = Source::five_pages();
        base.xref_stream = xs;
        const std::pair<const char*, int> members[] = {
            {"font", damaged_test::kFont}, {"catalog", damaged_test::kCatalog}, {"information", damaged_test::kInfo}};
        for (const auto& [what, n] : members) {
            Source s = base;
            s.objs[damaged_test::kPages] =
                "<< /Type /Pages /Kids [3 0 R " + std::to_string(n) + " 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>";
            cases.push_back({kind + what + " in place of page 2", s, Outcome::OpenFails});
        }
        Source node = base;
        node.objs[damaged_test::kPages] = "<< /Type /Pages /Kids [3 0 R 16 0 R] /Count 5 >>";
        node.objs[16] = "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 13 0 R 6 0 R 7 0 R] /Count 4 >>";
        cases.push_back({kind + "font in place of page 3, in a node", node, Outcome::OpenFails});
        Source extra = base;
        extra.objs[damaged_test::kPages] = "<< /Type /Pages /Kids [3 0 R 4 0 R 13 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>";
        cases.push_back({kind + "font besides the five pages", extra, Outcome::OpenFails});
        if (xs) {
            Source packed = base;
            packed.objs[damaged_test::kPages] = "<< /Type /Pages /Kids [3 0 R 13 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>";
            for (int n : {2, 3, 5, 13}) packed.in_objstm.insert(n);
            cases.push_back({kind + "font in place of page 2, in an object stream", packed, Outcome::OpenFails});
        }
    }
    for (const Case& c : cases) check(c);
}

// A token that begins like a number but does not read as one (".x",
// "4.0.0", "--400", "1e5", a lone "-") in an object a page needs: readers
// differ on what it stands for, so the pages that need it fail with their
// reason (before, it was written as a made-up number, "0 null", "4 0" or
// "-400": a /Differences or /Widths moved to other codes, with success).
// A stray "}" or a keyword no PDF has, which readers keep as a place
// holding no value, is still written as null, and the pages come out.
TEST(DocumentDamaged, TokensThatDoNotReadAreNeverWrittenAsValues) {
    std::vector<Case> cases;
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica ";
    for (bool xs : {false, true}) {
        const std::string kind = xs ? "xref stream: " : "table: ";
        Source base = Source::five_pages();
        base.xref_stream = xs;
        for (const char* token : {".x", "4.0.0", "--400", "-", "1e5", "0x1F"}) {
            Source s = base;
            s.objs[damaged_test::kFont] =
                font + "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [ 96 /grave " + token + " /o ] >> >>";
            cases.push_back({kind + "font's /Differences holding " + token, s, Outcome::PageFails});
        }
        Source widths = base;
        widths.objs[damaged_test::kFont] = font + "/FirstChar 80 /LastChar 83 /Widths [ 667 556 1.2.3 500 ] >>";
        cases.push_back({kind + "font's /Widths holding 1.2.3", widths, Outcome::PageFails});
        Source box = base;
        std::string& page3 = box.objs[page_obj(3)];
        page3.replace(page3.find("[0 0 612 792]"), 13, "[0 0 612 --792]");
        cases.push_back({kind + "page 3's /MediaBox holding --792", box, Outcome::PageFails, 3});
        Source rotate = base;
        std::string& page2 = rotate.objs[page_obj(2)];
        page2.insert(page2.size() - 2, "/Rotate --90 ");
        cases.push_back({kind + "page 2's /Rotate --90", rotate, Outcome::PageFails, 2});
        Source contents = base;
        std::string& c4 = contents.objs[contents_obj(4)];
        c4.replace(c4.find("<< "), 3, "<< /Foo [1 +. 2] ");
        cases.push_back({kind + "page 4's contents dictionary holding +.", contents, Outcome::PageFails, 4});
        Source top = base;
        top.objs[16] = ".x";
        std::string& page5 = top.objs[page_obj(5)];
        page5.insert(page5.size() - 2, "/Extra 16 0 R ");
        cases.push_back({kind + "page 5 naming an object that is .x", top, Outcome::PageFails, 5});
        if (xs) {
            Source packed = base;
            packed.objs[damaged_test::kFont] =
                font + "/Encoding << /Differences [ 96 /grave .x /o ] >> >>";
            for (int n : {2, 3, 13}) packed.in_objstm.insert(n);
            cases.push_back({kind + "font in an object stream holding .x", packed, Outcome::PageFails});
        }
        Source brace = base;
        brace.objs[damaged_test::kFont] = font + "/Foo [ 1 } 2 ] /Bar [ foo 3 ] >>";
        cases.push_back({kind + "font holding a stray } and a keyword in arrays", brace, Outcome::Pages});
    }
    for (const Case& c : cases) check(c);
}

// A row whose generation disagrees with the object's header and with the
// reference ("... 00007 n" for "10 0 obj", named "10 0 R"): the object at
// the row's offset is the one the page needs, and every page comes out
// whole (before, that object was copied as null: a page blank or without
// its font, with success).  A header that matches neither is damage: the
// page fails.
TEST(DocumentDamaged, RowsOfAnotherGenerationReadTheObjectTheirOffsetHolds) {
    std::vector<Case> cases;
    for (bool xs : {false, true}) {
        const std::string kind = xs ? "xref stream: " : "table: ";
        Source base = Source::five_pages();
        base.xref_stream = xs;
        // Page 2's resources in an object of their own.
        const std::string direct = "/Resources << /Font << /F1 13 0 R >> >>";
        base.objs[16] = "<< /Font << /F1 13 0 R >> >>";
        std::string& page2 = base.objs[page_obj(2)];
        page2.replace(page2.find(direct), direct.size(), "/Resources 16 0 R");
        const std::pair<const char*, int> rows[] = {{"contents of page 3", contents_obj(3)},
                                                    {"shared font", damaged_test::kFont},
                                                    {"page 4", page_obj(4)},
                                                    {"resources of page 2", 16},
                                                    {"length of page 2's contents", damaged_test::kLength}};
        for (const auto& [what, n] : rows) {
            for (int gen : {1, 7}) {
                Source s = base;
                s.row_gen[n] = gen;
                cases.push_back({kind + what + " listed as generation " + std::to_string(gen), s, Outcome::Pages});
            }
        }
        // Every object a page reaches at once.
        Source all = base;
        for (int n : {contents_obj(1), contents_obj(5), damaged_test::kFont, page_obj(5), 16}) all.row_gen[n] = 2;
        cases.push_back({kind + "several rows of another generation", all, Outcome::Pages});
        Source neither = base;
        neither.row_gen[contents_obj(3)] = 7;
        neither.header[contents_obj(3)] = "10 3 obj";
        cases.push_back({kind + "contents whose header matches neither", neither, Outcome::PageFails});
    }
    for (const Case& c : cases) check(c);
}

// A page-tree node cut in the middle of its /Kids, which then runs on into
// the table ("/Kids [3 0 R 4 0 R 5 00 n ..."): the node gives fewer pages
// than its /Count and holds kids that are neither references nor
// dictionaries, so the open fails (before, the file opened with the pages
// before the cut and split them with success).  In the root and in an
// intermediate node.
TEST(DocumentDamaged, PageTreeNodeCutInItsKidsFails) {
    struct Cut {
        std::string what;
        bool intermediate;
        std::string keep;  // the node's text is cut after this
    };
    const Cut cuts[] = {{"root cut after two kids", false, "4 0 R 5 0"},
                        {"root cut after one kid", false, "3 0 R 4"},
                        {"intermediate node cut after one kid", true, "4 0 R 5 0"},
                        {"intermediate node cut before its kids", true, "/Kids [4"}};
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.what);
        Source s = Source::five_pages();
        int node = damaged_test::kPages;
        if (c.intermediate) {
            node = 16;
            s.objs[damaged_test::kPages] = "<< /Type /Pages /Kids [3 0 R 16 0 R] /Count 5 >>";
            s.objs[node] = "<< /Type /Pages /Parent 2 0 R /Count 4 /Kids [4 0 R 5 0 R 6 0 R 7 0 R] >>";
            for (int k = 2; k <= 5; ++k) {
                std::string& p = s.objs[page_obj(k)];
                p.replace(p.find("/Parent 2 0 R"), 13, "/Parent 16 0 R");
            }
        } else {
            s.objs[node] = "<< /Type /Pages /Count 5 /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] >>";
        }
        // The node is written last, just before the table.
        s.at_end.insert(node);
        std::string bytes = s.write();
        const size_t header = bytes.find("\n" + std::to_string(node) + " 0 obj\n");
        const size_t from = bytes.find(c.keep, header) + c.keep.size();
        // Up to the middle of the generation of object 1's row: "0 n".
        const size_t rows = bytes.find("\n", bytes.find("\nxref\n") + 6) + 1 + 20;
        const size_t to = rows + 20 + 11 + 4;
        ASSERT_LT(from, to);
        bytes.erase(from, to - from);
        TempDir dir;
        Result r = split_and_merge(bytes, dir);
        EXPECT_EQ(r.open, -1) << r.open << " with " << r.split.size() << " pages";
        EXPECT_FALSE(r.diagnostic.empty());
    }
}

// An update that deletes page 3's object (its section frees it under the
// next generation) while /Kids still names it: the newest free row wins
// also after a rebuild, whether the rebuild comes from the missing page or
// from an older table that no longer reads, and the open fails (before,
// the rebuild brought the deleted page back from the older revision).
TEST(DocumentDamaged, PageFreedByTheNewestSectionStaysMissingAfterARebuild) {
    for (bool badPrev : {false, true}) {
        SCOPED_TRACE(badPrev ? "older table lost" : "older table whole");
        std::string bytes = Source::five_pages().write();
        const size_t sx = bytes.rfind("startxref\n") + 10;
        const long long older = std::stoll(bytes.substr(sx, bytes.find('\n', sx) - sx));
        const size_t at = bytes.size();
        bytes += "xref\n" + std::to_string(page_obj(3)) + " 1\n0000000000 00001 f \ntrailer\n<< /Size 16 /Root 1 0 R /Prev " +
                 std::to_string(badPrev ? older + 7 : older) + " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        TempDir dir;
        Result r = split_and_merge(bytes, dir);
        EXPECT_EQ(r.open, -1) << r.split.size() << " pages split";
        EXPECT_FALSE(r.diagnostic.empty());
    }
}

// An update that gives page 2 new contents (object 9 written again after
// the older section), whose row for it leads into other data, and whose new
// object 9 cannot be found by the rebuild (its header lost): the older
// revision's object 9 is no stand-in for it, and page 2 fails (before, it
// came out with its old text, with success).  With the update's object
// whole, page 2 shows the new text after the rebuild.
TEST(DocumentDamaged, UpdatedObjectTheRebuildDoesNotFindIsNotTakenFromAnOlderRevision) {
    for (bool header_lost : {false, true}) {
        SCOPED_TRACE(header_lost ? "update's header lost" : "update's object whole");
        std::string bytes = Source::five_pages().write();
        const size_t sx = bytes.rfind("startxref\n") + 10;
        const std::string older = bytes.substr(sx, bytes.find('\n', sx) - sx);
        const std::string data = "BT /F1 24 Tf 72 720 Td (Page 2 new) Tj ET";
        const size_t obj_at = bytes.size();
        bytes += std::string(header_lost ? "9 0 ob" : "9 0 obj") + "\n<< /Length " + std::to_string(data.size()) +
                 " >>\nstream\n" + data + "\nendstream\nendobj\n";
        const size_t at = bytes.size();
        char row[32];
        // The row leads 3 bytes past the header: into other data.
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", obj_at + 3);
        bytes += "xref\n9 1\n" + std::string(row) + "trailer\n<< /Size 16 /Root 1 0 R /Prev " + older +
                 " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        TempDir dir;
        Result r = split_and_merge(bytes, dir);
        ASSERT_EQ(r.open, 1) << r.diagnostic;
        if (header_lost) {
            EXPECT_EQ(r.failed_pages, 1);
            for (const std::string& t : r.split) EXPECT_EQ(t.find("Page 2"), std::string::npos) << t;
        } else {
            EXPECT_EQ(r.failed_pages, 0);
            ASSERT_EQ(r.split.size(), 5u);
            EXPECT_EQ(r.split[1], "Page 2 new");
        }
    }
}

// A file whose end was cut off before its newest "startxref" (the last one
// left belongs to the older revision, which shows the old contents or lacks
// the font the newer one packs in an object stream named by /XRefStm): the
// table is rebuilt, and every page shows what the newest revision gives it
// (before, every page came out old or without text, with success).  A cut
// among the newer revision's objects, which leaves nothing of its
// cross-reference section, may have taken objects of it with it: the open
// fails as damaged (before, the pages whose new contents were cut off came
// out old beside the new ones, with success).  A file whose end holds other
// bytes after its "%%EOF" reads as it is.
TEST(DocumentDamaged, TailCutBeforeTheNewestStartxrefIsRebuilt) {
    for (auto kind : {cut_tail::Kind::Update, cut_tail::Kind::Hybrid}) {
        for (const cut_tail::Cut& c : cut_tail::cuts(kind)) {
            SCOPED_TRACE(std::string(kind == cut_tail::Kind::Update ? "update cut " : "hybrid cut ") + c.name);
            if (c.section_lost) {
                TempDir dir;
                const Result r = split_and_merge(c.bytes, dir);
                EXPECT_EQ(r.open, -1) << r.split.size() << " pages split";
                EXPECT_EQ(r.diagnostic, "the newest revision was cut off among its objects (the file is damaged)");
                continue;
            }
            // A stream cut inside its data is a matter of where streams end.
            if (c.inside_object) continue;
            TempDir dir;
            const Result r = split_and_merge(c.bytes, dir);
            ASSERT_EQ(r.open, 1) << r.diagnostic;
            EXPECT_EQ(r.failed_pages, 0);
            EXPECT_EQ(r.split, c.newest);
            EXPECT_EQ(r.merged, c.newest);
        }
    }
    for (const cut_tail::Cut& c : cut_tail::trailing_bytes()) check_bytes(c.name, c.bytes, Outcome::Pages);
}

namespace {

// Source with `from` replaced by `to` in object n (once).
Source edited(const Source& base, int n, const std::string& from, const std::string& to) {
    Source s = base;
    std::string& text = s.objs.at(n);
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return s;
}

}  // namespace

// References that name no object a page can have: a negative generation
// ("11 -1 R") or a generation the number is not used under ("11 1 R", the
// table holding 11 0).  The page that holds one fails, and no other page
// takes its mapping (before, the page came out blank or drew with another
// page's font, and in a merge the next page that named the object under
// its own generation came out blank).  A sign written before a zero
// generation ("9 -0 R") still names generation 0.
TEST(DocumentDamaged, ReferencesOfNoGenerationTheObjectHasFailTheirPage) {
    std::vector<Case> cases;
    for (bool xs : {false, true}) {
        const std::string kind = xs ? "xref stream: " : "table: ";
        Source base = Source::five_pages();
        base.xref_stream = xs;
        const std::string own3 = "/Contents " + std::to_string(contents_obj(3)) + " 0 R";
        struct Bad {
            const char* what;
            int page;
            std::string from, to;
        };
        const Bad bad[] = {
            {"page 3 naming page 4's contents under generation -1", 3, own3, "/Contents 11 -1 R"},
            {"page 3 naming page 4's contents under generation 1", 3, own3, "/Contents 11 1 R"},
            {"page 3 naming its own contents under generation -1", 3, own3, "/Contents 10 -1 R"},
            {"page 1 naming page 2's contents under generation 2", 1, "/Contents 8 0 R", "/Contents 9 2 R"},
            {"page 3's font under generation -1", 3, "/F1 13 0 R", "/F1 13 -1 R"},
            {"page 4's font under generation 1", 4, "/F1 13 0 R", "/F1 13 1 R"},
            {"page 2 naming page 5 under generation 1", 2, "/MediaBox", "/Annots [<< /P 7 1 R >>] /MediaBox"},
        };
        for (const Bad& b : bad)
            cases.push_back({kind + b.what, edited(base, page_obj(b.page), b.from, b.to), Outcome::PageFails, b.page});
        for (const char* sign : {"-", "+"})
            cases.push_back({kind + "page 2's contents as 9 " + sign + "0 R",
                             edited(base, page_obj(2), "/Contents 9 0 R", std::string("/Contents 9 ") + sign + "0 R"),
                             Outcome::Pages});
    }
    for (const Case& c : cases) check(c);
}

// A page dictionary damaged in place: a keyword or stray token among its
// entries ("/Contents 12 ; R" reads 12, then ";"), a string that never
// closes and takes in the rest of the file, /Contents that is no
// reference nor array of references.  The page fails (before, it was
// copied with success and came out blank or unshowable).  (A /Resources
// that is no dictionary where no node above gives one is no entry: see
// inherited_kind_test.cpp.)  A tree member that reads as no page because
// its dictionary is damaged (a /Type that is no name, a token where a key
// belongs) is a lost page and the open fails (before, it was left out as
// a non-page member and the later pages renumbered).
TEST(DocumentDamaged, PageDictionariesDamagedInPlaceFail) {
    std::vector<Case> cases;
    for (bool xs : {false, true}) {
        const std::string kind = xs ? "xref stream: " : "table: ";
        Source base = Source::five_pages();
        base.xref_stream = xs;
        struct Bad {
            const char* what;
            int page;
            std::string from, to;
            Outcome outcome;
        };
        const Bad bad[] = {
            {"contents 12 ; R", 5, "/Contents 12 0 R", "/Contents 12 ; R", Outcome::PageFails},
            {"contents an integer", 2, "/Contents 9 0 R", "/Contents 9", Outcome::PageFails},
            {"contents an array holding an integer", 4, "/Contents 11 0 R", "/Contents [11 0 R 7]", Outcome::PageFails},
            {"a number where a key belongs", 4, "/Parent", "7 /Parent", Outcome::PageFails},
            {"a string that never closes before /Resources", 5, "/Resources", "/Res (x /Resources",
             Outcome::PageFails},
            {"type a number, the rest in a string", 3, "/Type /Page /Parent",
             "/Type 2(7 R>(/Page /Parent 2 0 R))/Parent", Outcome::OpenFails},
            {"a page made a bare number type", 4, "/Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]", "/Type 7",
             Outcome::OpenFails},
            {"a string where a key belongs before /Type /Catalog", 2, "/Type /Page /Parent",
             "(x) /Type /Catalog /Pagez", Outcome::OpenFails},
        };
        for (const Bad& b : bad) {
            Source s = edited(base, page_obj(b.page), b.from, b.to);
            if (b.outcome == Outcome::OpenFails) {
                // What is left of the page holds no page entry.
                std::string& t = s.objs[page_obj(b.page)];
                for (const char* key : {"/MediaBox", "/Resources", "/Contents", "/Parent"}) {
                    for (size_t at; (at = t.find(key)) != std::string::npos;) t.replace(at, 1, "/X");
                }
            }
            cases.push_back({kind + "page " + std::to_string(b.page) + ": " + b.what, s, b.outcome,
                             b.outcome == Outcome::PageFails ? b.page : 0});
        }
    }
    for (const Case& c : cases) check(c);
}

// An update whose only section frees a page under the generation the page
// has (or the next one), /Kids still naming it: the page is gone, so the
// open fails (before, with a free row of generation 0 the rebuild that the
// missing page makes brought it back from the older revision, with
// success).
TEST(DocumentDamaged, PageFreedUnderItsOwnGenerationStaysMissing) {
    for (int page : {1, 3, 5}) {
        for (int gen : {0, 1}) {
            SCOPED_TRACE("page " + std::to_string(page) + ", free row generation " + std::to_string(gen));
            std::string bytes = Source::five_pages().write();
            const size_t sx = bytes.rfind("startxref\n") + 10;
            const std::string older = bytes.substr(sx, bytes.find('\n', sx) - sx);
            const size_t at = bytes.size();
            char row[32];
            std::snprintf(row, sizeof row, "0000000000 %05d f \n", gen);
            bytes += "xref\n" + std::to_string(page_obj(page)) + " 1\n" + row +
                     "trailer\n<< /Size 16 /Root 1 0 R /Prev " + older + " >>\nstartxref\n" + std::to_string(at) +
                     "\n%%EOF\n";
            TempDir dir;
            Result r = split_and_merge(bytes, dir);
            EXPECT_EQ(r.open, -1) << r.split.size() << " pages split";
            EXPECT_FALSE(r.diagnostic.empty());
        }
    }
}

// Page dictionaries whose damage leaves them reading as a smaller dictionary
// of their own: a key before a string that breaks off ("/Cont9 <61)3 ..."),
// a key right before ">>" ("/Resource>> /Contents 12 0 R >>"), the
// /Contents key with a byte changed so that the contents hang under a key no
// page has.  The page fails (before, it was copied without its contents or
// resources, blank, with success).  A tree member whose /Type key is so
// damaged that nothing of the page is left is a lost page, and a node that
// holds kids that are no references and names a page or node again is read
// short of its /Count: the open fails (before, the member was left out, or
// page 1 came out again, with success).  A string that the damage leaves
// unbalanced in a page's object ends at the next object's header when the
// table is rebuilt, so the contents after it are found (before, they were
// taken in by the string and page 1 came out blank).
TEST(DocumentDamaged, PageDictionariesThatLostAKeysValueFailAndTheirTreesWithThem) {
    std::vector<Case> cases;
    for (bool xs : {false, true}) {
        const std::string kind = xs ? "xref stream: " : "table: ";
        Source base = Source::five_pages();
        base.xref_stream = xs;
        struct Bad {
            const char* what;
            int page;
            std::string from, to;
            Outcome outcome;
        };
        const Bad bad[] = {
            {"key before a hex string that breaks off", 4, "/Contents 11 0 R", "/Cont9 <61)3 [9ents 11 0 R",
             Outcome::PageFails},
            {"key right before >>", 2, "/Resources << /Font << /F1 13 0 R >> >>", "/Resource>>",
             Outcome::PageFails},
            {"contents key with a changed byte", 5, "/Contents", "/Conte\xf1ts", Outcome::PageFails},
            {"contents key with a changed byte, array", 3, "/Contents 10 0 R", "/Contenss [10 0 R]",
             Outcome::PageFails},
            {"type key before a lone >", 3, "/Type /Page", "/Type4> /Page", Outcome::OpenFails},
        };
        for (const Bad& b : bad) {
            cases.push_back({kind + "page " + std::to_string(b.page) + ": " + b.what,
                             edited(base, page_obj(b.page), b.from, b.to), b.outcome,
                             b.outcome == Outcome::PageFails ? b.page : 0});
        }
        // Two nodes: 16 holds pages 1 and 2, 17 holds pages 3 to 5.
        Source tree = base;
        tree.objs[damaged_test::kPages] = "<< /Type /Pages /Kids [16 0 R 17 0 R] /Count 5 >>";
        tree.objs[16] = "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count 2 >>";
        tree.objs[17] = "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R 7 0 R] /Count 3 >>";
        for (int k = 1; k <= 5; ++k) {
            std::string& p = tree.objs[page_obj(k)];
            p.replace(p.find("/Parent 2 0 R"), 13, k <= 2 ? "/Parent 16 0 R" : "/Parent 17 0 R");
        }
        cases.push_back({kind + "node with strays naming its sibling again",
                         edited(tree, 17, "7 0 R]", "7 R8140\n41 R/757>16 0 R]"), Outcome::OpenFails});
        cases.push_back({kind + "node with strays naming a page again",
                         edited(tree, 17, "7 0 R]", "7 R8 3 0 R]"), Outcome::OpenFails});
        cases.push_back({kind + "node whose key before /Kids breaks off",
                         edited(tree, 16, "/Parent", "/Pare984\n<Rnt"), Outcome::OpenFails});
        // Page 5's object ends in an escaped end of line inside a string
        // that never closes; page 1's contents follow it.
        Source unbalanced = edited(base, page_obj(5), "12 0 R >>", "12 0 R >>\n2((028]>\n(([0)R\\");
        unbalanced.row_shift[contents_obj(1)] = 3;
        cases.push_back({kind + "unbalanced string before page 1's contents, table rebuilt", unbalanced,
                         Outcome::Pages});
    }
    for (const Case& c : cases) check(c);
}

// A page without /Contents whose producer keeps its own keys naming other
// objects (a dictionary, a stream of some /Type) is a blank page given whole;
// only a key naming what reads as page content tells of a damaged /Contents.
TEST(DocumentDamaged, BlankPagesWithAProducersOwnKeysAreCopied) {
    struct Row {
        const char* what;
        std::string to;
        int failed;
    } const rows[] = {
        {"own key naming a dictionary", "/PieceData 13 0 R", 0},
        {"own key naming an array of dictionaries", "/Private [13 0 R]", 0},
        {"own key naming page content", "/Contemts 10 0 R", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        Result r = split_and_merge(edited(Source::five_pages(), page_obj(3), "/Contents 10 0 R", row.to).write(), dir);
        ASSERT_EQ(r.open, 1) << r.diagnostic;
        EXPECT_EQ(r.failed_pages, row.failed);
        std::vector<std::string> want = page_texts(5);
        want.erase(want.begin() + 2);
        if (!row.failed) want.insert(want.begin() + 2, "");
        EXPECT_EQ(r.split, want);
    }
}

// An object a page needs whose dictionary runs, past stray tokens (content
// operators, table rows), into the keys of what follows it (a trailer's, a
// resource dictionary's), with its "endobj" after those keys or after a
// keyword that is none of its own ("startxref"): the keys that follow the
// stray tokens are not the object's, so it is never written with them (a
// font's encoding taking /Size and /Root, resources taking a /Font they did
// not hold); the object reads as damaged and the pages that need it fail
// (before, every page came out with success).  A stray token alone, the dictionary closing at its "endobj",
// is read as before: the object's own keys after it are kept.
TEST(DocumentDamaged, DictionariesReadPastStrayTokensNeverTakeTheKeysOfWhatFollows) {
    std::vector<Case> cases;
    const std::string stray = " J T* (zl qbt) Tj T* [0000000000 65535 f 0000000015 00000 n trailer ";
    for (int road = 0; road < 3; ++road) {
        const std::string kind = road == 0 ? "table: " : road == 1 ? "xref stream: " : "rebuilt: ";
        Source base = Source::five_pages();
        base.xref_stream = road == 1;
        for (bool endobj : {true, false}) {
            const std::string end = endobj ? "" : "\nstartxref\n4079\n%%EOF";
            const std::string how = endobj ? ", endobj after them" : ", a keyword after them";
            Source enc = base;
            enc.objs[damaged_test::kFont] =
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding 16 0 R >>";
            enc.objs[16] = "<< /Type /Encoding /Differences [32 /space]" + stray +
                           "<< /Size 19 /Root 1 0 R /Info 14 0 R >>" + end;
            Source res = base;
            for (int k = 1; k <= 5; ++k) {
                std::string& p = res.objs[page_obj(k)];
                p.replace(p.find("<< /Font << /F1 13 0 R >> >>"), 28, "16 0 R");
            }
            res.objs[16] = "<< /ProcSet [/PDF /Text]" + stray + "<< /Font << /F1 13 0 R >> >>" + end;
            Source font = base;
            font.objs[damaged_test::kFont] =
                "<< /Type /FontDescriptor" + stray + "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>" + end;
            Source page = base;
            page.objs[page_obj(3)] = "<< /Type /Page /Parent 2 0 R" + stray +
                                     "<< /MediaBox [0 0 612 792] /Resources << /Font << /F1 13 0 R >> >> "
                                     "/Contents 10 0 R >>" + end;
            for (Source* s : {&enc, &res, &font, &page}) {
                if (road == 2) *s = shifted(*s, s == &page ? page_obj(3) : s == &font ? damaged_test::kFont : 16, 2000);
            }
            cases.push_back({kind + "encoding taking a trailer's keys" + how, enc, Outcome::PageFails});
            cases.push_back({kind + "resources taking a font's" + how, res, Outcome::PageFails});
            cases.push_back({kind + "font taking a font's keys" + how, font, Outcome::PageFails});
            // A page tree member that does not read: the open fails.
            cases.push_back({kind + "page 3 taking a page's keys" + how, page, Outcome::PageFails});
        }
        Source alone = base;
        alone.objs[damaged_test::kFont] = "<< /Type /Font junk /Subtype /Type1 ; /BaseFont /Helvetica >>";
        cases.push_back({kind + "stray tokens alone, the font's own keys after them", alone, Outcome::Pages});
    }
    for (const Case& c : cases) check(c);
}

// Objects a page needs whose text does not read as one whole value: a
// dictionary closed by "]" or an array by ">>", a keyword where the value
// belongs, a number followed by other tokens, a dictionary followed by a
// damaged "stream"; and stream data whose end had to be searched for (its
// /Length does not lead to "endstream") that holds another object's text
// or does not inflate.  Other readers drop such an object or read other
// bytes as its data: the pages that need it fail, the others come out
// whole.  A stream whose /Length is only wrong still copies.
TEST(DocumentDamaged, ObjectsThatDoNotReadAsOneValueFailThePagesThatNeedThem) {
    using cut_streams::deflated;
    std::vector<Case> cases;
    const std::string text4 = damaged_test::content_text(4);
    auto contents4 = [&](const std::string& dict, const std::string& data) {
        return dict + "\nstream\n" + data + "\nendstream";
    };
    std::string broken = deflated(text4);
    broken[broken.size() / 2] = static_cast<char>(broken[broken.size() / 2] ^ 0x55);
    for (bool xs : {false, true}) {
        const std::string kind = xs ? "xref stream: " : "table: ";
        Source base = Source::five_pages();
        base.xref_stream = xs;
        auto font = [&](const std::string& text) {
            Source s = base;
            s.objs[damaged_test::kFont] = text;
            return s;
        };
        auto with4 = [&](const std::string& text) {
            Source s = base;
            s.objs[contents_obj(4)] = text;
            return s;
        };
        Source annots = base;
        annots.objs[page_obj(3)].insert(annots.objs[page_obj(3)].size() - 2, "/Annots 16 0 R ");
        annots.objs[16] = "0000002149 00000 n \n0000002251 00000 n";
        const std::string helv = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica";
        cases.push_back({kind + "array closed by >>", font(helv + " /Widths [1 2 >>"), Outcome::PageFails});
        cases.push_back({kind + "dictionary closed by ]", font(helv + " ]"), Outcome::PageFails});
        cases.push_back({kind + "inner dictionary closed by ]", font(helv + " /X << /A 1 ] >>"), Outcome::PageFails});
        cases.push_back({kind + "a hex string that does not read where a key belongs",
                         font("<< /Type /Font <4\xb9> /Subtype /Type1 /BaseFont /Helvetica >>"), Outcome::PageFails});
        cases.push_back({kind + "a hex string that does not read as a value", font(helv + " /Name <4g> >>"),
                         Outcome::PageFails});
        cases.push_back({kind + "a keyword where the font belongs", font("\x1c< /Type /Font /Subtype /Type1 >>"),
                         Outcome::PageFails});
        cases.push_back({kind + "annotations that are a table's rows", annots, Outcome::PageFails, 3});
        cases.push_back({kind + "stream keyword that lost a letter",
                         with4("<< /Length " + std::to_string(text4.size()) + " >>\n[tream\n" + text4 + "\nendstream"),
                         Outcome::PageFails, 4});
        cases.push_back({kind + "wrong /Length, another object's text in the data",
                         with4(contents4("<< /Length 3 >>", text4 + "\nendobj\n21 0 obj\n<< /Type /Annot >>")),
                         Outcome::PageFails, 4});
        // The data is read in windows of 64 KiB from the end of line before
        // it: "endobj" on a line whose end of line is the first window's
        // last byte, and on either side.
        for (int delta : {-1, 0, 1}) {
            const size_t eol = static_cast<size_t>(static_cast<int>(LEX_STREAM_WINDOW) - 2 + delta);
            std::string data = text4 + "\n%";
            data += std::string(eol - data.size(), 'x') + "\nendobj\n% more of the data";
            cases.push_back({kind + "wrong /Length, an endobj line at a read window's edge " + std::to_string(delta),
                             with4(contents4("<< /Length 3 >>", data)), Outcome::PageFails, 4});
        }
        cases.push_back({kind + "wrong /Length, data that does not inflate",
                         with4(contents4("<< /Length 3 /Filter /FlateDecode >>", broken)), Outcome::PageFails, 4});
        // Bytes inserted into a stream's dictionary, glued onto its filter's
        // name: no reader decodes the data, and the page would be blank.
        const std::string packed = deflated(text4);
        const std::string len = std::to_string(packed.size());
        cases.push_back({kind + "stray tokens in a stream's dictionary, bytes glued onto its filter",
                         with4(contents4("<< /Length " + len + " /Filter /FlateDeco\xb6Q;H\x90$\n P%E\xd2\n >>", packed)),
                         Outcome::PageFails, 4});
        cases.push_back({kind + "stray tokens in a stream's dictionary, its filter whole",
                         with4(contents4("<< /Length " + len + " junk /Filter /FlateDecode >>", packed)), Outcome::Pages});
        cases.push_back({kind + "wrong /Length only", with4(contents4("<< /Length 3 >>", text4)), Outcome::Pages});
        cases.push_back({kind + "wrong /Length, data that inflates",
                         with4(contents4("<< /Length 3 /Filter /FlateDecode >>", deflated(text4))), Outcome::Pages});
    }
    // A rebuilt file where a copy of page 2's content object stands inside
    // page 4's content data: the copy does not take the place of the real
    // object found before it.  Page 4's data ends where its /Length says
    // when only the rest of an "endobj" stands there; else it was cut, and
    // page 4 fails.
    for (bool length_right : {true, false}) {
        Source copy = Source::five_pages();
        copy.past_end[contents_obj(2)] = 0;
        const std::string length = length_right ? std::to_string(text4.size()) : "3";
        copy.objs[contents_obj(4)] = contents4("<< /Length " + length + " >>",
                                               text4 + "\nendobj\n9 0 obj\n<< /Length 40 >>\nstream\nBT (Other) Tj");
        cases.push_back({std::string("rebuilt: a copy of an earlier object inside a stream's data, /Length ") +
                             (length_right ? "right" : "wrong"),
                         copy, length_right ? Outcome::Pages : Outcome::PageFails, length_right ? 0 : 4});
    }
    for (const Case& c : cases) check(c);
}

// A content stream whose /Length is none, null, of another kind or a
// reference to an object the file does not hold: the format reads no
// length, and the data ends at its "endstream", as readers find it (before,
// the page failed).  Classic tables and cross-reference streams.
TEST(DocumentDamaged, StreamLengthThatIsNoLengthEndsAtEndstream) {
    std::vector<Case> cases;
    for (bool xs : {false, true}) {
        for (const char* length : {"", "/Length null", "/Length /L", "/Length (12)", "/Length 99 0 R",
                                   "/Length 13 0 R", "/Length -4"}) {
            Source s = Source::five_pages();
            s.xref_stream = xs;
            std::string& c = s.objs[contents_obj(2)];
            const size_t from = c.find("/Length "), to = c.find(" >>", from);
            ASSERT_NE(to, std::string::npos);
            c.replace(from, to - from, length);
            cases.push_back({std::string(xs ? "xref stream: " : "table: ") + "/Length as '" + length + "'", s,
                             Outcome::Pages});
        }
    }
    for (const Case& c : cases) check(c);
}
