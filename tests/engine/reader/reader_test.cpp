// The reader of existing PDF files: fixtures from several producers, refused
// files, the page walk, the object table and both variants.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/out.h"
#include "engine/core/reader_fields.h"
#include "engine/reader/reader.h"
#include "support/reader_open.h"
#include "support/shared_tree.h"
#include "support/test_support.h"

using folio_test::TempDir;

namespace {

using namespace reader_open;

// Opens with passwords stored in the document first (desktop variant).
Doc open_with_passwords(const std::string& path, const char* owner, const char* user, int* result) {
    Doc doc(doc_new_default());
    reader_set_document_variant(doc.get(), READER_DESKTOP);
    std::strncpy(reinterpret_cast<char*>(doc->crypt.owner_pw), owner, 31);
    std::strncpy(reinterpret_cast<char*>(doc->crypt.user_pw), user, 31);
    *result = reader_open_source(doc.get(), path.c_str(), nullptr);
    return doc;
}

// Object number -> offset from `qpdf --show-xref` (uncompressed objects).
std::map<int, int64_t> qpdf_offsets(const std::string& path) {
    std::map<int, int64_t> m;
    auto r = folio_test::run({"qpdf", "--password=u", "--show-xref", path});
    std::regex line(R"((\d+)/\d+: uncompressed; offset = (\d+))");
    std::istringstream in(r.out);
    std::string s;
    std::smatch mt;
    while (std::getline(in, s)) {
        if (std::regex_search(s, mt, line)) m[std::stoi(mt[1])] = std::stoll(mt[2]);
    }
    return m;
}

// Page object numbers from `qpdf --show-pages`.
std::vector<int> qpdf_page_numbers(const std::string& path) {
    std::vector<int> v;
    auto r = folio_test::run({"qpdf", "--password=u", "--show-pages", path});
    std::regex line(R"(^page \d+: (\d+) 0 R)");
    std::istringstream in(r.out);
    std::string s;
    std::smatch mt;
    while (std::getline(in, s)) {
        if (std::regex_search(s, mt, line)) v.push_back(std::stoi(mt[1]));
    }
    return v;
}

// A field of `pdfinfo -upw u`, trimmed.
std::string pdfinfo_with_password(const std::string& path, const std::string& field) {
    auto r = folio_test::run({"pdfinfo", "-upw", "u", path});
    std::istringstream in(r.out);
    std::string s;
    while (std::getline(in, s)) {
        if (s.rfind(field + ":", 0) == 0) {
            size_t b = s.find_first_not_of(' ', field.size() + 1);
            return b == std::string::npos ? "" : s.substr(b);
        }
    }
    return "";
}

// ---- fixtures -----------------------------------------------------------------

struct FixtureCase {
    const char* file;
    int console;       // result of the console open
    int desktop;       // result of the desktop open (no password)
    int pages;         // pages recorded when opened; -1: as qpdf --show-npages
};

const std::vector<FixtureCase> kFixtures = {
    {"gs_pages.pdf", 1, 1, -1},         // ghostscript ps2pdf
    {"engine_pages.pdf", 1, 1, -1},     // this engine
    {"qpdf_plain.pdf", 1, 1, -1},       // qpdf --object-streams=disable
    {"qpdf_qdf.pdf", 1, 1, -1},         // qpdf --qdf
    {"header_offset.pdf", 1, 1, -1},    // ten bytes before the header
    {"incremental.pdf", 1, 1, -1},      // an appended update with /Prev
    {"pdf11.pdf", 1, -3, -1},           // %PDF-1.1: console only
    {"inherited.pdf", 1, 1, -1},        // one page without /Contents, kept as a blank page
    {"kids_cycle.pdf", 1, 1, 2},        // /Kids back to the root: the pages found
    {"header17.pdf", -3, -3, 0},
    {"xref_stream.pdf", -1, -1, 0},     // not a classic table
    {"broken_xref.pdf", -1, -1, 0},     // startxref names no table
    {"enc_rc4_40.pdf", -1, -1, 0},      // encrypted: refused (no password)
    {"enc_rc4_128.pdf", -1, -1, 0},
    {"engine_rc4.pdf", -1, -1, 0},
    {"missing.pdf", -1, -1, 0},
};

void check_fixtures(int variant) {
    VariantScope vs(variant);
    for (const auto& c : kFixtures) {
        const std::string path = kDir + c.file;
        const int expect = variant == READER_CONSOLE ? c.console : c.desktop;
        const int fds = open_fds();
        int result = 0;
        Doc doc = open_source(path, &result);
        EXPECT_EQ(result, expect) << c.file;
        if (expect != 1) {
            EXPECT_EQ(doc.get(), nullptr) << c.file;
            EXPECT_EQ(open_fds(), fds) << c.file << ": a file was left open";
            continue;
        }
        ASSERT_TRUE(doc) << c.file;
        const int pages = c.pages >= 0 ? c.pages : folio_test::qpdf_npages(path);
        EXPECT_EQ(doc->rd.page_count, pages) << c.file;
        EXPECT_EQ(doc->mode, JOB_MODE_SOURCE);
        for (int i = 0; i < doc->rd.page_count; ++i) {
            ASSERT_NE(doc->rd.page_texts[i], nullptr) << c.file << " page " << i;
            EXPECT_GT(doc->rd.page_numbers[i], 0);
        }
        doc.reset();
        EXPECT_EQ(open_fds(), fds) << c.file;
    }
}

TEST(Reader, FixturesConsole) { check_fixtures(READER_CONSOLE); }
TEST(Reader, FixturesDesktop) { check_fixtures(READER_DESKTOP); }

TEST(Reader, OffsetsAndPagesAgreeWithQpdf) {
    for (const char* file :
         {"gs_pages.pdf", "engine_pages.pdf", "qpdf_plain.pdf", "qpdf_qdf.pdf", "incremental.pdf", "pdf11.pdf"}) {
        const std::string path = kDir + file;
        int result = 0;
        Doc doc = open_source(path, &result);
        ASSERT_EQ(result, 1) << file;
        const auto offsets = qpdf_offsets(path);
        ASSERT_FALSE(offsets.empty()) << file;
        for (const auto& [number, offset] : offsets) {
            ASSERT_LT(number, doc->rd.obj_capacity) << file;
            EXPECT_EQ(doc->rd.obj_offsets[number], offset) << file << " object " << number;
        }
        const auto pages = qpdf_page_numbers(path);
        ASSERT_EQ(static_cast<int>(pages.size()), doc->rd.page_count) << file;
        for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(doc->rd.page_numbers[i], pages[i]) << file;
    }
}

TEST(Reader, IncrementalUpdate) {
    int result = 0;
    Doc doc = open_source(kDir + "incremental.pdf", &result);
    ASSERT_EQ(result, 1);
    const ReaderFields& rd = doc->rd;
    EXPECT_EQ(rd.page_count, 2);
    EXPECT_EQ(rd.highest_object, 8);
    EXPECT_EQ(doc->number_base, 8);
    EXPECT_EQ(rd.catalog_number, 1);
    EXPECT_EQ(rd.info_number, 6);
    EXPECT_EQ(doc->catalog_id, 1);
    ASSERT_NE(rd.info[READER_INFO_TITLE], nullptr);
    EXPECT_STREQ(rd.info[READER_INFO_TITLE], "Updated");  // the newer object 6 wins
    EXPECT_NE(std::strstr(rd.root_text, "/Count 2"), nullptr);
    EXPECT_EQ(rd.page_numbers[0], 3);  // from the older section
    EXPECT_EQ(rd.page_numbers[1], 7);  // from the update
    // The newest cross-reference section is the one startxref names.
    const std::string bytes = folio_test::read_file(kDir + "incremental.pdf");
    EXPECT_EQ(rd.xref_offset, static_cast<int64_t>(bytes.rfind("xref\n0 1")));
    EXPECT_EQ(rd.file_size, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(doc->out->flushed, rd.file_size);
}

TEST(Reader, InheritedResourcesBoxAndRotation) {
    int result = 0;
    Doc doc = open_source(kDir + "inherited.pdf", &result);
    ASSERT_EQ(result, 1);
    const ReaderFields& rd = doc->rd;
    ASSERT_EQ(rd.page_count, folio_test::qpdf_npages(kDir + "inherited.pdf"));
    ASSERT_EQ(rd.page_count, 5);
    // Page 2 has no /Contents: a blank page is a page all the same.
    const std::vector<int> numbers = {3, 4, 5, 6, 7};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rd.page_numbers[i], numbers[i]);

    const std::string first = rd.page_texts[0];
    EXPECT_NE(first.find(" /Resources << /Font << /F1 20 0 R /F7 20 0 R >> /ProcSet [/PDF /Text] >> "),
              std::string::npos)
        << first;
    EXPECT_NE(first.find(" /MediaBox [0 0 612 792] /CropBox [0 0 612 792] "), std::string::npos) << first;
    EXPECT_EQ(first.find("/Rotate"), std::string::npos);
    EXPECT_EQ(first.substr(first.size() - 6), "endobj");

    const std::string blank = rd.page_texts[1];  // takes the inherited resources and box
    EXPECT_NE(blank.find(" /Resources << /Font"), std::string::npos) << blank;
    EXPECT_NE(blank.find(" /MediaBox [0 0 612 792]"), std::string::npos) << blank;

    const std::string own = rd.page_texts[2];  // own box and resources: unchanged
    EXPECT_EQ(own.find("/CropBox"), std::string::npos);
    EXPECT_EQ(own.find("/Resources <<"), std::string::npos);
    EXPECT_NE(own.find(" /Rotate 90 "), std::string::npos) << own;

    EXPECT_NE(std::string(rd.page_texts[3]).find(" /Rotate 90 "), std::string::npos);
    EXPECT_EQ(std::string(rd.page_texts[4]).find("/Rotate"), std::string::npos);

    EXPECT_EQ(rd.font_counter, 8);  // /F1 and /F7 inherited, /F3 on page 5
    EXPECT_EQ(rd.cs_counter, 0);
    EXPECT_EQ(rd.pattern_counter, 0);
    EXPECT_EQ(rd.image_counter, 0);
}

TEST(Reader, InheritedBoxesAreKeptAsWritten) {
    // Boxes with fractions and negative numbers, and a crop box of its own
    // on the parent, reach the page unchanged.
    struct Case {
        const char* parent;
        const char* page;
        const char* inserted;  // text expected in the recorded page, or "" for none
        const char* absent;    // text that must not be there
    };
    const std::vector<Case> cases = {
        {"/MediaBox [-10 -20.5 595.28 841.89]", "", " /MediaBox [-10 -20.5 595.28 841.89] /CropBox [-10 -20.5 595.28 841.89] ",
         "/Rotate"},
        {"/MediaBox [0 0 200 200] /CropBox [10 10 100 100]", "/MediaBox [0 0 50 50]", " /CropBox [10 10 100 100] ",
         "/MediaBox [0 0 200 200]"},
        {"/MediaBox [0 0 200 200] /CropBox [10 10 100 100]", "/CropBox [1 1 2 2]", " /MediaBox [0 0 200 200] ",
         "[10 10 100 100]"},
        {"/MediaBox [0 0 0 0]", "", "", "/MediaBox [0 0 0 0]"},  // an empty inherited box is not copied
        {"/MediaBox 5 0 R /Rotate 270", "", " /MediaBox [0 0 300 400] /CropBox [0 0 300 400]  /Rotate 270 ", ""},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        const std::vector<std::string> objects = {
            "<< /Type /Catalog /Pages 2 0 R >>",
            std::string("<< /Type /Pages /Kids [3 0 R] /Count 1 ") + c.parent + " >>",
            std::string("<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << >> ") + c.page + " >>",
            "<< /Length 0 >>\nstream\n\nendstream",
            "[0 0 300 400]",
        };
        const std::string path = tmp.file("box.pdf");
        folio_test::write_file(path, make_pdf(objects, ""));
        int result = 0;
        Doc doc = open_source(path, &result);
        ASSERT_EQ(result, 1) << c.parent;
        ASSERT_EQ(doc->rd.page_count, 1);
        const std::string text = doc->rd.page_texts[0];
        if (*c.inserted) {
            EXPECT_NE(text.find(c.inserted), std::string::npos) << text;
        }
        if (*c.absent) {
            EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
        }
        std::string check;
        EXPECT_TRUE(folio_test::qpdf_check(path, &check)) << check;
    }
}

// A page whose own /Resources is of the wrong kind (an array, a name, an
// integer, a stream, a reference to null or to nothing) with no node above
// giving any: every reader takes the value for no entry, and the page is
// recorded with an empty dictionary in its place; so is a page whose
// /Parent reads as none and that needs nothing from above.
TEST(Reader, OwnResourcesOfTheWrongKindWithNoneAboveAreNone) {
    const std::vector<std::string> values = {"[1 2]", "/Foo", "7", "5 0 R", "6 0 R", "99 0 R", "null"};
    const std::vector<std::string> parents = {"/Parent 2 0 R", "/Parent null", "/Parent 0 0 R", ""};
    TempDir tmp;
    for (const std::string& v : values) {
        for (const std::string& parent : parents) {
            SCOPED_TRACE("/Resources " + v + ", " + parent);
            const std::vector<std::string> o = {
                "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 90 90] >>",
                "<< /Type /Page " + parent + " /MediaBox [0 0 90 90] /Resources " + v + " /Contents 4 0 R >>",
                "<< /Length 15 >>\nstream\n0 0 m 10 10 l S\nendstream", "<< /Length 3 >>\nstream\nabc\nendstream",
                "null"};
            const std::string path = tmp.file("res.pdf");
            folio_test::write_file(path, make_pdf(o, ""));
            int result = 0;
            Doc doc = open_source(path, &result);
            ASSERT_EQ(result, 1);
            ASSERT_EQ(doc->rd.page_count, 1);
            const std::string text = doc->rd.page_texts[0];
            EXPECT_NE(text.find("/Resources << >>"), std::string::npos) << text;
            EXPECT_EQ(text.find("/Resources " + v), std::string::npos) << text;
        }
    }
}

TEST(Reader, PageWalkEdgeCases) {
    struct Case {
        const char* name;
        std::vector<std::string> objects;
        int pages;
    };
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 9 0 R /Resources << >> >>";
    const std::vector<Case> cases = {
        {"kid names itself",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>", page},
         1},
        // A kid named twice, with a /Count below the pages named: readers
        // differ on the pages, and the source is refused.
        {"count below the pages found",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 1 >>", page, page},
         -1},
        // A kid that names an object the file does not hold is a page lost:
        // the source is refused rather than read without it.
        {"kid that does not exist",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 77 0 R] /Count 2 >>", page},
         -1},
        {"kids as a reference to an array",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids 4 0 R /Count 1 >>", page, "[3 0 R]"},
         1},
        {"empty kids", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 3 >>"}, 0},
        {"no resources anywhere",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Contents 9 0 R >>"},
         1},
        {"endobj inside a string and a comment of the page",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
          "<< /Type /Page /Parent 2 0 R /T (endobj) % endobj\n /MediaBox [0 0 9 9] /Contents 9 0 R /Resources << >> >>",
          page},
         2},
        {"blank page without contents",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>", page},
         2},
        {"huge count in a tiny file",
         {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 99999999999 >>", page},
         1},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        const std::string path = tmp.file("walk.pdf");
        folio_test::write_file(path, make_pdf(c.objects, ""));
        int result = 0;
        Doc doc = open_source(path, &result);
        if (c.pages < 0) {
            EXPECT_EQ(result, -1) << c.name;
            continue;
        }
        ASSERT_EQ(result, 1) << c.name;
        EXPECT_EQ(doc->rd.page_count, c.pages) << c.name;
        if (std::string(c.name).find("endobj") != std::string::npos) {
            // Read to its real end: the page's whole dictionary is there.
            EXPECT_EQ(doc->rd.page_count, folio_test::qpdf_npages(path));
            for (int i = 0; i < doc->rd.page_count; ++i)
                EXPECT_NE(std::string(doc->rd.page_texts[i]).find("/MediaBox"), std::string::npos) << c.name;
        }
    }

    // A valid tree 2,000 levels deep is walked to its page (no recursion).
    std::vector<std::string> deep = {"<< /Type /Catalog /Pages 2 0 R >>"};
    const int levels = 2000;
    for (int i = 0; i < levels; ++i)
        deep.push_back("<< /Type /Pages /Kids [" + std::to_string(i + 3) + " 0 R] /Count 1 >>");
    deep.push_back(page);
    const std::string path = tmp.file("deep.pdf");
    folio_test::write_file(path, make_pdf(deep, ""));
    int result = 0;
    Doc doc = open_source(path, &result);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(doc->rd.page_count, 1);
    EXPECT_EQ(doc->rd.page_count, folio_test::qpdf_npages(path));
}

// A page or subtree named from several places is recorded each time the
// tree names it, in the order viewers show the pages, on both variants; a
// cycle ends where a node would be its own ancestor.
TEST(Reader, NodeNamedFromTwoPlacesIsWalkedEachTime) {
    TempDir tmp;
    const std::string path = tmp.file("shared.pdf");
    for (int variant : {READER_CONSOLE, READER_DESKTOP}) {
        VariantScope vs(variant);
        for (const auto& c : shared_tree::cases()) {
            SCOPED_TRACE(std::string(c.name) + (variant == READER_CONSOLE ? " (console)" : " (desktop)"));
            folio_test::write_file(path, c.pdf);
            int result = 0;
            Doc doc = open_source(path, &result);
            if (c.refused) {
                EXPECT_EQ(result, -1);
                continue;
            }
            ASSERT_EQ(result, 1);
            ASSERT_EQ(doc->rd.page_count, static_cast<int>(c.pages.size()));
            for (int i = 0; i < doc->rd.page_count; ++i) {
                EXPECT_EQ(doc->rd.page_numbers[i], c.pages[static_cast<size_t>(i)]) << "page " << i + 1;
                // Each occurrence is a text of its own with what it inherits.
                EXPECT_NE(std::string(doc->rd.page_texts[i]).find("/F1 20 0 R"), std::string::npos);
                for (int k = 0; k < i; ++k) EXPECT_NE(doc->rd.page_texts[i], doc->rd.page_texts[k]);
            }
            if (c.count_each_once) continue;
            EXPECT_EQ(doc->rd.page_count, folio_test::qpdf_npages(path));
            EXPECT_EQ(folio_test::pdfinfo_field(path, "Pages"), std::to_string(doc->rd.page_count));
            for (int i = 0; i < doc->rd.page_count; ++i) {
                EXPECT_NE(folio_test::page_text(path, i + 1).find(shared_tree::word(c.pages[static_cast<size_t>(i)])),
                          std::string::npos);
            }
        }
    }
}

// A page under two parents takes the box and rotation of the path it was
// reached by.
TEST(Reader, NodeNamedTwiceInheritsAlongItsPath) {
    TempDir tmp;
    const std::string path = tmp.file("parents.pdf");
    folio_test::write_file(path, shared_tree::two_parents_pdf());
    int result = 0;
    Doc doc = open_source(path, &result);
    ASSERT_EQ(result, 1);
    ASSERT_EQ(doc->rd.page_count, 2);
    const std::string first = doc->rd.page_texts[0], second = doc->rd.page_texts[1];
    EXPECT_NE(first.find("/MediaBox [0 0 300 300]"), std::string::npos) << first;
    EXPECT_EQ(first.find("/Rotate"), std::string::npos) << first;
    EXPECT_NE(second.find("/MediaBox [0 0 400 500]"), std::string::npos) << second;
    EXPECT_NE(second.find("/Rotate 90"), std::string::npos) << second;
}

// A tree that names a subtree twice at each of many levels is walked within
// bounds: up to the root's /Count, never past the object table, and quickly;
// a /Count the bounded walk cannot reach refuses the source.
TEST(Reader, SubtreeNamedManyTimesStaysBounded) {
    const struct {
        int levels;
        long long count;
        int pages;  // -1: the walk ends at the object table's bound, and the source is refused
    } cases[] = {{3, 8, 8}, {3, 5, 5}, {3, 1, 1}, {40, 3, 3}, {40, 1LL << 40, -1}};
    TempDir tmp;
    const std::string path = tmp.file("doubling.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.levels) + " levels, /Count " + std::to_string(c.count));
        folio_test::write_file(path, shared_tree::doubling_pdf(c.levels, c.count));
        int result = 0;
        Doc doc = open_source(path, &result);
        if (c.pages < 0) {
            EXPECT_EQ(result, -1);
            continue;
        }
        ASSERT_EQ(result, 1);
        EXPECT_EQ(doc->rd.page_count, c.pages);
    }
}

TEST(Reader, TrailerIdentifiers) {
    struct Case {
        const char* id;
        const char* first;
        int first_literal;
        const char* second;
        int second_literal;
    };
    const std::vector<Case> cases = {
        {"/ID [<0A0B0C><0D0E0F>]", "0A0B0C", 0, "0D0E0F", 0},
        {"/ID[(abc)(def)]", "abc", 1, "def", 1},
        {"/ID [(abc)<0D0E>]", "abc", 1, "0D0E", 0},
        {"/ID [<ABCD>]", "ABCD", 0, "ABCD", 0},            // one string serves as both
        {"/ID [(abcdef)]", "abc", 1, "def", 1},            // two halves without a separator
        {"/ID [(abc)\n(def)]", "abc", 1, "def", 1},        // on lines of their own
        {"/ID [ ((a)b\\)c) \r\n (d\\(e) ]", "(a)b\\)c", 1, "d\\(e", 1},  // nested and escaped
        {"/ID [(x)\n<0D0E>]", "x", 1, "0D0E", 0},
        {"/ID [<0A0B> % note\n <0C0D>]", "0A0B", 0, "0C0D", 0},
        {"/ID [<0123456789012345678901234567890123456789012345678901234567890123456789>]",
         "0123456789012345678901234567890123456789012345678901234567890", 0,
         "0123456789012345678901234567890123456789012345678901234567890", 0},  // cut to 61 characters
        {"", "", 0, "", 0},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        const std::string path = tmp.file("id.pdf");
        folio_test::write_file(path, make_pdf(kOnePage, c.id));
        int result = 0;
        Doc doc = open_source(path, &result);
        ASSERT_EQ(result, 1) << c.id;
        EXPECT_STREQ(doc->rd.id1, c.first) << c.id;
        EXPECT_EQ(doc->rd.id1_literal, c.first_literal) << c.id;
        EXPECT_STREQ(doc->rd.id2, c.second) << c.id;
        EXPECT_EQ(doc->rd.id2_literal, c.second_literal) << c.id;
    }
}


TEST(Reader, EncryptedSources) {
    for (const char* file : {"enc_rc4_40.pdf", "enc_rc4_128.pdf", "engine_rc4.pdf"}) {
        const std::string path = kDir + file;
        EXPECT_EQ(reader_is_encrypted(path.c_str()), 1) << file;

        // The console opens an encrypted file only for its page count.
        int result = 0;
        Doc info = open_source(path, &result, 1);
        ASSERT_EQ(result, 1) << file;
        EXPECT_EQ(info->rd.page_count, 3);
        EXPECT_EQ(info->rd.encrypted, 0);
    }
    EXPECT_EQ(reader_is_encrypted((kDir + "gs_pages.pdf").c_str()), 0);
    EXPECT_EQ(reader_is_encrypted((kDir + "incremental.pdf").c_str()), 0);
    EXPECT_EQ(reader_is_encrypted(nullptr), 0);
    TempDir tmp;
    const std::string missing = tmp.file("none.pdf");
    EXPECT_EQ(reader_is_encrypted(missing.c_str()), 0);
    EXPECT_FALSE(folio_test::file_exists(missing));
}

// Depends on the password tests of the crypt module.
TEST(Reader, DesktopOpensEncryptedSourcesWithTheirPasswords) {
    VariantScope vs(READER_DESKTOP);
    struct Case {
        const char* file;
        const char* owner;
        const char* user;
        int result;
        int key_length;
    };
    const std::vector<Case> cases = {
        {"enc_rc4_40.pdf", "", "u", 1, 5},     {"enc_rc4_40.pdf", "o", "", 1, 5},
        {"enc_rc4_40.pdf", "x", "y", -1, 5},   {"enc_rc4_128.pdf", "", "u", 1, 16},
        {"enc_rc4_128.pdf", "o", "", 1, 16},   {"enc_rc4_128.pdf", "", "", -1, 16},
        {"engine_rc4.pdf", "", "u", 1, 5},     {"engine_rc4.pdf", "o", "", 1, 5},
        {"engine_rc4.pdf", "", "", -1, 5},
    };
    for (const auto& c : cases) {
        const std::string path = kDir + c.file;
        const int fds = open_fds();
        int result = 0;
        Doc doc = open_with_passwords(path, c.owner, c.user, &result);
        EXPECT_EQ(result, c.result) << c.file << " " << c.owner << "/" << c.user;
        EXPECT_EQ(doc->crypt.key_length, c.key_length) << c.file;
        if (result == 1) {
            EXPECT_EQ(doc->rd.encrypted, 1);
            EXPECT_EQ(doc->rd.page_count, 3);
            // The information strings come out decrypted, as pdfinfo shows
            // them (ASCII texts of the qpdf-made files).
            ASSERT_NE(doc->rd.info[READER_INFO_PRODUCER], nullptr);
            if (std::strncmp(c.file, "enc_", 4) == 0) {
                EXPECT_EQ(doc->rd.info[READER_INFO_PRODUCER], pdfinfo_with_password(path, "Producer")) << c.file;
                EXPECT_NE(std::string(doc->rd.info[READER_INFO_PRODUCER]).find("Ghostscript"), std::string::npos);
            }
        }
        doc.reset();
        EXPECT_EQ(open_fds(), fds);
    }
}

TEST(Reader, InformationStringsAreDecodedInBothVariants) {
    // Escapes, hexadecimal UTF-16 and strings kept in objects of their own
    // are decoded to their bytes, so that the writer can write them again
    // exactly once escaped.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 5 0 R /Resources << >> >>",
        "<< /Title (A \\(b\\) c/d) /Author <FEFF0041> /Creator (dvips\\(k\\)) /Trapped /False "
        "/Subject (tab\\there\\101) /Keywords 6 0 R >>",
        "<< /Length 0 >>\nstream\n\nendstream",
        "(kept (apart))",
    };
    TempDir tmp;
    const std::string path = tmp.file("info.pdf");
    folio_test::write_file(path, make_pdf(objects, "/Info 4 0 R"));
    for (int variant : {READER_CONSOLE, READER_DESKTOP}) {
        VariantScope vs(variant);
        int result = 0;
        Doc doc = open_source(path, &result);
        ASSERT_EQ(result, 1);
        const ReaderFields& rd = doc->rd;
        EXPECT_STREQ(rd.info[READER_INFO_TITLE], "A (b) c/d");
        EXPECT_EQ(std::memcmp(rd.info[READER_INFO_AUTHOR], "\xFE\xFF\0A\0\0", 6), 0);  // two NULs end it
        EXPECT_STREQ(rd.info[READER_INFO_CREATOR], "dvips(k)");
        EXPECT_STREQ(rd.info[READER_INFO_SUBJECT], "tab\there" "A");
        EXPECT_STREQ(rd.info[READER_INFO_KEYWORDS], "kept (apart)");
        EXPECT_EQ(rd.info[READER_INFO_TRAPPED], nullptr);  // a name is no string
    }
}

