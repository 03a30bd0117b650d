// A source drawn on through the document class (OpenInput, AddPage, Close)
// whose process is killed, runs into its file-size limit, or whose file is
// changed in place or cannot be replaced whole: afterwards the file is byte
// for byte what was read or the complete update, and it opens in qpdf,
// pdfinfo and the document class with its page count.  Refusals come with
// their reason in LastDiagnostic.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "engine/core/out_append.h"
#include "engine/document/zorvo_document.h"
#include "tests/engine/core/update_kill_util.h"
#include "tests/engine/document/draw_test_util.h"

using folio_test::TempDir;
using folio_test::UpdateLeft;
using folio_test::read_file;
using folio_test::write_file;
using update_kill::Kind;
using update_kill::KillPoint;

namespace {

constexpr int kPages = 200;

const std::string& big_source() {
    static const std::string pdf = folio_test::many_pages_pdf(kPages);
    return pdf;
}

// Stamps a text on every page of the source and closes it.  0 written,
// 1 the close failed, 2 the open failed, 3 AddPage refused (the reason in
// *why).
int stamp_all(const std::string& path, const KillPoint& p, std::string* why = nullptr) {
    update_kill::arm_stages(p);
    ZorvoPdfDocument doc(0);
    if (doc.OpenInput(path.c_str(), nullptr, nullptr, 0) != 1) return 2;
    update_kill::arm(doc.EngineDocument(), p);
    for (int n = 1; n <= doc.PageCount(); ++n) {
        ZorvoPdfPage page;
        draw_test::add_text(&page, "STAMPED", 200, 400, 30);
        if (doc.AddPage(&page, 1, n) != 1) {
            if (why) *why = doc.LastDiagnostic();
            return 3;
        }
    }
    update_kill::before_close(p);
    doc.Close();
    if (why) *why = doc.LastDiagnostic();
    return doc.LastCloseResult() == 1 ? 0 : 1;
}

int pages_of(const std::string& path) {
    ZorvoPdfDocument doc(0);
    return doc.OpenInput(path.c_str(), nullptr, nullptr, 0) == 1 ? doc.PageCount() : -1;
}

}  // namespace

TEST(DocumentUpdateCrash, AKillAtAnyMomentLeavesTheOriginalOrTheCompleteUpdate) {
    if (!folio_test::have_program("qpdf") || !folio_test::have_program("pdfinfo")) GTEST_SKIP();
    TempDir dir;
    const std::string path = dir.file("stamped.pdf");
    update_kill::expect_kills_leave_a_whole_file(
        dir, "stamped.pdf", big_source(), kPages, [&](const KillPoint& p) { return stamp_all(path, p); },
        pages_of);
}

// The file-size limit: a process whose update would pass it is not ended by
// SIGXFSZ; AddPage refuses a source that alone passes it, the close fails
// for an update that would, and the file keeps its bytes.
TEST(DocumentUpdateCrash, TheFileSizeLimitEndsInAReportedFailure) {
    const std::string& original = big_source();
    struct Case {
        const char* name;
        long long limit;
        int result;
        const char* reason;
    } cases[] = {
        {"the file itself passes the limit", static_cast<long long>(original.size()) - 100, 3,
         "the file is larger than the file-size limit"},
        {"the update passes the limit", static_cast<long long>(original.size()) + 2000, 1,
         "the update would pass the file-size limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("limited.pdf");
        const std::string note = dir.file("reason");
        write_file(path, original);
        const int ended = update_kill::run_child(
            [&] {
                struct rlimit lim {static_cast<rlim_t>(c.limit), static_cast<rlim_t>(c.limit)};
                if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 100;
                std::string why;
                const int r = stamp_all(path, KillPoint{}, &why);
                write_file(note, why);
                return r;
            },
            KillPoint{});
        EXPECT_EQ(ended, c.result) << "a negative value is the signal that ended the process";
        EXPECT_EQ(read_file(note), c.reason);
        EXPECT_TRUE(read_file(path) == original);
        EXPECT_EQ(pages_of(path), kPages);
    }
}

// A writable source in a folder its user may not write, and a source with a
// second hard link: AddPage refuses to draw, says why, and the file stays.
TEST(DocumentUpdateCrash, SourcesThatCannotBeReplacedWholeAreNotDrawnOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the cases";
    const std::string original = folio_test::many_pages_pdf(3);
    struct Case {
        const char* name;
        bool hard_link;
        const char* reason;
    } cases[] = {
        {"a folder that is not writable", false, "the folder is not writable"},
        {"another hard link", true, "the file has more than one hard link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
        const std::string folder = dir.file("folder");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const std::string path = folder + "/source.pdf";
        write_file(path, original);
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        if (c.hard_link) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
            ASSERT_EQ(::link(path.c_str(), (folder + "/again.pdf").c_str()), 0);
        }
        const std::string note = dir.file("reason");
        const int ended = update_kill::run_child(
            [&] {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 100;
                std::string why;
                const int r = stamp_all(path, KillPoint{}, &why);
                write_file(note, why);
                return r;
            },
            KillPoint{});
        EXPECT_EQ(ended, 3);
        EXPECT_EQ(read_file(note), c.reason);
        EXPECT_TRUE(read_file(path) == original);
    }
}

// Another program rewrites the source in place at the same length between
// AddPage and Close, even putting its modification time back: Close fails,
// says why, and the other program's bytes stay.
TEST(DocumentUpdateCrash, ASourceRewrittenInPlaceAtTheSameLengthIsNotReplaced) {
    const std::string original = folio_test::many_pages_pdf(3);
    for (bool restore_time : {false, true}) {
        SCOPED_TRACE(restore_time ? "modification time put back" : "new modification time");
        TempDir dir;
        const std::string path = dir.file("shared.pdf");
        write_file(path, original);
        ZorvoPdfDocument doc(0);
        ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
        ZorvoPdfPage page;
        draw_test::add_text(&page, "LATE", 50, 50);
        ASSERT_EQ(doc.AddPage(&page, 1, 1), 1);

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
        doc.Close();
        EXPECT_EQ(doc.LastCloseResult(), -1);
        EXPECT_EQ(doc.LastDiagnostic(), "the file changed since it was read");
        EXPECT_TRUE(read_file(path) == theirs);
    }
}
