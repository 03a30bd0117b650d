// out_append: the guarded update of an existing file (see out_append.h).
#include "engine/core/out_append.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/out.h"
#include "platform/platform.h"
#include "platform/unnamed_file.h"

namespace {

std::atomic<OutAppendStageFn> g_stage_hook{nullptr};

void stage(const char* name) {
    if (OutAppendStageFn fn = g_stage_hook.load()) fn(name);
}

int64_t ns_of(const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// True when st is still the file that was read.
bool same_as_read(const ReaderFields& rd, const struct stat& st) {
    return S_ISREG(st.st_mode) && static_cast<int64_t>(st.st_dev) == rd.source_device &&
           static_cast<int64_t>(st.st_ino) == rd.source_inode && static_cast<int64_t>(st.st_size) == rd.file_size &&
           ns_of(st.st_mtim) == rd.source_mtime_ns && ns_of(st.st_ctim) == rd.source_ctime_ns;
}

// False when a file `end` bytes long would pass the process's file-size
// limit: writing there would raise SIGXFSZ, which ends the process.
bool within_size_limit(int64_t end) {
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_FSIZE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return true;
    return end >= 0 && static_cast<uint64_t>(end) <= static_cast<uint64_t>(lim.rlim_cur);
}

bool write_all_at(int fd, const unsigned char* p, size_t n, int64_t at) {
    size_t done = 0;
    while (done < n) {
        ssize_t k = ::pwrite(fd, p + done, n - done, static_cast<off_t>(at + static_cast<int64_t>(done)));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        done += static_cast<size_t>(k);
    }
    return true;
}

int sync_fd(int fd) {
    int r;
    do r = ::fsync(fd); while (r != 0 && errno == EINTR);
    return r;
}

// Copies the n bytes of `from` into `to` from offset 0: a reflink clone,
// else the kernel's copy, else reads and writes.
bool copy_bytes(int from, int to, int64_t n) {
    if (n == 0) return true;
    if (::ioctl(to, FICLONE, from) == 0) return true;
    loff_t in = 0, out = 0;
    while (in < n) {
        ssize_t k = ::copy_file_range(from, &in, to, &out, static_cast<size_t>(n - in), 0);
        if (k < 0 && errno == EINTR) continue;
        if (k > 0) continue;
        if (k == 0) return false;  // the file got shorter
        if (in == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                        errno == EPERM || errno == ETXTBSY))
            break;
        return false;
    }
    if (in >= n) return true;
    std::vector<unsigned char> buf(1 << 20);
    int64_t at = 0;
    while (at < n) {
        size_t want = static_cast<size_t>(std::min<int64_t>(n - at, static_cast<int64_t>(buf.size())));
        ssize_t k = ::pread(from, buf.data(), want, static_cast<off_t>(at));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        if (!write_all_at(to, buf.data(), static_cast<size_t>(k), at)) return false;
        at += k;
    }
    return true;
}

// Gives the copy every extended attribute of the original (ACLs among
// them).  False when one cannot be given.
bool copy_xattrs(int from, int to) {
    ssize_t len = ::flistxattr(from, nullptr, 0);
    if (len < 0) return errno == ENOTSUP;
    if (len == 0) return true;
    std::vector<char> names(static_cast<size_t>(len));
    len = ::flistxattr(from, names.data(), names.size());
    if (len < 0) return false;
    std::vector<char> value, have;
    for (ssize_t i = 0; i < len;) {
        const char* name = names.data() + i;
        i += static_cast<ssize_t>(std::strlen(name)) + 1;
        ssize_t v = ::fgetxattr(from, name, nullptr, 0);
        if (v < 0) return false;
        value.resize(static_cast<size_t>(v) + 1);
        v = ::fgetxattr(from, name, value.data(), value.size());
        if (v < 0) return false;
        // An attribute the copy already has with that value (a security
        // label the folder gives every new file) need not be set.
        ssize_t h = ::fgetxattr(to, name, nullptr, 0);
        if (h == v) {
            have.resize(static_cast<size_t>(h) + 1);
            h = ::fgetxattr(to, name, have.data(), have.size());
            if (h == v && std::memcmp(have.data(), value.data(), static_cast<size_t>(v)) == 0) continue;
        }
        if (::fsetxattr(to, name, value.data(), static_cast<size_t>(v), 0) != 0) return false;
    }
    return true;
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

char* dup_text(DocContext* ctx, const std::string& s) {
    char* p = static_cast<char*>(doc_malloc(ctx, s.size() + 1));
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Closes the copy and removes its name (when it has one).
void discard(DocContext* ctx) {
    ReaderFields& rd = ctx->rd;
    if (rd.append_open) ::close(rd.append_fd);
    rd.append_open = 0;
    rd.append_fd = -1;
    if (rd.append_temp_name) {
        ::unlink(rd.append_temp_name);
        plat_temp_unregister(rd.append_temp_name);
        doc_free(ctx, rd.append_temp_name);
        rd.append_temp_name = nullptr;
    }
}

bool refuse(DocContext* ctx, const char* why) {
    ReaderFields& rd = ctx->rd;
    if (!rd.append_refusal) rd.append_refusal = why;
    rd.append_failed = 1;
    discard(ctx);
    return false;
}

// A new file in `folder` for the copy: unnamed when the file system can
// make one, else a hidden name beside the file.  -1 with errno.
// The pattern of the copy's hidden name beside the file, ".NAME.XXXXXX";
// empty (errno ENAMETOOLONG) when it would be too long a path.
std::vector<char> copy_name_pattern(const std::string& folder, const std::string& base) {
    const std::string name = folder + "/." + base + ".XXXXXX";
    if (name.size() > PLAT_PATH_MAX) {
        errno = ENAMETOOLONG;
        return {};
    }
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back('\0');
    return pattern;
}

int make_copy_file(DocContext* ctx, const std::string& folder, const std::string& base) {
    int fd = plat_unnamed_open(folder.c_str(), 0600);
    if (fd >= 0) return fd;
    if (errno == EACCES || errno == EROFS || errno == EPERM || errno == ENOENT || errno == ENOTDIR) return -1;
    std::vector<char> pattern = copy_name_pattern(folder, base);
    if (pattern.empty()) return -1;
    fd = plat_temp_create(pattern.data(), O_RDWR, 0600);
    if (fd < 0) return -1;
    ctx->rd.append_temp_name = dup_text(ctx, pattern.data());
    if (!ctx->rd.append_temp_name) {
        ::unlink(pattern.data());
        ::close(fd);
        errno = ENOMEM;
        return -1;
    }
    plat_temp_register(ctx->rd.append_temp_name);
    return fd;
}

// Makes the private copy: checks that the file may be replaced as a whole
// and keeps what it is, then copies its bytes.
bool prepare(DocContext* ctx) {
    ReaderFields& rd = ctx->rd;
    if (rd.append_open) return true;
    if (rd.append_failed) return false;
    if (!rd.input_name) return refuse(ctx, "the file has no name");
    // A symbolic link is followed: the file it names is replaced.
    char* resolved = ::realpath(rd.input_name, nullptr);
    if (!resolved) return refuse(ctx, "the file no longer exists");
    const std::string target = resolved;
    std::free(resolved);
    doc_free(ctx, rd.append_target);
    rd.append_target = dup_text(ctx, target);
    if (!rd.append_target) return refuse(ctx, "out of memory");

    int src = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (src < 0) return refuse(ctx, "the file cannot be read");
    struct stat st {};
    const char* why = nullptr;
    if (::fstat(src, &st) != 0 || !S_ISREG(st.st_mode)) why = "the file is no longer a regular file";
    else if (!same_as_read(rd, st)) why = "the file changed since it was read";
    else if (st.st_nlink > 1) why = "the file has more than one hard link";
    else if (::access(target.c_str(), W_OK) != 0) why = "the file is read-only";
    else if (!within_size_limit(st.st_size)) why = "the file is larger than the file-size limit";
    if (why) {
        ::close(src);
        return refuse(ctx, why);
    }

    int fd = make_copy_file(ctx, folder_of(target), base_of(target));
    if (fd < 0) {
        ::close(src);
        if (errno == EACCES || errno == EROFS || errno == EPERM) return refuse(ctx, "the folder is not writable");
        if (errno == ENOSPC || errno == EDQUOT) return refuse(ctx, "no space left on device");
        return refuse(ctx, "no copy of the file can be made in its folder");
    }
    rd.append_fd = fd;
    rd.append_open = 1;
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) why = "no copy of the file can be made in its folder";
    else if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) && ::fchown(fd, st.st_uid, st.st_gid) != 0)
        why = "the file's owner or group cannot be kept";
    else if (::fchmod(fd, st.st_mode & 07777) != 0) why = "the file's permissions cannot be kept";
    else if (!copy_xattrs(src, fd)) why = "the file's extended attributes cannot be kept";
    else if (!copy_bytes(src, fd, st.st_size)) why = errno == ENOSPC || errno == EDQUOT ? "no space left on device"
                                                                                        : "the file cannot be copied";
    // Nobody wrote to the file while it was copied.
    struct stat after {};
    if (!why && (::fstat(src, &after) != 0 || !same_as_read(rd, after))) why = "the file changed since it was read";
    ::close(src);
    if (why) return refuse(ctx, why);
    rd.append_origin = static_cast<int64_t>(st.st_size);
    rd.append_written = 0;
    stage("copied");
    return true;
}

