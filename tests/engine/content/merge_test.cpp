// Merging the used colour spaces and the page's annotations into the raw
// text of a page of an existing file: the end of each dictionary or array is
// found with its nesting, never at a ">>" or "]" inside a string or a nested
// value; referenced objects are read from the source and written again.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/content/annot.h"
#include "engine/content/color.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/reader_fields.h"
#include "support/test_support.h"

namespace {

std::string take(DocContext* ctx, char* block) {
    std::string s = block ? block : "<null>";
    doc_free(ctx, block);
    return s;
}

// A document over a small source file whose objects 7 (a colour-space
// dictionary) and 9 (an annotation array) can be read.
class Merge : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string file =
            "%PDF-1.4\n7 0 obj\n<< /CSA (x>>) /CSB [/Pattern] >>\nendobj\n9 0 obj\n[ 4 0 R (]) 5 0 R ]\nendobj\n";
        folio_test::write_file(dir.file("src.pdf"), file);
        ctx = doc_new_default();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(doc_open_file(ctx, nullptr), 1);  // in memory
        ctx->mode = JOB_MODE_REWRITE;               // over an existing file: a source object table
        reader_fields_reset(ctx);
        ctx->file = std::fopen(dir.file("src.pdf").c_str(), "rb");
        ASSERT_NE(ctx->file, nullptr);
        ctx->seek = doc_file_seek;
        ctx->read = doc_file_read;
        ctx->rd.file_size = static_cast<int64_t>(file.size());
        ctx->rd.obj_offsets[7] = 9;
        ctx->rd.obj_offsets[9] = static_cast<int64_t>(file.find("9 0 obj"));
        const ColorValue gray{CS_DEVICE_GRAY, {0.5f, 0, 0, 0}};
        ASSERT_EQ(color_space_add(ctx, CS_SPOT, "S", &gray), 0);
        prefix = ctx->prefix_letters;
        entry = "/CS" + prefix + "0 " + std::to_string(content_record(ctx)->spaces[0].object) + " 0 R ";
    }
    void TearDown() override {
        if (!ctx) return;
        if (ctx->file) std::fclose(ctx->file);
        ctx->file = nullptr;
        doc_delete(ctx);
    }
    void use_space() { content_record(ctx)->spaces[0].used = 1; }
    std::string written() {
        size_t length = 0;
        const uint8_t* bytes = out_take_buffer(ctx, &length);
        return std::string(reinterpret_cast<const char*>(bytes), length);
    }
    // The reference of the page's only annotation after a merge.
    std::string annot_ref() { return std::to_string(content_record(ctx)->annots->object) + " 0 R"; }

    folio_test::TempDir dir;
    DocContext* ctx = nullptr;
    std::string prefix;
    std::string entry;
};

TEST_F(Merge, ColorSpacesIntoInlineOrMissingDictionaries) {
    struct Case {
        const char* text;
        std::string want;   // "@" stands for the entry
    } cases[] = {
        {"<< /Font << /F1 5 0 R >> >>", "<</ColorSpace << @ >>  /Font << /F1 5 0 R >> >>"},
        {"<< /ColorSpace << /X (a>>b) /Y << /Z 1 >> >> /Font 3 0 R >>",
         "<< /ColorSpace << /X (a>>b) /Y << /Z 1 >> @>> /Font 3 0 R >>"},
        {"<< /ColorSpaceX 1 /T (/ColorSpace) >>", "<</ColorSpace << @ >>  /ColorSpaceX 1 /T (/ColorSpace) >>"},
        {"<< /Font << /F1 5 0 R >>", "<null>"},   // never closes
        {"[ 1 2 ]", "<null>"},
        {"<< /ColorSpace /DeviceRGB >>", "<null>"},
    };
    for (const Case& c : cases) {
        use_space();
        std::string want = c.want;
        if (size_t at = want.find('@'); at != std::string::npos) want.replace(at, 1, entry);
        EXPECT_EQ(take(ctx, color_merge_space_resources(ctx, c.text)), want) << c.text;
    }
}

TEST_F(Merge, NothingUsedLeavesTheTextAlone) {
    content_record(ctx)->spaces[0].used = 0;
    EXPECT_EQ(take(ctx, color_merge_space_resources(ctx, "<< /A 1 >>")), "<< /A 1 >>");
    EXPECT_EQ(take(ctx, color_insert_space_refs(ctx, "<< /A 1 >>")), "<< /A 1 >>");
}

TEST_F(Merge, ReferencedColorSpaceDictionaryIsWrittenAgain) {
    use_space();
    const int64_t before = out_tell(ctx);
    EXPECT_EQ(take(ctx, color_merge_space_resources(ctx, "<< /ColorSpace 7 0 R >>")), "<< /ColorSpace 7 0 R >>");
    EXPECT_EQ(ctx->rd.obj_offsets[7], before + 1);
    EXPECT_EQ(ctx->rd.rewritten[0], 7);
    EXPECT_NE(written().find(" 7 0 obj\n<< /CSA (x>>) /CSB [/Pattern] " + entry + ">>\nendobj "), std::string::npos);
    // An object that cannot be read refuses the merge.
    use_space();
    EXPECT_EQ(take(ctx, color_merge_space_resources(ctx, "<< /ColorSpace 8 0 R >>")), "<null>");
}

TEST_F(Merge, InsertSpaceRefsBeforeTheRealEnd) {
    use_space();
    EXPECT_EQ(take(ctx, color_insert_space_refs(ctx, "<< /A << /B (>>) >> >> trailing")),
              "<< /A << /B (>>) >> " + entry + ">> trailing");
}

TEST_F(Merge, AnnotationsIntoPageTexts) {
    struct Case {
        const char* text;
        const char* want;   // "@" stands for the annotation's reference
    } cases[] = {
        {"<< /Type /Page /T (>>) >>", "<< /Type /Page /T (>>)  /Annots [ @ ] >>"},
        {"<< /Annots [ 4 0 R (]) [1] ] /Type /Page >>", "<< /Annots [ 4 0 R (]) [1]  @ ] /Type /Page >>"},
        {"<< /Annots 9 0 R /Type /Page >>", "<< /Annots [ 4 0 R (]) 5 0 R  @ ]  /Type /Page >>"},
        {"<< /Annots 8 0 R >>", "<null>"},   // unknown object
        {"<< /Annots 7 0 R >>", "<null>"},   // not an array
        {"<< /Annots /X >>", "<null>"},
        {"<< /Type /Page", "<null>"},
    };
    ASSERT_EQ(link_add_uri(ctx, 0, 0, 1, 1, "u"), 1);
    for (const Case& c : cases) {
        const std::string got = take(ctx, annot_merge_into_page(ctx, c.text));
        std::string want = c.want;
        if (size_t at = want.find('@'); at != std::string::npos) want.replace(at, 1, annot_ref());
        EXPECT_EQ(got, want) << c.text;
    }
}

TEST_F(Merge, NoAnnotationsLeaveThePageAlone) {
    EXPECT_EQ(take(ctx, annot_merge_into_page(ctx, "<< /Type /Page >>")), "<< /Type /Page >>");
}

}  // namespace
