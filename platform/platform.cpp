// platform: Linux stand-ins for the operating-system services the engine and
// the programs use.  The tick, clock and random sources can be replaced by
// tests (the hooks are process-wide and meant to be set before any document
// work starts).  Nothing here throws; failures are reported by the results.
#include "platform/platform.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <mutex>
#include <vector>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::atomic<PlatTickFn> g_tick_source{nullptr};
std::atomic<PlatTimeFn> g_time_source{nullptr};
std::atomic<PlatRandomFn> g_random_source{nullptr};

uint32_t real_tick_count() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return uint32_t(ms);
}

void real_local_time(PlatTime* t) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t now = ts.tv_sec;
    struct tm lt{};
    localtime_r(&now, &lt);
    t->year = lt.tm_year + 1900;
    t->month = lt.tm_mon + 1;
    t->day = lt.tm_mday;
    t->hour = lt.tm_hour;
    t->minute = lt.tm_min;
    t->second = lt.tm_sec > 59 ? 59 : lt.tm_sec;
    t->millisecond = int(ts.tv_nsec / 1000000);
    t->weekday = lt.tm_wday;
    t->utc_offset_minutes = int(lt.tm_gmtoff / 60);
}

void real_random_bytes(void* buf, size_t n) {
    uint8_t* p = static_cast<uint8_t*>(buf);
    while (n) {
        ssize_t got = getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        p += got;
        n -= size_t(got);
    }
    if (n) {
        // No kernel randomness (should not happen on a supported kernel):
        // mix the clocks so the bytes at least differ between calls.
        static std::atomic<uint64_t> counter{0};
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        uint64_t x = uint64_t(ts.tv_nsec) ^ (uint64_t(ts.tv_sec) << 20) ^ (counter.fetch_add(1) << 40) ^
                     uint64_t(getpid());
        while (n--) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            *p++ = uint8_t(x);
        }
    }
}

std::string with_slash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

}  // namespace

uint32_t plat_tick_count() {
    PlatTickFn fn = g_tick_source.load();
    return fn ? fn() : real_tick_count();
}

void plat_local_time(PlatTime* t) {
    if (!t) return;
    PlatTimeFn fn = g_time_source.load();
    if (fn) fn(t);
    else real_local_time(t);
}

void plat_random_bytes(void* buf, size_t n) {
    if (!buf || n == 0) return;
    PlatRandomFn fn = g_random_source.load();
    if (fn) fn(buf, n);
    else real_random_bytes(buf, n);
}

void plat_set_tick_source(PlatTickFn fn) { g_tick_source.store(fn); }
void plat_set_time_source(PlatTimeFn fn) { g_time_source.store(fn); }
void plat_set_random_source(PlatRandomFn fn) { g_random_source.store(fn); }

std::string plat_temp_dir() {
    const char* t = std::getenv("TMPDIR");
    if (t && *t && std::strlen(t) < PLAT_PATH_MAX) return with_slash(t);
    return "/tmp/";
}

std::string plat_exe_dir() {
    std::string buf(PLAT_PATH_MAX + 1, '\0');
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0 || size_t(n) >= buf.size()) return "";
    buf.resize(size_t(n));
    size_t slash = buf.rfind('/');
    if (slash == std::string::npos) return "";
    return buf.substr(0, slash + 1);
}

std::string plat_log_dir_for(const std::string& exe_dir) {
    if (!exe_dir.empty() && access(exe_dir.c_str(), W_OK) == 0) return exe_dir;
    std::string base;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return exe_dir;
        base = std::string(home) + "/.local/state";
    }
    std::string dir = base + "/folio";
    // Make every missing folder on the way (mode 0700 like the XDG folders).
    for (size_t i = dir.find('/', 1); i != std::string::npos; i = dir.find('/', i + 1))
        mkdir(dir.substr(0, i).c_str(), 0700);
    mkdir(dir.c_str(), 0700);
    return dir + "/";
}

std::string plat_log_dir() { return plat_log_dir_for(plat_exe_dir()); }

bool plat_set_idle_priority() {
    // Only the nice value: a SCHED_IDLE thread gets almost no time while any
    // other process is runnable on its core, which turns a split of a
    // fraction of a second into many seconds on a busy machine.
    return setpriority(PRIO_PROCESS, 0, 19) == 0;
}

