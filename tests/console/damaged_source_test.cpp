// foliocli on damaged sources: every page of a split or merge is copied
// whole, with the text qpdf reads from the source, or the job ends with
// exit code 1, the damage message and no output at all.  The damage is made
// in the test: objects moved away from the offset their entry gives, entries
// past the end of the file or on a look-alike header, page-tree members that
// are not pages, a page key without a value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "damaged_roads.h"
#include "support/cut_tail.h"
#include "support/test_support.h"

namespace {

using namespace damaged_roads;

// ---- objects away from their entries ----------------------------------------------

TEST(DamagedSource, ObjectsAwayFromTheirEntries) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::string base = five_pages();
    const struct {
        const char* name;
        int number;
        int64_t d;
        bool fails;
    } cases[] = {
        // Any entry that does not lead to its own header is damage: a header
        // found nearby could be an older copy, and the page would lose its
        // content, font or data.
        {"content a few bytes on (a comment before its header)", 10, 3, false},
        {"font 200 bytes on", 3, 200, true},
        {"length 1,030 bytes on", 15, 1030, true},
        {"page entry 300 bytes early", 5, -300, true},
        {"content 1,100 bytes on", 10, 1100, true},
        {"content 8,000 bytes on", 12, 8000, true},
        {"font 1,500 bytes on", 3, 1500, true},
        {"length 3,000 bytes on", 15, 3000, true},
        {"length entry 1,500 bytes early", 16, -1500, true},
        {"page 5,000 bytes on", 6, 5000, true},
    };
    for (const auto& c : cases) expect_roads(c.name, shifted(base, c.number, c.d), c.fails, base);
}

TEST(DamagedSource, EntriesPastTheEndOrOnAnotherObjectsHeader) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::string base = five_pages();
    auto entry = [&](int number, int64_t offset) {
        std::string pdf = base;
        set_entry(pdf, number, offset);
        return pdf;
    };
    const int64_t size = static_cast<int64_t>(base.size());
    // The "3 0 obj" inside "13 0 obj" is no header of object 3 (the real one
    // lies too far for the near search).
    expect_roads("font entry on the tail of 13 0 obj", entry(3, entry_offset(base, 13) + 1), true);
    expect_roads("page entry on the tail of 14 0 obj", entry(4, entry_offset(base, 14) + 1), true);
    expect_roads("content entry past the end", entry(11, size + 4000), true);
    expect_roads("font entry past the end", entry(3, size + 10), true);
    expect_roads("length entry past the end", entry(17, size + 1), true);
}

// A look-alike "N 0 obj" written inside another object's stream a few bytes
// from the entry's offset is never taken: the real object is taken when it
// is the one header near the offset outside other objects, else the job
// fails.
TEST(DamagedSource, LookAlikeHeadersInsideStreamsAndOlderCopies) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    for (int target : {3, 5, 10}) {
        for (int gap : {2, 17, 40}) {
            for (bool far : {false, true}) {
                // Object 9's stream gets the look-alike; object 14 holds its
                // length (the same number of digits before and after).
                // (A comment line of the page's content, so that the content
                // stays valid: "% 5 0 obj ... endobj".)
                const std::string fake = "\n% " + std::to_string(target) +
                                         " 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >> endobj\n";
                std::string pdf = five_pages();
                const size_t end9 = pdf.find("\nendstream", static_cast<size_t>(entry_offset(pdf, 9)));
                pdf = insert_at(pdf, static_cast<int64_t>(end9), fake, 0);
                const size_t at14 = static_cast<size_t>(entry_offset(pdf, 14)) + std::string("14 0 obj\n").size();
                const std::string old_len = pdf.substr(at14, 3);
                const std::string new_len = std::to_string(std::stoi(old_len) + static_cast<int>(fake.size()));
                ASSERT_EQ(new_len.size(), old_len.size());
                pdf.replace(at14, 3, new_len);
                // Far: 4,000 bytes between the look-alike and the real one.
                const std::string sound = pdf;
                if (far) pdf = insert_at(pdf, entry_offset(pdf, target < 9 ? 9 : target), "%" + std::string(4000, 'f') + "\n", 0);
                const int64_t fake_at = static_cast<int64_t>(pdf.find(fake)) + 3;
                set_entry(pdf, target, fake_at - gap);
                // The entry leads to no header of its own: the job fails,
                // whether the real object lies near or far, and the
                // look-alike is never taken.
                expect_roads("look-alike of " + std::to_string(target) + ", gap " + std::to_string(gap) +
                                 (far ? ", real one far" : ", real one as it was"),
                             pdf, true, sound);
            }
        }
    }
    // An older copy of the object between the entry and the real one: which
    // is meant cannot be told.
    for (int target : {3, 10}) {
        const std::string base = five_pages();
        const std::string old = std::to_string(target) + " 0 obj\n" +
                                (target == 3 ? "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"
                                             : "<< /Length 0 >>\nstream\n\nendstream") +
                                "\nendobj\n";
        const int64_t off = entry_offset(base, target);
        std::string pdf = insert_at(base, off, old + "%" + std::string(400, 'o') + "\n", target);
        set_entry(pdf, target, off + static_cast<int64_t>(old.size()) / 2);
        expect_roads("older copy of " + std::to_string(target) + " nearer the entry", pdf, true, base);
    }
}

// ---- the page tree ---------------------------------------------------------------------

