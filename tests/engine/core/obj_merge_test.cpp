// Tests of the resource-merging helpers for pages of existing files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/reader_fields.h"
#include "support/test_support.h"

using namespace folio_test;

namespace {

// Copies the block into a string and frees it with doc_free, so no case needs its own cleanup; a
// null block becomes "<null>", which fails the comparison instead of crashing it.
std::string take(DocContext* ctx, char* block) {
    std::string s = block ? block : "<null>";
    doc_free(ctx, block);
    return s;
}

TEST(ObjMerge, ProcSetArray) {
    DocContext* ctx = doc_new_default();
    ASSERT_NE(ctx, nullptr);
    // Bit 1 adds /ImageB, 2 adds /ImageC, 4 adds /ImageI and 8 adds /Text. Names already in the
    // array are not added again, new ones go before its closing bracket, and text after the
    // bracket is kept.
    struct Case { uint32_t bits; const char* text; const char* want; } cases[] = {
        {8, "[/PDF]", "[/PDF/Text]"},
        {1 | 8, "[/PDF /Text]", "[/PDF /Text/ImageB]"},
        {15, "[/PDF ] x", "[/PDF /ImageB/ImageC/ImageI/Text] x"},
        {0, "[/PDF]", "[/PDF]"},
        {8, "/PDF", "/PDF/Text"},  // no array: the names are appended
    };
    for (const Case& c : cases) {
        // obj_merge_procset takes the names to add from ctx->procset, so each case sets it first.
        ctx->procset = c.bits;
        EXPECT_EQ(take(ctx, obj_merge_procset(ctx, c.text)), c.want) << c.text;
    }
    doc_delete(ctx);
}

TEST(ObjMerge, ResourceDictionaries) {
    DocContext* ctx = doc_new_default();
    ASSERT_NE(ctx, nullptr);
    // This asks for /Text and /ImageC. A dictionary without /ProcSet gets a whole array put first,
    // a bare name becomes an array, and /ProcSetX is not taken for /ProcSet.
    ctx->procset = 8 | 2;
    struct Case { const char* text; const char* want; } cases[] = {
        {"<< /Font << /F1 5 0 R >> >>", "<</ProcSet[/PDF /ImageC/Text]  /Font << /F1 5 0 R >> >>"},
        {"<< /ProcSet [/PDF /Text] >>", "<< /ProcSet [/PDF /Text/ImageC] >>"},
        {"<< /ProcSet /PDF >>", "<< /ProcSet [/PDF/ImageC/Text ]  >>"},
        {"<< /ProcSetX 1 >>", "<</ProcSet[/PDF /ImageC/Text]  /ProcSetX 1 >>"},
    };
    for (const Case& c : cases) EXPECT_EQ(take(ctx, obj_merge_resources(ctx, c.text)), c.want) << c.text;
    doc_delete(ctx);
}

TEST(ObjMerge, ResolveKeyValue) {
    TempDir dir;
    const std::string file = "%PDF-1.4\n7 0 obj\n[/PDF /ImageB]\nendobj\n";
    write_file(dir.file("src.pdf"), file);
    DocContext* ctx = doc_new_default();
    ASSERT_NE(ctx, nullptr);
    ctx->mode = JOB_MODE_REWRITE;  // a document over an existing file
    reader_fields_reset(ctx);
    ctx->file = std::fopen(dir.file("src.pdf").c_str(), "rb");
    ASSERT_NE(ctx->file, nullptr);
    ctx->seek = doc_file_seek;
    ctx->read = doc_file_read;
    ctx->rd.file_size = static_cast<int64_t>(file.size());
    // Object 7 starts at byte 9, just past "%PDF-1.4\n", so an indirect reference to it can be
    // read back from the file.
    ctx->rd.obj_offsets[7] = 9;

    // The value is cut at its balanced end, and an indirect reference yields the whole referred
    // object. The search gives 0 for an id with no offset, for a key met only after endobj, for a
    // longer key, and for brackets still open at endobj.
    struct Case { const char* text; const char* key; int found; const char* want; } cases[] = {
        {"3 0 obj << /Resources << /Font << /F1 1 0 R >> >> >> endobj", "/Resources", 1,
         "<< /Font << /F1 1 0 R >> >>"},
        {"3 0 obj << /MediaBox [0 0 [1] 2] >> endobj", "/MediaBox", 1, "[0 0 [1] 2]"},
        {"3 0 obj << /ProcSet 7 0 R >> endobj", "/ProcSet", 1, "7 0 obj\n[/PDF /ImageB]\nendobj"},
        {"3 0 obj << /ProcSet 8 0 R >> endobj", "/ProcSet", 0, ""},            // unknown object
        {"3 0 obj << >> endobj 4 0 obj << /Resources 1 >> endobj", "/Resources", 0, ""},  // next object
        {"3 0 obj << /ResourcesX 1 >> endobj", "/Resources", 0, ""},
        {"3 0 obj << /Resources << /A << /B 1 >> endobj 4 0 obj >> endobj", "/Resources", 0, ""},  // unbalanced
    };
    for (const Case& c : cases) {
        char* out = nullptr;
        // out is read only when the key was found.
        EXPECT_EQ(obj_resolve_key_value(ctx, c.text, &out, c.key), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(take(ctx, out), c.want) << c.text;
        }
    }

    // An indirect /ProcSet array is written again with the names added and
    // becomes a rewritten object at its new offset.
    ctx->procset = 8;
    const int64_t before = out_tell(ctx);
    EXPECT_EQ(take(ctx, obj_merge_resources(ctx, "<< /ProcSet 7 0 R >>")), "<< /ProcSet 7 0 R >>");
    // The new copy begins one byte past the old end of the output; the written text has a space
    // before "7 0 obj".
    EXPECT_EQ(ctx->rd.obj_offsets[7], before + 1);
    // The rewritten list ends in -1, so 7 is its only entry.
    EXPECT_EQ(ctx->rd.rewritten[0], 7);
    EXPECT_EQ(ctx->rd.rewritten[1], -1);
    size_t length = 0;
    const uint8_t* bytes = out_take_buffer(ctx, &length);
    std::string written(reinterpret_cast<const char*>(bytes), length);
    EXPECT_NE(written.find(" 7 0 obj\n[/PDF /ImageB/Text]\nendobj"), std::string::npos) << written;

    std::fclose(ctx->file);
    ctx->file = nullptr;
    reader_fields_free(ctx);  // set up by hand above, outside an open document
    doc_delete(ctx);
}

}  // namespace
