// Files opened for rewriting: drawing on their pages and the incremental
// update appended at close, checked with qpdf and poppler on copies of the
// fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/eof.h"
#include "engine/core/info.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/out_append.h"
#include "engine/core/reader_fields.h"
#include "engine/reader/driver.h"
#include "engine/reader/job.h"
#include "engine/reader/reader.h"
#include "engine/reader/rewrite.h"
#include "support/test_support.h"

using folio_test::TempDir;
using folio_test::read_file;
using folio_test::write_file;

namespace {

const std::string kPdf = std::string(FOLIO_FIXTURES) + "/pdf/";

// Mean darkness (0 white .. 255 black) of a square of a rendered page, in
// fractions of the page's width and height.
double darkness(const std::string& ppm, double fx, double fy, double fsize) {
    const folio_test::Pnm pic = folio_test::parse_pnm(ppm);
    const int w = pic.width, h = pic.height;
    if (w <= 0 || h <= 0) return -1;
    int x0 = static_cast<int>(fx * w), y0 = static_cast<int>(fy * h);
    int side = std::max(1, static_cast<int>(fsize * std::min(w, h)));
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y0 + side && y < h; ++y)
        for (int x = x0; x < x0 + side && x < w; ++x) {
            const size_t p = 3 * (static_cast<size_t>(y) * w + x);
            sum += 255 - (pic.rgb[p] + pic.rgb[p + 1] + pic.rgb[p + 2]) / 3.0;
            ++n;
        }
    return n ? sum / n : -1;
}

// Draws a filled black square over the middle of the open overlay page.
void draw_square(DocContext* ctx) {
    const float w = ctx->page_width, h = ctx->page_height;
    const float x = ctx->page_defaults.page_box_left + w * 0.4f;
    const float y = ctx->page_defaults.page_box_bottom + h * 0.4f;
    out_printf(ctx, "0 0 0 rg %f %f %f %f re f ", x, y, w * 0.2f, h * 0.2f);
}

// Opens the file for rewriting, draws a square over its first page and
// closes it, which writes the update.
void square_on_first_page(const std::string& path) {
    DocContext* ctx = reader_new_for_rewrite(path.c_str());
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1);
    draw_square(ctx);
    ASSERT_EQ(reader_end_page_overlay(ctx, 0), 1);
    ASSERT_EQ(doc_close(ctx), 1);
    doc_delete(ctx);
}

struct Fixture {
    const char* file;
    int pages;
};

class RewriteFixtures : public ::testing::TestWithParam<Fixture> {};

TEST_P(RewriteFixtures, OverlayOnTheSecondPageIsAppendedAndShown) {
    if (!folio_test::have_program("qpdf") || !folio_test::have_program("pdftoppm")) GTEST_SKIP();
    TempDir dir;
    const Fixture fx = GetParam();
    const std::string original = read_file(kPdf + fx.file);
    const std::string path = folio_test::copy_file(kPdf + fx.file, dir, "copy.pdf");
    DocContext* ctx = reader_new_for_rewrite(path.c_str());
    ASSERT_NE(ctx, nullptr) << fx.file;
    ASSERT_GE(ctx->rd.page_count, 2);
    const int qpdf_pages = folio_test::qpdf_npages(kPdf + fx.file);
    const int page = fx.pages >= 2 ? 1 : 0;
    ASSERT_EQ(reader_begin_page_overlay(ctx, page), 1);
    draw_square(ctx);
    ASSERT_EQ(reader_end_page_overlay(ctx, page), 1);
    EXPECT_EQ(doc_close(ctx), 1);
    doc_delete(ctx);

    const std::string updated = read_file(path);
    ASSERT_GT(updated.size(), original.size());
    EXPECT_EQ(updated.compare(0, original.size(), original), 0) << "the original bytes are a prefix";
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << fx.file << ": " << msg;
    EXPECT_EQ(folio_test::qpdf_npages(path), qpdf_pages);
    std::string drawn = folio_test::render_page_ppm(path, page + 1, 20);
    EXPECT_GT(darkness(drawn, 0.45, 0.45, 0.1), 200) << fx.file;
    if (fx.pages >= 2) {
        std::string other = folio_test::render_page_ppm(path, 1, 20);
        EXPECT_LT(darkness(other, 0.45, 0.45, 0.1), 60) << "page 1 stays as it was";
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RewriteFixtures,
                         ::testing::Values(Fixture{"gs_pages.pdf", 3}, Fixture{"engine_pages.pdf", 3},
                                           Fixture{"qpdf_plain.pdf", 3}, Fixture{"qpdf_qdf.pdf", 3},
                                           Fixture{"incremental.pdf", 2}, Fixture{"inherited.pdf", 5},
                                           Fixture{"header_offset.pdf", 3}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             return n.substr(0, n.find('.'));
                         });

// A one-page file with the given page dictionary entries and a /Contents
// reference to a stream that draws nothing.
std::string small_pdf(const std::string& page_entries, const std::string& header = "%PDF-1.4",
                      const std::string& extra = "") {
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R " + page_entries + " /Contents 4 0 R >>",
        "<< /Length 0 >>\nstream\n\nendstream",
        "<< /Producer (test) >>",
    };
    if (!extra.empty()) objs.push_back(extra);
    return folio_test::classic_pdf(objs, " /Root 1 0 R /Info 5 0 R ", header + "\n%\xE2\xE3\xCF\xD3\n");
}

