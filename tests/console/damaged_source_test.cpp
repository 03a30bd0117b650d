// foliocli on damaged sources: every page of a split or merge is copied
// whole, with the text qpdf reads from the source, or the job ends with
// exit code 1, the damage message and no output at all.  The damage is made
// in the test: objects moved away from the offset their entry gives, entries
// past the end of the file or on a look-alike header, page-tree members that
// are not pages, a page key without a value.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using folio_test::file_exists;
using folio_test::folder_names;
using folio_test::read_file;
using folio_test::run;
using folio_test::TempDir;
using folio_test::write_file;

const std::string kCli = FOLIO_BINARY_DIR "/console/foliocli";
const char* const kDamaged = "damaged PDF file, or a structure the console program does not read";

// ---- editing the cross-reference table of a classic file -------------------------

// Position of the 20-byte entry of `number` in the file's one section.
size_t entry_at(const std::string& pdf, int number) {
    const size_t x = pdf.rfind("\nxref");
    const size_t first_line = pdf.find('\n', pdf.find('\n', x + 1) + 1) + 1;
    return first_line + 20 * static_cast<size_t>(number);
}

int64_t entry_offset(const std::string& pdf, int number) {
    return std::stoll(pdf.substr(entry_at(pdf, number), 10));
}

void set_entry(std::string& pdf, int number, int64_t offset) {
    char ten[16];
    std::snprintf(ten, sizeof ten, "%010lld", static_cast<long long>(offset));
    pdf.replace(entry_at(pdf, number), 10, ten);
}

// Inserts `bytes` at file offset `at`: every entry and the startxref offset
// behind it follow, except the entry of `keep` (0: none), which then points
// at the inserted bytes.
std::string insert_at(std::string pdf, int64_t at, const std::string& bytes, int keep) {
    const size_t x = pdf.rfind("\nxref") + 1;
    const size_t count_at = pdf.find(' ', x + 5) + 1;
    const int count = std::stoi(pdf.substr(count_at));
    pdf.insert(static_cast<size_t>(at), bytes);
    const int64_t d = static_cast<int64_t>(bytes.size());
    for (int n = 1; n < count; ++n) {
        const int64_t off = entry_offset(pdf, n);
        if (n != keep && off >= at && off > 0) set_entry(pdf, n, off + d);
    }
    const size_t s = pdf.rfind("startxref\n") + 10;
    const size_t e = pdf.find('\n', s);
    pdf.replace(s, e - s, std::to_string(std::stoll(pdf.substr(s, e - s)) + d));
    return pdf;
}

// Object `number` moved `d` bytes after the offset its entry gives (a
// comment fills the gap), or, for d < 0, the entry moved d bytes before it.
std::string shifted(const std::string& pdf, int number, int64_t d) {
    const int64_t off = entry_offset(pdf, number);
    if (d < 0) {
        std::string out = pdf;
        set_entry(out, number, off + d);
        return out;
    }
    return insert_at(pdf, off, "%" + std::string(static_cast<size_t>(d - 2), 'x') + "\n", number);
}

// ---- the source: five pages "Page k", one shared font ----------------------------
// 1 catalog, 2 page tree, 3 font, 4-8 pages, 9-13 their contents, 14-18 the
// contents' lengths (indirect).
std::string five_pages(const std::string& kids = "4 0 R 5 0 R 6 0 R 7 0 R 8 0 R",
                       const std::function<std::string(int, std::string)>& page_edit = nullptr,
                       const std::string& trailer_rest = " /Root 1 0 R") {
    std::vector<std::string> o = {"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Count 5 /Kids [" + kids + "] >>",
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    for (int k = 1; k <= 5; ++k) {
        std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> >> "
                           "/Contents " + std::to_string(8 + k) + " 0 R >>";
        o.push_back(page_edit ? page_edit(k, page) : page);
    }
    std::vector<std::string> lengths;
    for (int k = 1; k <= 5; ++k) {
        std::string s = "BT /F1 24 Tf 20 100 Td (Page " + std::to_string(k) + ") Tj ET\n% " + std::string(300, 'c');
        o.push_back("<< /Length " + std::to_string(13 + k) + " 0 R >>\nstream\n" + s + "\nendstream");
        lengths.push_back(std::to_string(s.size() + 1));
    }
    for (const std::string& l : lengths) o.push_back(l);
    o.push_back("<< /Title (Five) /Producer (test) >>");  // 19, the information
    return folio_test::classic_pdf(o, trailer_rest);
}

// Text of every page as qpdf reads the file (its pages written out again).
std::vector<std::string> qpdf_reading(const TempDir& dir, const std::string& path) {
    const std::string q = dir.file("qpdf-reading.pdf");
    run({"qpdf", "--warning-exit-0", path, q});
    std::vector<std::string> pages;
    const int n = folio_test::qpdf_npages(q);
    for (int p = 1; p <= n; ++p) pages.push_back(folio_test::page_text(q, p));
    return pages;
}

std::vector<std::string> texts_of(const std::vector<std::string>& files) {
    std::vector<std::string> pages;
    for (const std::string& f : files) {
        std::string message;
        EXPECT_TRUE(folio_test::qpdf_check(f, &message)) << f << ": " << message;
        const int n = folio_test::qpdf_npages(f);
        for (int p = 1; p <= n; ++p) pages.push_back(folio_test::page_text(f, p));
    }
    return pages;
}

// Runs a merge, a split per page and a range split of `bytes`; each gives
// the pages of `sound` (the file before the damage) as qpdf reads them, or,
// without it, the pages qpdf reads from `bytes` (fails = false); or fails as
// a damaged source with nothing written (fails = true).
void expect_roads(const std::string& name, const std::string& bytes, bool fails, const std::string& sound = "") {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string in = dir.file("in.pdf");
    write_file(in, sound.empty() ? bytes : sound);
    const std::vector<std::string> want = qpdf_reading(dir, in);
    write_file(in, bytes);
    ASSERT_FALSE(want.empty());
    struct Road {
        const char* what;
        std::vector<std::string> args;
        std::string folder;  // where the split writes
    } roads[] = {
        {"merge", {kCli, "-MER", "-I", in, "-O", dir.file("m/m.pdf")}, ""},
        {"split", {kCli, "-SPE", in, dir.file("s/p")}, dir.file("s")},
        {"range split", {kCli, "-SPR", in, "1-2;3-", dir.file("r/p")}, dir.file("r")},
    };
    std::filesystem::create_directories(dir.file("m"));
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        const auto r = run(road.args);
        std::vector<std::string> outputs;
        if (road.folder.empty()) {
            if (file_exists(dir.file("m/m.pdf"))) outputs.push_back(dir.file("m/m.pdf"));
        } else if (std::filesystem::is_directory(road.folder)) {
            for (const std::string& f : folder_names(road.folder)) outputs.push_back(road.folder + "/" + f);
        }
        if (fails) {
            EXPECT_EQ(r.exit_code, 1) << r.err;
            EXPECT_NE(r.err.find(in + ": " + kDamaged), std::string::npos) << r.err;
            EXPECT_TRUE(outputs.empty()) << outputs.size() << " outputs left";
        } else {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(texts_of(outputs), want);
        }
    }
}

bool have_tools() {
    return folio_test::have_program("qpdf") && folio_test::have_program("pdftotext");
}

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
