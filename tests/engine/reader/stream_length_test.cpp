// Streams whose /Length disagrees with where their data ends: the copier
// writes the length of the data it copies (a direct value, the length
// object itself left alone), from a source held whole, read in pieces, or
// read in pieces above the whole-read bound; a /Length that leads to its
// "endstream" is copied byte for byte.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/source_bound.h"
#include "engine/reader/copy.h"
#include "engine/reader/reader.h"
#include "support/cut_streams.h"
#include "support/test_support.h"

using namespace folio_test;

namespace {

// How the source is opened.
enum class Road { Whole, Pieces, Bounded };

const char* road_name(Road r) {
    return r == Road::Whole ? "held whole" : r == Road::Pieces ? "read in pieces" : "above the whole-read bound";
}

// Copies every page of the source into `out`; the output's bytes, or "".
std::string copy_all(const std::string& in, const std::string& out, Road road) {
    if (road == Road::Bounded) source_set_whole_limit(256);
    int result = 0;
    DocContext* src = road == Road::Pieces ? reader_new_source_piecewise(in.c_str(), nullptr, &result)
                                           : reader_new_source(in.c_str(), nullptr, 0, &result);
    if (road == Road::Bounded) source_set_whole_limit(0);
    if (!src) return "";
    EXPECT_EQ(src->rd.image == nullptr, road != Road::Whole);
    EXPECT_EQ(src->rd.piece_bounded != 0, road == Road::Bounded);
    DocContext* dst = doc_new_file(out.c_str());
    PageCopy pc;
    bool ok = dst && page_copy_begin(&pc, src) && page_copy_output(&pc, dst, 1, 1);
    for (int p = 1; ok && p <= src->rd.page_count; ++p) ok = page_copy_page(&pc, p) > 0;
    page_copy_end(&pc);
    doc_close_delete(src);
    ok = dst && doc_close_delete(dst) == 1 && ok;
    return ok ? read_file(out) : "";
}

// Two pages showing "First" and "Second"; their content streams 4 and 5 are
// written by the caller from the stream data (the text drawing, with a
// comment of `pad` bytes after it); object 6 holds `six` (a length object).
struct Source {
    std::string pdf;
    std::string first, second;  // the data of streams 4 and 5
};

std::string data_of(const std::string& word, size_t pad) {
    return "BT /F1 24 Tf 20 100 Td (" + word + ") Tj ET\n%" + std::string(pad, 'x');
}

Source two_pages(size_t pad, const std::string& dict4, const std::string& dict5, const std::string& six) {
    Source s;
    s.first = data_of("First", pad);
    s.second = data_of("Second", pad);
    std::string& d = s.pdf;
    d = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::map<int, size_t> off;
    auto add = [&](int n, const std::string& body) {
        off[n] = d.size();
        d += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    auto page = [](int contents) {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 7 0 R >> >> "
               "/Contents " + std::to_string(contents) + " 0 R >>";
    };
    add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    add(2, "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>");
    add(3, page(4));
    add(4, dict4 + "\nstream\n" + s.first + "\nendstream");
    add(5, dict5 + "\nstream\n" + s.second + "\nendstream");
    add(6, six);
    add(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    add(8, page(5));
    const size_t xref = d.size();
    d += "xref\n0 9\n0000000000 65535 f \n";
    for (int n = 1; n <= 8; ++n) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off[n]);
        d += line;
    }
    d += "trailer\n<< /Size 9 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return s;
}

}  // namespace

// The dictionary written before the stream whose data is `data` (between
// "obj" and "stream"), or "" when the data is not found whole.
std::string dict_before(const std::string& pdf, const std::string& data) {
    const size_t at = pdf.find("stream\n" + data + "\nendstream");
    if (at == std::string::npos) return "";
    const size_t obj = pdf.rfind(" obj", at);
    return obj == std::string::npos ? "" : pdf.substr(obj + 4, at - obj - 4);
}

