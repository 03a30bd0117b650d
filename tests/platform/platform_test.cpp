// Platform layer: clocks and their test hooks, random bytes, folders,
// idle priority and the desktop handler started without a shell.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <csignal>
#include <ctime>
#include <sched.h>
#include <sys/stat.h>
#include <vector>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {

using folio_test::TempDir;

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // Keeps whether the variable was set, and its old value, so the destructor can put it back; a
    // null value unsets the variable for the object's life.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
        // tzset makes the C library read TZ again, so the local-time calls made in this scope see
        // the new zone at once.
        tzset();
    }
    // Restores the saved value, or unsets the variable when it was not set before, then lets the
    // zone be read again.
    ~ScopedEnv() {
        if (had_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
        tzset();
    }
private:
    // old_ is meaningful only when had_ is true.
    std::string name_, old_;
    bool had_ = false;
};

TEST(Platform, TickCountAdvancesWithSleep) {
    uint32_t a = plat_tick_count();
    plat_sleep_ms(15);
    uint32_t b = plat_tick_count();
    // The unsigned difference stays right across a wrap of the 32-bit counter: a = 0xFFFFFFF0 and
    // b = 0x5 give 21.
    EXPECT_GE(uint32_t(b - a), 15u);
}

TEST(Platform, LocalTimeCarriesTheZoneOffset) {
    struct Case {
        const char* tz;
        int offset;
    } cases[] = {{"UTC0", 0}, {"ABC-3", 180}, {"XYZ+5", -300}, {"NPT-5:45", 345}};
    for (const Case& c : cases) {
        // Made inside the loop, so TZ is restored after each case.
        ScopedEnv env("TZ", c.tz);
        PlatTime t{};
        plat_local_time(&t);
        EXPECT_EQ(t.utc_offset_minutes, c.offset) << c.tz;
        EXPECT_GE(t.year, 2020);
        EXPECT_TRUE(t.month >= 1 && t.month <= 12);
        EXPECT_TRUE(t.day >= 1 && t.day <= 31);
        EXPECT_TRUE(t.hour >= 0 && t.hour <= 23);
        EXPECT_TRUE(t.minute >= 0 && t.minute <= 59);
        EXPECT_TRUE(t.second >= 0 && t.second <= 59);
        EXPECT_TRUE(t.millisecond >= 0 && t.millisecond <= 999);
        EXPECT_TRUE(t.weekday >= 0 && t.weekday <= 6);
    }
}

uint32_t tick_42() { return 42; }
// Fills PlatTime in field order; the test reads back the first field (year 2001) and the last
// (offset 60 minutes).
void time_fixed(PlatTime* t) { *t = PlatTime{2001, 2, 3, 4, 5, 6, 7, 6, 60}; }
void random_ab(void* b, size_t n) {
    for (size_t i = 0; i < n; ++i) static_cast<unsigned char*>(b)[i] = 0xAB;
}

// The sources are process-wide, so this test must put the system's back before it ends, or later
// tests would see the fixed values.
TEST(Platform, SourcesCanBeReplacedAndRestored) {
    plat_set_tick_source(tick_42);
    plat_set_time_source(time_fixed);
    plat_set_random_source(random_ab);
    EXPECT_EQ(plat_tick_count(), 42u);
    PlatTime t{};
    plat_local_time(&t);
    EXPECT_EQ(t.year, 2001);
    EXPECT_EQ(t.utc_offset_minutes, 60);
    unsigned char r[4] = {};
    plat_random_bytes(r, sizeof r);
    EXPECT_EQ(r[3], 0xAB);

    // A null source restores the system's own clock, time and random bytes.
    plat_set_tick_source(nullptr);
    plat_set_time_source(nullptr);
    plat_set_random_source(nullptr);
    plat_local_time(&t);
    EXPECT_GE(t.year, 2020);
    unsigned char a[32] = {}, b[32] = {};
    plat_random_bytes(a, sizeof a);
    plat_random_bytes(b, sizeof b);
    // Two 32-byte system draws would be equal only by a 1-in-2^256 chance, so a match here means
    // the fixed source was not removed.
    EXPECT_NE(std::string(reinterpret_cast<char*>(a), 32), std::string(reinterpret_cast<char*>(b), 32));
}

