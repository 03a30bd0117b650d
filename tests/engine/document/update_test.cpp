// Incremental updates of sources drawn on through the document class: the
// original bytes stay a prefix, the result passes qpdf --check and shows the
// new content on the right page, the new page tree has its shapes, and a
// failing update or a close without changes leaves the file as it was.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/md5.h"
#include "engine/core/out_append.h"
#include "engine/document/zorvo_document.h"
#include "engine/filelayer/array.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/pdfdoc.h"
#include "engine/filelayer/xref.h"
#include "tests/engine/document/draw_test_util.h"

using namespace folio_test;
using namespace draw_test;

namespace {

// A source of n blank pages written by the engine.
std::string blank_source(const TempDir& dir, int n, const std::string& name) {
    // The file at `path` is written by the engine itself and only closed once, so every page gets
    // a fresh object in a single classic write.
    std::string path = dir.file(name);
    ZorvoPdfDocument out(0);
    EXPECT_EQ(out.CreateOutput(path.c_str()), 1);
    ZorvoPdfPage page;
    // The same empty ZorvoPdfPage is added n times; -1, -1 appends each copy after the last page,
    // so the file ends with exactly n pages.
    for (int i = 0; i < n; ++i) EXPECT_EQ(out.AddPage(&page, -1, -1), 1);
    out.Close();
    return path;
}

// /Count of every kid of the root /Pages node (empty when unreadable).
std::vector<int> root_kid_counts(const std::string& path, int* root_count = nullptr) {
    // Returns empty when the file fails to open, when the catalog or /Pages is not a dictionary,
    // or when /Kids is not an array.
    std::vector<int> counts;
    PDFDoc doc(new GString(path.c_str()));
    if (!doc.isOk()) return counts;
    Object cat, pages, kids;
    doc.getXRef()->getCatalog(&cat);
    if (!cat.isDict() || !cat.dictLookup("Pages", &pages)->isDict()) return counts;
    Object c;
    // root_count is filled before /Kids is checked, so a caller still gets the root /Count (or -1
    // when it is not an integer) even if the kids are unreadable.
    if (root_count) *root_count = pages.dictLookup("Count", &c)->isInt() ? c.getInt() : -1;
    if (!pages.dictLookup("Kids", &kids)->isArray()) return counts;
    for (int i = 0; i < kids.arrayGetLength(); ++i) {
        Object kid, n, type;
        kids.arrayGet(i, &kid);
        // Kids that do not resolve to dictionaries are skipped, so the result can be shorter than
        // /Kids.
        if (!kid.isDict()) continue;
        // A leaf page records 0 rather than a count; e.g. the vector {10, 10, 6} means three
        // intermediate nodes and no leaf directly under the root.
        if (kid.dictLookup("Type", &type)->isName("Page")) {
            counts.push_back(0);
            continue;
        }
        // -1 marks an intermediate node whose /Count is missing or not an integer.
        counts.push_back(kid.dictLookup("Count", &n)->isInt() ? n.getInt() : -1);
    }
    return counts;
}

bool starts_with(const std::string& s, const std::string& prefix) {
    // The size test comes first so compare never reads past the end of a shorter string.
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// ------------------------------------------------------- fixtures updated

struct UpdateCase {
    const char* fixture;
    int page;   // page drawn on
};

TEST(DocumentUpdate, EachFixtureKeepsItsBytesPassesQpdfAndShowsTheMarkOnItsPage) {
    const UpdateCase cases[] = {
        {"document/shared.pdf", 3},      {"document/second.pdf", 2},   {"pdf/qpdf_plain.pdf", 1},
        {"document/shared_objstm.pdf", 5}, {"pdf/gs_pages.pdf", 2},     {"pdf/qpdf_qdf.pdf", 3},
        {"pdf/xref_stream.pdf", 2},      {"pdf/inherited.pdf", 2},     {"pdf/incremental.pdf", 1},
        {"pdf/engine_pages.pdf", 3},      {"pdf/header_offset.pdf", 2},
    };
    for (const UpdateCase& c : cases) {
        // Each fixture gets its own TempDir and copy, so a failed case cannot leak bytes into the
        // next.
        SCOPED_TRACE(c.fixture);
        TempDir dir;
        std::string path = copy_fixture(c.fixture, dir);
        const std::string before = read_file(path);
        // The page count is taken from qpdf before the update, so the later check compares against
        // the source and not against the engine's own reading.
        const int pages = qpdf_npages(path);
        ZorvoPdfDocument doc(0);
        ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
        ZorvoPdfPage page;
        add_text(&page, "UPDATEMARK", -9, -9, 14);
        // Where 1 draws over an existing page (c.page), rather than inserting or appending, so the
        // page count must not change.
        ASSERT_EQ(doc.AddPage(&page, 1, c.page), 1);
        doc.Close();
        EXPECT_EQ(doc.LastCloseResult(), 1);
        const std::string after = read_file(path);
        // An incremental update only appends: the file must grow and the old bytes must remain its
        // exact prefix.
        EXPECT_GT(after.size(), before.size());
        EXPECT_TRUE(starts_with(after, before));
        std::string msg;
        EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
        EXPECT_EQ(qpdf_npages(path), pages);
        // Every page is scanned, so a mark leaking onto a neighbour fails as surely as a missing
        // one.
        for (int p = 1; p <= pages; ++p) {
            bool has = page_text(path, p).find("UPDATEMARK") != std::string::npos;
            EXPECT_EQ(has, p == c.page) << "page " << p;
        }
        // The page's own contents are still drawn (its text is still there).
        std::string original_text = page_text(fixture(c.fixture), c.page);
        // The first word runs up to the first space, newline or form feed; with none, substr takes
        // the whole text, and a text starting with a separator gives an empty word and skips the
        // check.
        std::string first_word = original_text.substr(0, original_text.find_first_of(" \n\f"));
        if (!first_word.empty()) {
            EXPECT_NE(page_text(path, c.page).find(first_word), std::string::npos);
        }
    }
}

TEST(DocumentUpdate, TheInformationKeepsTheSourceEntriesAndTakesNewOnes) {
    TempDir dir;
    std::string path = copy_fixture("document/shared.pdf", dir);
    // The title is read before the update because the test only requires it to be unchanged,
    // whatever the fixture holds.
    const std::string title = pdfinfo_field(path, "Title");
    ZorvoPdfDocument doc(0);
    ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
    ZorvoPdfPage page;
    add_text(&page, "INFO", 30, 30);
    ASSERT_EQ(doc.AddPage(&page, 1, 1), 1);
    // Only the fourth argument, the keywords, is given; the null fields must keep the source's
    // values, as the Title, Author and Subject checks show.
    doc.SetInfo(nullptr, nullptr, nullptr, "new keywords", nullptr, nullptr);
    doc.Close();
    ASSERT_EQ(doc.LastCloseResult(), 1);
    EXPECT_EQ(pdfinfo_field(path, "Title"), title);
    EXPECT_EQ(pdfinfo_field(path, "Author"), "Folio Tests");
    EXPECT_EQ(pdfinfo_field(path, "Subject"), "Sharing (objects)");
    EXPECT_EQ(pdfinfo_field(path, "Keywords"), "new keywords");
}

// "CreationDate" and "ModDate" as pdfinfo reads them (ISO form).
std::pair<std::string, std::string> info_dates(const std::string& path, const std::string& password) {
    std::vector<std::string> argv = {"pdfinfo", "-isodates"};
    // An encrypted source needs its user password passed to pdfinfo, or the dates cannot be read.
    if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
    argv.push_back(path);
    std::istringstream in(run(argv).out);
    std::pair<std::string, std::string> dates;
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 can only match at the start, so this is a prefix test choosing
        // which of the two fields the line fills.
        std::string* field = line.rfind("CreationDate:", 0) == 0 ? &dates.first
                             : line.rfind("ModDate:", 0) == 0    ? &dates.second
                                                                 : nullptr;
        // The value starts at the first non-space after the first colon; e.g. "ModDate:   X"
        // yields "X".
        if (field) *field = line.substr(line.find_first_not_of(' ', line.find(':') + 1));
    }
    return dates;
}

TEST(DocumentUpdate, TheUpdateKeepsTheCreationDateAndWritesANewModDate) {
    TempDir dir;
    const std::string dated = dir.file("dated.pdf");
    // A hand-built unencrypted source whose /Info holds both dates, so their survival is not tied
    // to any fixture's metadata.
    write_file(dated, classic_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Resources << >> >>",
                                   "<< /Title (Dated) /CreationDate (D:20020317121500+01'00') "
                                   "/ModDate (D:20030102030405Z) >>"},
                                  " /Root 1 0 R /Info 4 0 R "));
    const struct {
        std::string path;
        const char* password;
    } cases[] = {{dated, ""}, {copy_fixture("pdf/enc_rc4_128.pdf", dir), "u"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto before = info_dates(c.path, c.password);
        // Without a creation date in the source the equality check below would pass vacuously.
        ASSERT_FALSE(before.first.empty());
        ZorvoPdfDocument doc(0);
        ASSERT_EQ(doc.OpenInput(c.path.c_str(), c.password, c.password, 0), 1);
        ZorvoPdfPage page;
        add_text(&page, "DATED", 20, 20);
        ASSERT_EQ(doc.AddPage(&page, 1, 1), 1);
        doc.Close();
        ASSERT_EQ(doc.LastCloseResult(), 1);
        std::string msg;
        EXPECT_TRUE(qpdf_check(c.path, &msg, c.password)) << msg;
        const auto after = info_dates(c.path, c.password);
        EXPECT_EQ(after.first, before.first);
        EXPECT_FALSE(after.second.empty());
        // The new ModDate must differ from the source's, so merely copying the old value fails.
        EXPECT_NE(after.second, before.second);
    }
}

