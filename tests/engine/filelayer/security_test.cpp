// StandardSecurityHandler: the /Encrypt dictionary rules (versions,
// revisions, crypt filters, key lengths, /P, /EncryptMetadata, refusals) and
// the passwords of real encrypted files made by qpdf and ghostscript; the
// file key is checked against qpdf's, and strings and streams decrypted with
// it against what qpdf shows.
#include "engine/filelayer/security_handler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/filelayer/decrypt.h"
#include "engine/filelayer/diagnostics.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/parser.h"
#include "engine/filelayer/pdfdoc.h"
#include "support/test_support.h"

namespace {

// FOLIO_FIXTURES is supplied by the build. Entries in kFiles that start with "../../crypt/" climb
// out of this directory: FIXTURES/filelayer/crypt/../../crypt/x resolves to FIXTURES/crypt/x.
const std::string kCrypt = std::string(FOLIO_FIXTURES) + "/filelayer/crypt/";
const std::string kOldCrypt = std::string(FOLIO_FIXTURES) + "/crypt/";

// Parses the first object of text (no cross-reference); when fileKey is
// given, its strings are decrypted as those of object num.
void parseText(const std::string& text, Object* obj, const unsigned char* fileKey = nullptr, int keyLength = 0,
               int aes = 0, int num = 0, int gen = 0) {
    // fmemopen reads straight from the string's buffer, so the copy must outlive every read. It is
    // freed only after the parser's scope has closed and the FILE has been closed.
    std::string* keep = new std::string(text);  // the FILE reads from it
    FILE* f = fmemopen(keep->data(), keep->size(), "rb");
    // ASSERT_NE in a void helper only returns from the helper. The caller carries on and sees obj
    // unfilled.
    ASSERT_NE(f, nullptr);
    Object none;
    // A null object is given as the FileStream's dictionary.
    none.initNull();
    auto* fs = new FileStream(f, 0, false, 0, &none);
    {
        Parser p(nullptr, new Lexer(nullptr, fs));
        // aes, fileKey, keyLength, num and gen are passed through so that strings are decrypted
        // with the key of object num, generation gen.
        p.getObj(obj, aes, fileKey, keyLength, num, gen);
    }
    fclose(f);
    delete keep;
}

// Lowercase, two digits per byte, high nibble first: {0xab, 0x01} gives "ab01". The test compares
// this directly with the key printed by qpdf.
std::string hexOf(const unsigned char* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

// The text of object num in a file with a classic table ("num 0 obj").
std::string objectText(const std::string& file, int num) {
    // The leading newline keeps "1 0 obj" from matching inside "11 0 obj". Only generation 0 is
    // found. The result runs to the end of the file, and the parser reads just the first object.
    // An empty string means the header was not found.
    std::string key = "\n" + std::to_string(num) + " 0 obj";
    size_t at = file.find(key);
    if (at == std::string::npos) return "";
    return file.substr(at + key.size());
}

// The trailer dictionary: after "trailer", or the dictionary of the
// cross-reference stream that startxref names.
void trailerOf(const std::string& file, Object* obj) {
    // rfind picks the last startxref in the file. strtol skips the whitespace after the
    // 9-character keyword and reads the offset.
    size_t sx = file.rfind("startxref");
    ASSERT_NE(sx, std::string::npos);
    long off = std::strtol(file.c_str() + sx + 9, nullptr, 10);
    // At a classic table the offset points at the keyword "xref", and the dictionary follows
    // "trailer" (7 characters). Otherwise the offset points at a cross-reference stream object,
    // whose stream dictionary serves as the trailer.
    if (file.compare(static_cast<size_t>(off), 4, "xref") == 0) {
        size_t t = file.find("trailer", static_cast<size_t>(off));
        parseText(file.substr(t + 7), obj);
    } else {
        size_t o = file.find("obj", static_cast<size_t>(off));
        Object s;
        // Parses from just after "obj" (3 characters). The stream's dictionary is then copied into
        // obj.
        parseText(file.substr(o + 3), &s);
        ASSERT_TRUE(s.isStream());
        obj->initDict(s.streamGetDict());
    }
}

// Keeps the objects passed to SecurityHandler::make alive alongside the handler. handler is
// declared last, so it is destroyed before the objects it was made from.
struct Opened {
    Object encrypt;
    Object trailer;
    Diagnostics diag;
    std::unique_ptr<SecurityHandler> handler;
};

// The /Encrypt entry must be an indirect reference. Its object is parsed from the file text rather
// than resolved through a cross-reference table.
void openHandler(const std::string& path, Opened* o) {
    std::string file = folio_test::read_file(path);
    ASSERT_FALSE(file.empty()) << path;
    trailerOf(file, &o->trailer);
    Object ref;
    o->trailer.dictLookupNF("Encrypt", &ref);
    ASSERT_TRUE(ref.isRef());
    parseText(objectText(file, ref.getRefNum()), &o->encrypt);
    ASSERT_TRUE(o->encrypt.isDict());
    // The handler is made with a null first argument, and diagnostics go to o->diag for the tests
    // to read.
    o->handler.reset(SecurityHandler::make(nullptr, &o->encrypt, &o->trailer, &o->diag));
}

// qpdf's file key for a password ("" when qpdf is missing or refuses).
std::string qpdfKey(const std::string& path, const std::string& password) {
    // Looks for qpdf's "Encryption key = " line (17 characters). If that line has no newline after
    // it, end is npos and the rest of the output is taken.
    auto r = folio_test::run({"qpdf", "--show-encryption", "--show-encryption-key", "--password=" + password, path});
    size_t at = r.out.find("Encryption key = ");
    if (at == std::string::npos) return "";
    size_t end = r.out.find('\n', at);
    return r.out.substr(at + 17, end - at - 17);
}

// keyLength is the file key length in bytes (5 or 16). aes is the value getAesFlag must return.
struct FileCase {
    const char* file;
    const char* user;
    const char* owner;
    int keyLength;
    int aes;
};

// Each file is opened with its user password and with its owner password. Both must give the same
// file key, matching qpdf's when qpdf is installed.
const FileCase kFiles[] = {
    {"rc4_40.pdf", "user40", "owner40", 5, 0},
    {"rc4_40_objstm.pdf", "user40", "owner40", 5, 0},
    {"rc4_128.pdf", "user128", "owner128", 16, 0},
    {"rc4_128_objstm.pdf", "user128", "owner128", 16, 0},
    {"v4_rc4.pdf", "userv4", "ownerv4", 16, 0},
    {"v4_rc4_objstm.pdf", "userv4", "ownerv4", 16, 0},
    {"aes128.pdf", "useraes", "owneraes", 16, 1},
    {"aes128_objstm.pdf", "useraes", "owneraes", 16, 1},
    {"aes128_raw.pdf", "useraes", "owneraes", 16, 1},
    {"aes128_clear_meta.pdf", "usermeta", "ownermeta", 16, 1},
    // First /ID element of 5 and of 40 bytes: hashed whole.
    {"id5.pdf", "userid", "ownerid", 16, 1},
    {"id40.pdf", "userid", "ownerid", 16, 0},
    {"../../crypt/gs_r3_40.pdf", "user3", "owner3", 5, 0},
    {"../../crypt/qpdf_r2_40.pdf", "user40", "owner40", 5, 0},
    {"../../crypt/qpdf_r3_128.pdf", "user128", "owner128", 16, 0},
};

TEST(StandardSecurityHandler, PasswordsOfRealFiles) {
    bool haveQpdf = folio_test::have_program("qpdf");
    for (const auto& c : kFiles) {
        SCOPED_TRACE(c.file);
        std::string path = kCrypt + c.file;
        Opened o;
        openHandler(path, &o);
        ASSERT_TRUE(o.handler);
        auto* h = o.handler.get();
        EXPECT_EQ(h->getFileKeyLength(), c.keyLength);
        EXPECT_EQ(h->getAesFlag(), c.aes);
        // Every fixture is expected to carry /P -4.
        EXPECT_EQ(h->getPermissionFlags(), -4);

        GString user(c.user), owner(c.owner), wrong("not-the-password"), empty("");
        // The owner password is the first argument and the user password the second. Opening with
        // the user password alone must not grant owner rights.
        ASSERT_TRUE(h->checkEncryption(nullptr, &user));
        EXPECT_FALSE(h->getOwnerPasswordOk());
        std::string userKey = hexOf(h->getFileKey(), static_cast<size_t>(h->getFileKeyLength()));
        if (haveQpdf) {
            EXPECT_EQ(userKey, qpdfKey(path, c.user));
        }

        // The owner password alone must grant owner rights and yield the same file key as the user
        // password.
        ASSERT_TRUE(h->checkEncryption(&owner, nullptr));
        EXPECT_TRUE(h->getOwnerPasswordOk());
        EXPECT_EQ(hexOf(h->getFileKey(), static_cast<size_t>(h->getFileKeyLength())), userKey);

        // Owner password wrong, user right: opens as user.
        ASSERT_TRUE(h->checkEncryption(&wrong, &user));
        EXPECT_FALSE(h->getOwnerPasswordOk());

        // Wrong, missing and empty passwords all fail. Each failure records the diagnostic that is
        // checked below.
        EXPECT_FALSE(h->checkEncryption(&wrong, &wrong));
        EXPECT_FALSE(h->checkEncryption(nullptr, nullptr));
        EXPECT_FALSE(h->checkEncryption(&empty, &empty));
        ASSERT_FALSE(o.diag.list().empty());
        EXPECT_EQ(o.diag.list().back().text, "encryption: the passwords given do not open the file");
    }
}

// The file's user password is empty, so it opens with no password given. The owner password still
// grants owner rights.
TEST(StandardSecurityHandler, EmptyUserPasswordOpensWithout) {
    Opened o;
    openHandler(kCrypt + "aes128_empty_user.pdf", &o);
    ASSERT_TRUE(o.handler);
    EXPECT_TRUE(o.handler->checkEncryption(nullptr, nullptr));
    EXPECT_FALSE(o.handler->getOwnerPasswordOk());
    GString owner("ownerempty");
    EXPECT_TRUE(o.handler->checkEncryption(&owner, nullptr));
    EXPECT_TRUE(o.handler->getOwnerPasswordOk());
}

TEST(StandardSecurityHandler, Utf8PasswordTriedInLatin1) {
    Opened o;
    openHandler(kCrypt + "aes128_latin1.pdf", &o);
    ASSERT_TRUE(o.handler);
    // The same word with "ä" in UTF-8 and in Latin-1 must both open the file. The ASCII form
    // without the umlaut must not.
    GString utf8("p\xc3\xa4sswort"), latin1("p\xe4sswort"), plain("passwort");
    EXPECT_TRUE(o.handler->checkEncryption(nullptr, &utf8));
    EXPECT_TRUE(o.handler->checkEncryption(nullptr, &latin1));
    EXPECT_FALSE(o.handler->checkEncryption(nullptr, &plain));
}

TEST(StandardSecurityHandler, EncryptMetadataFalseChangesTheKey) {
    Opened o;
    openHandler(kCrypt + "aes128_clear_meta.pdf", &o);
    ASSERT_TRUE(o.handler);
    EXPECT_FALSE(o.handler->getEncryptMetadata());
    Opened p;
    openHandler(kCrypt + "aes128.pdf", &p);
    EXPECT_TRUE(p.handler->getEncryptMetadata());
}

// Strings of the information dictionary and every stream of the files with
// a classic table, decrypted with the handler's key, against qpdf.
TEST(StandardSecurityHandler, DecryptedObjectsMatchQpdf) {
    // Skipped without qpdf, because every comparison here needs qpdf's output.
    if (!folio_test::have_program("qpdf")) GTEST_SKIP() << "qpdf missing";
    for (const char* name : {"rc4_40.pdf", "rc4_128.pdf", "v4_rc4.pdf", "aes128.pdf", "aes128_raw.pdf",
                             "aes128_clear_meta.pdf", "../../crypt/gs_r3_40.pdf"}) {
        SCOPED_TRACE(name);
        std::string path = kCrypt + name;
        std::string file = folio_test::read_file(path);
        const FileCase* fc = nullptr;
        // Finds the passwords in kFiles by name. If the name is not listed, fc stays null and the
        // ASSERT stops the test.
        for (const auto& c : kFiles)
            if (std::string(c.file) == name) fc = &c;
        ASSERT_NE(fc, nullptr);
        Opened o;
        openHandler(path, &o);
        GString user(fc->user);
        // After the user password opens the file, its key, length and AES flag are used by hand
        // below rather than through PDFDoc.
        ASSERT_TRUE(o.handler->checkEncryption(nullptr, &user));
        const unsigned char* key = o.handler->getFileKey();
        int keyLength = o.handler->getFileKeyLength();
        int aes = o.handler->getAesFlag();

        // Information dictionary: every string as qpdf prints it.
        Object trailer, info;
        trailerOf(file, &trailer);
        Object infoRef;
        trailer.dictLookupNF("Info", &infoRef);
        ASSERT_TRUE(infoRef.isRef());
        int infoNum = infoRef.getRefNum();
        // The object's own number and generation 0 are passed, so its strings are decrypted with
        // that object's key.
        parseText(objectText(file, infoNum), &info, key, keyLength, aes, infoNum, 0);
        ASSERT_TRUE(info.isDict());
        auto shown = folio_test::run({"qpdf", "--password=" + std::string(fc->user),
                                      "--show-object=" + std::to_string(infoNum), path});
        int strings = 0;
        for (int i = 0; i < info.dictGetLength(); ++i) {
            Object v;
            info.dictGetVal(i, &v);
            if (!v.isString()) continue;
            ++strings;
            // The check relies on each decrypted string appearing as "(text)" in qpdf's display of
            // the object.
            EXPECT_NE(shown.out.find("(" + v.getString()->str() + ")"), std::string::npos)
                << info.dictGetKey(i) << ": " << v.getString()->str() << " vs " << shown.out;
        }
        // At least one string must have been checked, so the loop cannot pass having tested
        // nothing.
        EXPECT_GT(strings, 0);

        // Every stream object: the data after decryption equals qpdf's raw
        // (decrypted, not decoded) stream data; read in 256-byte refills.
        int streams = 0;
        // Only objects 1 to 63 with a generation-0 header are looked at.
        for (int num = 1; num < 64; ++num) {
            std::string text = objectText(file, num);
            if (text.empty()) continue;
            size_t dictEnd = text.find(">>");
            size_t s = text.find("stream");
            size_t end = text.find("endobj");
            // Skips non-streams: no "stream" keyword at all, a "stream" that lies past this
            // object's endobj, or a first ">>" that comes after "stream" or is missing.
            if (s == std::string::npos || s > end || dictEnd > s) continue;
            Object dict;
            parseText(text.substr(0, s), &dict);
            Object len;
            dict.dictLookupNF("Length", &len);
            // A /Length that is not a direct integer (for example an indirect reference) is
            // skipped.
            if (!len.isInt()) continue;
            // The data starts after "stream" (6 characters) and an optional CR followed by an
            // optional LF.
            size_t data = s + 6;
            if (text[data] == '\r') ++data;
            if (text[data] == '\n') ++data;
            std::string bytes = text.substr(data, static_cast<size_t>(len.getInt()));
            bool meta = dict.dictIs("Metadata");
            std::string plain;
            // When /EncryptMetadata is false, a /Metadata stream is stored in the clear and is
            // compared as it stands.
            if (meta && !o.handler->getEncryptMetadata()) {
                plain = bytes;
            } else {
                Decrypt d(key, keyLength, num, 0, aes);
                // The data is fed in 256-byte pieces, with the last flag set on the final piece.
                // decryptChunk returns how many bytes of the piece are plaintext, and only those
                // are kept.
                for (size_t pos = 0; pos < bytes.size(); pos += 256) {
                    size_t n = std::min<size_t>(256, bytes.size() - pos);
                    std::string chunk = bytes.substr(pos, n);
                    int m = d.decryptChunk(reinterpret_cast<unsigned char*>(chunk.data()), static_cast<int>(n),
                                           pos + n >= bytes.size());
                    plain += chunk.substr(0, static_cast<size_t>(m));
                }
            }
            // --raw-stream-data makes qpdf print the decrypted but still encoded data, so it is
            // comparable with plain.
            auto raw = folio_test::run({"qpdf", "--password=" + std::string(fc->user),
                                        "--show-object=" + std::to_string(num), "--raw-stream-data", path});
            ASSERT_EQ(raw.exit_code, 0) << num;
            EXPECT_EQ(plain, raw.out) << "object " << num;
            ++streams;
        }
        EXPECT_GT(streams, 0);
    }
}

// Dictionaries written by hand: what the handler accepts and refuses.
struct DictCase {
    const char* name;
    const char* dict;
    bool ok;
    int keyLength;   // when ok
    int aes;         // when ok
    const char* diag;  // start of the diagnostic when refused
};

// Two 32-byte strings of no particular meaning, reused by most cases. The "O short" case shows
// that shorter ones are refused.
#define OU "/O <" \
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff> /U <" \
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff> "

// The key lengths follow the table. R2 always gives 5. R3's /Length is in bits and defaults to 5
// bytes. A V4 filter's /Length of 128 gives 16, 16 gives 16 and 5 gives 5, while 24 is refused as
// length -1. AESV2 always gives 16.
const DictCase kDicts[] = {
    {"R2 40", "<< /Filter /Standard /V 1 /R 2 /Length 40 /P -4 " OU ">>", true, 5, 0, ""},
    {"R2 ignores /Length 128", "<< /Filter /Standard /V 1 /R 2 /Length 128 /P -4 " OU ">>", true, 5, 0, ""},
    {"R3 128", "<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 " OU ">>", true, 16, 0, ""},
    {"R3 40", "<< /Filter /Standard /V 2 /R 3 /Length 40 /P -4 " OU ">>", true, 5, 0, ""},
    {"R3 without /Length", "<< /Filter /Standard /V 2 /R 3 /P -4 " OU ">>", true, 5, 0, ""},
    {"R3 /Length not integer", "<< /Filter /Standard /V 2 /R 3 /Length /Big /P -4 " OU ">>", true, 5, 0, ""},
    {"R3 /Length 256", "<< /Filter /Standard /V 2 /R 3 /Length 256 /P -4 " OU ">>", false, 0, 0,
     "encryption: key length 32 bytes"},
    {"R3 /Length 32", "<< /Filter /Standard /V 2 /R 3 /Length 32 /P -4 " OU ">>", false, 0, 0,
     "encryption: key length 4 bytes"},
    {"R3 /Length -128", "<< /Filter /Standard /V 2 /R 3 /Length -128 /P -4 " OU ">>", false, 0, 0,
     "encryption: key length"},
    {"/P unsigned", "<< /Filter /Standard /V 2 /R 3 /Length 128 /P 4294967292 " OU ">>", true, 16, 0, ""},
    {"/P not a number", "<< /Filter /Standard /V 2 /R 3 /Length 128 /P (x) " OU ">>", false, 0, 0,
     "encryption: /P"},
    {"/P fraction", "<< /Filter /Standard /V 2 /R 3 /Length 128 /P 1.5 " OU ">>", false, 0, 0, "encryption: /P"},
    {"O short", "<< /Filter /Standard /V 2 /R 3 /P -4 /O <0011> /U <00> >>", false, 0, 0, "encryption: /O or /U"},
    {"V missing", "<< /Filter /Standard /R 3 /P -4 " OU ">>", false, 0, 0, "encryption: /V or /R"},
    {"V3", "<< /Filter /Standard /V 3 /R 3 /P -4 " OU ">>", false, 0, 0, "encryption: Standard V 3, R 3"},
    {"AES-256", "<< /Filter /Standard /V 5 /R 6 /P -4 /O <00> /U <00> >>", false, 0, 0,
     "encryption: AES-256 (V 5, R 6) is not supported"},
    {"V4 AESV2", "<< /Filter /Standard /V 4 /R 4 /Length 128 /P -4 " OU
                 "/CF << /StdCF << /CFM /AESV2 /Length 16 >> >> /StmF /StdCF /StrF /StdCF >>",
     true, 16, 1, ""},
    {"V4 AESV2 ignores /Length 5", "<< /Filter /Standard /V 4 /R 4 /P -4 " OU
                                   "/CF << /StdCF << /CFM /AESV2 /Length 5 >> >> /StmF /StdCF /StrF /StdCF >>",
     true, 16, 1, ""},
    {"V4 V2 /Length 128 bits", "<< /Filter /Standard /V 4 /R 4 /P -4 " OU
                               "/CF << /StdCF << /CFM /V2 /Length 128 >> >> /StmF /StdCF /StrF /StdCF >>",
     true, 16, 0, ""},
    {"V4 V2 /Length 16 bytes", "<< /Filter /Standard /V 4 /R 4 /P -4 " OU
                               "/CF << /StdCF << /CFM /V2 /Length 16 >> >> /StmF /StdCF /StrF /StdCF >>",
     true, 16, 0, ""},
    {"V4 V2 /Length 5 bytes", "<< /Filter /Standard /V 4 /R 4 /P -4 " OU
                              "/CF << /StdCF << /CFM /V2 /Length 5 >> >> /StmF /StdCF /StrF /StdCF >>",
     true, 5, 0, ""},
    {"V4 V2 /Length 24", "<< /Filter /Standard /V 4 /R 4 /P -4 " OU
                         "/CF << /StdCF << /CFM /V2 /Length 24 >> >> /StmF /StdCF /StrF /StdCF >>",
     false, 0, 0, "encryption: key length -1"},
    {"V4 filters differ", "<< /Filter /Standard /V 4 /R 4 /P -4 " OU
                          "/CF << /StdCF << /CFM /AESV2 >> >> /StmF /StdCF /StrF /Identity >>",
     false, 0, 0, "encryption: different crypt filters for streams (/StdCF) and strings (/Identity)"},
    {"V4 CFM None", "<< /Filter /Standard /V 4 /R 4 /P -4 " OU
                    "/CF << /StdCF << /CFM /None >> >> /StmF /StdCF /StrF /StdCF >>",
     false, 0, 0, "encryption: crypt filter method /None"},
    {"V4 filter not in CF", "<< /Filter /Standard /V 4 /R 4 /P -4 " OU
                            "/CF << /Other << /CFM /V2 >> >> /StmF /StdCF /StrF /StdCF >>",
     false, 0, 0, "encryption: crypt filter /StdCF is not in /CF"},
    {"V4 without CF", "<< /Filter /Standard /V 4 /R 4 /P -4 " OU ">>", false, 0, 0, "encryption: V 4 without"},
};

// The trailer's /ID has one 5-byte element, so every accepted dictionary must report a 5-byte file
// ID.
TEST(StandardSecurityHandler, DictionaryRules) {
    Object trailer;
    parseText("<< /ID [<0102030405>] >>", &trailer);
    for (const auto& c : kDicts) {
        SCOPED_TRACE(c.name);
        Object dict;
        parseText(c.dict, &dict);
        ASSERT_TRUE(dict.isDict());
        Diagnostics diag;
        std::unique_ptr<SecurityHandler> h(SecurityHandler::make(nullptr, &dict, &trailer, &diag));
        ASSERT_TRUE(h);
        // Every dictionary here names /Standard, and isOk is read through the
        // StandardSecurityHandler type.
        auto* s = static_cast<StandardSecurityHandler*>(h.get());
        EXPECT_EQ(s->isOk(), c.ok);
        if (c.ok) {
            EXPECT_EQ(s->getFileKeyLength(), c.keyLength);
            EXPECT_EQ(s->getAesFlag(), c.aes);
            EXPECT_TRUE(diag.list().empty());
            EXPECT_EQ(s->getFileID()->getLength(), 5);
        } else {
            // For a refused dictionary, make still returns a handler, but it must not open the
            // file even with no passwords.
            EXPECT_FALSE(h->checkEncryption(nullptr, nullptr));
            ASSERT_FALSE(diag.list().empty());
            // rfind(c.diag, 0) == 0 tests whether the first diagnostic starts with c.diag.
            EXPECT_EQ(diag.list().front().text.rfind(c.diag, 0), 0u) << diag.list().front().text;
        }
    }
}

TEST(StandardSecurityHandler, PermissionsAndEncryptMetadataRules) {
    Object trailer, d1, d2, d3;
    parseText("<< >>", &trailer);
    // 4294967292 is 2^32 - 4, so read as a signed 32-bit value it must come back as -4, the same
    // as the "/P unsigned" case above.
    parseText("<< /Filter /Standard /V 2 /R 3 /Length 128 /P 4294967292 " OU ">>", &d1);
    std::unique_ptr<SecurityHandler> h1(SecurityHandler::make(nullptr, &d1, &trailer, nullptr));
    EXPECT_EQ(h1->getPermissionFlags(), -4);
    EXPECT_EQ(h1->getFileID()->getLength(), 0);  // no /ID: empty
    // /EncryptMetadata is read for version 4 only.
    parseText("<< /Filter /Standard /V 2 /R 3 /P -4 /EncryptMetadata false " OU ">>", &d2);
    std::unique_ptr<SecurityHandler> h2(SecurityHandler::make(nullptr, &d2, &trailer, nullptr));
    EXPECT_TRUE(h2->getEncryptMetadata());
    parseText("<< /Filter /Standard /V 4 /R 4 /P -4 /EncryptMetadata false " OU
              "/CF << /StdCF << /CFM /V2 >> >> /StmF /StdCF /StrF /StdCF >>",
              &d3);
    std::unique_ptr<SecurityHandler> h3(SecurityHandler::make(nullptr, &d3, &trailer, nullptr));
    EXPECT_FALSE(h3->getEncryptMetadata());
}

// For non-Standard handlers, make returns null with exactly one diagnostic. A missing /Filter is
// reported as "none" and a string /Filter as "a string".
TEST(SecurityHandler, OtherFiltersAreRefused) {
    struct {
        const char* dict;
        const char* diag;
    } cases[] = {
        {"<< /Filter /Adobe.PubSec /V 4 >>", "encryption: security handler /Adobe.PubSec is not supported"},
        {"<< /V 2 /R 3 >>", "encryption: security handler none is not supported"},
        {"<< /Filter (Standard) >>", "encryption: security handler a string is not supported"},
    };
    for (const auto& c : cases) {
        Object dict, trailer;
        parseText(c.dict, &dict);
        Diagnostics diag;
        EXPECT_EQ(SecurityHandler::make(nullptr, &dict, &trailer, &diag), nullptr);
        ASSERT_EQ(diag.list().size(), 1u);
        EXPECT_EQ(diag.list()[0].text, c.diag);
    }
    Object notDict;
    notDict.initInt(3);
    // A non-dictionary /Encrypt returns null, even with a null trailer and no diagnostics sink.
    EXPECT_EQ(SecurityHandler::make(nullptr, &notDict, nullptr, nullptr), nullptr);
}

// Whole documents through PDFDoc: page count as qpdf counts it, every
// object fetched, every stream's decoded data and every string of the
// information dictionary as qpdf shows them; wrong passwords give error 4.
std::string streamData(Object* str) {
    // Resets the stream first, then reads to the end. Reading stops at 16 MiB (1 << 24 bytes), so
    // a damaged stream cannot grow the string without bound.
    std::string out;
    str->streamReset();
    for (int c; out.size() < (1u << 24) && (c = str->streamGetChar()) != -1;) out.push_back(static_cast<char>(c));
    str->streamClose();
    return out;
}

// qpdf shows such strings in parentheses as they are.
bool printable(const std::string& s) {
    // char may be signed, in which case bytes 0x80 and above come out negative and fail the < 0x20
    // test too. Parentheses and backslashes are rejected as well.
    for (char ch : s)
        if (ch < 0x20 || ch > 0x7e || ch == '(' || ch == ')' || ch == '\\') return false;
    return true;
}

TEST(EncryptedDocument, OpensAndMatchesQpdf) {
    if (!folio_test::have_program("qpdf")) GTEST_SKIP() << "qpdf missing";
    std::vector<FileCase> files(std::begin(kFiles), std::end(kFiles));
    // Two files added here: one with an empty user password and one whose user password contains a
    // non-ASCII character.
    files.push_back({"aes128_empty_user.pdf", "", "ownerempty", 16, 1});
    files.push_back({"aes128_latin1.pdf", "p\xc3\xa4sswort", "ownerlatin", 16, 1});
    for (const auto& c : files) {
        SCOPED_TRACE(c.file);
        std::string path = kCrypt + c.file;
        // qpdf takes the password as typed (UTF-8).
        std::string qpw = std::string("--password=") + c.user;
        // The page count comes from qpdf, opened with the user password.
        int pages = folio_test::qpdf_npages(path, c.user);
        ASSERT_GT(pages, 0);
        {
            GString user(c.user), wrong("wrong");
            PDFDoc bad(new GString(path.c_str()), &wrong, &wrong);
            EXPECT_FALSE(bad.isOk());
            EXPECT_EQ(bad.getErrorCode(), errEncrypted);
            PDFDoc none(new GString(path.c_str()));
            // With no password, a file opens only when its user password is empty (the first
            // character is NUL).
            EXPECT_EQ(none.isOk(), c.user[0] == 0);
            if (c.user[0]) {
                EXPECT_EQ(none.getErrorCode(), errEncrypted);
            }
            GString owner(c.owner);
            PDFDoc asOwner(new GString(path.c_str()), &owner, nullptr);
            ASSERT_TRUE(asOwner.isOk());
            EXPECT_TRUE(asOwner.getXRef()->getOwnerPasswordOk());
            EXPECT_EQ(asOwner.getNumPages(), pages);
        }
        GString user(c.user);
        // The walk below runs on a document opened with the user password, so owner rights must
        // not be set.
        PDFDoc doc(new GString(path.c_str()), nullptr, &user);
        ASSERT_TRUE(doc.isOk()) << doc.getErrorCode();
        EXPECT_TRUE(doc.isEncrypted());
        EXPECT_FALSE(doc.getXRef()->getOwnerPasswordOk());
        EXPECT_EQ(doc.getNumPages(), pages);
        XRef* xref = doc.getXRef();
        // The /Encrypt dictionary itself is never encrypted; it is read
        // before decryption is switched on and is left out here.
        Object encRef;
        xref->getTrailerDict()->dictLookupNF("Encrypt", &encRef);
        int streams = 0, strings = 0;
        for (int num = 1; num < xref->getNumObjects(); ++num) {
            XRefEntry* e = xref->getEntry(num);
            if (e->type == xrefEntryFree || (encRef.isRef() && encRef.getRefNum() == num)) continue;
            Object obj;
            // Compressed entries are fetched with generation 0. Others are fetched with the
            // generation recorded in the entry.
            xref->fetch(num, e->type == xrefEntryCompressed ? 0 : e->gen, &obj);
            ASSERT_FALSE(obj.isNull()) << "object " << num;
            if (obj.isStream()) {
                if (obj.streamIs("XRef")) continue;  // qpdf does not show it as an object
                std::string mine = streamData(&obj);
                // A reset in the middle of reading starts decryption again
                // from the first byte (for AES, from the initialisation block).
                obj.streamReset();
                // Reads 100 bytes and then calls streamData, which resets again. The full data
                // must match the first read.
                for (int i = 0; i < 100; ++i) obj.streamGetChar();
                EXPECT_EQ(streamData(&obj), mine) << "stream " << num << " after a reset";
                auto shown = folio_test::run({"qpdf", qpw, "--show-object=" + std::to_string(num),
                                              "--filtered-stream-data", path});
                // If qpdf fails on the stream, it is skipped without being counted.
                if (shown.exit_code != 0) continue;  // a filter qpdf does not decode
                EXPECT_EQ(mine, shown.out) << "stream " << num;
                ++streams;
            } else if (obj.isDict()) {
                // Runs qpdf only for dictionaries that hold at least one printable direct string.
                // Those are the only strings the search below can match.
                bool any = false;
                for (int i = 0; i < obj.dictGetLength(); ++i) {
                    Object v;
                    obj.dictGetValNF(i, &v);
                    if (v.isString() && printable(v.getString()->str())) any = true;
                }
                if (!any) continue;
                auto shown = folio_test::run({"qpdf", qpw, "--show-object=" + std::to_string(num), path});
                for (int i = 0; i < obj.dictGetLength(); ++i) {
                    Object v;
                    obj.dictGetValNF(i, &v);
                    if (!v.isString() || !printable(v.getString()->str())) continue;
                    ++strings;
                    EXPECT_NE(shown.out.find("(" + v.getString()->str() + ")"), std::string::npos)
                        << "object " << num << " /" << obj.dictGetKey(i) << ": " << v.getString()->str();
                }
            }
        }
        // Requires at least as many streams as pages.
        EXPECT_GE(streams, pages);
        EXPECT_GT(strings, 0);
    }
}

// Damaged encrypted files: every prefix length in steps, and single bytes
// flipped all over (the /Encrypt dictionary, /ID, stream data); each is
// opened from memory with the right password and every object is read.
// Nothing may crash or hang; what opens is not checked.
void readEverything(const std::string& bytes, const char* password) {
    // The buffer must outlive the FILE that reads it. The PDFDoc lives in an inner scope and is
    // gone before the buffer is freed.
    std::string* keep = new std::string(bytes);
    FILE* f = fmemopen(keep->data(), keep->size(), "rb");
    ASSERT_NE(f, nullptr);
    {
        GString pw(password);
        PDFDoc doc(f, nullptr, &pw);
        if (doc.isOk()) {
            XRef* xref = doc.getXRef();
            // Reads at most objects 1 to 199, each with generation 0, and the full data of every
            // stream among them.
            for (int num = 1; num < xref->getNumObjects() && num < 200; ++num) {
                Object obj;
                xref->fetch(num, 0, &obj);
                if (obj.isStream()) streamData(&obj);
            }
        }
    }
    delete keep;
}

TEST(EncryptedDocument, DamagedFilesNeitherCrashNorHang) {
    for (const char* name : {"aes128.pdf", "aes128_objstm.pdf", "rc4_40.pdf", "v4_rc4_objstm.pdf"}) {
        SCOPED_TRACE(name);
        std::string file = folio_test::read_file(kCrypt + name);
        // The password is chosen by name prefix: "aes" gives useraes, "rc4_40" gives user40,
        // anything else userv4.
        const char* pw = std::string(name).rfind("aes", 0) == 0 ? "useraes"
                         : std::string(name).rfind("rc4_40", 0) == 0 ? "user40" : "userv4";
        // Tries prefixes of the file at 0, 97, 194, ... bytes, starting with the empty file.
        for (size_t cut = 0; cut < file.size(); cut += 97) readEverything(file.substr(0, cut), pw);
        // A fixed seed makes the 300 damaged copies the same on every run, so any failure can be
        // repeated.
        uint32_t seed = 12345;
        for (int i = 0; i < 300; ++i) {
            seed = seed * 1103515245u + 12345u;
            std::string damaged = file;
            // The byte position comes from the seed's bits above bit 8, and the bit to flip from
            // bits 4 to 6.
            size_t at = (seed >> 8) % damaged.size();
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << ((seed >> 4) % 8)));
            readEverything(damaged, pw);
        }
        // The /Encrypt dictionary's digits and strings in particular.
        size_t enc = file.find("/Filter /Standard");
        ASSERT_NE(enc, std::string::npos);
        for (size_t at = enc; at < enc + 400 && at < file.size(); ++at) {
            std::string damaged = file;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x11);
            readEverything(damaged, pw);
        }
    }
}

}  // namespace