TEST(Rewrite, ContentsBecomeQStreamOldContentsQStreamNewStream) {
    if (!folio_test::have_program("qpdf")) GTEST_SKIP();
    TempDir dir;
    const std::string path = dir.file("one.pdf");
    write_file(path, small_pdf("/MediaBox [0 0 612 792] /Resources << >>"));
    DocContext* ctx = reader_new_for_rewrite(path.c_str());
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1);
    ASSERT_EQ(ctx->content_count, 3);
    const long base = ctx->number_base;
    const long q = base + ctx->content_ids[0], big_q = base + ctx->content_ids[1], fresh = base + ctx->content_ids[2];
    draw_square(ctx);
    ASSERT_EQ(reader_end_page_overlay(ctx, 0), 1);
    ASSERT_EQ(doc_close(ctx), 1);
    doc_delete(ctx);
    std::string msg;
    ASSERT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;

    auto shown = folio_test::run({"qpdf", "--show-object=3", path});
    std::regex contents("/Contents \\[ " + std::to_string(q) + " 0 R 4 0 R " + std::to_string(big_q) + " 0 R " +
                        std::to_string(fresh) + " 0 R \\]");
    EXPECT_TRUE(std::regex_search(shown.out, contents)) << shown.out;
    auto stream = [&](long n) {
        return folio_test::run({"qpdf", "--show-object=" + std::to_string(n), "--filtered-stream-data", path}).out;
    };
    EXPECT_EQ(stream(q), "q ");
    EXPECT_EQ(stream(big_q), "Q ");
    EXPECT_NE(stream(fresh).find(" re f"), std::string::npos);
}

TEST(Rewrite, CropBoxGivesTheOriginAndSizeOfTheNewContent) {
    TempDir dir;
    const std::string path = dir.file("crop.pdf");
    write_file(path, small_pdf("/MediaBox [0 0 612 792] /CropBox [10 10 600 780] /Resources << >>"));
    DocContext* ctx = reader_new_for_rewrite(path.c_str());
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1);
    EXPECT_EQ(ctx->page_defaults.page_box_left, 10);
    EXPECT_EQ(ctx->page_defaults.page_box_bottom, 10);
    EXPECT_EQ(ctx->page_defaults.page_width, 590);
    EXPECT_EQ(ctx->page_defaults.page_height, 770);
    EXPECT_FLOAT_EQ(ctx->page_width, 590);
    EXPECT_FLOAT_EQ(ctx->page_height, 770);
    EXPECT_EQ(reader_end_page_overlay(ctx, 0), 1);
    doc_delete(ctx);  // abandoned: nothing written
    EXPECT_EQ(read_file(path), small_pdf("/MediaBox [0 0 612 792] /CropBox [10 10 600 780] /Resources << >>"));
}

TEST(Rewrite, RotatedPageTurnsPositionCodes) {
    TempDir dir;
    const std::string path = dir.file("rot.pdf");
    write_file(path, small_pdf("/MediaBox [0 0 600 800] /Rotate 90 /Resources << >>"));
    DocContext* ctx = reader_new_for_rewrite(path.c_str());
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1);
    EXPECT_EQ(ctx->page_defaults.drawn_rotation, 90);
    int x = -1, y = -1, cx = 0, cy = 0;
    job_place_box(ctx, 100, 50, 10, 20, &x, &y, &cx, &cy);
    // Code -1 (top left as the turned page is seen) is the bottom left of
    // the unturned page.
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 800 - 50 - 20);
    EXPECT_EQ(reader_end_page_overlay(ctx, 0), 1);
    doc_delete(ctx);
}

// A resource module stand-in: its page-resource writer names an ExtGState
// object written for the page, as the image, colour, pattern and font
// modules name theirs.
struct FakeRecord {
    int32_t object = 0;
};
void fake_release(DocContext*, void* r) { delete static_cast<FakeRecord*>(r); }
void fake_page_resources(DocContext* ctx, void* r) {
    auto* rec = static_cast<FakeRecord*>(r);
    if (!rec->object) return;
    out_printf(ctx, "/ExtGState << /GSfake %ld 0 R >> ", static_cast<long>(ctx->number_base + rec->object));
}
const DocAttachHooks kFakeHooks = {.release = fake_release, .page_resources = fake_page_resources};

TEST(Rewrite, ResourcesOfTheNewContentAreMergedInlineAndIndirect) {
    if (!folio_test::have_program("qpdf")) GTEST_SKIP();
    struct Case {
        const char* name;
        std::string pdf;
    } cases[] = {
        {"inline", small_pdf("/MediaBox [0 0 612 792] /Resources << /ProcSet [/PDF] >>")},
        {"indirect", small_pdf("/MediaBox [0 0 612 792] /Resources 6 0 R", "%PDF-1.4", "<< /ProcSet /PDF >>")},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("res.pdf");
        write_file(path, c.pdf);
        DocContext* ctx = reader_new_for_rewrite(path.c_str());
        ASSERT_NE(ctx, nullptr) << c.name;
        auto* rec = new FakeRecord;
        ASSERT_EQ(doc_attach(ctx, DOC_SLOT_CONTENT, rec, &kFakeHooks), 1);
        ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1);
        ctx->procset |= 8;
        out_puts(ctx, "/GSfake gs 0 0 0 rg 100 100 50 50 re f ");
        doc_end_contents(ctx);
        rec->object = obj_begin(ctx, 0);
        out_puts(ctx, " << /Type /ExtGState /CA 0.5 /ca 0.5 >> endobj ");
        doc_begin_contents(ctx);
        ASSERT_EQ(reader_end_page_overlay(ctx, 0), 1) << c.name;
        ASSERT_EQ(doc_close(ctx), 1) << c.name;
        doc_delete(ctx);
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << c.name << ": " << msg;
        const std::string holder = std::string(c.name) == "inline" ? "3" : "6";
        auto resources = folio_test::run({"qpdf", "--show-object=" + holder, path}).out;
        EXPECT_NE(resources.find("/GSfake"), std::string::npos) << c.name << ": " << resources;
        EXPECT_NE(resources.find("/Text"), std::string::npos) << c.name << ": " << resources;
    }
}

// The table entry of object `to` made to point where object `from` stands
// (a table of a classic file of at most 9 objects).
std::string entry_moved(std::string pdf, int to, int from) {
    const size_t first = pdf.find("0000000000 65535 f \n", pdf.rfind("\nxref\n"));
    pdf.replace(first + 20 * static_cast<size_t>(to), 10, pdf.substr(first + 20 * static_cast<size_t>(from), 10));
    return pdf;
}

