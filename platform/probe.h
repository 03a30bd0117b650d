// probe: file-system look-ups of the desktop program: what a path names,
// whether a file can be opened for reading without blocking, the entries
// of a folder, the per-user folders and making the folders of a path.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class PlatProbeKind { Missing, Regular, Folder, Other };

// What path names, following symbolic links (stat).  Other: FIFO, device,
// socket, or an entry that cannot be examined.
PlatProbeKind plat_probe_kind(const std::string& path);

// True when path is a regular file that opens read-only: the open is
// non-blocking (a FIFO named x.pdf cannot hold the caller) and the opened
// file itself must be regular; it is closed again at once.  On failure the
// reason goes to *why (when not null).
bool plat_probe_readable_regular(const std::string& path, std::string* why = nullptr);

// One entry of a folder.
struct PlatFolderEntry {
    std::string name;       // entry name, without the folder
    bool is_folder = false; // a real folder (a symbolic link to a folder is not)
    bool is_link = false;   // a symbolic link
};
// The entries of folder (without "." and ".."), in the order the file system
// gives them; false when the folder cannot be read.  At most max_entries
// entries are returned.
bool plat_list_folder(const std::string& folder, std::vector<PlatFolderEntry>* out,
                      size_t max_entries = 1000000);

// Per-user folders with a trailing "/": $XDG_CONFIG_HOME/folio/ (else
// $HOME/.config/folio/) and $XDG_STATE_HOME/folio/ (else
// $HOME/.local/state/folio/).  Made (mode 0700) when missing; empty when no
// folder can be named or made.
std::string plat_user_config_dir();
std::string plat_user_state_dir();

// True when the folder exists and the process may write into it.
bool plat_folder_writable(const std::string& folder);

// Makes every leading folder of path: the text before each "/" (an existing
// folder is no error); the part after the last "/" is not made.  Returns the
// folders this call made, outermost first.  When error is given it is set to
// 0 when the text before the last "/" names a folder afterwards, else to the
// system's reason: the errno of the first mkdir that failed other than for an
// existing entry (EACCES for a parent the process may not write, say), or,
// when none did, why that name is no folder (ENOTDIR for a file, stat's errno
// for a symbolic link that leads nowhere).  A later open in a folder that
// could not be made would only say ENOENT.
std::vector<std::string> plat_make_output_dirs(const std::string& path, int* error = nullptr);
