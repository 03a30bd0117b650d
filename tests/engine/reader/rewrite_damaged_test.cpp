// Files opened for rewriting whose page tree or trailer is damaged: a tree
// that names an object the file lacks is refused untouched, new objects
// never take a number the file's objects already name, and the update's
// trailer repeats the first /ID element only as a well-formed string.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/out.h"
#include "engine/core/reader_fields.h"
#include "engine/reader/rewrite.h"
#include "support/test_support.h"

using folio_test::TempDir;
using folio_test::read_file;
using folio_test::write_file;

namespace {

// Opens the file for rewriting, draws a square on its first page and closes
// it; false when the open or the close fails.
bool square_on_first_page(const std::string& path) {
    DocContext* ctx = reader_new_for_rewrite(path.c_str());
    if (!ctx) return false;
    bool ok = reader_begin_page_overlay(ctx, 0) == 1;
    if (ok) {
        out_puts(ctx, "0 0 0 rg 10 10 50 50 re f ");
        ok = reader_end_page_overlay(ctx, 0) == 1;
    }
    ok = doc_close(ctx) == 1 && ok;
    doc_delete(ctx);
    return ok;
}

// A one-page classic file: catalog 1, tree 2, page 3, contents 4, info 5,
// then `extra` objects from 6 on; the tree's kids and the trailer's end are
// given.
std::string one_page(const std::string& kids, const std::string& page_rest = "",
                     const std::vector<std::string>& extra = {}, const std::string& trailer = " /Root 1 0 R /Info 5 0 R ") {
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << >> /Contents 4 0 R" + page_rest + " >>",
        "<< /Length 0 >>\nstream\n\nendstream",
        "<< /Producer (test) >>",
    };
    objs.insert(objs.end(), extra.begin(), extra.end());
    return folio_test::classic_pdf(objs, trailer);
}

// The object numbers the update appended after the original bytes lists in
// its cross-reference section.
std::vector<long> update_numbers(const std::string& after, size_t original) {
    std::vector<long> numbers;
    const std::string update = after.substr(original);
    const size_t t = update.rfind("trailer");
    const size_t x = t == std::string::npos ? t : update.rfind("xref", t);
    if (x == std::string::npos) return numbers;
    const std::string table = update.substr(x + 4, t - x - 4);
    const std::regex head(R"((\d+) (\d+)\r)");
    for (auto it = std::sregex_iterator(table.begin(), table.end(), head); it != std::sregex_iterator(); ++it) {
        const long first = std::stol((*it)[1]), count = std::stol((*it)[2]);
        for (long k = 0; k < count; ++k) numbers.push_back(first + k);
    }
    return numbers;
}

}  // namespace