// A trailing slash is added when TMPDIR has none, kept when it has one, and "/tmp/" is used when
// TMPDIR is unset.
TEST(Platform, TempDir) {
    {
        ScopedEnv env("TMPDIR", "/var/tmp");
        EXPECT_EQ(plat_temp_dir(), "/var/tmp/");
    }
    {
        ScopedEnv env("TMPDIR", "/x/y/");
        EXPECT_EQ(plat_temp_dir(), "/x/y/");
    }
    {
        ScopedEnv env("TMPDIR", nullptr);
        EXPECT_EQ(plat_temp_dir(), "/tmp/");
    }
}

TEST(Platform, ExeDirHoldsThisProgram) {
    std::string dir = plat_exe_dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    // program_invocation_short_name is glibc's name of the running program, so the folder must
    // hold a regular file of that name.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + program_invocation_short_name)) << dir;
}

// Logs go next to the program when its folder is writable, else to the
// per-user state folder, which is made when missing.
TEST(Platform, LogFolderFallsBackToTheStateFolder) {
    folio_test::TempDir dir;
    // A writable folder is returned as given.
    EXPECT_EQ(plat_log_dir_for(dir.path() + "/"), dir.path() + "/");
    {
        ScopedEnv state("XDG_STATE_HOME", (dir.path() + "/state").c_str());
        // The state folder gets "folio/" added and is made even though its parents do not exist
        // yet.
        EXPECT_EQ(plat_log_dir_for("/nonexistent-folder/"), dir.path() + "/state/folio/");
        EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/state/folio"));
    }
    {
        ScopedEnv state("XDG_STATE_HOME", nullptr);
        ScopedEnv home("HOME", (dir.path() + "/home").c_str());
        // With XDG_STATE_HOME unset, the per-user state folder falls back to HOME's
        // ".local/state".
        EXPECT_EQ(plat_log_dir_for("/nonexistent-folder/"), dir.path() + "/home/.local/state/folio/");
        EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/home/.local/state/folio"));
    }
    // A relative XDG_STATE_HOME is ignored, as the convention says.
    {
        ScopedEnv state("XDG_STATE_HOME", "relative");
        ScopedEnv home("HOME", (dir.path() + "/h2").c_str());
        EXPECT_EQ(plat_log_dir_for("/nonexistent-folder/"), dir.path() + "/h2/.local/state/folio/");
    }
    EXPECT_EQ(plat_log_dir(), plat_exe_dir());  // the test program's folder is writable
}

