// The reader of existing PDF files on damaged and refused sources: broken
// cross-reference data, pages that cannot be read whole, hybrid files and
// sections that lead to a cross-reference stream, every prefix of a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/reader_fields.h"
#include "engine/reader/reader.h"
#include "engine/reader/rewrite.h"
#include "support/reader_open.h"
#include "support/test_support.h"

using folio_test::TempDir;
using namespace reader_open;

namespace {

TEST(Reader, DamagedCrossReferenceData) {
    struct Case {
        const char* name;
        std::string bytes;
        int result;
    };
    const std::string good = make_pdf(kOnePage, "");
    auto replace = [](std::string s, const std::string& from, const std::string& to) {
        size_t at = s.find(from);
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return s;
    };
    const size_t xref = good.find("xref\n");
    const std::string self_prev = replace(good, "/Root 1 0 R", "/Root 1 0 R /Prev " + std::to_string(xref));
    const std::vector<Case> cases = {
        {"good", good, 1},
        {"garbage", "this is not a PDF file at all", -3},
        {"no startxref", "%PDF-1.4\n1 0 obj << >> endobj\n", -1},
        {"startxref beyond the file", replace(good, "startxref\n" + std::to_string(xref), "startxref\n99999999"), -1},
        {"huge subsection", replace(good, "xref\n0 5", "xref\n0 99999999"), -1},
        {"subsection far above the file", replace(good, "xref\n0 5", "xref\n8000000 5"), -1},
        {"prev names its own section", self_prev, 1},
        {"catalog number does not match", replace(good, "/Root 1 0 R", "/Root 3 0 R"), -1},
        {"truncated in the table", good.substr(0, xref + 40) + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n",
         -1},
        {"encrypt null is no encryption", replace(good, "/Root 1 0 R", "/Root 1 0 R /Encrypt null"), 1},
        // An /ID that is no array hides none of the keys after it.
        {"encrypt after an id that is no array", replace(good, "/Root 1 0 R", "/Root 1 0 R /ID 5 /Encrypt 4 0 R"), -1},
        {"size one less than the entries", replace(good, "/Size 5", "/Size 4"), 1},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        const std::string path = tmp.file("damaged.pdf");
        folio_test::write_file(path, c.bytes);
        const int fds = open_fds();
        int result = 0;
        Doc doc = open_source(path, &result);
        EXPECT_EQ(result, c.result) << c.name;
        if (doc) {
            EXPECT_EQ(doc->rd.page_count, 1) << c.name;
            EXPECT_EQ(doc->rd.highest_object, 4) << c.name;  // /Size 5, or 4 = entries - 1
            EXPECT_LE(doc->rd.obj_capacity, 65536) << c.name;
        }
        doc.reset();
        EXPECT_EQ(open_fds(), fds) << c.name;
    }
}

// Damaged sources of the hostile-input campaign: an object two bytes from
// its recorded offset is found by its header and every page is kept; a page
// dictionary that does not close, or a kid the table lists whose bytes are
// no object, fails the open instead of leaving a page out.
TEST(Reader, PagesAreReadWholeOrTheOpenFails) {
    const std::string hostile = std::string(FOLIO_FIXTURES) + "/hostile/";
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 9 0 R /Resources << >> >>";
    const std::string two = make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page, page}, "");
    std::string garbage = two;
    garbage.replace(garbage.find("4 0 obj"), 7, "4 0 xbj");
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        int pages;
    };
    const std::vector<Case> cases = {
        {"page two bytes off", folio_test::read_file(hostile + "page_offset_off_by_2.pdf"), -1, 0},
        {"page dictionary damaged by one byte", folio_test::read_file(hostile + "page_dict_one_byte.pdf"), -1, 0},
        {"listed kid that is no object", garbage, -1, 0},
        {"encrypted behind an id that is no array", folio_test::read_file(hostile + "rc4_id_not_array.pdf"), -1, 0},
    };
    TempDir tmp;
    for (int variant : {READER_CONSOLE, READER_DESKTOP}) {
        VariantScope vs(variant);
        for (const auto& c : cases) {
            const std::string path = tmp.file("hostile.pdf");
            folio_test::write_file(path, c.bytes);
            int result = 0;
            Doc doc = open_source(path, &result);
            EXPECT_EQ(result, c.result) << c.name << " variant " << variant;
            if (doc) {
                EXPECT_EQ(doc->rd.page_count, c.pages) << c.name;
            }
        }
    }
}

