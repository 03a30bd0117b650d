// Shared by the tests that kill a process in the middle of an update of the
// user's file (the rewrite road and the document class's road): where to
// kill it, how to run it in a child, and what the child may report back.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/out_append.h"
#include "platform/unnamed_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace update_kill {

enum class Kind { None, BeforeClose, AtWrite, AtStage, AfterDelay };

struct KillPoint {
    std::string name;
    Kind kind = Kind::None;
    long value = 0;             // write number (AtWrite) or microseconds (AfterDelay)
    const char* stage = nullptr;  // AtStage: the stage of the guarded update
};

// State of the child process.
inline long g_writes = 0;
inline long g_kill_write = -1;
inline const char* g_kill_stage = nullptr;
// The write callback the document had before arm (the guarded update's, or
// the plain file's of a new output).
inline size_t (*g_inner_write)(DocContext*, const void*, size_t) = out_append_write;

inline size_t killing_write(DocContext* ctx, const void* bytes, size_t n) {
    if (++g_writes == g_kill_write) ::raise(SIGKILL);
    return g_inner_write(ctx, bytes, n);
}

inline void killing_stage(const char* stage) {
    if (g_kill_stage && std::strcmp(stage, g_kill_stage) == 0) ::raise(SIGKILL);
}

// Arms the stages of the kill point.  Call it before the file is opened
// (a file opened for rewriting is copied at the open).
inline void arm_stages(const KillPoint& p) {
    g_kill_stage = p.kind == Kind::AtStage ? p.stage : nullptr;
    out_append_set_stage_hook(p.kind == Kind::AtStage ? killing_stage : nullptr);
    plat_file_set_stage_hook(p.kind == Kind::AtStage ? killing_stage : nullptr);
}

// Arms the writes of the kill point for the update or output of ctx (also
// counts the writes when nothing is to be killed).  Call it right after the
// open, once per document.
inline void arm(DocContext* ctx, const KillPoint& p) {
    g_writes = 0;
    g_kill_write = p.kind == Kind::AtWrite ? p.value : -1;
    g_inner_write = ctx->write && ctx->write != killing_write ? ctx->write : out_append_write;
    ctx->write = killing_write;
}

// Called right before the close.
inline void before_close(const KillPoint& p) {
    if (p.kind == Kind::BeforeClose) ::raise(SIGKILL);
}

