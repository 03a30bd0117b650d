// Private-profile (INI) files with Windows semantics; see ini.h.  Each call
// reads the file into an IniImage (ini_image.h), the one reader and writer
// of this format, and a write saves it back whole.
#include "platform/ini.h"

#include <sys/stat.h>

#include <climits>
#include <mutex>

#include "platform/ini_image.h"

namespace {

constexpr size_t kIniMaxBytes = 1u << 20;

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

bool is_blank_only(const std::string& s)
{
    for (char c : s)
        if (c != ' ' && c != '\t') return false;
    return true;
}

// The file's image; an unreadable or over-large file reads as empty.
IniImage load(const std::string& path)
{
    IniImage image;
    if (!image.Load(path, nullptr, kIniMaxBytes)) image.Parse(std::string());
    return image;
}

void set_error(std::string* error, const std::string& text)
{
    if (error) *error = text;
}

}  // namespace

bool ini_value_ok(const std::string& text) { return !has_control(text); }

std::string ini_get_string(const std::string& path, const std::string& section, const std::string& key,
                           const std::string& def, size_t max_len)
{
    IniImage image = load(path);
    if (!image.Has(section, key)) return def;
    std::string v = image.Get(section, key, def);
    if (v.size() > max_len) v.resize(max_len);
    return v;
}

bool ini_has_key(const std::string& path, const std::string& section, const std::string& key)
{
    return load(path).Has(section, key);
}

int ini_get_int(const std::string& path, const std::string& section, const std::string& key, int def)
{
    long long n = load(path).GetInt(section, key, def);
    if (n > INT_MAX) n = INT_MAX;
    if (n < INT_MIN) n = INT_MIN;
    return static_cast<int>(n);
}

bool ini_write_string(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& value, std::string* error)
{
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
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !image.Load(path, nullptr, kIniMaxBytes)) {
        set_error(error, path + ": cannot be read as a settings file");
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
    return image.Save(path, error, 0600, kIniMaxBytes);
}