TEST(DamagedSource, PageTreeMembersThatAreNoPages) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::string info = " /Root 1 0 R /Info 19 0 R";
    // Viewers show a blank page for these, or lose pages: the job fails.
    expect_roads("catalog among the kids", five_pages("4 0 R 1 0 R 5 0 R 6 0 R 7 0 R 8 0 R"), true);
    expect_roads("information dictionary among the kids",
                 five_pages("4 0 R 5 0 R 19 0 R 6 0 R 7 0 R 8 0 R", nullptr, info), true);
    expect_roads("font among the kids", five_pages("4 0 R 5 0 R 6 0 R 3 0 R 7 0 R 8 0 R"), true);
    expect_roads("a direct /Pages node among the kids",
                 five_pages("4 0 R << /Type /Pages /Parent 2 0 R /Count 3 /Kids [5 0 R 6 0 R 7 0 R] >> 8 0 R"), true);
    // A page that carries /Kids is a page all the same (the peers show all
    // five), and its copy has no /Kids that would make the tree loop.
    for (const std::string& kids : {std::string("[6 0 R]"), std::string("[5 0 R]"), std::string("[]")}) {
        auto edit = [&](int k, std::string page) {
            if (k == 2) page.insert(page.size() - 2, "/Kids " + kids + " ");
            return page;
        };
        expect_roads("a page with /Kids " + kids, five_pages("4 0 R 5 0 R 6 0 R 7 0 R 8 0 R", edit), false);
    }
    // A leaf whose /Type says /Pages is a page (the peers show all five);
    // its copy says /Page, so the output's tree is sound.
    auto leaf = [](int k, std::string page) {
        const size_t at = page.find("/Type /Page");
        if (k == 3 && at != std::string::npos) page.insert(at + 11, "s");
        return page;
    };
    expect_roads("a leaf typed /Pages", five_pages("4 0 R 5 0 R 6 0 R 7 0 R 8 0 R", leaf), false);
}

// A /Kids member that is no reference of two unsigned integers (one glued
// to a stray byte, null, a name, one under a generation its object does
// not have), and a /Kids that is no array, in the root or in an
// intermediate node: the pages it held are lost, and left out, the pages
// after them would be renumbered; the job fails as damaged.  So does a
// /Root or /Pages under a generation its object does not have.
TEST(DamagedSource, PageTreeKidsOutOfShape) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::string base = five_pages();
    // Pages 2-4 under an intermediate node, object 20, whose /Kids is `kids`.
    auto nested = [](const std::string& kids) {
        std::vector<std::string> o = five_page_objects("4 0 R 20 0 R 8 0 R");
        o.push_back("<< /Type /Pages /Parent 2 0 R /Count 3 /Kids " + kids + " >>");
        return folio_test::classic_pdf(o, " /Root 1 0 R");
    };
    auto edited = [](std::string pdf, const std::string& from, const std::string& to) {
        return pdf.replace(pdf.find(from), from.size(), to);
    };
    auto root_kids = [&](const std::string& kids) {
        return edited(base, "/Kids [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R]", "/Kids " + kids);
    };
    const struct {
        const char* name;
        std::string pdf;
    } cases[] = {
        {"a kid glued to its R by a stray byte", five_pages("4 0 R 5 0 R 6 0$R 7 0 R 8 0 R")},
        {"a kid glued to its R by a byte above 127", five_pages("4 0 R 5 0 R 6 0\xa0R 7 0 R 8 0 R")},
        {"a kid's R glued to its generation", five_pages("4 0 R 5 0 R 6 0R 7 0 R 8 0 R")},
        {"null among the kids", five_pages("4 0 R 5 0 R null 6 0 R 7 0 R 8 0 R")},
        {"a name among the kids", five_pages("4 0 R /Pg 5 0 R 6 0 R 7 0 R 8 0 R")},
        {"root /Kids opened by a brace", root_kids("{4 0 R 5 0 R 6 0 R 7 0 R 8 0 R]")},
        {"node /Kids opened by a brace", nested("{5 0 R 6 0 R 7 0 R]")},
        {"node /Kids a bare reference", nested("5 0 R")},
        {"node kid glued to its R", nested("[5 0 R 6 0$R 7 0 R]")},
        // Under a generation the object does not have, a reference names
        // no object: the peers find no catalog, no tree or no such page.
        {"a kid under another generation", five_pages("4 0 R 5 0 R 6 1 R 7 0 R 8 0 R")},
        {"/Root under another generation", edited(base, "/Root 1 0 R", "/Root 1 8 R")},
        {"/Pages under another generation", edited(base, "/Pages 2 0 R", "/Pages 2 3 R")},
    };
    for (const auto& c : cases) expect_roads(c.name, c.pdf, true, base);
}

// A page-tree node whose /Kids does not read (a misspelt key, a stray token
// that pairs the keys after it with other values) is never copied as a
// page: where it is the root the catalog names, holds /Count and no
// /Contents, or where a node's /Count says more pages than its kids give,
// the job fails as damaged.  A node whose /Type lost a letter ("/Page ")
// but keeps its /Kids and /Count is read as the node it is.
TEST(DamagedSource, PageTreeNodesWhoseKidsDoNotRead) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    auto edited = [](std::string pdf, const std::string& from, const std::string& to) {
        return pdf.replace(pdf.find(from), from.size(), to);
    };
    // The five pages under a root that carries a page's key (an inherited
    // /MediaBox), as roots do, with `from` in the root's text as `to`.
    auto root_edited = [&](const std::string& from, const std::string& to) {
        std::vector<std::string> o = five_page_objects();
        o[1] = edited(edited(o[1], "/Count 5", "/MediaBox [0 0 300 200] /Count 5"), from, to);
        return folio_test::classic_pdf(o, " /Root 1 0 R");
    };
    const std::string base = root_edited("/Type", "/Type");
    // The five pages with `node`, object 20, among the root's kids.
    auto nested = [](const std::string& node, const std::string& kids = "4 0 R 20 0 R 8 0 R") {
        std::vector<std::string> o = five_page_objects(kids);
        o.push_back(node);
        return folio_test::classic_pdf(o, " /Root 1 0 R");
    };
    const std::string node = "<< /Type /Pages /Parent 2 0 R /Count 3 /Kids [5 0 R 6 0 R 7 0 R] >>";
    const std::string sound_nested = nested(node);
    auto node_edited = [&](const std::string& from, const std::string& to) { return nested(edited(node, from, to)); };
    const struct {
        const char* name;
        std::string pdf;
        bool fails;
        std::string sound;
    } cases[] = {
        {"root's /Kids misspelt", root_edited("/Kids [", "/KidZ ["), true, base},
        {"root's /Kids in lower case", root_edited("/Kids [", "/kids ["), true, base},
        {"root's /Kids without its slash", root_edited("/Kids [", "Kids ["), true, base},
        // The pairs after it still read: "/Pages /MediaBox", then "/Count 5".
        {"a stray token before the root's keys", root_edited("<< /Type /Pages", "<< xType /Pages"), false, base},
        {"a stray name before the root's /Kids", root_edited("/Count 5 /Kids", "/Count 5 /K /Kids"), true, base},
        {"root's /Type reads /Page", root_edited("/Type /Pages", "/Type /Page "), false, base},
        {"root counting more pages than its kids give", root_edited("/Count 5", "/Count 6"), true, base},
        {"node's /Kids misspelt", node_edited("/Kids", "/KidZ"), true, sound_nested},
        {"node's /Kids without its slash", node_edited("/Kids", "Kids"), true, sound_nested},
        {"a stray name before the node's /Kids", node_edited("/Count 3 /Kids", "/Count 3 /K /Kids"), true,
         sound_nested},
        // The pairs after it still read: "/Pages /Parent", then "/Count 3".
        {"a stray token before the node's keys", node_edited("<< /Type", "<< xType"), false, sound_nested},
        {"node's /Count glued to /Kids", node_edited("/Count 3 /Kids", "/Count3 /Kids"), true, sound_nested},
        {"node counting one page, its /Kids misspelt",
         nested("<< /Type /Pages /Parent 2 0 R /Count 1 /KidZ [5 0 R] >>", "4 0 R 20 0 R 6 0 R 7 0 R 8 0 R"), true,
         base},
        {"node's /Type reads /Page", node_edited("/Type /Pages", "/Type /Page "), false, sound_nested},
        {"node counting more pages than its kids give", node_edited("/Count 3", "/Count 4"), true, sound_nested},
    };
    for (const auto& c : cases) expect_roads(c.name, c.pdf, c.fails, c.sound);
}

