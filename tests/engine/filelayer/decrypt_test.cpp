// Decrypt: RC4 and MD5 published vectors, the object key, AES strings (pad
// rules and odd lengths), stream chunks and resets.
#include "engine/filelayer/decrypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/md5.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string hexOf(const unsigned char* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

TEST(Rc4, PublishedVectors) {
    struct {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
    };
    for (const auto& c : cases) {
        Rc4State st;
        rc4InitKey(reinterpret_cast<const unsigned char*>(c.key), static_cast<int>(strlen(c.key)), &st);
        std::string out;
        for (const char* p = c.plain; *p; ++p) out += static_cast<char>(rc4DecryptByte(&st, static_cast<unsigned char>(*p)));
        EXPECT_EQ(hexOf(reinterpret_cast<const unsigned char*>(out.data()), out.size()), c.cipher) << c.key;
    }
}

TEST(Md5, PublishedVectors) {
    struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        Md5Context md;
        unsigned char d[16];
        md5_init(&md);
        md5_update(&md, c.text, strlen(c.text));
        md5_final(d, &md);
        EXPECT_EQ(hexOf(d, 16), c.digest) << c.text;
    }
}

// The object key of the published algorithm: MD5 of the file key, three
// bytes of object number, two of generation, and "sAlT" for AES.
Bytes objectKey(const Bytes& fileKey, int num, int gen, bool aes) {
    Bytes b = fileKey;
    b.push_back(static_cast<unsigned char>(num));
    b.push_back(static_cast<unsigned char>(num >> 8));
    b.push_back(static_cast<unsigned char>(num >> 16));
    b.push_back(static_cast<unsigned char>(gen));
    b.push_back(static_cast<unsigned char>(gen >> 8));
    if (aes) b.insert(b.end(), {'s', 'A', 'l', 'T'});
    Md5Context md;
    Bytes d(16);
    md5_init(&md);
    md5_update(&md, b.data(), b.size());
    md5_final(d.data(), &md);
    return d;
}

// IV + CBC encryption of data (already padded by the caller, if at all).
Bytes aesEncrypt(const Bytes& fileKey, int num, int gen, const Bytes& iv, const Bytes& data) {
    Bytes key = objectKey(fileKey, num, gen, true);
    CRijndael c;
    c.ExpandKey(key.data(), iv.data(), 16, 16);
    Bytes out = iv;
    out.resize(16 + data.size());
    c.EncryptBuffer(data.data(), out.data() + 16, static_cast<int>(data.size()), CRijndael::CBC);
    return out;
}

Bytes pkcs5(Bytes data) {
    int pad = 16 - static_cast<int>(data.size() % 16);
    data.insert(data.end(), static_cast<size_t>(pad), static_cast<unsigned char>(pad));
    return data;
}

const Bytes kFileKey16 = {0x34, 0x2d, 0x54, 0x99, 0x82, 0xb7, 0x01, 0x44,
                          0x8e, 0xcc, 0xdf, 0x4b, 0xf8, 0x04, 0x06, 0x8a};
const Bytes kIv = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16};

TEST(DecryptRc4, ObjectKeyLengthAndKeystream) {
    // 5-byte file key: 10-byte object key; 16-byte file key: 16 bytes.
    for (size_t keyLen : {size_t(5), size_t(7), size_t(16)}) {
        Bytes fileKey(kFileKey16.begin(), kFileKey16.begin() + static_cast<long>(keyLen));
        Bytes ok = objectKey(fileKey, 0x123456, 0x0102, false);
        ok.resize(std::min<size_t>(keyLen + 5, 16));
        Rc4State st;
        rc4InitKey(ok.data(), static_cast<int>(ok.size()), &st);
        Bytes plain = bytesOf("BT /F1 12 Tf (Hello) Tj ET");
        Bytes cipher;
        for (unsigned char c : plain) cipher.push_back(rc4DecryptByte(&st, c));

        Decrypt d(fileKey.data(), static_cast<int>(keyLen), 0x123456, 0x0102, 0);
        EXPECT_EQ(d.isAes(), 0);
        Bytes s = cipher;
        EXPECT_EQ(d.decryptString(s.data(), static_cast<int>(s.size())), static_cast<int>(s.size()));
        EXPECT_EQ(s, plain) << keyLen;

        // Byte by byte, then a reset in the middle starts again at byte 0.
        Decrypt b(fileKey.data(), static_cast<int>(keyLen), 0x123456, 0x0102, 0);
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(b.decryptByte(cipher[i]), plain[i]);
        b.reset();
        Bytes chunk = cipher;
        EXPECT_EQ(b.decryptChunk(chunk.data(), 10, false), 10);
        EXPECT_EQ(b.decryptChunk(chunk.data() + 10, static_cast<int>(chunk.size()) - 10, true),
                  static_cast<int>(chunk.size()) - 10);
        EXPECT_EQ(chunk, plain);
    }
}

