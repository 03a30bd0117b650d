// ini_image: a whole private-profile (INI) file held in memory, for files
// with many keys (profiles).  It reads and writes with the same rules as
// platform/ini.h (sections and keys without regard to ASCII case, values
// trimmed of blanks and of one pair of matching quotes, only the first
// section of a name counts, lines end with LF, a CR before it is dropped),
// but parses the file once and writes it once, so that thousands of keys
// cost one read and one write instead of one per key.
//
// Values are never cut.  Files are at most kIniImageMaxBytes.
#pragma once
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace folio_desktop {

constexpr size_t kIniImageMaxBytes = size_t(64) << 20;

class IniImage {
public:
    // Reads the file at path.  A missing file gives an empty image and
    // true; false (image empty, reason in *error) when the file exists but
    // is not a regular file, is larger than kIniImageMaxBytes or cannot be
    // read.
    bool Load(const std::string& path, std::string* error);
    // Builds the image from bytes (for tests and Load).
    void Parse(const std::string& text);

    // The value of key in section; def when either is missing.
    std::string Get(const std::string& section, const std::string& key, const std::string& def) const;
    bool Has(const std::string& section, const std::string& key) const;
    // The integer of key: def when missing, else the optional sign and the
    // leading decimal digits (saturating at the range of long long), 0 when
    // there are none.
    long long GetInt(const std::string& section, const std::string& key, long long def) const;

    // Sets key = value in section: the first matching key is replaced in
    // place, a new key goes after the section's last entry, a new section
    // is appended at the end after a blank line.  Refused (false) when the
    // section, key or value holds CR, LF or NUL, or the key or section is
    // empty or holds "=" (key) or "]" (section).
    bool Set(const std::string& section, const std::string& key, const std::string& value);

    // The file's bytes (every line ended with LF).
    std::string Text() const;
    // Writes the image to path through a temporary file beside it and a
    // rename, so that the old file is replaced whole or not at all.  A new
    // file gets mode 0644, an existing one keeps its mode.  False with the
    // reason in *error.
    bool Save(const std::string& path, std::string* error) const;

private:
    struct Section {
        std::string header;               // the "[name]" line as read or made
        std::vector<std::string> lines;   // the lines after it
        // First line of each key (lower-cased), for the first section of a
        // name only.
        std::unordered_map<std::string, size_t> keys;
    };
    void Index(size_t section_index);
    std::vector<std::string> preamble_;   // lines before the first section
    std::vector<Section> sections_;
    std::unordered_map<std::string, size_t> first_;  // lower name -> index
};

}  // namespace folio_desktop
