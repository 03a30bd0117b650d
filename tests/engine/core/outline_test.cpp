// The bookmark tree: links, counts, destinations and the catalog entries.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/doc.h"
#include "engine/core/outline.h"
#include "support/test_support.h"
#include "writer_test_util.h"

using writer_test::build;
using writer_test::number_after;
using writer_test::parse;

namespace {

// Index -> object number of each entry, read from the table before closing.
struct Tree {
    writer_test::Parsed p;
    // Filled from the entry table at indices 0 through count, so three added entries give four
    // ids; it stays empty when no entry was added, and then item() must not be called.
    std::vector<long> ids;  // ids[0] root
    std::string catalog;
    const std::string& item(int i) const { return p.obj(ids[i]); }
};

// The ids have to be copied inside the build callback while the context is still alive; after that
// the output is parsed and the catalog is found through /Root in the trailer.
Tree make(const std::function<void(DocContext*, std::vector<int32_t>&)>& body) {
    Tree t;
    std::vector<int32_t> idx;
    std::string pdf = build([&](DocContext* ctx) {
        body(ctx, idx);
        if (ctx->outlines.entries)
            for (int32_t i = 0; i <= ctx->outlines.count; ++i) t.ids.push_back(ctx->outlines.entries[i].id);
    });
    // A failed parse is recorded without stopping the test, so the catalog lookup still runs and
    // the error message is shown.
    t.p = parse(pdf);
    EXPECT_TRUE(t.p.ok) << t.p.error;
    t.catalog = t.p.obj(number_after(t.p.trailer, "/Root "));
    return t;
}

// Matches the form the writer uses for indirect references, with generation 0.
std::string ref(long n) { return std::to_string(n) + " 0 R"; }

TEST(Outline, ThreeTopLevelEntries) {
    Tree t = make([](DocContext* ctx, std::vector<int32_t>&) {
        doc_begin_page(ctx, 100, 100);
        // Parent 0 puts the entry directly under the root, and the returned index counts up from 1
        // in the order entries are added.
        EXPECT_EQ(outline_add(ctx, "one", 0, 1), 1);
        EXPECT_EQ(outline_add(ctx, "two", 0, 1), 2);
        EXPECT_EQ(outline_add(ctx, "three", 0, 1), 3);
        doc_end_page(ctx);
    });
    ASSERT_EQ(t.ids.size(), 4u);
    EXPECT_NE(t.catalog.find("/Outlines " + ref(t.ids[0]) + " "), std::string::npos);
    EXPECT_NE(t.catalog.find("/PageMode /UseOutlines "), std::string::npos);
    EXPECT_NE(t.item(0).find("/Count 3 /First " + ref(t.ids[1]) + " /Last " + ref(t.ids[3]) + " "),
              std::string::npos) << t.item(0);
    EXPECT_EQ(t.item(1).find("/Prev"), std::string::npos);
    // The two spaces after each reference are part of the exact byte layout being matched, so any
    // change to the writer's spacing makes these finds fail.
    EXPECT_NE(t.item(2).find("/Prev " + ref(t.ids[1]) + "  /Next " + ref(t.ids[3]) + "  "), std::string::npos)
        << t.item(2);
    EXPECT_EQ(t.item(3).find("/Next"), std::string::npos);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_NE(t.item(i).find("/Parent " + ref(t.ids[0]) + "  "), std::string::npos);
        EXPECT_EQ(t.item(i).find("/Count"), std::string::npos);
    }
    EXPECT_NE(t.item(2).find("/Title(two) "), std::string::npos);
}

TEST(Outline, CountsFollowOpenAndClosedEntries) {
    Tree t = make([](DocContext* ctx, std::vector<int32_t>&) {
        doc_begin_page(ctx, 100, 100);
        // The fourth argument 0 adds the entry closed, and its index is then used as the parent of
        // the next two entries.
        int32_t closed = outline_add(ctx, "closed", 0, 0);   // 1
        outline_add(ctx, "c1", closed, 1);                   // 2
        outline_add(ctx, "c2", closed, 1);                   // 3
        int32_t open = outline_add(ctx, "open", 0, 1);       // 4
        int32_t child = outline_add(ctx, "child", open, 1);  // 5
        outline_add(ctx, "grandchild", child, 1);            // 6
        doc_end_page(ctx);
    });
    ASSERT_EQ(t.ids.size(), 7u);
    EXPECT_NE(t.item(0).find("/Count 2 "), std::string::npos) << t.item(0);  // direct entries only
    // A closed entry writes its two children as a negative count.
    EXPECT_NE(t.item(1).find("/Count -2  "), std::string::npos) << t.item(1);
    EXPECT_NE(t.item(1).find("/First " + ref(t.ids[2]) + "  /Last " + ref(t.ids[3]) + "  "), std::string::npos);
    // The open entry counts its child and its grandchild, 2 in total, because the child is open as
    // well.
    EXPECT_NE(t.item(4).find("/Count 2  "), std::string::npos) << t.item(4);
    EXPECT_NE(t.item(5).find("/Count 1  "), std::string::npos) << t.item(5);
    EXPECT_NE(t.item(6).find("/Parent " + ref(t.ids[5])), std::string::npos);
}

