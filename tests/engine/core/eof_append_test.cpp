// The guarded update of existing files and the generations the update
// lists: nothing reaches the user's file before the close, and a failed
// update never leaves its bytes behind in it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/eof.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/out_append.h"
#include "engine/core/reader_fields.h"
#include "support/test_support.h"

using folio_test::TempDir;
using folio_test::read_file;
using folio_test::write_file;

namespace {

const std::string kOriginal = "%PDF-1.4\nthe user's bytes\n%%EOF\n";

// An in-memory document that stands for a source of `path`: its record
// names the file and its length, and its write callback is the guarded
// append.
DocContext* update_of(const std::string& path) {
    // Each step that can fail returns null, so callers assert on the result rather than on a
    // half-built context.
    DocContext* ctx = doc_new();
    if (doc_open_file(ctx, nullptr) != 1) return nullptr;
    size_t n = 0;
    out_take_buffer(ctx, &n);  // the header of the in-memory document is not part of the update
    ctx->rd.input_name = util_strdup(ctx, path.c_str());
    // The stat taken here is what out_append_note_source records. The failure cases below rely on
    // the finish comparing the file against this record: one where the file grew, and one where it
    // was swapped for another file.
    struct stat st {};
    stat(path.c_str(), &st);
    ctx->rd.file_size = st.st_size;
    out_append_note_source(ctx, &st);
    if (out_append_attach(ctx) != 1) return nullptr;
    return ctx;
}

void finish_quietly(DocContext* ctx) {
    ctx->mode = JOB_MODE_SOURCE;  // no end of file of its own
    doc_close(ctx);
    doc_delete(ctx);
}

// Counts the writes still allowed through. Once it reaches zero, flaky_write reports zero bytes
// written. For example, 1 lets the first flush reach the private copy and makes the second fail.
int g_fail_after = 0;
size_t flaky_write(DocContext* ctx, const void* bytes, size_t n) {
    if (g_fail_after <= 0) return 0;
    --g_fail_after;
    return out_append_write(ctx, bytes, n);
}

TEST(EofAppend, CompleteUpdateIsAppendedAndSynced) {
    TempDir dir;
    const std::string path = dir.file("f.pdf");
    write_file(path, kOriginal);
    DocContext* ctx = update_of(path);
    ASSERT_NE(ctx, nullptr);
    // The private copy is created by the first flush, not by the attach. So an update that writes
    // nothing never touches the folder.
    EXPECT_EQ(out_append_original_length(ctx), -1) << "nothing opened before the first byte";
    out_puts(ctx, "update one ");
    out_flush(ctx);
    EXPECT_EQ(out_append_original_length(ctx), static_cast<int64_t>(kOriginal.size()));
    EXPECT_EQ(read_file(path), kOriginal) << "the update waits in the private copy";
    out_puts(ctx, "update two");
    // The finish moves the private copy's bytes onto the end of the user's file and detaches the
    // write callback, as the next check shows.
    EXPECT_EQ(out_append_finish(ctx), 1);
    EXPECT_EQ(ctx->write, nullptr);
    EXPECT_EQ(read_file(path), kOriginal + "update one update two");
    finish_quietly(ctx);
}

TEST(EofAppend, FailuresCutTheFileBack) {
    TempDir dir;
    const std::string path = dir.file("f.pdf");
    struct Case {
        const char* name;
        void (*act)(DocContext*, const std::string&);
        std::string expected_after;  // what the file holds at the end
    } cases[] = {
        {"second write fails",
         [](DocContext* ctx, const std::string&) {
             // One write succeeds and the second flush gets a short count, so the whole update
             // must be dropped, including the first write.
             g_fail_after = 1;
             ctx->write = flaky_write;
             out_puts(ctx, "first ");
             out_flush(ctx);
             out_puts(ctx, "second");
             out_flush(ctx);
         },
         kOriginal},
        {"output failed before the end",
         [](DocContext* ctx, const std::string&) {
             out_puts(ctx, "written ");
             out_flush(ctx);
             // Marking the output failed by hand stands for an error met earlier. The finish must
             // refuse even though every byte so far reached the copy.
             ctx->out->failed = 1;
         },
         kOriginal},
        {"file grew since it was read",
         [](DocContext* ctx, const std::string& p) {
             // Someone else appended after update_of recorded the length. Their bytes stay and
             // none of this update's are added.
             write_file(p, kOriginal + "someone else");
             out_puts(ctx, "mine");
         },
         kOriginal + "someone else"},
        {"file replaced under its name",
         [](DocContext* ctx, const std::string& p) {
             // The renamed file has the same bytes and length as the original. Only what stat
             // recorded beyond the length can tell the two files apart.
             std::string other = p + ".other";
             write_file(other, kOriginal);
             ASSERT_EQ(std::rename(other.c_str(), p.c_str()), 0);
             out_puts(ctx, "mine");
         },
         kOriginal},
    };
    for (const Case& c : cases) {
        // Each case starts from the original bytes, because the grown-file case leaves extra bytes
        // behind.
        write_file(path, kOriginal);
        DocContext* ctx = update_of(path);
        ASSERT_NE(ctx, nullptr) << c.name;
        c.act(ctx, path);
        EXPECT_EQ(out_append_finish(ctx), -1) << c.name;
        EXPECT_EQ(out_failed(ctx), 1) << c.name;
        EXPECT_EQ(read_file(path), c.expected_after) << c.name;
        finish_quietly(ctx);
    }
}

TEST(EofAppend, AbandonedUpdateIsCutBackAndUntouchedFileStays) {
    TempDir dir;
    const std::string path = dir.file("f.pdf");
    write_file(path, kOriginal);
    DocContext* ctx = update_of(path);
    ASSERT_NE(ctx, nullptr);
    out_puts(ctx, "half an update");
    out_flush(ctx);
    EXPECT_EQ(read_file(path), kOriginal) << "nothing reaches the file before the close";
    // Deleting without out_append_finish abandons the update, so the private copy must be removed
    // as well.
    doc_delete(ctx);  // never finished
    EXPECT_EQ(read_file(path), kOriginal);
    EXPECT_EQ(folio_test::folder_names(dir.path()), std::vector<std::string>{"f.pdf"}) << "the copy is gone";

    // An update that wrote nothing opens nothing and succeeds.
    ctx = update_of(path);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(out_append_finish(ctx), 1);
    finish_quietly(ctx);
    EXPECT_EQ(read_file(path), kOriginal);

    // A document without a file name has nothing to guard.
    DocContext* bare = doc_new();
    // Zero means there is nothing to guard, which is not the -1 of a failed update.
    EXPECT_EQ(out_append_attach(bare), 0);
    EXPECT_EQ(out_append_attach(nullptr), 0);
    EXPECT_EQ(out_append_write(bare, "x", 1), 0u);
    doc_delete(bare);
}

TEST(EofAppend, UpdateListsRewrittenObjectsWithTheirGenerations) {
    DocContext* ctx = doc_new();
    ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
    ctx->mode = JOB_MODE_REWRITE;
    reader_fields_reset(ctx);
    // With base 9 the numbers passed to reader_record_object are the source's own and are not
    // shifted.
    ctx->number_base = 9;
    ctx->rd.file_size = 100;
    ctx->rd.catalog_number = 1;
    size_t n = 0;
    out_take_buffer(ctx, &n);
    reader_record_object(ctx, 7, 200, 3, 1);   // rewritten, generation 3
    reader_record_object(ctx, 8, 300, 0, 1);   // rewritten, generation 0
    doc_write_update_xref(ctx, 0, 0, 900);
    const uint8_t* b = out_take_buffer(ctx, &n);
    std::string s(reinterpret_cast<const char*>(b), n);
    // Each rewritten object gets its own one-entry subsection, with its generation in five digits:
    // generation 3 is written as 00003.
    EXPECT_NE(s.find("7 1\r0000000200 00003 n\r\r"), std::string::npos) << s;
    EXPECT_NE(s.find("8 1\r0000000300 00000 n\r\r"), std::string::npos) << s;
    ctx->mode = JOB_MODE_SOURCE;
    doc_close(ctx);
    doc_delete(ctx);
}

}  // namespace
