// Writers of small clear (unencrypted) files that still hold a Standard
// encryption dictionary, as a file decrypted by a tool that kept the old
// dictionary object does: the dictionary matches the file's /ID and has an
// empty user password, so its password test succeeds.  Two pages show
// "Page 1" and "Page 2".  The damage a test asks for makes a reader rebuild
// the table: a wrong "startxref", a row of page 1 that misses its object.
#pragma once
#include <cstdio>
#include <map>
#include <string>

namespace stray_encryption {

// The first /ID element both dictionaries were made for.
inline const std::string kId = "<00112233445566778899aabbccddeeff>";
// The dictionaries qpdf writes for that /ID with empty passwords
// (qpdf --encrypt '' '' 128 --use-aes=n, and --use-aes=y).
inline const std::string kRc4 =
    "<< /Filter /Standard /Length 128 /O <36451bd39d753b7c1d10922c28e6665aa4f3353fb0348b536893e3b1db5c579b> /P -4 "
    "/R 3 /U <1e901c0cd9f1675370edfbad8a6fe8400122456a91bae5134273a6db134c87c4> /V 2 >>";
inline const std::string kAes =
    "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> >> /Filter /Standard /Length 128 /O "
    "<36451bd39d753b7c1d10922c28e6665aa4f3353fb0348b536893e3b1db5c579b> /P -4 /R 4 /StmF /StdCF /StrF /StdCF /U "
    "<1e901c0cd9f1675370edfbad8a6fe8400122456a91bae5134273a6db134c87c4> /V 4 >>";

// Object 9 is the encryption dictionary; object 8 the cross-reference
// stream when there is one.
constexpr int kEncrypt = 9;

struct File {
    std::string dict;             // the encryption dictionary's text
    bool after_end = false;       // written after "%%EOF", in no table
    bool named = false;           // the trailer names it (a truly encrypted file's trailer)
    bool xref_stream = false;     // a cross-reference stream instead of a table and trailer
    bool bad_startxref = false;   // "startxref" names no section
    bool page_row_misses = false; // page 1's row names bytes past its header

    std::string trailer_entries() const {
        return "/Root 1 0 R /ID [" + kId + kId + "]" + (named ? " /Encrypt 9 0 R" : "");
    }

    std::string write() const {
        std::map<int, std::string> objs;
        objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        objs[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
        for (int k = 1; k <= 2; ++k) {
            const std::string data = "BT /F1 24 Tf 40 150 Td (Page " + std::to_string(k) + ") Tj ET";
            objs[2 + k] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 7 0 R >> "
                          ">> /Contents " + std::to_string(4 + k) + " 0 R >>";
            objs[4 + k] = "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
        }
        objs[7] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        const std::string encrypt = "9 0 obj\n" + dict + "\nendobj\n";
        std::string out = "%PDF-1.5\n";
        std::map<int, long long> off;
        for (auto& [n, text] : objs) {
            off[n] = static_cast<long long>(out.size());
            out += std::to_string(n) + " 0 obj\n" + text + "\nendobj\n";
        }
        if (!after_end) {
            off[kEncrypt] = static_cast<long long>(out.size());
            out += encrypt;
        }
        if (page_row_misses) off[3] += 40;
        const long long xref_at = static_cast<long long>(out.size());
        if (xref_stream) {
            // Rows of 1 + 4 + 2 bytes, in clear.
            off[8] = xref_at;
            std::string rows;
            for (int n = 0; n < 10; ++n) {
                const bool used = off.count(n) != 0;
                const long long a = used ? off[n] : 0;
                rows += static_cast<char>(used ? 1 : 0);
                for (int i = 3; i >= 0; --i) rows += static_cast<char>((a >> (8 * i)) & 0xff);
                rows += static_cast<char>(n == 0 ? 0xff : 0);
                rows += static_cast<char>(n == 0 ? 0xff : 0);
            }
            out += "8 0 obj\n<< /Type /XRef /Size 10 /W [1 4 2] " + trailer_entries() + " /Length " +
                   std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
        } else {
            out += "xref\n0 10\n0000000000 65535 f \n";
            for (int n = 1; n < 10; ++n) {
                char line[32];
                if (off.count(n)) {
                    std::snprintf(line, sizeof line, "%010lld 00000 n \n", off[n]);
                } else {
                    std::snprintf(line, sizeof line, "0000000000 00000 f \n");
                }
                out += line;
            }
            out += "trailer\n<< /Size 10 " + trailer_entries() + " >>\n";
        }
        out += "startxref\n" + std::to_string(xref_at + (bad_startxref ? 7 : 0)) + "\n%%EOF\n";
        if (after_end) out += encrypt;
        return out;
    }
};

// An incremental update of `file` (a file with a classic table and a right
// "startxref"): object 7 written again, and a trailer that names the
// encryption dictionary or not; its "startxref" names no section when
// bad_startxref.
inline std::string updated(const std::string& file, bool named, bool bad_startxref) {
    const size_t at = file.rfind("startxref\n");
    const std::string prev = file.substr(at + 10, file.find('\n', at + 10) - (at + 10));
    std::string out = file;
    const size_t obj = out.size();
    out += "7 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";
    const size_t xref_at = out.size();
    char row[32];
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", obj);
    out += "xref\n0 1\n0000000000 65535 f \n7 1\n" + std::string(row) + "trailer\n<< /Size 10 /Root 1 0 R /Prev " +
           prev + " /ID [" + kId + kId + "]" + (named ? " /Encrypt 9 0 R" : "") + " >>\nstartxref\n" +
           std::to_string(xref_at + (bad_startxref ? 3 : 0)) + "\n%%EOF\n";
    return out;
}

}  // namespace stray_encryption