// An object a page needs whose dictionaries and arrays do not close in their
// own kind (an array ended by ">>", a dictionary by "]", one left open at
// "endobj" or before a stream's data, a close with nothing open), or that
// holds a keyword no object body holds ("6 0 P", "[tream"), reads as
// something else to the next reader: copied as it stands, the output would
// not read, or lose the page's content.  The job fails as damaged; objects
// that nest soundly copy.
TEST(DamagedSource, ObjectsOutOfShape) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::string base = five_pages();
    // The five pages with object `number` (3 the font, 9-13 the contents)
    // holding `from` as `to`.
    auto edited = [](int number, const std::string& from, const std::string& to) {
        std::vector<std::string> o = five_page_objects();
        std::string& t = o[static_cast<size_t>(number - 1)];
        t.replace(t.find(from), from.size(), to);
        return folio_test::classic_pdf(o, " /Root 1 0 R");
    };
    const std::string font = "/BaseFont /Helvetica >>";
    const struct {
        const char* name;
        std::string pdf;
        bool fails;
    } cases[] = {
        {"an array ended by >>", edited(3, font, "/BaseFont /Helvetica /Matrix [1 0 0 1 0 0 /X 1 >>"), true},
        {"a dictionary ended by ]", edited(3, font, "/BaseFont /Helvetica ]"), true},
        {"a dictionary left open at endobj", edited(3, font, "/BaseFont /Helvetica"), true},
        {"an inner dictionary ended by ]", edited(3, font, "/BaseFont /Helvetica /X << /A 1 ] >>"), true},
        {"a close with nothing open", edited(3, font, font + " ]"), true},
        {"an array open before the data", edited(10, "0 R >>", "0 R /DecodeParms [ null >>"), true},
        {"a dictionary open before the data", edited(11, "0 R >>", "0 R"), true},
        {"a later page's content", edited(13, "0 R >>", "0 R /X [ >>"), true},
        {"a reference whose R became another letter", edited(4, "/Contents 9 0 R", "/Contents 9 0 P"), true},
        {"a stream keyword that lost a letter", edited(10, "stream\n", "[tream\n"), true},
        {"a name that lost its slash", edited(3, "/Helvetica", "Helvetica"), true},
        {"arrays and dictionaries nested soundly",
         edited(3, font, "/BaseFont /Helvetica /X [1 [2 << /A [3] /B << >> >>] [] ] >>"), false},
        {"the keywords of values", edited(3, font, "/BaseFont /Helvetica /X [true false null] >>"), false},
    };
    for (const auto& c : cases) expect_roads(c.name, c.pdf, c.fails, base);
}

