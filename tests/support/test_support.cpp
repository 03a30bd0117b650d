/*
 * Holds the shared test helpers: temporary folders, whole-file reads and writes, a runner that
 * starts a program with pipes on its three standard streams, wrappers that parse what qpdf and the
 * poppler tools print, a PNM decoder, and builders of small PDF files with exact cross-reference
 * data. Each checker wrapper goes through run, whose child first resets the priority to the one
 * the program started with; a gtest listener does the same before each test. The builders return
 * whole files as strings, which tests write with write_file and then judge with judge_update or
 * the checkers.
 */
#include "support/test_support.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A split or merge job lowers its process's priority to nice 19 on purpose.
// In a test program that would leave every later test, and the checkers it
// starts, at that priority: on a machine busy with other work they then get
// almost no time and a run of the tests takes many times as long.  Each test
// therefore starts at the priority the program started with, and so does
// each checker.  (Lowering is allowed; only a privileged user can raise it
// back, which the tests do not need.)
const int kStartNice = [] {
    // getpriority may legitimately return -1, so errno is cleared first and checked afterwards; on
    // a real failure the start priority is taken as 0.
    errno = 0;
    const int n = getpriority(PRIO_PROCESS, 0);
    return errno ? 0 : n;
}();

// The result of setpriority is ignored: if the current priority cannot be set to the start value,
// the process simply keeps the priority it has.
void restore_priority() { setpriority(PRIO_PROCESS, 0, kStartNice); }

// Appended once during static initialisation, before main, so it covers every test in the program.
struct PriorityListener : testing::EmptyTestEventListener {
    // Runs before each test body, undoing any nice 19 left behind by a split or merge job in the
    // test before.
    void OnTestStart(const testing::TestInfo&) override { restore_priority(); }
};

const bool kListening = [] {
    // The listener list takes ownership of the object passed to Append, so the listener is never
    // deleted here.
    testing::UnitTest::GetInstance()->listeners().Append(new PriorityListener);
    return true;
}();

}  // namespace

namespace folio_test {

// An empty TMPDIR counts as unset; mkdtemp needs a writable, NUL-terminated copy of the template,
// hence the vector.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/folio-test-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    char* made = mkdtemp(buf.data());
    // When mkdtemp fails, path_ stays empty, file() then yields "/name", and the destructor
    // removes nothing.
    path_ = made ? made : "";
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        std::error_code ec;
        // Errors are swallowed through the error_code so that the destructor never throws.
        std::filesystem::remove_all(path_, ec);
    }
}

