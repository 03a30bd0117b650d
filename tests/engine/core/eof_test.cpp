// File header, page tree, catalog, cross-reference table, trailer and /ID;
// the end of a rewritten file and the incremental-update routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/eof.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "writer_test_util.h"

using writer_test::add_pages;
using writer_test::build;
using writer_test::number_after;
using writer_test::parse;
using writer_test::refs_after;

namespace {

void fixed_random(void* buf, size_t n) { std::memset(buf, 0x5A, n); }

// Makes every random byte 0x5A while the object lives and restores the default source when it is
// destroyed. This makes the /ID elements of documents built under it repeatable.
struct FixedRandom {
    FixedRandom() { plat_set_random_source(fixed_random); }
    ~FixedRandom() { plat_set_random_source(nullptr); }
};

// The trailer's /Root number names the catalog object.
std::string catalog_of(const writer_test::Parsed& p) { return p.obj(number_after(p.trailer, "/Root ")); }

// The page tree below a node as text: a node whose kids are pages gives its
// page count, any other node "(" its kids' shapes ")".  Checks every /Count
// and every /Parent on the way.
std::string shape(const writer_test::Parsed& p, long node, long parent, int* pages) {
    const std::string& text = p.obj(node);
    EXPECT_NE(text.find("/Type /Pages"), std::string::npos) << text;
    if (parent < 0) {
        EXPECT_EQ(text.find("/Parent"), std::string::npos);
    } else {
        EXPECT_EQ(number_after(text, "/Parent "), parent) << text;
    }
    std::vector<long> kids = refs_after(text, "/Kids");
    long count = number_after(text, "/Count ");
    int below = 0;
    std::string s;
    bool leaves = true;
    for (long k : kids) {
        // The trailing space after "/Type /Page" keeps "/Type /Pages" from matching. So a kid is
        // either a page, counted at once, or a node that is walked recursively and adds its own
        // pages to below.
        if (p.obj(k).find("/Type /Page ") != std::string::npos) {
            EXPECT_EQ(number_after(p.obj(k), "/Parent "), node);
            ++below;
        } else {
            leaves = false;
            if (!s.empty()) s += ",";
            s += shape(p, k, node, &below);
        }
    }
    // A node's /Count must equal every page beneath it, not just its direct kids.
    EXPECT_EQ(count, below) << text;
    *pages += below;
    // For example, 25 pages give a root whose three kids are nodes holding 10, 10 and 5 pages,
    // which prints as "(10,10,5)".
    return leaves ? std::to_string(kids.size()) : "(" + s + ")";
}

TEST(Eof, HeaderByLevelAndFirstObjectAtFifteen) {
    const struct { int level; const char* head; } cases[] = {
        {12, "%PDF-1.2 "}, {13, "%PDF-1.3 "}, {14, "%PDF-1.4 "}, {15, "%PDF-1.5 "}, {99, "%PDF-1.4 "},
    };
    for (const auto& c : cases) {
        // The third argument of build is the version level. An unknown level such as 99 falls back
        // to the 1.4 header.
        std::string pdf = build([](DocContext* ctx) { add_pages(ctx, 1); }, 0, c.level);
        ASSERT_GT(pdf.size(), 15u);
        EXPECT_EQ(pdf.substr(0, 9), c.head);
        EXPECT_EQ(pdf.substr(9, 6), std::string(reinterpret_cast<const char*>(OUT_HEADER_MARK), 6));
        // The first object written, numbered 2, starts right after the fifteen header bytes.
        EXPECT_EQ(pdf.substr(15, 8), "2 0 obj ");
    }
    EXPECT_EQ(OUT_HEADER_MARK[0], '%');
    // Header-comment bytes above 127 are the usual PDF sign that the file holds binary data.
    for (int i = 1; i < 5; ++i) EXPECT_GT(OUT_HEADER_MARK[i], 127);
    EXPECT_EQ(OUT_HEADER_MARK[5], '\r');
}

TEST(Eof, TailAndCrossReferenceFormat) {
    std::string pdf = build([](DocContext* ctx) { add_pages(ctx, 2); });
    auto p = parse(pdf);
    ASSERT_TRUE(p.ok) << p.error;
    const std::string tail = "\rstartxref\r" + std::to_string(p.startxref) + "\r%%EOF\r\n";
    ASSERT_GE(pdf.size(), tail.size());
    EXPECT_EQ(pdf.substr(pdf.size() - tail.size()), tail);
    // The offset after startxref must point exactly at "xref", which follows a carriage return.
    EXPECT_EQ(pdf[p.startxref - 1], '\r');
    size_t x = static_cast<size_t>(p.startxref);
    // Two pages of four ids each, their group node, information, catalog.
    EXPECT_EQ(pdf.substr(x, 10), "xref\r0 12\r");
    EXPECT_EQ(pdf.substr(x + 10, 20), "0000000000 65535 f\r\r");
    // Each entry takes twenty bytes. Entry 1's ten-digit offset fills x+30 to x+39, and its
    // generation and flag follow it.
    EXPECT_EQ(pdf.substr(x + 40, 10), " 00000 n\r\r");
    EXPECT_EQ(p.objects.size(), 11u);
    EXPECT_EQ(p.trailer.substr(0, 11), "trailer\r <<");
    // /Size counts the free entry 0 as well as the eleven objects.
    EXPECT_EQ(number_after(p.trailer, "/Size "), 12);
}

TEST(Eof, IdElementsAreEqualAndFollowTheFileName) {
    FixedRandom fixed;
    folio_test::TempDir dir;
    auto id_of = [](const std::string& pdf) {
        size_t k = pdf.find("/ID[<");
        EXPECT_NE(k, std::string::npos);
        // The first element's 32 hex digits start 5 bytes after "/ID[<". The "><" follows them at
        // +37, and the second element starts at +39.
        std::string a = pdf.substr(k + 5, 32), b = pdf.substr(k + 39, 32);
        EXPECT_EQ(pdf.substr(k + 37, 2), "><");
        EXPECT_EQ(a, b);
        return a;
    };
    auto write_named = [&](const std::string& name) {
        DocContext* ctx = doc_new();
        EXPECT_EQ(doc_open_file(ctx, dir.file(name).c_str()), 1);
        add_pages(ctx, 1);
        EXPECT_EQ(doc_close(ctx), 1);
        doc_delete(ctx);
        return folio_test::read_file(dir.file(name));
    };
    // Both files are written under the same fixed random bytes, so any difference in /ID comes
    // from their names.
    std::string a = write_named("a.pdf"), b = write_named("b.pdf");
    std::string m1 = build([](DocContext* ctx) { add_pages(ctx, 1); });
    std::string m2 = build([](DocContext* ctx) { add_pages(ctx, 1); });
    // Same bytes before the trailer, so only the name can tell them apart.
    EXPECT_NE(id_of(a), id_of(b));
    // In memory, with the same random bytes and information, nothing differs.
    EXPECT_EQ(id_of(m1), id_of(m2));
    for (char c : id_of(a)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
}

TEST(Eof, IdChangesWithTheRandomBytes) {
    // No fixed random source is set here, so two otherwise identical documents must end with
    // different /ID arrays.
    std::string a = build([](DocContext* ctx) { add_pages(ctx, 1); });
    std::string b = build([](DocContext* ctx) { add_pages(ctx, 1); });
    EXPECT_NE(a.substr(a.find("/ID[")), b.substr(b.find("/ID[")));
}

TEST(Eof, UnwrittenIdBecomesANullObject) {
    folio_test::TempDir dir;
    std::string pdf = build([](DocContext* ctx) {
        add_pages(ctx, 1);
        // One page takes ids 1 to 4 and its node takes 5, so this unused id is 6. It must still
        // appear as an object, written as null.
        obj_new_id(ctx);  // taken, never written
    });
    auto p = parse(pdf);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.obj(6), "6 0 obj null endobj");
    EXPECT_EQ(pdf.find("-00000"), std::string::npos);
    folio_test::write_file(dir.file("n.pdf"), pdf);
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(dir.file("n.pdf"), &msg)) << msg;
}