TEST(Reader, StringHelpers) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"a\\(b\\)c\\\\", "a(b)c\\"},
        {"\\n\\r\\t\\b\\f", "\n\r\t\b\f"},
        {"\\101\\0611\\7", "A11\x07"},
        {"line\\\r\nnext", "linenext"},
        {"\\q", "q"},
        {"end\\", "end\\"},
    };
    for (const auto& c : cases) {
        std::vector<char> buf(c.in.begin(), c.in.end());
        buf.push_back(0);
        size_t n = c.in.size();
        reader_unescape_string(buf.data(), &n);
        EXPECT_EQ(std::string(buf.data(), n), c.out) << c.in;
    }
    EXPECT_EQ(reader_hex_digit('7'), 7);
    EXPECT_EQ(reader_hex_digit('b'), 11);
    EXPECT_EQ(reader_hex_digit('F'), 15);
    EXPECT_EQ(reader_hex_digit('g'), 0);
    EXPECT_EQ(reader_octal_value("101"), 65);
    EXPECT_EQ(reader_octal_value("7x"), 7);
    EXPECT_EQ(reader_octal_value("9"), 0);
}

TEST(Reader, ObjectTableAndRewrittenList) {
    Doc doc(doc_new_default());
    doc->mode = JOB_MODE_SOURCE;
    doc_init_modules(doc.get());
    ReaderFields& rd = doc->rd;
    rd.file_size = 1 << 20;
    ASSERT_EQ(rd.obj_capacity, 10240);

    reader_record_object(doc.get(), 5, 100, 0);
    reader_record_object(doc.get(), 5, 200, 3);  // an older section: the first offset stays
    EXPECT_EQ(rd.obj_offsets[5], 100);
    EXPECT_EQ(rd.obj_generations[5], -1);
    reader_record_object(doc.get(), 6, 300, 2);
    EXPECT_EQ(rd.obj_generations[6], 2);

    reader_record_object(doc.get(), 25000, 400, 0);  // grows to the next multiple
    EXPECT_EQ(rd.obj_capacity, 30720);
    EXPECT_EQ(rd.obj_offsets[25000], 400);
    EXPECT_EQ(rd.obj_offsets[24999], -1);

    reader_record_object(doc.get(), READER_MAX_OBJECT + 1, 1, 0);  // refused
    reader_record_object(doc.get(), -3, 1, 0);
    EXPECT_EQ(rd.obj_capacity, 30720);

    reader_record_object(doc.get(), 5, 900, 0, 1);  // replace and mark
    EXPECT_EQ(rd.obj_offsets[5], 900);
    reader_record_object(doc.get(), 8, 0, 0, 2);    // only mark
    EXPECT_EQ(rd.obj_offsets[8], -1);
    EXPECT_EQ(rd.rewritten[0], 5);
    EXPECT_EQ(rd.rewritten[1], 8);
    EXPECT_EQ(rd.rewritten[2], -1);

    for (int i = 0; i < 300; ++i) reader_mark_rewritten(doc.get(), 1000 + i % 200);  // duplicates ignored
    int n = 0;
    while (rd.rewritten[n] != -1) ++n;
    EXPECT_EQ(n, 202);
    EXPECT_GE(rd.rewritten_capacity, 202);
    EXPECT_EQ(rd.rewritten[rd.rewritten_capacity], -1);  // always ends with -1

    // Numbers far apart, the largest one, one beyond it and the list's own
    // end mark: each listed once, -1 never.
    for (int round = 0; round < 2; ++round) {
        for (int32_t number : {9000, 1000, READER_MAX_OBJECT, READER_MAX_OBJECT + 1, -1, 70000, -5})
            reader_mark_rewritten(doc.get(), number);
    }
    n = 0;
    while (rd.rewritten[n] != -1) ++n;
    EXPECT_EQ(n, 207);
    EXPECT_EQ(rd.rewritten[202], 9000);
    EXPECT_EQ(rd.rewritten[203], READER_MAX_OBJECT);
    EXPECT_EQ(rd.rewritten[204], READER_MAX_OBJECT + 1);
    EXPECT_EQ(rd.rewritten[205], 70000);
    EXPECT_EQ(rd.rewritten[206], -5);
}

