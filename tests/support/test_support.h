// Helpers shared by every test program: temporary folders, whole-file reads
// and running the PDF checkers (qpdf, poppler-utils) on written files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace folio_test {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents when the
// object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

struct RunResult {
    int exit_code = -1;    // exit status, or -1 when the program could not run
    std::string out;       // standard output
    std::string err;       // standard error
};

// Runs argv[0] with the given arguments (no shell) and captures both streams.
RunResult run(const std::vector<std::string>& argv, const std::string& stdin_bytes = "");

// True when the program is found on PATH.
bool have_program(const std::string& name);

// `qpdf --check` passes with exit 0 and prints no warning.  On failure the
// message holds qpdf's output.
bool qpdf_check(const std::string& path, std::string* message = nullptr,
                const std::string& password = "");

// Page count reported by `qpdf --show-npages`, or -1.
int qpdf_npages(const std::string& path, const std::string& password = "");

// Field of `pdfinfo` output ("Pages", "Title", ...), trimmed; empty when absent.
std::string pdfinfo_field(const std::string& path, const std::string& field);

// Renders one page with pdftoppm at the given resolution as PPM bytes
// (empty on failure).
std::string render_page_ppm(const std::string& path, int page, int dpi = 20,
                            const std::string& password = "");

// Text of one page by pdftotext (empty when it fails).
std::string page_text(const std::string& path, int page, const std::string& password = "");

// A word of a page as `pdftotext -bbox` reports it: its box in points, y
// down from the top of the page.
struct PageWord {
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    std::string text;  // as pdftotext writes it (&amp; and the like kept)
};

// The words of one page in pdftotext's order; empty when pdftotext fails.
std::vector<PageWord> page_words(const std::string& path, int page);

// The rows of `pdfimages -list` after its header and rule, each split at
// blanks into its fields (page num type width height color comp bpc enc
// interp object ID x-ppi y-ppi size ratio); only page `page` when it is
// above 0.
std::vector<std::vector<std::string>> image_rows(const std::string& path, int page = 0);

// A decoded picture: 8-bit gray (P5) and bitmaps (P4) expanded to RGB.
struct Pnm {
    int width = 0, height = 0;  // 0 when the bytes held no picture read here
    std::vector<uint8_t> rgb;
};

// Reads a P5/P6 (8-bit) or P4 picture, such as render_page_ppm gives;
// width 0 when it is none of those or is cut short.
Pnm parse_pnm(const std::string& bytes);

// A PDF of the given object texts (the text between "N 0 obj" and
// "endobj"), numbered from 1, after `header`, with an exact classic
// cross-reference table and the trailer
// "trailer\n<< /Size N" + trailer_rest + ">>\nstartxref\n<offset>\n%%EOF\n".
std::string classic_pdf(const std::vector<std::string>& objects, const std::string& trailer_rest,
                        const std::string& header = "%PDF-1.4\n");

// A file first written with a cross-reference stream, then updated by
// appending classic sections (a tool that writes classic updates over a file
// written with object streams).  The objects are numbered from 1; those in
// `stream_only` are listed by the stream section alone (the ones that are no
// stream packed in an object stream, numbered objects.size() + 1, the
// others at their offsets; the cross-reference stream is the next number).
// The first classic section lists every other object at its offset and its
// /Prev names the stream section; with `sections` 3 a newer classic section
// writes the last object again and names the first with /Prev.  Every
// trailer holds "/Size N" + trailer_rest.
std::string classic_over_stream(const std::vector<std::string>& objects, const std::vector<int>& stream_only,
                                int sections, const std::string& trailer_rest,
                                const std::string& header = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n");

// A classic PDF of `pages` Letter pages, each with a content stream of about
// `stream_bytes` bytes of text drawing (a source large enough that its update
// and its copy take measurable time).
std::string many_pages_pdf(int pages, int stream_bytes = 1500);

// What a file holds after an update of `original` that may have been
// interrupted: exactly the original, the complete update (the original
// followed by `complete_size - original.size()` more bytes, ending in
// "%%EOF", passing qpdf --check and showing `pages` pages to pdfinfo), or
// anything else (with what was wrong in *why).
enum class UpdateLeft { Original, Complete, Otherwise };
UpdateLeft judge_update(const std::string& path, const std::string& original, size_t complete_size, int pages,
                        std::string* why = nullptr);

// The names in a folder other than "." and "..", sorted.
std::vector<std::string> folder_names(const std::string& folder);

// A copy of the file at source as dir/name; the path of the copy.
std::string copy_file(const std::string& source, const TempDir& dir, const std::string& name);

// Seeded bytes that look like image data, with no "e" in them (so no
// keyword such as "endstream" or "endobj").
inline std::string noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = static_cast<char>(x & 0xFF);
        if (s[i] == 'e') s[i] = 'E';
    }
    return s;
}

}  // namespace folio_test