TEST(Eof, DocumentWithoutPagesPointsAtItsEmptyNode) {
    folio_test::TempDir dir;
    std::string pdf = build([](DocContext*) {});
    auto p = parse(pdf);
    ASSERT_TRUE(p.ok) << p.error;
    // Even a document without pages has a page tree root, so the catalog's /Pages always has
    // something to point at.
    long pages = number_after(catalog_of(p), "/Pages ");
    ASSERT_GT(pages, 0);
    EXPECT_NE(p.obj(pages).find("/Count 0 /Kids[]"), std::string::npos) << p.obj(pages);
    folio_test::write_file(dir.file("e.pdf"), pdf);
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(dir.file("e.pdf"), &msg)) << msg;
}

TEST(Eof, PageTreeShapes) {
    const struct { int pages; const char* shape; } cases[] = {
        {1, "1"},
        {10, "10"},
        {11, "(10,1)"},
        {25, "(10,10,5)"},
        {100, "(10,10,10,10,10,10,10,10,10,10)"},
        {101, "((10,10,10,10,10,10,10,10,10,10),1)"},
        {1000, "((10,10,10,10,10,10,10,10,10,10),(10,10,10,10,10,10,10,10,10,10),"
               "(10,10,10,10,10,10,10,10,10,10),(10,10,10,10,10,10,10,10,10,10),"
               "(10,10,10,10,10,10,10,10,10,10),(10,10,10,10,10,10,10,10,10,10),"
               "(10,10,10,10,10,10,10,10,10,10),(10,10,10,10,10,10,10,10,10,10),"
               "(10,10,10,10,10,10,10,10,10,10),(10,10,10,10,10,10,10,10,10,10))"},
        {1001, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pages);
        std::string pdf = build([&](DocContext* ctx) { add_pages(ctx, c.pages); });
        auto p = parse(pdf);
        ASSERT_TRUE(p.ok) << p.error;
        long root = number_after(catalog_of(p), "/Pages ");
        int pages = 0;
        // A parent of -1 marks the root, which must carry no /Parent entry.
        std::string s = shape(p, root, -1, &pages);
        EXPECT_EQ(pages, c.pages);
        if (c.shape) {
            EXPECT_EQ(s, c.shape);
        } else {
            // A node holds at most ten kids. So 1001 pages need a root over the full 1000-page
            // subtree plus one more for the last page.
            EXPECT_EQ(refs_after(p.obj(root), "/Kids").size(), 2u);  // 1000 and 1
        }
    }
}

