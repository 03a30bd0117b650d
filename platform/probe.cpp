// File-system look-ups of the desktop program; see probe.h.
#include "platform/probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

PlatProbeKind plat_probe_kind(const std::string& path)
{
    if (path.empty()) return PlatProbeKind::Missing;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? PlatProbeKind::Missing
                                                                                    : PlatProbeKind::Other;
    if (S_ISREG(st.st_mode)) return PlatProbeKind::Regular;
    if (S_ISDIR(st.st_mode)) return PlatProbeKind::Folder;
    return PlatProbeKind::Other;
}

bool plat_probe_readable_regular(const std::string& path, std::string* why)
{
    auto fail = [&](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    if (path.empty()) return fail("empty path");
    // Non-blocking: opening a FIFO for reading would otherwise wait for a
    // writer and hold the window.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    // A file another program holds under an exclusive lock is not taken.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return fail("locked by another program");
    }
    ::close(fd);
    return true;
}

bool plat_list_folder(const std::string& folder, std::vector<PlatFolderEntry>* out, size_t max_entries)
{
    out->clear();
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return false;
    std::string base = folder;
    if (!base.empty() && base.back() != '/') base += '/';
    while (struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (out->size() >= max_entries) break;
        PlatFolderEntry fe;
        fe.name = e->d_name;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::lstat((base + fe.name).c_str(), &st) == 0) {
                if (S_ISDIR(st.st_mode)) type = DT_DIR;
                else if (S_ISLNK(st.st_mode)) type = DT_LNK;
            }
        }
        fe.is_folder = type == DT_DIR;
        fe.is_link = type == DT_LNK;
        out->push_back(std::move(fe));
    }
    ::closedir(d);
    return true;
}

namespace {

bool make_private_dirs(const std::string& dir)
{
    // Every leading folder, then the folder itself; missing ones are 0700.
    for (size_t i = dir.find('/', 1); i != std::string::npos; i = dir.find('/', i + 1))
        ::mkdir(dir.substr(0, i).c_str(), 0700);
    struct stat st;
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string user_dir(const char* xdg_var, const char* home_rest)
{
    std::string base;
    const char* xdg = std::getenv(xdg_var);
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return {};
        base = std::string(home) + home_rest;
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string dir = base + "/folio/";
    if (dir.size() > 4000) return {};
    return make_private_dirs(dir) ? dir : std::string();
}

}  // namespace

std::string plat_user_config_dir() { return user_dir("XDG_CONFIG_HOME", "/.config"); }
std::string plat_user_state_dir() { return user_dir("XDG_STATE_HOME", "/.local/state"); }

bool plat_folder_writable(const std::string& folder)
{
    struct stat st;
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::vector<std::string> plat_make_output_dirs(const std::string& path, int* error)
{
    std::vector<std::string> made;
    int first_error = 0;  // the first mkdir that failed for a reason of its own
    size_t last = 0;      // the last "/" that names a folder to make
    for (size_t i = path.find('/'); i != std::string::npos; i = path.find('/', i + 1)) {
        if (i == 0) continue;  // the root folder
        last = i;
        std::string folder = path.substr(0, i);
        if (::mkdir(folder.c_str(), 0777) == 0) made.push_back(folder);
        else if (errno != EEXIST && first_error == 0) first_error = errno;
    }
    if (error) {
        // What counts is whether the output's folder is there now: a folder
        // made meanwhile by someone else is as good as one made here.
        // Without a failed mkdir, the name is taken: by a file (ENOTDIR) or
        // by a symbolic link that leads nowhere (stat's own reason).
        struct stat st;
        int why = 0;
        if (last != 0) {
            if (::stat(path.substr(0, last).c_str(), &st) != 0) why = errno;
            else if (!S_ISDIR(st.st_mode)) why = ENOTDIR;
        }
        *error = why == 0 ? 0 : first_error != 0 ? first_error : why;
    }
    return made;
}