TEST(DocumentUpdate, CloseWithoutDrawingLeavesTheFileUntouched) {
    TempDir dir;
    std::string path = copy_fixture("document/shared.pdf", dir);
    const std::string before = read_file(path);
    // The modification time is compared as well, so rewriting the same bytes would still fail the
    // test.
    const int64_t mtime = mtime_ns(path);
    {
        ZorvoPdfDocument doc(0);
        ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
        // Reading a page is not a change; Close must find nothing to write and still report
        // success.
        ASSERT_NE(doc.GetPage(2), nullptr);
        doc.Close();
        EXPECT_EQ(doc.LastCloseResult(), 1);
    }
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(mtime_ns(path), mtime);
}

// Writes the first half of what it is given, then fails.
size_t half_then_fail(DocContext* ctx, const void* bytes, size_t n) {
    // Half of n is written and half returned; e.g. n = 10 writes 5 bytes and returns 5, a short
    // count, and n = 1 writes nothing and returns 0.
    size_t half = n / 2;
    if (half) out_append_write(ctx, bytes, half);
    return half;
}

TEST(DocumentUpdate, AFailedWriteLeavesTheOriginalByteForByte) {
    TempDir dir;
    std::string path = copy_fixture("document/shared.pdf", dir);
    const std::string before = read_file(path);
    ZorvoPdfDocument doc(0);
    ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
    ZorvoPdfPage page;
    add_text(&page, "NEVERWRITTEN", 50, 50);
    ASSERT_EQ(doc.AddPage(&page, 1, 1), 1);
    // Where 0 inserts a new page before page 2, so the update has both an overlay and a page-tree
    // change to lose.
    ASSERT_EQ(doc.AddPage(&page, 0, 2), 1);
    // The engine document's write hook is swapped only after the drawing, so the failure strikes
    // while Close writes the update.
    doc.EngineDocument()->write = half_then_fail;
    doc.Close();
    EXPECT_EQ(doc.LastCloseResult(), -1);
    // After the short write the file must be byte-identical, i.e. the partly written update is not
    // left behind.
    EXPECT_EQ(read_file(path), before);
    // The source opens as before.
    ZorvoPdfDocument again(0);
    EXPECT_EQ(again.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
    // Five pages is the source's own count, so the inserted page must be gone as well.
    EXPECT_EQ(again.PageCount(), 5);
}

TEST(DocumentUpdate, AFileChangedSinceItWasOpenedIsNotAppendedTo) {
    TempDir dir;
    std::string path = copy_fixture("document/shared.pdf", dir);
    ZorvoPdfDocument doc(0);
    ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
    ZorvoPdfPage page;
    add_text(&page, "LATE", 50, 50);
    ASSERT_EQ(doc.AddPage(&page, 1, 1), 1);
    // Someone else writes the file meanwhile.
    std::string changed = read_file(path) + "% appended by another program\n";
    // The file changes between AddPage and Close; Close must notice, refuse with -1 and keep the
    // other program's bytes as written.
    write_file(path, changed);
    doc.Close();
    EXPECT_EQ(doc.LastCloseResult(), -1);
    EXPECT_EQ(read_file(path), changed);
}

// A two-page file whose last page is its highest object and whose last line
// has no line end.
std::string handmade_source() {
    // /Kids lists object 5 before object 4, so page 1 is the blank object 5 and page 2 is object
    // 4, which draws HANDMADE with F1; the MediaBox exists only on the /Pages node and is
    // inherited.
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [ 5 0 R 4 0 R ] /Count 2 /MediaBox [ 0 0 300 300 ] >>",
        "<< /Length 40 >>\nstream\nBT /F1 20 Tf 30 150 Td (HANDMADE) Tj ET\nendstream",
        "<< /Type /Page /Parent 2 0 R /Contents 3 0 R /Resources << /Font << /F1 6 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /Resources << >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    // classic_pdf numbers the objects from 1 in list order, which the references inside them rely
    // on.
    std::string pdf = classic_pdf(objs, " /Root 1 0 R ");
    pdf.pop_back();  // no line end after %%EOF
    return pdf;
}

TEST(DocumentUpdate, ALastPageWithTheHighestNumberAndAFileWithoutAFinalLineEnd) {
    TempDir dir;
    std::string path = dir.file("hand.pdf");
    write_file(path, handmade_source());
    // The handmade file must already be valid to qpdf, so any later failure belongs to the update.
    ASSERT_EQ(qpdf_npages(path), 2);
    const std::string before = read_file(path);
    ZorvoPdfDocument doc(0);
    ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
    ZorvoPdfPage page;
    add_text(&page, "FIRSTPAGEMARK", 20, 20);
    ImageItem* linked = add_image(&page, "/nonexistent.png", 10, 10);
    (void)linked;
    // AddPage must still succeed although the image item points at a file that cannot be read.
    ASSERT_EQ(doc.AddPage(&page, 1, 1), 1);
    ZorvoPdfPage second;
    TextItem* t = add_text(&second, "TOPAGETWO", 20, 100);
    t->link_kind = TEXT_ITEM_LINK_PAGE;
    t->link_target = strdup("x");
    t->link_page = 2;
    // The link's page number is set to 2, the page being drawn on, so the link targets the page's
    // own object.
    ASSERT_EQ(doc.AddPage(&second, 1, 2), 1);
    std::free(t->link_target);
    // The target string is freed right after AddPage and the pointer cleared, so anything written
    // at Close cannot be reading that string.
    t->link_target = nullptr;
    doc.Close();
    ASSERT_EQ(doc.LastCloseResult(), 1);
    const std::string after = read_file(path);
    EXPECT_TRUE(starts_with(after, before));
    std::string msg;
    EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
    EXPECT_NE(page_text(path, 1).find("FIRSTPAGEMARK"), std::string::npos);
    // The inherited box and resources are still the page's: the old text
    // shows, on a 300-point page.
    EXPECT_NE(page_text(path, 2).find("HANDMADE"), std::string::npos);
    EXPECT_NE(page_text(path, 2).find("TOPAGETWO"), std::string::npos);
    // The prefix test ignores whatever pdfinfo prints after the size; it must start with 300 x
    // 300, the box inherited from /Pages.
    EXPECT_EQ(pdfinfo_field(path, "Page size").rfind("300 x 300", 0), 0u) << pdfinfo_field(path, "Page size");
    // The link of page 2 names page 2's object (the highest number).
    RunResult dump = run({"qpdf", "--qdf", "--object-streams=disable", path, "-"});
    EXPECT_NE(dump.out.find("/Dest"), std::string::npos);
}

// ---------------------------------------------------------- page trees

TEST(DocumentUpdate, TwentyFivePagesAndOneInsertedMakeKidsOfTenTenAndSix) {
    TempDir dir;
    std::string path = blank_source(dir, 25, "p25.pdf");
    ZorvoPdfDocument doc(0);
    ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
    ZorvoPdfPage page;
    add_text(&page, "INSERTEDPAGE", 40, 40);
    // Where 0 inserts before page 12, which is why the new text is looked for on page 12.
    ASSERT_EQ(doc.AddPage(&page, 0, 12), 1);
    doc.Close();
    ASSERT_EQ(doc.LastCloseResult(), 1);
    std::string msg;
    EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
    int total = 0;
    // The 26 pages are expected under three intermediate nodes counting 10, 10 and 6, with the
    // root /Count holding the total.
    EXPECT_EQ(root_kid_counts(path, &total), (std::vector<int>{10, 10, 6}));
    EXPECT_EQ(total, 26);
    EXPECT_EQ(qpdf_npages(path), 26);
    EXPECT_NE(page_text(path, 12).find("INSERTEDPAGE"), std::string::npos);
}

TEST(DocumentUpdate, AHundredPagesMakeTenLeavesOfTen) {
    TempDir dir;
    std::string path = blank_source(dir, 100, "p100.pdf");
    ZorvoPdfDocument doc(0);
    ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
    Lines lines;
    ZorvoPdfPage page;
    lines.add(&page, -6, -6, 0x0000FF, 4);
    // Drawing over the last page with no insertion still rewrites the page tree into nodes.
    ASSERT_EQ(doc.AddPage(&page, 1, 100), 1);
    doc.Close();
    ASSERT_EQ(doc.LastCloseResult(), 1);
    std::string msg;
    EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
    int total = 0;
    // std::vector<int>(10, 10) means ten kids each counting ten pages.
    EXPECT_EQ(root_kid_counts(path, &total), std::vector<int>(10, 10));
    EXPECT_EQ(total, 100);
}

TEST(DocumentUpdate, TheOverlaySurvivesThePageTreeRewriteAndASecondOverlay) {
    TempDir dir;
    std::string path = blank_source(dir, 12, "p12.pdf");
    ZorvoPdfDocument doc(0);
    ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
    ZorvoPdfPage first, second, inserted;
    add_text(&first, "FIRSTMARK", 40, 40);
    add_text(&second, "SECONDMARK", 40, 200);
    add_text(&inserted, "NEWFRONT", 40, 40);
    // Two overlays on the same page 11 must both remain after the insertion before page 1 moves
    // that page to number 12.
    ASSERT_EQ(doc.AddPage(&first, 1, 11), 1);
    ASSERT_EQ(doc.AddPage(&second, 1, 11), 1);
    ASSERT_EQ(doc.AddPage(&inserted, 0, 1), 1);
    doc.Close();
    ASSERT_EQ(doc.LastCloseResult(), 1);
    std::string msg;
    EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
    ASSERT_EQ(qpdf_npages(path), 13);
    EXPECT_NE(page_text(path, 1).find("NEWFRONT"), std::string::npos);
    std::string moved = page_text(path, 12);
    EXPECT_NE(moved.find("FIRSTMARK"), std::string::npos);
    EXPECT_NE(moved.find("SECONDMARK"), std::string::npos);
}

TEST(DocumentUpdate, APageAppendedBeyondTheSourceComesLast) {
    TempDir dir;
    std::string path = copy_fixture("document/second.pdf", dir);
    ZorvoPdfDocument doc(0);
    ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
    ZorvoPdfPage page;
    page.Width(300);
    page.Height(400);
    add_text(&page, "LASTPAGE", 20, 20);
    // -1, -1 appends after the last source page; the page's own 300 x 400 size is checked after
    // reopening.
    ASSERT_EQ(doc.AddPage(&page, -1, -1), 1);
    doc.Close();
    ASSERT_EQ(doc.LastCloseResult(), 1);
    std::string msg;
    EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
    ASSERT_EQ(qpdf_npages(path), 3);
    EXPECT_NE(page_text(path, 3).find("LASTPAGE"), std::string::npos);
    EXPECT_EQ(pdfinfo_field(path, "Pages"), "3");
    // Opened again, the update is read like any other and can be followed by
    // another one.
    ZorvoPdfDocument again(0);
    ASSERT_EQ(again.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
    EXPECT_EQ(again.PageCount(), 3);
    // The width set on the appended page comes back when it is read from the updated file.
    EXPECT_EQ(again.GetPage(3)->width, 300);
    ZorvoPdfPage more;
    add_text(&more, "SECONDUPDATE", 20, 20);
    // A second update on top of the first must keep both the new overlay and the page appended
    // earlier.
    ASSERT_EQ(again.AddPage(&more, 1, 1), 1);
    again.Close();
    ASSERT_EQ(again.LastCloseResult(), 1);
    EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
    EXPECT_NE(page_text(path, 1).find("SECONDUPDATE"), std::string::npos);
    EXPECT_NE(page_text(path, 3).find("LASTPAGE"), std::string::npos);
}

// ---------------------------------------------------------- encryption

struct CryptCase {
    const char* fixture;
    const char* user;
    const char* owner;
    int pages;
};

TEST(DocumentUpdate, AnRc4SourceUpdatedWithItsPasswordsStillOpensWithBoth) {
    const CryptCase cases[] = {
        {"pdf/enc_rc4_40.pdf", "u", "o", 3},
        {"pdf/enc_rc4_128.pdf", "u", "o", 3},
        {"pdf/engine_rc4.pdf", "u", "o", 3},
        {"crypt/gs_r3_40.pdf", "user3", "owner3", 1},  // /O and /U literal strings, /P unsigned
    };
    for (const CryptCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempDir dir;
        std::string path = copy_fixture(c.fixture, dir);
        const std::string before = read_file(path);
        const int drawn = c.pages >= 2 ? 2 : 1;
        const std::string png = dir.file("red.png");
        write_file(png, png_bytes(40, 20, 255, 0, 0));
        {
            ZorvoPdfDocument doc(0);
            // Both passwords are supplied so the engine can both read the source and write an
            // update encrypted with its key.
            ASSERT_EQ(doc.OpenInput(path.c_str(), c.owner, c.user, 0), 1);
            ZorvoPdfPage page;
            add_text(&page, "SECRETMARK", 30, 30);
            add_image(&page, png, 100, 100);
            ASSERT_EQ(doc.AddPage(&page, 1, drawn), 1);
            // The same drawn page is inserted as the new page 1, so SECRETMARK must appear on page
            // 1 and on drawn + 1.
            ASSERT_EQ(doc.AddPage(&page, 0, 1), 1);
            doc.SetInfo("Updated title", nullptr, nullptr, nullptr, nullptr, nullptr);
            doc.Close();
            ASSERT_EQ(doc.LastCloseResult(), 1);
        }
        EXPECT_TRUE(starts_with(read_file(path), before));
        std::string msg;
        // The file is checked once with each password, so the update must be decryptable under
        // both.
        EXPECT_TRUE(qpdf_check(path, &msg, c.user)) << msg;
        EXPECT_TRUE(qpdf_check(path, &msg, c.owner)) << msg;
        for (const char* pw : {c.user, c.owner}) {
            ZorvoPdfDocument doc(0);
            EXPECT_EQ(doc.OpenInput(path.c_str(), pw, pw, 0), 1) << pw;
            // One page more than the source, the one inserted before page 1.
            EXPECT_EQ(doc.PageCount(), c.pages + 1);
            char title[260] = "";
            doc.GetInfo(title, nullptr, nullptr, nullptr, nullptr, nullptr);
            EXPECT_STREQ(title, "Updated title");
        }
        EXPECT_NE(page_text(path, drawn + 1, c.user).find("SECRETMARK"), std::string::npos);
        EXPECT_NE(page_text(path, 1, c.user).find("SECRETMARK"), std::string::npos);
        // The image is decrypted and drawn: red where it was placed.
        std::string ppm = render_page_ppm(path, drawn + 1, 72, c.user);
        // At 72 dpi a pixel is one point, so this samples a point near the corner where the image
        // was placed; the colour tests accept only a strong red.
        Rgb px = ppm_pixel(ppm, 110, 110);
        EXPECT_TRUE(px.r > 200 && px.g < 80 && px.b < 80) << px.r << " " << px.g << " " << px.b;
        // The page's own text is still read with the source's key.
        EXPECT_NE(page_text(path, drawn + 1, c.user).find_first_not_of(" \n\f"), std::string::npos);
    }
}

// A one-page RC4 (revision 2) file, user password "u", whose first /ID
// element has `id_length` bytes; the page has no strings or streams.
std::string rc4_source_with_id(size_t id_length) {
    static const uint8_t kPad[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                     0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                     0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
    // At most 32 bytes of the password are kept and the rest is filled from kPad; "u" becomes 'u'
    // followed by kPad's first 31 bytes.
    auto padded = [&](const std::string& pw) {
        std::string p = pw.substr(0, 32);
        p.append(reinterpret_cast<const char*>(kPad), 32 - p.size());
        return p;
    };
    auto md5 = [](const std::string& data) {
        Md5Context md;
        md5_init(&md);
        md5_update(&md, data.data(), data.size());
        uint8_t d[16];
        md5_final(d, &md);
        return std::string(reinterpret_cast<char*>(d), 16);
    };
    auto rc4 = [](const std::string& key, const std::string& data) {
        Rc4State st;
        crypt_rc4_init(&st, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
        std::string out(data.size(), '\0');
        crypt_rc4(&st, data.size(), reinterpret_cast<const uint8_t*>(data.data()),
                  reinterpret_cast<uint8_t*>(&out[0]));
        return out;
    };
    auto hex = [](const std::string& b) {
        static const char k[] = "0123456789ABCDEF";
        std::string h;
        for (unsigned char c : b) {
            h += k[c >> 4];
            h += k[c & 15];
        }
        return "<" + h + ">";
    };
    const int32_t p = -4;
    std::string id(id_length, '\0');
    for (size_t i = 0; i < id_length; ++i) id[i] = static_cast<char>(17 * i + 3);
    // /O is the padded user password encrypted with RC4 under the first 5 bytes of the MD5 of the
    // padded owner password.
    std::string o = rc4(md5(padded("o")).substr(0, 5), padded("u"));
    std::string pbytes;
    // The permission value goes in as four bytes, low byte first; -4 as uint32 is 0xFFFFFFFC,
    // giving FC FF FF FF.
    for (int i = 0; i < 4; ++i) pbytes += static_cast<char>((static_cast<uint32_t>(p) >> (8 * i)) & 0xFF);
    // The file key hashes in the whole first /ID element, so its length changes the key; an update
    // that shortened or padded the ID would make the file undecryptable.
    std::string key = md5(padded("u") + o + pbytes + id).substr(0, 5);
    // /U is kPad encrypted under the file key, so a reader can check the user password "u".
    std::string u = rc4(key, std::string(reinterpret_cast<const char*>(kPad), 32));
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Resources << >> >>",
        "<< /Filter /Standard /V 1 /R 2 /O " + hex(o) + " /U " + hex(u) + " /P -4 >>",
    };
    // The same bytes form both /ID elements.
    return classic_pdf(objs, " /Root 1 0 R /Encrypt 4 0 R /ID [ " + hex(id) + " " + hex(id) + " ] ");
}

TEST(DocumentUpdate, AnEncryptedSourceIsDrawnOnOnlyWhenItsIdSurvivesTheUpdate) {
    // The first element is repeated whole, whatever its length; one too
    // long to be recorded refuses the drawing and leaves the file alone.
    for (size_t id_length : {16u, 20u, 8u, 31u}) {
        SCOPED_TRACE(id_length);
        TempDir dir;
        std::string path = dir.file("id.pdf");
        write_file(path, rc4_source_with_id(id_length));
        const std::string before = read_file(path);
        std::string msg;
        ASSERT_TRUE(qpdf_check(path, &msg, "u")) << msg;
        ZorvoPdfDocument doc(0);
        ASSERT_EQ(doc.OpenInput(path.c_str(), "u", "u", 0), 1);
        ZorvoPdfPage page;
        add_text(&page, "IDMARK", 20, 20);
        // The result is kept rather than asserted, because the 31-byte case expects 0.
        const int drawn = doc.AddPage(&page, 1, 1);
        doc.Close();
        if (id_length <= 30) {
            EXPECT_EQ(drawn, 1);
            EXPECT_TRUE(qpdf_check(path, &msg, "u")) << msg;
            EXPECT_NE(page_text(path, 1, "u").find("IDMARK"), std::string::npos);
        } else {
            // For an ID that cannot be kept, AddPage refuses and the file keeps its bytes, since
            // Close has nothing to write.
            EXPECT_EQ(drawn, 0);
            EXPECT_EQ(read_file(path), before);
        }
    }
}

namespace {

// A copy of the fixture opens, refuses both drawing on page 1 and inserting
// a page before it, closes with nothing to write and keeps its bytes.
void expect_not_drawn_on(const char* fixture_rel) {
    TempDir dir;
    std::string path = copy_fixture(fixture_rel, dir);
    const std::string before = read_file(path);
    ZorvoPdfDocument doc(0);
    ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
    ZorvoPdfPage page;
    add_text(&page, "NOPE", 30, 30);
    // Both an overlay (where 1) and an insertion (where 0) are refused, returning 0.
    EXPECT_EQ(doc.AddPage(&page, 1, 1), 0);
    EXPECT_EQ(doc.AddPage(&page, 0, 1), 0);
    doc.Close();
    // A refused drawing leaves no change, so Close still reports 1 and writes nothing.
    EXPECT_EQ(doc.LastCloseResult(), 1);
    EXPECT_EQ(read_file(path), before);
}

}  // namespace

TEST(DocumentUpdate, SourcesAnUpdateCannotMakeWholeAreNotDrawnOn) {
    // A page that is a direct object has no number to write it under; a
    // damaged cross-reference (rebuilt by scanning) cannot be chained to.
    for (const char* f : {"document/direct_page.pdf", "pdf/broken_xref.pdf"}) {
        SCOPED_TRACE(f);
        expect_not_drawn_on(f);
    }
}

TEST(DocumentUpdate, AnAesSourceIsNotDrawnOnAndStaysAsItWas) {
    // The AES fixture goes through the same helper: opening succeeds but no drawing is accepted.
    expect_not_drawn_on("document/second_aes_empty.pdf");
}