// A tree whose kid names an object the file does not hold (a number beyond
// the table, one the table lists as free, one of another generation's
// missing object), or whose root's dictionary does not close or stands
// under another generation than the table lists, is refused at the open
// with the reason, and the file keeps its bytes.
TEST(RewriteDamaged, TreeNamingAMissingObjectIsRefusedUntouched) {
    const std::string free_6 = [] {
        // Object 6 listed as free in the table.
        std::string pdf = one_page("3 0 R 6 0 R", "", {"<< /Length 0 >>\nstream\n\nendstream"});
        const size_t at = pdf.rfind(" 00000 n \n");
        return pdf.replace(at, 10, " 00001 f \n");
    }();
    const std::string runaway_resources = [] {
        // The page inherits the root's resources, an object whose
        // dictionary loses its close and runs on into its stream data:
        // written into the page, they would carry "stream" and "endobj".
        std::string pdf = one_page("3 0 R] /Resources 6 0 R /Other [", "",
                                   {"<< /Font << /F1 7 0 R >> /Length 5 >\nstream\nabcde\nendstream",
                                    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
        return pdf.replace(pdf.find("/Resources << >>"), 16, std::string(16, ' '));
    }();
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"inherited resources whose dictionary runs on", runaway_resources},
        {"a kid beyond the table", one_page("6 2 R")},
        {"a kid far beyond the table", one_page("3 0 R 4000 0 R")},
        {"a kid the table lists as free", free_6},
        {"a missing kid before a sound one", one_page("9 0 R 3 0 R")},
    };
    const std::string unreadable_root = [] {
        // The root's dictionary ends with a single ">": written again, it
        // would run on into the update's cross-reference section.
        std::string pdf = one_page("3 0 R");
        const size_t at = pdf.find("/Count 1 >>");
        return pdf.replace(at, 11, "/Count>1 > ");
    }();
    TempDir dir;
    const std::string path = dir.file("t.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.bytes);
        DocContext* ctx = reader_new_for_rewrite(path.c_str());
        EXPECT_EQ(ctx, nullptr);
        if (ctx) {
            doc_close(ctx);
            doc_delete(ctx);
            continue;
        }
        EXPECT_STREQ(reader_rewrite_refusal(), "the page tree is damaged: a page cannot be read whole");
        EXPECT_EQ(read_file(path), c.bytes);
    }
    const std::string root_of_other_generation = [] {
        // The root's text stands under generation 2 where the table lists 0.
        std::string pdf = one_page("3 0 R");
        return pdf.replace(pdf.find("2 0 obj"), 7, "2 2 obj");
    }();
    for (const std::string& bytes : {unreadable_root, root_of_other_generation}) {
        write_file(path, bytes);
        EXPECT_EQ(reader_new_for_rewrite(path.c_str()), nullptr);
        EXPECT_STREQ(reader_rewrite_refusal(), "the page tree is damaged: its root cannot be read");
        EXPECT_EQ(read_file(path), bytes);
    }
}

// A tree that names a page in two places is refused untouched: the update
// would draw on both at once.  A cycle back to the root is no such place.
TEST(RewriteDamaged, PageNamedTwiceIsRefusedUntouched) {
    TempDir dir;
    const std::string path = dir.file("t.pdf");
    const std::string twice = [] {
        std::string pdf = one_page("3 0 R 3 0 R");
        return pdf.replace(pdf.find("/Count 1"), 8, "/Count 2");
    }();
    write_file(path, twice);
    EXPECT_EQ(reader_new_for_rewrite(path.c_str()), nullptr);
    EXPECT_STREQ(reader_rewrite_refusal(), "the page tree names a page more than once");
    EXPECT_EQ(read_file(path), twice);
    write_file(path, one_page("3 0 R 2 0 R"));
    EXPECT_TRUE(square_on_first_page(path));
}

// A root that counts no pages while its /Kids names one (a /Count with no
// value before the close, 0, negative, or a string) is refused untouched:
// the update would write the root with a count that hides the page from
// readers that trust it, and a key without a value must not lose the close.
TEST(RewriteDamaged, RootCountingNoPagesOfItsKidsIsRefusedUntouched) {
    using namespace std::string_literals;
    TempDir dir;
    const std::string path = dir.file("t.pdf");
    for (const std::string& count : {"/Count\0\n >>"s, "/Count 0 >>"s, "/Count-1 >>"s, "/Count(1)>>"s}) {
        SCOPED_TRACE(count);
        std::string pdf = one_page("3 0 R");
        const size_t at = pdf.find("/Count 1 >>");
        ASSERT_NE(at, std::string::npos);
        pdf.replace(at, 11, count);
        write_file(path, pdf);
        DocContext* ctx = reader_new_for_rewrite(path.c_str());
        EXPECT_EQ(ctx, nullptr);
        if (ctx) {
            doc_close(ctx);
            doc_delete(ctx);
            continue;
        }
        EXPECT_STREQ(reader_rewrite_refusal(), "the page tree is damaged: its root counts no pages but names kids");
        EXPECT_EQ(read_file(path), pdf);
    }
    // A tree without pages is no damage: it opens.
    std::string empty = one_page("");
    const size_t at = empty.find("/Count 1 >>");
    write_file(path, empty.replace(at, 11, "/Count 0 >>"));
    DocContext* ctx = reader_new_for_rewrite(path.c_str());
    ASSERT_NE(ctx, nullptr) << reader_rewrite_refusal();
    EXPECT_EQ(ctx->rd.page_count, 0);
    doc_close(ctx);
    doc_delete(ctx);
}

