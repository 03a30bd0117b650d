// source_bound: the size up to which a source is read whole.  The control
// group's limit is read from /proc/self/cgroup and the cgroup file system
// (version 2 "memory.max", version 1 "memory.limit_in_bytes").
#include "engine/core/source_bound.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<int64_t> g_override{0};

// The number in a small file (a cgroup limit), or 0 ("max", unreadable).
int64_t read_limit_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f) return 0;
    char text[64] = {0};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    if (n == 0 || text[0] < '0' || text[0] > '9') return 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // cgroup v1 writes a huge number for "no limit".
    if (v == 0 || v > (1ull << 60)) return 0;
    return static_cast<int64_t>(v);
}

int64_t smaller(int64_t a, int64_t b) {
    if (a <= 0) return b;
    if (b <= 0) return a;
    return a < b ? a : b;
}

// The smallest memory limit of this process's control group and of the
// groups above it.
int64_t cgroup_limit() {
    std::FILE* f = std::fopen("/proc/self/cgroup", "re");
    if (!f) return 0;
    int64_t best = 0;
    char line[1024];
    for (int lines = 0; lines < 64 && std::fgets(line, sizeof line, f); ++lines) {
        // "ID:CONTROLLERS:PATH"; version 2 has ID 0 and no controllers.
        char* a = std::strchr(line, ':');
        char* b = a ? std::strchr(a + 1, ':') : nullptr;
        if (!b) continue;
        std::string controllers(a + 1, b);
        std::string path(b + 1);
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        std::string base, file;
        if (controllers.empty()) {
            base = "/sys/fs/cgroup";
            file = "memory.max";
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            base = "/sys/fs/cgroup/memory";
            file = "memory.limit_in_bytes";
        } else {
            continue;
        }
        // The group and each group above it (at most 32 levels).
        for (int depth = 0; depth < 32; ++depth) {
            best = smaller(best, read_limit_file(base + path + (path == "/" ? "" : "/") + file));
            if (path.empty() || path == "/") break;
            const size_t slash = path.rfind('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
    }
    std::fclose(f);
    return best;
}

int64_t computed_limit() {
    const int64_t available = source_memory_available();
    int64_t bound = available > 0 ? available / 8 : SOURCE_WHOLE_CEILING;
    if (bound > SOURCE_WHOLE_CEILING) bound = SOURCE_WHOLE_CEILING;
    if (bound < SOURCE_WHOLE_FLOOR) bound = SOURCE_WHOLE_FLOOR;
    return bound;
}

}  // namespace

int64_t source_memory_available() {
    int64_t best = 0;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) best = static_cast<int64_t>(pages) * page;
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        best = smaller(best, static_cast<int64_t>(rl.rlim_cur));
    return smaller(best, cgroup_limit());
}

int64_t source_whole_limit() {
    const int64_t set = g_override.load(std::memory_order_relaxed);
    if (set > 0) return set;
    static const int64_t computed = computed_limit();
    return computed;
}

void source_set_whole_limit(int64_t bytes) { g_override.store(bytes > 0 ? bytes : 0, std::memory_order_relaxed); }