// Sources whose page tree is damaged so that an update would write a file
// other readers read otherwise (what is drawn on a /Pages node is never
// shown; an entry that leads to another object has that object written over
// the one the tree names) are refused at the open with the reason, and left
// as they were.
TEST(Rewrite, DamagedPageTreesAreRefusedUntouched) {
    // Objects set apart by more than the search near a recorded offset
    // reaches, so that a wrong entry is not mended by that search.
    const std::string pad = "<< /Length 3002 >>\nstream\nq" + std::string(3000, ' ') + "Q\nendstream";
    auto tree = [&](const std::string& second, const std::string& root_entries = "") {
        return folio_test::classic_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2" + root_entries + " >>",
                                        pad, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 3 0 R >>",
                                        pad, second},
                                       " /Root 1 0 R ", "%PDF-1.4\n");
    };
    const std::string page6 = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R >>";
    const char* const unreadable = "the page tree is damaged: a page cannot be read whole";
    struct Case {
        const char* name;
        std::string bytes;
        const char* refusal;
    } cases[] = {
        {"a /Pages node without /Kids", tree("<< /Type /Pages /Parent 2 0 R /Count 0 >>"),
         "the page tree is damaged: a /Pages node has no /Kids"},
        {"the root's entry at a page", entry_moved(tree(page6), 2, 4), "the page tree is damaged: its root cannot be read"},
        {"a page's entry at another page", entry_moved(tree(page6), 6, 4), unreadable},
        {"a page that never closes", tree("<< /Type /Page /Parent 2 0 R /Contents 5 0 R"), unreadable},
        {"inherited resources with a stray ]", tree(page6, " /Resources << /ProcSet [/PDF] /Text] >>"), unreadable},
    };
    TempDir dir;
    const std::string path = dir.file("t.pdf");
    write_file(path, tree(page6));
    DocContext* sound = reader_new_for_rewrite(path.c_str());
    ASSERT_NE(sound, nullptr) << "the same tree undamaged";
    EXPECT_EQ(sound->rd.page_count, 2);
    EXPECT_EQ(doc_close(sound), 1);
    doc_delete(sound);
    for (const Case& c : cases) {
        write_file(path, c.bytes);
        DocContext* ctx = reader_new_for_rewrite(path.c_str());
        EXPECT_EQ(ctx, nullptr) << c.name;
        if (ctx) {
            doc_close(ctx);
            doc_delete(ctx);
            continue;
        }
        EXPECT_STREQ(reader_rewrite_refusal(), c.refusal) << c.name;
        EXPECT_EQ(read_file(path), c.bytes) << c.name << ": a refused file is untouched";
    }
}

// The offsets of a classic file with bytes before its header counted from
// the header instead: those of the objects when `objects`, and the section's.
std::string counted_from_header(std::string pdf, bool objects) {
    const int64_t h = static_cast<int64_t>(pdf.find("%PDF-"));
    const size_t sx = pdf.rfind("startxref\n") + 10;
    const size_t sx_end = pdf.find('\n', sx);
    pdf.replace(sx, sx_end - sx, std::to_string(std::stoll(pdf.substr(sx, sx_end - sx)) - h));
    if (!objects) return pdf;
    for (size_t at = pdf.find("0000000000 65535 f \n", pdf.rfind("\nxref\n")) + 20; pdf.compare(at, 7, "trailer") != 0;
         at += 20) {
        char entry[16];
        std::snprintf(entry, sizeof entry, "%010lld", std::stoll(pdf.substr(at, 10)) - static_cast<long long>(h));
        pdf.replace(at, 10, entry);
    }
    return pdf;
}

// A file with bytes before its header: the update counts its offsets the
// way the file's last cross-reference section is counted (readers that
// honour the header's position look for sections at their exact offsets),
// also when the file's objects are counted the other way and are found only
// by looking a few bytes around their offsets.
TEST(Rewrite, UpdateOffsetsAreCountedLikeTheFilesLastSection) {
    const std::string junk = "JUNKJUNK\r\n";
    const std::string from_first_byte = small_pdf("/MediaBox [0 0 612 792] /Resources << >>", junk + "%PDF-1.4");
    struct Case {
        const char* name;
        std::string bytes;
        size_t base;
    } cases[] = {
        {"everything from the first byte", from_first_byte, 0},
        {"everything from the header", counted_from_header(from_first_byte, true), junk.size()},
        {"objects from the first byte, the section from the header", counted_from_header(from_first_byte, false),
         junk.size()},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("b.pdf");
        write_file(path, c.bytes);
        ASSERT_NO_FATAL_FAILURE(square_on_first_page(path));
        const std::string updated = read_file(path);
        const size_t sx = updated.rfind("startxref");
        ASSERT_NE(sx, std::string::npos);
        std::istringstream tail(updated.substr(sx + 9));
        size_t section = 0;
        ASSERT_TRUE(tail >> section);
        ASSERT_EQ(updated.compare(section + c.base, 4, "xref"), 0);
        // Every object of the update's section stands at its offset counted
        // the same way.
        std::istringstream entries(updated.substr(section + c.base + 4));
        std::string first, count;
        int checked = 0;
        while (entries >> first && first != "trailer" && entries >> count) {
            for (long k = 0; k < std::stol(count); ++k) {
                std::string off, gen, kind;
                ASSERT_TRUE(entries >> off >> gen >> kind);
                if (kind != "n") continue;
                const std::string header = std::to_string(std::stol(first) + k) + " ";
                EXPECT_EQ(updated.compare(std::stoull(off) + c.base, header.size(), header), 0) << header;
                ++checked;
            }
        }
        EXPECT_GT(checked, 3);
    }
}