// Every output passes qpdf --check and shows both pages' text, whatever the
// /Length of the streams said; a correct /Length is copied as it stands,
// and a length object is never changed.
TEST(StreamLength, CopiedStreamsCarryTheLengthOfTheirData) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    for (size_t pad : {size_t(300), size_t(40000)}) {
        const std::string n1 = std::to_string(data_of("First", pad).size());
        const std::string n2 = std::to_string(data_of("Second", pad).size());
        const std::string right2 = "<< /Length " + n2 + " >>";
        const struct Case {
            const char* name;
            std::string dict4, dict5, six;
            const char* kept4;  // what the copy's dictionary of stream 4 must match; null: /Length n1 written
        } cases[] = {
            {"correct", "<< /Length " + n1 + " >>", right2, "0", R"(\s<< /Length \d+ >>\s)"},
            {"correct and indirect", "<< /Length 6 0 R >>", right2, n1, R"(\s<< /Length \d+ 0 R >>\s)"},
            {"one byte short", "<< /Length " + std::to_string(std::stoi(n1) - 1) + " >>", right2, "0", nullptr},
            {"too short", "<< /Length " + std::to_string(std::stoi(n1) / 2) + " >>", right2, "0", nullptr},
            {"too long, past endstream", "<< /Length " + std::to_string(std::stoi(n1) + 40) + " >>", right2, "0",
             nullptr},
            {"too long, past the end of the file", "<< /Length 99999999 >>", right2, "0", nullptr},
            {"indirect and wrong", "<< /Length 6 0 R /Filter [] >>", right2, std::to_string(std::stoi(n1) - 7),
             nullptr},
            {"indirect to no number", "<< /Length 6 0 R >>", right2, "(x)", nullptr},
            {"indirect to an object the file lacks", "<< /Length 60 0 R >>", right2, "0", nullptr},
            // One length object for both streams, right for the first only:
            // the second gets a value of its own.
            {"shared length object", "<< /Length 6 0 R >>", "<< /Length 6 0 R >>", n1,
             R"(\s<< /Length \d+ 0 R >>\s)"},
            {"no length", "<< /Filter [] >>", right2, "0", nullptr},
            {"length that is no number", "<< /Length 12.5/Filter [] >>", right2, "0", nullptr},
            {"length without a value", "<< /Filter [] /Length>>", right2, "0", nullptr},
        };
        for (const Case& c : cases) {
            const Source src = two_pages(pad, c.dict4, c.dict5, c.six);
            TempDir dir;
            const std::string in = dir.file("in.pdf");
            write_file(in, src.pdf);
            for (Road road : {Road::Whole, Road::Pieces, Road::Bounded}) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pad) + " bytes of padding, " + road_name(road));
                const std::string out = dir.file("out.pdf");
                const std::string bytes = copy_all(in, out, road);
                ASSERT_FALSE(bytes.empty());
                std::string message;
                EXPECT_TRUE(qpdf_check(out, &message)) << message;
                EXPECT_EQ(page_text(out, 1), "First\n\n\f");
                EXPECT_EQ(page_text(out, 2), "Second\n\n\f");
                // The data is copied whole, with the length it has.
                const std::string d4 = dict_before(bytes, src.first);
                const std::string d5 = dict_before(bytes, src.second);
                if (c.kept4) EXPECT_TRUE(std::regex_match(d4, std::regex(c.kept4))) << d4;
                else EXPECT_TRUE(std::regex_search(d4, std::regex("/Length " + n1 + "\\b"))) << d4;
                EXPECT_TRUE(std::regex_search(d5, std::regex("/Length " + n2 + "\\b"))) << d5;
                // A length object is copied as it was.
                if (c.dict4.find("6 0 R") != std::string::npos) {
                    EXPECT_NE(bytes.find(" obj\n" + c.six + "\nendobj"), std::string::npos);
                }
            }
        }
    }
}

// A stream cut short before the next object fails the copy on every road,
// a large one (whose data would go from file to file) too; a /Length that
// ends the data before the next object keeps the page.
TEST(StreamLength, StreamsCutShortFailTheCopyOnEveryRoad) {
    if (!have_program("qpdf")) GTEST_SKIP() << "qpdf is needed";
    for (size_t pad : {size_t(160), size_t(40000)}) {
        for (bool cut_short : {true, false}) {
            for (const auto& c : cut_short ? cut_streams::cut_short_cases(pad) : cut_streams::length_ends_cases(pad)) {
                TempDir dir;
                const std::string in = dir.file("in.pdf");
                write_file(in, c.source.pdf());
                for (Road road : {Road::Whole, Road::Pieces, Road::Bounded}) {
                    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(pad) + " bytes of padding, " + road_name(road));
                    const std::string bytes = copy_all(in, dir.file("out.pdf"), road);
                    EXPECT_EQ(bytes.empty(), cut_short);
                    std::string message;
                    if (!bytes.empty()) {
                        EXPECT_TRUE(qpdf_check(dir.file("out.pdf"), &message)) << message;
                    }
                }
            }
        }
    }
}