TEST(Eof, CatalogEntries) {
    struct Case {
        const char* name;
        int pages;
        std::function<void(DocContext*)> set;
        // The present text must appear in the catalog and the absent text must not. A null entry
        // skips that check.
        const char* present;
        const char* absent;
    };
    // Page ids of a new file: page n is object 1 + 4 (n - 1) while every
    // page takes four ids (page, stream, length, resources) and the first
    // group node comes fifth.
    const Case cases[] = {
        {"retain, page 1: no action", 3, [](DocContext*) {}, nullptr, "/OpenAction"},
        {"fit page", 3, [](DocContext* c) { c->open_action = 1; }, "/OpenAction[1 0 R /Fit] ", nullptr},
        {"fit width", 3, [](DocContext* c) { c->open_action = 2; }, "/OpenAction[1 0 R /FitH] ", nullptr},
        {"fit height", 3, [](DocContext* c) { c->open_action = 3; }, "/OpenAction[1 0 R /FitV 0] ", nullptr},
        {"fit bbox", 3, [](DocContext* c) { c->open_action = 4; }, "/OpenAction[1 0 R /FitB] ", nullptr},
        {"retain, page 2", 3, [](DocContext* c) { c->open_action_page = 2; }, "/OpenAction[6 0 R /Fit] ", nullptr},
        {"page out of range shows page 1", 3, [](DocContext* c) { c->open_action = 1; c->open_action_page = 9; },
         "/OpenAction[1 0 R /Fit] ", nullptr},
        {"page below 1 shows page 1", 3, [](DocContext* c) { c->open_action = 2; c->open_action_page = -4; },
         "/OpenAction[1 0 R /FitH] ", nullptr},
        {"no pages: no action", 0, [](DocContext* c) { c->open_action = 1; }, nullptr, "/OpenAction"},
        {"mode none", 1, [](DocContext* c) { c->open_mode = 1; }, "/PageMode /UseNone ", nullptr},
        {"mode outlines", 1, [](DocContext* c) { c->open_mode = 2; }, "/PageMode /UseOutlines ", nullptr},
        {"mode thumbs", 1, [](DocContext* c) { c->open_mode = 3; }, "/PageMode /UseThumbs ", nullptr},
        {"mode full screen", 1, [](DocContext* c) { c->open_mode = 4; }, "/PageMode /FullScreen ", nullptr},
        {"mode unset", 1, [](DocContext*) {}, nullptr, "/PageMode"},
        {"viewer bits", 1, [](DocContext* c) { c->viewer_prefs = 0x1000 | 0x8000 | 0x20000; },
         "/ViewerPreferences <</HideToolbar true /FitWindow true /DisplayDocTitle true >> ", nullptr},
        {"viewer other bits", 1, [](DocContext* c) { c->viewer_prefs = 1; },
         "/ViewerPreferences <</DisplayDocTitle true >> ", nullptr},
        {"base uri", 1, [](DocContext* c) { c->base_uri = util_strdup(c, "http://x.org/(a)"); },
         "/URI<</Base (http://x.org/\\(a\\))>> ", nullptr},
    };
    folio_test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pdf = build([&](DocContext* ctx) {
            add_pages(ctx, c.pages);
            c.set(ctx);
        });
        auto p = parse(pdf);
        ASSERT_TRUE(p.ok) << p.error;
        std::string cat = catalog_of(p);
        EXPECT_NE(cat.find("/Type /Catalog "), std::string::npos);
        if (c.present) {
            EXPECT_NE(cat.find(c.present), std::string::npos) << cat;
        }
        if (c.absent) {
            EXPECT_EQ(cat.find(c.absent), std::string::npos) << cat;
        }
        folio_test::write_file(dir.file("c.pdf"), pdf);
        std::string msg;
        // Every case must also pass qpdf's structural check, not only the text match.
        EXPECT_TRUE(folio_test::qpdf_check(dir.file("c.pdf"), &msg)) << msg;
    }
}