// Puts the synced copy in the file's place.  False with the reason set
// when the file changed meanwhile or the copy cannot take its name.
bool replace(DocContext* ctx) {
    ReaderFields& rd = ctx->rd;
    const std::string target = rd.append_target;
    if (sync_fd(rd.append_fd) != 0) return refuse(ctx, "the copy cannot be written to the disk");
    stage("synced");
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !same_as_read(rd, st) || st.st_nlink > 1)
        return refuse(ctx, "the file changed since it was read");
    const std::string folder = folder_of(target);
    if (!rd.append_temp_name) {
        // The unnamed copy gets a hidden name beside the file, then the
        // rename puts it in the file's place.
        std::vector<char> pattern = copy_name_pattern(folder, base_of(target));
        if (!pattern.empty() && plat_unnamed_link(rd.append_fd, pattern.data()) == 0) {
            rd.append_temp_name = dup_text(ctx, pattern.data());
            if (rd.append_temp_name) plat_temp_register(rd.append_temp_name);
            else ::unlink(pattern.data());
        }
        if (!rd.append_temp_name) return refuse(ctx, "the copy cannot be given a name in the folder");
    }
    stage("named");
    if (::rename(rd.append_temp_name, target.c_str()) != 0) return refuse(ctx, "the copy cannot take the file's name");
    plat_temp_unregister(rd.append_temp_name);
    doc_free(ctx, rd.append_temp_name);
    rd.append_temp_name = nullptr;
    stage("replaced");
    // The rename reaches the disk with the folder.  Either state of the
    // folder names a whole file, so a failure here changes nothing.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        sync_fd(dir);
        ::close(dir);
    }
    ::close(rd.append_fd);
    rd.append_open = 0;
    rd.append_fd = -1;
    return true;
}

}  // namespace