TEST(DecryptRc4, OnlyLowBytesOfNumbersCount) {
    Decrypt a(kFileKey16.data(), 16, 0x01000007, 0x10003, 0);
    Decrypt b(kFileKey16.data(), 16, 7, 3, 0);
    Decrypt c(kFileKey16.data(), 16, 7, 4, 0);
    unsigned char x = 0x55;
    unsigned char ra = a.decryptByte(x), rb = b.decryptByte(x);
    EXPECT_EQ(ra, rb);
    // A different generation gives another key (the first byte differs for
    // this key; checked once when the test was written).
    Bytes s1(32, 0), s2(32, 0);
    b.reset();
    b.decryptBytes(s1.data(), 32);
    c.reset();
    c.decryptBytes(s2.data(), 32);
    EXPECT_NE(s1, s2);
}

TEST(DecryptAes, StringCases) {
    const int num = 12, gen = 0;
    struct Case {
        const char* name;
        Bytes cipher;
        Bytes expect;
    };
    Bytes abc = bytesOf("abc");
    Bytes sixteen = bytesOf("0123456789abcdef");
    Bytes badPad = bytesOf("0123456789abcde");
    badPad.push_back(0);  // last byte 0: no valid pad
    Bytes bigPad = bytesOf("0123456789abcde");
    bigPad.push_back(17);  // above 16
    Bytes mixedPad = bytesOf("0123456789abc");
    mixedPad.insert(mixedPad.end(), {2, 3, 3});  // says 3, but not all bytes are 3
    Bytes aesAbc = aesEncrypt(kFileKey16, num, gen, kIv, pkcs5(abc));
    Bytes odd = aesEncrypt(kFileKey16, num, gen, kIv, pkcs5(sixteen));
    odd.insert(odd.end(), {1, 2, 3, 4, 5});  // 5 stray bytes after the blocks
    std::vector<Case> cases = {
        {"iv + abc with 13 pad bytes", aesAbc, abc},
        {"iv + full pad block", aesEncrypt(kFileKey16, num, gen, kIv, pkcs5(sixteen)), sixteen},
        {"two blocks of data", aesEncrypt(kFileKey16, num, gen, kIv, pkcs5(bytesOf("The quick brown fox jumps"))),
         bytesOf("The quick brown fox jumps")},
        {"exactly 16 bytes", kIv, Bytes()},
        {"shorter than a block", Bytes(kIv.begin(), kIv.begin() + 7), Bytes()},
        {"empty", Bytes(), Bytes()},
        {"last byte 0 kept", aesEncrypt(kFileKey16, num, gen, kIv, badPad), badPad},
        {"last byte 17 kept", aesEncrypt(kFileKey16, num, gen, kIv, bigPad), bigPad},
        {"pad bytes differ kept", aesEncrypt(kFileKey16, num, gen, kIv, mixedPad), mixedPad},
        {"stray bytes after blocks dropped", odd, sixteen},
    };
    // A pad value larger than the decrypted data (one block saying 16 is
    // fine; here the block says 16 but is not all 16s, so it is kept).
    Bytes sixteenSays = bytesOf("xxxxxxxxxxxxxxx");
    sixteenSays.push_back(16);
    cases.push_back({"pad 16 over mixed block kept", aesEncrypt(kFileKey16, num, gen, kIv, sixteenSays), sixteenSays});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Guard bytes around the string catch any read or write outside it.
        Bytes buf(c.cipher.size() + 32, 0xEE);
        std::copy(c.cipher.begin(), c.cipher.end(), buf.begin() + 16);
        Decrypt d(kFileKey16.data(), 16, num, gen, 1);
        int n = d.decryptString(buf.data() + 16, static_cast<int>(c.cipher.size()));
        ASSERT_GE(n, 0);
        EXPECT_EQ(Bytes(buf.begin() + 16, buf.begin() + 16 + n), c.expect);
        for (int i = 0; i < 16; ++i) {
            ASSERT_EQ(buf[static_cast<size_t>(i)], 0xEE);
            ASSERT_EQ(buf[buf.size() - 1 - static_cast<size_t>(i)], 0xEE);
        }
    }
}

TEST(DecryptAes, WrongObjectGivesOtherBytes) {
    Bytes c = aesEncrypt(kFileKey16, 12, 0, kIv, pkcs5(bytesOf("abc")));
    Decrypt d(kFileKey16.data(), 16, 13, 0, 1);
    Bytes s = c;
    int n = d.decryptString(s.data(), static_cast<int>(s.size()));
    EXPECT_NE(Bytes(s.begin(), s.begin() + n), bytesOf("abc"));
}

