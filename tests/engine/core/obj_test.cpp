// Object ids, page objects, content streams and page-tree groups.
#include <gtest/gtest.h>
#include <zlib.h>

#include <clocale>
#include <functional>
#include <limits>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "support/test_support.h"
#include "writer_test_util.h"

using writer_test::build;
using writer_test::number_after;
using writer_test::parse;
using writer_test::refs_after;

namespace {

TEST(Obj, FirstPageTakesIdsOneToFive) {
    std::string pdf = build([](DocContext* ctx) {
        // The width 595.5 comes back in /MediaBox as 595.500000, with six decimals.
        doc_begin_page(ctx, 595.5f, 842);
        doc_end_page(ctx);
    });
    auto p = parse(pdf);
    ASSERT_TRUE(p.ok) << p.error;
    // Page 1, content 2, its length 3, group node 4, resources 5.
    EXPECT_EQ(p.obj(1),
              "1 0 obj  <</Parent 4     0 R /MediaBox[0 0 595.500000 842.000000] /Type /Page "
              "/Contents[2 0 R ] /Resources 5 0 R >> endobj");
    // With no data, the stream holds nothing between "stream\r\n" and "\rendstream", and its
    // length object 3 holds 0.
    EXPECT_EQ(p.obj(2), "2 0 obj  <</Length 3 0 R >>  stream\r\n\rendstream endobj");
    EXPECT_EQ(p.obj(3), "3 0 obj 0 endobj");
    EXPECT_EQ(p.obj(5), "5 0 obj  <</ProcSet[/PDF ] >> endobj");
    EXPECT_NE(p.obj(4).find("/Type /Pages"), std::string::npos);
}

TEST(Obj, StreamLengthCountsTheDataWithAndWithoutCompression) {
    const std::string data = "\n0 0 m 100 100 l S\n";  // a leading LF must survive
    // Level 0 writes the data as given; level 6 compresses it with /FlateDecode.
    for (int level : {0, 6}) {
        SCOPED_TRACE(level);
        std::string pdf = build(
            [&](DocContext* ctx) {
                doc_begin_page(ctx, 200, 200);
                out_puts(ctx, data.c_str());
                doc_end_page(ctx);
            },
            level);
        auto p = parse(pdf);
        ASSERT_TRUE(p.ok) << p.error;
        const std::string& stream = p.obj(2);
        EXPECT_EQ(stream.find("/Filter /FlateDecode") != std::string::npos, level != 0);
        size_t start = stream.find(" stream\r\n");
        ASSERT_NE(start, std::string::npos);
        // 9 is the length of " stream\r\n", so start lands on the first data byte.
        start += 9;
        size_t stop = stream.find("\rendstream");
        // substr(8) skips "3 0 obj ", the eight bytes before the number in the length object.
        long length = std::stol(p.obj(3).substr(8));
        // The length counts the bytes up to, but not including, the CR before endstream; the
        // data's leading LF is counted too.
        ASSERT_EQ(static_cast<long>(stop - start), length);
        std::string body = stream.substr(start, stop - start);
        if (level == 0) {
            EXPECT_EQ(body, data);
        } else {
            // 256 bytes is room enough for the 19-byte data; uncompress sets n to the size it
            // actually wrote.
            std::string inflated(256, '\0');
            uLongf n = inflated.size();
            ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &n,
                                 reinterpret_cast<const Bytef*>(body.data()), body.size()),
                      Z_OK);
            EXPECT_EQ(inflated.substr(0, n), data);
        }
    }
}

TEST(Obj, PageEntriesByPageState) {
    struct Case {
        const char* name;
        std::function<void(DocContext*)> set;
        const char* present;   // expected in the page object
        const char* absent;    // must not appear
    };
    // boxes[0..3] are the crop box and boxes[12..15] the art box. The inverted crop box is written
    // as given, a rotation of 45 gives no /Rotate at all, and the thumbnail id is 4 because the
    // page, its content and its length took ids 1 to 3.
    const Case cases[] = {
        {"no boxes", [](DocContext*) {}, "/MediaBox[0 0 300.000000 400.000000] ", "/CropBox"},
        {"crop box", [](DocContext* c) { c->boxes[0] = 10; c->boxes[1] = 20; c->boxes[2] = 290; c->boxes[3] = 380.25f; },
         "/CropBox[10.000000 20.000000 290.000000 380.250000] ", "/BleedBox"},
        {"inverted crop box still written", [](DocContext* c) { c->boxes[0] = 50; c->boxes[2] = 40; c->boxes[3] = 1; },
         "/CropBox[50.000000 0.000000 40.000000 1.000000] ", nullptr},
        {"art box", [](DocContext* c) { c->boxes[12] = 1; c->boxes[13] = 1; c->boxes[14] = 2; c->boxes[15] = 2; },
         "/ArtBox[1.000000 1.000000 2.000000 2.000000] ", "/TrimBox"},
        {"rotate 90", [](DocContext* c) { c->page_defaults.rotation = 90; }, "/Rotate 90 ", nullptr},
        {"rotate 270", [](DocContext* c) { c->page_defaults.rotation = 270; }, "/Rotate 270 ", nullptr},
        {"rotate 45 ignored", [](DocContext* c) { c->page_defaults.rotation = 45; }, "/Type /Page /Contents", "/Rotate"},
        {"duration", [](DocContext* c) { c->duration = 2.5f; }, "/Dur 2.500000 ", nullptr},
        {"thumbnail", [](DocContext* c) { c->thumbnail = obj_new_id(c); }, "/Thumb 4 0 R ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pdf = build([&](DocContext* ctx) {
            doc_begin_page(ctx, 300, 400);
            c.set(ctx);
            doc_end_page(ctx);
        });
        auto p = parse(pdf);
        ASSERT_TRUE(p.ok) << p.error;
        const std::string& page = p.obj(1);
        EXPECT_NE(page.find(c.present), std::string::npos) << page;
        if (c.absent) {
            EXPECT_EQ(page.find(c.absent), std::string::npos) << page;
        }
    }
}

