// Platform layer: clocks and their test hooks, random bytes, folders,
// idle priority and the desktop handler started without a shell.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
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
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
        tzset();
    }
    ~ScopedEnv() {
        if (had_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
        tzset();
    }
private:
    std::string name_, old_;
    bool had_ = false;
};

TEST(Platform, TickCountAdvancesWithSleep) {
    uint32_t a = plat_tick_count();
    plat_sleep_ms(15);
    uint32_t b = plat_tick_count();
    EXPECT_GE(uint32_t(b - a), 15u);
}

TEST(Platform, LocalTimeCarriesTheZoneOffset) {
    struct Case {
        const char* tz;
        int offset;
    } cases[] = {{"UTC0", 0}, {"ABC-3", 180}, {"XYZ+5", -300}, {"NPT-5:45", 345}};
    for (const Case& c : cases) {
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
void time_fixed(PlatTime* t) { *t = PlatTime{2001, 2, 3, 4, 5, 6, 7, 6, 60}; }
void random_ab(void* b, size_t n) {
    for (size_t i = 0; i < n; ++i) static_cast<unsigned char*>(b)[i] = 0xAB;
}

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

    plat_set_tick_source(nullptr);
    plat_set_time_source(nullptr);
    plat_set_random_source(nullptr);
    plat_local_time(&t);
    EXPECT_GE(t.year, 2020);
    unsigned char a[32] = {}, b[32] = {};
    plat_random_bytes(a, sizeof a);
    plat_random_bytes(b, sizeof b);
    EXPECT_NE(std::string(reinterpret_cast<char*>(a), 32), std::string(reinterpret_cast<char*>(b), 32));
}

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
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + program_invocation_short_name)) << dir;
}

// Logs go next to the program when its folder is writable, else to the
// per-user state folder, which is made when missing.
TEST(Platform, LogFolderFallsBackToTheStateFolder) {
    folio_test::TempDir dir;
    EXPECT_EQ(plat_log_dir_for(dir.path() + "/"), dir.path() + "/");
    {
        ScopedEnv state("XDG_STATE_HOME", (dir.path() + "/state").c_str());
        EXPECT_EQ(plat_log_dir_for("/nonexistent-folder/"), dir.path() + "/state/folio/");
        EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/state/folio"));
    }
    {
        ScopedEnv state("XDG_STATE_HOME", nullptr);
        ScopedEnv home("HOME", (dir.path() + "/home").c_str());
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

TEST(Platform, IdlePriority) {
    // In a child, so that the test program keeps its own priority.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        plat_set_idle_priority();
        int nice_now = getpriority(PRIO_PROCESS, 0);
        bool idle = sched_getscheduler(0) == SCHED_IDLE;
        _exit(nice_now == 19 && idle ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Platform, OpenWithShellPassesOneArgumentWithoutShell) {
    TempDir dir;
    const std::string log = dir.file("args.txt");
    const std::string script = dir.file("xdg-open");
    folio_test::write_file(script, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + log + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    {
        ScopedEnv env("PATH", dir.path().c_str());
        EXPECT_TRUE(plat_open_with_shell("a file; echo x > /dev/null $(id).pdf"));
    }
    EXPECT_EQ(folio_test::read_file(log), "1|a file; echo x > /dev/null $(id).pdf|");

    ScopedEnv empty_path("PATH", dir.file("none").c_str());
    EXPECT_FALSE(plat_open_with_shell("x.pdf"));
    EXPECT_FALSE(plat_open_with_shell(""));
}

}  // namespace