TEST(Eof, ReservedCatalogIdIsUsed) {
    std::string pdf = build([](DocContext* ctx) {
        // Reserving the id before any page makes the catalog object 1. Without this the catalog
        // would take a number after the pages.
        ctx->catalog_id = obj_new_id(ctx);
        add_pages(ctx, 1);
    });
    auto p = parse(pdf);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(number_after(p.trailer, "/Root "), 1);
    EXPECT_NE(p.obj(1).find("/Type /Catalog"), std::string::npos);
}

// The end of a file opened for rewriting, with the source's fields filled in
// by hand as the reader would leave them.
TEST(Eof, RewrittenFileEnd) {
    DocContext* ctx = doc_new();
    ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
    ReaderFields& rd = ctx->rd;
    ctx->mode = JOB_MODE_REWRITE;
    // With base 20 the new page's objects are numbered from 21, which is why the update lists the
    // block "21 5" and the trailer's /Size is 26.
    ctx->number_base = 20;
    rd.catalog_number = 1;
    rd.catalog_text = util_strdup(ctx, "1 0 obj <</Type/Catalog/Pages 2 0 R/PageMode/UseThumbs/OpenAction[3 0 R/XYZ 0 0 0]>> endobj ");
    rd.root_number = 2;
    rd.root_text = util_strdup(ctx, "2 0 obj <</Type/Pages/Count 1/Kids[3 0 R]>> endobj ");
    rd.page_count = 1;
    rd.info_number = 4;
    ctx->info_id = 4;
    rd.xref_offset = 1234;
    std::strcpy(rd.id1, "00112233445566778899AABBCCDDEEFF");
    rd.id1_literal = 0;
    ctx->open_mode = 4;
    ctx->open_action = 1;
    ctx->open_action_page = 2;  // the new page
    ctx->viewer_prefs = 0x10000;
    size_t start = 0;
    out_take_buffer(ctx, &start);  // the source's bytes would precede the update
    add_pages(ctx, 1);
    doc_close(ctx);
    size_t n = 0;
    const uint8_t* bytes = out_take_buffer(ctx, &n);
    std::string s(reinterpret_cast<const char*>(bytes), n);
    doc_delete(ctx);

    // The source's catalog is written again with its /PageMode and /OpenAction replaced by the
    // context's settings. Mode 4 gives /FullScreen, action 1 on page 2 gives the new page 21 with
    // /Fit, and bit 0x10000 gives /CenterWindow.
    EXPECT_NE(s.find("1 0 obj <</Type/Catalog/Pages 2 0 R/PageMode /FullScreen "
                     "/OpenAction[21 0 R /Fit] /ViewerPreferences <</CenterWindow true >> >> endobj "),
              std::string::npos) << s;
    // New subtree: node 24 under the source's root.
    EXPECT_NE(s.find("24 0 obj  <</Type /Pages /Count 1 /Parent 2 0 R /Kids[21 0 R ]>> endobj "),
              std::string::npos) << s;
    // The source's root gains the new subtree as a kid, and its /Count rises from 1 to 2.
    EXPECT_NE(s.find("2 0 obj <</Type/Pages/Count 2 /Kids[3 0 R 24 0 R ]>> endobj "), std::string::npos) << s;
    EXPECT_NE(s.find("4 0 obj  <<"), std::string::npos);
    EXPECT_NE(s.find("xref\r0 1\r0000000000 65535 f\r\r1 1\r"), std::string::npos);
    EXPECT_NE(s.find("\r\r2 1\r"), std::string::npos);
    EXPECT_NE(s.find("\r\r4 1\r"), std::string::npos);
    EXPECT_NE(s.find("\r\r21 5\r"), std::string::npos);
    // /Prev chains this update to the source's cross-reference at 1234. The first /ID element is
    // carried over from the source unchanged.
    EXPECT_NE(s.find("trailer <</Size 26 /Info 4 0 R /Root 1 0 R /Prev 1234 "
                     "/ID[<00112233445566778899AABBCCDDEEFF><"),
              std::string::npos) << s;
    EXPECT_NE(s.find(">] >> \rstartxref\r\r"), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - 7), "%%EOF\r\n");
}