TEST(Rewrite, HeaderTable) {
    TempDir dir;
    const std::string body = small_pdf("/MediaBox [0 0 612 792] /Resources << >>");
    // An engine-written version 1.5 file carries the header mark after "%PDF-1.5 ".
    const std::string engine15 = dir.file("engine15.pdf");
    {
        DocContext* out = doc_new_file_version(engine15.c_str(), 15);
        ASSERT_NE(out, nullptr);
        doc_begin_page(out, 200, 200);
        doc_end_page(out);
        ASSERT_EQ(doc_close(out), 1);
        doc_delete(out);
    }
    struct Case {
        std::string name;
        std::string bytes;
        int expected;
    } cases[] = {
        {"1.2", small_pdf("/MediaBox [0 0 612 792] /Resources << >>", "%PDF-1.2"), 1},
        {"1.3", small_pdf("/MediaBox [0 0 612 792] /Resources << >>", "%PDF-1.3"), 1},
        {"1.4", body, 1},
        {"lower case", small_pdf("/MediaBox [0 0 612 792] /Resources << >>", "%pdf-1.4"), 1},
        {"after junk", "JUNK" + body, 1},
        {"engine 1.5", read_file(engine15), 1},
        {"other 1.5", small_pdf("/MediaBox [0 0 612 792] /Resources << >>", "%PDF-1.5"), -1},
        {"1.6", small_pdf("/MediaBox [0 0 612 792] /Resources << >>", "%PDF-1.6"), -1},
        {"1.1", small_pdf("/MediaBox [0 0 612 792] /Resources << >>", "%PDF-1.1"), -1},
        {"1.7", read_file(kPdf + "header17.pdf"), -1},
        {"no header", "hello", -1},
        {"xref stream", read_file(kPdf + "xref_stream.pdf"), -1},
        {"hybrid", [&] {
             std::string h = body;
             h.replace(h.find("/Info 5 0 R >>"), 14, "/Info 5 0 R /XRefStm 9 >>");
             return h;
         }(), -1},
        {"empty", "", -1},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("h.pdf");
        write_file(path, c.bytes);
        DocContext* ctx = doc_new_default();
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(reader_open_for_rewrite(ctx, path.c_str()), c.expected) << c.name;
        if (c.expected == 1) {
            EXPECT_EQ(ctx->mode, JOB_MODE_REWRITE) << c.name;
            EXPECT_EQ(doc_close(ctx), 1) << c.name;
        } else {
            EXPECT_EQ(doc_scope(ctx), DOC_SCOPE_OBJECT) << c.name;
            EXPECT_EQ(ctx->file, nullptr) << c.name;
        }
        doc_delete(ctx);
        if (c.expected != 1) EXPECT_EQ(read_file(path), c.bytes) << c.name << ": a refused file is untouched";
        else EXPECT_EQ(read_file(path).compare(0, c.bytes.size(), c.bytes), 0) << c.name;
    }
    EXPECT_EQ(reader_new_for_rewrite(nullptr), nullptr);
    EXPECT_EQ(reader_new_for_rewrite(""), nullptr);
    EXPECT_EQ(reader_new_for_rewrite(dir.file("missing.pdf").c_str()), nullptr);
    EXPECT_EQ(reader_new_for_rewrite(dir.path().c_str()), nullptr) << "a folder";
}

}  // namespace

namespace {

struct EncryptedCase {
    const char* file;
    const char* owner;
    const char* user;
};

class RewriteEncrypted : public ::testing::TestWithParam<EncryptedCase> {};

TEST_P(RewriteEncrypted, UpdateOpensWithBothPasswords) {
    if (!folio_test::have_program("qpdf") || !folio_test::have_program("pdftoppm")) GTEST_SKIP();
    const EncryptedCase c = GetParam();
    TempDir dir;
    const std::string original = read_file(std::string(FOLIO_FIXTURES) + "/" + c.file);
    const std::string path = dir.file("enc.pdf");
    write_file(path, original);
    EXPECT_EQ(reader_new_for_rewrite(path.c_str()), nullptr) << "no password opens it";
    EXPECT_EQ(reader_new_for_rewrite_passwords(path.c_str(), "wrong", "wrong"), nullptr);
    for (int which = 0; which < 2; ++which) {
        // Opened once with the user password, then again with the owner's.
        DocContext* ctx = which == 0 ? reader_new_for_rewrite_passwords(path.c_str(), nullptr, c.user)
                                     : reader_new_for_rewrite_passwords(path.c_str(), c.owner, nullptr);
        ASSERT_NE(ctx, nullptr) << c.file << " " << which;
        ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1);
        draw_square(ctx);
        ASSERT_EQ(reader_end_page_overlay(ctx, 0), 1);
        info_set(ctx, "Title", "Stamped");
        ASSERT_EQ(doc_close(ctx), 1);
        doc_delete(ctx);
    }
    const std::string updated = read_file(path);
    EXPECT_EQ(updated.compare(0, original.size(), original), 0);
    for (const char* pw : {c.user, c.owner}) {
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg, pw)) << c.file << " " << pw << ": " << msg;
    }
    // The renderer is given the user password (the helper passes it as such).
    std::string ppm = folio_test::render_page_ppm(path, 1, 20, c.user);
    EXPECT_GT(darkness(ppm, 0.45, 0.45, 0.1), 200) << c.file;
    auto info = folio_test::run({"pdfinfo", "-upw", c.user, path});
    EXPECT_NE(info.out.find("Stamped"), std::string::npos) << info.out;
    EXPECT_EQ(folio_test::qpdf_check(path, nullptr, "not it"), false);
}

INSTANTIATE_TEST_SUITE_P(Rc4, RewriteEncrypted,
                         ::testing::Values(EncryptedCase{"pdf/enc_rc4_40.pdf", "o", "u"},
                                           EncryptedCase{"pdf/enc_rc4_128.pdf", "o", "u"},
                                           EncryptedCase{"pdf/engine_rc4.pdf", "o", "u"},
                                           EncryptedCase{"crypt/qpdf_r2_40.pdf", "owner40", "user40"},
                                           EncryptedCase{"crypt/qpdf_r3_128.pdf", "owner128", "user128"}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             n = n.substr(n.find('/') + 1);
                             return n.substr(0, n.find('.'));
                         });

// A write callback that lets `budget` bytes through the guarded append and
// then fails.
int64_t g_budget = 0;
size_t failing_write(DocContext* ctx, const void* bytes, size_t n) {
    if (g_budget <= 0) return 0;
    size_t k = static_cast<size_t>(std::min<int64_t>(g_budget, static_cast<int64_t>(n)));
    g_budget -= static_cast<int64_t>(k);
    size_t done = out_append_write(ctx, bytes, k);
    return done == k ? k : done;
}

