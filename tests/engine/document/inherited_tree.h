// The six-page two-node tree of the tests of attributes a page inherits
// (/Resources, /MediaBox, /CropBox, /Rotate), with values put into the
// root, the second node and page 4, and what poppler and mutool show of a
// page of a written file.
#pragma once

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace inherited_tree {

using folio_test::have_program;
using folio_test::read_file;
using folio_test::run;
using folio_test::RunResult;
using folio_test::TempDir;

// Six pages "Leaf 1" .. "Leaf 6" under two nodes (40: pages 1-3, 41: pages
// 4-6) below a root (5) that holds the font's resources (6) and a media box
// of 250 x 150, and `root` besides.  `node` is added to node 41, `page` to
// page 4.  Objects the values may name: 9 a content stream, 10 a resource
// dictionary, 11 a box array, 12 the integer 180, 13 an array of a
// dictionary, 14 a name, 15 null; 99 is beyond the table (the format's
// null).
inline std::string tree(const std::string& root, const std::string& node, const std::string& page,
                 bool root_resources = true) {
    std::map<int, std::string> objs;
    objs[1] = "<< /Type /Catalog /Pages 5 0 R >>";
    objs[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>";
    objs[5] = "<< /Type /Pages " + std::string(root_resources ? "/Resources 6 0 R " : "") + "/MediaBox [0 0 250 150] " +
              root + " /Kids [40 0 R 41 0 R] /Count 6 >>";
    objs[6] = "<< /Font << /T 2 0 R >> >>";
    objs[9] = "<< /Length 15 >>\nstream\n0 0 m 10 10 l S\nendstream";
    objs[10] = "<< /Font << /T 2 0 R >> >>";
    objs[11] = "[0 0 120 90]";
    objs[12] = "180";
    objs[13] = "[ 6 0 R ]";
    objs[14] = "/Foo";
    objs[15] = "null";
    objs[40] = "<< /Type /Pages /Parent 5 0 R /Kids [62 0 R 64 0 R 66 0 R] /Count 3 >>";
    objs[41] = "<< /Type /Pages /Parent 5 0 R /Kids [68 0 R 70 0 R 72 0 R] /Count 3 " + node + " >>";
    for (int k = 1; k <= 6; ++k) {
        const int n = 60 + 2 * k;
        const std::string c = "BT /T 20 Tf 30 80 Td (Leaf " + std::to_string(k) + ") Tj ET";
        objs[n] = "<< /Type /Page /Parent " + std::string(k <= 3 ? "40" : "41") + " 0 R /Contents " +
                  std::to_string(n + 1) + " 0 R " + (k == 4 ? page : "") + " >>";
        objs[n + 1] = "<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "\nendstream";
    }
    std::string pdf = "%PDF-1.4\n";
    std::map<int, size_t> at;
    for (const auto& [n, text] : objs) {
        at[n] = pdf.size();
        pdf += std::to_string(n) + " 0 obj\n" + text + "\nendobj\n";
    }
    const int size = objs.rbegin()->first + 1;
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    for (int n = 1; n < size; ++n) {
        char line[32];
        if (at.count(n))
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", at[n]);
        else
            std::snprintf(line, sizeof line, "0000000000 00000 f \n");
        pdf += line;
    }
    return pdf + "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
}

// What poppler shows of a page: its size, rotation and crop box.
inline std::string poppler_shows(const std::string& path, int page) {
    const RunResult r = run({"pdfinfo", "-f", std::to_string(page), "-l", std::to_string(page), "-box", path});
    std::istringstream in(r.out);
    std::string line, shown;
    const std::string head = "Page " + std::string(page < 10 ? "   " : "  ") + std::to_string(page) + " ";
    while (std::getline(in, line)) {
        if (line.rfind(head, 0) != 0) continue;
        const std::string rest = line.substr(head.size());
        if (rest.rfind("size:", 0) == 0 || rest.rfind("rot:", 0) == 0 || rest.rfind("CropBox:", 0) == 0) {
            std::string squeezed;
            for (char c : rest)
                if (c != ' ' || (squeezed.size() && squeezed.back() != ' ')) squeezed += c;
            shown += squeezed + "; ";
        }
    }
    return shown;
}

// The size mutool renders a page at 72 dpi ("w h"), empty without mutool.
inline std::string mutool_size(const std::string& path, int page, const TempDir& dir) {
    if (!have_program("mutool")) return "";
    const std::string pnm = dir.file("m.pnm");
    run({"mutool", "draw", "-q", "-r", "72", "-o", pnm, path, std::to_string(page)});
    std::istringstream in(read_file(pnm));
    std::string magic, w, h;
    in >> magic >> w >> h;
    return w + " " + h;
}

}  // namespace inherited_tree
