// Sources whose streams lose their end: five pages "Page k of five" sharing
// one font, written in a chosen order, with one content stream cut short
// inside its own object (its table row right, the next object's header
// right after the bytes kept), or with bytes cut out of an
// "endstream endobj" (every later offset then off, so that the table must
// be rebuilt).
//
// Objects: 1 catalog, 2 page tree, 3-7 pages, 8-12 their contents, 13 the
// font.
#pragma once
#include <zlib.h>

#include <cstdio>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace cut_streams {

constexpr int kFont = 13;
inline int contents_of(int page) { return 7 + page; }

inline std::string page_text(int k) { return "Page " + std::to_string(k) + " of five"; }

// A page's text without the white space around it.
inline std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \n\f\r\t");
    const size_t b = s.find_last_not_of(" \n\f\r\t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

inline std::string deflated(const std::string& in) {
    uLongf n = compressBound(in.size());
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), in.size());
    out.resize(n);
    return out;
}

struct Source {
    std::vector<int> order = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};  // objects in file order
    bool flate = false;      // content streams compressed
    size_t pad = 160;        // bytes of a comment in every content stream
    int cut = 0;             // content stream cut short (0: none)
    size_t keep = 0;         // bytes of its data kept
    std::string after_data;  // with cut: what stands between the bytes kept and the next object
    // Bytes written into the data of page 2's stream (its /Length right).
    std::string data_extra;

    std::string data_of(int page) const {
        std::string d = "BT /F1 24 Tf 72 700 Td (" + page_text(page) + ") Tj ET\n% " + std::string(pad, 'x') + "\n";
        if (page == 2) d += data_extra;
        return flate ? deflated(d) : d;
    }

    std::string object(int n) const {
        if (n == 1) return "<< /Type /Catalog /Pages 2 0 R >>";
        if (n == 2) return "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>";
        if (n == kFont) return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        if (n <= 7)
            return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 13 0 R >> >> "
                   "/Contents " + std::to_string(contents_of(n - 2)) + " 0 R >>";
        const std::string d = data_of(n - 7);
        return "<< /Length " + std::to_string(d.size()) + (flate ? " /Filter /FlateDecode" : "") + " >>\nstream\n" + d +
               "\nendstream";
    }

    std::string pdf() const {
        std::string out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
        std::map<int, size_t> off;
        for (int n : order) {
            off[n] = out.size();
            if (n == cut) {
                const std::string text = object(n);
                const size_t data = text.find("stream\n") + 7;
                out += std::to_string(n) + " 0 obj\n" + text.substr(0, data + keep) + after_data;
                continue;
            }
            out += std::to_string(n) + " 0 obj\n" + object(n) + "\nendobj\n";
        }
        const size_t xref = out.size();
        out += "xref\n0 14\n0000000000 65535 f \n";
        for (int n = 1; n <= 13; ++n) {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", off.at(n));
            out += line;
        }
        return out + "trailer\n<< /Size 14 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    }
};

// Page k's content cut short after `keep` bytes of its data, `after`
// standing between them and the next object.
inline Source cut(int page, size_t keep, std::string after = "\n", size_t pad = 160) {
    Source s;
    s.pad = pad;
    s.cut = contents_of(page);
    s.keep = keep;
    s.after_data = std::move(after);
    return s;
}

struct Case {
    const char* name;
    Source source;
    int page;  // the page whose content runs into the next object (0: none)
};

// Content streams whose /Length runs past the next object's header.
// pad: the bytes of the comment in every content stream.
inline std::vector<Case> cut_short_cases(size_t pad = 160) {
    Source last_before_table = cut(5, 60, "\n", pad);
    last_before_table.order = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 12};
    Source flate = cut(3, 40, "\n", pad);
    flate.flate = true;
    Source plain;
    plain.pad = pad;
    const size_t whole = plain.data_of(1).size();  // the same for every page
    return {
        {"first page's content cut, page 2's content next", cut(1, 50, "\n", pad), 1},
        {"middle page's content cut", cut(3, 100 + pad / 2, "\n", pad), 3},
        {"last page's content cut, the font all pages share next", cut(5, 30, "\n", pad), 5},
        {"content cut a byte into its data", cut(4, 1, "\n", pad), 4},
        {"content cut before its data", cut(4, 0, "\n", pad), 4},
        {"content cut, the next header on the same line", cut(2, 30, " ", pad), 2},
        {"content written last cut, the table next", last_before_table, 5},
        {"compressed content cut", flate, 3},
        // /Length right but its "endstream" damaged: the data's end is
        // guessed, and the next object begins before any true "endstream".
        {"\"endstream\" run into a control byte before \"endobj\"", cut(2, whole, "\nendstream\x0e" "endobj\n", pad), 2},
        {"\"endstream\" misspelt, a loose stream whose keyword runs into its data next",
         cut(1, whole, "\nendsTream\nendobj\n14 0 obj\n<< /Length 4 >>\nstreamX123\nendstream\nendobj\n", pad), 1},
        {"\"endstream\" misspelt, a loose object and a loose stream whose keyword runs into the dictionary next",
         cut(4, whole, "\nendsTream\nendobj\n14 0 obj\n1\nendobj\n15 0 obj\n<< /Length 4 >>stream0123\nendstream\nendobj\n", pad), 4},
    };
}

// Streams whose data /Length ends before the next object, whatever is left
// of their "endstream endobj", and data holding look-alikes of keywords.
inline std::vector<Case> length_ends_cases(size_t pad = 160) {
    Source plain;
    plain.pad = pad;
    const size_t whole = plain.data_of(3).size();
    Source flate = cut(5, 0, "\nendstr\n", pad);
    flate.flate = true;
    flate.keep = flate.data_of(5).size();
    Source look_alikes = plain;
    look_alikes.data_extra = "% endstream\n% 14 0 obj << >> stream endobj trailer xref\n";
    return {
        {"no damage", plain, 0},
        {"data holding look-alikes of its end and of headers, /Length right", look_alikes, 0},
        {"\"endstream\" cut to \"endst\" and run into \"endobj\"", cut(3, whole, "\nendstendobj\n", pad), 0},
        {"\"endstream\" missing, \"endobj\" there", cut(3, whole, "\nendobj\n", pad), 0},
        {"both keywords lost", cut(1, plain.data_of(1).size(), "\n", pad), 0},
        {"compressed, \"endstream\" cut to \"endstr\", the font next", flate, 0},
    };
}

// The source with `count` bytes cut out of the "endstream endobj" of
// object n, `from` bytes into it; the table is left as it was.
inline std::string cut_from_endstream(const std::string& pdf, int n, size_t from, size_t count) {
    const size_t obj = pdf.find("\n" + std::to_string(n) + " 0 obj\n");
    const size_t at = pdf.find("endstream\nendobj", obj) + from;
    std::string out = pdf;
    out.erase(at, count);
    return out;
}

}  // namespace cut_streams