// A dictionary whose keys and values do not pair (a reference that lost
// its "R" or its generation, a name lost so that its value stands where a
// key belongs, a key deleted so that its value does, a key without a value)
// is read each its own way by the other readers: one skips the stray token,
// one makes up a key for it, one cannot load the object at all.  So is a
// page whose /Contents is no reference (nor array of references) or whose
// /Parent is none.  Copied as it stands, the page comes out blank or with
// other text; the job fails as damaged.  Sound nesting copies, and so does
// a stream's /Length without a value, since the copy writes the length of
// the data there.
TEST(DamagedSource, DictionariesWhoseKeysAndValuesDoNotPair) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::string base = five_pages();
    // The five pages with object `number` (3 the font, 4-8 the pages, 9-13
    // the contents) holding `from` as `to`.
    auto edited = [](int number, const std::string& from, const std::string& to) {
        std::vector<std::string> o = five_page_objects();
        std::string& t = o[static_cast<size_t>(number - 1)];
        t.replace(t.find(from), from.size(), to);
        return folio_test::classic_pdf(o, " /Root 1 0 R");
    };
    const std::string font = "/BaseFont /Helvetica >>";
    const struct {
        const char* name;
        std::string pdf;
        bool fails;
    } cases[] = {
        {"a page's /Contents lost its R", edited(5, "/Contents 10 0 R", "/Contents 10 0"), true},
        {"a page's /Contents lost its generation", edited(5, "/Contents 10 0 R", "/Contents 10 R"), true},
        {"a page's /Contents lost its generation and R", edited(5, "/Contents 10 0 R", "/Contents 10"), true},
        {"a page's /Contents a name", edited(5, "/Contents 10 0 R", "/Contents /C10"), true},
        {"a number in a page's /Contents array", edited(5, "/Contents 10 0 R", "/Contents [10 0 R 3 0]"), true},
        {"a page's /Parent lost its R", edited(6, "/Parent 2 0 R", "/Parent 2 0"), true},
        {"a page's /Parent lost its generation", edited(6, "/Parent 2 0 R", "/Parent 2 R"), true},
        {"a page's /Resources key deleted", edited(7, "/Resources <<", "<<"), true},
        {"a font reference lost its R, a key after it",
         edited(4, "/F1 3 0 R >>", "/F1 3 0 /F2 3 0 R >>"), true},
        {"a font reference lost its R", edited(8, "/F1 3 0 R >>", "/F1 3 0 >>"), true},
        {"a key's name lost, its value standing as key", edited(3, font, "/Helvetica >>"), true},
        {"a key without a value", edited(3, font, "/BaseFont >>"), true},
        {"a number where a key belongs", edited(3, font, font.substr(0, 20) + " 12 >>"), true},
        {"a string where a key belongs", edited(3, font, font.substr(0, 20) + " (x) >>"), true},
        {"an array where a key belongs", edited(3, font, font.substr(0, 20) + " [1] >>"), true},
        {"a dictionary where a key belongs", edited(3, font, font.substr(0, 20) + " << /A 1 >> >>"), true},
        {"a keyword where a key belongs", edited(3, font, font.substr(0, 20) + " true >>"), true},
        {"a key without a value in a dictionary in an array",
         edited(3, font, font.substr(0, 20) + " /X [<< /A 1 /B >>] >>"), true},
        {"a content's /Length lost its R", edited(10, "/Length 15 0 R", "/Length 15 0"), true},
        {"a content's /Filter without a value", edited(11, "/Length 16 0 R", "/Length 16 0 R /Filter"), true},
        {"a content's /Length without a value", edited(12, "/Length 17 0 R", "/Length"), false},
        {"a page's /Contents in an array", edited(5, "/Contents 10 0 R", "/Contents [10 0 R]"), false},
        {"dictionaries and arrays of every value nested soundly",
         edited(3, font, font.substr(0, 20) + " /X << /A [1 2 (s) <0A> /N true null 3.5 -2 3 0 R] /B << /C 3 0 R >> >> >>"),
         false},
    };
    for (const auto& c : cases) expect_roads(c.name, c.pdf, c.fails, base);
}

// `pdf` with an update appended: the `objects` (number and text), a table
// that lists them and holds `free_rows` (subsections of free rows), and a
// trailer whose /Prev leads to the file's newest section.
std::string with_update(const std::string& pdf, const std::vector<std::pair<int, std::string>>& objects,
                        const std::string& free_rows) {
    const std::string prev = std::to_string(std::stoll(pdf.substr(pdf.rfind("startxref\n") + 10)));
    const size_t s = pdf.rfind("/Size ") + 6;
    const std::string size = pdf.substr(s, pdf.find_first_not_of("0123456789", s) - s);
    std::string out = pdf;
    std::string rows;
    for (const auto& [number, text] : objects) {
        char row[48];
        std::snprintf(row, sizeof row, "%d 1\n%010zu 00000 n \n", number, out.size());
        rows += row;
        out += std::to_string(number) + " 0 obj\n" + text + "\nendobj\n";
    }
    const size_t xref = out.size();
    return out + "xref\n" + rows + free_rows + "trailer\n<< /Size " + size + " /Root 1 0 R /Prev " + prev +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// An update that frees object `number` (the free row's generation `gen`).
std::string freed(const std::string& pdf, int number, int gen) {
    char row[48];
    std::snprintf(row, sizeof row, "%d 1\n0000000000 %05d f \n", number, gen);
    return with_update(pdf, {}, row);
}

// A page-tree member that the newest section frees, or that names an object
// no section lists, is a page (or a subtree of pages) lost: the job fails
// as damaged, never leaves it out and renumbers the pages after it.  An
// update that frees an object no page needs, or frees a page the tree no
// longer names, is sound.
TEST(DamagedSource, PageTreeMembersFreedOrNotListed) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::string base = five_pages();
    // Pages 2-4 under an intermediate node, object 20.
    std::vector<std::string> o = five_page_objects("4 0 R 20 0 R 8 0 R");
    o.push_back("<< /Type /Pages /Parent 2 0 R /Count 3 /Kids [5 0 R 6 0 R 7 0 R] >>");
    const std::string nested = folio_test::classic_pdf(o, " /Root 1 0 R");
    const std::string root_without_page_3 = "<< /Type /Pages /Count 4 /Kids [4 0 R 5 0 R 7 0 R 8 0 R] >>";
    const struct {
        const char* name;
        std::string pdf;
        bool fails;
    } cases[] = {
        {"page 1 freed, generation 0", freed(base, 4, 0), true},
        {"page 1 freed, generation 1", freed(base, 4, 1), true},
        {"page 3 freed, generation 0", freed(base, 6, 0), true},
        {"page 3 freed, generation 1", freed(base, 6, 1), true},
        {"page 5 freed, generation 0", freed(base, 8, 0), true},
        {"page 5 freed, generation 1", freed(base, 8, 1), true},
        {"intermediate node freed", freed(nested, 20, 0), true},
        {"intermediate node freed, generation 1", freed(nested, 20, 1), true},
        {"a kid beyond the table", five_pages("4 0 R 5 0 R 20 0 R 7 0 R 8 0 R"), true},
        {"a kid far beyond the table", five_pages("4 0 R 5 0 R 99999 0 R 7 0 R 8 0 R"), true},
        {"a kid beyond the table after the five counted", five_pages("4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 20 0 R"), true},
        {"the information dictionary freed", freed(five_pages("4 0 R 5 0 R 6 0 R 7 0 R 8 0 R", nullptr,
                                                              " /Root 1 0 R /Info 19 0 R"), 19, 1), false},
        {"page 3 freed and taken out of the tree", with_update(base, {{2, root_without_page_3}},
                                                              "6 1\n0000000000 00001 f \n"), false},
        {"intermediate node and its pages", nested, false},
    };
    for (const auto& c : cases) expect_roads(c.name, c.pdf, c.fails, c.fails ? base : "");
}

