// A new output file whose process is killed while it is written, when it
// is complete but not yet named, and when it has its temporary name: the
// file the user named stays as it was (or absent), and where the folder
// takes unnamed files nothing else is left beside it.  Where it does not
// (forced here), the named temporary of before is used and still gives a
// whole file.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "platform/unnamed_file.h"
#include "support/test_support.h"
#include "tests/engine/core/update_kill_util.h"

using folio_test::TempDir;
using update_kill::Kind;
using update_kill::KillPoint;

namespace {

constexpr int kPages = 400;

// Writes the document; every page's drawing is long enough that the output
// reaches the file in several writes.  0 when closed whole.
int write_output(const std::string& path, bool force_named, const KillPoint& p) {
    plat_unnamed_force_named(force_named ? 1 : 0);
    update_kill::arm_stages(p);
    DocContext* ctx = doc_new_file(path.c_str());
    if (!ctx) return 2;
    ctx->flush_mode = DOC_FLUSH_HEAVY;
    update_kill::arm(ctx, p);
    std::string drawing;
    for (int i = 0; i < 60; ++i) drawing += std::to_string(i) + " 0 m 100 " + std::to_string(i) + " l S\n";
    for (int i = 0; i < kPages; ++i) {
        doc_begin_page(ctx, 595, 842);
        out_puts(ctx, drawing.c_str());
        doc_end_page(ctx);
    }
    update_kill::before_close(p);
    const int closed = doc_close(ctx);
    doc_delete(ctx);
    return closed == 1 ? 0 : 1;
}

}  // namespace

TEST(DocOutputKill, AKilledWriteLeavesOnlyWhatWasThere) {
    if (!folio_test::have_program("qpdf")) GTEST_SKIP();
    TempDir dir;
    const bool unnamed_possible = update_kill::unnamed_files_possible(dir.path());
    const std::string path = dir.file("out.pdf");
    const std::string before = "what the user had";
    for (const bool force_named : {false, true}) {
        SCOPED_TRACE(force_named ? "named temporary" : "unnamed temporary");
        // Once through, for the writes and the whole file.
        ASSERT_EQ(update_kill::run_child([&] { return write_output(path, force_named, KillPoint{}); }, KillPoint{}), 0);
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
        EXPECT_EQ(folio_test::qpdf_npages(path), kPages);
        EXPECT_EQ(folio_test::folder_names(dir.path()), std::vector<std::string>{"out.pdf"});
        // The writes are counted in this process too.
        ASSERT_EQ(write_output(path, force_named, KillPoint{}), 0);
        const long writes = update_kill::g_writes;
        ASSERT_GE(writes, 3) << "the output is written in several pieces";
        const KillPoint points[] = {
            {"at the first write", Kind::AtWrite, 1},
            {"in the middle of the writes", Kind::AtWrite, writes / 2},
            {"at the last write", Kind::AtWrite, writes},
            {"before the close", Kind::BeforeClose},
            {"named, before the rename", Kind::AtStage, 0, "named"},
        };
        for (const bool existed : {false, true}) {
            for (const KillPoint& p : points) {
                SCOPED_TRACE(std::string(p.name) + (existed ? ", over a file" : ", new file"));
                ::unlink(path.c_str());
                if (existed) folio_test::write_file(path, before);
                const int ended = update_kill::run_child([&] { return write_output(path, force_named, p); }, p);
                EXPECT_EQ(ended, p.kind == Kind::AtStage && force_named ? 0 : -SIGKILL);
                if (ended == 0) continue;  // the named road has no naming step to stop at
                // Only a kill between the naming and the rename may leave the
                // temporary, unless the folder takes no unnamed files.
                const bool stray_allowed = force_named || !unnamed_possible || p.kind == Kind::AtStage;
                EXPECT_EQ(update_kill::wrong_after_kill(dir.path(), {}, "out.pdf", existed, before, stray_allowed), "");
            }
        }
        ::unlink(path.c_str());
    }
    plat_unnamed_force_named(0);
}
