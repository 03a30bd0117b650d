// A whole INI file in memory; see ini_image.h.
#include "platform/ini_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/unnamed_file.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && is_blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// ASCII only: bytes of UTF-8 names are left as they are, so non-ASCII section and key names match
// only in the same case.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A header is a trimmed line starting with '[' that holds a ']'; the name is the trimmed text up
// to the first ']', so "  [ Fonts ] ; x" names "Fonts" and "[Fonts" stays an ordinary line.
bool section_of(const std::string& line, std::string* name)
{
    std::string t = trim(line);
    if (t.size() < 2 || t[0] != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    *name = trim(t.substr(1, close - 1));
    return true;
}

// Comments start with ';' or '#' after blanks; the split is at the first '=', so a value may hold
// '=' but a key cannot: Name = "a=b" gives key Name and value a=b. Mismatched quotes stay in the
// value.
bool entry_of(const std::string& line, std::string* key, std::string* value)
{
    std::string t = trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') return false;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    *key = trim(line.substr(0, eq));
    if (key->empty()) return false;
    if (value) {
        std::string v = trim(line.substr(eq + 1));
        if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
        *value = v;
    }
    return true;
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

// Splits at LF and drops one CR before it; a last line without LF is kept, and text ending in LF
// adds no empty line. Every header, duplicates included, becomes a Section so that Text writes the
// file back as read.
void IniImage::Parse(const std::string& text)
{
    preamble_.clear();
    sections_.clear();
    first_.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string name;
        if (section_of(line, &name)) {
            Section s;
            s.header = std::move(line);
            sections_.push_back(std::move(s));
            first_.emplace(lower(name), sections_.size() - 1);  // keeps the first
        } else if (sections_.empty()) {
            preamble_.push_back(std::move(line));
        } else {
            sections_.back().lines.push_back(std::move(line));
        }
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    // Only the first section of each name gets a key index; later duplicates keep empty keys and
    // are never read or changed.
    for (const auto& [name, index] : first_) Index(index);
}

void IniImage::Index(size_t section_index)
{
    // emplace keeps the first line of a repeated key, so Get reads and Set replaces that one; the
    // values are line positions, so the map must be rebuilt after an insert.
    Section& s = sections_[section_index];
    s.keys.clear();
    for (size_t i = 0; i < s.lines.size(); ++i) {
        std::string k;
        if (entry_of(s.lines[i], &k, nullptr)) s.keys.emplace(lower(k), i);
    }
}

namespace {

// Opens path for reading: 1 with the descriptor in *fd, 0 when the file is
// missing, -1 with the reason in *error when it cannot be read as asked.
int open_for_reading(const std::string& path, IniLinks links, size_t max_bytes, int* fd, std::string* error)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; with Refuse, O_NOFOLLOW makes
    // a link in the last place fail with ELOOP.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == IniLinks::Refuse) flags |= O_NOFOLLOW;
    *fd = ::open(path.c_str(), flags);
    if (*fd < 0) {
        const int err = errno;
        if (err == ENOENT) return 0;
        struct stat ls;
        if (err == ELOOP && links == IniLinks::Refuse && ::lstat(path.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode))
            set_error(error, path + ": is a symbolic link; it is not read through links");
        else
            set_error(error, path + ": " + std::strerror(err));
        return -1;
    }
    struct stat st;
    const char* problem = nullptr;
    if (::fstat(*fd, &st) != 0 || !S_ISREG(st.st_mode)) problem = "not a regular file";
    else if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > max_bytes) problem = "the file is too large";
    if (problem) {
        ::close(*fd);
        set_error(error, path + ": " + problem);
        return -1;
    }
    return 1;
}

// Reads the next chunk into buf: the byte count, 0 at the end, -1 on a
// failure (reason in *error).
ssize_t read_chunk(int fd, char* buf, size_t size, const std::string& path, std::string* error)
{
    for (;;) {
        ssize_t n = ::read(fd, buf, size);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        set_error(error, path + ": " + std::strerror(errno));
        return -1;
    }
}

}  // namespace

bool IniImage::Load(const std::string& path, std::string* error, size_t max_bytes, IniLinks links)
{
    // Emptied first, so every false return below leaves an empty image.
    Parse(std::string());
    int fd = -1;
    const int opened = open_for_reading(path, links, max_bytes, &fd, error);
    if (opened <= 0) return opened == 0;
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = read_chunk(fd, buf, sizeof buf, path, error);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
        // The size was checked at open, but a file that grows past max_bytes while being read is
        // refused rather than cut.
        if (text.size() > max_bytes) {  // grew while being read
            ::close(fd);
            set_error(error, path + ": the file is too large");
            return false;
        }
    }
    ::close(fd);
    Parse(text);
    return true;
}

// Unlike Load with Refuse, links are always followed here. Only the current line survives between
// chunks, so memory is the 64 KiB buffer plus max_line.
bool IniScan(const std::string& path, IniVisitor* visitor, std::string* error, size_t max_line, size_t max_bytes)
{
    int fd = -1;
    const int opened = open_for_reading(path, IniLinks::Follow, max_bytes, &fd, error);
    if (opened <= 0) return opened == 0;
    std::string line;
    bool cut = false;
    bool wanted = false;
    // Called at each LF: a header sets wanted for the entries up to the next header, and wanted
    // starts false, so lines before the first header are skipped.
    auto take_line = [&] {
        if (line.empty()) return;  // blank: nothing to look at
        if (line.back() == '\r') line.pop_back();
        std::string name, key, value;
        if (section_of(line, &name)) wanted = visitor->Section(name);
        else if (wanted && entry_of(line, &key, &value)) visitor->Entry(key, value, cut);
        line.clear();
        cut = false;
    };
    std::vector<char> buf(65536);
    size_t total = 0;
    for (;;) {
        ssize_t n = read_chunk(fd, buf.data(), buf.size(), path, error);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        total += static_cast<size_t>(n);
        if (total > max_bytes) {  // grew while being read
            ::close(fd);
            set_error(error, path + ": the file is too large");
            return false;
        }
        const char* p = buf.data();
        const char* end = p + n;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            const char* stop = nl ? nl : end;
            // A blank line (the common case of a padded file) costs nothing.
            size_t room = max_line > line.size() ? max_line - line.size() : 0;
            size_t len = static_cast<size_t>(stop - p);
            if (len > room) {
                line.append(p, room);
                cut = true;
            } else {
                line.append(p, len);
            }
            // No LF left in this chunk: the partial line waits for the next read.
            if (!nl) break;
            take_line();
            p = nl + 1;
        }
    }
    ::close(fd);
    if (!line.empty() || cut) take_line();
    return true;
}

