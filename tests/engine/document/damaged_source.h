// A writer of small damaged sources: five pages whose page k shows
// "Page k", written with a classic table or a cross-reference stream,
// with chosen objects in an object stream, and with the damage a test asks
// for (bytes before an object, an object moved to the end, a row that
// names another offset).
#pragma once
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace damaged_test {

// Object numbers of the five-page source.
constexpr int kCatalog = 1, kPages = 2, kFirstPage = 3, kFirstContents = 8, kFont = 13, kInfo = 14, kLength = 15;
inline int page_obj(int k) { return kFirstPage + k - 1; }
inline int contents_obj(int k) { return kFirstContents + k - 1; }

inline std::string content_text(int k) {
    return "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(k) + ") Tj ET";
}

struct Source {
    std::map<int, std::string> objs;      // text between "N 0 obj\n" and "\nendobj\n"
    std::map<int, std::string> before;    // bytes written just before object N
    std::set<int> at_end;                 // objects written after all others
    std::string tail;                     // bytes after the objects moved to the end
    std::map<int, long long> row_shift;   // row = offset of the object + shift
    std::map<int, long long> past_end;    // row = file length + value
    std::map<int, std::pair<int, long long>> row_from;  // row = offset of another object + value
    std::map<int, std::string> header;    // a header written in place of "N 0 obj"
    std::map<int, int> row_gen;           // generation written in object N's row (else 0)
    std::set<int> in_objstm;
    int first_delta = 0;                  // added to the object stream's /First
    // In the object stream's dictionary, the first occurrence of .first
    // written as .second (a damaged key or value).
    std::pair<std::string, std::string> objstm_edit;
    bool xref_stream = false;

    // Five pages; page 2's contents keep their /Length in object 15.  pad
    // adds a comment of that many bytes to every content stream.
    static Source five_pages(size_t pad = 0) {
        Source s;
        s.objs[kCatalog] = "<< /Type /Catalog /Pages 2 0 R >>";
        s.objs[kPages] = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>";
        for (int k = 1; k <= 5; ++k) {
            s.objs[page_obj(k)] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 13 0 R "
                                  ">> >> /Contents " + std::to_string(contents_obj(k)) + " 0 R >>";
            std::string data = content_text(k) + (pad ? "\n%" + std::string(pad, 'x') : "");
            if (k == 2) {
                s.objs[kLength] = std::to_string(data.size());
                s.objs[contents_obj(k)] = "<< /Length 15 0 R >>\nstream\n" + data + "\nendstream";
            } else {
                s.objs[contents_obj(k)] = "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
            }
        }
        s.objs[kFont] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        s.objs[kInfo] = "<< /Title (Damaged) >>";
        return s;
    }

    std::string write() const {
        std::string out = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
        std::map<int, long long> off;     // where each object's header is
        std::map<int, std::pair<int, int>> packed;  // member -> (stream, index)
        const int max_obj = objs.rbegin()->first;
        const int objstm = max_obj + 1;
        const int xref_obj = max_obj + 2;
        auto put = [&](int n) {
            auto b = before.find(n);
            if (b != before.end()) out += b->second;
            off[n] = static_cast<long long>(out.size());
            auto h = header.find(n);
            out += (h != header.end() ? h->second : std::to_string(n) + " 0 obj") + "\n" + objs.at(n) + "\nendobj\n";
        };
        for (auto& [n, text] : objs) {
            if (!in_objstm.count(n) && !at_end.count(n)) put(n);
        }
        if (!in_objstm.empty()) {
            std::string head, body;
            int index = 0;
            for (int n : in_objstm) {
                head += std::to_string(n) + " " + std::to_string(body.size()) + " ";
                body += objs.at(n) + "\n";
                packed[n] = {objstm, index++};
            }
            off[objstm] = static_cast<long long>(out.size());
            std::string dict = "<< /Type /ObjStm /N " + std::to_string(in_objstm.size()) + " /First " +
                               std::to_string(static_cast<long long>(head.size()) + first_delta) + " /Length " +
                               std::to_string(head.size() + body.size()) + " >>";
            if (!objstm_edit.first.empty()) {
                const size_t at = dict.find(objstm_edit.first);
                if (at != std::string::npos) dict.replace(at, objstm_edit.first.size(), objstm_edit.second);
            }
            out += std::to_string(objstm) + " 0 obj\n" + dict + "\nstream\n" + head + body + "\nendstream\nendobj\n";
        }
        for (int n : at_end) put(n);
        out += tail;
        const long long xref_at = static_cast<long long>(out.size());
        const int size = xref_stream ? xref_obj + 1 : (in_objstm.empty() ? max_obj + 1 : objstm + 1);
        auto row = [&](int n) -> long long {
            auto p = past_end.find(n);
            if (p != past_end.end()) return xref_at + 4096 + p->second;
            auto f = row_from.find(n);
            if (f != row_from.end()) return off.at(f->second.first) + f->second.second;
            auto s = row_shift.find(n);
            return off.at(n) + (s != row_shift.end() ? s->second : 0);
        };
        auto gen_of = [&](int n) {
            auto g = row_gen.find(n);
            return g != row_gen.end() ? g->second : 0;
        };
        if (!xref_stream) {
            out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
            for (int n = 1; n < size; ++n) {
                char line[32];
                if (off.count(n)) {
                    std::snprintf(line, sizeof line, "%010lld %05d n \n", row(n), gen_of(n));
                } else {
                    std::snprintf(line, sizeof line, "0000000000 00000 f \n");
                }
                out += line;
            }
            out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /Info 14 0 R >>\nstartxref\n" +
                   std::to_string(xref_at) + "\n%%EOF\n";
            return out;
        }
        // Rows of 1 + 4 + 2 bytes, in clear.
        std::string rows;
        auto put_row = [&](int type, long long a, int b) {
            rows += static_cast<char>(type);
            for (int i = 3; i >= 0; --i) rows += static_cast<char>((a >> (8 * i)) & 0xff);
            rows += static_cast<char>((b >> 8) & 0xff);
            rows += static_cast<char>(b & 0xff);
        };
        off[xref_obj] = xref_at;
        for (int n = 0; n < size; ++n) {
            if (packed.count(n)) {
                put_row(2, packed[n].first, packed[n].second);
            } else if (n > 0 && off.count(n)) {
                put_row(1, n == xref_obj ? xref_at : row(n), gen_of(n));
            } else {
                put_row(0, 0, n == 0 ? 65535 : 0);
            }
        }
        out += std::to_string(xref_obj) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
               " /W [1 4 2] /Root 1 0 R /Info 14 0 R /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
               "\nendstream\nendobj\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
        return out;
    }
};

// The texts "Page 1" .. "Page n".
inline std::vector<std::string> page_texts(int n) {
    std::vector<std::string> t;
    for (int k = 1; k <= n; ++k) t.push_back("Page " + std::to_string(k));
    return t;
}

}  // namespace damaged_test
