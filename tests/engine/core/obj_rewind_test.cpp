// Taking back a page copied through the foreign-object entries: the
// output's bytes, ids, offsets, page list and page-tree groups return to the
// mark, in memory and in a file whose bytes were already written out; where
// the bytes cannot be taken back, the ids stay taken and become null objects.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "support/test_support.h"

using namespace folio_test;

namespace {

// A page with a content stream of `data`, written as page import writes
// one; its page id.
int32_t foreign_page(DocContext* ctx, const std::string& data) {
    const int32_t page = obj_new_id(ctx), content = obj_new_id(ctx);
    obj_begin_foreign(ctx, content);
    out_puts(ctx, (std::to_string(content) + " 0 obj << /Length " + std::to_string(data.size()) + " >> stream\r\n")
                      .c_str());
    out_write(ctx, data.data(), data.size());
    out_puts(ctx, "\rendstream endobj ");
    const int32_t parent = doc_page_tree_node_next(ctx);
    obj_begin_foreign(ctx, page);
    out_puts(ctx, (std::to_string(page) + " 0 obj << /Type /Page /MediaBox [0 0 200 200] /Contents " +
                   std::to_string(content) + " 0 R /Parent " + std::to_string(parent) + " 0 R >> endobj ")
                      .c_str());
    doc_append_page(ctx, page);
    return page;
}

std::string take(DocContext* ctx) {
    size_t n = 0;
    const uint8_t* b = out_take_buffer(ctx, &n);
    return std::string(reinterpret_cast<const char*>(b), n);
}

TEST(ObjRewind, APageTakenBackLeavesTheOutputAsAtTheMark) {
    enum Kind { kMemory, kFile, kMemoryTaken };
    struct Case {
        const char* what;
        Kind kind;
        int exact;   // what doc_rewind gives
    } cases[] = {
        {"in memory", kMemory, 1},
        {"a file the page's bytes already reached", kFile, 1},
        {"in memory, the page's bytes taken by the caller", kMemoryTaken, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("out.pdf");
        DocContext* ctx = c.kind == kFile ? doc_new_file(path.c_str()) : doc_new();
        ASSERT_NE(ctx, nullptr);
        if (c.kind != kFile) {
            ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
        }
        out_flush_when_full(ctx);
        std::string bytes;

        EXPECT_EQ(foreign_page(ctx, "% first page"), 1);   // ids 1, 2; node 3
        DocMark mark;
        doc_mark(ctx, &mark);
        // A page whose large stream goes out before the page is taken back.
        const std::string filler = "% taken back " + std::string(200000, 'x');
        EXPECT_EQ(foreign_page(ctx, filler), 4);
        EXPECT_EQ(ctx->page_count, 2);
        if (c.kind == kMemoryTaken) bytes += take(ctx);
        EXPECT_EQ(doc_rewind(ctx, &mark), c.exact);
        EXPECT_EQ(ctx->page_count, 1);
        EXPECT_EQ(ctx->pages_in_group, 1);
        EXPECT_EQ(ctx->last_id, c.exact ? 3 : 5);
        EXPECT_EQ(ctx->obj_offsets[3], -1);   // the node is written at the close
        if (c.exact) {
            EXPECT_EQ(out_tell(ctx), mark.position);
        }
        // Numbering goes on from the mark, or past the ids the page took.
        EXPECT_EQ(foreign_page(ctx, "% second page"), c.exact ? 4 : 6);
        EXPECT_EQ(doc_close(ctx), 1);
        if (c.kind == kFile) {
            doc_delete(ctx);
            bytes = read_file(path);
        } else {
            bytes += take(ctx);
            doc_delete(ctx);
            write_file(path, bytes);
        }
        std::string msg;
        EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
        EXPECT_EQ(qpdf_npages(path), 2);
        EXPECT_EQ(bytes.find("% taken back") != std::string::npos, !c.exact);
        if (!c.exact) {
            // The ids the page took are null objects; nothing refers to them.
            EXPECT_NE(bytes.find("4 0 obj null endobj"), std::string::npos);
            EXPECT_NE(bytes.find("5 0 obj null endobj"), std::string::npos);
        }
    }
}

}  // namespace