TEST(Reader, VariantHeaders) {
    struct Case {
        const char* header;
        int console;
        int desktop;
    };
    const std::vector<Case> cases = {
        {"%PDF-1.1\n", 1, -3}, {"%PDF-1.2\n", 1, 1}, {"%PDF-1.6\n", 1, 1},  {"%pdf-1.5\n", 1, 1},
        {"%PDF-1.7\n", -3, -3}, {"%PDF-2.0\n", -3, -3}, {"%PDF-1.0\n", -3, -3},
        {"0123456789abcd%PDF-1.4\n", 1, 1},  // the header within the first 16 bytes
        {"0123456789abcdef%PDF-1.4\n", -3, -3},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        const std::string path = tmp.file("h.pdf");
        folio_test::write_file(path, make_pdf(kOnePage, "", c.header));
        for (int variant : {READER_CONSOLE, READER_DESKTOP}) {
            VariantScope vs(variant);
            int result = 0;
            Doc doc = open_source(path, &result);
            EXPECT_EQ(result, variant == READER_CONSOLE ? c.console : c.desktop) << c.header << variant;
            if (doc) {
                EXPECT_EQ(doc->rd.header_offset, static_cast<int32_t>(std::strchr(c.header, '%') - c.header));
            }
        }
    }
}

TEST(Reader, ReadOnlySourceOpens) {
    TempDir tmp;
    const std::string path = tmp.file("ro.pdf");
    folio_test::write_file(path, folio_test::read_file(kDir + "gs_pages.pdf"));
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    int result = 0;
    Doc doc = open_source(path, &result);
    EXPECT_EQ(result, 1);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);  // attributes untouched
}

