// Files updated once whose end was cut off a few bytes short (as in a
// download that stopped early), so that the last "startxref" left belongs to
// the older revision; and sound files whose end holds what is no revision
// (white space, NUL bytes, junk after "%%EOF"): the sources of the tests of
// both reading roads.
//
// Objects: 1 catalog, 2 page tree, 3 font, 4-8 pages, 9-13 their contents,
// 14 the information.  Page k of the newest revision shows "Page k".
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace cut_tail {

enum class Kind {
    // The older revision's contents show "Old k"; a classic update writes
    // them again with "Page k".
    Update,
    // The older revision (a classic table) does not list the font; the
    // newer one packs it in an object stream listed by a cross-reference
    // stream that its classic section names with /XRefStm.
    Hybrid,
};

inline std::string row(long long offset, bool in_use) {
    char line[32];
    std::snprintf(line, sizeof line, in_use ? "%010lld 00000 n \n" : "%010lld 65535 f \n", offset);
    return line;
}

inline std::string object(int n, const std::string& body) {
    return std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
}

inline std::string contents(const std::string& text) {
    const std::string data = "BT /F1 24 Tf 20 100 Td (" + text + ") Tj ET";
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The older revision: every object but the font when `without_font`, the
// contents showing `word` k.
inline std::string first_revision(const std::string& word, bool without_font, long long* xref_at) {
    std::string pdf = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
    std::vector<long long> at(15, -1);
    auto put = [&](int n, const std::string& body) {
        at[static_cast<size_t>(n)] = static_cast<long long>(pdf.size());
        pdf += object(n, body);
    };
    put(1, "<< /Type /Catalog /Pages 2 0 R >>");
    put(2, "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 5 >>");
    if (!without_font) put(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int k = 1; k <= 5; ++k) {
        put(3 + k, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> >> "
                   "/Contents " + std::to_string(8 + k) + " 0 R >>");
    }
    for (int k = 1; k <= 5; ++k) put(8 + k, contents(word + " " + std::to_string(k)));
    put(14, "<< /Title (Cut) /Producer (test) >>");
    *xref_at = static_cast<long long>(pdf.size());
    pdf += "xref\n0 15\n";
    for (int n = 0; n < 15; ++n) pdf += row(at[static_cast<size_t>(n)] < 0 ? 0 : at[static_cast<size_t>(n)], at[static_cast<size_t>(n)] >= 0);
    pdf += "trailer\n<< /Size 15 /Root 1 0 R /Info 14 0 R >>\nstartxref\n" + std::to_string(*xref_at) + "\n%%EOF\n";
    return pdf;
}

// The whole file: the older revision and its update.
inline std::string revised(Kind kind) {
    long long older = 0;
    std::string pdf = first_revision(kind == Kind::Update ? "Old" : "Page", kind == Kind::Hybrid, &older);
    std::string rows;
    std::string trailer_rest;
    if (kind == Kind::Update) {
        rows = "0 1\n" + row(0, false) + "9 5\n";
        for (int k = 1; k <= 5; ++k) {
            rows += row(static_cast<long long>(pdf.size()), true);
            pdf += object(8 + k, contents("Page " + std::to_string(k)));
        }
    } else {
        // Object stream 15 holds the font; stream 16 lists 3 and 15.
        const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        const std::string members = "3 0 " + font + "\n";
        const long long objstm = static_cast<long long>(pdf.size());
        pdf += object(15, "<< /Type /ObjStm /N 1 /First 4 /Length " + std::to_string(members.size()) +
                              " >>\nstream\n" + members + "\nendstream");
        std::string data;
        auto entry = [&](int type, long long a, int b) {
            data += static_cast<char>(type);
            for (int i = 3; i >= 0; --i) data += static_cast<char>((a >> (8 * i)) & 0xff);
            data += static_cast<char>((b >> 8) & 0xff);
            data += static_cast<char>(b & 0xff);
        };
        entry(2, 15, 0);
        entry(1, objstm, 0);
        const long long stream_at = static_cast<long long>(pdf.size());
        entry(1, stream_at, 0);
        pdf += object(16, "<< /Type /XRef /Size 17 /W [1 4 2] /Index [3 1 15 2] /Length " + std::to_string(data.size()) +
                              " >>\nstream\n" + data + "\nendstream");
        rows = "0 1\n" + row(0, false);
        trailer_rest = " /XRefStm " + std::to_string(stream_at);
    }
    const long long xref = static_cast<long long>(pdf.size());
    pdf += "xref\n" + rows + "trailer\n<< /Size " + std::string(kind == Kind::Update ? "15" : "17") +
           " /Root 1 0 R /Info 14 0 R /Prev " + std::to_string(older) + trailer_rest + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// A place where the end of the file is cut off.
struct Cut {
    const char* name;
    bool newest_left;  // the newest "startxref" and its offset are whole
    std::string bytes;
    // What each page shows when every object is taken from its newest
    // definition the file holds (none given for a cut inside an object).
    std::vector<std::string> newest = {"Page 1", "Page 2", "Page 3", "Page 4", "Page 5"};
    // The cut falls inside an object's stream data.
    bool inside_object = false;
    // The cut falls among the newer revision's objects: its cross-reference
    // section (table and trailer, or stream) is gone entirely, so objects of
    // it may be lost with no way to know which.
    bool section_lost = false;
};

// The whole file and the file cut at several places of its newest
// revision's tail.
inline std::vector<Cut> cuts(Kind kind) {
    const std::string pdf = revised(kind);
    const size_t sx = pdf.rfind("startxref");
    const size_t number = sx + 10;
    const size_t number_end = pdf.find('\n', number);
    const size_t trailer = pdf.rfind("trailer");
    const size_t xref = pdf.rfind("\nxref") + 1;
    const size_t older_eof = pdf.find("%%EOF") + 6;
    const size_t first_new = pdf.find("endobj\n", older_eof) + 7;
    const size_t second_new = pdf.find("endobj\n", first_new) + 7;
    // Cut inside the first newer object's stream data (the update's page 1
    // contents, the hybrid's object stream with the font), and inside the
    // last one's (the update's page 5 contents, the hybrid's cross-reference
    // stream).
    const size_t inside_first = pdf.find("stream\n", older_eof) + 12;
    const size_t inside_last = pdf.rfind(">>\nstream\n", xref) + 15;
    // In an update cut among its objects, the pages whose new contents
    // were cut off show their old contents.
    const bool update = kind == Kind::Update;
    const std::vector<std::string> first_only = {"Page 1", "Old 2", "Old 3", "Old 4", "Old 5"};
    const std::vector<std::string> two_only = {"Page 1", "Page 2", "Old 3", "Old 4", "Old 5"};
    // The hybrid's cross-reference stream is its last object: a cut after
    // it, or inside its data, leaves every object of the revision whole.
    // A comment between the newer objects puts the older "startxref" out of
    // the last 1024 bytes.
    const std::string far = pdf.substr(0, first_new) + "%" + std::string(2000, '-') + "\n" +
                            pdf.substr(first_new, second_new - first_new);
    return {
        {"whole", true, pdf},
        {"inside \"%%EOF\"", true, pdf.substr(0, pdf.size() - 3)},
        {"inside the startxref number", false, pdf.substr(0, number_end - 1)},
        {"right after \"startxref\"", false, pdf.substr(0, sx + 9)},
        {"inside \"startxref\"", false, pdf.substr(0, sx + 5)},
        {"right before \"startxref\"", false, pdf.substr(0, sx)},
        {"inside the trailer", false, pdf.substr(0, trailer + 25)},
        {"right after \"trailer\"", false, pdf.substr(0, trailer + 8)},
        {"inside the xref section", false, pdf.substr(0, xref + 12)},
        {"after the first newer object", false, pdf.substr(0, first_new), update ? first_only : Cut().newest, false,
         true},
        {"inside the first newer object", false, pdf.substr(0, inside_first), {}, true, true},
        {"after the second newer object", false, pdf.substr(0, second_new), update ? two_only : Cut().newest, false,
         update},
        {"inside the last newer object", false, pdf.substr(0, inside_last), update ? std::vector<std::string>{} : Cut().newest,
         update, update},
        {"right before \"xref\"", false, pdf.substr(0, xref), Cut().newest, false, update},
        {"after the second newer object, 2,000 bytes on", false, far, update ? two_only : Cut().newest, false, update},
    };
}

// A sound file of one revision (the pages "Page k") followed by bytes that
// are no revision.
inline std::vector<Cut> trailing_bytes() {
    long long xref = 0;
    const std::string pdf = first_revision("Page", false, &xref);
    return {
        {"line ends and blanks", true, pdf + "\r\n\n   \t\n"},
        {"NUL bytes", true, pdf + std::string(300, '\0')},
        {"no line end after %%EOF", true, pdf.substr(0, pdf.size() - 1)},
        {"a second %%EOF", true, pdf + "%%EOF\n"},
        {"junk", true, pdf + "garbage 12 0 R (text) <41> /Name [1 0] << junk\n"},
        {"numbers without \"obj\"", true, pdf + "1 0\n"},
        {"a word that holds \"xref\"", true, pdf + "xrefs trailers objects\n"},
    };
}

}  // namespace cut_tail