// The root the catalog names is a node whatever its /Type says, and so is
// a dictionary with /Kids and /Count and no /Contents; a node whose /Kids
// does not read is never taken for one page: the root, a leaf with /Count
// and no /Contents or one above 1, and a node that gives fewer pages than
// its /Count fail the open.  A page that carries /Kids and a leaf typed
// /Pages are pages all the same.  An update's row that leads to another
// object's header fails the open; one that leads to its own does not.
TEST(Reader, PageTreeNodesAreNeverReadAsPages) {
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 9 0 R /Resources << >> >>";
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    // Root 2 with `root`; pages 3 and 4; node 5 with `node` over pages 6, 7.
    auto tree = [&](const std::string& root, const std::string& node) {
        return make_pdf({catalog, root, page, page, node, page, page}, "");
    };
    // The root carries a page's key (an inherited /MediaBox), as roots do.
    const std::string root = "<< /Type /Pages /MediaBox [0 0 9 9] /Kids [3 0 R 5 0 R 4 0 R] /Count 4 >>";
    const std::string node = "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R] /Count 2 >>";
    auto swap = [](std::string s, const std::string& from, const std::string& to) {
        return s.replace(s.find(from), from.size(), to);
    };
    // Node 5 read as a page.
    const std::string three = swap(root, "/Count 4", "/Count 3");
    // An update that writes page 3 again, its subsection's first line
    // `first`; its row one byte early with `early`.
    auto update = [&](const std::string& first, bool early = false) {
        std::string pdf = tree(root, node);
        const std::string prev = pdf.substr(pdf.rfind("startxref\n") + 10, pdf.rfind("\n%%EOF") - pdf.rfind("startxref\n") - 10);
        const size_t at = pdf.size() - (early ? 1 : 0);
        pdf += "3 0 obj\n" + page + "\nendobj\n";
        char row[32];
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", at);
        const std::string x = std::to_string(pdf.size());
        return pdf + "xref\n" + first + "\n" + row + "trailer\n<< /Size 8 /Root 1 0 R /Prev " + prev +
               " >>\nstartxref\n" + x + "\n%%EOF\n";
    };
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        int pages;
    };
    const std::vector<Case> cases = {
        {"the tree as written", tree(root, node), 1, 4},
        {"root's /Type reads /Page", tree(swap(root, "/Pages", "/Page "), node), 1, 4},
        {"root's /Kids misspelt", tree(swap(root, "/Kids", "/KidZ"), node), -1, 0},
        {"a stray name before the root's /Kids", tree(swap(root, "/Kids", "/K /Kids"), node), -1, 0},
        {"root counting more pages than it gives", tree(swap(root, "/Count 4", "/Count 5"), node), -1, 0},
        {"node's /Type reads /Page", tree(root, swap(node, "/Pages", "/Page ")), 1, 4},
        {"node's /Kids misspelt", tree(root, swap(node, "/Kids", "/KidZ")), -1, 0},
        {"node's /Kids misspelt, counting one page",
         tree(swap(root, "/Count 4", "/Count 3"), swap(swap(node, "/Kids", "/KidZ"), "/Count 2", "/Count 1")), -1, 0},
        {"a stray name before the node's /Kids", tree(root, swap(node, "/Kids", "/K /Kids")), -1, 0},
        {"node's /Parent without its value, taking /Kids", tree(root, swap(node, "/Parent 2 0 R", "/Parent")), -1, 0},
        {"node counting more pages than it gives", tree(root, swap(node, "/Count 2", "/Count 3")), -1, 0},
        {"a page with /Kids", tree(three, swap(page, "/Contents", "/Kids [4 0 R] /Contents")), 1, 3},
        {"a page with /Kids and /Count", tree(three, swap(page, "/Contents", "/Kids [4 0 R] /Count 1 /Contents")), 1, 3},
        {"a leaf typed /Pages", tree(three, swap(page, "/Type /Page", "/Type /Pages")), 1, 3},
        {"an update as written", update("3 1"), 1, 4},
        {"an update's row one byte early", update("3 1", true), 1, 4},
        {"an update's row listed under another number", update("8 1"), -1, 0},
        {"an update's row listed under another page's number", update("4 1"), -1, 0},
    };
    TempDir tmp;
    for (int variant : {READER_CONSOLE, READER_DESKTOP}) {
        VariantScope vs(variant);
        for (const auto& c : cases) {
            const std::string path = tmp.file("tree.pdf");
            folio_test::write_file(path, c.bytes);
            int result = 0;
            Doc doc = open_source(path, &result);
            EXPECT_EQ(result, c.result) << c.name << " variant " << variant;
            if (doc) {
                EXPECT_EQ(doc->rd.page_count, c.pages) << c.name;
            }
        }
    }
}