TEST(DecryptAes, BlockInterface) {
    Bytes plain = bytesOf("0123456789abcdefFEDCBA9876543210");
    Bytes c = aesEncrypt(kFileKey16, 3, 1, kIv, plain);
    Decrypt d(kFileKey16.data(), 16, 3, 1, 1);
    unsigned char out[16];
    EXPECT_EQ(d.decryptAesBlock(c.data(), out, 15), 0);   // not a block
    EXPECT_EQ(d.decryptAesBlock(c.data(), out, 16), 0);   // the IV
    EXPECT_EQ(d.decryptAesBlock(c.data() + 16, out, 16), 1);
    EXPECT_EQ(Bytes(out, out + 16), Bytes(plain.begin(), plain.begin() + 16));
    // In place.
    Bytes second(c.begin() + 32, c.begin() + 48);
    EXPECT_EQ(d.decryptAesBlock(second.data(), second.data(), 16), 1);
    EXPECT_EQ(second, Bytes(plain.begin() + 16, plain.end()));
    // After a reset the next block is the IV again.
    d.reset();
    EXPECT_EQ(d.decryptAesBlock(c.data(), out, 16), 0);
    EXPECT_EQ(d.decryptAesBlock(c.data() + 16, out, 16), 1);
    EXPECT_EQ(Bytes(out, out + 16), Bytes(plain.begin(), plain.begin() + 16));
}

// A stream read in refills of 256 bytes (and of other sizes) gives the same
// data as one pass, with the pad stripped only at the end.
TEST(DecryptAes, StreamChunksAndReset) {
    Bytes plain;
    for (int i = 0; i < 1000; ++i) plain.push_back(static_cast<unsigned char>(i * 31 + 7));
    Bytes c = aesEncrypt(kFileKey16, 40, 0, kIv, pkcs5(plain));
    for (int chunk : {16, 32, 256, 1024 + 16}) {
        SCOPED_TRACE(chunk);
        Decrypt d(kFileKey16.data(), 16, 40, 0, 1);
        for (int pass = 0; pass < 2; ++pass) {
            Bytes got;
            Bytes file = c;
            size_t pos = 0;
            while (pos < file.size()) {
                int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(chunk), file.size() - pos));
                bool last = pos + static_cast<size_t>(n) >= file.size();
                int m = d.decryptChunk(file.data() + pos, n, last);
                ASSERT_LE(m, n);
                got.insert(got.end(), file.begin() + static_cast<long>(pos), file.begin() + static_cast<long>(pos) + m);
                pos += static_cast<size_t>(n);
                // Reset in the middle of the first pass: reading starts again.
                if (pass == 0 && pos >= 512 && pos < 512 + static_cast<size_t>(chunk)) {
                    d.reset();
                    got.clear();
                    file = c;
                    pos = 0;
                    pass = 1;
                }
            }
            EXPECT_EQ(got, plain);
        }
    }
}

TEST(DecryptAes, StreamOfOnlyIvAndTail) {
    Decrypt d(kFileKey16.data(), 16, 1, 0, 1);
    Bytes iv = kIv;
    EXPECT_EQ(d.decryptChunk(iv.data(), 16, true), 0);
    // Bytes after the last whole block are delivered as read.
    Decrypt e(kFileKey16.data(), 16, 1, 0, 1);
    Bytes c = aesEncrypt(kFileKey16, 1, 0, kIv, bytesOf("0123456789abcdef"));
    c.insert(c.end(), {'x', 'y'});
    int n = e.decryptChunk(c.data(), static_cast<int>(c.size()), true);
    EXPECT_EQ(Bytes(c.begin(), c.begin() + n), bytesOf("0123456789abcdefxy"));
}

TEST(Decrypt, KeyLengthOutsideRangeIsCut) {
    // Negative lengths and null keys make an object key from the numbers
    // alone; lengths above 16 use 16 bytes.  Nothing is read beyond them.
    unsigned char key[16] = {1};
    Decrypt a(key, -3, 1, 0, 0), b(nullptr, 5, 1, 0, 0), c(key, 1000, 1, 0, 0), d(key, 16, 1, 0, 0);
    unsigned char s[4] = {1, 2, 3, 4}, t[4] = {1, 2, 3, 4};
    c.decryptBytes(s, 4);
    d.decryptBytes(t, 4);
    EXPECT_EQ(0, memcmp(s, t, 4));
    a.decryptBytes(s, 4);
    b.decryptBytes(t, 4);
}

}  // namespace
