// Private-profile (INI) files with Windows semantics; see ini.h.
#include "platform/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr size_t kIniMaxBytes = 1u << 20;

std::mutex& write_lock()
{
    static std::mutex m;
    return m;
}

bool read_whole(const std::string& path, std::string* out)
{
    out->clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<unsigned long long>(st.st_size) > kIniMaxBytes) {
        ::close(fd);
        return false;
    }
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            out->clear();
            return false;
        }
        if (n == 0) break;
        out->append(buf, static_cast<size_t>(n));
        if (out->size() > kIniMaxBytes) {  // grew while being read
            ::close(fd);
            out->clear();
            return false;
        }
    }
    ::close(fd);
    return true;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && is_blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_nocase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The section name of a "[name]" line, or false for another line.
bool section_of(const std::string& line, std::string* name)
{
    std::string t = trim(line);
    if (t.size() < 2 || t[0] != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    *name = trim(t.substr(1, close - 1));
    return true;
}

// The key and value of a "key=value" line; false for a comment, a blank
// line or a line without "=".
bool entry_of(const std::string& line, std::string* key, std::string* value)
{
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') return false;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    *key = trim(line.substr(0, eq));
    if (key->empty()) return false;
    std::string v = trim(line.substr(eq + 1));
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    *value = v;
    return true;
}

// Finds key in section; true with its value.
bool lookup(const std::string& path, const std::string& section, const std::string& key, std::string* value)
{
    std::string text;
    if (!read_whole(path, &text)) return false;
    bool in_section = false;
    bool seen_section = false;
    for (const std::string& line : split_lines(text)) {
        std::string name;
        if (section_of(line, &name)) {
            // Only the first section of a name counts, as with the Windows
            // profile functions.
            if (in_section) return false;
            in_section = !seen_section && same_nocase(name, section);
            if (in_section) seen_section = true;
            continue;
        }
        if (!in_section) continue;
        std::string k, v;
        if (entry_of(line, &k, &v) && same_nocase(k, key)) {
            *value = v;
            return true;
        }
    }
    return false;
}

bool has_control(const std::string& s)
{
    for (char c : s)
        if (c == '\r' || c == '\n' || c == '\0') return true;
    return false;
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
    std::string v;
    if (!lookup(path, section, key, &v)) return def;
    if (v.size() > max_len) v.resize(max_len);
    return v;
}

bool ini_has_key(const std::string& path, const std::string& section, const std::string& key)
{
    std::string v;
    return lookup(path, section, key, &v);
}

int ini_get_int(const std::string& path, const std::string& section, const std::string& key, int def)
{
    std::string v;
    if (!lookup(path, section, key, &v)) return def;
    size_t i = 0;
    bool neg = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) neg = v[i++] == '-';
    long long n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        n = n * 10 + (v[i] - '0');
        if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
    }
    if (neg) n = -n;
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
    if (trim(key).empty() || key.find('=') != std::string::npos || trim(section).empty() ||
        section.find(']') != std::string::npos) {
        set_error(error, "bad settings key or section name");
        return false;
    }
    std::lock_guard<std::mutex> hold(write_lock());

    std::string text;
    struct stat st;
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !read_whole(path, &text)) {
        set_error(error, path + ": cannot be read as a settings file");
        return false;
    }
    std::vector<std::string> lines = split_lines(text);
    const std::string entry = trim(key) + "=" + value;

    // Find the first section of the name, the key in it, and its last entry.
    long section_line = -1, key_line = -1, last_line = -1;
    bool in_section = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (section_of(lines[i], &name)) {
            if (in_section) break;
            if (section_line < 0 && same_nocase(name, section)) {
                in_section = true;
                section_line = last_line = static_cast<long>(i);
            }
            continue;
        }
        if (!in_section) continue;
        std::string k, v;
        if (!trim(lines[i]).empty()) last_line = static_cast<long>(i);
        if (key_line < 0 && entry_of(lines[i], &k, &v) && same_nocase(k, trim(key))) key_line = static_cast<long>(i);
    }
    if (key_line >= 0) {
        lines[static_cast<size_t>(key_line)] = entry;
    } else if (section_line >= 0) {
        lines.insert(lines.begin() + last_line + 1, entry);
    } else {
        if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + trim(section) + "]");
        lines.push_back(entry);
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    if (out.size() > kIniMaxBytes) {
        set_error(error, path + ": the settings file would grow too large");
        return false;
    }

    // Write a temporary file beside it, then rename it into place.
    std::string tmp = path + ".tmp-XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        set_error(error, path + ": " + std::strerror(errno));
        return false;
    }
    ::fchmod(fd, exists ? (st.st_mode & 07777) : 0600);
    size_t done = 0;
    bool ok = true;
    while (done < out.size()) {
        ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(name.data(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(name.data());
        set_error(error, path + ": " + std::strerror(saved));
        return false;
    }
    return true;
}