TEST(Platform, IdlePriorityLowersTheNiceValueOnly) {
    // In a child, so that the test program keeps its own priority.  The
    // scheduling class stays the normal one: an idle-class thread would get
    // no time at all next to one busy process on its core.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        bool ok = plat_set_idle_priority();
        int nice_now = getpriority(PRIO_PROCESS, 0);
        int policy = sched_getscheduler(0);
        // _exit leaves the child without running the test framework's exit handlers.
        _exit(ok && nice_now == 19 && policy == SCHED_OTHER ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 0 means every check in the child held.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PlatformMemory, FreedBlocksStayForReuse) {
#if defined(__SANITIZE_ADDRESS__)
    // GTEST_SKIP returns from the test, so the fork below is never reached under the sanitizer.
    GTEST_SKIP() << "the sanitizer's allocator replaces the one configured here";
#endif
    // In a child: the allocator setting is process-wide.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!plat_keep_freed_memory()) _exit(1);
        // 8 MiB, so the block is large enough to be mapped on its own unless the allocator's
        // limits were changed.
        const size_t n = size_t(8) << 20;  // above the allocator's own limits
        // hblks counts blocks the allocator mapped on their own.
        const size_t mapped_before = mallinfo2().hblks;
        auto* p = static_cast<char*>(std::malloc(n));
        if (!p) _exit(2);
        // Writing every byte makes the pages real, so the block is not only reserved.
        std::memset(p, 1, n);
        if (mallinfo2().hblks != mapped_before) _exit(3);  // a block of its own, unmapped at the free
        std::free(p);
        // fordblks counts the free bytes kept in the heap; at least n means the freed block stayed
        // in the process.
        if (mallinfo2().fordblks < n) _exit(4);             // given back to the system
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PlatformAppend, AppendsAndReportsFailures) {
    TempDir dir;
    // Clears any failure an earlier test left, so the empty result below belongs to this test
    // alone.
    plat_append_take_failure();
    std::string log = dir.file("log.txt");
    std::string error = "untouched";
    // An empty record succeeds with 1 and makes no file.
    EXPECT_EQ(plat_append_locked(log, "", &error, PlatLinks::Refuse), 1);  // nothing to write: no file
    EXPECT_FALSE(folio_test::file_exists(log));
    EXPECT_EQ(plat_append_locked(log, "one\n", &error, PlatLinks::Refuse), 1);
    // The error pointer may be null.
    EXPECT_EQ(plat_append_locked(log, "two\n", nullptr, PlatLinks::Refuse), 1);
    EXPECT_EQ(folio_test::read_file(log), "one\ntwo\n");
    EXPECT_EQ(plat_append_take_failure(), "");

    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {dir.file("missing/log.txt"), dir.file("missing/log.txt") + ": No such file or directory"},
        {dir.file("folder"), dir.file("folder") + ": Is a directory"},
        {"/dev/full", "/dev/full: No space left on device"},
        {"", ": No such file or directory"},
    };
    for (const auto& c : cases) {
        // Cleared so each case checks only the text its own failure writes.
        error.clear();
        // A device the user names is written: its own failure is told.
        EXPECT_EQ(plat_append_locked(c.path, "record\n", &error, PlatLinks::FollowTrusted), 0) << c.path;
        // The error is the path, ": ", then the system's reason.
        EXPECT_EQ(error, c.error);
        // The first failure is kept for the program until taken.
        EXPECT_EQ(plat_append_take_failure(), c.error);
        EXPECT_EQ(plat_append_take_failure(), "");
    }
    // A 5000-character name is over the system's path limit, so the open fails and the reason
    // names it.
    EXPECT_EQ(plat_append_locked(std::string(5000, 'x'), "r", &error, PlatLinks::Refuse), 0);
    EXPECT_NE(error.find("File name too long"), std::string::npos) << error;
    // Drops the kept failure so later tests start with none.
    plat_append_take_failure();
}

