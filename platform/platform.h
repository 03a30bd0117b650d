// platform: the small layer that stands in for the operating-system calls the
// engine and the programs need (tick count, local time, random bytes,
// temporary folder, executable folder, priorities, opening a file with the
// desktop's handler).  Clock, tick and random sources can be replaced by
// tests so that outputs are reproducible byte for byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct PlatTime {
    int year, month, day;       // month 1..12
    int hour, minute, second;
    int millisecond;
    int weekday;                // 0 = Sunday
    int utc_offset_minutes;     // local time minus UTC, e.g. +60 for CET
};

// Milliseconds since an arbitrary start (wraps at 2^32).
uint32_t plat_tick_count();
// Current local time with its real UTC offset.
void plat_local_time(PlatTime* t);
// Fills buf with n unpredictable bytes.
void plat_random_bytes(void* buf, size_t n);

// Test hooks: a null function restores the real source.
using PlatTickFn = uint32_t (*)();
using PlatTimeFn = void (*)(PlatTime*);
using PlatRandomFn = void (*)(void*, size_t);
void plat_set_tick_source(PlatTickFn fn);
void plat_set_time_source(PlatTimeFn fn);
void plat_set_random_source(PlatRandomFn fn);

// Temporary folder with a trailing "/" ($TMPDIR or /tmp/).
std::string plat_temp_dir();
// Folder of the running executable with a trailing "/" (empty when unknown).
std::string plat_exe_dir();
// Folder for log files with a trailing "/": the executable's folder when it
// is writable, else $XDG_STATE_HOME/folio/ ($HOME/.local/state/folio/ when
// that is unset), made when missing.  plat_log_dir_for takes the executable
// folder to judge (for tests).
std::string plat_log_dir();
std::string plat_log_dir_for(const std::string& exe_dir);

// Lowest priority for long runs: the process's nice value becomes 19, so
// that other work on the machine goes first.  The scheduling class is left
// as it is (SCHED_IDLE would starve the run completely behind a single busy
// process on the same core).  Returns true when the nice value took effect.
bool plat_set_idle_priority();
// For a program that reads many files one after another: blocks under
// PLAT_KEEP_BLOCK_MAX bytes come from the heap, and freed memory up to
// PLAT_KEEP_FREED_MAX bytes stays with the process, so that the next file's
// buffers reuse pages already mapped instead of faulting in new zeroed ones.
// Process-wide; call it before any work starts.  False when the allocator
// refused.
constexpr size_t PLAT_KEEP_BLOCK_MAX = size_t(32) << 20;
constexpr size_t PLAT_KEEP_FREED_MAX = size_t(64) << 20;
bool plat_keep_freed_memory();
// Sleeps the calling thread.
void plat_sleep_ms(unsigned ms);

// Opens a file or URL with the desktop's handler (xdg-open, one argument, no
// shell).  Returns true when the handler was started and exited with 0.
bool plat_open_with_shell(const std::string& path_or_url);

// ---- log files ---------------------------------------------------------------
// How a log path that is a symbolic link is treated.
enum class PlatLinks {
    // Never written through a link, and only a regular file is written: for
    // a log the program places itself in a folder others may be able to
    // write, where a planted link or hard link would make the next append
    // change any file of the user.  A regular file of the user that has
    // other names (hard links) is refused for the same reason.
    Refuse,
    // A link is followed only when it belongs to the user running the
    // program or to root (no one else can have made it), and only to a file
    // that exists; after the open the path must still be such a link to the
    // file opened.  Any kind of file is written (a device or a FIFO the user
    // named): for a log path given by the user.
    FollowTrusted,
};

// Appends bytes to the file at path (made with mode 0666 less the umask when
// missing; never made through a link) as one record: the file is opened
// with O_APPEND, an exclusive advisory lock (flock) is held while the whole
// block goes out in one write call, so that two processes sharing a log
// never interleave their records.  Returns 1 when every byte was written
// and the file closed cleanly; 0 on failure, with "<path>: <reason>" in
// *error (when error is not null): the system's text, or why the links
// rule refused the path.  Empty bytes write nothing and return 1.  A
// failure is also kept for plat_append_take_failure.
int plat_append_locked(const std::string& path, const std::string& bytes, std::string* error, PlatLinks links);
// Why the log at path would be refused by plat_append_locked (empty when it
// would be written).  An existing file is opened to check and closed; a
// missing one is not made.
std::string plat_append_refusal(const std::string& path, PlatLinks links);
// The first append failure since the last call (empty when none), cleared
// by the call: lets a program report failures of appends made by code that
// has no way to return them.
std::string plat_append_take_failure();

// ---- file identity -------------------------------------------------------------
// The absolute form of a path with ".", ".." and symbolic links of its
// existing part resolved; the missing rest is appended as written (after
// dropping "." components).  Empty for an empty path.
std::string plat_resolve_path(const std::string& path);
// True when both paths name the same file: the same device and inode when
// both exist, else the same resolved path.
bool plat_same_file(const std::string& a, const std::string& b);

// ---- cleanup on signals -----------------------------------------------------
// A fixed table of paths of temporary files that are being written.  When a
// handler installed by plat_install_cleanup_handlers runs, it unlinks every
// registered path, appends the pending log text (if any), and re-raises the
// signal with its default action.  Register and unregister are meant for the
// writer of a temporary file; both are cheap and never allocate.
// plat_temp_register returns 1, or 0 when the path is too long or the table
// (PLAT_TEMP_SLOTS paths) is full: the file is then not cleaned up.
constexpr int PLAT_TEMP_SLOTS = 64;
int plat_temp_register(const char* path);
// Removes the path from the table (compared byte for byte); nothing when it
// is not there.
void plat_temp_unregister(const char* path);
// Number of registered paths (for tests).
int plat_temp_count();
// Text appended to the log at path (under the links rule given) by the
// handler, for a log record that would otherwise be lost when the run is
// stopped.  Both are copied; a path or text too long for the fixed buffers
// (PLAT_PATH_MAX, PLAT_PENDING_LOG_MAX bytes) leaves nothing pending.  Clear
// it when the record has been appended normally.
constexpr size_t PLAT_PENDING_LOG_MAX = size_t(512) << 10;
void plat_pending_log_set(const char* path, const char* text, PlatLinks links);
void plat_pending_log_clear();
// Installs the handler for SIGINT, SIGTERM and SIGHUP.  1 on success.
int plat_install_cleanup_handlers();
// What the handler does, without re-raising (async-signal-safe; for tests).
void plat_cleanup_now();

// Longest path accepted anywhere (bytes, without the terminator); longer
// paths are refused with a clear error rather than cut.
constexpr size_t PLAT_PATH_MAX = 4095;
