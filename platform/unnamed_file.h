// unnamed_file: a file written in the folder of its destination that has no
// name until it is complete (O_TMPFILE), then a fresh name beside the
// destination (linkat), which the caller renames over the destination.  A
// process that dies while writing it, even by kill -9, leaves nothing
// behind; only a death between the naming and the rename can leave the
// named copy.  Where the file system, the kernel or a missing /proc cannot
// make or later name such a file, the caller writes a named temporary
// instead (plat_temp_create), as before.
//
// Nothing here allocates; every path is the caller's buffer.  Failure
// values: -1 with errno (plat_unnamed_open, plat_unnamed_link,
// plat_temp_create, plat_sync_folder_of); plat_replace_file returns 0 or
// the errno of the step that failed.
#pragma once
#include <cstddef>

// A new unnamed file in `folder` ("" or null: the current folder), open for
// reading and writing, close-on-exec, with `mode` less the umask.  -1 with
// errno when no unnamed file can be made there; the caller then makes a
// named temporary, which gives the errno that matters to the user (a
// folder that is missing or not writable fails both ways).
int plat_unnamed_open(const char* folder, unsigned mode);

// Gives the unnamed file of fd a name: `pattern` is a path in the file's
// folder ending in "XXXXXX", which is filled with random letters until a
// name is free (at most 100 tries).  0, with the name in pattern; -1 with
// errno.  Calls the stage hook with "named" after the name is made.
int plat_unnamed_link(int fd, char* pattern);

// A new named file: the trailing "XXXXXX" of pattern is filled with random
// letters until a name is free (at most 100 tries), created exclusively
// with O_CREAT | O_EXCL | O_CLOEXEC | `flags` and `mode` less the umask.
// The descriptor, or -1 with errno.
int plat_temp_create(char* pattern, int flags, unsigned mode);

// fsync of the folder that holds path.  0 or -1 with errno.
int plat_sync_folder_of(const char* path);

// Replaces the file at path as a whole with n bytes: they are written to an
// unnamed file beside it (else to "PATH.tmp-XXXXXX") with `mode` (set with
// fchmod, the umask aside), which then takes the name; the file at path
// is either what it was or the whole new text.  0, or the errno of the
// step that failed (nothing is then left beside the file).
int plat_replace_file(const char* path, const void* bytes, size_t n, unsigned mode);

// Test seams.  With force_named set, plat_unnamed_open fails with
// EOPNOTSUPP, as on a file system without unnamed files.  The stage hook is
// called with "written" (plat_replace_file: every byte written, not yet
// named) and "named" (plat_unnamed_link and plat_replace_file: the file
// has its temporary name, the rename is next).  Null calls nothing.
void plat_unnamed_force_named(int on);
using PlatFileStageFn = void (*)(const char* stage);
void plat_file_set_stage_hook(PlatFileStageFn fn);
