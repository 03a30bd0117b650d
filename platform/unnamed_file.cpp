// Files unnamed until complete; see unnamed_file.h.
#include "platform/unnamed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// Nonzero makes plat_unnamed_open refuse with EOPNOTSUPP, so callers take the named-temporary
// path; only plat_unnamed_force_named writes it.
std::atomic<int> g_force_named{0};
// Stage hook read by stage(); while it is null, stage() calls nothing.
std::atomic<PlatFileStageFn> g_stage{nullptr};

void stage(const char* what) {
    if (PlatFileStageFn fn = g_stage.load()) fn(what);
}

// An unnamed file is named through /proc/self/fd (linkat with
// AT_EMPTY_PATH needs a privilege); without /proc none is made.
bool proc_fd_usable() {
    // The function-local static runs access once, on the first call, and keeps that answer for the
    // life of the process.
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

// Fills the six X at the end of pattern and calls make(pattern) until it
// succeeds or fails otherwise than with EEXIST (at most 100 tries).
template <typename Make>
int with_fresh_name(char* pattern, Make make) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // A null pattern counts as length 0 and so takes the EINVAL branch below.
    const size_t len = pattern ? std::strlen(pattern) : 0;
    if (len < 6 || std::strcmp(pattern + len - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    char* x = pattern + len - 6;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        unsigned char r[6];
        plat_random_bytes(r, sizeof r);
        // sizeof kLetters - 1 leaves out the terminating NUL, giving 62 letters. Adding attempt *
        // (i + 1) shifts each position differently on every retry. Example: r[0] = 200 on attempt
        // 0 gives 200 % 62 = 14, the letter 'o'.
        for (int i = 0; i < 6; ++i) x[i] = kLetters[(r[i] + attempt * (i + 1)) % (sizeof kLetters - 1)];
        const int got = make(pattern);
        // Success, or any error other than EEXIST, ends the loop with make's result and errno.
        // Only a taken name is retried.
        if (got >= 0 || errno != EEXIST) return got;
    }
    // All 100 names were taken.
    errno = EEXIST;
    return -1;
}

bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        // Interrupted before writing anything, so the same write is retried.
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A zero-byte write with bytes left would loop forever, so it is reported as EIO.
            if (w == 0) errno = EIO;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

int plat_unnamed_open(const char* folder, unsigned mode) {
    if (g_force_named.load() || !proc_fd_usable()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // O_TMPFILE makes a file with no entry in the folder, so nothing is left behind if it is never
    // linked.
    return ::open(folder && *folder ? folder : ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

int plat_unnamed_link(int fd, char* pattern) {
    char proc[32];
    // 32 bytes hold "/proc/self/fd/" plus any int.
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    const int done = with_fresh_name(pattern, [&](const char* name) {
        // Following the /proc link gives the open file a new name. The name must lie on the file's
        // own file system.
        return ::linkat(AT_FDCWD, proc, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
    });
    if (done == 0) stage("named");
    // with_fresh_name returns linkat's 0 or -1; errno stays as the failing call set it.
    return done < 0 ? -1 : 0;
}

int plat_temp_create(char* pattern, int flags, unsigned mode) {
    // O_EXCL turns an existing name into EEXIST, which with_fresh_name retries with new letters.
    return with_fresh_name(pattern,
                           [&](const char* name) { return ::open(name, flags | O_CREAT | O_EXCL | O_CLOEXEC, mode); });
}

int plat_sync_folder_of(const char* path) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    const char* slash = std::strrchr(path, '/');
    char folder[PLAT_PATH_MAX + 1];
    if (!slash) {
        std::strcpy(folder, ".");
    } else {
        // "/f" gives "/" (n = 1), and "d/sub/f" gives "d/sub" (n = 5).
        const size_t n = slash == path ? 1 : size_t(slash - path);
        if (n > PLAT_PATH_MAX) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(folder, path, n);
        folder[n] = '\0';
    }
    const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    const int r = ::fsync(dir);
    // errno is saved so that close cannot overwrite the fsync error.
    const int saved = errno;
    ::close(dir);
    errno = saved;
    return r;
}

int plat_replace_file(const char* path, const void* bytes, size_t n, unsigned mode) {
    static const char kSuffix[] = ".tmp-XXXXXX";
    const size_t len = path ? std::strlen(path) : 0;
    // Errors are returned as errno values, not as -1.
    if (len == 0) return EINVAL;
    // sizeof kSuffix is 12 with the NUL, so the path, the 11 suffix characters and the NUL must
    // fit in PLAT_PATH_MAX + 1.
    if (len + sizeof kSuffix > PLAT_PATH_MAX + 1) return ENAMETOOLONG;
    char temp[PLAT_PATH_MAX + 1];
    std::memcpy(temp, path, len);
    std::memcpy(temp + len, kSuffix, sizeof kSuffix);

    char folder[PLAT_PATH_MAX + 1] = ".";
    if (const char* slash = std::strrchr(path, '/')) {
        // f is below len, which the check above already bounds, so the folder fits.
        const size_t f = slash == path ? 1 : size_t(slash - path);
        std::memcpy(folder, path, f);
        folder[f] = '\0';
    }
    bool named = false;  // the temporary has a name that must go on failure
    int fd = plat_unnamed_open(folder, 0600);
    if (fd < 0) {
        fd = plat_temp_create(temp, O_WRONLY, 0600);
        if (fd < 0) return errno;
        named = true;
    }
    int failed = 0;
    ::fchmod(fd, mode);
    if (!write_all(fd, static_cast<const char*>(bytes), n)) failed = errno;
    if (!failed) stage("written");
    // Only an unnamed file that was written in full gets a name, so a failed write leaves nothing.
    if (!failed && !named) {
        if (plat_unnamed_link(fd, temp) != 0) failed = errno;
        else named = true;
    } else if (!failed) {
        // The named temporary already has its name; plat_unnamed_link, which would report "named",
        // is not called on this path.
        stage("named");
    }
    // The first error is kept; a close error counts only if nothing failed before.
    if (::close(fd) != 0 && !failed) failed = errno;
    if (!failed && ::rename(temp, path) != 0) failed = errno;
    // Only a named temporary needs removing; an unnamed one is gone once closed.
    if (failed && named) ::unlink(temp);
    return failed;
}

void plat_unnamed_force_named(int on) { g_force_named.store(on ? 1 : 0); }

void plat_file_set_stage_hook(PlatFileStageFn fn) { g_stage.store(fn); }