// An update's row listed under another number (its subsection's first
// number changed) leads to the header of the object it was written for:
// that object keeps an older row, or none, and its page would come out
// changed or blank.  The job fails as damaged, as for a row of another
// generation; a row that leads to the line end before its own header is
// sound.
TEST(DamagedSource, UpdateRowsListedUnderAnotherNumber) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::string base = five_pages();
    const std::string text = "BT /F1 24 Tf 20 100 Td (Page 4 updated) Tj ET";
    const std::string content =
        "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
    std::string page4 = five_page_objects()[6];
    page4.replace(page4.find("/Contents 12 0 R"), 16, "/Contents 20 0 R");
    // Page 4 written again with a content object of its own, object 20; and
    // page 4's content, object 12, written again.
    const std::string added = with_update(base, {{7, page4}, {20, content}}, "");
    const std::string rewritten = with_update(base, {{12, content}}, "");
    // The newest section with `from` (a subsection's first line) as `to`.
    auto relabel = [](std::string pdf, const std::string& from, const std::string& to) {
        return pdf.replace(pdf.find(from, pdf.rfind("\nxref\n")), from.size(), to);
    };
    // The newest section's row of `number` one byte early, on the line end
    // before its header.
    auto early = [](std::string pdf, int number) {
        const size_t row = pdf.find("\n" + std::to_string(number) + " 1\n", pdf.rfind("\nxref\n"));
        const size_t at = pdf.find('\n', row + 1) + 1;
        char ten[24];
        std::snprintf(ten, sizeof ten, "%010lld", std::stoll(pdf.substr(at, 10)) - 1);
        return pdf.replace(at, 10, ten);
    };
    const struct {
        const char* name;
        std::string pdf;
        bool fails;
        std::string sound;
    } cases[] = {
        {"an added object's row listed under a number above the others", relabel(added, "\n20 1\n", "\n40 1\n"),
         true, added},
        {"an added object's row listed under an object no page needs", relabel(added, "\n20 1\n", "\n19 1\n"), true,
         added},
        {"a rewritten object's row listed under a number above the others",
         relabel(rewritten, "\n12 1\n", "\n40 1\n"), true, rewritten},
        {"a rewritten object's row listed under another content's length",
         relabel(rewritten, "\n12 1\n", "\n18 1\n"), true, rewritten},
        {"the update as written", added, false, ""},
        {"an update's row on the line end before its header", early(added, 20), false, added},
    };
    for (const auto& c : cases) expect_roads(c.name, c.pdf, c.fails, c.sound);
}

// A root that counts no pages (a /Count of 0, a negative one, or one that
// is no number) while its /Kids names five: the job fails as damaged rather
// than reporting a source without pages.
TEST(DamagedSource, RootCountingNoPagesOfItsKids) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    for (const char* count : {"/Count 0 ", "/Count -5", "/Count(5)"}) {
        std::string pdf = five_pages();
        const size_t at = pdf.find("/Count 5 ");
        ASSERT_NE(at, std::string::npos);
        expect_roads(count, std::string(pdf).replace(at, 9, count), true, pdf);
    }
}

// "/Contents >>": the key without a value is not glued to a key the copy
// adds before the close.
TEST(DamagedSource, PageKeyWithoutValue) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    for (const std::string& key : {std::string("/Contents"), std::string("/Rotate"), std::string("/Annots")}) {
        auto edit = [&](int k, std::string page) {
            if (k != 2) return page;
            // No /Resources of its own: the copy adds them before the close.
            return std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 10 0 R ") + key + " >>";
        };
        const std::string pdf = five_pages("4 0 R 5 0 R 6 0 R 7 0 R 8 0 R", edit);
        expect_roads("page 2 ending with " + key, pdf, false);
        TempDir dir;
        write_file(dir.file("in.pdf"), pdf);
        ASSERT_EQ(run({kCli, "-MER", "-I", dir.file("in.pdf"), "-O", dir.file("m.pdf")}).exit_code, 0);
        const std::string merged = read_file(dir.file("m.pdf"));
        EXPECT_EQ(merged.find(key + " /Resources"), std::string::npos) << key;
        EXPECT_EQ(merged.find(key + "  /Resources"), std::string::npos) << key;
        const auto mutool = run({"mutool", "info", dir.file("m.pdf")});
        if (mutool.exit_code >= 0) {
            EXPECT_EQ(mutool.err.find("invalid key"), std::string::npos) << mutool.err;
        }
    }
}

// A merge of a sound file and a damaged one writes nothing: the damaged
// file's pages were cut short.
TEST(DamagedSource, MergeWithOneDamagedInputLeavesNoOutput) {
    TempDir dir;
    write_file(dir.file("good.pdf"), five_pages());
    write_file(dir.file("bad.pdf"), shifted(five_pages(), 12, 2000));
    const auto r = run({kCli, "-MER", "-I", dir.file("good.pdf"), "-I", dir.file("bad.pdf"), "-O", dir.file("m.pdf")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(dir.file("bad.pdf") + ": " + kDamaged), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir.file("m.pdf")));
}

// ---- hybrid files -------------------------------------------------------------------

// How a hybrid file's classic table shows the objects that only its
// cross-reference stream lists.
enum class Rows { Free, LeftOut };
// Which trailer names /XRefStm: the newest, or an older one that an update
// (a classic section of its own) names through /Prev.
enum class Claim { Newest, Older };

void add_xref_entry(std::string& data, int type, int64_t field2, int field3) {
    data += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((field2 >> shift) & 0xff);
    data += static_cast<char>((field3 >> 8) & 0xff);
    data += static_cast<char>(field3 & 0xff);
}