// A log in a folder others may write must not lead the append to another
// file: each way of pointing the log's name elsewhere, under both rules.
// The file pointed at, when any, keeps its bytes whenever the append is
// refused; nothing is made through a dangling link.
TEST(PlatformAppend, LinksRule) {
    // Only root can change a link's owner, so the foreign-link case runs only as root.
    const bool root = geteuid() == 0;
    enum Setup { kLinkToFile, kDanglingLink, kForeignLink, kHardLink, kDevice };
    const struct {
        const char* name;
        Setup setup;
        PlatLinks links;
        const char* refusal;   // null: the append goes to the file pointed at
    } cases[] = {
        {"link, refused", kLinkToFile, PlatLinks::Refuse, "is a symbolic link; the log is not written through links"},
        {"dangling link, refused", kDanglingLink, PlatLinks::Refuse,
         "is a symbolic link; the log is not written through links"},
        {"hard link of the user's file, refused", kHardLink, PlatLinks::Refuse,
         "has other names (hard links); the log is not written through them"},
        {"device, refused", kDevice, PlatLinks::Refuse, "is not a regular file"},
        {"own link, followed", kLinkToFile, PlatLinks::FollowTrusted, nullptr},
        {"own dangling link, nothing made", kDanglingLink, PlatLinks::FollowTrusted,
         "is a symbolic link to a missing file; no log is made through links"},
        {"another user's link", kForeignLink, PlatLinks::FollowTrusted,
         "is a symbolic link made by another user; the log is not written through it"},
        {"hard link, written as named", kHardLink, PlatLinks::FollowTrusted, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setup == kForeignLink && !root) {
            continue;  // only root can give a link away
        }
        TempDir dir;
        const std::string target = dir.file("precious.txt");
        std::string log = dir.file("Result.log");
        // For the dangling cases the target is never made, so the check at the end can show
        // nothing was made through the link.
        if (c.setup != kDanglingLink) folio_test::write_file(target, "precious\n");
        switch (c.setup) {
        case kLinkToFile:
        case kDanglingLink:
        case kForeignLink:
            ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
            if (c.setup == kForeignLink) {
                // lchown changes the owner of the link itself, not of its target.
                ASSERT_EQ(lchown(log.c_str(), 4242, 4242), 0);
            }
            break;
        case kHardLink: ASSERT_EQ(link(target.c_str(), log.c_str()), 0); break;
        // /dev/null stands in the log's place for the device case; the target file is then not
        // involved.
        case kDevice: log = "/dev/null"; break;
        }
        // plat_append_refusal gives the reason without writing, and must agree with the error the
        // append reports.
        const std::string refusal = plat_append_refusal(log, c.links);
        std::string error;
        const int written = plat_append_locked(log, "record\n", &error, c.links);
        // Drops the failure kept by a refused append so the next case starts with none.
        plat_append_take_failure();
        if (!c.refusal) {
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(written, 1) << error;
            EXPECT_EQ(folio_test::read_file(target), "precious\nrecord\n");
            continue;
        }
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(written, 0);
        // The reported error is the log's path, ": ", then the same refusal text.
        EXPECT_EQ(error, log + ": " + c.refusal);
        if (c.setup == kDanglingLink) {
            EXPECT_FALSE(folio_test::file_exists(target));
        } else if (c.setup != kDevice) {
            // The device case has no bytes to compare, so only the linked files are checked.
            EXPECT_EQ(folio_test::read_file(target), "precious\n");
        }
    }
    // A device named by the user is written.
    EXPECT_EQ(plat_append_locked("/dev/null", "record\n", nullptr, PlatLinks::FollowTrusted), 1);
}

// The signal handler's append of a pending record keeps the same rule, and
// makes the log when it is missing (the whole record is still pending).
TEST(PlatformCleanup, PendingRecordKeepsTheLinksRule) {
    TempDir dir;
    const std::string target = dir.file("precious.txt");
    folio_test::write_file(target, "precious\n");
    ASSERT_EQ(symlink(target.c_str(), dir.file("linked.log").c_str()), 0);
    plat_pending_log_set(dir.file("linked.log").c_str(), "[Merge]\n", PlatLinks::Refuse);
    // plat_cleanup_now does the handler's work without a signal.
    plat_cleanup_now();
    // The Refuse rule holds, so the linked target keeps its bytes.
    EXPECT_EQ(folio_test::read_file(target), "precious\n");
    plat_pending_log_set(dir.file("new.log").c_str(), "[Merge]\nFinish.\n\n", PlatLinks::Refuse);
    plat_cleanup_now();
    // A missing log is made and holds the whole pending record.
    EXPECT_EQ(folio_test::read_file(dir.file("new.log")), "[Merge]\nFinish.\n\n");
}

