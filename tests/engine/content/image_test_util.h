// Helpers of the image tests: fixtures made with the image tools (ImageMagick,
// netpbm, libtiff tools, cjpeg) from a generated picture, documents that place
// one image at 1 px = 1 pt, and pixel comparison of a rendered page with an
// independent decode.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/content/image.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "support/test_support.h"

namespace image_test {

using folio_test::Pnm;
using folio_test::parse_pnm;

// Largest difference of any sample, and the PSNR in dB.
inline void compare(const Pnm& a, const Pnm& b, int* max_diff, double* psnr) {
    double sq = 0;
    int m = 0;
    for (size_t k = 0; k < a.rgb.size() && k < b.rgb.size(); ++k) {
        const int d = std::abs(int(a.rgb[k]) - int(b.rgb[k]));
        m = d > m ? d : m;
        sq += double(d) * d;
    }
    *max_diff = m;
    const double mse = a.rgb.empty() ? 0 : sq / double(a.rgb.size());
    *psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Runs a shell command line; true on exit 0.
inline bool sh(const std::string& command) {
    return folio_test::run({"/bin/sh", "-c", command}).exit_code == 0;
}

// A picture of w x h: smooth gradients with a few hard edges, so that strip
// order, orientation and colours all show.
inline std::string make_ppm(int w, int h) {
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s += char(x * 255 / (w > 1 ? w - 1 : 1));
            s += char(y * 255 / (h > 1 ? h - 1 : 1));
            s += char(((x / 8 + y / 8) % 2) ? 220 : 30);
        }
    return s;
}

// A document in a file: one page of the image's size, the image opened by
// open() and placed at (0, 0) with scale 1.  Returns the handle open gave.
inline int place_one(const std::string& pdf, float w, float h, const std::function<int(DocContext*)>& open,
                     int compression = 6) {
    DocContext* ctx = doc_new();
    if (!ctx) return -2;
    if (doc_open_file(ctx, pdf.c_str()) != 1) {
        doc_delete(ctx);
        return -2;
    }
    ctx->compression = compression;
    const int handle = open(ctx);
    doc_begin_page(ctx, w, h);
    if (handle >= 0) image_place(ctx, handle, 0, 0, 1);
    doc_end_page(ctx);
    if (handle >= 0) image_close(ctx, handle);
    doc_close(ctx);
    doc_delete(ctx);
    return handle;
}

// The first data line of `pdfimages -list` as fields (type width height
// color comp bpc enc ...), or empty.
inline std::vector<std::string> image_list(const std::string& pdf, int line = 0) {
    const std::vector<std::vector<std::string>> rows = folio_test::image_rows(pdf);
    std::vector<std::string> out;
    if (line < 0 || rows.size() <= size_t(line)) return out;
    const std::vector<std::string>& f = rows[size_t(line)];
    // page num type width height color comp bpc enc ...: from type through enc.
    if (f.size() >= 9) out.assign(f.begin() + 2, f.begin() + 9);
    return out;
}

// The page rendered at 10 pixels a point, sampled at the centre of each
// point: one sample per image pixel placed at 1 px = 1 pt, free of the
// renderer's filtering at the pixels' edges.
inline Pnm render(const std::string& pdf, const std::string& password = "") {
    const Pnm big = parse_pnm(folio_test::render_page_ppm(pdf, 1, 720, password));
    Pnm p;
    if (big.width == 0) return p;
    p.width = big.width / 10;
    p.height = big.height / 10;
    p.rgb.resize(size_t(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                p.rgb[(size_t(y) * p.width + x) * 3 + c] =
                    big.rgb[((size_t(y) * 10 + 5) * big.width + size_t(x) * 10 + 5) * 3 + c];
    return p;
}

}  // namespace image_test