void out_append_note_source(DocContext* ctx, const struct stat* st) {
    if (!ctx || !st) return;
    ReaderFields& rd = ctx->rd;
    rd.source_size = static_cast<int64_t>(st->st_size);
    rd.source_mtime_ns = ns_of(st->st_mtim);
    rd.source_ctime_ns = ns_of(st->st_ctim);
    rd.source_device = static_cast<int64_t>(st->st_dev);
    rd.source_inode = static_cast<int64_t>(st->st_ino);
}

int out_append_attach(DocContext* ctx) {
    if (!doc_valid(ctx) || !ctx->rd.input_name || !*ctx->rd.input_name) return 0;
    ReaderFields& rd = ctx->rd;
    discard(ctx);
    rd.append_attached = 1;
    rd.append_failed = 0;
    rd.append_refusal = nullptr;
    rd.append_origin = -1;
    ctx->write = out_append_write;
    return 1;
}

int out_append_prepare(DocContext* ctx) {
    if (!doc_valid(ctx) || !ctx->rd.append_attached) return 0;
    return prepare(ctx) ? 1 : 0;
}

size_t out_append_write(DocContext* ctx, const void* bytes, size_t n) {
    if (!doc_valid(ctx) || !ctx->rd.append_attached) return 0;
    ReaderFields& rd = ctx->rd;
    if (rd.append_failed || n == 0) return 0;
    if (!prepare(ctx)) return 0;
    const int64_t at = rd.append_origin + rd.append_written;
    if (!within_size_limit(at + static_cast<int64_t>(n))) {
        refuse(ctx, "the update would pass the file-size limit");
        return 0;
    }
    if (!write_all_at(rd.append_fd, static_cast<const unsigned char*>(bytes), n, at)) {
        refuse(ctx, errno == ENOSPC || errno == EDQUOT ? "no space left on device" : "the update cannot be written");
        return 0;
    }
    rd.append_written += static_cast<int64_t>(n);
    return n;
}

int out_append_finish(DocContext* ctx) {
    if (!doc_valid(ctx)) return -1;
    ReaderFields& rd = ctx->rd;
    out_flush(ctx);
    bool failed = out_failed(ctx) != 0 || rd.append_failed != 0;
    if (failed && !rd.append_refusal) rd.append_refusal = "the update cannot be written";
    if (!failed && rd.append_open) {
        if (rd.append_written == 0) discard(ctx);  // nothing to add: the file stays as it is
        else if (!replace(ctx)) failed = true;
    }
    if (failed) {
        discard(ctx);
        rd.append_failed = 1;
        if (ctx->out) ctx->out->failed = 1;
    }
    if (rd.append_attached) ctx->write = nullptr;
    rd.append_attached = 0;
    return failed ? -1 : 1;
}

void out_append_abandon(DocContext* ctx) {
    if (!ctx) return;
    ReaderFields& rd = ctx->rd;
    discard(ctx);
    doc_free(ctx, rd.append_target);
    rd.append_target = nullptr;
    rd.append_attached = 0;
}

int64_t out_append_original_length(const DocContext* ctx) {
    if (!doc_valid(ctx) || ctx->rd.append_origin < 0) return -1;
    return ctx->rd.append_origin;
}

const char* out_append_refusal(const DocContext* ctx) {
    return doc_valid(ctx) ? ctx->rd.append_refusal : nullptr;
}

void out_append_set_stage_hook(OutAppendStageFn fn) {
    g_stage_hook.store(fn);
}