TEST(Reader, LargeSourceIsHeldWhole) {
    // Above 10,485,760 bytes the source is still read whole into memory, so
    // no stream needs measuring for a read window.
    const size_t data = 11 * 1024 * 1024;
    std::string ops = "0 0 1 rg 10 10 100 100 re f\n";
    std::string stream = ops + std::string(data - ops.size(), ' ');
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> >>",
        "<< /Length 5 0 R >>\nstream\n" + stream + "\nendstream",
        std::to_string(data),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 7 0 R /Resources << >> >>",
        "<< /Length 28 >>\nstream\n" + ops + "\nendstream",
    };
    TempDir tmp;
    const std::string path = tmp.file("large.pdf");
    folio_test::write_file(path, make_pdf(objects, ""));
    int result = 0;
    Doc doc = open_source(path, &result);
    ASSERT_EQ(result, 1);
    EXPECT_GT(doc->rd.file_size, READER_WHOLE_FILE_LIMIT);
    EXPECT_EQ(doc->rd.page_count, folio_test::qpdf_npages(path));
    ASSERT_NE(doc->rd.image, nullptr);
    EXPECT_EQ(doc->rd.largest_stream, 0);
    EXPECT_EQ(std::memcmp(doc->rd.image + doc->rd.file_size - 6, "%%EOF", 5), 0);
}

}  // namespace

