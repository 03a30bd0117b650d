// Output encryption: the RC4 cipher against published vectors, the switch and
// its refusals, the /Encrypt dictionary, the password tests on our own outputs
// and on files encrypted by other writers, and whole encrypted files checked
// with qpdf and poppler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/info.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/outline.h"
#include "engine/core/param.h"
#include "support/test_support.h"

using folio_test::read_file;
using folio_test::run;
using folio_test::RunResult;
using folio_test::TempDir;

namespace {

// Reads pairs of hex digits into bytes; an odd last digit is dropped.
std::vector<uint8_t> unhex(const std::string& h) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i + 1 < h.size(); i += 2) v.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
    return v;
}

// Two lowercase digits per byte, high nibble first: 0xA5 gives "a5".
std::string hex(const uint8_t* p, size_t n) {
    static const char k[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += k[p[i] >> 4];
        s += k[p[i] & 15];
    }
    return s;
}

// ---------------------------------------------------------------------------
// RC4

struct Rc4Vector {
    // key and stream are hex; the vector checks the 16 keystream bytes starting at offset.
    const char* key;       // hex
    size_t offset;         // keystream offset
    const char* stream;    // 16 keystream bytes, hex
};

// Keystream test vectors of RFC 6229 (40-bit and 128-bit keys).
const Rc4Vector kRfc6229[] = {
    {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
    {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
    {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
    {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
    {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
};

TEST(CryptRc4, KeystreamMatchesRfc6229) {
    for (const Rc4Vector& v : kRfc6229) {
        std::vector<uint8_t> key = unhex(v.key);
        Rc4State st;
        crypt_rc4_init(&st, key.size(), key.data());
        // Zeros are encrypted, so the output is the keystream itself; offset + 16 bytes run, and
        // only the last 16 are compared.
        std::vector<uint8_t> zeros(v.offset + 16, 0), out(v.offset + 16);
        crypt_rc4(&st, zeros.size(), zeros.data(), out.data());
        EXPECT_EQ(hex(out.data() + v.offset, 16), v.stream) << v.key << " @" << v.offset;
    }
}

// The pieces 1 + 7 + 8 + 9 + 300 + 675 add up to 1000, so one state fed in uneven pieces must
// match one call over the whole buffer.
TEST(CryptRc4, StateRunsOnAcrossCallsAndInPlace) {
    const uint8_t key[5] = {1, 2, 3, 4, 5};
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    Rc4State whole, parts;
    crypt_rc4_init(&whole, 5, key);
    crypt_rc4_init(&parts, 5, key);
    std::vector<uint8_t> a(data.size()), b = data;
    crypt_rc4(&whole, a.size(), data.data(), a.data());
    // Uneven pieces, encrypted in place.
    size_t at = 0;
    for (size_t piece : {1u, 7u, 8u, 9u, 300u, 675u}) {
        // Input and output point at the same bytes here, which the cipher must allow.
        crypt_rc4(&parts, piece, b.data() + at, b.data() + at);
        at += piece;
    }
    ASSERT_EQ(at, data.size());
    EXPECT_EQ(a, b);
    // RC4 is its own inverse.
    Rc4State back;
    crypt_rc4_init(&back, 5, key);
    crypt_rc4(&back, a.size(), a.data(), a.data());
    EXPECT_EQ(a, data);
}

// ---------------------------------------------------------------------------
// Switch and fields

struct DocDeleter {
    // Lets unique_ptr free a context with doc_delete.
    void operator()(DocContext* c) const { doc_delete(c); }
};
using DocPtr = std::unique_ptr<DocContext, DocDeleter>;

DocPtr new_doc() { return DocPtr(doc_new()); }

// -3904 is 0xFFFFF0C0: bits 1 to 6 and 9 to 12 clear, every other bit set. Only the caller's bits
// 3 to 6 and 9 to 12 pass into it, so -1 gives 0xFFFFFFFC, which is -4.
TEST(CryptEnable, PermissionWord) {
    struct Case {
        int32_t permissions;
        int32_t p;
    } cases[] = {
        {0, -3904},
        {-1, -4},                    // every caller bit
        {0x3C | 0xF00, -4},          // bits 3-6 and 9-12
        {0x4 | 0x800, -3904 | 0x4 | 0x800},   // print and print at full quality
        {0x3, -3904},                // bits 1 and 2 are never kept
        {0x3000, -3904},             // bits 13 and 14 are set anyway
    };
    for (const Case& c : cases) {
        DocPtr d = new_doc();
        ASSERT_EQ(crypt_enable(d.get(), 1, c.permissions, 5, "o", "u"), 1);
        EXPECT_EQ(d->crypt.p, c.p) << c.permissions;
    }
}

// Refusals return -1 and leave encryption off; 7 and 40 are refused, while 16 bytes is accepted
// and selects revision 3.
TEST(CryptEnable, ResultsAndRefusals) {
    DocPtr d = new_doc();
    EXPECT_EQ(crypt_enable(nullptr, 1, -1, 5, "o", "u"), -1);
    EXPECT_EQ(crypt_enable(d.get(), 1, -1, 7, "o", "u"), -1);   // no such key length
    EXPECT_EQ(d->crypt.encrypt, 0);
    EXPECT_EQ(crypt_enable(d.get(), 1, -1, 40, "o", "u"), -1);  // bits, not bytes
    EXPECT_EQ(crypt_enable(d.get(), 1, -1, 16, "o", "u"), 1);
    EXPECT_EQ(d->crypt.revision, 3);
    // Turning encryption off returns 0 and wipes the stored passwords.
    EXPECT_EQ(crypt_enable(d.get(), 0, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(d->crypt.encrypt, 0);
    EXPECT_EQ(d->crypt.owner_pw[0], 0);   // passwords wiped when turned off

    // Compression level 0 does not turn encryption off: streams are then
    // encrypted uncompressed.
    param_set_value(d.get(), "compress", 0);
    EXPECT_EQ(crypt_enable(d.get(), 1, -1, 5, "o", "u"), 1);
    EXPECT_EQ(d->crypt.encrypt, 1);

    // Once an object is in the output, encryption can neither begin nor end.
    DocPtr late = new_doc();
    ASSERT_EQ(doc_open_file(late.get(), nullptr), 1);
    obj_begin(late.get(), 0);
    out_puts(late.get(), "null endobj ");
    EXPECT_EQ(crypt_enable(late.get(), 1, -1, 5, "o", "u"), -1);
    EXPECT_EQ(late->crypt.encrypt, 0);
    doc_close(late.get());
}

// Two contexts with equal passwords still get different ids. Enabling again with other passwords,
// or asking for an id once more, keeps the first id, as file_id_made records.
TEST(CryptEnable, FileIdIsMadeOnceAndNotFromThePasswords) {
    DocPtr a = new_doc(), b = new_doc();
    ASSERT_EQ(crypt_enable(a.get(), 1, -1, 5, "same", "same"), 1);
    ASSERT_EQ(crypt_enable(b.get(), 1, -1, 5, "same", "same"), 1);
    EXPECT_EQ(a->crypt.file_id_made, 1);
    EXPECT_NE(hex(a->crypt.file_id, 16), hex(b->crypt.file_id, 16));
    std::string first = hex(a->crypt.file_id, 16);
    ASSERT_EQ(crypt_enable(a.get(), 1, -1, 16, "other", "pw"), 1);
    EXPECT_EQ(hex(a->crypt.file_id, 16), first);
    crypt_make_file_id(a.get());
    EXPECT_EQ(hex(a->crypt.file_id, 16), first);
}

// b takes a's file id before O is recomputed, so the two contexts differ only in the owner
// password given.
TEST(CryptEnable, OwnerPasswordRules) {
    // An empty owner password gives the O of an owner password equal to the
    // user password.
    for (int32_t len : {5, 16}) {
        DocPtr a = new_doc(), b = new_doc();
        crypt_enable(a.get(), 1, -1, len, "", "user");
        crypt_enable(b.get(), 1, -1, len, "user", "user");
        std::memcpy(b->crypt.file_id, a->crypt.file_id, 16);
        crypt_compute_o(b.get());
        EXPECT_EQ(hex(a->crypt.o, 32), hex(b->crypt.o, 32)) << len;
    }
    // 32 characters are used whole, a 33rd is cut.
    const std::string p32(32, 'x');
    DocPtr c = new_doc(), e = new_doc();
    crypt_enable(c.get(), 1, -1, 16, p32.c_str(), "u");
    crypt_enable(e.get(), 1, -1, 16, (p32 + "y").c_str(), "u");
    EXPECT_EQ(std::memcmp(c->crypt.owner_pw, e->crypt.owner_pw, 32), 0);
    EXPECT_EQ(c->crypt.owner_pw[31], 'x');
}

// ---------------------------------------------------------------------------
// Reading the encryption of a PDF file (enough for the files in these tests).

struct EncryptInfo {
    // found is set only when O and U are 32 bytes each and the first /ID string has at least 16.
    bool found = false;
    int32_t p = 0, r = 0, length = 0;
    std::vector<uint8_t> o, u, id;
};

// Returns the first index at or after i that is not a space, tab, CR or LF, or the size.
size_t skip_ws(const std::string& s, size_t i) {
    while (i < s.size() && std::strchr(" \t\r\n", s[i])) ++i;
    return i;
}

// Reads a hex string, skipping any non-hex character up to '>', or a literal string with nested
// parentheses and escapes. Anything else gives an empty vector.
std::vector<uint8_t> read_string(const std::string& s, size_t i) {
    std::vector<uint8_t> v;
    i = skip_ws(s, i);
    if (i >= s.size()) return v;
    if (s[i] == '<') {
        std::string h;
        for (++i; i < s.size() && s[i] != '>'; ++i)
            if (std::isxdigit(uint8_t(s[i]))) h += s[i];
        return unhex(h);
    }
    if (s[i] != '(') return v;
    int depth = 1;
    for (++i; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\') {
            char e = s[++i];
            switch (e) {
            case 'n': v.push_back('\n'); break;
            case 'r': v.push_back('\r'); break;
            case 't': v.push_back('\t'); break;
            case 'b': v.push_back('\b'); break;
            case 'f': v.push_back('\f'); break;
            // A backslash before CR LF or LF is a line continuation and adds nothing.
            case '\r': if (i + 1 < s.size() && s[i + 1] == '\n') ++i; break;
            case '\n': break;
            default:
                // Up to three octal digits form one byte: \050 gives 0x28.
                if (e >= '0' && e <= '7') {
                    int val = 0, k = 0;
                    while (k < 3 && s[i] >= '0' && s[i] <= '7') val = val * 8 + (s[i++] - '0'), ++k;
                    // The digit loop stops one past the last digit; stepping back lets the for
                    // loop's ++i land on the next character.
                    --i;
                    v.push_back(uint8_t(val));
                } else {
                    v.push_back(uint8_t(e));
                }
            }
            continue;
        }
        // Unescaped parentheses nest; only the ')' that brings the depth to 0 ends the string.
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) break;
        v.push_back(uint8_t(c));
    }
    return v;
}

// A base-10 integer after whitespace, or 0 when no digits follow.
int64_t read_number(const std::string& s, size_t i) {
    return std::strtoll(s.c_str() + skip_ws(s, i), nullptr, 10);
}

// Uses the last trailer: the /Encrypt reference gives the object number and the first string in
// /ID the file id. The object's text up to endobj holds O, U, P, R and Length.
EncryptInfo read_encrypt(const std::string& pdf) {
    EncryptInfo e;
    size_t t = pdf.rfind("trailer");
    if (t == std::string::npos) return e;
    size_t k = pdf.find("/Encrypt", t);
    size_t idk = pdf.find("/ID", t);
    if (k == std::string::npos || idk == std::string::npos) return e;
    long num = long(read_number(pdf, k + 8));
    size_t bracket = pdf.find('[', idk);
    e.id = read_string(pdf, bracket + 1);
    std::string head = std::to_string(num) + " 0 obj";
    size_t at = 0;
    // A match preceded by a digit is skipped, so "7 0 obj" does not match inside "17 0 obj".
    while ((at = pdf.find(head, at)) != std::string::npos) {
        if (at == 0 || !std::isdigit(uint8_t(pdf[at - 1]))) break;
        ++at;
    }
    if (at == std::string::npos) return e;
    std::string obj = pdf.substr(at, pdf.find("endobj", at) - at);
    // Returns the position just past the name; a match followed by a letter or digit is skipped,
    // so "/O" does not match "/OE".
    auto key = [&](const char* name) {
        // A key followed by a delimiter, not a longer name.
        size_t p = 0;
        while ((p = obj.find(name, p)) != std::string::npos) {
            char after = obj[p + std::strlen(name)];
            if (!std::isalnum(uint8_t(after))) return p + std::strlen(name);
            ++p;
        }
        return std::string::npos;
    };
    e.o = read_string(obj, key("/O"));
    e.u = read_string(obj, key("/U"));
    // Cast through 32 bits, so both "-4" and "4294967292" give -4.
    e.p = int32_t(uint32_t(read_number(obj, key("/P"))));
    e.r = int32_t(read_number(obj, key("/R")));
    e.length = int32_t(read_number(obj, key("/Length")));
    e.found = e.o.size() == 32 && e.u.size() == 32 && e.id.size() >= 16;
    return e;
}

// A source context filled the way the engine's reader fills it.
DocPtr source_context(const EncryptInfo& e, const char* user, const char* owner) {
    DocPtr d = new_doc();
    CryptFields& f = d->crypt;
    std::memcpy(f.o, e.o.data(), 32);
    std::memcpy(f.u, e.u.data(), 32);
    std::memcpy(f.file_id, e.id.data(), 16);
    f.p = e.p;
    f.revision = e.r;
    // /Length is in bits: 40 gives 5 bytes and 128 gives 16.
    f.key_length = e.length / 8;
    // At most 32 bytes are copied; the rest of each password field stays as doc_new left it.
    std::memcpy(f.user_pw, user, std::min<size_t>(std::strlen(user), 32));
    std::memcpy(f.owner_pw, owner, std::min<size_t>(std::strlen(owner), 32));
    return d;
}

struct Fixture {
    const char* file;
    const char* user;
    const char* owner;
    int r;
    int length;
};

// The last file has revision 3 with a 40-bit key, so its revision cannot be told from its key
// length.
const Fixture kFixtures[] = {
    {"qpdf_r2_40.pdf", "user40", "owner40", 2, 40},
    {"qpdf_r3_128.pdf", "user128", "owner128", 3, 128},
    {"gs_r3_40.pdf", "user3", "owner3", 3, 40},   // revision 3 with a 40-bit key
};

TEST(CryptPassword, FilesOfOtherWritersOpenWithEitherPassword) {
    for (const Fixture& fx : kFixtures) {
        EncryptInfo e = read_encrypt(read_file(std::string(FOLIO_FIXTURES) + "/crypt/" + fx.file));
        ASSERT_TRUE(e.found) << fx.file;
        ASSERT_EQ(e.r, fx.r);
        ASSERT_EQ(e.length, fx.length);
        struct Try {
            const char* user;
            const char* owner;
            // Expected results of the user test, the owner test and the combined test.
            int user_ok, owner_ok, any;
        } tries[] = {
            {fx.user, "", 1, 0, 1},
            {"", fx.owner, 0, 1, 1},
            {"wrong", "wrong", 0, 0, 0},
            {"", "", 0, 0, 0},
            {fx.owner, fx.user, 0, 0, 0},   // swapped
        };
        std::string key;
        for (const Try& t : tries) {
            DocPtr d = source_context(e, t.user, t.owner);
            EXPECT_EQ(crypt_check_user_password(d.get()), t.user_ok) << fx.file << " " << t.user;
            EXPECT_EQ(crypt_check_owner_password(d.get()), t.owner_ok) << fx.file << " " << t.owner;
            EXPECT_EQ(crypt_check_password(d.get()), t.any) << fx.file;
            // Every try that opens the file must yield the same file key as the first one that
            // did.
            if (t.any) {
                std::string k = hex(d->crypt.file_key, size_t(fx.length / 8));
                if (key.empty()) key = k;
                EXPECT_EQ(k, key) << "owner and user give one key: " << fx.file;
            }
        }
        // The owner password recovers the padded user password.
        DocPtr d = source_context(e, "", fx.owner);
        uint8_t padded[32];
        crypt_recover_user_password(d.get(), padded);
        EXPECT_EQ(std::memcmp(padded, fx.user, std::strlen(fx.user)), 0) << fx.file;
        // The recovered user password is followed by the standard padding, whose first byte is
        // 0x28.
        EXPECT_EQ(padded[std::strlen(fx.user)], 0x28) << "pad follows: " << fx.file;
    }
}

TEST(CryptPassword, RevisionComesFromRNotKeyLength) {
    EncryptInfo e = read_encrypt(read_file(std::string(FOLIO_FIXTURES) + "/crypt/gs_r3_40.pdf"));
    ASSERT_TRUE(e.found);
    DocPtr d = source_context(e, "user3", "");
    // Revision 2 with this 5-byte key rejects the right password, and the file's own R of 3
    // accepts it.
    d->crypt.revision = 2;   // what a guess from the 5-byte key would give
    EXPECT_EQ(crypt_check_password(d.get()), 0);
    d->crypt.revision = 3;
    EXPECT_EQ(crypt_check_password(d.get()), 1);
}

// ---------------------------------------------------------------------------
// Whole encrypted files

const char kContent[] = "0 0 m 200 300 l S";
// "Titel ÄΩ" as UTF-16BE with its mark and end.
const char kTitle[] = "\xFE\xFF\0T\0i\0t\0e\0l\0 \0\xC4\x03\xA9\0\0";
// The title as pdfinfo prints it, in UTF-8.
const char kTitleUtf8[] = "Titel \xC3\x84\xCE\xA9";

// Writes an encrypted file of the given number of pages. Each page's stream ends with " % page N"
// and CR so every page is distinct; the title, subject, base URI and first-page outline entry must
// all be encrypted.
std::string write_encrypted(const TempDir& dir, const char* name, int key_length, int32_t perms,
                            const char* owner, const char* user, int pages, int compress = 6) {
    std::string path = dir.file(name);
    DocContext* d = doc_new();
    // compress is set only when the caller asks for something other than 6.
    if (compress != 6) param_set_value(d, "compress", float(compress));
    EXPECT_EQ(crypt_enable(d, 1, perms, key_length, owner, user), 1);
    EXPECT_EQ(doc_open_file(d, path.c_str()), 1);
    info_set(d, "Title", kTitle);
    info_set(d, "Subject", "plain subject");
    param_set(d, "base", "http://example.com/base/");
    for (int i = 0; i < pages; ++i) {
        doc_begin_page(d, 200, 300);
        out_puts(d, kContent);
        out_printf(d, " %% page %d\r", i + 1);
        if (i == 0) outline_add(d, "Chapter one", 0, 1);
        doc_end_page(d);
    }
    EXPECT_EQ(doc_close(d), 1);
    doc_delete(d);
    return path;
}

std::string json_value(const std::string& json, const std::string& key) {
    size_t k = json.find("\"" + key + "\":");
    if (k == std::string::npos) return "";
    // The +3 skips the two quotes and the colon: "\"P\": -4," gives "-4".
    size_t b = skip_ws(json, k + key.size() + 3);
    size_t e = json.find_first_of(",\n}", b);
    return json.substr(b, e - b);
}

TEST(CryptOutput, QpdfAcceptsOurFilesWithEitherPassword) {
    TempDir dir;
    struct Case {
        int key_length;
        int32_t perms;
        const char* p;
        const char* r;
        const char* bits;
    } cases[] = {
        {5, -1, "-4", "2", "40"},
        {16, -1, "-4", "3", "128"},
        {5, 0, "-3904", "2", "40"},
        {16, 0, "-3904", "3", "128"},
    };
    for (const Case& c : cases) {
        std::string name = "enc" + std::to_string(c.key_length) + "_" + c.p + ".pdf";
        std::string path = write_encrypted(dir, name.c_str(), c.key_length, c.perms, "OWNER", "USER", 2);
        // Without a password qpdf must fail, because the user password is not empty.
        RunResult none = run({"qpdf", "--check", path});
        EXPECT_NE(none.exit_code, 0) << name;
        EXPECT_NE((none.out + none.err).find("invalid password"), std::string::npos) << none.out << none.err;
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg, "USER")) << name << msg;
        EXPECT_TRUE(folio_test::qpdf_check(path, &msg, "OWNER")) << name << msg;
        RunResult js = run({"qpdf", "--json", "--json-key=encrypt", "--password=OWNER", path});
        EXPECT_EQ(json_value(js.out, "P"), c.p) << name;
        EXPECT_EQ(json_value(js.out, "R"), c.r) << name;
        EXPECT_EQ(json_value(js.out, "bits"), c.bits) << name;
        EXPECT_EQ(json_value(js.out, "ownerpasswordmatched"), "true") << name;
        RunResult ju = run({"qpdf", "--json", "--json-key=encrypt", "--password=USER", path});
        EXPECT_EQ(json_value(ju.out, "userpasswordmatched"), "true") << name;
        // The user password opens the file but is not taken for the owner password.
        EXPECT_EQ(json_value(ju.out, "ownerpasswordmatched"), "false") << name;
    }
}

TEST(CryptOutput, DecryptedContentTitleAndBaseReadBack) {
    TempDir dir;
    // Both with compression and with level 0, and for both key lengths.
    for (int compress : {6, 0}) {
        for (int len : {5, 16}) {
            std::string name = "rb" + std::to_string(len) + "_" + std::to_string(compress) + ".pdf";
            std::string path = write_encrypted(dir, name.c_str(), len, -1, "own", "usr", 3, compress);
            std::string msg;
            EXPECT_TRUE(folio_test::qpdf_check(path, &msg, "usr")) << name << msg;
            std::string plain = dir.file("plain_" + name);
            RunResult q = run({"qpdf", "--password=usr", "--decrypt", "--qdf", "--object-streams=disable",
                               path, plain});
            ASSERT_EQ(q.exit_code, 0) << q.err;
            std::string text = read_file(plain);
            size_t n = 0;
            for (size_t at = 0; (at = text.find(kContent, at)) != std::string::npos; ++at) ++n;
            // The content appears once on each of the three pages after decryption.
            EXPECT_EQ(n, 3u) << name;
            EXPECT_NE(text.find("http://example.com/base/"), std::string::npos) << name;
            EXPECT_NE(text.find("(Chapter one)"), std::string::npos) << name;
            std::string raw = read_file(path);
            // None of these texts may appear in the raw file, whatever the compression.
            for (const char* clear : {kContent, "Chapter one", "plain subject", "example.com", "folio PDF"})
                EXPECT_EQ(raw.find(clear), std::string::npos) << "in clear: " << clear << " " << name;
            RunResult info = run({"pdfinfo", "-upw", "usr", path});
            size_t title = info.out.find("Title:");
            ASSERT_NE(title, std::string::npos) << info.out;
            // Skips the six characters of "Title:" and the spaces after them.
            size_t from = info.out.find_first_not_of(' ', title + 6);
            EXPECT_EQ(info.out.substr(from, info.out.find('\n', from) - from), kTitleUtf8) << name;
            EXPECT_NE(info.out.find("plain subject"), std::string::npos) << name;
        }
    }
}

// Compression switched off inside a page of an encrypted output: the page's
// second content stream is written uncompressed and still encrypted.
TEST(CryptOutput, CompressionOffMidPageStaysEncrypted) {
    TempDir dir;
    std::string path = dir.file("mid.pdf");
    DocContext* d = doc_new();
    ASSERT_EQ(crypt_enable(d, 1, -1, 16, "o", "u"), 1);
    ASSERT_EQ(doc_open_file(d, path.c_str()), 1);
    doc_begin_page(d, 200, 300);
    out_puts(d, "1 0 0 RG 0 0 m 50 50 l S\r");
    param_set_value(d, "compress", 0);
    out_puts(d, "0 0 1 RG 5 5 m 60 70 l S\r");
    doc_end_page(d);
    ASSERT_EQ(doc_close(d), 1);
    doc_delete(d);
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(path, &msg, "u")) << msg;
    // The uncompressed second segment must not appear in clear either.
    EXPECT_EQ(read_file(path).find("60 70 l S"), std::string::npos);
    std::string plain = dir.file("mid_plain.pdf");
    RunResult q = run({"qpdf", "--password=u", "--decrypt", "--qdf", "--object-streams=disable", path, plain});
    ASSERT_EQ(q.exit_code, 0) << q.err;
    std::string text = read_file(plain);
    EXPECT_NE(text.find("0 0 m 50 50 l S"), std::string::npos);
    EXPECT_NE(text.find("5 5 m 60 70 l S"), std::string::npos);
}

TEST(CryptOutput, PasswordTestsAcceptOurOwnOutputs) {
    TempDir dir;
    for (int len : {5, 16}) {
        for (const char* user : {"", "usr"}) {
            std::string path = write_encrypted(dir, "own.pdf", len, -1, "own", user, 1);
            EncryptInfo e = read_encrypt(read_file(path));
            ASSERT_TRUE(e.found);
            DocPtr both_empty = source_context(e, "", "");
            // An empty user password lets a context with both passwords empty open the file; "usr"
            // makes it fail.
            EXPECT_EQ(crypt_check_password(both_empty.get()), *user ? 0 : 1) << len << user;
            DocPtr by_user = source_context(e, user, "");
            DocPtr by_owner = source_context(e, "", "own");
            DocPtr wrong = source_context(e, "nope", "nope");
            EXPECT_EQ(crypt_check_password(by_user.get()), 1);
            EXPECT_EQ(crypt_check_password(by_owner.get()), 1);
            EXPECT_EQ(crypt_check_password(wrong.get()), 0);
            // The user and the owner passwords must give the same file key.
            EXPECT_EQ(hex(by_user->crypt.file_key, size_t(len)), hex(by_owner->crypt.file_key, size_t(len)));
        }
    }
}

TEST(CryptOutput, FiveHundredPagesDecodeEveryStream) {
    TempDir dir;
    std::string path = write_encrypted(dir, "many.pdf", 16, -1, "o", "u", 500);
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(path, &msg, "u")) << msg;
    std::string plain = dir.file("many_plain.pdf");
    RunResult q = run({"qpdf", "--password=u", "--decrypt", "--qdf", "--object-streams=disable", path, plain});
    ASSERT_EQ(q.exit_code, 0) << q.err;
    std::string text = read_file(plain);
    // The first, a middle and the last page are checked for their own marked content.
    for (int page : {1, 250, 500}) {
        // qpdf's normal form ends content lines with LF.
        std::string mark = std::string(kContent) + " % page " + std::to_string(page) + "\n";
        EXPECT_NE(text.find(mark), std::string::npos) << page;
    }
    EXPECT_EQ(folio_test::qpdf_npages(path, "u"), 500);
}

TEST(CryptOutput, EncryptDictionaryText) {
    struct Case {
        int key_length;
        const char* length;
        const char* r;
    } cases[] = {{5, "/Length 40 ", "/R 2 "}, {16, "/Length 128 ", "/R 3 "}};
    for (const Case& c : cases) {
        DocPtr d = new_doc();
        ASSERT_EQ(crypt_enable(d.get(), 1, 0, c.key_length, "o", "u"), 1);
        ASSERT_EQ(doc_open_file(d.get(), nullptr), 1);
        crypt_write_encrypt_dict(d.get());
        size_t n = 0;
        const uint8_t* b = out_take_buffer(d.get(), &n);
        std::string text(reinterpret_cast<const char*>(b), n);
        // Enabled before the output opens, the dictionary is object 1; permissions 0 give /P
        // -3904.
        std::string expect = "1 0 obj  <</Filter /Standard /V 2 " + std::string(c.length) + c.r + "/P -3904 /O<";
        EXPECT_NE(text.find(expect), std::string::npos) << text;
        EXPECT_NE(text.find(">> endobj "), std::string::npos);
        // For the 16-byte key only the first 16 bytes of U are set, and bytes 16 to 31 are zero.
        if (c.key_length == 16) {
            for (int i = 16; i < 32; ++i) EXPECT_EQ(d->crypt.u[i], 0);
        }
        doc_set_scope(d.get(), DOC_SCOPE_ERROR);
        doc_close(d.get());
    }
}

}  // namespace