// The five pages written as a hybrid file: the objects `hidden` are listed
// only by the cross-reference stream 21 (streams among them at their
// offset, the others inside the object stream 20); the classic table shows
// them (and object 20) as free rows or leaves their rows out, and its
// trailer names the stream with /XRefStm (its offset, or `claim_value`).
std::string hybrid(const std::vector<int>& hidden, Rows rows, Claim claim, const std::string& claim_value = "") {
    const std::vector<std::string> o = five_page_objects();
    auto is_hidden = [&](int n) { return std::find(hidden.begin(), hidden.end(), n) != hidden.end(); };
    auto is_stream = [&](int n) { return o[static_cast<size_t>(n - 1)].find("stream") != std::string::npos; };
    std::string pdf = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
    std::vector<int64_t> at(22, 0);
    for (int n = 1; n <= 19; ++n) {
        if (is_hidden(n) && !is_stream(n)) continue;
        at[static_cast<size_t>(n)] = static_cast<int64_t>(pdf.size());
        pdf += std::to_string(n) + " 0 obj\n" + o[static_cast<size_t>(n - 1)] + "\nendobj\n";
    }
    // The object stream: "number offset" pairs, then the objects.
    std::string pairs, bodies;
    std::vector<int> packed;
    for (int n : hidden) {
        if (is_stream(n)) continue;
        pairs += std::to_string(n) + " " + std::to_string(bodies.size()) + " ";
        bodies += o[static_cast<size_t>(n - 1)] + "\n";
        packed.push_back(n);
    }
    at[20] = static_cast<int64_t>(pdf.size());
    pdf += "20 0 obj\n<< /Type /ObjStm /N " + std::to_string(packed.size()) + " /First " +
           std::to_string(pairs.size()) + " /Length " + std::to_string(pairs.size() + bodies.size()) +
           " >>\nstream\n" + pairs + bodies + "\nendstream\nendobj\n";
    at[21] = static_cast<int64_t>(pdf.size());
    std::string data, index;
    for (int n : hidden) {
        index += std::to_string(n) + " 1 ";
        if (is_stream(n)) {
            add_xref_entry(data, 1, at[static_cast<size_t>(n)], 0);
        } else {
            const auto k = std::find(packed.begin(), packed.end(), n) - packed.begin();
            add_xref_entry(data, 2, 20, static_cast<int>(k));
        }
    }
    index += "20 2";
    add_xref_entry(data, 1, at[20], 0);
    add_xref_entry(data, 1, at[21], 0);
    pdf += "21 0 obj\n<< /Type /XRef /Size 22 /W [1 4 2] /Index [" + index + "] /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    // The classic table.
    const int64_t xref = static_cast<int64_t>(pdf.size());
    pdf += "xref\n";
    auto row = [](int64_t off, bool in_use) {
        char line[32];
        std::snprintf(line, sizeof line, in_use ? "%010lld 00000 n \n" : "%010lld 65535 f \n",
                      static_cast<long long>(off));
        return std::string(line);
    };
    for (int n = 0; n <= 21;) {
        const bool listed_only_by_stream = is_hidden(n) || n == 20;
        if (rows == Rows::LeftOut && listed_only_by_stream) {
            ++n;
            continue;
        }
        int e = n;
        while (e <= 21 && !(rows == Rows::LeftOut && (is_hidden(e) || e == 20))) ++e;
        pdf += std::to_string(n) + " " + std::to_string(e - n) + "\n";
        for (int k = n; k < e; ++k) {
            const bool free = k == 0 || is_hidden(k) || k == 20;
            pdf += row(free ? 0 : at[static_cast<size_t>(k)], !free);
        }
        n = e;
    }
    const std::string value = claim_value.empty() ? std::to_string(at[21]) : claim_value;
    pdf += "trailer\n<< /Size 22 /Root 1 0 R /Info 19 0 R /XRefStm " + value + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    if (claim == Claim::Older) {
        // An update that writes the information again, with a classic
        // section whose trailer names no stream.
        const int64_t info = static_cast<int64_t>(pdf.size());
        pdf += "19 0 obj\n<< /Title (Five, updated) /Producer (test) >>\nendobj\n";
        const int64_t update = static_cast<int64_t>(pdf.size());
        pdf += "xref\n0 1\n" + row(0, false) + "19 1\n" + row(info, true);
        pdf += "trailer\n<< /Size 22 /Root 1 0 R /Info 19 0 R /Prev " + std::to_string(xref) + " >>\nstartxref\n" +
               std::to_string(update) + "\n%%EOF\n";
    }
    return pdf;
}


TEST(DamagedSource, HybridFilesAreRefused) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::string sound = five_pages();
    TempDir dir;
    write_file(dir.file("sound.pdf"), sound);
    const std::vector<std::string> pages = qpdf_reading(dir, dir.file("sound.pdf"));
    ASSERT_EQ(pages.size(), 5u);
    const struct {
        const char* name;
        std::vector<int> hidden;
    } kinds[] = {
        {"the shared font", {3}},
        {"a page", {5}},
        {"a content stream", {10}},
        {"a content stream's length", {15}},
        {"the font, a page, two lengths and a content stream", {3, 6, 14, 16, 12}},
    };
    for (const auto& kind : kinds) {
        for (Rows rows : {Rows::Free, Rows::LeftOut}) {
            for (Claim claim : {Claim::Newest, Claim::Older}) {
                const std::string pdf = hybrid(kind.hidden, rows, claim);
                const std::string name = std::string(kind.name) + (rows == Rows::Free ? ", free rows" : ", rows left out") +
                                         (claim == Claim::Newest ? ", newest trailer" : ", older trailer");
                // The other readers take every object from the stream.
                write_file(dir.file("hybrid.pdf"), pdf);
                std::string message;
                EXPECT_TRUE(folio_test::qpdf_check(dir.file("hybrid.pdf"), &message)) << name << ": " << message;
                ASSERT_EQ(qpdf_reading(dir, dir.file("hybrid.pdf")), pages) << name;
                expect_refused(name, pdf);
            }
        }
    }
    // A claim whose value is no usable offset is a claim all the same.
    for (const char* value : {"99999999", "0", "-5", "(x)", "21 0 R", "/None"})
        expect_refused(std::string("/XRefStm ") + value, hybrid({}, Rows::Free, Claim::Newest, value));
    expect_refused("no objects hidden, older trailer", hybrid({}, Rows::LeftOut, Claim::Older));
    // The key written with escapes is the same key.
    for (const char* name : {"/XRef#53tm", "/#58#52#65#66#53#74#6d"}) {
        std::string pdf = hybrid({3, 10}, Rows::Free, Claim::Newest);
        pdf.replace(pdf.rfind("/XRefStm"), 8, name);
        expect_refused(name, pdf);
    }
}

// ---- a classic update over a cross-reference stream -------------------------------