namespace {

TEST(ReaderSource, OnlyRegularFilesAreOpened) {
    TempDir tmp;
    const std::string fifo = tmp.file("pipe.pdf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = tmp.file("folder.pdf");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& path : {fifo, folder, std::string("/dev/null")}) {
        int result = 0;
        Doc doc = open_source(path, &result);  // a FIFO must not wait for a writer
        EXPECT_EQ(result, -1) << path;
        EXPECT_EQ(reader_is_encrypted(path.c_str()), 0) << path;
    }
}

TEST(ReaderSource, ChangesAfterTheOpenAreSeen) {
    TempDir tmp;
    const std::string original = folio_test::read_file(kDir + "gs_pages.pdf");
    struct Case {
        const char* name;
        void (*change)(const std::string& path, const std::string& bytes);
        int changed;
    };
    const Case cases[] = {
        {"untouched", [](const std::string&, const std::string&) {}, 0},
        {"truncated", [](const std::string& p, const std::string& b) { ASSERT_EQ(truncate(p.c_str(), b.size() / 2), 0); }, 1},
        {"appended", [](const std::string& p, const std::string& b) { folio_test::write_file(p, b + "% more\n"); }, 1},
        {"replaced by a rename",
         [](const std::string& p, const std::string& b) {
             folio_test::write_file(p + ".new", b);
             ASSERT_EQ(rename((p + ".new").c_str(), p.c_str()), 0);
         },
         1},
    };
    for (const auto& c : cases) {
        const std::string path = tmp.file("src.pdf");
        folio_test::write_file(path, original);
        int result = 0;
        Doc doc = open_source(path, &result);
        ASSERT_EQ(result, 1) << c.name;
        c.change(path, original);
        EXPECT_EQ(reader_source_changed(doc.get()), c.changed) << c.name;
    }
}

}  // namespace
