// Private-profile (INI) files with Windows semantics; see ini.h.  Each call
// reads the file into an IniImage (ini_image.h), the one reader and writer
// of this format, and a write saves it back whole.
#include "platform/ini.h"


#include <climits>
#include <mutex>

#include "platform/ini_image.h"

namespace {

// One MiB cap, used both when reading the settings file and when writing it.
constexpr size_t kIniMaxBytes = 1u << 20;

// Built on first use; it serialises the load, set and save of ini_write_string, so two threads
// writing different keys cannot both load the old file and have the later save drop the other's
// key.
std::mutex& write_lock()
{
    static std::mutex m;
    return m;
}

bool has_control(const std::string& s)
{
    for (char c : s)
        if (c == '\r' || c == '\n' || c == '\0') return true;
    return false;
}

// True for the empty string too, so an empty key or section is refused along with one of blanks
// only.
bool is_blank_only(const std::string& s)
{
    for (char c : s)
        if (c != ' ' && c != '\t') return false;
    return true;
}

void set_error(std::string* error, const std::string& text)
{
    if (error) *error = text;
}

}  // namespace

bool ini_value_ok(const std::string& text) { return !has_control(text); }

IniSnapshot::IniSnapshot(const std::string& path)
{
    // An unreadable, over-large or linked file reads as empty.
    if (!image_.Load(path, &problem_, kIniMaxBytes, IniLinks::Refuse)) image_.Parse(std::string());
}

std::string IniSnapshot::GetString(const std::string& section, const std::string& key, const std::string& def,
                                   size_t max_len) const
{
    // Checked first so that def comes back whole: with max_len 3 a missing key gives def "abcdef"
    // unchanged, while a stored "abcdef" gives "abc".
    if (!image_.Has(section, key)) return def;
    std::string v = image_.Get(section, key, def);
    if (v.size() > max_len) v.resize(max_len);
    return v;
}

bool IniSnapshot::HasKey(const std::string& section, const std::string& key) const
{
    return image_.Has(section, key);
}

int IniSnapshot::GetInt(const std::string& section, const std::string& key, int def) const
{
    // Clamped from long long: "5000000000" reads as INT_MAX (2147483647), "-5000000000" as
    // INT_MIN.
    long long n = image_.GetInt(section, key, def);
    if (n > INT_MAX) n = INT_MAX;
    if (n < INT_MIN) n = INT_MIN;
    return static_cast<int>(n);
}

std::string ini_get_string(const std::string& path, const std::string& section, const std::string& key,
                           const std::string& def, size_t max_len)
{
    // A temporary snapshot per call, so each free function reads the whole file again and takes no
    // lock.
    return IniSnapshot(path).GetString(section, key, def, max_len);
}

bool ini_has_key(const std::string& path, const std::string& section, const std::string& key)
{
    return IniSnapshot(path).HasKey(section, key);
}

int ini_get_int(const std::string& path, const std::string& section, const std::string& key, int def)
{
    return IniSnapshot(path).GetInt(section, key, def);
}

bool ini_write_string(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& value, std::string* error)
{
    // The same checks IniImage::Set makes, done first so a refusal gets its own message before the
    // lock is taken or the file is read.
    if (has_control(section) || has_control(key) || has_control(value)) {
        set_error(error, "a line break or NUL byte cannot be stored in the settings file");
        return false;
    }
    if (is_blank_only(key) || key.find('=') != std::string::npos || is_blank_only(section) ||
        section.find(']') != std::string::npos) {
        set_error(error, "bad settings key or section name");
        return false;
    }
    std::lock_guard<std::mutex> hold(write_lock());
    IniImage image;
    std::string why;
    // Any refusal by Load (a link, too large, not a regular file, a read error) stops the write,
    // so a file that could not be read is never replaced by one holding only this key; a missing
    // file loads empty and the save creates it.
    if (!image.Load(path, &why, kIniMaxBytes, IniLinks::Refuse)) {
        set_error(error, why + " (the setting was not saved)");
        return false;
    }
    if (!image.Set(section, key, value)) {
        set_error(error, "bad settings key or section name");
        return false;
    }
    if (image.Text().size() > kIniMaxBytes) {
        set_error(error, path + ": the settings file would grow too large");
        return false;
    }
    // 0600 applies only to a new file; Save keeps an existing file's mode.
    return image.Save(path, error, 0600, kIniMaxBytes);
}