// A trailer of the chain that names /XRefStm makes a hybrid file, whose
// objects that only the cross-reference stream lists this reader does not
// read: both variants refuse it, and the rewrite says why, even where the
// classic table alone leaves the page tree short.  The name anywhere else
// than among a trailer's keys changes nothing.
TEST(Reader, HybridFilesAreRefused) {
    const std::string good = make_pdf(kOnePage, "");
    auto trailer = [&](const std::string& keys) {
        std::string s = good;
        s.insert(s.find("/Root 1 0 R") + 11, keys);
        return s;
    };
    // An update (the page's content written again) whose trailer names
    // `newer`, over a file whose trailer names `older`.
    auto updated = [&](const std::string& older, const std::string& newer) {
        std::string s = trailer(older);
        const std::string prev = s.substr(s.rfind("startxref\n") + 10);
        const size_t obj = s.size();
        s += "4 0 obj\n<< /Length 0 >>\nstream\n\nendstream\nendobj\n";
        const size_t xref = s.size();
        char row[32];
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", obj);
        s += "xref\n0 1\n0000000000 65535 f \n4 1\n" + std::string(row) + "trailer\n<< /Size 5 /Root 1 0 R /Prev " +
             std::to_string(std::stoll(prev)) + newer + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return s;
    };
    // The page object listed only by a cross-reference stream: the classic
    // table shows it free.
    std::string page_hidden = trailer(" /XRefStm 9");
    {
        const size_t rows = page_hidden.find("xref\n0 5\n") + 9;
        page_hidden.replace(rows + 3 * 20, 20, "0000000000 65535 f \n");
    }
    const struct {
        const char* name;
        std::string bytes;
        bool hybrid;
    } cases[] = {
        {"newest trailer", trailer(" /XRefStm 9"), true},
        {"older trailer", updated(" /XRefStm 9", ""), true},
        {"newest of two trailers", updated("", " /XRefStm 9"), true},
        {"value past the end", trailer(" /XRefStm 99999999"), true},
        {"value that is no offset", trailer(" /XRefStm (x)"), true},
        {"page listed only by the stream", page_hidden, true},
        {"in a comment", trailer(" % /XRefStm 9\n"), false},
        {"in a comment after a reference", trailer(" /Info 4 0 R % /XRefStm 9\n"), false},
        {"in a string", trailer(" /ID [(/XRefStm 9) (/XRefStm 9)]"), false},
        {"in a nested dictionary", trailer(" /X << /XRefStm 9 >>"), false},
        {"as a value", trailer(" /X /XRefStm"), false},
        {"another spelling", trailer(" /xrefstm 9 /XRefStms 9"), false},
        {"in an older comment", updated(" % /XRefStm 9\n", ""), false},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.file("hybrid.pdf");
        folio_test::write_file(path, c.bytes);
        for (int variant : {READER_CONSOLE, READER_DESKTOP}) {
            VariantScope scope(variant);
            int result = 0;
            Doc doc = open_source(path, &result);
            EXPECT_EQ(result, c.hybrid ? -1 : 1) << variant;
            if (doc) {
                EXPECT_EQ(doc->rd.hybrid, 0);
            }
        }
        DocContext* ctx = doc_new_default();
        ASSERT_NE(ctx, nullptr);
        const int opened = reader_open_for_rewrite(ctx, path.c_str());
        EXPECT_EQ(opened, c.hybrid ? -1 : 1);
        if (c.hybrid) {
            EXPECT_STREQ(reader_rewrite_refusal(), "the file has a cross-reference stream");
        }
        if (opened == 1) doc_close(ctx);
        doc_delete(ctx);
        EXPECT_EQ(folio_test::read_file(path).compare(0, c.bytes.size(), c.bytes), 0);
    }
}

