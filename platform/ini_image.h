// ini_image: a whole private-profile (INI) file held in memory, with the
// semantics of the Windows profile functions (sections and keys without
// regard to ASCII case, values trimmed of blanks and of one pair of
// matching quotes, only the first section of a name counts, lines end with
// LF, a CR before it is dropped).  A file with many keys (a profile) is
// parsed once and written once; the per-key functions of ini.h work through
// it too, so both read and write exactly alike.
//
// Values are never cut.  Files are at most kIniImageMaxBytes.
#pragma once
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

constexpr size_t kIniImageMaxBytes = size_t(64) << 20;

// Whether a file that is a symbolic link is read.
enum class IniLinks { Follow, Refuse };

class IniImage {
public:
    // Reads the file at path.  A missing file gives an empty image and
    // true; false (image empty, reason in *error) when the file exists but
    // is not a regular file, is larger than kIniImageMaxBytes or cannot be
    // read, and with IniLinks::Refuse when the path is a symbolic link.
    bool Load(const std::string& path, std::string* error, size_t max_bytes = kIniImageMaxBytes,
              IniLinks links = IniLinks::Follow);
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
    // file gets new_mode, an existing one keeps its mode.  False with the
    // reason in *error (also when the text is larger than max_bytes).
    bool Save(const std::string& path, std::string* error, unsigned new_mode = 0644,
              size_t max_bytes = kIniImageMaxBytes) const;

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

// The integer of a value as GetInt reads it: the optional sign and the
// leading decimal digits (saturating at the range of long long), 0 when
// there are none.
long long ini_int_value(const std::string& value);

// Reads a file of the same format once, front to back, without keeping it:
// for files that may be large and of which only some keys matter (a profile
// of tens of megabytes holds only blank lines, say).  Memory stays within
// one chunk and one line of at most max_line bytes, whatever the file holds.
class IniVisitor {
public:
    virtual ~IniVisitor() = default;
    // A section header (the name trimmed, as written).  True when the
    // entries that follow, up to the next header, are wanted.
    virtual bool Section(const std::string& name) = 0;
    // An entry of a wanted section: the key and value as IniImage reads
    // them.  cut is set when the line was longer than max_line: the value
    // is then only its start and must not be taken as it is.
    virtual void Entry(const std::string& key, const std::string& value, bool cut) = 0;
};
// Same failures as IniImage::Load (a missing file reads as empty and gives
// true).  Lines before the first section are skipped like comments.
bool IniScan(const std::string& path, IniVisitor* visitor, std::string* error, size_t max_line,
             size_t max_bytes = kIniImageMaxBytes);

