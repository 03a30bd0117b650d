// The document class: opening inputs with passwords, page sizes, document
// information, and splits and merges through GetPage / AddPage whose
// outputs are checked with qpdf, pdftoppm and the object model itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/document/zorvo_document.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/pdfdoc.h"
#include "support/shared_tree.h"
#include "support/test_support.h"
#include "tests/engine/document/draw_test_util.h"

using namespace folio_test;

namespace {

// Joins the fixture folder and a name without checking that the file exists. The open tests rely
// on this for "missing.pdf", and also open a file that is not a PDF at all.
std::string fixture(const std::string& name) { return std::string(FOLIO_FIXTURES) + "/document/" + name; }

// Filtered data of every content stream of one page, as qpdf decodes it.
std::string qpdf_page_content(const std::string& path, int page, const std::string& password = "") {
    // Content streams are joined in the order draw_test::content_objects lists them. A page whose
    // contents is an array therefore compares as one string against a page with a single stream.
    std::string data;
    for (int num : draw_test::content_objects(path, page, password)) data += draw_test::stream_data(path, num, password);
    return data;
}

// Raw (still filtered) data of the image `name` of page 1, as qpdf reads it.
std::string qpdf_image_data(const std::string& path, const std::string& name, const std::string& password = "") {
    // The password option goes into a shared prefix, so the listing call and the object call
    // decrypt the same way.
    std::vector<std::string> base = {"qpdf"};
    if (!password.empty()) base.push_back("--password=" + password);
    std::vector<std::string> argv = base;
    // "--show-pages --with-images" lists each page's images as "name: N 0 R", which is where the
    // object number of `name` is read from.
    for (const char* a : {"--show-pages", "--with-images"}) argv.push_back(a);
    argv.push_back(path);
    std::string listing = run(argv).out;
    // The search includes ": " so that "/Im2" cannot match a longer name that merely begins with
    // it.
    size_t at = listing.find(name + ": ");
    // An image that is not listed gives an empty string. A size or content check by the caller
    // then fails instead of reading past the end.
    if (at == std::string::npos) return "";
    // The offset skips the name, the colon and the blank. atoi then stops at the blank after the
    // number, so "/Im2: 17 0 R" gives 17.
    int num = std::atoi(listing.c_str() + at + name.size() + 2);
    std::vector<std::string> show = base;
    show.push_back("--show-object=" + std::to_string(num));
    // With raw stream data qpdf does not undo the stream's filters. The image bytes compared later
    // are therefore the stored ones, whatever filter they carry.
    show.push_back("--raw-stream-data");
    show.push_back(path);
    return run(show).out;
}

// Splits every page of a source into its own output; returns the paths.
std::vector<std::string> split_pages(const std::string& source, const char* password, const TempDir& dir) {
    // An open failure returns an empty list, which the caller's size assertion reports.
    std::vector<std::string> outputs;
    ZorvoPdfDocument in(0);
    // The same text is passed as owner and user password. OpenInput gives 1 only on success; 0, -1
    // and -2 are the refusals exercised by the open tests.
    if (in.OpenInput(source.c_str(), password, password, 0) != 1) return outputs;
    // The buffer starts empty because GetInfo leaves a buffer untouched when the source has no
    // title. SetInfo keeps the entry for an empty text, so such a split then writes no title. The
    // size of 260 fits the longest title GetInfo copies, which is 259 bytes plus the terminator.
    char title[260] = "";
    in.GetInfo(title, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Page numbers are 1-based and run through PageCount inclusive.
    for (int p = 1; p <= in.PageCount(); ++p) {
        std::string path = dir.file("page" + std::to_string(p) + ".pdf");
        // Each page gets a fresh output document. Close finishes that file before its path is
        // recorded and the next page starts.
        ZorvoPdfDocument out(0);
        EXPECT_EQ(out.CreateOutput(path.c_str()), 1);
        out.SetInfo(title, nullptr, nullptr, nullptr, nullptr, nullptr);
        // GetPage returns a page held by `in`. Passing -1, -1 adds it as a new page of the output;
        // with a source page number in those places, AddPage draws over an existing page instead.
        EXPECT_EQ(out.AddPage(in.GetPage(p), -1, -1), 1) << "page " << p;
        out.Close();
        outputs.push_back(path);
    }
    return outputs;
}

// Number of objects of the file (after qpdf expands it) whose text holds
// `needle`.
int count_in_qdf(const std::string& path, const std::string& needle) {
    // --qdf writes streams uncompressed, and disabling object streams writes every object as plain
    // text. A needle inside a compressed stream or object stream is therefore still found.
    RunResult r = run({"qpdf", "--qdf", "--object-streams=disable", path, "-"});
    int n = 0;
    // The search restarts one byte past each hit, so every occurrence is counted. A needle that
    // appears once per object thus gives the object count.
    for (size_t at = r.out.find(needle); at != std::string::npos; at = r.out.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace

// ------------------------------------------------------------------ opening

struct OpenCase {
    const char* file;
    const char* owner;
    const char* user;
    // The expected result is 1 for opened, -2 for a password that does not open it, -1 for a file
    // that cannot be opened at all, and 0 for a call refused because of the document's state or
    // path.
    int expected;
};

TEST(DocumentOpen, ResultsByPasswordAndKindOfFile) {
    // The cases show that a user password alone opens an encrypted file, and so does the owner
    // password. Empty texts for the RC4 file count as a wrong password (-2), while a missing file
    // or a non-PDF gives -1.
    const OpenCase cases[] = {
        {"shared.pdf", nullptr, nullptr, 1},
        {"shared_aes.pdf", nullptr, nullptr, -2},
        {"shared_aes.pdf", "wrong", "wrong", -2},
        {"shared_aes.pdf", "userpw", "userpw", 1},
        {"shared_aes.pdf", "ownerpw", "ownerpw", 1},
        {"shared_aes.pdf", nullptr, "userpw", 1},
        {"shared_rc4.pdf", "userpw", "userpw", 1},
        {"shared_rc4.pdf", "", "", -2},
        {"second_aes_empty.pdf", nullptr, nullptr, 1},
        // AES-256 can never be opened here: refused as not openable, so
        // that no password is asked for again and again.
        {"second_aes256.pdf", nullptr, nullptr, -1},
        {"second_aes256.pdf", "userpw", "userpw", -1},
        {"missing.pdf", nullptr, nullptr, -1},
        {"make_fixtures.py", nullptr, nullptr, -1},
    };
    // A fresh document per case keeps one case's state or diagnostic from carrying into the next.
    for (const OpenCase& c : cases) {
        ZorvoPdfDocument doc(0);
        EXPECT_EQ(doc.OpenInput(fixture(c.file).c_str(), c.owner, c.user, 0), c.expected)
            << c.file << " " << (c.user ? c.user : "(none)");
        // A refused open must leave the document with no pages and give a reason.
        if (c.expected == 1) {
            EXPECT_GT(doc.PageCount(), 0);
        } else {
            EXPECT_EQ(doc.PageCount(), 0);
            EXPECT_FALSE(doc.LastDiagnostic().empty());
        }
    }
}

// Even with the right password an AES-256 file gives -1, and the reason names its encryption.
TEST(DocumentOpen, Aes256DiagnosticNamesTheEncryption) {
    ZorvoPdfDocument doc(0);
    ASSERT_EQ(doc.OpenInput(fixture("second_aes256.pdf").c_str(), "userpw", "userpw", 0), -1);
    EXPECT_NE(doc.LastDiagnostic().find("AES-256"), std::string::npos) << doc.LastDiagnostic();
}

// A null or empty path returns 0 without changing state. Once an input is open, a second OpenInput
// or a CreateOutput also returns 0 and leaves the open input intact, as the page count of 5 shows.
TEST(DocumentOpen, RefusedInTheWrongStateOrWithoutPath) {
    ZorvoPdfDocument doc(0);
    EXPECT_EQ(doc.OpenInput(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(doc.OpenInput("", nullptr, nullptr, 0), 0);
    EXPECT_EQ(doc.CreateOutput(""), 0);
    ASSERT_EQ(doc.OpenInput(fixture("shared.pdf").c_str(), nullptr, nullptr, 0), 1);
    EXPECT_EQ(doc.OpenInput(fixture("shared.pdf").c_str(), nullptr, nullptr, 0), 0);
    TempDir dir;
    EXPECT_EQ(doc.CreateOutput(dir.file("x.pdf").c_str()), 0);
    EXPECT_EQ(doc.PageCount(), 5);
    // A second Close is harmless. After Close the document has no pages and GetPage gives null.
    doc.Close();
    doc.Close();
    EXPECT_EQ(doc.PageCount(), 0);
    EXPECT_EQ(doc.GetPage(1), nullptr);
    // Reusable after Close.
    EXPECT_EQ(doc.OpenInput(fixture("second.pdf").c_str(), nullptr, nullptr, 0), 1);
    EXPECT_EQ(doc.PageCount(), 2);
}

TEST(DocumentOpen, TooLongOutputPathIsRefused) {
    ZorvoPdfDocument doc(0);
    // The path is far beyond any file-name limit. CreateOutput refuses it before creating
    // anything, and OpenInput reports it as not openable (-1).
    std::string path = "/tmp/" + std::string(5000, 'a') + ".pdf";
    EXPECT_EQ(doc.CreateOutput(path.c_str()), 0);
    EXPECT_EQ(doc.LastDiagnostic(), "File name too long");
    EXPECT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), -1);
}

// An output that cannot be made says why, in the system's words.
TEST(DocumentOpen, AnOutputThatCannotBeMadeGivesTheSystemsReason) {
    TempDir dir;
    // A regular file named "file" makes "file/out.pdf" fail with ENOTDIR. The 300-byte name fails
    // on the folder's 255-byte per-name limit.
    write_file(dir.file("file"), "x");
    const struct {
        std::string path;
        const char* why;
    } cases[] = {
        {dir.file("file/out.pdf"), "Not a directory"},
        {dir.file("missing/out.pdf"), "No such file or directory"},
        {dir.file(std::string(300, 'n') + ".pdf"), "File name too long"},
    };
    for (const auto& c : cases) {
        ZorvoPdfDocument doc(0);
        EXPECT_EQ(doc.CreateOutput(c.path.c_str()), 0) << c.why;
        // The diagnostic is compared for equality, so it must be exactly the system's message
        // text.
        EXPECT_EQ(doc.LastDiagnostic(), c.why);
    }
}

// Output names up to the folder's 255-byte limit are written, although a
// temporary NAME.tmp-XXXXXX of them would pass it; a longer name is refused
// at CreateOutput with the reason.
TEST(DocumentOpen, OutputNamesUpToTheFolderLimit) {
    TempDir dir;
    ZorvoPdfDocument in(0);
    ASSERT_EQ(in.OpenInput(fixture("second.pdf").c_str(), nullptr, nullptr, 0), 1);
    // Each name is length - 4 letters plus ".pdf". For example, 255 gives 251 'o' + 4 = 255 bytes,
    // exactly the limit.
    for (size_t length : {245u, 250u, 255u}) {
        const std::string path = dir.file(std::string(length - 4, 'o') + ".pdf");
        ZorvoPdfDocument out(0);
        ASSERT_EQ(out.CreateOutput(path.c_str()), 1) << length << ": " << out.LastDiagnostic();
        EXPECT_EQ(out.AddPage(in.GetPage(2), -1, -1), 1);
        out.Close();
        // LastCloseResult of 1 shows that Close finished writing the file, not just that
        // CreateOutput accepted the name.
        EXPECT_EQ(out.LastCloseResult(), 1) << length;
        std::string msg;
        EXPECT_TRUE(qpdf_check(path, &msg)) << length << ": " << msg;
        EXPECT_EQ(qpdf_npages(path), 1) << length;
    }
    ZorvoPdfDocument over(0);
    // 252 + 4 = 256 bytes is one past the limit, so it is refused at CreateOutput.
    EXPECT_EQ(over.CreateOutput(dir.file(std::string(252, 'o') + ".pdf").c_str()), 0);
    EXPECT_EQ(over.LastDiagnostic(), "File name too long");
    // The folder must hold only the three finished outputs. That rules out leftover ".tmp-" files
    // and any file made for the refused name.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos);
        ++entries;
    }
    EXPECT_EQ(entries, 3u);
}

TEST(DocumentOpen, OpeningAndClosingLeavesTheSourceUntouchedAndNeedsOnlyReading) {
    TempDir dir;
    std::string copy = dir.file("ro.pdf");
    write_file(copy, read_file(fixture("shared_aes.pdf")));
    // Read-only mode means any attempt to write the source would fail. Bytes, modification time
    // and mode are compared afterwards.
    ASSERT_EQ(chmod(copy.c_str(), 0444), 0);
    std::string before = read_file(copy);
    struct stat st_before {};
    stat(copy.c_str(), &st_before);
    {
        ZorvoPdfDocument doc(0);
        ASSERT_EQ(doc.OpenInput(copy.c_str(), "userpw", "userpw", 0), 1);
        ASSERT_NE(doc.GetPage(3), nullptr);
        char title[260];
        doc.GetInfo(title, nullptr, nullptr, nullptr, nullptr, nullptr);
        doc.Close();
    }
    EXPECT_EQ(read_file(copy), before);
    struct stat st_after {};
    stat(copy.c_str(), &st_after);
    EXPECT_EQ(st_after.st_mtime, st_before.st_mtime);
    EXPECT_EQ(st_after.st_mode & 0777, 0444u);
}

// ------------------------------------------------------------------ pages

struct SizeCase {
    const char* file;
    int page;
    int width, height, rotation;
};

TEST(DocumentPages, DisplayedSizeFromCropBoxAndRotation) {
    const SizeCase cases[] = {
        {"sizes.pdf", 1, 594, 792, 0},     // crop box 594.4 wide
        {"sizes.pdf", 2, 595, 793, 0},     // 594.5 by 792.5
        {"sizes.pdf", 3, 300, 200, 270},   // rotated: height reported as width
        {"shared.pdf", 1, 400, 500, 0},    // media box inherited from /Pages
        {"shared.pdf", 2, 500, 400, 90},
        {"shared.pdf", 3, 280, 240, 0},    // own crop box
    };
    // Sizes are rounded to the nearest point with halves going up: 594.4 gives 594, while 594.5 by
    // 792.5 gives 595 by 793. A rotation of 90 or 270 swaps the reported width and height.
    for (const SizeCase& c : cases) {
        ZorvoPdfDocument doc(0);
        ASSERT_EQ(doc.OpenInput(fixture(c.file).c_str(), nullptr, nullptr, 0), 1);
        ZorvoPdfPage* page = doc.GetPage(c.page);
        ASSERT_NE(page, nullptr);
        // The document-level Width, Height and Rotation are read right after GetPage and match
        // that page.
        EXPECT_EQ(doc.Width(), c.width) << c.file << " page " << c.page;
        EXPECT_EQ(doc.Height(), c.height) << c.file << " page " << c.page;
        EXPECT_EQ(doc.Rotation(), c.rotation) << c.file << " page " << c.page;
        // size_code 0 means the page carries its own width and height, so Width(-1) returns the
        // stored value.
        EXPECT_EQ(page->size_code, 0);
        EXPECT_EQ(page->Width(-1), c.width);
        // The page records its source document and source page number, which identify what to copy
        // when it is added to an output.
        EXPECT_EQ(page->source, &doc);
        EXPECT_EQ(page->source_page, c.page);
    }
}

TEST(DocumentPages, PageNumbersOutsideTheSourceGiveNoPage) {
    ZorvoPdfDocument doc(0);
    ASSERT_EQ(doc.OpenInput(fixture("shared.pdf").c_str(), nullptr, nullptr, 0), 1);
    // Valid page numbers are 1 through PageCount. Zero, negative and past-the-end numbers all give
    // null, and AddPage returns 0 for such a page or for null.
    EXPECT_EQ(doc.GetPage(0), nullptr);
    EXPECT_EQ(doc.GetPage(6), nullptr);
    EXPECT_EQ(doc.GetPage(-1), nullptr);
    TempDir dir;
    ZorvoPdfDocument out(0);
    ASSERT_EQ(out.CreateOutput(dir.file("o.pdf").c_str()), 1);
    EXPECT_EQ(out.AddPage(doc.GetPage(6), -1, -1), 0);
    EXPECT_EQ(out.AddPage(nullptr, -1, -1), 0);
    // Drawing over a page the source does not have is refused.
    EXPECT_EQ(doc.AddPage(doc.GetPage(1), 1, 6), 0);
    EXPECT_EQ(doc.AddPage(nullptr, 1, 1), 0);
}

TEST(DocumentPages, PaperTableAndExplicitSizes) {
    ZorvoPdfPage page;
    // A default page is 594 by 792.
    EXPECT_EQ(page.Width(-1), 594);
    EXPECT_EQ(page.Height(-1), 792);
    // Paper code 5 takes its size from the table: 842 wide and, as checked below, 1190 high.
    page.size_code = 5;
    EXPECT_EQ(page.Width(-1), 842);
    page.width = 0;
    page.height = 0;
    // Passing 300 sets the width and clears the code to 0. The height, still 0, has already been
    // filled from the table, so it stays at 1190.
    EXPECT_EQ(page.Width(300), 300);  // the height is taken from the table first
    EXPECT_EQ(page.size_code, 0);
    EXPECT_EQ(page.Height(-1), 1190);
    // Code 99 is not in the table, and Width(-1) returns the stored 300.
    page.size_code = 99;
    EXPECT_EQ(page.Width(-1), 300);
    int w = -1, h = -1;
    // A code outside the table gives 0 by 0.
    zorvo_paper_size(13, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST(DocumentPages, BlankPageHasThePageSize) {
    TempDir dir;
    std::string path = dir.file("blank.pdf");
    {
        ZorvoPdfDocument out(0);
        ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
        // A blank page has no source and is written at its own default size, 594 by 792.
        ZorvoPdfPage blank;
        EXPECT_EQ(out.AddPage(&blank, -1, -1), 1);
    }
    std::string msg;
    EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
    EXPECT_EQ(pdfinfo_field(path, "Page size"), "594 x 792 pts");
}

// ------------------------------------------------------------- information

TEST(DocumentInfo, SourceInformationWithUtf16TitleAndMissingEntries) {
    ZorvoPdfDocument doc(0);
    ASSERT_EQ(doc.OpenInput(fixture("shared_aes.pdf").c_str(), "userpw", "userpw", 0), 1);
    char title[260], author[260], subject[260], producer[260];
    std::memset(producer, 'x', sizeof producer);
    // Null buffers skip their entries. The call returns 1 for an open input even though some
    // entries are missing.
    ASSERT_EQ(doc.GetInfo(title, subject, author, nullptr, nullptr, producer), 1);
    std::u16string expected = u"Tëst ✓ title";
    std::string bytes = "\xFE\xFF";
    // Each UTF-16 unit is split high byte first, after the FE FF mark. This gives the big-endian
    // form the title is expected to keep.
    for (char16_t c : expected) {
        bytes += static_cast<char>(c >> 8);
        bytes += static_cast<char>(c & 0xFF);
    }
    EXPECT_EQ(std::string(title, bytes.size()), bytes);
    // A UTF-16 title ends with a zero unit, that is, two zero bytes.
    EXPECT_EQ(title[bytes.size()], 0);
    EXPECT_EQ(title[bytes.size() + 1], 0);
    EXPECT_STREQ(author, "Folio Tests");
    EXPECT_STREQ(subject, "Sharing (objects)");
    EXPECT_EQ(producer[0], 'x');  // a name, not a string: left untouched
}

TEST(DocumentInfo, LongTitleIsCutTo259AndAbsentInfoLeavesBuffers) {
    ZorvoPdfDocument doc(0);
    ASSERT_EQ(doc.OpenInput(fixture("sizes.pdf").c_str(), nullptr, nullptr, 0), 1);
    char title[260];
    ASSERT_EQ(doc.GetInfo(title, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // The 260-byte buffer takes at most 259 bytes of text plus the terminator.
    EXPECT_EQ(std::strlen(title), 259u);
    EXPECT_EQ(std::string(title, 10), "0123456789");

    ZorvoPdfDocument none(0);
    ASSERT_EQ(none.OpenInput(fixture("second.pdf").c_str(), nullptr, nullptr, 0), 1);
    char keep[260] = "unchanged";
    // The same buffer can be passed for five entries because a source without information writes
    // none of them.
    EXPECT_EQ(none.GetInfo(keep, keep, keep, keep, keep, nullptr), 1);
    EXPECT_STREQ(keep, "unchanged");
    ZorvoPdfDocument closed(0);
    // A document with nothing open returns 0 for both GetInfo and SetInfo.
    EXPECT_EQ(closed.GetInfo(keep, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(closed.SetInfo("t", nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(DocumentInfo, SetInfoKeepsEntriesForEmptyTextsAndCutsUtf16BetweenCharacters) {
    TempDir dir;
    ZorvoPdfDocument out(0);
    ASSERT_EQ(out.CreateOutput(dir.file("i.pdf").c_str()), 1);
    EXPECT_EQ(out.SetInfo("First", "Sub", nullptr, nullptr, nullptr, nullptr), 1);
    // Empty texts, like null pointers, keep the entry that is already set. The title stays
    // "First", and the author, never set, leaves its buffer at "none".
    EXPECT_EQ(out.SetInfo("", nullptr, "", nullptr, nullptr, nullptr), 1);
    char title[260] = "", subject[260] = "", author[260] = "none";
    // GetInfo on an output reads back the information set so far.
    out.GetInfo(title, subject, author, nullptr, nullptr, nullptr);
    EXPECT_STREQ(title, "First");
    EXPECT_STREQ(subject, "Sub");
    EXPECT_STREQ(author, "none");

    // 200 surrogate pairs (800 bytes) after the mark: the copy keeps whole
    // pairs only.
    std::string long16 = "\xFE\xFF";
    for (int i = 0; i < 200; ++i) long16 += std::string("\xD8\x3D\xDE\x00", 4);
    // Each pair holds a 0x00 byte, so the text cannot end at the first zero byte. After the FE FF
    // mark it runs to a zero unit, which these two bytes supply.
    long16 += std::string("\0\0", 2);
    EXPECT_EQ(out.SetInfo(long16.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    char cut[260];
    std::memset(cut, 'x', sizeof cut);
    out.GetInfo(cut, nullptr, nullptr, nullptr, nullptr, nullptr);
    // 2 + 64 * 4 = 258 bytes fit; then the two closing zero bytes.
    EXPECT_EQ(std::string(cut, 258), long16.substr(0, 258));
    EXPECT_EQ(cut[258], 0);
    EXPECT_EQ(cut[259], 0);
    // 2 + 63 pairs + 1 more unit would cut a pair: the half is dropped.
    std::string odd = "\xFE\xFF";
    odd += std::string("\x00\x41", 2);
    for (int i = 0; i < 100; ++i) odd += std::string("\xD8\x3D\xDE\x00", 4);
    odd += std::string("\0\0", 2);
    out.SetInfo(odd.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    out.GetInfo(cut, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(cut, 256), odd.substr(0, 256));
    EXPECT_EQ(cut[256], 0);
    EXPECT_EQ(cut[257], 0);
}

// ------------------------------------------------------------ split, merge

struct SplitCase {
    const char* file;
    const char* password;
};

TEST(DocumentCopy, EncryptedAndObjectStreamSourcesSplitIntoCheckedPagesThatLookTheSame) {
    const SplitCase cases[] = {
        {"shared_aes.pdf", "userpw"},   // AES-128 with object streams
        {"shared_rc4.pdf", "userpw"},   // RC4 128-bit, classic table
        {"shared.pdf", nullptr},        // unfiltered image starting with white space
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const std::string src = fixture(c.file);
        // The qpdf and rendering helpers take a string, so a missing password becomes an empty
        // one.
        const std::string pw = c.password ? c.password : "";
        std::vector<std::string> outs = split_pages(src, c.password, dir);
        ASSERT_EQ(outs.size(), 5u);
        for (size_t i = 0; i < outs.size(); ++i) {
            int page = static_cast<int>(i) + 1;
            std::string msg;
            EXPECT_TRUE(qpdf_check(outs[i], &msg)) << outs[i] << ": " << msg;
            EXPECT_EQ(qpdf_npages(outs[i]), 1);
            EXPECT_EQ(pdfinfo_field(outs[i], "Encrypted"), "no");
            // Decoded content of each output's single page must equal that of the matching source
            // page, decrypted with the password.
            EXPECT_EQ(qpdf_page_content(outs[i], 1), qpdf_page_content(src, page, pw)) << "page " << page;
            // The rendering must not be empty, so a failed render cannot compare equal to another
            // failed render.
            std::string want = render_page_ppm(src, page, 36, pw);
            ASSERT_FALSE(want.empty());
            // At 36 dpi, matching pictures show that the copied resources draw the same.
            EXPECT_EQ(render_page_ppm(outs[i], 1, 36), want) << "rendering of page " << page;
            // The shared font is written once in every output.
            EXPECT_EQ(count_in_qdf(outs[i], "/BaseFont /Helvetica"), 1);
        }
        // An unfiltered image whose data begins with LF, blank, TAB and CR
        // keeps those bytes (an encrypted source is decrypted, the AES pad
        // stripped).
        std::string im2 = qpdf_image_data(outs[3], "/Im2");
        ASSERT_EQ(im2.size(), 64u);
        EXPECT_EQ(im2.substr(0, 4), std::string("\n \t\r"));
        // The source's raw data is cut to 64 bytes before comparing. For the encrypted sources the
        // copy must hold just the decrypted image bytes.
        EXPECT_EQ(im2, qpdf_image_data(src, "/Im2", pw).substr(0, 64));
        // The UTF-16 title went through GetInfo and SetInfo unchanged.
        EXPECT_EQ(pdfinfo_field(outs[0], "Title"), "Tëst ✓ title");
    }
}

TEST(DocumentCopy, FractionalNumbersAreCopiedAsTheSourceWroteThem) {
    // Numbers whose sum of fraction digits is not the nearest double: each
    // must come out as it stood (or as its shortest equal form).
    const std::string form = "0 0 1 rg 0 0 100 100 re f";
    // The line width, coordinates and form matrix hold fractions that must survive copying as
    // written.
    const std::string content = "q 0.75 w 1 0 0 RG 10.5 10.5 m 500.125 800.25 l S Q q /Fm1 Do Q";
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 595.276 841.89 ] /CropBox [ 0.1 0.2 595.276 841.89 ] "
        "/Contents 4 0 R /Resources << /XObject << /Fm1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Form /BBox [ 0 0 100 100 ] /Matrix [ 0.75 0 0 0.7500 33.3 66.70 ] "
        "/Length " + std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream",
    };
    TempDir dir;
    const std::string src = dir.file("fractions.pdf");
    write_file(src, classic_pdf(objs, " /Root 1 0 R "));
    std::vector<std::string> outs = split_pages(src, nullptr, dir);
    ASSERT_EQ(outs.size(), 1u);
    std::string msg;
    EXPECT_TRUE(qpdf_check(outs[0], &msg)) << msg;
    const std::string out = read_file(outs[0]);
    // "0.7500" and "66.70" must come out in their shortest equal forms, "0.75" and "66.7". The
    // other numbers must come out exactly as the source wrote them.
    for (const char* written : {"595.276 841.89 ]", "[ 0.1 0.2 595.276", "[ 0.75 0 0 0.75 33.3 66.7 ]"})
        EXPECT_NE(out.find(written), std::string::npos) << written;
    // The picture must not change when the numbers are rewritten.
    EXPECT_EQ(render_page_ppm(outs[0], 1, 72), render_page_ppm(src, 1, 72));
}

TEST(DocumentCopy, MergeOfTwoSourcesWritesEachSharedObjectOncePerSource) {
    TempDir dir;
    std::string path = dir.file("merged.pdf");
    {
        ZorvoPdfDocument out(0);
        ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
        // Each input closes at the end of its turn, before the output is finished. The test thus
        // requires that what AddPage takes from a source stays valid after that input is gone.
        for (const char* name : {"shared_aes.pdf", "second.pdf"}) {
            ZorvoPdfDocument in(0);
            // "userpw" is also passed for the unencrypted second.pdf, which must still open.
            ASSERT_EQ(in.OpenInput(fixture(name).c_str(), "userpw", "userpw", 0), 1);
            for (int p = 1; p <= in.PageCount(); ++p) EXPECT_EQ(out.AddPage(in.GetPage(p), -1, -1), 1);
        }
    }
    std::string msg;
    EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
    // 5 pages from the first source + 2 from the second = 7.
    EXPECT_EQ(qpdf_npages(path), 7);
    // The font shared within each source is written once per source, so twice in all. The soft
    // mask, which the check shows once, is written once.
    EXPECT_EQ(count_in_qdf(path, "/BaseFont /Helvetica"), 2);
    EXPECT_EQ(count_in_qdf(path, "/SMask"), 1);
    // Pages from the AES source must draw like the unencrypted shared.pdf, and the last page like
    // second.pdf's page 2.
    for (int p = 1; p <= 5; ++p)
        EXPECT_EQ(render_page_ppm(path, p, 36), render_page_ppm(fixture("shared.pdf"), p, 36)) << "page " << p;
    EXPECT_EQ(render_page_ppm(path, 7, 36), render_page_ppm(fixture("second.pdf"), 2, 36));
}

TEST(DocumentCopy, InheritedAttributesLinksAndRepeatedPages) {
    TempDir dir;
    std::string path = dir.file("links.pdf");
    {
        ZorvoPdfDocument in(0);
        ASSERT_EQ(in.OpenInput(fixture("shared_objstm.pdf").c_str(), nullptr, nullptr, 0), 1);
        ZorvoPdfDocument out(0);
        ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
        EXPECT_EQ(out.AddPage(in.GetPage(1), -1, -1), 1);  // links to page 3
        EXPECT_EQ(out.AddPage(in.GetPage(3), -1, -1), 1);
        // Adding a page already copied must produce another page object, not a second reference to
        // the first.
        EXPECT_EQ(out.AddPage(in.GetPage(1), -1, -1), 1);  // the same page again
    }
    std::string msg;
    ASSERT_TRUE(qpdf_check(path, &msg)) << msg;
    EXPECT_EQ(qpdf_npages(path), 3);

    PDFDoc doc(new GString(path.c_str()));
    ASSERT_TRUE(doc.isOk());
    Catalog* cat = doc.getCatalog();
    ASSERT_EQ(cat->getNumPages(), 3);
    Page* first = cat->getPage(1);
    // The first page must carry the 400 by 500 box and the font resources, taken over into the
    // copied page.
    EXPECT_EQ(first->getMediaBox()->x2, 400);
    EXPECT_EQ(first->getMediaBox()->y2, 500);
    ASSERT_NE(first->getResourceDict(), nullptr);
    Object font;
    EXPECT_TRUE(first->getResourceDict()->lookup("Font", &font)->isDict());
    // The repeated source page 1 and the copy of page 3 are distinct objects.
    EXPECT_NE(first->getRef().num, cat->getPage(3)->getRef().num);

    // The link on page 1 leads to the copied page 3, now the second page.
    Object page_obj, annots, annot, dest, target;
    // The page object is fetched itself so its annotations can be read. arrayGetNF below keeps the
    // destination as a reference instead of resolving it.
    doc.getXRef()->fetch(first->getRef().num, first->getRef().gen, &page_obj);
    ASSERT_TRUE(page_obj.dictLookup("Annots", &annots)->isArray());
    ASSERT_TRUE(annots.arrayGet(0, &annot)->isDict());
    ASSERT_TRUE(annot.dictLookup("Dest", &dest)->isArray());
    ASSERT_TRUE(dest.arrayGetNF(0, &target)->isRef());
    // The destination must be the object number of the second output page, where source page 3
    // landed.
    EXPECT_EQ(target.getRefNum(), cat->getPage(2)->getRef().num);
}

// The words of every page of a file, read one page at a time by pdftotext;
// the file passes qpdf --check without a warning.
std::vector<std::string> checked_words(const std::string& path) {
    std::string message;
    EXPECT_TRUE(qpdf_check(path, &message)) << path << ": " << message;
    std::vector<std::string> words;
    for (int p = 1; p <= qpdf_npages(path); ++p) {
        std::string t = page_text(path, p);
        // All white space is removed, so each page's text becomes one string. The cast to unsigned
        // char keeps isspace defined for bytes above 127.
        t.erase(std::remove_if(t.begin(), t.end(), [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); }),
                t.end());
        words.push_back(t);
    }
    return words;
}

// A source whose tree names a page or subtree from several places has a
// page each time the tree names it (the count the desktop's adding shows),
// is split into one file per page, and is merged whole with each occurrence
// a page object of its own.
TEST(DocumentCopy, NodeNamedFromTwoPlacesGivesAPageEachTime) {
    // Each case is either refused at opening, or lists in c.pages the word number of every page
    // occurrence in tree order.
    for (const auto& c : shared_tree::cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string src = dir.file("s.pdf");
        write_file(src, c.pdf);
        if (c.refused) {
            ZorvoPdfDocument in(0);
            // A refused case may give any result but 1.
            EXPECT_NE(in.OpenInput(src.c_str(), nullptr, nullptr, 0), 1);
            continue;
        }
        std::vector<std::string> words;
        for (int n : c.pages) words.push_back(shared_tree::word(n));
        const std::vector<std::string> outputs = split_pages(src, nullptr, dir);
        // One output per occurrence, so a node named twice yields two files.
        ASSERT_EQ(outputs.size(), c.pages.size());
        for (size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(checked_words(outputs[i]), std::vector<std::string>{words[i]});

        const std::string merged = dir.file("m.pdf");
        {
            ZorvoPdfDocument in(0);
            ASSERT_EQ(in.OpenInput(src.c_str(), nullptr, nullptr, 0), 1);
            ASSERT_EQ(in.PageCount(), static_cast<int>(c.pages.size()));
            ZorvoPdfDocument out(0);
            ASSERT_EQ(out.CreateOutput(merged.c_str()), 1);
            // Every occurrence is added from the same open input, and each must become a page
            // object of its own.
            for (int p = 1; p <= in.PageCount(); ++p) EXPECT_EQ(out.AddPage(in.GetPage(p), -1, -1), 1) << p;
        }
        EXPECT_EQ(checked_words(merged), words);
    }

    // Both places of a page under two parents keep the box and rotation of
    // their own path.
    TempDir dir;
    const std::string src = dir.file("parents.pdf");
    write_file(src, shared_tree::two_parents_pdf());
    const std::string merged = dir.file("m.pdf");
    {
        ZorvoPdfDocument in(0);
        ASSERT_EQ(in.OpenInput(src.c_str(), nullptr, nullptr, 0), 1);
        ZorvoPdfDocument out(0);
        ASSERT_EQ(out.CreateOutput(merged.c_str()), 1);
        for (int p = 1; p <= in.PageCount(); ++p) EXPECT_EQ(out.AddPage(in.GetPage(p), -1, -1), 1) << p;
    }
    // The same page reached through two parents shows the same word twice.
    EXPECT_EQ(checked_words(merged), (std::vector<std::string>{"Alpha", "Alpha"}));
    PDFDoc doc(new GString(merged.c_str()));
    ASSERT_TRUE(doc.isOk());
    ASSERT_EQ(doc.getCatalog()->getNumPages(), 2);
    // Through the first path the page has a media box 300 wide and no rotation. Through the second
    // it is 500 high and rotated by 90.
    EXPECT_EQ(doc.getCatalog()->getPage(1)->getMediaBox()->x2, 300);
    EXPECT_EQ(doc.getCatalog()->getPage(1)->getRotate(), 0);
    EXPECT_EQ(doc.getCatalog()->getPage(2)->getMediaBox()->y2, 500);
    EXPECT_EQ(doc.getCatalog()->getPage(2)->getRotate(), 90);
}

TEST(DocumentCopy, LinkToAPageNotCopiedBecomesNull) {
    TempDir dir;
    std::string path = dir.file("one.pdf");
    {
        ZorvoPdfDocument in(0);
        ASSERT_EQ(in.OpenInput(fixture("shared.pdf").c_str(), nullptr, nullptr, 0), 1);
        ZorvoPdfDocument out(0);
        ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
        // Only page 1 is copied, so the page its link targets is not in the output.
        EXPECT_EQ(out.AddPage(in.GetPage(1), -1, -1), 1);
    }
    std::string msg;
    EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
    EXPECT_EQ(qpdf_npages(path), 1);
    // The newline after "/Page" excludes "/Pages", so exactly one page object is counted.
    EXPECT_EQ(count_in_qdf(path, "/Page\n"), 1);
    // The link's destination names an object that is null, not a page.
    PDFDoc doc(new GString(path.c_str()));
    ASSERT_TRUE(doc.isOk());
    Object page_obj, annots, annot, dest, target;
    Ref r = doc.getCatalog()->getPage(1)->getRef();
    doc.getXRef()->fetch(r.num, r.gen, &page_obj);
    ASSERT_TRUE(page_obj.dictLookup("Annots", &annots)->isArray());
    ASSERT_TRUE(annots.arrayGet(0, &annot)->isDict());
    ASSERT_TRUE(annot.dictLookup("Dest", &dest)->isArray());
    // arrayGet resolves the reference, which must lead to null rather than to a page.
    EXPECT_TRUE(dest.arrayGet(0, &target)->isNull());
}

TEST(DocumentCopy, StreamWithTooShortLengthIsCopiedWhole) {
    TempDir dir;
    std::string path = dir.file("len.pdf");
    {
        ZorvoPdfDocument in(0);
        ASSERT_EQ(in.OpenInput(fixture("sizes.pdf").c_str(), nullptr, nullptr, 0), 1);
        ZorvoPdfDocument out(0);
        ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
        // All three pages share one content stream in this source.
        for (int p = 1; p <= 3; ++p) EXPECT_EQ(out.AddPage(in.GetPage(p), -1, -1), 1);
    }
    std::string msg;
    EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
    // The stream reaches its "endstream", including the trailing blank, although the source's
    // /Length is shorter.
    EXPECT_EQ(qpdf_page_content(path, 1), "0 0 1 rg 10 10 100 100 re f ");
    // The content stream shared by three pages is written once.
    EXPECT_EQ(count_in_qdf(path, "re f"), 1);
}

TEST(DocumentCopy, SameSourceUnderTwoPathTextsIsTwoSources) {
    TempDir dir;
    std::string path = dir.file("twice.pdf");
    std::string a = fixture("second.pdf");
    // The "/./" names the same file by a different text.
    std::string b = std::string(FOLIO_FIXTURES) + "/document/./second.pdf";
    {
        ZorvoPdfDocument out(0);
        ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
        // a, b, a gives two fonts, not three. The third open, with the same text as the first,
        // reuses what the first wrote, even though it is a different input object.
        for (const std::string& name : {a, b, a}) {
            ZorvoPdfDocument in(0);
            ASSERT_EQ(in.OpenInput(name.c_str(), nullptr, nullptr, 0), 1);
            EXPECT_EQ(out.AddPage(in.GetPage(1), -1, -1), 1);
        }
    }
    std::string msg;
    EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
    EXPECT_EQ(qpdf_npages(path), 3);
    EXPECT_EQ(count_in_qdf(path, "/BaseFont /Helvetica"), 2);
}

TEST(DocumentCopy, DirectPageDictionaryIsReportedAsAFailure) {
    TempDir dir;
    std::string path = dir.file("direct.pdf");
    {
        ZorvoPdfDocument in(0);
        ASSERT_EQ(in.OpenInput(fixture("direct_page.pdf").c_str(), nullptr, nullptr, 0), 1);
        ASSERT_EQ(in.PageCount(), 2);
        ZorvoPdfDocument out(0);
        ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
        // A page given as a direct dictionary is refused with 0. Adding the next page still works,
        // and the file stays valid.
        EXPECT_EQ(out.AddPage(in.GetPage(1), -1, -1), 0);
        EXPECT_EQ(out.AddPage(in.GetPage(2), -1, -1), 1);
    }
    std::string msg;
    EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
    EXPECT_EQ(qpdf_npages(path), 1);
}

TEST(DocumentCopy, PageOfAClosedInputIsNotCopied) {
    TempDir dir;
    ZorvoPdfDocument in(0);
    ASSERT_EQ(in.OpenInput(fixture("second.pdf").c_str(), nullptr, nullptr, 0), 1);
    ZorvoPdfPage* page = in.GetPage(1);
    // After Close the page's source is no longer open, so AddPage returns 0 for it.
    in.Close();
    ZorvoPdfDocument out(0);
    ASSERT_EQ(out.CreateOutput(dir.file("c.pdf").c_str()), 1);
    EXPECT_EQ(out.AddPage(page, -1, -1), 0);
}

// ------------------------------------------------------------ settings object

TEST(DocumentSettings, LivesFromTheFirstObjectToTheLast) {
    // The count starts at 0 only if every document made by earlier tests has been destroyed.
    ASSERT_EQ(zorvo_document_use_count(), 0);
    EXPECT_FALSE(zorvo_document_settings_exist());
    {
        auto a = std::make_unique<ZorvoPdfDocument>(0);
        EXPECT_TRUE(zorvo_document_settings_exist());
        auto b = std::make_unique<ZorvoPdfDocument>(0);
        EXPECT_EQ(zorvo_document_use_count(), 2);
        // Destroying one of two documents keeps the settings, which last until the last document
        // is gone.
        a.reset();
        EXPECT_TRUE(zorvo_document_settings_exist());
    }
    EXPECT_EQ(zorvo_document_use_count(), 0);
    EXPECT_FALSE(zorvo_document_settings_exist());
    // A new document after the count returns to 0 creates the settings again.
    ZorvoPdfDocument again(0);
    EXPECT_TRUE(zorvo_document_settings_exist());
}

// ------------------------------------------------------------ source mirror

TEST(DocumentMirror, HoldsTheSourceNumberingCatalogAndObjectTable) {
    ZorvoPdfDocument doc(0);
    ASSERT_EQ(doc.OpenInput(fixture("shared.pdf").c_str(), nullptr, nullptr, 0), 1);
    DocContext* m = doc.EngineDocument();
    ASSERT_NE(m, nullptr);
    // The numbering base is one less than the listed size: 61 - 1 = 60. Object 60 is the
    // information dictionary.
    EXPECT_EQ(m->number_base, 60);  // listed size 61
    EXPECT_EQ(m->catalog_id, 1);
    EXPECT_EQ(m->info_id, 60);
    ASSERT_NE(m->rd.catalog_text, nullptr);
    // The catalog text is kept with its spacing normalized and ending in "endobj ".
    EXPECT_STREQ(m->rd.catalog_text, "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj ");
    EXPECT_EQ(m->rd.root_number, 2);
    ASSERT_NE(m->rd.root_text, nullptr);
    EXPECT_EQ(std::string(m->rd.root_text).rfind("2 0 obj << /Type /Pages /Kids [ 10 0 R ", 0), 0u)
        << m->rd.root_text;
    std::string bytes = read_file(fixture("shared.pdf"));
    for (int num : {1, 12, 40, 60}) {
        // The leading newline stops "1 0 obj" from matching inside "21 0 obj". The + 1 moves from
        // the newline to the first digit, which is the offset kept in obj_offsets.
        size_t at = bytes.find("\n" + std::to_string(num) + " 0 obj") + 1;
        ASSERT_LT(num, m->rd.obj_capacity);
        EXPECT_EQ(m->rd.obj_offsets[num], static_cast<int64_t>(at)) << num;
    }
    EXPECT_EQ(m->rd.file_size, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(m->rd.encrypted, 0);
    ASSERT_NE(m->rd.info[READER_INFO_AUTHOR], nullptr);
    EXPECT_STREQ(m->rd.info[READER_INFO_AUTHOR], "Folio Tests");

    ZorvoPdfDocument enc(0);
    ASSERT_EQ(enc.OpenInput(fixture("shared_aes.pdf").c_str(), "userpw", "userpw", 0), 1);
    EXPECT_EQ(enc.EngineDocument()->rd.encrypted, 1);
    EXPECT_GT(enc.EngineDocument()->rd.encrypt_number, 0);
    // AES-128 gives a 16-byte key.
    EXPECT_EQ(enc.EngineDocument()->crypt.key_length, 16);
}