TEST(RewriteFailure, FailedWriteInTheMiddleLeavesTheFileByteIdentical) {
    TempDir dir;
    const std::string original = read_file(kPdf + "gs_pages.pdf");
    for (int64_t budget : {int64_t(0), int64_t(1), int64_t(100), int64_t(700), int64_t(1500)}) {
        const std::string path = dir.file("fail.pdf");
        write_file(path, original);
        DocContext* ctx = reader_new_for_rewrite(path.c_str());
        ASSERT_NE(ctx, nullptr);
        g_budget = budget;
        ctx->write = failing_write;
        for (int page = 0; page < 3; ++page) {
            ASSERT_EQ(reader_begin_page_overlay(ctx, page), 1);
            draw_square(ctx);
            ASSERT_EQ(reader_end_page_overlay(ctx, page), 1);
        }
        EXPECT_EQ(doc_close(ctx), -1) << "budget " << budget;
        doc_delete(ctx);
        EXPECT_EQ(read_file(path), original) << "budget " << budget;
    }
}

TEST(RewriteFailure, AbandonedOrChangedFilesKeepTheirBytes) {
    TempDir dir;
    const std::string original = read_file(kPdf + "gs_pages.pdf");
    const std::string path = dir.file("a.pdf");
    // Deleted without close after a page was flushed: the flushed bytes went
    // to the private copy, never into the file.
    write_file(path, original);
    DocContext* ctx = reader_new_for_rewrite(path.c_str());
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1);
    draw_square(ctx);
    ASSERT_EQ(reader_end_page_overlay(ctx, 0), 1);
    out_flush(ctx);
    EXPECT_EQ(read_file(path), original);
    doc_delete(ctx);
    EXPECT_EQ(read_file(path), original);

    // Changed by someone else after it was read: the update is refused and
    // the other writer's bytes stay.
    write_file(path, original);
    ctx = reader_new_for_rewrite(path.c_str());
    ASSERT_NE(ctx, nullptr);
    write_file(path, original + "% appended elsewhere\n");
    ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1);
    draw_square(ctx);
    ASSERT_EQ(reader_end_page_overlay(ctx, 0), 1);
    EXPECT_EQ(doc_close(ctx), -1);
    doc_delete(ctx);
    EXPECT_EQ(read_file(path), original + "% appended elsewhere\n");
}

TEST(Rewrite, SecondOverlayOfAPageKeepsTheFirst) {
    if (!folio_test::have_program("qpdf") || !folio_test::have_program("pdftoppm")) GTEST_SKIP();
    TempDir dir;
    const std::string path = folio_test::copy_file(kPdf + "gs_pages.pdf", dir, "twice.pdf");
    DocContext* ctx = reader_new_for_rewrite(path.c_str());
    ASSERT_NE(ctx, nullptr);
    for (float where : {0.1f, 0.7f}) {
        ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1);
        out_printf(ctx, "0 g %f %f %f %f re f ", ctx->page_width * where, ctx->page_height * where,
                   ctx->page_width * 0.15f, ctx->page_height * 0.15f);
        ASSERT_EQ(reader_end_page_overlay(ctx, 0), 1);
    }
    // Both overlays on page 2 too, which shares nothing but the fonts.
    ASSERT_EQ(reader_begin_page_overlay(ctx, 1), 1);
    draw_square(ctx);
    ASSERT_EQ(reader_end_page_overlay(ctx, 1), 1);
    ASSERT_EQ(doc_close(ctx), 1);
    doc_delete(ctx);
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
    std::string ppm = folio_test::render_page_ppm(path, 1, 20);
    // PDF y grows upward; the raster's rows grow downward.
    EXPECT_GT(darkness(ppm, 0.12, 1 - 0.1 - 0.13, 0.08), 200) << "first overlay";
    EXPECT_GT(darkness(ppm, 0.72, 1 - 0.7 - 0.13, 0.08), 200) << "second overlay";
}

// Shape of the page tree: each /Pages node's kid count and /Count, read
// with qpdf from the node of the given number down.
std::string tree_shape(const std::string& path, long number, int depth = 0) {
    auto shown = folio_test::run({"qpdf", "--show-object=" + std::to_string(number), path}).out;
    if (shown.find("/Type /Pages") == std::string::npos) return "p";
    std::smatch m;
    std::string kids_text;
    if (std::regex_search(shown, m, std::regex("/Kids \\[([^\\]]*)\\]"))) kids_text = m[1];
    std::vector<long> kids;
    std::regex ref("(\\d+) 0 R");
    for (auto it = std::sregex_iterator(kids_text.begin(), kids_text.end(), ref); it != std::sregex_iterator(); ++it)
        kids.push_back(std::stol((*it)[1]));
    std::string count;
    if (std::regex_search(shown, m, std::regex("/Count (\\d+)"))) count = m[1];
    std::string s = count + "(";
    bool leaves = true;
    for (long k : kids) {
        std::string sub = depth < 4 ? tree_shape(path, k, depth + 1) : "?";
        if (sub != "p") leaves = false;
        s += sub + " ";
    }
    if (leaves) return count + "[" + std::to_string(kids.size()) + "]";
    return s + ")";
}

TEST(Rewrite, AddedPagesHangUnderTheRootAsASubtreeOfTheUsualShape) {
    if (!folio_test::have_program("qpdf")) GTEST_SKIP();
    struct Case {
        int added;
        std::string shape;  // of the new subtree
    } cases[] = {
        {1, "1[1]"},
        {10, "10[10]"},
        {26, "26(10[10] 10[10] 6[6] )"},
        {100, "100(10[10] 10[10] 10[10] 10[10] 10[10] 10[10] 10[10] 10[10] 10[10] 10[10] )"},
        {101, "101(100(10[10] 10[10] 10[10] 10[10] 10[10] 10[10] 10[10] 10[10] 10[10] 10[10] ) 1[1] )"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("grow.pdf");
        write_file(path, small_pdf("/MediaBox [0 0 612 792] /Resources << >>"));
        DocContext* ctx = reader_new_for_rewrite(path.c_str());
        ASSERT_NE(ctx, nullptr);
        for (int i = 0; i < c.added; ++i) {
            ASSERT_EQ(doc_begin_page(ctx, 300, 400), 1);
            out_puts(ctx, "0 g 10 10 50 50 re f ");
            doc_end_page(ctx);
        }
        ASSERT_EQ(doc_close(ctx), 1) << c.added;
        doc_delete(ctx);
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << c.added << ": " << msg;
        EXPECT_EQ(folio_test::qpdf_npages(path), 1 + c.added);
        // The source root keeps its page and gets the subtree as last kid.
        auto root = folio_test::run({"qpdf", "--show-object=2", path}).out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(root, m, std::regex("/Kids \\[\\s*3 0 R\\s+(\\d+) 0 R\\s*\\]"))) << root;
        EXPECT_EQ(tree_shape(path, std::stol(m[1])), c.shape) << c.added;
        EXPECT_NE(root.find("/Count " + std::to_string(1 + c.added)), std::string::npos) << root;
    }
}