TEST(Outline, DestinationByKindAndPage) {
    // Each bookmark_dest value is paired with the exact text expected after the page reference,
    // and the tails are matched byte for byte.
    const struct { uint8_t kind; const char* tail; } kinds[] = {
        {0, " /XYZ null null 0] "}, {1, " /Fit] "}, {2, " /FitH 2000] "}, {3, " /FitV 0] "}, {4, " /FitB]  "},
    };
    for (const auto& k : kinds) {
        Tree t = make([&](DocContext* ctx, std::vector<int32_t>&) {
            ctx->bookmark_dest = k.kind;
            writer_test::add_pages(ctx, 1);
            doc_begin_page(ctx, 100, 100);  // page 2 is object 6
            outline_add(ctx, "x", 0, 1);
            doc_end_page(ctx);
        });
        EXPECT_NE(t.item(1).find(std::string("/Dest[6 0 R") + k.tail), std::string::npos) << t.item(1);
    }
    // An unknown kind writes no destination; an entry made before any page
    // points at page 1.
    Tree none = make([](DocContext* ctx, std::vector<int32_t>&) {
        // 9 is outside the kinds 0 to 4 listed above.
        ctx->bookmark_dest = 9;
        outline_add(ctx, "x", 0, 1);
        writer_test::add_pages(ctx, 1);
    });
    EXPECT_EQ(none.item(1).find("/Dest"), std::string::npos);
    Tree early = make([](DocContext* ctx, std::vector<int32_t>&) {
        outline_add(ctx, "before pages", 0, 1);
        writer_test::add_pages(ctx, 2);
    });
    // Page 1 is the first /Kids reference of the page tree that the catalog's /Pages points to.
    long page1 = writer_test::refs_after(early.p.obj(number_after(early.catalog, "/Pages ")), "/Kids")[0];
    EXPECT_NE(early.item(1).find("/Dest[" + ref(page1) + " /XYZ"), std::string::npos) << early.item(1);
}

TEST(Outline, RefusedEntries) {
    // The document is driven directly, without build, so that each raw return value of outline_add
    // can be checked.
    DocContext* ctx = doc_new();
    ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
    doc_begin_page(ctx, 100, 100);
    EXPECT_EQ(outline_add(ctx, nullptr, 0, 1), 0);
    // A parent index must name an entry that already exists.
    EXPECT_EQ(outline_add(ctx, "x", 1, 1), 0);   // no entry 1 yet
    EXPECT_EQ(outline_add(ctx, "x", -1, 1), 0);
    EXPECT_EQ(outline_add(ctx, "", 0, 1), 1);    // an empty title is fine
    // Only entry 1, the empty title, exists at this point, so parent 2 is refused.
    EXPECT_EQ(outline_add(ctx, "y", 2, 1), 0);
    EXPECT_EQ(outline_add(nullptr, "y", 0, 1), 0);
    doc_end_page(ctx);
    doc_close(ctx);
    doc_delete(ctx);
}

TEST(Outline, ExistingOpenModeIsKept) {
    Tree t = make([](DocContext* ctx, std::vector<int32_t>&) {
        // The open mode is set before any entry is added, and the catalog keeps /FullScreen
        // instead of switching to /UseOutlines.
        ctx->open_mode = 4;
        writer_test::add_pages(ctx, 1);
        outline_add(ctx, "x", 0, 1);
    });
    EXPECT_NE(t.catalog.find("/PageMode /FullScreen "), std::string::npos);
}

TEST(Outline, ManyEntriesGrowTheTable) {
    folio_test::TempDir dir;
    std::string pdf = build([](DocContext* ctx) {
        writer_test::add_pages(ctx, 3);
        int32_t parent = 0;
        for (int i = 0; i < 600; ++i) {
            // Every seventh entry goes to the top level and becomes the parent of the next six.
            // The open flag follows i % 2, so entries with an even i are closed.
            int32_t idx = outline_add(ctx, ("entry " + std::to_string(i)).c_str(), i % 7 == 0 ? 0 : parent, i % 2);
            // Indices stay consecutive through all 600 entries while the table grows.
            ASSERT_EQ(idx, i + 1);
            if (i % 7 == 0) parent = idx;
        }
    });
    auto p = parse(pdf);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_NE(pdf.find("(entry 599)"), std::string::npos);
    // The file is written to disk so that qpdf_check can check its structure as well as the test's
    // own parser.
    folio_test::write_file(dir.file("o.pdf"), pdf);
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(dir.file("o.pdf"), &msg)) << msg;
}

}  // namespace
