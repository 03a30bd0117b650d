// platform: Linux stand-ins for the operating-system services the engine and
// the programs use.  The tick, clock and random sources can be replaced by
// tests (the hooks are process-wide and meant to be set before any document
// work starts).  Nothing here throws; failures are reported by the results.
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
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
    bool ok = setpriority(PRIO_PROCESS, 0, 19) == 0;
    sched_param sp{};
    sp.sched_priority = 0;
    // With pid 0 this applies to the calling thread only.
    if (sched_setscheduler(0, SCHED_IDLE, &sp) != 0) ok = false;
    return ok;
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
