// A file stamped through the job interface (opened for rewriting) whose
// process is killed, runs into its file-size limit or a full file system, or
// whose file is changed by another program meanwhile: afterwards the file is
// byte for byte what was read or the complete update, and it opens in qpdf,
// pdfinfo and the engine with its page count.  Files that an update could
// not replace whole are refused at the open, with the reason.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/out.h"
#include "engine/core/out_append.h"
#include "engine/reader/driver.h"
#include "engine/reader/job.h"
#include "engine/reader/rewrite.h"
#include "support/test_support.h"
#include "tests/engine/core/update_kill_util.h"

using folio_test::TempDir;
using folio_test::UpdateLeft;
using folio_test::read_file;
using folio_test::write_file;
using update_kill::Kind;
using update_kill::KillPoint;

namespace {

constexpr int kPages = 300;

const std::string& big_source() {
    static const std::string pdf = folio_test::many_pages_pdf(kPages);
    return pdf;
}

void draw_square(DocContext* ctx) {
    const float w = ctx->page_width, h = ctx->page_height;
    out_printf(ctx, "0 0 1 rg %f %f %f %f re f ", ctx->page_defaults.page_box_left + w * 0.4f,
               ctx->page_defaults.page_box_bottom + h * 0.4f, w * 0.2f, h * 0.2f);
}

// Stamps every page of the file through the job interface and runs the
// job (which closes it).  0 written, 1 the run reported a failure, 2 the
// open was refused, 3 an overlay was refused.
int stamp_all(const std::string& path, const KillPoint& p, std::string* refusal = nullptr) {
    update_kill::arm_stages(p);
    const int h = job_open_for_rewrite(path.c_str());
    if (h <= 0) {
        if (refusal && job_open_failure_detail()) *refusal = job_open_failure_detail();
        return 2;
    }
    DocContext* ctx = job_handle_lookup(h);
    update_kill::arm(ctx, p);
    for (int page = 0; page < ctx->rd.page_count; ++page) {
        if (reader_begin_page_overlay(ctx, page) != 1) return 3;
        draw_square(ctx);
        if (reader_end_page_overlay(ctx, page) != 1) return 3;
    }
    update_kill::before_close(p);
    JobRunReport report;
    job_run_report(h, &report);
    return report.failures == 0 ? 0 : 1;
}

bool have_checkers() {
    return folio_test::have_program("qpdf") && folio_test::have_program("pdfinfo");
}

}  // namespace

TEST(RewriteCrash, AKillAtAnyMomentLeavesTheOriginalOrTheCompleteUpdate) {
    if (!have_checkers()) GTEST_SKIP();
    TempDir dir;
    const std::string path = dir.file("stamped.pdf");
    update_kill::expect_kills_leave_a_whole_file(
        dir, "stamped.pdf", big_source(), kPages, [&](const KillPoint& p) { return stamp_all(path, p); },
        [](const std::string& f) { return job_probe_page_count(f.c_str(), nullptr); }, 4);
}

// A process whose file-size limit the update would pass is not ended by
// SIGXFSZ: the open is refused (the file alone passes the limit) or the
// close fails, and the file keeps its bytes.
TEST(RewriteCrash, TheFileSizeLimitEndsInAReportedFailure) {
    TempDir dir;
    const std::string path = dir.file("limited.pdf");
    const std::string& original = big_source();
    struct Case {
        const char* name;
        long long limit;       // bytes
        int result;            // what stamp_all returns
        const char* refusal;   // the reason of a refused open
    } cases[] = {
        {"the file itself passes the limit", static_cast<long long>(original.size()) - 100, 2,
         "the file is larger than the file-size limit"},
        {"the update passes the limit", static_cast<long long>(original.size()) + 2000, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, original);
        TempDir said;
        const std::string note = said.file("refusal");
        const int ended = update_kill::run_child(
            [&] {
                struct rlimit lim {static_cast<rlim_t>(c.limit), static_cast<rlim_t>(c.limit)};
                if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 100;
                std::string refusal;
                const int r = stamp_all(path, KillPoint{}, &refusal);
                struct rlimit none {RLIM_INFINITY, RLIM_INFINITY};
                ::setrlimit(RLIMIT_FSIZE, &none);  // lowering the hard limit of a child is for good: root only
                write_file(note, refusal);
                return r;
            },
            KillPoint{});
        EXPECT_EQ(ended, c.result) << "a negative value is the signal that ended the process";
        if (c.refusal && folio_test::file_exists(note)) {
            EXPECT_EQ(read_file(note), c.refusal);
        }
        EXPECT_TRUE(read_file(path) == original);
        EXPECT_EQ(job_probe_page_count(path.c_str(), nullptr), kPages);
    }
}

// A real full file system: a small tmpfs in a mount namespace of a child
// (skipped where mounts are not allowed).  No room for the copy refuses
// the open; room for the copy but not the update fails the close.
TEST(RewriteCrash, AFullFileSystemEndsInAReportedFailure) {
    const std::string& original = big_source();
    const long long size = static_cast<long long>(original.size());
    struct Case {
        const char* name;
        long long tmpfs_bytes;
        int result;
    } cases[] = {
        {"no room for the copy", size + size / 2, 2},
        {"room for the copy, not for the update", 2 * size + 16384, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("full.pdf");
        const std::string kept = dir.file("after.pdf");
        const int ended = update_kill::run_child(
            [&] {
                if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                    return 100;
                const std::string mnt = dir.file("mnt");
                ::mkdir(mnt.c_str(), 0755);
                const std::string opts = "size=" + std::to_string(c.tmpfs_bytes);
                if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, opts.c_str()) != 0) return 100;
                const std::string inside = mnt + "/full.pdf";
                write_file(inside, original);
                if (read_file(inside) != original) return 101;
                const int r = stamp_all(inside, KillPoint{});
                write_file(kept, read_file(inside));  // what the full file system holds now
                return r;
            },
            KillPoint{});
        if (ended == 100) GTEST_SKIP() << "no tmpfs can be mounted here";
        EXPECT_EQ(ended, c.result);
        EXPECT_TRUE(read_file(kept) == original);
    }
}

