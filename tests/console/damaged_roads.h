// damaged_roads: what the console's tests on damaged sources share: the
// five-page source they damage, edits of its cross-reference table, and the
// checks that every road (merge and splits) of foliocli either gives the
// pages qpdf reads or fails as a damaged source leaving nothing.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace damaged_roads {

using folio_test::file_exists;
using folio_test::folder_names;
using folio_test::read_file;
using folio_test::run;
using folio_test::TempDir;
using folio_test::write_file;

inline const std::string kCli = FOLIO_BINARY_DIR "/console/foliocli";
inline const char* const kDamaged = "damaged PDF file, or a structure the console program does not read";

// ---- editing the cross-reference table of a classic file -------------------------

// Position of the 20-byte entry of `number` in the file's one section.
inline size_t entry_at(const std::string& pdf, int number) {
    const size_t x = pdf.rfind("\nxref");
    const size_t first_line = pdf.find('\n', pdf.find('\n', x + 1) + 1) + 1;
    return first_line + 20 * static_cast<size_t>(number);
}

inline int64_t entry_offset(const std::string& pdf, int number) {
    return std::stoll(pdf.substr(entry_at(pdf, number), 10));
}

inline void set_entry(std::string& pdf, int number, int64_t offset) {
    char ten[24];
    std::snprintf(ten, sizeof ten, "%010lld", static_cast<long long>(offset));
    pdf.replace(entry_at(pdf, number), 10, ten);
}

// Inserts `bytes` at file offset `at`: every entry and the startxref offset
// behind it follow, except the entry of `keep` (0: none), which then points
// at the inserted bytes.
inline std::string insert_at(std::string pdf, int64_t at, const std::string& bytes, int keep) {
    const size_t x = pdf.rfind("\nxref") + 1;
    const size_t count_at = pdf.find(' ', x + 5) + 1;
    const int count = std::stoi(pdf.substr(count_at));
    pdf.insert(static_cast<size_t>(at), bytes);
    const int64_t d = static_cast<int64_t>(bytes.size());
    for (int n = 1; n < count; ++n) {
        const int64_t off = entry_offset(pdf, n);
        if (n != keep && off >= at && off > 0) set_entry(pdf, n, off + d);
    }
    const size_t s = pdf.rfind("startxref\n") + 10;
    const size_t e = pdf.find('\n', s);
    pdf.replace(s, e - s, std::to_string(std::stoll(pdf.substr(s, e - s)) + d));
    return pdf;
}

// Object `number` moved `d` bytes after the offset its entry gives (a
// comment fills the gap), or, for d < 0, the entry moved d bytes before it.
inline std::string shifted(const std::string& pdf, int number, int64_t d) {
    const int64_t off = entry_offset(pdf, number);
    if (d < 0) {
        std::string out = pdf;
        set_entry(out, number, off + d);
        return out;
    }
    return insert_at(pdf, off, "%" + std::string(static_cast<size_t>(d - 2), 'x') + "\n", number);
}