bool plat_keep_freed_memory() {
#ifdef __GLIBC__
    // Setting either value turns off the allocator's own adjustment of both.
    return mallopt(M_MMAP_THRESHOLD, static_cast<int>(PLAT_KEEP_BLOCK_MAX)) == 1 &&
           mallopt(M_TRIM_THRESHOLD, static_cast<int>(PLAT_KEEP_FREED_MAX)) == 1;
#else
    return false;
#endif
}

void plat_sleep_ms(unsigned ms) {
    timespec req{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

bool plat_open_with_shell(const std::string& path_or_url) {
    if (path_or_url.empty() || path_or_url.size() > PLAT_PATH_MAX) return false;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // The handler must not inherit our standard input.
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) {
            dup2(devnull, 0);
            close(devnull);
        }
        char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(path_or_url.c_str()), nullptr};
        execvp("xdg-open", argv);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---------------------------------------------------------------------------
// Log files

namespace {

std::mutex g_append_failure_lock;
std::string g_append_failure;
// Set while this process holds a log's lock, so that the signal handler's
// own append does not wait for a lock its process already holds.
std::atomic<int> g_appending{0};

int append_failed(const std::string& path, int err, std::string* error) {
    std::string text = path + ": " + std::strerror(err);
    {
        std::lock_guard<std::mutex> guard(g_append_failure_lock);
        if (g_append_failure.empty()) g_append_failure = text;
    }
    if (error) *error = text;
    return 0;
}

// flock that retries when a signal interrupts the wait.
bool lock_exclusive(int fd) {
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Refusals of the links rule, told apart from errno values (all positive).
enum LogRefusal {
    kLinkRefused = -1,
    kLinkForeign = -2,
    kLinkDangling = -3,
    kLinkMoved = -4,
    kNotRegular = -5,
    kHardLinked = -6,
};

const char* refusal_text(int why) {
    switch (why) {
    case kLinkRefused: return "is a symbolic link; the log is not written through links";
    case kLinkForeign: return "is a symbolic link made by another user; the log is not written through it";
    case kLinkDangling: return "is a symbolic link to a missing file; no log is made through links";
    case kLinkMoved: return "the symbolic link changed while the log was opened; nothing was written";
    case kNotRegular: return "is not a regular file";
    case kHardLinked: return "has other names (hard links); the log is not written through them";
    default: return std::strerror(why);
    }
}

bool trusted_owner(uid_t uid) { return uid == geteuid() || uid == 0; }

// Opens the log at path for appending under the links rule: the descriptor
// (blocking), or -1 with an errno value or a LogRefusal in *why.  System
// calls only, so that the signal handler can use it too.
int open_log(const char* path, PlatLinks links, bool create, int* why) {
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // O_NONBLOCK: a FIFO without a reader fails at once instead of hanging.
    // O_NOFOLLOW: a link in the last place is never followed (nor made
    // through, which O_CREAT alone would do for a dangling one).
    int fd = open(path, flags | O_NOFOLLOW | (create ? O_CREAT : 0), 0666);
    if (fd < 0) {
        int err = errno;
        struct stat ls;
        if (err != ELOOP || lstat(path, &ls) != 0 || !S_ISLNK(ls.st_mode)) {
            *why = err;
            return -1;
        }
        if (links == PlatLinks::Refuse) {
            *why = kLinkRefused;
            return -1;
        }
        if (!trusted_owner(ls.st_uid)) {
            *why = kLinkForeign;
            return -1;
        }
        fd = open(path, flags);
        if (fd < 0) {
            *why = errno == ENOENT ? kLinkDangling : errno;
            return -1;
        }
        // The path may have been swapped between the checks and the open:
        // it must still be a trusted link, naming the file that was opened.
        struct stat now, named, opened;
        if (lstat(path, &now) != 0 || !S_ISLNK(now.st_mode) || !trusted_owner(now.st_uid) ||
            stat(path, &named) != 0 || fstat(fd, &opened) != 0 || named.st_dev != opened.st_dev ||
            named.st_ino != opened.st_ino) {
            close(fd);
            *why = kLinkMoved;
            return -1;
        }
    }
    if (links == PlatLinks::Refuse) {
        struct stat st;
        int refusal = 0;
        if (fstat(fd, &st) != 0) refusal = errno;
        else if (!S_ISREG(st.st_mode)) refusal = kNotRegular;
        else if (st.st_nlink > 1 && st.st_uid == geteuid()) refusal = kHardLinked;
        if (refusal != 0) {
            close(fd);
            *why = refusal;
            return -1;
        }
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

int append_refused(const std::string& path, int why, std::string* error) {
    if (why > 0) return append_failed(path, why, error);
    std::string text = path + ": " + refusal_text(why);
    {
        std::lock_guard<std::mutex> guard(g_append_failure_lock);
        if (g_append_failure.empty()) g_append_failure = text;
    }
    if (error) *error = text;
    return 0;
}

}  // namespace

int plat_append_locked(const std::string& path, const std::string& bytes, std::string* error, PlatLinks links) {
    if (bytes.empty()) return 1;
    if (path.empty()) return append_failed(path, ENOENT, error);
    if (path.size() > PLAT_PATH_MAX) return append_failed(path.substr(0, 60) + "...", ENAMETOOLONG, error);
    int why = 0;
    int fd = open_log(path.c_str(), links, true, &why);
    if (fd < 0) return append_refused(path, why, error);
    if (!lock_exclusive(fd)) {
        int err = errno;
        close(fd);
        return append_failed(path, err, error);
    }
    g_appending.fetch_add(1);
    // One write for the whole block; the loop only goes on after a short
    // write (still under the lock), which the kernel does for a regular file
    // only when the disk fills or a signal arrives mid-way.
    const char* p = bytes.data();
    size_t left = bytes.size();
    int err = 0;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) {
            err = EIO;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    flock(fd, LOCK_UN);
    g_appending.fetch_sub(1);
    if (close(fd) != 0 && err == 0) err = errno;
    if (err != 0) return append_failed(path, err, error);
    return 1;
}

std::string plat_append_refusal(const std::string& path, PlatLinks links) {
    if (path.empty()) return std::strerror(ENOENT);
    if (path.size() > PLAT_PATH_MAX) return std::strerror(ENAMETOOLONG);
    int why = 0;
    int fd = open_log(path.c_str(), links, false, &why);
    if (fd >= 0) {
        close(fd);
        return {};
    }
    if (why == ENOENT) return {};  // missing: made by the first append
    return refusal_text(why);
}

std::string plat_append_take_failure() {
    std::lock_guard<std::mutex> guard(g_append_failure_lock);
    std::string text;
    text.swap(g_append_failure);
    return text;
}

// ---------------------------------------------------------------------------
// File identity

std::string plat_resolve_path(const std::string& path) {
    if (path.empty()) return {};
    std::string abs = path;
    if (abs[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return path;
        abs = std::string(cwd) + "/" + abs;
    }
    std::vector<std::string> parts;
    for (size_t i = 0; i < abs.size();) {
        size_t j = abs.find('/', i);
        if (j == std::string::npos) j = abs.size();
        if (j > i) parts.push_back(abs.substr(i, j - i));
        i = j + 1;
    }
    // The longest existing leading part is resolved by the system (links
    // included); the rest is taken as written, "." dropped and ".." applied.
    size_t known = parts.size();
    std::string base;
    for (;; --known) {
        std::string lead = "/";
        for (size_t k = 0; k < known; ++k) lead += (k ? "/" : "") + parts[k];
        char* real = realpath(lead.c_str(), nullptr);
        if (real) {
            base = real;
            std::free(real);
            break;
        }
        if (known == 0) {
            base = "/";
            break;
        }
    }
    for (size_t k = known; k < parts.size(); ++k) {
        const std::string& part = parts[k];
        if (part == ".") continue;
        if (part == "..") {
            size_t slash = base.rfind('/');
            base = slash == 0 || slash == std::string::npos ? "/" : base.substr(0, slash);
            continue;
        }
        if (base.back() != '/') base += '/';
        base += part;
    }
    return base;
}

bool plat_same_file(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    struct stat sa{}, sb{};
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return plat_resolve_path(a) == plat_resolve_path(b);
}

// ---------------------------------------------------------------------------
// Cleanup on signals
//
// Everything the handler touches is a fixed buffer guarded by an atomic
// state word: 0 free, 1 being filled or emptied, 2 in use.  The handler only
// reads slots in state 2 and calls unlink, open, lstat, stat, fstat, fcntl,
// flock, write and close.

namespace {

struct TempSlot {
    std::atomic<int> state{0};
    char path[PLAT_PATH_MAX + 1] = {};
};

// Initialised at compile time (zero bytes): no start-up code walks the
// slots, and their pages are touched only when a path is registered.
constinit TempSlot g_temp_slots[PLAT_TEMP_SLOTS];
constinit std::mutex g_temp_lock;

std::atomic<int> g_pending_state{0};
char g_pending_path[PLAT_PATH_MAX + 1];
char g_pending_text[PLAT_PENDING_LOG_MAX];
size_t g_pending_length = 0;
PlatLinks g_pending_links = PlatLinks::Refuse;

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free state words");

extern "C" void cleanup_handler(int sig) {
    int saved = errno;
    plat_cleanup_now();
    errno = saved;
    // The handler was installed with SA_RESETHAND: the default action is
    // back, and the signal raised here is delivered when the handler returns.
    raise(sig);
}

}  // namespace

int plat_temp_register(const char* path) {
    if (!path) return 0;
    size_t n = std::strlen(path);
    if (n == 0 || n > PLAT_PATH_MAX) return 0;
    // Threads that write outputs at the same time register and unregister
    // one at a time; the handler never takes this lock (it reads slots by
    // their state words only).
    std::lock_guard<std::mutex> hold(g_temp_lock);
    for (TempSlot& slot : g_temp_slots) {
        int expected = 0;
        if (!slot.state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(slot.path, path, n + 1);
        slot.state.store(2);
        return 1;
    }
    return 0;
}

void plat_temp_unregister(const char* path) {
    if (!path) return;
    std::lock_guard<std::mutex> hold(g_temp_lock);
    for (TempSlot& slot : g_temp_slots) {
        if (slot.state.load() != 2 || std::strcmp(slot.path, path) != 0) continue;
        int expected = 2;
        if (slot.state.compare_exchange_strong(expected, 1)) {
            slot.path[0] = '\0';
            slot.state.store(0);
        }
        return;
    }
}

int plat_temp_count() {
    int n = 0;
    for (const TempSlot& slot : g_temp_slots) n += slot.state.load() == 2;
    return n;
}

void plat_pending_log_set(const char* path, const char* text, PlatLinks links) {
    plat_pending_log_clear();
    if (!path || !text) return;
    size_t np = std::strlen(path), nt = std::strlen(text);
    if (np == 0 || np > PLAT_PATH_MAX || nt == 0 || nt > PLAT_PENDING_LOG_MAX) return;
    int expected = 0;
    if (!g_pending_state.compare_exchange_strong(expected, 1)) return;
    std::memcpy(g_pending_path, path, np + 1);
    std::memcpy(g_pending_text, text, nt);
    g_pending_length = nt;
    g_pending_links = links;
    g_pending_state.store(2);
}

void plat_pending_log_clear() {
    int expected = 2;
    if (g_pending_state.compare_exchange_strong(expected, 1)) {
        g_pending_length = 0;
        g_pending_state.store(0);
    }
}

void plat_cleanup_now() {
    for (TempSlot& slot : g_temp_slots) {
        int expected = 2;
        if (!slot.state.compare_exchange_strong(expected, 1)) continue;
        unlink(slot.path);
        slot.state.store(0);
    }
    int expected = 2;
    if (g_pending_state.compare_exchange_strong(expected, 1)) {
        // The same append as plat_append_locked, with system calls only.
        int why = 0;
        int fd = open_log(g_pending_path, g_pending_links, true, &why);
        if (fd >= 0) {
            // When the interrupted code holds the lock, the record it was
            // writing is complete (one write call): no lock is taken then.
            // Another process's lock is waited for at most about two seconds.
            bool locked = false;
            if (g_appending.load() == 0) {
                for (int tries = 0; tries < 2000 && !locked; ++tries) {
                    locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
                    if (!locked) {
                        timespec pause{0, 1000000L};
                        nanosleep(&pause, nullptr);
                    }
                }
            }
            ssize_t n = write(fd, g_pending_text, g_pending_length);
            (void)n;
            if (locked) flock(fd, LOCK_UN);
            close(fd);
        }
        g_pending_length = 0;
        g_pending_state.store(0);
    }
}

int plat_install_cleanup_handlers() {
    struct sigaction sa{};
    sa.sa_handler = cleanup_handler;
    sigemptyset(&sa.sa_mask);
    // The other signals wait while one handler cleans up.
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaddset(&sa.sa_mask, SIGHUP);
    sa.sa_flags = SA_RESETHAND;
    int ok = 1;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        if (sigaction(sig, &sa, nullptr) != 0) ok = 0;
    return ok;
}