TEST(RewriteJob, OpenForRewriteThroughTheJobInterface) {
    TempDir dir;
    const std::string path = folio_test::copy_file(kPdf + "gs_pages.pdf", dir, "job.pdf");
    const std::string original = read_file(path);
    EXPECT_EQ(job_open_for_rewrite(nullptr), 0);
    EXPECT_EQ(job_open_for_rewrite(""), 0);
    EXPECT_EQ(job_open_for_rewrite(dir.file("missing.pdf").c_str()), -1);
    const std::string header17 = folio_test::copy_file(kPdf + "header17.pdf", dir, "h17.pdf");
    EXPECT_EQ(job_open_for_rewrite(header17.c_str()), -1);
    const std::string enc = folio_test::copy_file(kPdf + "enc_rc4_40.pdf", dir, "enc.pdf");
    EXPECT_EQ(job_open_for_rewrite(enc.c_str()), -1);
    int he = job_open_for_rewrite_passwords(enc.c_str(), "", "u");
    EXPECT_GT(he, 0);

    int h = job_open_for_rewrite(path.c_str());
    ASSERT_GT(h, 0);
    EXPECT_EQ(job_open_for_rewrite(path.c_str()), 0) << "already the file of a job";
    EXPECT_EQ(job_get_value(h, 206, 0, 0, nullptr, nullptr), 3);
    int w = 0, hh = 0;
    EXPECT_EQ(job_get_value(h, 209, reinterpret_cast<intptr_t>(&w), reinterpret_cast<intptr_t>(&hh), nullptr, nullptr),
              594);
    EXPECT_EQ(hh, 792);
    EXPECT_EQ(job_get_value(h, 209, 0, 0, "HEIGHT", nullptr), 792);
    EXPECT_EQ(job_get_value(h, 210, 2, 0, "anything", nullptr), 1);
    EXPECT_EQ(job_get_value(h, 210, 4, 0, "zip", nullptr), 0);
    EXPECT_EQ(job_set_option(h, 126, 5, 0, nullptr, nullptr), 1);
    int got = 0;
    EXPECT_EQ(job_get_value(h, 212, reinterpret_cast<intptr_t>(&got), 0, nullptr, nullptr), 1);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(job_get_value(h, 213, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(job_set_option(h, 101, 2, 3, nullptr, nullptr), 1);
    int first = 0, count = 0;
    EXPECT_EQ(job_get_value(h, 215, reinterpret_cast<intptr_t>(&first), reinterpret_cast<intptr_t>(&count), nullptr,
                            nullptr),
              1);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(job_get_value(h, 201, 0, 0, dir.file("no.tif").c_str(), nullptr), 1);
    EXPECT_EQ(job_get_value(h, 202, 0, 0, dir.file("no.png").c_str(), nullptr), 0);
    EXPECT_EQ(job_get_value(h, 299, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(job_get_value(0, 206, 0, 0, nullptr, nullptr), 0);
    // Encryption is refused for a file opened for rewriting.
    EXPECT_EQ(job_set_option(h, 105, 5, 0, "o", "u"), 0);

    DocContext* ctx = job_handle_lookup(h);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(reader_begin_page_overlay(ctx, 2), 1);
    draw_square(ctx);
    ASSERT_EQ(reader_end_page_overlay(ctx, 2), 1);
    EXPECT_EQ(job_get_value(h, 206, 0, 0, nullptr, nullptr), 3) << "an overlay adds no page";
    EXPECT_EQ(doc_close_delete(ctx), 1);
    job_handle_free(h);
    EXPECT_EQ(read_file(path).compare(0, original.size(), original), 0);
    if (folio_test::have_program("qpdf")) {
        EXPECT_TRUE(folio_test::qpdf_check(path));
    }

    DocContext* ectx = job_handle_lookup(he);
    ASSERT_NE(ectx, nullptr);
    EXPECT_EQ(doc_close_delete(ectx), 1);
    job_handle_free(he);
}

}  // namespace

namespace {

TEST(RewriteEncryptedId, FirstIdOfAnyLengthIsHashedWholeAndKept) {
    if (!folio_test::have_program("qpdf")) GTEST_SKIP();
    TempDir dir;
    const std::string id = "00112233445566778899AABBCCDDEEFF0123456789ABCDEF0123456789ABCDEF";
    std::string plain = small_pdf("/MediaBox [0 0 612 792] /Resources << >>");
    size_t at = plain.find("/Info 5 0 R >>");
    ASSERT_NE(at, std::string::npos);
    // The table's offsets stay right: the trailer follows the table.
    plain.replace(at, 14, "/Info 5 0 R /ID [<" + id + "><" + id + ">] >>");
    const std::string src = dir.file("plain.pdf"), path = dir.file("longid.pdf");
    write_file(src, plain);
    auto made = folio_test::run({"qpdf", "--allow-weak-crypto", "--object-streams=disable", "--encrypt", "u", "o",
                                 "128", "--use-aes=n", "--", src, path});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    ASSERT_NE(read_file(path).find("<" + std::string("00112233445566778899aabbccddeeff0123456789abcdef")),
              std::string::npos)
        << "qpdf kept the 32-byte first element";
    for (const char* pw : {"u", "o"}) {
        DocContext* ctx = std::string(pw) == "u" ? reader_new_for_rewrite_passwords(path.c_str(), nullptr, pw)
                                                 : reader_new_for_rewrite_passwords(path.c_str(), pw, nullptr);
        ASSERT_NE(ctx, nullptr) << pw;
        ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1);
        draw_square(ctx);
        ASSERT_EQ(reader_end_page_overlay(ctx, 0), 1);
        ASSERT_EQ(doc_close(ctx), 1);
        doc_delete(ctx);
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg, "u")) << msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg, "o")) << msg;
    }
}

}  // namespace

