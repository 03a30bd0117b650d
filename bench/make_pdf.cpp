// make_pdf: writes a test PDF of N pages with a classic cross-reference
// table, for the benchmark.  Each page has its own content stream (its number
// in large type and a bar), a shared font and a shared resource dictionary.
//
//   make_pdf OUT.pdf PAGES [LABEL]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_pdf OUT.pdf PAGES [LABEL]\n");
        return 2;
    }
    const int pages = std::atoi(argv[2]);
    const std::string label = argc > 3 ? argv[3] : "Page";
    if (pages < 1) return 2;
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;

    // Objects: 1 catalog, 2 pages, 3 font, 4 resources, then per page a page
    // object and its content stream.
    const int objects = 4 + 2 * pages;
    std::vector<long> offsets(objects + 1, 0);
    long pos = 0;
    auto put = [&](const std::string& s) {
        std::fwrite(s.data(), 1, s.size(), f);
        pos += static_cast<long>(s.size());
    };
    put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    offsets[1] = pos;
    put("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    offsets[2] = pos;
    std::string kids;
    for (int p = 0; p < pages; ++p) kids += std::to_string(5 + 2 * p) + " 0 R ";
    put("2 0 obj\n<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [ " + kids + "] >>\nendobj\n");
    offsets[3] = pos;
    put("3 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n");
    offsets[4] = pos;
    put("4 0 obj\n<< /Font << /F1 3 0 R >> /ProcSet [ /PDF /Text ] >>\nendobj\n");
    for (int p = 0; p < pages; ++p) {
        const int page_obj = 5 + 2 * p;
        const int content_obj = page_obj + 1;
        std::string text = "BT /F1 48 Tf 72 600 Td (" + label + " " + std::to_string(p + 1) + ") Tj ET\n" +
                           "0.2 0.4 0.8 rg 72 " + std::to_string(60 + (p % 20) * 25) + " 468 20 re f\n";
        for (int line = 0; line < 20; ++line)
            text += "BT /F1 10 Tf 72 " + std::to_string(560 - line * 12) +
                    " Td (Line " + std::to_string(line + 1) + " of a benchmark page with some words on it.) Tj ET\n";
        offsets[page_obj] = pos;
        put(std::to_string(page_obj) + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 4 0 R /Contents " +
            std::to_string(content_obj) + " 0 R >>\nendobj\n");
        offsets[content_obj] = pos;
        put(std::to_string(content_obj) + " 0 obj\n<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text +
            "endstream\nendobj\n");
    }
    const long xref = pos;
    put("xref\n0 " + std::to_string(objects + 1) + "\n0000000000 65535 f \n");
    char entry[32];
    for (int i = 1; i <= objects; ++i) {
        std::snprintf(entry, sizeof entry, "%010ld 00000 n \n", offsets[i]);
        put(entry);
    }
    put("trailer\n<< /Size " + std::to_string(objects + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
        "\n%%EOF\n");
    return std::fclose(f) == 0 ? 0 : 1;
}
