// Helpers of the tests that draw on opened sources and add page items:
// payloads made the way a caller makes them (malloc'ed texts the page
// frees), copies of fixtures, small images and readers of written files.
#pragma once
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/document/zorvo_document.h"
#include "engine/stamp/layout_item.h"
#include "support/test_support.h"

namespace draw_test {

using folio_test::TempDir;

inline std::string fixture(const std::string& rel) { return std::string(FOLIO_FIXTURES) + "/" + rel; }

// A copy of a fixture in dir (the fixture itself is never written to).
inline std::string copy_fixture(const std::string& rel, const TempDir& dir, const std::string& name = "") {
    return folio_test::copy_file(fixture(rel), dir, name.empty() ? rel.substr(rel.rfind('/') + 1) : name);
}

inline void append_item(ZorvoPdfPage* page, uint8_t kind, void* payload) {
    auto* node = new PageItem{kind, payload, nullptr};
    page->tail->next = node;
    page->tail = node;
}

inline TextItem* add_text(ZorvoPdfPage* page, const char* text, int x, int y, int size = 12,
                          int place_before = 0) {
    auto* t = static_cast<TextItem*>(std::calloc(1, sizeof(TextItem)));
    t->font_name = strdup("Helvetica");
    t->text = strdup(text);
    t->x = x;
    t->y = y;
    t->size = size;
    t->place_before = place_before;
    append_item(page, 0, t);
    return t;
}

inline ImageItem* add_image(ZorvoPdfPage* page, const std::string& path, int x, int y, int width = 0,
                            int height = 0) {
    auto* m = static_cast<ImageItem*>(std::calloc(1, sizeof(ImageItem)));
    m->path = strdup(path.c_str());
    m->x = x;
    m->y = y;
    m->width = width;
    m->height = height;
    append_item(page, 1, m);
    return m;
}

// Line payloads stay the caller's: kept here until the test ends.
struct Lines {
    std::vector<LineItem*> items;
    ~Lines() {
        for (LineItem* l : items) delete l;
    }
    LineItem* add(ZorvoPdfPage* page, int x, int y, uint32_t color, int thickness, int length_width = 0,
                  int length_height = 0) {
        auto* l = new LineItem{};
        l->x = x;
        l->y = y;
        l->color = color;
        l->thickness = thickness;
        l->length_width = length_width;
        l->length_height = length_height;
        items.push_back(l);
        append_item(page, 2, l);
        return l;
    }
};

// A w x h RGB PNG of one colour.
inline std::string png_bytes(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    auto be32 = [](std::string& s, uint32_t v) {
        for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        be32(out, static_cast<uint32_t>(data.size()));
        std::string td = std::string(type, 4) + data;
        out += td;
        be32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(td.data()), td.size())));
    };
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    be32(ihdr, static_cast<uint32_t>(w));
    be32(ihdr, static_cast<uint32_t>(h));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    chunk(png, "IHDR", ihdr);
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw += '\0';
        for (int x = 0; x < w; ++x) {
            raw += static_cast<char>(r);
            raw += static_cast<char>(g);
            raw += static_cast<char>(b);
        }
    }
    uLongf n = compressBound(raw.size());
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(&z[0]), &n, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    z.resize(n);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

// A 1 x 1 GIF (one black pixel, codes of 9 bits: clear, 0, end).
inline std::string gif_bytes() {
    static const unsigned char k[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x2c, 0x00, 0x00, 0x00, 0x00,
                                      0x01, 0x00, 0x01, 0x00, 0x00, 0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00,
                                      0x3b};
    return std::string(reinterpret_cast<const char*>(k), sizeof k);
}

// Content-stream object numbers of a page, in /Contents order, as
// `qpdf --show-pages` lists them.
inline std::vector<int> content_objects(const std::string& path, int page, const std::string& password = "") {
    std::vector<std::string> argv = {"qpdf"};
    if (!password.empty()) argv.push_back("--password=" + password);
    argv.push_back("--show-pages");
    argv.push_back(path);
    folio_test::RunResult r = folio_test::run(argv);
    std::istringstream in(r.out);
    std::string line;
    std::vector<int> nums;
    bool in_page = false, in_content = false;
    while (std::getline(in, line)) {
        if (line.rfind("page ", 0) == 0) {
            in_page = line.rfind("page " + std::to_string(page) + ":", 0) == 0;
            in_content = false;
            continue;
        }
        if (!in_page) continue;
        if (line.find("content:") != std::string::npos) {
            in_content = true;
            continue;
        }
        if (in_content && line.find(" R") != std::string::npos) nums.push_back(std::atoi(line.c_str()));
    }
    return nums;
}

// Filtered data of a stream object, as qpdf decodes it.
inline std::string stream_data(const std::string& path, int num, const std::string& password = "") {
    std::vector<std::string> argv = {"qpdf"};
    if (!password.empty()) argv.push_back("--password=" + password);
    argv.push_back("--show-object=" + std::to_string(num));
    argv.push_back("--filtered-stream-data");
    argv.push_back(path);
    return folio_test::run(argv).out;
}

using folio_test::page_text;

// The box of a word on a page by pdftotext -bbox (top-down coordinates):
// false when the word is not there.
inline bool word_box(const std::string& path, int page, const std::string& word, double* x_min, double* y_min,
                     double* x_max, double* y_max) {
    for (const folio_test::PageWord& w : folio_test::page_words(path, page)) {
        if (w.text != word) continue;
        *x_min = w.x_min;
        *y_min = w.y_min;
        *x_max = w.x_max;
        *y_max = w.y_max;
        return true;
    }
    return false;
}

// Pixel (r, g, b) of a binary PPM at (x, y); -1s outside.
struct Rgb {
    int r = -1, g = -1, b = -1;
};
inline Rgb ppm_pixel(const std::string& ppm, int x, int y) {
    const folio_test::Pnm p = folio_test::parse_pnm(ppm);
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return {};
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)) * 3;
    return {p.rgb[at], p.rgb[at + 1], p.rgb[at + 2]};
}

inline int64_t mtime_ns(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace draw_test