TEST(Obj, ProcSetNamesFollowTheBits) {
    // The names follow /PDF in the order ImageB (1), ImageC (2), ImageI (4), Text (8), and are
    // checked in object 5, the page's resources.
    const struct { uint32_t bits; const char* text; } cases[] = {
        {0, "/ProcSet[/PDF ] "},
        {8, "/ProcSet[/PDF /Text] "},
        {1 | 4, "/ProcSet[/PDF /ImageB/ImageI] "},
        {15, "/ProcSet[/PDF /ImageB/ImageC/ImageI/Text] "},
    };
    for (const auto& c : cases) {
        std::string pdf = build([&](DocContext* ctx) {
            doc_begin_page(ctx, 100, 100);
            // The bits are set between the begin and the end of the page, so doc_end_page must
            // read them when it writes the resources.
            ctx->procset = c.bits;
            doc_end_page(ctx);
        });
        EXPECT_NE(parse(pdf).obj(5).find(c.text), std::string::npos) << c.text;
    }
}

TEST(Obj, TenPagesShareAParentAndTheEleventhGetsANewOne) {
    std::string pdf = build([](DocContext* ctx) { writer_test::add_pages(ctx, 11); });
    auto p = parse(pdf);
    ASSERT_TRUE(p.ok) << p.error;
    // This goes from the trailer's /Root to the catalog, then from its /Pages to the root node,
    // whose /Kids are the group nodes.
    long root = number_after(p.obj(number_after(p.trailer, "/Root ")), "/Pages ");
    std::vector<long> groups = refs_after(p.obj(root), "/Kids");
    ASSERT_EQ(groups.size(), 2u);
    // The first group holds ten pages and the second holds the eleventh alone, and each page's
    // /Parent names its own group.
    std::vector<long> first = refs_after(p.obj(groups[0]), "/Kids");
    ASSERT_EQ(first.size(), 10u);
    for (long page : first) EXPECT_EQ(number_after(p.obj(page), "/Parent "), groups[0]);
    std::vector<long> second = refs_after(p.obj(groups[1]), "/Kids");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(number_after(p.obj(second[0]), "/Parent "), groups[1]);
}

TEST(Obj, SeveralContentStreamsAreListedInOrder) {
    std::string pdf = build([](DocContext* ctx) {
        doc_begin_page(ctx, 100, 100);
        for (int i = 0; i < 70; ++i) {  // more than the initial 64 slots
            doc_end_contents(ctx);
            doc_begin_contents(ctx);
        }
        doc_end_page(ctx);
    });
    auto p = parse(pdf);
    ASSERT_TRUE(p.ok) << p.error;
    std::vector<long> contents = refs_after(p.obj(1), "/Contents");
    ASSERT_EQ(contents.size(), 71u);
    // Each content stream takes two ids, its own and its length's, so the i-th has id 2 + 2i: 2,
    // 4, 6 and so on up to 142.
    for (size_t i = 0; i < contents.size(); ++i) EXPECT_EQ(contents[i], 2 + 2 * static_cast<long>(i));
}

TEST(Obj, NumbersIgnoreACommaDecimalLocale) {
    // Locale names differ between systems, so the first one setlocale accepts is used.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"};
    std::string old = std::setlocale(LC_NUMERIC, nullptr);
    const char* set = nullptr;
    for (const char* n : names)
        if (std::setlocale(LC_NUMERIC, n)) { set = n; break; }
    if (!set) GTEST_SKIP() << "no comma-decimal locale installed";
    std::string pdf = build([](DocContext* ctx) {
        doc_begin_page(ctx, 595.5f, 842.25f);
        ctx->duration = 1.5f;
        doc_end_page(ctx);
    });
    // The old locale comes back before parsing, so only the writing runs under the comma locale.
    std::setlocale(LC_NUMERIC, old.c_str());
    auto parsed = parse(pdf);
    const std::string& page = parsed.obj(1);
    // The decimal point stays a dot even though the locale would print a comma.
    EXPECT_NE(page.find("/MediaBox[0 0 595.500000 842.250000] "), std::string::npos) << page;
    EXPECT_NE(page.find("/Dur 1.500000 "), std::string::npos) << page;
}