namespace {

TEST(RewriteJob, RunWritesTheUpdateAndReportsAFailedOne) {
    TempDir dir;
    const std::string original = read_file(kPdf + "qpdf_plain.pdf");
    for (bool fail : {false, true}) {
        const std::string path = dir.file(fail ? "bad.pdf" : "good.pdf");
        write_file(path, original);
        int h = job_open_for_rewrite(path.c_str());
        ASSERT_GT(h, 0);
        DocContext* ctx = job_handle_lookup(h);
        ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1);
        draw_square(ctx);
        ASSERT_EQ(reader_end_page_overlay(ctx, 0), 1);
        if (fail) {
            g_budget = 10;
            ctx->write = failing_write;
        }
        JobRunReport report;
        EXPECT_EQ(job_run_report(h, &report), 1);
        EXPECT_EQ(job_handle_lookup(h), nullptr) << "the run frees the handle";
        if (fail) {
            EXPECT_EQ(report.failures, 1) << "the failed update is reported";
            EXPECT_EQ(read_file(path), original);
        } else {
            EXPECT_EQ(report.failures, 0);
            const std::string updated = read_file(path);
            EXPECT_GT(updated.size(), original.size());
            if (folio_test::have_program("qpdf")) {
                EXPECT_TRUE(folio_test::qpdf_check(path));
            }
        }
    }
}

}  // namespace

namespace {

// Replaces the first occurrence of `from` (same length as `to`, so the
// cross-reference offsets stay right).
std::string patched(std::string s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    EXPECT_EQ(from.size(), to.size());
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

TEST(Rewrite, ContentsInEveryForm) {
    if (!folio_test::have_program("qpdf")) GTEST_SKIP();
    struct Case {
        const char* name;
        std::string pdf;
        std::string old_refs;  // the page's own contents in the rewritten array
    } cases[] = {
        {"stream reference", small_pdf("/MediaBox [0 0 612 792] /Resources << >>"), "4 0 R"},
        {"direct array",
         patched(small_pdf("/MediaBox [0 0 612 792] /Resources << >>"), "/Contents 4 0 R >>", "/Contents[4 0 R]>>"),
         "4 0 R"},
        {"array object",
         patched(small_pdf("/MediaBox [0 0 612 792] /Resources << >>", "%PDF-1.4", "[4 0 R 4 0 R]"),
                 "/Contents 4 0 R", "/Contents 6 0 R"),
         "4 0 R 4 0 R"},
        {"array object first in an array",
         patched(small_pdf("/MediaBox [0 0 612 792] /Resources << >>", "%PDF-1.4", "[4 0 R 4 0 R]"),
                 "/Contents 4 0 R >>", "/Contents[6 0 R]>>"),
         "4 0 R 4 0 R"},
    };
    for (Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("c.pdf");
        write_file(path, c.pdf);
        DocContext* ctx = reader_new_for_rewrite(path.c_str());
        ASSERT_NE(ctx, nullptr) << c.name;
        ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1) << c.name;
        const long base = ctx->number_base;
        draw_square(ctx);
        ASSERT_EQ(reader_end_page_overlay(ctx, 0), 1) << c.name;
        ASSERT_EQ(doc_close(ctx), 1) << c.name;
        doc_delete(ctx);
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << c.name << ": " << msg;
        auto page = folio_test::run({"qpdf", "--show-object=3", path}).out;
        const std::string want = "/Contents [ " + std::to_string(base + 1) + " 0 R " + c.old_refs + " " +
                                 std::to_string(base + 3) + " 0 R " + std::to_string(base + 5) + " 0 R ]";
        EXPECT_NE(page.find(want), std::string::npos) << c.name << ": " << page << " wanted " << want;
    }
}

TEST(Rewrite, RewrittenPageKeepsItsGeneration) {
    if (!folio_test::have_program("qpdf")) GTEST_SKIP();
    std::string pdf = small_pdf("/MediaBox [0 0 612 792] /Resources << >>");
    pdf = patched(pdf, "3 0 obj", "3 1 obj");
    pdf = patched(pdf, "[3 0 R]", "[3 1 R]");
    // The fourth entry of the table is object 3's.
    size_t table = pdf.find("xref\n");
    size_t line = table;
    for (int i = 0; i < 5; ++i) line = pdf.find('\n', line) + 1;
    ASSERT_EQ(pdf.substr(line + 11, 5), "00000");
    pdf.replace(line + 11, 5, "00001");
    TempDir dir;
    const std::string path = dir.file("g.pdf");
    write_file(path, pdf);
    ASSERT_TRUE(folio_test::qpdf_check(path));
    ASSERT_NO_FATAL_FAILURE(square_on_first_page(path));
    const std::string updated = read_file(path);
    EXPECT_NE(updated.find("3 1\r"), std::string::npos);
    EXPECT_NE(updated.find(" 00001 n\r\r"), std::string::npos);
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
    auto page = folio_test::run({"qpdf", "--show-object=3,1", path}).out;
    EXPECT_NE(page.find("4 0 R"), std::string::npos) << page;
    EXPECT_EQ(folio_test::qpdf_npages(path), 1);
}

// An annotation module stand-in: one annotation per overlay, listed in the
// page's keys and written with the page's objects.
struct FakeAnnots {
    int32_t id = 0;
};
void annots_release(DocContext*, void* r) { delete static_cast<FakeAnnots*>(r); }
void annots_keys(DocContext* ctx, void* r, std::string& text) {
    auto* a = static_cast<FakeAnnots*>(r);
    a->id = obj_new_id(ctx);
    text += "/Annots[" + std::to_string(ctx->number_base + a->id) + " 0 R ] ";
}
void annots_objects(DocContext* ctx, void* r) {
    auto* a = static_cast<FakeAnnots*>(r);
    if (!a->id) return;
    obj_begin(ctx, a->id);
    out_puts(ctx, " <</Type /Annot /Subtype /Square /Rect [10 10 50 50] >> endobj ");
    a->id = 0;
}
const DocAttachHooks kAnnotHooks = {.release = annots_release, .page_keys = annots_keys,
                                    .page_objects = annots_objects};

TEST(Rewrite, NewAnnotationsJoinThePagesAnnots) {
    if (!folio_test::have_program("qpdf")) GTEST_SKIP();
    const std::string old_annot = "<< /Type /Annot /Subtype /Square /Rect [100 100 150 150] >>";
    struct Case {
        const char* name;
        std::string pdf;
        int expected;  // annotations on the page afterwards
    } cases[] = {
        {"none", small_pdf("/MediaBox [0 0 612 792] /Resources << >>"), 1},
        {"direct", small_pdf("/MediaBox [0 0 612 792] /Resources << >> /Annots [6 0 R]", "%PDF-1.4", old_annot), 2},
    };
    for (Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("an.pdf");
        write_file(path, c.pdf);
        DocContext* ctx = reader_new_for_rewrite(path.c_str());
        ASSERT_NE(ctx, nullptr) << c.name;
        ASSERT_EQ(doc_attach(ctx, DOC_SLOT_CONTENT, new FakeAnnots, &kAnnotHooks), 1);
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1) << c.name;
            draw_square(ctx);
            ASSERT_EQ(reader_end_page_overlay(ctx, 0), 1) << c.name;
        }
        ASSERT_EQ(doc_close(ctx), 1) << c.name;
        doc_delete(ctx);
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << c.name << ": " << msg;
        auto page = folio_test::run({"qpdf", "--show-object=3", path}).out;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(page, m, std::regex("/Annots \\[([^\\]]*)\\]"))) << page;
        std::string list = m[1];
        int refs = 0;
        for (size_t i = list.find(" R"); i != std::string::npos; i = list.find(" R", i + 1)) ++refs;
        EXPECT_EQ(refs, c.expected + 1) << c.name << ": two overlays add two: " << page;
    }
}

}  // namespace

