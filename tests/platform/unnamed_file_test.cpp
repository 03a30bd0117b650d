// Files replaced whole through a temporary (the INI writer): a process
// killed before the temporary is named, or between naming it and the
// rename, leaves the file as it was; where the folder takes unnamed files a
// kill before the naming leaves nothing beside it.  A folder without unnamed
// files (forced) gets the named temporary of before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "platform/unnamed_file.h"
#include "support/test_support.h"

namespace {

const char* g_kill_at = nullptr;

void kill_at_stage(const char* stage) {
    if (g_kill_at && std::strcmp(stage, g_kill_at) == 0) ::raise(SIGKILL);
}

// Runs write() in a child killed at `stage` (null: not killed); the exit
// code, or minus the signal that ended it.
template <typename Write>
int in_child(const char* stage, bool force_named, Write write) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1000;
    if (pid == 0) {
        plat_unnamed_force_named(force_named ? 1 : 0);
        g_kill_at = stage;
        plat_file_set_stage_hook(kill_at_stage);
        ::_exit(write() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// True when the kernel and the folder's file system make unnamed files.
bool unnamed_possible(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

}  // namespace

TEST(ReplaceFile, AKilledWriteLeavesTheFileAsItWas) {
    folio_test::TempDir dir;
    const std::string path = dir.file("s.ini");
    const std::string before = "[splitPublic]\nK=old\n";
    const bool unnamed = unnamed_possible(dir.path());
    struct Case {
        const char* stage;
        bool force_named;
        bool stray_allowed;  // a kill there may leave "s.ini.tmp-XXXXXX"
    } cases[] = {
        {"written", false, !unnamed},
        {"named", false, true},
        {"written", true, true},
        {"named", true, true},
    };
    for (const Case& c : cases) {
        for (const bool existed : {true, false}) {
            SCOPED_TRACE(std::string(c.stage) + (c.force_named ? ", named temporary" : ", unnamed") +
                         (existed ? ", over a file" : ", new file"));
            ::unlink(path.c_str());
            if (existed) folio_test::write_file(path, before);
            const int ended = in_child(c.stage, c.force_named, [&] {
                return ini_write_string(path, "splitPublic", "K", std::string(5000, 'n'));
            });
            EXPECT_EQ(ended, -SIGKILL);
            std::vector<std::string> left;
            for (const std::string& n : folio_test::folder_names(dir.path())) {
                if (n == "s.ini") continue;
                if (!(c.stray_allowed && n.rfind("s.ini.tmp-", 0) == 0)) left.push_back(n);
                ::unlink(dir.file(n).c_str());
            }
            EXPECT_TRUE(left.empty()) << left.front();
            EXPECT_EQ(folio_test::file_exists(path), existed);
            if (existed) {
                EXPECT_EQ(folio_test::read_file(path), before);
            }
        }
    }
}

// Not killed, both roads write the whole file with the mode asked for (the
// existing file's mode is kept) and leave nothing else.
TEST(ReplaceFile, BothRoadsWriteTheWholeFile) {
    folio_test::TempDir dir;
    const std::string path = dir.file("p.spf");
    for (const bool force_named : {false, true}) {
        SCOPED_TRACE(force_named ? "named temporary" : "unnamed");
        plat_unnamed_force_named(force_named ? 1 : 0);
        ::unlink(path.c_str());
        const std::string text = "; " + std::string(7000, 'x') + "\n";
        EXPECT_EQ(plat_replace_file(path.c_str(), text.data(), text.size(), 0640), 0);
        EXPECT_EQ(folio_test::read_file(path), text);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_TRUE(ini_write_string(path, "Split", "Num", "2"));
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(ini_get_int(path, "Split", "Num", 0), 2);
        EXPECT_EQ(folio_test::folder_names(dir.path()), std::vector<std::string>{"p.spf"});
        // A folder that cannot take the file fails with its reason and
        // leaves nothing.
        EXPECT_EQ(plat_replace_file(dir.file("no/such/x").c_str(), "a", 1, 0600), ENOENT);
    }
    plat_unnamed_force_named(0);
}