// Several processes append large records to one log at once: every record
// arrives whole, none is cut by another.
TEST(PlatformAppend, ConcurrentWritersNeverInterleave) {
    TempDir dir;
    const std::string log = dir.file("shared.log");
    constexpr int kWriters = 6, kRecords = 40;
    // 6 writers * 40 records * 200000 bytes give 48,000,000 bytes, so records are large enough
    // that one write could be split.
    constexpr size_t kSize = 200000;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int r = 0; r < kRecords; ++r) {
                // Each writer uses its own letter, so a record cut by another shows as a letter
                // change before its newline.
                std::string record(kSize - 1, char('a' + w));
                record += '\n';
                if (plat_append_locked(log, record, nullptr, PlatLinks::Refuse) != 1) _exit(1);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    // Every child is waited for before the file is read, so all appends are finished.
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string text = folio_test::read_file(log);
    ASSERT_EQ(text.size(), kSize * kWriters * kRecords);
    // Records start every kSize bytes; a whole record has its letter up to the newline at at +
    // kSize - 1.
    for (size_t at = 0; at < text.size(); at += kSize) {
        char c = text[at];
        ASSERT_EQ(text.find_first_not_of(c, at), at + kSize - 1) << "record at " << at << " was cut";
        ASSERT_EQ(text[at + kSize - 1], '\n');
    }
}