// The map holds only the line index, so the line is split again here to get the trimmed, unquoted
// value.
std::string IniImage::Get(const std::string& section, const std::string& key, const std::string& def) const
{
    auto s = first_.find(lower(trim(section)));
    if (s == first_.end()) return def;
    const Section& sec = sections_[s->second];
    auto k = sec.keys.find(lower(trim(key)));
    if (k == sec.keys.end()) return def;
    std::string name, value;
    entry_of(sec.lines[k->second], &name, &value);
    return value;
}

bool IniImage::Has(const std::string& section, const std::string& key) const
{
    auto s = first_.find(lower(trim(section)));
    return s != first_.end() && sections_[s->second].keys.count(lower(trim(key))) != 0;
}

// Has decides def: a key that is present but empty or not numeric reads as 0, not def.
long long IniImage::GetInt(const std::string& section, const std::string& key, long long def) const
{
    if (!Has(section, key)) return def;
    return ini_int_value(Get(section, key, std::string()));
}

// Leading blanks are not skipped here; Get has trimmed them. "-12abc" gives -12, "+" and "abc"
// give 0.
long long ini_int_value(const std::string& v)
{
    size_t i = 0;
    bool neg = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) neg = v[i++] == '-';
    long long n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        int d = v[i] - '0';
        // True when n*10 + d would pass LLONG_MAX, tested without overflowing; once saturated,
        // each further digit fails it again and n stays at LLONG_MAX.
        if (n > (LLONG_MAX - d) / 10) {
            n = LLONG_MAX;
            continue;
        }
        n = n * 10 + d;
    }
    return neg ? -n : n;
}

// The value is stored as given, while reads trim it and strip matching quotes: Set("s", "k", " 'x'
// ") writes "k= 'x' " and Get returns x.
bool IniImage::Set(const std::string& section, const std::string& key, const std::string& value)
{
    if (has_control(section) || has_control(key) || has_control(value)) return false;
    const std::string sec = trim(section), k = trim(key);
    if (k.empty() || sec.empty() || k.find('=') != std::string::npos || sec.find(']') != std::string::npos)
        return false;
    const std::string entry = k + "=" + value;
    auto found = first_.find(lower(sec));
    if (found == first_.end()) {
        // A new section at the end, after a blank line.
        std::vector<std::string>& tail = sections_.empty() ? preamble_ : sections_.back().lines;
        // A blank line goes before the new header only when the file's last line is not blank;
        // with no sections yet that line is in preamble_.
        if (!tail.empty() && !trim(tail.back()).empty()) tail.emplace_back();
        Section s;
        s.header = "[" + sec + "]";
        s.lines.push_back(entry);
        sections_.push_back(std::move(s));
        first_.emplace(lower(sec), sections_.size() - 1);
        Index(sections_.size() - 1);
        return true;
    }
    Section& s = sections_[found->second];
    auto line = s.keys.find(lower(k));
    if (line != s.keys.end()) {
        // The whole old line is replaced, its spacing included; no line moves, so no reindex is
        // needed.
        s.lines[line->second] = entry;
        return true;
    }
    // After the section's last line that is not blank.
    size_t at = 0;
    // at stays 0 when the section has no non-blank line, putting the entry first; trailing blank
    // lines so stay before the next header.
    for (size_t i = s.lines.size(); i > 0; --i)
        if (!trim(s.lines[i - 1]).empty()) {
            at = i;
            break;
        }
    s.lines.insert(s.lines.begin() + static_cast<long>(at), entry);
    // Every later line moved down one place, so the key index is rebuilt.
    Index(found->second);
    return true;
}

// Every line ends in LF, so a CRLF file is written back with LF and a file lacking a final LF
// gains one.
std::string IniImage::Text() const
{
    std::string out;
    for (const std::string& l : preamble_) out += l + "\n";
    for (const Section& s : sections_) {
        out += s.header + "\n";
        for (const std::string& l : s.lines) out += l + "\n";
    }
    return out;
}

bool IniImage::Save(const std::string& path, std::string* error, unsigned new_mode, size_t max_bytes) const
{
    const std::string out = Text();
    if (out.size() > max_bytes) {
        set_error(error, path + ": the file would grow too large");
        return false;
    }
    struct stat st;
    // stat follows links, and any failure counts as a new file, which then gets new_mode; an
    // existing file keeps its permission bits (07777).
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        set_error(error, path + ": not a regular file");
        return false;
    }
    // Written beside the file and put in its place whole; a process killed
    // meanwhile leaves the file as it was and, where the file system makes
    // unnamed files, nothing beside it.
    const int failed = plat_replace_file(path.c_str(), out.data(), out.size(), exists ? (st.st_mode & 07777) : new_mode);
    if (failed) {
        set_error(error, path + ": " + std::strerror(failed));
        return false;
    }
    return true;
}