// References to objects the file lacks outside the page tree (an annotation,
// a font, an outline entry, the information dictionary's own entry): the
// update numbers its new objects above every one of them, so none of those
// references comes to name a new object.
TEST(RewriteDamaged, NewObjectsAreNumberedAboveEveryNumberTheFileNames) {
    const struct {
        const char* name;
        std::string bytes;
        long named;
    } cases[] = {
        {"an annotation of the page", one_page("3 0 R", " /Annots [7 0 R]"), 7},
        {"a font of the page's resources, in an array object",
         one_page("3 0 R", "", {"[/PDF /Text 12 0 R]"}), 12},
        {"an outline entry of an object no page names",
         one_page("3 0 R", "", {"<< /Type /Outlines /First 40 0 R /Count 1 >>", "<< /Dummy 8 1 R >>"}), 40},
        {"generation of the missing object", one_page("3 0 R", " /Thumb 9 3 R"), 9},
        {"a number far beyond the file's size", one_page("3 0 R", " /Thumb 20000 0 R"), 20000},
        // Numbering above it would pass the table a reader allocates for
        // the updated file: the numbering stays where it was.
        {"a number at the end of a small file's table", one_page("3 0 R", " /Thumb 65530 0 R"), 0},
    };
    TempDir dir;
    const std::string path = dir.file("t.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.bytes);
        ASSERT_TRUE(square_on_first_page(path));
        const std::string after = read_file(path);
        ASSERT_EQ(after.compare(0, c.bytes.size(), c.bytes), 0);
        const std::vector<long> numbers = update_numbers(after, c.bytes.size());
        ASSERT_FALSE(numbers.empty());
        bool added = false;
        for (long n : numbers) {
            if (n <= 5) continue;  // the source's own objects written again
            added = true;
            if (c.named) {
                EXPECT_GT(n, c.named) << "a new object takes the number " << n;
            } else {
                EXPECT_LT(n, 65536) << "a new object takes the number " << n;
            }
        }
        EXPECT_TRUE(added);
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
        EXPECT_EQ(folio_test::qpdf_npages(path), 1);
    }
}