// A file that cannot be opened gives an empty string, the same result as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Stdout and stderr are drained while stdin is being fed, all from one poll loop, so a child that
// fills an output pipe can never deadlock against the parent's writes.
RunResult run(const std::vector<std::string>& argv, const std::string& stdin_bytes) {
    RunResult r;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // If a pipe or the fork fails, the result keeps exit_code -1 and empty output.
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) return r;
    pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        // Reset before exec so that the checker does not inherit a lowered priority from the test.
        restore_priority();
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(in_pipe[0]); close(in_pipe[1]);
        close(out_pipe[0]); close(out_pipe[1]);
        close(err_pipe[0]); close(err_pipe[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails, for example when the program is not on PATH; the caller
        // then sees exit code 127.
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    size_t written = 0;
    // With no input, stdin is closed at once so the child reads EOF; otherwise writes are
    // non-blocking, so that a full pipe yields a partial write and control returns to poll.
    if (stdin_bytes.empty()) { close(in_pipe[1]); in_pipe[1] = -1; }
    else fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    bool out_open = true, err_open = true;
    char buf[65536];
    while (out_open || err_open) {
        struct pollfd fds[3];
        int n = 0;
        int out_i = -1, err_i = -1, in_i = -1;
        if (out_open) { fds[n] = {out_pipe[0], POLLIN, 0}; out_i = n++; }
        if (err_open) { fds[n] = {err_pipe[0], POLLIN, 0}; err_i = n++; }
        if (in_pipe[1] >= 0) { fds[n] = {in_pipe[1], POLLOUT, 0}; in_i = n++; }
        // A signal interrupting poll restarts the loop; any other poll error ends the reading
        // early.
        if (poll(fds, n, -1) < 0) { if (errno == EINTR) continue; break; }
        if (out_i >= 0 && fds[out_i].revents) {
            ssize_t k = read(out_pipe[0], buf, sizeof buf);
            // A return of 0 (EOF after the child closed its end, also reported as POLLHUP) or an
            // error stops polling that stream.
            if (k <= 0) out_open = false; else r.out.append(buf, k);
        }
        if (err_i >= 0 && fds[err_i].revents) {
            ssize_t k = read(err_pipe[0], buf, sizeof buf);
            if (k <= 0) err_open = false; else r.err.append(buf, k);
        }
        if (in_i >= 0 && fds[in_i].revents) {
            ssize_t k = write(in_pipe[1], stdin_bytes.data() + written, stdin_bytes.size() - written);
            if (k > 0) written += k;
            // Stdin is closed after the last byte or on a write error (such as a child that exited
            // without reading), so the child sees EOF.
            if (k < 0 || written == stdin_bytes.size()) { close(in_pipe[1]); in_pipe[1] = -1; }
        }
    }
    if (in_pipe[1] >= 0) close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal reports -1.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool have_program(const std::string& name) {
    // The name is passed as $0 rather than spliced into the script, so it needs no quoting.
    RunResult r = run({"sh", "-c", "command -v \"$0\" >/dev/null 2>&1", name});
    return r.exit_code == 0;
}

bool qpdf_check(const std::string& path, std::string* message, const std::string& password) {
    std::vector<std::string> argv = {"qpdf"};
    if (!password.empty()) argv.push_back("--password=" + password);
    argv.push_back("--check");
    argv.push_back(path);
    RunResult r = run(argv);
    // Any "WARNING" on either stream fails the check, and so does a lowercase "warning" on stderr.
    bool ok = r.exit_code == 0 && r.out.find("WARNING") == std::string::npos &&
              r.err.find("WARNING") == std::string::npos &&
              r.err.find("warning") == std::string::npos;
    // The message is filled even when the check passes.
    if (message) *message = "exit " + std::to_string(r.exit_code) + "\n" + r.out + r.err;
    return ok;
}

int qpdf_npages(const std::string& path, const std::string& password) {
    std::vector<std::string> argv = {"qpdf"};
    if (!password.empty()) argv.push_back("--password=" + password);
    argv.push_back("--show-npages");
    argv.push_back(path);
    RunResult r = run(argv);
    // Exit 3, which qpdf uses when it finished but gave warnings, still yields a count.
    if (r.exit_code != 0 && r.exit_code != 3) return -1;
    // atoi reads the leading number; output that does not begin with digits gives 0.
    return std::atoi(r.out.c_str());
}

std::string pdfinfo_field(const std::string& path, const std::string& field) {
    RunResult r = run({"pdfinfo", path});
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        // A prefix test on field plus colon: for "Pages:      3" and field "Pages", v is "      3"
        // and the result is "3". The first matching line wins.
        if (line.rfind(field + ":", 0) == 0) {
            std::string v = line.substr(field.size() + 1);
            size_t b = v.find_first_not_of(' ');
            return b == std::string::npos ? "" : v.substr(b);
        }
    }
    return "";
}

std::string render_page_ppm(const std::string& path, int page, int dpi, const std::string& password) {
    std::vector<std::string> argv = {"pdftoppm", "-r", std::to_string(dpi), "-f", std::to_string(page),
                                     "-l", std::to_string(page)};
    if (!password.empty()) { argv.push_back("-upw"); argv.push_back(password); }
    argv.push_back(path);
    RunResult r = run(argv);
    // With no output root given, pdftoppm writes the picture to stdout, and that is what gets
    // returned.
    return r.exit_code == 0 ? r.out : std::string();
}

std::string page_text(const std::string& path, int page, const std::string& password) {
    std::vector<std::string> argv = {"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page)};
    if (!password.empty()) {
        argv.push_back("-upw");
        argv.push_back(password);
    }
    argv.push_back(path);
    argv.push_back("-");
    // The output file "-" sends the text to stdout; the exit code is not checked, so a failure
    // leaves whatever was printed.
    return run(argv).out;
}

std::vector<PageWord> page_words(const std::string& path, int page) {
    std::vector<PageWord> out;
    const std::string p = std::to_string(page);
    const RunResult r = run({"pdftotext", "-bbox", "-f", p, "-l", p, path, "-"});
    if (r.exit_code != 0) return out;
    const std::string& s = r.out;
    for (size_t at = s.find("<word "); at != std::string::npos; at = s.find("<word ", at)) {
        const size_t open_end = s.find('>', at);
        // A tag without its closing '>' or without "</word>" ends the scan.
        const size_t close = open_end == std::string::npos ? open_end : s.find("</word>", open_end);
        if (close == std::string::npos) break;
        const std::string tag = s.substr(at, open_end - at);
        auto attr = [&](const char* name) {
            const size_t a = tag.find(std::string(" ") + name + "=\"");
            // The skip of strlen(name) + 3 passes the leading space, '=' and the quote: for '
            // xMin="12.5"' atof starts at "12.5" and stops at the closing quote. A missing
            // attribute gives 0.
            return a == std::string::npos ? 0.0 : std::atof(tag.c_str() + a + std::strlen(name) + 3);
        };
        PageWord w;
        w.x_min = attr("xMin");
        w.y_min = attr("yMin");
        w.x_max = attr("xMax");
        w.y_max = attr("yMax");
        w.text = s.substr(open_end + 1, close - open_end - 1);
        out.push_back(std::move(w));
        // Continuing from the closing tag keeps the next search past this word's text.
        at = close;
    }
    return out;
}

std::vector<std::vector<std::string>> image_rows(const std::string& path, int page) {
    std::vector<std::string> argv = {"pdfimages", "-list"};
    if (page > 0) argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
    argv.push_back(path);
    // The exit code is ignored; a failed run just yields no rows.
    std::istringstream in(run(argv).out);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        // A blank line after the header still adds an empty row.
        if (n <= 2) continue;  // header and rule
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string f; fields >> f;) row.push_back(f);
        rows.push_back(std::move(row));
    }
    return rows;
}