namespace {

// The first element of the trailer's /ID as qpdf reads it ("b:" and its
// bytes in hexadecimal for a binary string).
std::string first_id(const std::string& path, const std::string& password = "") {
    std::vector<std::string> argv = {"qpdf"};
    if (!password.empty()) argv.push_back("--password=" + password);
    argv.insert(argv.end(), {"--json", "--json-key=qpdf", path});
    const std::string t = folio_test::run(argv).out;
    const size_t at = t.rfind("\"/ID\": [");
    if (at == std::string::npos) return "";
    const size_t from = t.find('"', at + 8) + 1;
    return t.substr(from, t.find('"', from) - from);
}

TEST(RewriteId, LiteralIdsOnSeparateLinesAreReadWholeAndKept) {
    if (!folio_test::have_program("qpdf")) GTEST_SKIP();
    // Sixteen bytes "(ab)c\d)" and 80..87 (hex), written as a literal with
    // balanced parentheses, an escaped backslash and parenthesis and octal
    // escapes, and the second element on a line of its own.
    const std::string id_hex = "28616229635c64298081828384858687";
    const std::string literal_ids = "/ID [((ab)c\\\\d\\)\\200\\201\\202\\203\\204\\205\\206\\207)\n(second-id-16byt)] ";
    const std::string hex_ids = "/ID [<" + id_hex + "><" + id_hex + ">] ";
    TempDir dir;
    const std::string plain_path = dir.file("plain.pdf");
    std::string plain = small_pdf("/MediaBox [0 0 300 300] /Resources << >>");
    size_t at = plain.find("/Info 5 0 R >>");
    ASSERT_NE(at, std::string::npos);
    // The table's offsets stay right: the trailer follows the table.
    write_file(plain_path, std::string(plain).replace(at, 14, "/Info 5 0 R " + literal_ids + ">>"));
    // The same identifier in an RC4 file: qpdf keeps the source's first
    // element, which is written back as the literal on two lines.
    const std::string source = dir.file("hexid.pdf"), rc4_path = dir.file("rc4.pdf");
    write_file(source, std::string(plain).replace(at, 14, "/Info 5 0 R " + hex_ids + ">>"));
    auto made = folio_test::run({"qpdf", "--allow-weak-crypto", "--object-streams=disable", "--encrypt", "u", "o",
                                 "128", "--use-aes=n", "--", source, rc4_path});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    std::string rc4 = read_file(rc4_path);
    const std::regex trailer_id(R"(/ID ?\[ ?<[0-9a-fA-F]+> ?<[0-9a-fA-F]+> ?\] ?)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(rc4, m, trailer_id)) << "qpdf wrote a hexadecimal /ID";
    ASSERT_GT(static_cast<size_t>(m.position(0)), rc4.rfind("trailer")) << "the /ID follows the table";
    write_file(rc4_path, rc4.replace(static_cast<size_t>(m.position(0)), static_cast<size_t>(m.length(0)),
                                     literal_ids));

    const struct {
        std::string path;
        const char* owner;
        const char* user;
    } cases[] = {{plain_path, nullptr, nullptr}, {rc4_path, "o", nullptr}, {rc4_path, nullptr, "u"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.owner ? " owner" : c.user ? " user" : ""));
        const std::string password = c.owner ? c.owner : c.user ? c.user : "";
        const std::string before = first_id(c.path, password);
        ASSERT_EQ(before, "b:" + id_hex);
        DocContext* ctx = reader_new_for_rewrite_passwords(c.path.c_str(), c.owner, c.user);
        ASSERT_NE(ctx, nullptr) << "refused with the right password";
        ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1);
        draw_square(ctx);
        ASSERT_EQ(reader_end_page_overlay(ctx, 0), 1);
        ASSERT_EQ(doc_close(ctx), 1);
        doc_delete(ctx);
        const bool encrypted = c.owner || c.user;
        for (const std::string& pw : {std::string(encrypted ? "u" : ""), std::string(encrypted ? "o" : "")}) {
            std::string msg;
            EXPECT_TRUE(folio_test::qpdf_check(c.path, &msg, pw)) << msg;
            EXPECT_EQ(first_id(c.path, pw), before);
        }
        auto info = folio_test::run({"pdfinfo", "-upw", c.user ? c.user : "u", c.path});
        EXPECT_EQ(info.err.find("Illegal"), std::string::npos) << info.err;
    }
}

}  // namespace