TEST(PlatformFiles, ResolvedPathsAndIdentity) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
    folio_test::write_file(dir.file("d/f.pdf"), "x");
    ASSERT_EQ(symlink(dir.file("d").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(link(dir.file("d/f.pdf").c_str(), dir.file("hard.pdf").c_str()), 0);
    // realpath resolves links in the temporary folder's own path, so the expected paths match the
    // resolved form.
    char* real = realpath(dir.path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string root(real);
    std::free(real);
    const struct {
        std::string path, resolved;
    } cases[] = {
        {dir.file("d/f.pdf"), root + "/d/f.pdf"},
        {dir.file("link/f.pdf"), root + "/d/f.pdf"},
        {dir.file("link/./new/../g.pdf"), root + "/d/g.pdf"},
        {dir.file("missing/x/./y.pdf"), root + "/missing/x/y.pdf"},
        {dir.file("missing/../../z"), root.substr(0, root.rfind('/')) + "/z"},
        {"/", "/"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plat_resolve_path(c.path), c.resolved) << c.path;

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Relative names below resolve from this working folder; it is restored at the end of the
    // test.
    ASSERT_EQ(chdir(dir.file("d").c_str()), 0);
    EXPECT_EQ(plat_resolve_path("f.pdf"), root + "/d/f.pdf");
    EXPECT_TRUE(plat_same_file("f.pdf", dir.file("link/f.pdf")));
    // Two hard links of one file are the same file.
    EXPECT_TRUE(plat_same_file("../hard.pdf", "f.pdf"));            // one inode, two names
    // When neither name exists they are compared by their resolved paths.
    EXPECT_TRUE(plat_same_file("./new.pdf", dir.file("link/new.pdf")));  // neither exists
    EXPECT_FALSE(plat_same_file("new.pdf", "f.pdf"));
    // Empty names are never the same file.
    EXPECT_FALSE(plat_same_file("", ""));
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(PlatformCleanup, RegistryTableAndPendingLog) {
    TempDir dir;
    // The registry is process-wide; it must be empty here, so each earlier test must unregister
    // what it registered.
    EXPECT_EQ(plat_temp_count(), 0);
    EXPECT_EQ(plat_temp_register(nullptr), 0);
    EXPECT_EQ(plat_temp_register(""), 0);
    // Null, empty and over-long names are refused with 0.
    EXPECT_EQ(plat_temp_register(std::string(PLAT_PATH_MAX + 1, 'x').c_str()), 0);
    std::vector<std::string> names;
    for (int i = 0; i < PLAT_TEMP_SLOTS; ++i) names.push_back(dir.file("t" + std::to_string(i)));
    for (const auto& n : names) EXPECT_EQ(plat_temp_register(n.c_str()), 1);
    // With all PLAT_TEMP_SLOTS slots taken, one more name is refused.
    EXPECT_EQ(plat_temp_register(dir.file("one-too-many").c_str()), 0);
    EXPECT_EQ(plat_temp_count(), PLAT_TEMP_SLOTS);
    // Unregistering a name that was never registered changes nothing.
    plat_temp_unregister(dir.file("not-there").c_str());
    for (const auto& n : names) plat_temp_unregister(n.c_str());
    EXPECT_EQ(plat_temp_count(), 0);

    // Without a signal: the same clean-up as the handler.
    folio_test::write_file(names[0], "partial");
    folio_test::write_file(names[1], "kept");
    folio_test::write_file(dir.file("log"), "[Merge Convert]\n");
    ASSERT_EQ(plat_temp_register(names[0].c_str()), 1);
    plat_pending_log_set(dir.file("log").c_str(), "Finish.\n\n", PlatLinks::Refuse);
    plat_cleanup_now();
    // Only registered files are removed: names[0] is gone, names[1] stays.
    EXPECT_FALSE(folio_test::file_exists(names[0]));
    EXPECT_TRUE(folio_test::file_exists(names[1]));
    EXPECT_EQ(folio_test::read_file(dir.file("log")), "[Merge Convert]\nFinish.\n\n");
    EXPECT_EQ(plat_temp_count(), 0);
    // The pending text is cleared once written, so a second clean-up adds nothing.
    plat_cleanup_now();  // the pending text is written once
    EXPECT_EQ(folio_test::read_file(dir.file("log")), "[Merge Convert]\nFinish.\n\n");
    plat_pending_log_set(dir.file("log").c_str(), "again\n", PlatLinks::Refuse);
    // Clearing cancels the pending text before any clean-up.
    plat_pending_log_clear();
    plat_cleanup_now();
    EXPECT_EQ(folio_test::read_file(dir.file("log")), "[Merge Convert]\nFinish.\n\n");
}

// In a child with the handler installed: the signal removes the registered
// files, ends the pending log record, and still ends the process by that
// signal.
TEST(PlatformCleanup, SignalRemovesTemporaryFilesAndReRaises) {
    // Each signal gets its own child, since the process ends by it.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        TempDir dir;
        const std::string temp = dir.file("m.pdf.tmp-abcdef");
        const std::string log = dir.file("log");
        folio_test::write_file(log, "head\n");
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (plat_install_cleanup_handlers() != 1) _exit(3);
            folio_test::write_file(temp, "partial");
            plat_temp_register(temp.c_str());
            plat_pending_log_set(log.c_str(), "tail\n", PlatLinks::Refuse);
            // The handler cleans up, then raises the signal again with its default action, so the
            // parent sees the child killed by it.
            raise(sig);
            _exit(4);  // not reached: the default action ends the process
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << sig;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_FALSE(folio_test::file_exists(temp)) << sig;
        // The pending text is added after the log's existing line.
        EXPECT_EQ(folio_test::read_file(log), "head\ntail\n");
    }
}

TEST(Platform, OpenWithShellPassesOneArgumentWithoutShell) {
    TempDir dir;
    const std::string log = dir.file("args.txt");
    const std::string script = dir.file("xdg-open");
    // The fake opener writes its argument count, then each argument, each followed by "|".
    folio_test::write_file(script, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + log + "'\n");
    // owner_all makes the script executable, so a PATH search can run it.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    {
        ScopedEnv env("PATH", dir.path().c_str());
        // The name holds shell metacharacters that a shell would act on.
        EXPECT_TRUE(plat_open_with_shell("a file; echo x > /dev/null $(id).pdf"));
    }
    // "1|" and the name verbatim show it arrived as one argument with no shell expansion.
    EXPECT_EQ(folio_test::read_file(log), "1|a file; echo x > /dev/null $(id).pdf|");

    // PATH names a folder that does not exist, so no opener is found and the call returns false.
    ScopedEnv empty_path("PATH", dir.file("none").c_str());
    EXPECT_FALSE(plat_open_with_shell("x.pdf"));
    EXPECT_FALSE(plat_open_with_shell(""));
}

}  // namespace