// A file written with a cross-reference stream and then updated with
// classic sections: the objects that only the stream section lists (packed
// in an object stream, or at their offsets) are not read by the console
// program, so every road fails as for a hybrid file rather than write pages
// without their font, content or page; whether the newest section's /Prev
// or a middle one's leads to the stream.
TEST(DamagedSource, ClassicUpdateOverAStreamSectionIsRefused) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    TempDir dir;
    write_file(dir.file("sound.pdf"), five_pages());
    const std::vector<std::string> pages = qpdf_reading(dir, dir.file("sound.pdf"));
    ASSERT_EQ(pages.size(), 5u);
    const struct {
        const char* name;
        std::vector<int> stream_only;
    } kinds[] = {
        {"the shared font", {3}},
        {"a page", {5}},
        {"a content stream", {10}},
        {"a content stream's length", {15}},
        {"the font, a page, two lengths and a content stream", {3, 6, 14, 16, 12}},
        {"nothing", {}},
    };
    for (const auto& kind : kinds) {
        for (int sections : {2, 3}) {
            const std::string name = std::string(kind.name) + (sections == 2 ? ", newest section" : ", middle section");
            const std::string pdf =
                folio_test::classic_over_stream(five_page_objects(), kind.stream_only, sections, " /Root 1 0 R /Info 19 0 R");
            // The other readers take every object from the stream section.
            write_file(dir.file("over.pdf"), pdf);
            std::string message;
            EXPECT_TRUE(folio_test::qpdf_check(dir.file("over.pdf"), &message)) << name << ": " << message;
            ASSERT_EQ(qpdf_reading(dir, dir.file("over.pdf")), pages) << name;
            expect_refused(name, pdf);
        }
    }
}

// A /Prev that leads to neither a classic section nor a cross-reference
// stream ends the chain there, as before: the newest section lists every
// object, and the pages are read from it.
TEST(DamagedSource, PrevToNoSectionEndsTheChain) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::string plain = five_pages();
    auto prev_to = [&](size_t off) {
        return five_pages("4 0 R 5 0 R 6 0 R 7 0 R 8 0 R", nullptr, " /Root 1 0 R /Prev " + std::to_string(off) + " ");
    };
    const struct {
        const char* name;
        size_t off;
    } cases[] = {
        {"the font object", plain.find("3 0 obj")},
        {"a content stream", plain.find("10 0 obj")},
        {"the middle of a stream's data", plain.find("(Page 2)")},
        {"the header", 0},
    };
    for (const auto& c : cases) expect_roads(c.name, prev_to(c.off), false, "", true);
}

// A classic update that lists the catalog, the tree and the pages again,
// whose /Prev misses the older section (a few bytes off, or past the end):
// the contents and the font are listed only in the section the chain lost.
// qpdf rebuilds the table and reads every page; the console never takes
// those objects for absent (blank pages with success), it fails as damaged.
TEST(DamagedSource, UpdateWhosePrevMissesTheOlderSection) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::string base = five_pages();
    const std::vector<std::string> objects = five_page_objects();
    const int64_t older = std::stoll(base.substr(base.rfind("startxref\n") + 10));
    auto update = [&](int64_t prev) {
        std::string pdf = base;
        std::string rows = "xref\n0 1\n0000000000 65535 f \n1 2\n";
        std::string rows_pages = "4 5\n";
        std::string body;
        for (int n : {1, 2, 4, 5, 6, 7, 8}) {
            char row[32];
            std::snprintf(row, sizeof row, "%010zu 00000 n \n", pdf.size() + body.size());
            (n < 4 ? rows : rows_pages) += row;
            body += std::to_string(n) + " 0 obj\n" + objects[static_cast<size_t>(n - 1)] + "\nendobj\n";
        }
        pdf += body;
        const size_t xref = pdf.size();
        pdf += rows + rows_pages + "trailer\n<< /Size 20 /Root 1 0 R /Prev " + std::to_string(prev) +
               " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return pdf;
    };
    expect_roads("the /Prev right", update(older), false, base, true);
    const struct {
        const char* name;
        int64_t prev;
    } cases[] = {
        {"two bytes past the older section", older + 2},
        {"five bytes before it", older - 5},
        {"past the end of the file", static_cast<int64_t>(base.size()) * 4},
    };
    for (const auto& c : cases) expect_roads(c.name, update(c.prev), true, base, true);
}

// Only a key of a trailer dictionary makes a hybrid file: the name met in a
// comment, a string, a nested dictionary, a stream or under another
// spelling changes nothing.
TEST(DamagedSource, XRefStmOutsideTheTrailerKeysIsNoHybrid) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::string root = " /Root 1 0 R";
    const struct {
        const char* name;
        std::string pdf;
    } cases[] = {
        {"comment in the trailer", five_pages("4 0 R 5 0 R 6 0 R 7 0 R 8 0 R", nullptr, root + " % /XRefStm 12\n")},
        {"string of /ID", five_pages("4 0 R 5 0 R 6 0 R 7 0 R 8 0 R", nullptr, root + " /ID [(/XRefStm 12) (/XRefStm 9)]")},
        {"nested dictionary", five_pages("4 0 R 5 0 R 6 0 R 7 0 R 8 0 R", nullptr, root + " /Extra << /XRefStm 12 >>")},
        {"name as a value", five_pages("4 0 R 5 0 R 6 0 R 7 0 R 8 0 R", nullptr, root + " /Extra /XRefStm")},
        {"other spellings", five_pages("4 0 R 5 0 R 6 0 R 7 0 R 8 0 R", nullptr, root + " /XRefStmX 12 /xrefstm 12")},
        {"page dictionary", five_pages("4 0 R 5 0 R 6 0 R 7 0 R 8 0 R", [](int, std::string page) {
             return page.insert(page.size() - 2, "/PieceInfo << /XRefStm 12 >> ");
         })},
    };
    for (const auto& c : cases) expect_roads(c.name, c.pdf, false, "", true);
}

// ---- a tail cut off before the newest "startxref" -----------------------------------