Pnm parse_pnm(const std::string& bytes) {
    Pnm p;
    size_t i = 0;
    // Skips whitespace and '#' comments to end of line, then collects one run of non-space bytes.
    auto token = [&]() {
        std::string t;
        while (i < bytes.size()) {
            if (bytes[i] == '#') {
                while (i < bytes.size() && bytes[i] != '\n') ++i;
            } else if (std::isspace(static_cast<unsigned char>(bytes[i]))) {
                ++i;
            } else {
                break;
            }
        }
        while (i < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[i]))) t += bytes[i++];
        return t;
    };
    const std::string magic = token();
    if (magic != "P5" && magic != "P6" && magic != "P4") return p;
    const int w = std::atoi(token().c_str());
    const int h = std::atoi(token().c_str());
    if (magic != "P4" && std::atoi(token().c_str()) != 255) return p;
    // Skips the single whitespace byte that separates the header (maxval, or height for P4) from
    // the raster.
    ++i;
    const size_t n = size_t(w) * h;
    p.rgb.resize(n * 3);
    if (magic == "P4") {
        // Each P4 row is padded to whole bytes, most significant bit first, with 1 meaning black:
        // for w 10, row is 2 bytes and x 9 reads bit 6 of the second byte.
        const size_t row = (size_t(w) + 7) / 8;
        // When the data is cut short, rgb has already been sized but width and height stay 0,
        // which is how callers spot failure.
        if (bytes.size() < i + row * h) return p;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool black = (uint8_t(bytes[i + y * row + x / 8]) >> (7 - x % 8)) & 1;
                for (int c = 0; c < 3; ++c) p.rgb[(size_t(y) * w + x) * 3 + c] = black ? 0 : 255;
            }
    } else {
        const int ch = magic == "P6" ? 3 : 1;
        if (bytes.size() < i + n * ch) return p;
        for (size_t k = 0; k < n; ++k)
            for (int c = 0; c < 3; ++c) p.rgb[k * 3 + c] = uint8_t(bytes[i + k * ch + (ch == 3 ? c : 0)]);
    }
    p.width = w;
    p.height = h;
    return p;
}