TEST(Obj, IdsGrowPastTheInitialTable) {
    DocContext* ctx = doc_new();
    ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
    int32_t last = 0;
    // Ids start at 1, so the 5000th call returns 5000, and its offset is -1 because nothing was
    // written for it.
    for (int i = 0; i < 5000; ++i) last = obj_new_id(ctx);
    EXPECT_EQ(last, 5000);
    EXPECT_EQ(ctx->obj_offsets[5000], -1);
    doc_close(ctx);
    doc_delete(ctx);
}

TEST(Obj, EntriesIgnoreABadContext) {
    // A value-initialized context and a null pointer are both refused: obj_new_id and obj_begin
    // give 0, and the other calls must return without crashing.
    DocContext fake{};
    EXPECT_EQ(obj_new_id(&fake), 0);
    EXPECT_EQ(obj_begin(nullptr, 0), 0);
    doc_begin_page(nullptr, 100, 100);
    doc_end_page(&fake);
    doc_queue_object(nullptr, 1, "x", 1);
}

}  // namespace

namespace {

// Calls that would write a malformed object are refused: nothing is written
// and the page in progress (if any) stays intact, so the file that follows
// passes qpdf and holds exactly the pages that were completed.
TEST(ObjRefusals, BeginPageThatWouldWriteAMalformedObject) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::function<int(DocContext*)> call;  // made after one completed page
        int pages;                             // pages of the finished file
    } cases[] = {
        {"second page while one is open",
         [](DocContext* c) {
             doc_begin_page(c, 200, 200);
             out_puts(c, "0 0 m 10 10 l S\n");
             // The second begin is refused, so the open page stays open and takes both drawings.
             // This case ends with two pages: the one begun before it and this one.
             int r = doc_begin_page(c, 300, 300);
             out_puts(c, "1 1 m 5 5 l S\n");  // still goes into the open page
             doc_end_page(c);
             return r;
         },
         2},
        {"infinite width", [inf](DocContext* c) { return doc_begin_page(c, inf, 200); }, 1},
        {"infinite height", [inf](DocContext* c) { return doc_begin_page(c, 200, -inf); }, 1},
        {"NaN width", [nan](DocContext* c) { return doc_begin_page(c, nan, 200); }, 1},
        {"NaN height", [nan](DocContext* c) { return doc_begin_page(c, 200, nan); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folio_test::TempDir dir;
        const std::string path = dir.file("o.pdf");
        DocContext* ctx = doc_new_file(path.c_str());
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(doc_begin_page(ctx, 100, 100), 1);
        doc_end_page(ctx);
        // The last id and the output position taken before the call show afterwards whether a
        // refused call took an id or wrote a byte.
        const int32_t last_id = ctx->last_id;
        const int64_t written = out_tell(ctx);
        EXPECT_EQ(c.call(ctx), 0);
        // The one case that leaves a page open writes bytes on purpose, so only the other cases
        // are checked for no change.
        if (c.pages == 1) {
            // Refused outright: no id taken, no byte written, scope unchanged.
            EXPECT_EQ(ctx->last_id, last_id);
            EXPECT_EQ(out_tell(ctx), written);
            EXPECT_EQ(doc_scope(ctx), DOC_SCOPE_DOCUMENT);
        }
        EXPECT_EQ(doc_close_delete(ctx), 1);
        std::string message;
        EXPECT_TRUE(folio_test::qpdf_check(path, &message)) << message;
        EXPECT_EQ(folio_test::qpdf_npages(path), c.pages);
        std::string bytes = folio_test::read_file(path);
        // Neither "nan" nor "inf" may appear anywhere in the file, so no non-finite size reached
        // its text.
        EXPECT_EQ(bytes.find("nan"), std::string::npos);
        EXPECT_EQ(bytes.find("inf"), std::string::npos);
    }
}

TEST(ObjRefusals, UsualSizesStillBegin) {
    std::string pdf = build([](DocContext* ctx) {
        EXPECT_EQ(doc_begin_page(ctx, 594, 792), 1);
        doc_end_page(ctx);
        // Out of the usual range: warned about, not refused.
        EXPECT_EQ(doc_begin_page(ctx, 2, 20000), 1);
        doc_end_page(ctx);
    });
    auto p = parse(pdf);
    ASSERT_TRUE(p.ok) << p.error;
    // The page tree's count includes both pages, the one outside the usual range among them.
    EXPECT_NE(pdf.find("/Count 2"), std::string::npos);
}

}  // namespace