// Files an update could not replace whole, refused at the open with the
// reason, and left as they were.  The cases that depend on permissions run
// as an unprivileged user in a child.
TEST(RewriteRefusal, FilesThatCannotBeReplacedWholeAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        void (*arrange)(const std::string& folder, const std::string& path);
        bool unprivileged;
        const char* reason;
    } cases[] = {
        {"another hard link",
         [](const std::string& folder, const std::string& path) {
             ASSERT_EQ(::link(path.c_str(), (folder + "/other-name.pdf").c_str()), 0);
         },
         false, "the file has more than one hard link"},
        {"a writable file in a folder that is not writable",
         [](const std::string& folder, const std::string& path) {
             ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
             ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
         },
         true, "the folder is not writable"},
        {"a file of another user, writable by all, in a shared folder",
         [](const std::string& folder, const std::string& path) {
             ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
             ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
         },
         true, "the file's owner or group cannot be kept"},
    };
    const std::string original = folio_test::many_pages_pdf(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unprivileged && ::geteuid() != 0) continue;  // needs root to make the case
        TempDir dir;
        const std::string folder = dir.file("folder");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        const std::string path = folder + "/refused.pdf";
        write_file(path, original);
        c.arrange(folder, path);
        const std::string note = dir.file("reason");
        write_file(note, "");
        ASSERT_EQ(::chmod(note.c_str(), 0666), 0);
        const int ended = update_kill::run_child(
            [&] {
                if (c.unprivileged && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 100;
                std::string refusal;
                const int r = stamp_all(path, KillPoint{}, &refusal);
                write_file(note, refusal);
                return r;
            },
            KillPoint{});
        EXPECT_EQ(ended, 2);
        EXPECT_EQ(read_file(note), c.reason);
        EXPECT_TRUE(read_file(path) == original);
        ::chmod(folder.c_str(), 0755);
    }
}

// Opened through a symbolic link: the file it names is updated, the link
// stays a link; the file keeps its owner, group, permission bits and
// extended attributes.
TEST(RewriteKeeps, OwnerPermissionsAttributesAndTheLink) {
    if (!folio_test::have_program("qpdf") || ::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    TempDir dir;
    const std::string real = dir.file("real.pdf"), link = dir.file("link.pdf");
    const std::string original = folio_test::many_pages_pdf(3);
    write_file(real, original);
    ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    const bool attributes = ::setxattr(real.c_str(), "user.folio.note", "kept", 4, 0) == 0;
    ASSERT_EQ(::symlink("real.pdf", link.c_str()), 0);

    ASSERT_EQ(stamp_all(link, KillPoint{}), 0);
    struct stat l {}, st {};
    ASSERT_EQ(::lstat(link.c_str(), &l), 0);
    EXPECT_TRUE(S_ISLNK(l.st_mode));
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    const std::string now = read_file(real);
    EXPECT_GT(now.size(), original.size());
    EXPECT_EQ(now.compare(0, original.size(), original), 0);
    EXPECT_TRUE(folio_test::qpdf_check(real));
    if (attributes) {
        char value[16] = {0};
        EXPECT_EQ(::getxattr(real.c_str(), "user.folio.note", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
    EXPECT_EQ(folio_test::folder_names(dir.path()), (std::vector<std::string>{"link.pdf", "real.pdf"}));
}

// Another program rewrites the file in place at the same length while it is
// being stamped (also putting its modification time back): the update is
// refused at the close and the other program's bytes stay.
TEST(RewriteCrash, AFileRewrittenInPlaceAtTheSameLengthIsNotReplaced) {
    const std::string original = folio_test::many_pages_pdf(3);
    for (bool restore_time : {false, true}) {
        SCOPED_TRACE(restore_time ? "modification time put back" : "new modification time");
        TempDir dir;
        const std::string path = dir.file("shared.pdf");
        write_file(path, original);
        const int h = job_open_for_rewrite(path.c_str());
        ASSERT_GT(h, 0);
        DocContext* ctx = job_handle_lookup(h);
        ASSERT_EQ(reader_begin_page_overlay(ctx, 0), 1);
        draw_square(ctx);
        ASSERT_EQ(reader_end_page_overlay(ctx, 0), 1);

        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        std::string theirs = original;
        const size_t at = theirs.find("line 0");
        ASSERT_NE(at, std::string::npos);
        theirs[at] = 'L';
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "L", 1, static_cast<off_t>(at)), 1);
        ::close(fd);
        if (restore_time) {
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        JobRunReport report;
        std::string detail;
        report.user = &detail;
        report.on_failure_detail = [](void* user, const char*, int, const char* d) {
            *static_cast<std::string*>(user) = d ? d : "";
        };
        job_run_report(h, &report);
        EXPECT_EQ(report.failures, 1);
        EXPECT_EQ(detail, "the file changed since it was read");
        EXPECT_TRUE(read_file(path) == theirs);
    }
}