// The update's trailer repeats the source's first /ID element only as a
// well-formed string: as it was, as clean hexadecimal digits, or (a string
// that took in other bytes, none at all) a fresh digest; the second element
// is a fresh digest.  The update reads without a rebuild.
TEST(RewriteDamaged, FirstIdIsRepeatedOnlyAsAWellFormedString) {
    if (!folio_test::have_program("qpdf")) GTEST_SKIP();
    const std::string digest = "digest";
    const struct {
        const char* name;
        std::string id;      // the trailer's /ID entry
        std::string first;   // the first element the update writes, or digest
    } cases[] = {
        {"sound hexadecimal", "/ID [<0A0B0C0D><0E0F1011>]", "<0A0B0C0D>"},
        {"a hex string that took in an object", "/ID [<8F0FFC91\x80\xCC 7 0 obj <</Length 3 0 R><0C0D>]", digest},
        {"a hex string of other letters", "/ID [<0A0BZZ><0C0D>]", digest},
        {"an odd count of digits", "/ID [<ABC><0C0D>]", "<ABC0>"},
        {"digits among blanks", "/ID [<0A 0B\n0C0D><0C0D>]", "<0A0B0C0D>"},
        {"digits among zero bytes", std::string("/ID [<0A0B\0\0\0 0C0D><0C0D>]", 26), "<0A0B0C0D>"},
        {"a literal with an unbalanced parenthesis", "/ID [(ab(c) <0C0D>]", "(ab(c) )"},
        {"a literal that never closes", "/ID [(ab\\)c\n<0C0D>]", "(ab\\)c\n)"},
        {"a sound literal", "/ID [(a\\(b) (cd)]", "(a\\(b)"},
        {"one element", "/ID [<0A0B0C0D>]", "<0A0B0C0D>"},
        {"no element", "/ID []", digest},
        {"no array", "/ID <0A0B0C0D>", digest},
        {"no /ID", "", digest},
    };
    TempDir dir;
    const std::string path = dir.file("t.pdf");
    const std::regex id_entry(R"(/ID\[([\s\S]*)<([0-9A-F]{32})>\] >>)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = one_page("3 0 R", "", {}, " /Root 1 0 R /Info 5 0 R " + c.id + " ");
        write_file(path, before);
        const bool source_reads = folio_test::run({"qpdf", "--check", path}).err.find("reconstruct") == std::string::npos;
        ASSERT_TRUE(square_on_first_page(path));
        const std::string after = read_file(path);
        const std::string trailer = after.substr(after.rfind("trailer"));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(trailer, m, id_entry)) << trailer;
        if (c.first == digest) {
            EXPECT_TRUE(std::regex_match(m[1].str(), std::regex("<[0-9A-F]{32}>"))) << m[1];
        } else {
            EXPECT_EQ(m[1].str(), c.first);
        }
        EXPECT_NE(m[2].str(), std::string(32, '0'));
        EXPECT_EQ(trailer.find("obj"), std::string::npos);
        // The source's own trailer keeps its damage: a source read without
        // a rebuild is so read once updated.
        const auto check = folio_test::run({"qpdf", "--check", path});
        if (source_reads) {
            EXPECT_EQ(check.err.find("reconstruct"), std::string::npos) << check.err;
        }
        EXPECT_EQ(folio_test::qpdf_npages(path), 1);
    }
}

// An encrypted file whose /ID array is damaged (a hexadecimal string holding
// other bytes, or one that never closes and takes in the keys after it,
// /Encrypt among them): readers differ on its first element, on which the
// key rests, and even on whether the file is encrypted, so an update keyed
// by one reading would not open in another.  It is refused untouched; the
// sound file opens.
TEST(RewriteDamaged, EncryptedSourceWithADamagedIdIsRefusedUntouched) {
    const std::string sound = read_file(std::string(FOLIO_FIXTURES) + "/pdf/enc_rc4_40.pdf");
    const std::string second = "<ca41d63fda0d8e388fad31beb5afd3d8>]";
    ASSERT_NE(sound.rfind(second), std::string::npos);
    const struct {
        const char* name;
        std::string element;  // in place of the second element and the array's close
    } cases[] = {
        {"other bytes in the second element", "<ca41d63fda0d8e38[[[[31beb5afd3d8>]"},
        {"a second element that never closes", "<ca41d63fda0d8e388fad31beb5afd3d8 ]"},
    };
    TempDir dir;
    const std::string path = dir.file("enc.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = sound;
        bytes.replace(bytes.rfind(second), second.size(), c.element);
        write_file(path, bytes);
        DocContext* ctx = reader_new_for_rewrite_passwords(path.c_str(), "o", nullptr);
        EXPECT_EQ(ctx, nullptr);
        if (ctx) {
            doc_close(ctx);
            doc_delete(ctx);
            continue;
        }
        EXPECT_STREQ(reader_rewrite_refusal(), "the encrypted source has no usable first /ID element");
        EXPECT_EQ(read_file(path), bytes);
    }
    write_file(path, sound);
    DocContext* ctx = reader_new_for_rewrite_passwords(path.c_str(), "o", nullptr);
    ASSERT_NE(ctx, nullptr) << reader_rewrite_refusal();
    doc_close(ctx);
    doc_delete(ctx);
}