TEST(Eof, CatalogPagesRewrite) {
    const struct { const char* in; const char* out; } cases[] = {
        {"1 0 obj <</Type/Catalog/Pages 2 0 R/Outlines 5 0 R>> endobj ",
         "1 0 obj <</Type/Catalog/Pages 30 0 R /Outlines 5 0 R>> endobj "},
        {"1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj ", "1 0 obj <</Type/Catalog/Pages 30 0 R >> endobj "},
        {"1 0 obj <</Type/Catalog>> endobj ", "1 0 obj <</Type/Catalog>> endobj "},
    };
    // The number after /Pages is replaced by the new root's number, 30, with a space added after
    // "R". A catalog without /Pages is copied unchanged.
    for (const auto& c : cases) {
        DocContext* ctx = doc_new();
        ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
        ctx->rd.catalog_text = util_strdup(ctx, c.in);
        size_t n = 0;
        out_take_buffer(ctx, &n);
        doc_rewrite_catalog_pages(ctx, 30);
        const uint8_t* b = out_take_buffer(ctx, &n);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), n), c.out);
        // Source mode stops the close from writing a file end after the text under test.
        ctx->mode = JOB_MODE_SOURCE;  // nothing more to write
        doc_close(ctx);
        doc_delete(ctx);
    }
}

TEST(Eof, UpdateCrossReference) {
    DocContext* ctx = doc_new();
    ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
    ctx->number_base = 9;
    ctx->rd.info_number = 3;
    ctx->rd.catalog_number = 1;
    ctx->rd.xref_offset = 500;
    // obj_begin gives id 1, but with base 9 it is written and listed as object 10. It sits at
    // offset 15, just after the fifteen-byte header.
    int32_t id = obj_begin(ctx, 0);
    out_puts(ctx, "null endobj ");
    ASSERT_EQ(id, 1);
    size_t n = 0;
    out_take_buffer(ctx, &n);
    std::memset(ctx->crypt.file_id, 0xAB, 16);
    std::memset(ctx->crypt.file_id2, 0x01, 16);
    // The first two offsets become the entries of the source's info object 3 and catalog 1, in
    // that order, as the expected head shows.
    doc_write_update_xref(ctx, 700, 800, 900);
    const uint8_t* b = out_take_buffer(ctx, &n);
    std::string s(reinterpret_cast<const char*>(b), n);
    // The first element is the source's; the second a fresh digest (never
    // the source's second element), as every update writes it.
    const std::string head = "xref\r0 1\r0000000000 65535 f\r\r"
                             "3 1\r0000000700 00000 n\r\r"
                             "1 1\r0000000800 00000 n\r\r"
                             "10 1\r0000000015 00000 n\r\r"
                             "trailer <</Size 11 /Info 3 0 R /Root 1 0 R /Prev 500 "
                             "/ID[<ABABABABABABABABABABABABABABABAB><";
    ASSERT_EQ(s.substr(0, head.size()), head);
    // After the head come the second element's 32 hex digits and the six closing bytes ">] >> ",
    // and nothing else.
    ASSERT_EQ(s.size(), head.size() + 32 + 6);
    EXPECT_EQ(s.substr(head.size() + 32), ">] >> ");
    const std::string second = s.substr(head.size(), 32);
    EXPECT_EQ(second.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(second, "01010101010101010101010101010101");
    ctx->mode = JOB_MODE_SOURCE;
    doc_close(ctx);
    doc_delete(ctx);
}

}  // namespace