// A classic section whose /Prev leads to a cross-reference stream (a file
// written with object streams, then updated by a tool that writes classic
// sections): the objects that only the stream section lists this reader
// does not read, so both variants refuse the file and the rewrite says why,
// leaving it untouched; from the newest section or a middle one.  A /Prev
// that leads to anything else (another object, stream data, a /Type /XRef
// that is not the dictionary's own) ends the chain as before.
TEST(Reader, PrevToACrossReferenceStreamIsRefused) {
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> >> ";
    const std::string text = "BT /F1 12 Tf 20 100 Td (Hello) Tj ET";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>",
        page + "/Contents 6 0 R >>",
        page + "/Contents 7 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream",
        "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream",
        "<< /Title (Two) >>",
    };
    const std::string rest = " /Root 1 0 R /Info 8 0 R";
    auto over = [&](const std::vector<int>& stream_only, int sections, const std::vector<std::string>& objs) {
        return folio_test::classic_over_stream(objs, stream_only, sections, rest, "%PDF-1.4\n");
    };
    // The file with nothing only in the stream section, its first classic
    // section's /Prev moved to the first byte of `target`.
    auto prev_to = [&](const std::vector<std::string>& objs, const std::string& target) {
        std::string s = over({}, 2, objs);
        const size_t key = s.rfind("/Prev ");
        const size_t end = s.find(' ', key + 6);
        s.replace(key + 6, end - key - 6, std::to_string(s.find(target)));
        return s;
    };
    std::vector<std::string> nested = objects;
    nested[4] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /X << /Type /XRef >> >>";
    std::vector<std::string> spelled = objects;
    spelled[4] = "<< /Type /XRefs /Subtype /Type1 /BaseFont /Helvetica >>";
    const struct {
        std::string name;
        std::string bytes;
        bool refused;
    } cases[] = {
        {"page, newest section", over({4}, 2, objects), true},
        {"page, middle section", over({4}, 3, objects), true},
        {"font, newest section", over({5}, 2, objects), true},
        {"font, middle section", over({5}, 3, objects), true},
        {"content stream, newest section", over({6}, 2, objects), true},
        {"content stream, middle section", over({6}, 3, objects), true},
        {"object stream members, newest section", over({4, 5, 8}, 2, objects), true},
        {"object stream members, middle section", over({4, 5, 8}, 3, objects), true},
        {"nothing only in the stream", over({}, 2, objects), true},
        {"offsets counted from the header", "JUNK" + over({5}, 2, objects), true},
        {"to the object stream", prev_to(objects, "9 0 obj"), false},
        {"to the font", prev_to(objects, "5 0 obj"), false},
        {"into stream data", prev_to(objects, "(Hello)"), false},
        {"to a nested /Type /XRef", prev_to(nested, "5 0 obj"), false},
        {"to another spelling", prev_to(spelled, "5 0 obj"), false},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tmp.file("over.pdf");
        folio_test::write_file(path, c.bytes);
        for (int variant : {READER_CONSOLE, READER_DESKTOP}) {
            VariantScope scope(variant);
            int result = 0;
            Doc doc = open_source(path, &result);
            EXPECT_EQ(result, c.refused ? -1 : 1) << variant;
            if (doc) {
                EXPECT_EQ(doc->rd.page_count, 2) << variant;
            }
        }
        DocContext* ctx = doc_new_default();
        ASSERT_NE(ctx, nullptr);
        const int opened = reader_open_for_rewrite(ctx, path.c_str());
        EXPECT_EQ(opened, c.refused ? -1 : 1);
        if (c.refused) {
            EXPECT_STREQ(reader_rewrite_refusal(), "the file has a cross-reference stream");
        }
        if (opened == 1) doc_close(ctx);
        doc_delete(ctx);
        if (c.refused) EXPECT_EQ(folio_test::read_file(path), c.bytes) << "a refused file is untouched";
        else EXPECT_EQ(folio_test::read_file(path).compare(0, c.bytes.size(), c.bytes), 0);
    }
}

TEST(Reader, EveryPrefixOfAFileIsHandled) {
    // Cut-off files must be refused or read, never crash (the sanitizer build
    // checks the reads).
    const std::string bytes = folio_test::read_file(kDir + "incremental.pdf");
    TempDir tmp;
    const std::string path = tmp.file("cut.pdf");
    for (size_t n = 0; n <= bytes.size(); n += 7) {
        folio_test::write_file(path, bytes.substr(0, n));
        int result = 0;
        Doc doc = open_source(path, &result);
        EXPECT_TRUE(result == 1 || result == -1 || result == -3) << n;
        if (doc) {
            EXPECT_LE(doc->rd.page_count, 2);
        }
    }
}

}  // namespace
