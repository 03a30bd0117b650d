// Files stamped in place the way a user runs it, with another program
// changing the file while the update is being appended: the update is
// reported as failed and the file is left as the other program left it
// (never grown back with zeros, never holding the update's later bytes).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "engine/core/doc.h"
#include "engine/core/eof.h"
#include "engine/core/out.h"
#include "engine/core/out_append.h"
#include "engine/reader/job.h"
#include "engine/reader/rewrite.h"
#include "support/test_support.h"

using folio_test::TempDir;
using folio_test::read_file;
using folio_test::write_file;

namespace {

const std::string kPdf = std::string(FOLIO_FIXTURES) + "/pdf/";

// What the other program does to the file after the update's first write.
struct Change {
    const char* what;
    int64_t cut;               // truncate to this many bytes of the original (-1: no truncation)
    const char* appended;      // then append this text (null: nothing)
};

// The state shared with the write callback below.
struct Interference {
    std::string path;
    Change change{};
    int writes = 0;
};
Interference g_other;

void interfere()
{
    const Change& c = g_other.change;
    if (c.cut >= 0) {
        ASSERT_EQ(::truncate(g_other.path.c_str(), static_cast<off_t>(c.cut)), 0);
    }
    if (c.appended) {
        std::string now = read_file(g_other.path);
        write_file(g_other.path, now + c.appended);
    }
}

// Appends through the guarded append, and lets the other program act right
// after the first write reached the file.
size_t write_then_interfere(DocContext* ctx, const void* bytes, size_t n)
{
    size_t done = out_append_write(ctx, bytes, n);
    if (++g_other.writes == 1) interfere();
    return done;
}

// Fills the open overlay page with a square (enough bytes for several
// writes when repeated on every page).
void draw_square(DocContext* ctx)
{
    const float w = ctx->page_width, h = ctx->page_height;
    out_printf(ctx, "0 0 0 rg %f %f %f %f re f ", ctx->page_defaults.page_box_left + w * 0.4f,
               ctx->page_defaults.page_box_bottom + h * 0.4f, w * 0.2f, h * 0.2f);
}

const Change kChanges[] = {
    {"truncated to nothing", 0, nullptr},
    {"truncated to its first kilobyte", 1024, nullptr},
    {"truncated to its first kilobyte and written again", 1024, "% a new tail written by another program\n"},
};

}  // namespace

TEST(RewriteUser, AFileTruncatedWhileTheUpdateIsWrittenIsReportedAndLeftAsTheOtherProgramLeftIt)
{
    const std::string original = read_file(kPdf + "gs_pages.pdf");
    ASSERT_GT(original.size(), 2048u);
    for (const Change& c : kChanges) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        g_other = Interference{dir.file("stamped.pdf"), c, 0};
        write_file(g_other.path, original);
        DocContext* ctx = reader_new_for_rewrite(g_other.path.c_str());
        ASSERT_NE(ctx, nullptr);
        ctx->write = write_then_interfere;
        for (int page = 0; page < 3; ++page) {
            ASSERT_EQ(reader_begin_page_overlay(ctx, page), 1);
            draw_square(ctx);
            ASSERT_EQ(reader_end_page_overlay(ctx, page), 1);
            out_flush(ctx);
        }
        EXPECT_EQ(doc_close(ctx), -1);
        doc_delete(ctx);
        EXPECT_GE(g_other.writes, 2) << "the update went on after the change";
        std::string left = original.substr(0, static_cast<size_t>(c.cut));
        if (c.appended) left += c.appended;
        EXPECT_TRUE(read_file(g_other.path) == left) << read_file(g_other.path).size() << " bytes";
    }
}

TEST(RewriteUser, AFileGrownByAnotherProgramAfterTheFirstWriteIsReportedAndKeepsTheOtherBytes)
{
    const std::string original = read_file(kPdf + "gs_pages.pdf");
    TempDir dir;
    g_other = Interference{dir.file("stamped.pdf"), Change{"grown", -1, "% appended by another program\n"}, 0};
    write_file(g_other.path, original);
    DocContext* ctx = reader_new_for_rewrite(g_other.path.c_str());
    ASSERT_NE(ctx, nullptr);
    ctx->write = write_then_interfere;
    for (int page = 0; page < 3; ++page) {
        ASSERT_EQ(reader_begin_page_overlay(ctx, page), 1);
        draw_square(ctx);
        ASSERT_EQ(reader_end_page_overlay(ctx, page), 1);
        out_flush(ctx);
    }
    EXPECT_EQ(doc_close(ctx), -1);
    doc_delete(ctx);
    // The bytes written before the other program's stay (they cannot be cut
    // without cutting its bytes); nothing of the update follows them.
    const std::string now = read_file(g_other.path);
    EXPECT_EQ(now.compare(0, original.size(), original), 0);
    const std::string tail = "% appended by another program\n";
    ASSERT_GE(now.size(), tail.size());
    EXPECT_EQ(now.substr(now.size() - tail.size()), tail);
}

// A file the user may read but not write is refused when it is opened for
// rewriting, before anything is drawn, and is left as it was.  Run as an
// unprivileged user: in a child process that gives up root when the tests
// run as root (root may write any file).
TEST(RewriteUser, AFileThatCannotBeWrittenIsRefusedAtOpen)
{
    TempDir dir;
    const std::string original = read_file(kPdf + "gs_pages.pdf");
    const std::string path = dir.file("read-only.pdf");
    write_file(path, original);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        DocContext* ctx = reader_new_for_rewrite(path.c_str());
        const int refused = ctx == nullptr;
        if (ctx) doc_delete(ctx);
        const int job = job_open_for_rewrite(path.c_str());
        ::_exit(refused && job == JOB_OPEN_FAILED ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not become an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "opened for rewriting although it cannot be written";
    EXPECT_EQ(read_file(path), original);
}