// An update (classic, or hybrid with the font listed only by the newer
// revision's cross-reference stream) whose end was cut off, so that the last
// "startxref" left belongs to the older revision: every road fails as
// damaged, with nothing written (before, the older revision's pages were
// copied, old or without text, with exit 0).  A cut inside the newest
// startxref's number, or right after its keyword, leaves an offset that
// leads to no section: the job fails too, saying so.  Bytes after "%%EOF" that are no revision, and a linearized file, read as
// before.
TEST(DamagedSource, TailCutBeforeTheNewestStartxref) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::string update = cut_tail::revised(cut_tail::Kind::Update);
    for (const cut_tail::Cut& c : cut_tail::cuts(cut_tail::Kind::Update)) {
        const std::string name = std::string("update cut ") + c.name;
        const std::string cut = c.name;
        if (cut == "inside the startxref number" || cut == "right after \"startxref\"") {
            SCOPED_TRACE(name);
            TempDir dir;
            write_file(dir.file("in.pdf"), c.bytes);
            const auto r = run({kCli, "-SPE", dir.file("in.pdf"), dir.file("s/p")});
            EXPECT_EQ(r.exit_code, 1) << r.err;
            EXPECT_NE(r.err.find("damaged PDF file"), std::string::npos) << r.err;
            EXPECT_TRUE(!std::filesystem::is_directory(dir.file("s")) || folder_names(dir.file("s")).empty())
                << "outputs left";
            continue;
        }
        expect_roads(name, c.bytes, !c.newest_left, update);
    }
    for (const cut_tail::Cut& c : cut_tail::cuts(cut_tail::Kind::Hybrid)) {
        // The whole hybrid file is refused as such, and so is every cut.
        expect_roads(std::string("hybrid cut ") + c.name, c.bytes, true, cut_tail::revised(cut_tail::Kind::Hybrid));
    }
    for (const cut_tail::Cut& c : cut_tail::trailing_bytes()) expect_roads(c.name, c.bytes, false);
    TempDir dir;
    write_file(dir.file("sound.pdf"), cut_tail::trailing_bytes().front().bytes);
    ASSERT_EQ(run({"qpdf", "--linearize", "--object-streams=disable", dir.file("sound.pdf"), dir.file("lin.pdf")}).exit_code, 0);
    expect_roads("linearized", read_file(dir.file("lin.pdf")), false);
}

// ---- rows and references that read as nothing ----------------------------------------

// A table row whose type is neither "n" nor "f", and a reference whose
// number or generation is no unsigned integer ("11 -1 R"): copied as
// written, the page would come out blank or name another object of the
// output; the job fails as damaged.
TEST(DamagedSource, RowsOfOtherTypesAndMalformedReferences) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::string base = five_pages();
    for (char type : {'F', 'N', 'x', '0'}) {
        std::string pdf = base;
        pdf[entry_at(pdf, 11) + 17] = type;  // page 3's content
        expect_roads(std::string("row of type ") + type, pdf, true, base);
    }
    const struct {
        const char* name;
        int page;
        const char* from;
        const char* to;
    } refs[] = {
        {"negative generation", 3, "/Contents 11 0 R", "/Contents 11 -1 R"},
        {"real generation", 3, "/Contents 11 0 R", "/Contents 11 0.0 R"},
        {"signed number", 2, "/Contents 10 0 R", "/Contents +10 0 R"},
        {"real number in the resources", 4, "/F1 3 0 R", "/F1 3.0 0 R"},
        {"generation glued to R by a byte above 127", 3, "/Contents 11 0 R", "/Contents 11 0\xa0R"},
        {"generation glued to R by a stray byte", 3, "/Contents 11 0 R", "/Contents 11 0$R"},
        {"R glued to the generation in the resources", 4, "/F1 3 0 R", "/F1 3 0R"},
        {"R glued to a stray byte", 2, "/Contents 10 0 R", "/Contents 10 0 R$"},
    };
    for (const auto& r : refs) {
        auto edit = [&](int k, std::string page) {
            if (k == r.page) page.replace(page.find(r.from), std::strlen(r.from), r.to);
            return page;
        };
        expect_roads(r.name, five_pages("4 0 R 5 0 R 6 0 R 7 0 R 8 0 R", edit), true, base);
    }
    expect_roads("malformed reference among the kids", five_pages("4 0 R 5 -1 R 6 0 R 7 0 R 8 0 R"), true, base);
    // In an object the page reaches: the content stream's /Length.
    std::vector<std::string> o = five_page_objects();
    o[9].replace(o[9].find("15 0 R"), 6, "15 -1 R");
    expect_roads("malformed /Length of a content stream", folio_test::classic_pdf(o, " /Root 1 0 R"), true, base);
}

// ---- a real manual ---------------------------------------------------------------------

// The objects of the first page of a real manual (its content stream, its
// first font) moved beyond and within the near search.
TEST(DamagedSource, RealManualWithMovedObjects) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::string manual = "/usr/share/doc/octave/refcard-letter.pdf";
    if (!file_exists(manual)) GTEST_SKIP() << "octave-doc is not installed";
    TempDir dir;
    const std::string classic = dir.file("classic.pdf");
    ASSERT_EQ(run({"qpdf", "--object-streams=disable", "--stream-data=preserve", manual, classic}).exit_code, 0);
    const std::string pdf = read_file(classic);
    // Object numbers of page 1's content stream and of a font it uses.
    const auto json = run({"qpdf", "--json", "--json-key=pages", classic}).out;
    const size_t c = json.find("\"contents\"");
    ASSERT_NE(c, std::string::npos);
    const int content = std::stoi(json.substr(json.find('"', c + 12) + 1));
    const size_t font_key = pdf.find("/Type /Font");
    ASSERT_NE(font_key, std::string::npos);
    const size_t font_head = pdf.rfind(" 0 obj", font_key);
    const int font = std::stoi(pdf.substr(pdf.rfind('\n', font_head) + 1));
    expect_roads("content 500 bytes on", shifted(pdf, content, 500), true, pdf);
    expect_roads("content 2,500 bytes on", shifted(pdf, content, 2500), true, pdf);
    expect_roads("font 6,000 bytes on", shifted(pdf, font, 6000), true, pdf);
    std::string past = pdf;
    set_entry(past, font, static_cast<int64_t>(pdf.size()) + 100);
    expect_roads("font entry past the end", past, true, pdf);
}

}  // namespace
