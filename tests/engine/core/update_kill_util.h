// Shared by the tests that kill a process in the middle of an update of the
// user's file (the rewrite road and the document class's road): where to
// kill it, how to run it in a child, and what the child may report back.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/out_append.h"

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

inline size_t killing_write(DocContext* ctx, const void* bytes, size_t n) {
    if (++g_writes == g_kill_write) ::raise(SIGKILL);
    return out_append_write(ctx, bytes, n);
}

inline void killing_stage(const char* stage) {
    if (g_kill_stage && std::strcmp(stage, g_kill_stage) == 0) ::raise(SIGKILL);
}

// Arms the stages of the kill point.  Call it before the file is opened
// (a file opened for rewriting is copied at the open).
inline void arm_stages(const KillPoint& p) {
    g_kill_stage = p.kind == Kind::AtStage ? p.stage : nullptr;
    out_append_set_stage_hook(p.kind == Kind::AtStage ? killing_stage : nullptr);
}

// Arms the writes of the kill point for the update of ctx (also counts the
// writes when nothing is to be killed).  Call it right after the open.
inline void arm(DocContext* ctx, const KillPoint& p) {
    g_writes = 0;
    g_kill_write = p.kind == Kind::AtWrite ? p.value : -1;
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

}  // namespace update_kill