// ---- the source: five pages "Page k", one shared font ----------------------------
// 1 catalog, 2 page tree, 3 font, 4-8 pages, 9-13 their contents, 14-18 the
// contents' lengths (indirect).
inline std::vector<std::string> five_page_objects(const std::string& kids = "4 0 R 5 0 R 6 0 R 7 0 R 8 0 R",
                                           const std::function<std::string(int, std::string)>& page_edit = nullptr) {
    std::vector<std::string> o = {"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Count 5 /Kids [" + kids + "] >>",
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    for (int k = 1; k <= 5; ++k) {
        std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> >> "
                           "/Contents " + std::to_string(8 + k) + " 0 R >>";
        o.push_back(page_edit ? page_edit(k, page) : page);
    }
    std::vector<std::string> lengths;
    for (int k = 1; k <= 5; ++k) {
        std::string s = "BT /F1 24 Tf 20 100 Td (Page " + std::to_string(k) + ") Tj ET\n% " + std::string(300, 'c');
        o.push_back("<< /Length " + std::to_string(13 + k) + " 0 R >>\nstream\n" + s + "\nendstream");
        lengths.push_back(std::to_string(s.size() + 1));
    }
    for (const std::string& l : lengths) o.push_back(l);
    o.push_back("<< /Title (Five) /Producer (test) >>");  // 19, the information
    return o;
}

inline std::string five_pages(const std::string& kids = "4 0 R 5 0 R 6 0 R 7 0 R 8 0 R",
                       const std::function<std::string(int, std::string)>& page_edit = nullptr,
                       const std::string& trailer_rest = " /Root 1 0 R") {
    return folio_test::classic_pdf(five_page_objects(kids, page_edit), trailer_rest);
}

// Text of every page as qpdf reads the file (its pages written out again).
inline std::vector<std::string> qpdf_reading(const TempDir& dir, const std::string& path) {
    const std::string q = dir.file("qpdf-reading.pdf");
    run({"qpdf", "--warning-exit-0", path, q});
    std::vector<std::string> pages;
    const int n = folio_test::qpdf_npages(q);
    for (int p = 1; p <= n; ++p) pages.push_back(folio_test::page_text(q, p));
    return pages;
}

inline std::vector<std::string> texts_of(const std::vector<std::string>& files) {
    std::vector<std::string> pages;
    for (const std::string& f : files) {
        std::string message;
        EXPECT_TRUE(folio_test::qpdf_check(f, &message)) << f << ": " << message;
        const int n = folio_test::qpdf_npages(f);
        for (int p = 1; p <= n; ++p) pages.push_back(folio_test::page_text(f, p));
    }
    return pages;
}

// Runs a merge, a split per page and a range split of `bytes`; each gives
// the pages of `sound` (the file before the damage) as qpdf reads them, or,
// without it, the pages qpdf reads from `bytes` (fails = false); or fails as
// a damaged source with nothing written (fails = true).
// With every_split, the splits in blocks and in files (-SPB, -SPF) are run too.
inline void expect_roads(const std::string& name, const std::string& bytes, bool fails, const std::string& sound = "",
                  bool every_split = false) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string in = dir.file("in.pdf");
    write_file(in, sound.empty() ? bytes : sound);
    const std::vector<std::string> want = qpdf_reading(dir, in);
    write_file(in, bytes);
    ASSERT_FALSE(want.empty());
    struct Road {
        const char* what;
        std::vector<std::string> args;
        std::string folder;  // where the split writes
    };
    std::vector<Road> roads = {
        {"merge", {kCli, "-MER", "-I", in, "-O", dir.file("m/m.pdf")}, ""},
        {"split", {kCli, "-SPE", in, dir.file("s/p")}, dir.file("s")},
        {"range split", {kCli, "-SPR", in, "1-2;3-", dir.file("r/p")}, dir.file("r")},
    };
    if (every_split) {
        roads.push_back({"split in blocks", {kCli, "-SPB", in, "2", dir.file("b/p")}, dir.file("b")});
        roads.push_back({"split in files", {kCli, "-SPF", in, "2", dir.file("f/p")}, dir.file("f")});
    }
    std::filesystem::create_directories(dir.file("m"));
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        const auto r = run(road.args);
        std::vector<std::string> outputs;
        if (road.folder.empty()) {
            if (file_exists(dir.file("m/m.pdf"))) outputs.push_back(dir.file("m/m.pdf"));
        } else if (std::filesystem::is_directory(road.folder)) {
            for (const std::string& f : folder_names(road.folder)) outputs.push_back(road.folder + "/" + f);
        }
        if (fails) {
            EXPECT_EQ(r.exit_code, 1) << r.err;
            // The damaged-source line, or its variant that says more
            // ("damaged PDF file: its startxref offset leads to ...").
            EXPECT_TRUE(r.err.find(in + ": " + kDamaged) != std::string::npos ||
                        r.err.find(in + ": damaged PDF file: ") != std::string::npos)
                << r.err;
            EXPECT_TRUE(outputs.empty()) << outputs.size() << " outputs left";
        } else {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(texts_of(outputs), want);
        }
    }
}

inline bool have_tools() {
    return folio_test::have_program("qpdf") && folio_test::have_program("pdftotext");
}

// A hybrid file's objects that only its cross-reference stream lists are
// not read by the console program: the job fails as it fails for a file
// with only cross-reference streams, on every split and as a merge input,
// rather than writing pages without their font, content or page.
// Every split (-SPE, -SPR, -SPB, -SPF) and a merge of `bytes` fail as a
// damaged source (or with `message`) and leave nothing.
inline void expect_refused(const std::string& name, const std::string& bytes, const std::string& message = kDamaged) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string in = dir.file("in.pdf");
    write_file(in, bytes);
    const std::vector<std::vector<std::string>> roads = {
        {kCli, "-MER", "-I", in, "-O", dir.file("out/m.pdf")},
        {kCli, "-SPE", in, dir.file("out/p")},
        {kCli, "-SPR", in, "1-2;3-", dir.file("out/p")},
        {kCli, "-SPB", in, "2", dir.file("out/p")},
        {kCli, "-SPF", in, "2", dir.file("out/p")},
    };
    std::filesystem::create_directories(dir.file("out"));
    for (const auto& road : roads) {
        SCOPED_TRACE(road[1]);
        const auto r = run(road);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find(in + ": " + message), std::string::npos) << r.err;
        EXPECT_TRUE(folder_names(dir.file("out")).empty()) << "outputs left";
    }
}

}  // namespace damaged_roads
