// Helpers of the layout tests: a page in memory or in a file with a font
// selected, and the words of a written page as pdftotext -bbox reports them.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/content/content_test_util.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/fonts/fonts.h"
#include "engine/fonts/text.h"
#include "support/test_support.h"

namespace layout_test {

// Opens a page of w x h in an uncompressed document (a file when path is
// given, else memory), selects font `font_name` at size and runs body.
// Returns the file's bytes for a document in memory, else "".
inline std::string on_page(const std::string& path, const char* font_name, float size,
                           const std::function<void(DocContext*)>& body, float w = 594, float h = 792) {
    DocContext* ctx = path.empty() ? doc_new() : doc_new_file(path.c_str());
    if (!ctx) return {};
    if (path.empty() && doc_open_file(ctx, nullptr) != 1) {
        doc_delete(ctx);
        return {};
    }
    ctx->compression = 0;
    doc_begin_page(ctx, w, h);
    if (font_name) {
        int f = font_find_or_load(ctx, font_name, "host", 0);
        EXPECT_GE(f, 0);
        EXPECT_EQ(text_set_font(ctx, f, size), 1);
    }
    body(ctx);
    doc_end_page(ctx);
    doc_close(ctx);
    std::string bytes;
    if (path.empty()) {
        size_t n = 0;
        const uint8_t* p = out_take_buffer(ctx, &n);
        bytes.assign(reinterpret_cast<const char*>(p), n);
    }
    doc_delete(ctx);
    // Every file written is checked, those in memory too.
    folio_test::TempDir dir;
    std::string file = path;
    if (file.empty()) {
        file = dir.file("page.pdf");
        folio_test::write_file(file, bytes);
    }
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(file, &msg)) << msg;
    return bytes;
}

using Word = folio_test::PageWord;

// The words of page 1 (pdftotext -bbox), in reading order.
inline std::vector<Word> words(const std::string& pdf_path) { return folio_test::page_words(pdf_path, 1); }

// Words grouped into lines by their top edge (within 1 point).
inline std::vector<std::vector<Word>> lines(const std::vector<Word>& ws) {
    std::vector<std::vector<Word>> out;
    for (const Word& w : ws) {
        if (out.empty() || std::abs(out.back().front().y_min - w.y_min) > 1) out.emplace_back();
        out.back().push_back(w);
    }
    return out;
}

// The data of every stream of a file, each followed by a line feed.
using content_test::all_streams;

}  // namespace layout_test
