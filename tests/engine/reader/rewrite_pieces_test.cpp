// Files larger than the whole-read bound opened for rewriting: read in
// pieces with reads at an offset, never whole.  The bound is made small here
// so that small files take that road: the update must be the one the file
// read whole gets, every check on a damaged file must refuse it the same
// way, and the pieces must be let go between pages.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/out.h"
#include "engine/core/reader_fields.h"
#include "engine/core/source_bound.h"
#include "engine/reader/rewrite.h"
#include "platform/platform.h"
#include "support/test_support.h"

using folio_test::TempDir;
using folio_test::read_file;
using folio_test::write_file;

namespace {

void fixed_time(PlatTime* t) { *t = PlatTime{2026, 5, 6, 7, 8, 9, 0, 3, 60}; }

// A fixed clock and, while it lives, a whole-read bound of `bound` bytes
// (0: the computed one).
struct Setting {
    explicit Setting(int64_t bound) {
        plat_set_time_source(&fixed_time);
        source_set_whole_limit(bound);
    }
    ~Setting() {
        source_set_whole_limit(0);
        plat_set_time_source(nullptr);
    }
};

// Far below every file here: each is read in pieces under it.
constexpr int64_t kSmallBound = 64;

const std::string kPdf = std::string(FOLIO_FIXTURES) + "/pdf/";

// The update's /ID holds fresh digests (the second element always, the
// first too for a file without one): the one part of two updates of the
// same file that differs.  They are blanked.
std::string without_fresh_id(const std::string& pdf) {
    return std::regex_replace(pdf, std::regex(R"(<[0-9A-F]{32}>)"), "<>");
}

// Where two files first differ, with a few bytes around it, or "" when
// they are the same.
std::string first_difference(const std::string& a, const std::string& b) {
    if (a == b) return "";
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    const size_t from = i > 40 ? i - 40 : 0;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
           std::to_string(i) + ": [" + a.substr(from, 100) + "] against [" + b.substr(from, 100) + "]";
}

struct Drawn {
    std::string bytes;      // the file after the update ("" when it failed)
    bool in_pieces = false; // the file was read in pieces, never whole
    bool let_go = true;     // no piece was held after each page
};

// Opens the file at path for rewriting under the given bound, draws a
// square on every page (or on `only` when 0 or more), closes it and returns
// what the file then holds.
Drawn draw_on_pages(const std::string& path, const std::string& bytes, int64_t bound, int only = -1) {
    Setting setting(bound);
    write_file(path, bytes);
    Drawn d;
    DocContext* ctx = reader_new_for_rewrite(path.c_str());
    if (!ctx) {
        ADD_FAILURE() << "refused: " << reader_rewrite_refusal();
        return d;
    }
    ctx->compression = 0;
    d.in_pieces = ctx->rd.pieces != nullptr && ctx->rd.image == nullptr;
    bool ok = true;
    for (int i = 0; ok && i < ctx->rd.page_count; ++i) {
        if (only >= 0 && i != only) continue;
        ok = reader_begin_page_overlay(ctx, i) == 1;
        if (!ok) break;
        out_printf(ctx, "0 0 0 rg %d %d 40 40 re f ", 20 + i, 30 + i);
        ok = reader_end_page_overlay(ctx, i) == 1;
        if (d.in_pieces && ctx->rd.piece_held != 0) d.let_go = false;
    }
    ok = doc_close(ctx) == 1 && ok;
    doc_delete(ctx);
    if (ok) d.bytes = read_file(path);
    return d;
}

// A one-page classic file: catalog 1, tree 2, page 3, contents 4, info 5,
// then `extra` objects from 6 on.
std::string one_page(const std::string& kids, const std::string& page_rest = "",
                     const std::vector<std::string>& extra = {},
                     const std::string& trailer = " /Root 1 0 R /Info 5 0 R ") {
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

}  // namespace

// The same drawing on the same file gives the same update, byte for byte
// (but the fresh /ID digest), whether the file is read whole or in pieces:
// files of many pieces, offsets counted from a header after leading bytes,
// contents given as an array object, inherited resources, an earlier
// update, and references the numbering of new objects must pass (one in a
// string, one beyond every object, one in a large object that spans
// pieces).  Each update passes qpdf --check.
TEST(RewritePieces, UpdateIsTheSameAsOfTheFileReadWhole) {
    std::string long_dict = "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /Contents (";
    long_dict += std::string(40000, 'x') + ") /P 3 0 R /Popup 61 0 R >>";
    const std::string contents_array = [] {
        std::string pdf = one_page("3 0 R", "", {"[4 0 R]"});
        return pdf.replace(pdf.find("/Contents 4 0 R"), 15, "/Contents 6 0 R");
    }();
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"fixture gs_pages", read_file(kPdf + "gs_pages.pdf")},
        {"fixture qpdf_qdf", read_file(kPdf + "qpdf_qdf.pdf")},
        {"fixture incremental", read_file(kPdf + "incremental.pdf")},
        {"fixture inherited", read_file(kPdf + "inherited.pdf")},
        {"fixture header_offset", read_file(kPdf + "header_offset.pdf")},
        {"forty pages of many pieces", folio_test::many_pages_pdf(40, 3000)},
        {"contents as an array object", contents_array},
        {"a reference spelled in a string", one_page("3 0 R", " /PieceInfo << /X (see 77 0 R) >>")},
        {"a reference beyond every object", one_page("3 0 R", " /Thumb 90 0 R")},
        {"a reference at the end of an object of three pieces",
         one_page("3 0 R", " /Annots [6 0 R]", {long_dict})},
    };
    TempDir dir;
    const std::string path = dir.file("t.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Drawn whole = draw_on_pages(path, c.bytes, 0);
        ASSERT_FALSE(whole.bytes.empty());
        EXPECT_FALSE(whole.in_pieces);
        const Drawn pieces = draw_on_pages(path, c.bytes, kSmallBound);
        ASSERT_FALSE(pieces.bytes.empty());
        EXPECT_TRUE(pieces.in_pieces);
        EXPECT_TRUE(pieces.let_go) << "pieces are held after a page";
        EXPECT_EQ(pieces.bytes.compare(0, c.bytes.size(), c.bytes), 0) << "the original bytes changed";
        EXPECT_EQ(first_difference(without_fresh_id(pieces.bytes), without_fresh_id(whole.bytes)), "");
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
    }
}

