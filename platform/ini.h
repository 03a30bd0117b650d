// ini: a private-profile (INI) file reader and writer with the semantics of
// the Windows profile functions, as the desktop program's settings need:
// sections and keys are found without regard to ASCII case, values are read
// with blanks around them trimmed and one pair of matching quotes removed,
// an integer key that is missing reads as its default and one that is
// present but does not start with a number reads as 0.
//
// Each call reads (and a write rewrites) the whole file: nothing is cached.
// A write replaces the file through a temporary file and a rename, so a
// reader on another thread or process sees the old file or the new one,
// never half of one; writes within the process are serialised by a lock.
// Files are at most 1 MiB; a larger one reads as empty and is not written.
//
// The file lies in a folder others may be able to write: it is never read
// through a symbolic link (a link reads as empty and is not written), so a
// planted link can neither show another file in the program nor have the
// next write copy that file's lines beside the program.
#pragma once
#include <string>

#include "platform/ini_image.h"

// The value of key in section, cut to max_len bytes; def when the file,
// section or key is missing (def is returned uncut).
std::string ini_get_string(const std::string& path, const std::string& section,
                           const std::string& key, const std::string& def, size_t max_len);

// The integer of key: def when missing; else the optional sign and the
// leading decimal digits of the value (saturating at the int range), 0 when
// there are none.
int ini_get_int(const std::string& path, const std::string& section,
                const std::string& key, int def);

// True when key exists in section.
bool ini_has_key(const std::string& path, const std::string& section, const std::string& key);

// Writes key = value in section (the section and key are added when missing,
// the first matching key is replaced in place, other lines are kept as they
// are).  The file is made (mode 0600) by the first write.  Refused (false)
// when section, key or value holds CR, LF or NUL, when the key or section is
// empty or holds "=" or "]" (it would not read back), or when the file
// cannot be written; the reason goes to *error when not null.
bool ini_write_string(const std::string& path, const std::string& section,
                      const std::string& key, const std::string& value,
                      std::string* error = nullptr);

// True when text can be written as a value (no CR, LF or NUL).
bool ini_value_ok(const std::string& text);

// The file read once, for code that reads many keys at one time: the same
// answers as the functions above give for the file as it was when read.
class IniSnapshot {
public:
    explicit IniSnapshot(const std::string& path);
    // Why the file could not be read (it then reads as empty); empty when
    // it was read or is missing.
    const std::string& problem() const { return problem_; }
    std::string GetString(const std::string& section, const std::string& key, const std::string& def,
                          size_t max_len) const;
    int GetInt(const std::string& section, const std::string& key, int def) const;
    bool HasKey(const std::string& section, const std::string& key) const;

private:
    IniImage image_;
    std::string problem_;
};