std::string classic_pdf(const std::vector<std::string>& objects, const std::string& trailer_rest,
                        const std::string& header) {
    std::string pdf = header;
    std::vector<size_t> at;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Each object's offset is recorded before it is written, as the xref table requires.
        at.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // Size counts the free object 0: two objects give "0 3" and "/Size 3".
    const std::string size = std::to_string(objects.size() + 1);
    pdf += "xref\n0 " + size + "\n0000000000 65535 f \n";
    for (size_t a : at) {
        char line[32];
        // Each row is exactly 20 bytes (10-digit offset, generation, type, space, newline), as the
        // classic table needs.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", a);
        pdf += line;
    }
    // trailer_rest is appended straight after the size, so it must start with a space, as in "
    // /Root 1 0 R".
    pdf += "trailer\n<< /Size " + size + trailer_rest + ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string many_pages_pdf(int pages, int stream_bytes) {
    std::vector<std::string> objects;
    std::string kids;
    // Numbering: 1 catalog, 2 page tree, 3 font, then for page i the page at 4 + 2i and its
    // contents at 5 + 2i; two pages give kids "4 0 R 6 0 R ".
    for (int i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pages; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                          "/Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
        std::string body = "BT /F1 9 Tf 40 760 Td 11 TL ";
        // Lines are added until the body reaches stream_bytes, so the stream ends up slightly
        // longer; the ' operator moves down by TL 11 and shows the string.
        for (int line = 0; static_cast<int>(body.size()) < stream_bytes; ++line)
            body += "(page " + std::to_string(i + 1) + " line " + std::to_string(line) + ") ' ";
        body += "ET";
        // Length counts only the body, not the newlines around it.
        objects.push_back("<< /Length " + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream");
    }
    return classic_pdf(objects, " /Root 1 0 R");
}

UpdateLeft judge_update(const std::string& path, const std::string& original, size_t complete_size, int pages,
                        std::string* why) {
    const std::string now = read_file(path);
    auto otherwise = [&](const std::string& what) {
        if (why) *why = what;
        return UpdateLeft::Otherwise;
    };
    // A file exactly equal to the original counts as untouched, before any length check.
    if (now == original) return UpdateLeft::Original;
    if (now.size() != complete_size) return otherwise("length " + std::to_string(now.size()));
    if (now.compare(0, original.size(), original) != 0) return otherwise("the original bytes changed");
    // The complete update must end with "%%EOF" followed by CR LF, unlike classic_pdf, which ends
    // with a bare newline.
    if (now.size() < 7 || now.compare(now.size() - 7, 7, "%%EOF\r\n") != 0) return otherwise("no %%EOF at the end");
    std::string message;
    // The cheap byte checks come first; qpdf and pdfinfo run only on a file of the right length
    // that keeps the original as its prefix.
    if (!qpdf_check(path, &message)) return otherwise("qpdf: " + message);
    const std::string count = pdfinfo_field(path, "Pages");
    if (count != std::to_string(pages)) return otherwise("pdfinfo pages: " + count);
    return UpdateLeft::Complete;
}

std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    // With no error_code, the iterator throws when the folder cannot be opened; names are sorted
    // bytewise.
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string copy_file(const std::string& source, const TempDir& dir, const std::string& name) {
    const std::string path = dir.file(name);
    write_file(path, read_file(source));
    return path;
}

std::string classic_over_stream(const std::vector<std::string>& objects, const std::vector<int>& stream_only,
                                int sections, const std::string& trailer_rest, const std::string& header) {
    const int count = static_cast<int>(objects.size());
    const int objstm = count + 1;
    const int xrefstm = count + 2;
    // Size covers object 0, the count objects, the object stream and the cross-reference stream: 5
    // objects give "/Size 8".
    const std::string size = " /Size " + std::to_string(xrefstm + 1);
    auto only_in_stream = [&](int n) {
        return std::find(stream_only.begin(), stream_only.end(), n) != stream_only.end();
    };
    // Any body containing "stream" counts as a stream and is written at an offset even if listed
    // in stream_only, since streams cannot be packed.
    auto is_stream = [&](int n) { return objects[static_cast<size_t>(n - 1)].find("stream") != std::string::npos; };
    std::string pdf = header;
    // Sized so that object numbers 1 through xrefstm index it directly; packed objects keep offset
    // 0.
    std::vector<int64_t> at(static_cast<size_t>(xrefstm + 1), 0);
    std::string pairs, bodies;
    std::vector<int> packed;
    for (int n = 1; n <= count; ++n) {
        const std::string& body = objects[static_cast<size_t>(n - 1)];
        if (only_in_stream(n) && !is_stream(n)) {
            // The object stream header is pairs of object number and offset within the bodies; its
            // length is /First.
            pairs += std::to_string(n) + " " + std::to_string(bodies.size()) + " ";
            bodies += body + "\n";
            packed.push_back(n);
            continue;
        }
        at[static_cast<size_t>(n)] = static_cast<int64_t>(pdf.size());
        pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    }
    at[static_cast<size_t>(objstm)] = static_cast<int64_t>(pdf.size());
    pdf += std::to_string(objstm) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(packed.size()) + " /First " +
           std::to_string(pairs.size()) + " /Length " + std::to_string(pairs.size() + bodies.size()) +
           " >>\nstream\n" + pairs + bodies + "\nendstream\nendobj\n";
    // The stream section: /W [1 4 2], every object from 0.
    const int64_t stream_section = static_cast<int64_t>(pdf.size());
    at[static_cast<size_t>(xrefstm)] = stream_section;
    std::string data;
    // Each entry is 7 bytes, matching /W [1 4 2]: a type byte, field two as 4 big-endian bytes,
    // field three as 2.
    auto entry = [&](int type, int64_t field2, int field3) {
        data += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((field2 >> shift) & 0xff);
        data += static_cast<char>((field3 >> 8) & 0xff);
        data += static_cast<char>(field3 & 0xff);
    };
    // Object 0 is the free head with generation 65535.
    entry(0, 0, 65535);
    for (int n = 1; n <= xrefstm; ++n) {
        const auto k = std::find(packed.begin(), packed.end(), n);
        // Packed objects get type 2 with the object stream number and their index in it; all
        // others, including the object stream and this cross-reference stream, get type 1 with
        // their offset.
        if (k != packed.end()) entry(2, objstm, static_cast<int>(k - packed.begin()));
        else entry(1, at[static_cast<size_t>(n)], 0);
    }
    pdf += std::to_string(xrefstm) + " 0 obj\n<< /Type /XRef" + size + trailer_rest + " /W [1 4 2] /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" +
           std::to_string(stream_section) + "\n%%EOF\n";
    auto row = [](int64_t off, bool in_use) {
        char line[32];
        std::snprintf(line, sizeof line, in_use ? "%010lld 00000 n \n" : "%010lld 65535 f \n",
                      static_cast<long long>(off));
        return std::string(line);
    };
    // The first classic section: runs of the objects the stream section
    // does not hold alone.
    const int64_t first = static_cast<int64_t>(pdf.size());
    // Each row is 20 bytes; the free entry for object 0 carries generation 65535.
    pdf += "xref\n0 1\n" + row(0, false);
    for (int n = 1; n <= count;) {
        if (only_in_stream(n)) {
            ++n;
            continue;
        }
        int e = n;
        while (e <= count && !only_in_stream(e)) ++e;
        pdf += std::to_string(n) + " " + std::to_string(e - n) + "\n";
        for (int k = n; k < e; ++k) pdf += row(at[static_cast<size_t>(k)], true);
        n = e;
    }
    // This section's /Prev names the stream section, and its startxref makes it the newest section
    // unless a third one follows.
    pdf += "trailer\n<<" + size + trailer_rest + " /Prev " + std::to_string(stream_section) + " >>\nstartxref\n" +
           std::to_string(first) + "\n%%EOF\n";
    if (sections >= 3) {
        const int64_t again = static_cast<int64_t>(pdf.size());
        // Rewrites the last object at a new offset, so readers must prefer this section over the
        // older ones.
        pdf += std::to_string(count) + " 0 obj\n" + objects.back() + "\nendobj\n";
        const int64_t newest = static_cast<int64_t>(pdf.size());
        // The newest section lists only object 0 and that rewritten object, and its /Prev chains
        // to the first classic section.
        pdf += "xref\n0 1\n" + row(0, false) + std::to_string(count) + " 1\n" + row(again, true);
        pdf += "trailer\n<<" + size + trailer_rest + " /Prev " + std::to_string(first) + " >>\nstartxref\n" +
               std::to_string(newest) + "\n%%EOF\n";
    }
    return pdf;
}

}  // namespace folio_test