// Stamping one page of a file of many pieces: only that page and what the
// update needs are read, and the update is the one of the file read whole.
TEST(RewritePieces, OnePageOfManyIsUpdatedAsWhenReadWhole) {
    const std::string bytes = folio_test::many_pages_pdf(60, 4000);
    TempDir dir;
    const std::string path = dir.file("t.pdf");
    const Drawn whole = draw_on_pages(path, bytes, 0, 37);
    const Drawn pieces = draw_on_pages(path, bytes, kSmallBound, 37);
    ASSERT_FALSE(whole.bytes.empty());
    ASSERT_FALSE(pieces.bytes.empty());
    EXPECT_TRUE(pieces.in_pieces);
    EXPECT_EQ(first_difference(without_fresh_id(pieces.bytes), without_fresh_id(whole.bytes)), "");
    EXPECT_EQ(folio_test::qpdf_npages(path), 60);
}

// A damaged file is refused in pieces as when read whole: with the same
// reason, and untouched.
TEST(RewritePieces, DamagedFilesAreRefusedAsWhenReadWhole) {
    const std::string free_6 = [] {
        std::string pdf = one_page("3 0 R 6 0 R", "", {"<< /Length 0 >>\nstream\n\nendstream"});
        const size_t at = pdf.rfind(" 00000 n \n");
        return pdf.replace(at, 10, " 00001 f \n");
    }();
    const std::string root_of_other_generation = [] {
        std::string pdf = one_page("3 0 R");
        return pdf.replace(pdf.find("2 0 obj"), 7, "2 2 obj");
    }();
    const std::string root_counting_none = [] {
        std::string pdf = one_page("3 0 R");
        return pdf.replace(pdf.find("/Count 1 >>"), 11, "/Count 0 >>");
    }();
    const std::string node_without_kids = [] {
        // A /Pages node without /Kids, which this reader takes for a page.
        std::string pdf = one_page("3 0 R");
        return pdf.replace(pdf.find("/Type /Page /Parent"), 19, "/Type /Pages /Parent");
    }();
    const std::string page_not_closing_in_kind = [] {
        std::string pdf = one_page("3 0 R");
        return pdf.replace(pdf.find("/Resources << >>"), 16, "/Resources << ]>");
    }();
    const std::string entry_leading_elsewhere = [] {
        // The page's entry leads to the contents object's header.
        std::string pdf = one_page("3 0 R");
        const size_t page = pdf.find("3 0 obj"), contents = pdf.find("4 0 obj");
        char from[16], to[16];
        std::snprintf(from, sizeof from, "%010zu", page);
        std::snprintf(to, sizeof to, "%010zu", contents);
        return pdf.replace(pdf.find(from, pdf.find("xref")), 10, to);
    }();
    const std::string encrypted_damaged_id = [] {
        std::string pdf = read_file(kPdf + "enc_rc4_40.pdf");
        const std::string second = "<ca41d63fda0d8e388fad31beb5afd3d8>]";
        const size_t at = pdf.rfind(second);
        return at == std::string::npos ? std::string() : pdf.replace(at, second.size(), "<ca41d63fda0d8e38[[[[31beb5afd3d8>]");
    }();
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a kid beyond the table", one_page("6 2 R")},
        {"a kid the table lists as free", free_6},
        {"a root of another generation", root_of_other_generation},
        {"a root counting no pages of its kids", root_counting_none},
        {"a /Pages node without /Kids", node_without_kids},
        {"a page whose dictionaries do not close in kind", page_not_closing_in_kind},
        {"a page entry leading to another object", entry_leading_elsewhere},
        {"an encrypted file with a damaged /ID", encrypted_damaged_id},
        // The hybrid flag is set while the trailers are read, so it needs no
        // memory image of the file.
        {"a hybrid file (its trailer names /XRefStm)", one_page("3 0 R", "", {}, " /Root 1 0 R /Info 5 0 R /XRefStm 9 ")},
    };
    TempDir dir;
    const std::string path = dir.file("t.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        std::string reasons[2];
        for (int pieces = 0; pieces < 2; ++pieces) {
            Setting setting(pieces ? kSmallBound : 0);
            write_file(path, c.bytes);
            DocContext* ctx = reader_new_for_rewrite_passwords(path.c_str(), "o", "u");
            EXPECT_EQ(ctx, nullptr);
            if (ctx) {
                doc_delete(ctx);
                continue;
            }
            reasons[pieces] = reader_rewrite_refusal() ? reader_rewrite_refusal() : "";
            EXPECT_EQ(read_file(path), c.bytes);
        }
        EXPECT_FALSE(reasons[0].empty());
        EXPECT_EQ(reasons[1], reasons[0]);
    }
}