// Runs `update` in a child process; a timed kill point is killed from here.
// The exit code of the child, or minus the signal that ended it.
inline int run_child(const std::function<int()>& update, const KillPoint& p) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1000;
    if (pid == 0) ::_exit(update());
    if (p.kind == Kind::AfterDelay) {
        ::usleep(static_cast<useconds_t>(p.value));
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Kill points over an update that makes `writes` write calls and takes
// `micros` when it runs through: before the close, at the first, middle and
// last write, at every stage of the replacement, and `timed` moments spread
// evenly over the run (a little past its end too).
inline std::vector<KillPoint> kill_points(long writes, long micros, int timed) {
    std::vector<KillPoint> points = {
        {"before the close", Kind::BeforeClose},
        {"at the first write", Kind::AtWrite, 1},
        {"in the middle of the writes", Kind::AtWrite, writes / 2 > 1 ? writes / 2 : 1},
        {"at the last write", Kind::AtWrite, writes},
        {"copy made", Kind::AtStage, 0, "copied"},
        {"copy synced", Kind::AtStage, 0, "synced"},
        {"copy named beside the file", Kind::AtStage, 0, "named"},
        {"right after the rename", Kind::AtStage, 0, "replaced"},
    };
    for (int i = 0; i < timed; ++i) {
        const long at = micros * 12 / 10 * i / (timed > 1 ? timed - 1 : 1);
        points.push_back({"after " + std::to_string(at) + " us", Kind::AfterDelay, at});
    }
    return points;
}

// True when the folder can hold unnamed files (a killed update then leaves
// nothing behind).
inline bool unnamed_files_possible(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// True when every name in `names` is `file` or, where `stray_allowed`, a
// hidden copy of it (".file.XXXX") left by a kill between naming the copy
// and the rename.
inline bool only_the_file(const std::vector<std::string>& names, const std::string& file, bool stray_allowed) {
    for (const std::string& n : names) {
        if (n == file) continue;
        if (stray_allowed && n.rfind("." + file + ".", 0) == 0) continue;
        return false;
    }
    return true;
}

// What is wrong in `dir` after a killed write of the new file `name`: the
// folder must hold the names in `others`, the file with the bytes `before`
// (or no file when `existed` is false) and, only where `stray_allowed`, a
// temporary "name.tmp-XXXXXX" (which is removed here).  Empty when all is
// as it should be.
inline std::string wrong_after_kill(const std::string& dir, const std::vector<std::string>& others,
                                    const std::string& name, bool existed, const std::string& before,
                                    bool stray_allowed) {
    std::string wrong;
    bool seen = false;
    for (const std::string& n : folio_test::folder_names(dir)) {
        const std::string path = dir + "/" + n;
        if (n == name) {
            seen = true;
            if (!existed) wrong += "a file appeared under the name; ";
            else if (folio_test::read_file(path) != before) wrong += "the file changed; ";
        } else if (stray_allowed && n.rfind(name + ".tmp-", 0) == 0) {
            ::unlink(path.c_str());
        } else if (std::find(others.begin(), others.end(), n) == others.end()) {
            wrong += "left behind: " + n + "; ";
        }
    }
    if (existed && !seen) wrong += "the file is gone; ";
    return wrong;
}

// The kill trials of one road: `update` (the whole update of the file
// `name` in `dir`, stopping where its kill point says) is run through once
// for its length, its writes and its duration, then in a child killed at
// every point of kill_points.  After each kill the file must be the
// original or the complete update, with `pages` pages for the checkers and
// for `engine_pages` (the update written in at least `min_writes`
// pieces, so that kills land between them); a kill before the rename leaves the original, one
// after it the update, and no copy is left but a named one that a kill
// between naming it and the rename may leave.
inline void expect_kills_leave_a_whole_file(const folio_test::TempDir& dir, const std::string& name,
                                            const std::string& original, int pages,
                                            const std::function<int(const KillPoint&)>& update,
                                            const std::function<int(const std::string&)>& engine_pages,
                                            long min_writes = 1) {
    using folio_test::UpdateLeft;
    const std::string path = dir.file(name);
    folio_test::write_file(path, original);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(update(KillPoint{}), 0);
    const long micros = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    const long writes = g_writes;
    const size_t complete = folio_test::read_file(path).size();
    ASSERT_EQ(folio_test::judge_update(path, original, complete, pages), UpdateLeft::Complete);
    ASSERT_GE(writes, min_writes) << "the update is written in several pieces";

    const bool unnamed = unnamed_files_possible(dir.path());
    int seen[3] = {0, 0, 0};
    for (const KillPoint& p : kill_points(writes, micros, 12)) {
        SCOPED_TRACE(p.name);
        folio_test::write_file(path, original);
        const int ended = run_child([&] { return update(p); }, p);
        std::string why;
        const UpdateLeft left = folio_test::judge_update(path, original, complete, pages, &why);
        ++seen[static_cast<int>(left)];
        EXPECT_NE(left, UpdateLeft::Otherwise) << why;
        EXPECT_EQ(engine_pages(path), pages) << "the engine reads the file";
        const bool replaced = p.kind == Kind::AtStage && std::string(p.stage) == "replaced";
        if (p.kind != Kind::AfterDelay && !replaced) {
            EXPECT_EQ(ended, -SIGKILL);
            EXPECT_EQ(left, UpdateLeft::Original);
        }
        if (replaced) {
            EXPECT_EQ(left, UpdateLeft::Complete);
        }
        // An unnamed copy vanishes with the process; a named one can be left
        // only by a kill between naming it and the rename.
        const bool stray_allowed = !unnamed || p.kind == Kind::AfterDelay ||
                                   (p.kind == Kind::AtStage && std::string(p.stage) == "named");
        EXPECT_TRUE(only_the_file(folio_test::folder_names(dir.path()), name, stray_allowed));
        for (const std::string& n : folio_test::folder_names(dir.path()))
            if (n != name) ::unlink(dir.file(n).c_str());
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

}  // namespace update_kill
