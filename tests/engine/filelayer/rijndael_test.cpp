// CRijndael against the published AES vectors (FIPS-197 appendix C, SP
// 800-38A CBC and CFB128), plus the 24- and 32-byte block sizes of Rijndael.
#include "engine/filelayer/rijndael.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads the string two characters at a time, so a trailing odd digit is dropped: "0a1" gives
// {0x0a}. std::stoi throws std::invalid_argument on a pair that does not start with a hex digit.
std::vector<unsigned char> hex(const std::string& h) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// One known-answer case for a single 16-byte block. The key's byte count is half its hex length,
// so 32, 48 or 64 digits give a 16-, 24- or 32-byte key, and that count goes to ExpandKey as the
// key length.
struct BlockVector {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS-197, appendix C: AES-128, AES-192, AES-256 on one block.
const BlockVector kFips197[] = {
    {"C.1 AES-128", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"C.2 AES-192", "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"C.3 AES-256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

// The vectors are checked with the processor's AES instructions (where the
// machine has them) and with the table code.
const bool kInstructionChoices[] = {true, false};

// UseProcessorInstructions is called on the class, so the switch is shared by every CRijndael in
// the process. This guard turns the instructions back on when the test leaves, including when an
// ASSERT returns early, so later tests do not keep running on the table code.
struct InstructionsBack {
    ~InstructionsBack() { CRijndael::UseProcessorInstructions(true); }
};

// Every vector runs once with each setting of the switch. Encryption and both decryption paths
// must give the published result.
TEST(Rijndael, Fips197BlocksBothDirections) {
    InstructionsBack back;
    for (bool hw : kInstructionChoices)
    for (const auto& v : kFips197) {
        // The switch is set before the object is made and keyed, so this vector uses the chosen
        // code wherever the class reads the setting.
        CRijndael::UseProcessorInstructions(hw);
        SCOPED_TRACE(std::string(v.name) + (hw ? " instructions" : " tables"));
        auto key = hex(v.key), pt = hex(v.plain), ct = hex(v.cipher);
        CRijndael c;
        // The block size is fixed at 16 and there is no IV, because single blocks carry no chain.
        c.ExpandKey(key.data(), nullptr, static_cast<int>(key.size()), 16);
        ASSERT_TRUE(c.IsKeySet());
        unsigned char out[16];
        c.EncryptBlock128(pt.data(), out);
        EXPECT_EQ(std::vector<unsigned char>(out, out + 16), ct);
        c.DecryptBlock128(ct.data(), out);
        EXPECT_EQ(std::vector<unsigned char>(out, out + 16), pt);
        // With a 16-byte block, the general-size decryption must agree with DecryptBlock128.
        c.DecryptAnyBlock(ct.data(), out);
        EXPECT_EQ(std::vector<unsigned char>(out, out + 16), pt);
    }
}

// Four 16-byte blocks (128 hex digits, 64 bytes). The same plaintext serves every mode vector.
const char* kSpPlain =
    "6bc1bee22e409f96e93d7e117393172a"
    "ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef"
    "f69f2445df4f9b17ad2b417be66c3710";
// The same IV serves every mode vector. It is hexed and passed to ExpandKey along with the key.
const char* kSpIv = "000102030405060708090a0b0c0d0e0f";

// mode holds one of CRijndael's mode constants. It is passed unchanged to EncryptBuffer and
// DecryptBuffer.
struct ModeVector {
    const char* name;
    int mode;
    const char* key;
    const char* cipher;
};

// SP 800-38A, appendix F.2 (CBC) and F.3.13 (CFB128).
const ModeVector kSp80038a[] = {
    {"F.2.1 CBC-AES128", CRijndael::CBC, "2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"F.2.5 CBC-AES256", CRijndael::CBC, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    {"F.3.13 CFB128-AES128", CRijndael::CFB, "2b7e151628aed2a6abf7158809cf4f3c",
     "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
     "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
};

// Each vector is decrypted three ways (whole buffer, four 16-byte calls, in place) and encrypted
// once. Every run uses a fresh object, because the chain value left by one call is where the next
// call starts.
TEST(Rijndael, Sp80038aModes) {
    InstructionsBack back;
    for (bool hw : kInstructionChoices)
    for (const auto& v : kSp80038a) {
        CRijndael::UseProcessorInstructions(hw);
        SCOPED_TRACE(std::string(v.name) + (hw ? " instructions" : " tables"));
        auto key = hex(v.key), iv = hex(kSpIv), pt = hex(kSpPlain), ct = hex(v.cipher);
        std::vector<unsigned char> out(ct.size());
        CRijndael d;
        // Each object is keyed with the same key and IV, so all four runs start from the same
        // chain value.
        d.ExpandKey(key.data(), iv.data(), static_cast<int>(key.size()), 16);
        d.DecryptBuffer(ct.data(), out.data(), static_cast<int>(ct.size()), v.mode);
        EXPECT_EQ(out, pt);

        // Block by block: the chain carries from call to call.
        CRijndael s;
        s.ExpandKey(key.data(), iv.data(), static_cast<int>(key.size()), 16);
        // Four calls of 16 bytes at offsets 0, 16, 32 and 48 must give the same 64 bytes as the
        // single call above.
        for (size_t off = 0; off < ct.size(); off += 16) s.DecryptBuffer(ct.data() + off, out.data() + off, 16, v.mode);
        EXPECT_EQ(out, pt);

        // In place: the ciphertext block is kept before it is overwritten.
        std::vector<unsigned char> buf = ct;
        CRijndael p;
        p.ExpandKey(key.data(), iv.data(), static_cast<int>(key.size()), 16);
        // The input and output pointers are the same buffer. The mode must still chain on the
        // ciphertext, not on the plaintext just written over it.
        p.DecryptBuffer(buf.data(), buf.data(), static_cast<int>(buf.size()), v.mode);
        EXPECT_EQ(buf, pt);

        // Encryption gets its own object, because d, s and p have each moved their chain to the
        // end of the ciphertext.
        CRijndael e;
        e.ExpandKey(key.data(), iv.data(), static_cast<int>(key.size()), 16);
        e.EncryptBuffer(pt.data(), out.data(), static_cast<int>(pt.size()), v.mode);
        EXPECT_EQ(out, ct);
    }
}

// Two copies of the same ciphertext block must decrypt to the same plaintext twice. That only
// holds if ECB carries nothing from block to block, which is also why no IV is given.
TEST(Rijndael, EcbIsBlockByBlock) {
    auto key = hex(kFips197[0].key), pt = hex(kFips197[0].plain), ct = hex(kFips197[0].cipher);
    std::vector<unsigned char> two = ct;
    two.insert(two.end(), ct.begin(), ct.end());
    std::vector<unsigned char> out(32);
    CRijndael c;
    c.ExpandKey(key.data(), nullptr, 16, 16);
    c.DecryptBuffer(two.data(), out.data(), 32, CRijndael::ECB);
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + 16), pt);
    EXPECT_EQ(std::vector<unsigned char>(out.begin() + 16, out.end()), pt);
}

// Each pair in bad has a key length or block size outside 16, 24 and 32 (0, 15, 17 and -16 for the
// key; 20 and 64 for the block). Each must leave the key unset, and a later decryption must write
// nothing.
TEST(Rijndael, RefusesBadSizesAndLengths) {
    // Only the first three bytes are set and the rest are zero. The content does not matter,
    // because each case is meant to be refused before the key is used.
    unsigned char key[32] = {1, 2, 3};
    unsigned char in[48] = {7}, out[48];
    struct Case {
        int keyLength, blockSize;
    } bad[] = {{0, 16}, {15, 16}, {16, 20}, {17, 16}, {16, 64}, {-16, 16}};
    for (const auto& b : bad) {
        CRijndael c;
        c.ExpandKey(key, nullptr, b.keyLength, b.blockSize);
        EXPECT_FALSE(c.IsKeySet()) << b.keyLength << "/" << b.blockSize;
        // The output is refilled with the 0xAA marker on each pass. Any byte that differs
        // afterwards was written by DecryptBuffer.
        std::fill(out, out + 48, 0xAA);
        c.DecryptBuffer(in, out, 16, CRijndael::CBC);
        for (unsigned char x : out) ASSERT_EQ(x, 0xAA);
    }
    CRijndael none;
    // A null key pointer with valid sizes must be refused as well.
    none.ExpandKey(nullptr, nullptr, 16, 16);
    EXPECT_FALSE(none.IsKeySet());

    // A length that is zero or not a whole number of blocks writes nothing.
    CRijndael c;
    c.ExpandKey(key, nullptr, 16, 16);
    // A length of 0, a partial block (15), 17, two and a half blocks (40) or a negative length
    // must all leave out untouched. All of them fit in the 48-byte buffers.
    for (int n : {0, 15, 17, 40, -16}) {
        std::fill(out, out + 48, 0xAA);
        c.DecryptBuffer(in, out, n, CRijndael::CBC);
        for (unsigned char x : out) ASSERT_EQ(x, 0xAA) << n;
    }
}

// Rijndael with 24- and 32-byte blocks (keys 0x80, 0x81, ...; plaintext 0,
// 1, 2, ...), vectors made with libmcrypt's rijndael-192 and rijndael-256.
TEST(Rijndael, LargerBlockVectors) {
    // The block size and key size are in bytes. cipher holds blockSize bytes as hex.
    struct {
        int blockSize, keySize;
        const char* cipher;
    } cases[] = {
        {24, 16, "2b21de905374abe4fce795fa7e96a9c1260c626d3c5f01db"},
        {24, 24, "acbe3bb1d128ac5c8da3297bfe40906a9551230c70535395"},
        {24, 32, "b14d2b106d8d0a399397d673be1c18a12d7f142ee3484fdc"},
        {32, 16, "be153bb36d5c7ee37cd97330b0895b545f2fb0b19754ea0f15f5c3caef773579"},
        {32, 24, "4a42660d3ac24c8bcd6b9a642d7def6c451e3e8fb6bca4ddd85e5115cfe53598"},
        {32, 32, "110077cd92a44cec6ac66aa223750763d41e70f4481f2ecfd52a299c8e78780a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.blockSize) + "/" + std::to_string(c.keySize));
        unsigned char key[32], pt[32], out[32];
        // The key runs 0x80, 0x81, ... 0x9f and the plaintext 0 ... 31. ExpandKey and
        // EncryptAnyBlock read only the first keySize and blockSize bytes.
        for (int i = 0; i < 32; ++i) {
            key[i] = static_cast<unsigned char>(0x80 + i);
            pt[i] = static_cast<unsigned char>(i);
        }
        auto ct = hex(c.cipher);
        CRijndael r;
        r.ExpandKey(key, nullptr, c.keySize, c.blockSize);
        // The block size set by ExpandKey decides how many bytes are processed. Only those first
        // blockSize bytes are compared.
        r.EncryptAnyBlock(pt, out);
        EXPECT_EQ(std::vector<unsigned char>(out, out + c.blockSize), ct);
        r.DecryptAnyBlock(ct.data(), out);
        EXPECT_EQ(std::vector<unsigned char>(out, out + c.blockSize), std::vector<unsigned char>(pt, pt + c.blockSize));
    }
}

// No published vectors are used here. Each of the six block/key pairs must decrypt its own CBC
// output, and a one-bit input change must spread across the block.
TEST(Rijndael, LargerBlocksRoundTripAndDiffuse) {
    for (int bs : {24, 32}) {
        for (int ks : {16, 24, 32}) {
            SCOPED_TRACE(std::to_string(bs) + "/" + std::to_string(ks));
            // The buffers hold 96 bytes, which is three blocks of the largest size (32).
            unsigned char key[32], iv[32], pt[96], ct[96], back[96];
            for (int i = 0; i < 32; ++i) {
                key[i] = static_cast<unsigned char>(i * 7 + 1);
                iv[i] = static_cast<unsigned char>(255 - i);
            }
            for (int i = 0; i < 96; ++i) pt[i] = static_cast<unsigned char>(i * 13);
            CRijndael e, d;
            // Separate objects for encryption and decryption, so each starts its CBC chain from
            // the same IV.
            e.ExpandKey(key, iv, ks, bs);
            d.ExpandKey(key, iv, ks, bs);
            ASSERT_EQ(e.GetBlockSize(), bs);
            // Three blocks: 72 bytes for bs 24, 96 for bs 32.
            e.EncryptBuffer(pt, ct, 3 * bs, CRijndael::CBC);
            d.DecryptBuffer(ct, back, 3 * bs, CRijndael::CBC);
            EXPECT_EQ(0, memcmp(pt, back, static_cast<size_t>(3 * bs)));
            // One changed plaintext bit changes about half of the block.
            unsigned char a[32], b[32], p2[32];
            memcpy(p2, pt, 32);
            // p2 differs from pt only in the lowest bit of the first byte.
            p2[0] ^= 1;
            e.EncryptAnyBlock(pt, a);
            e.EncryptAnyBlock(p2, b);
            // Counts the bits that differ between the two ciphertext blocks. __builtin_popcount is
            // a GCC/Clang builtin.
            int bits = 0;
            for (int i = 0; i < bs; ++i) bits += __builtin_popcount(a[i] ^ b[i]);
            // The count must fall strictly between a quarter and three quarters of the block's
            // bits. With integer arithmetic that is 48 to 144 for bs 24 and 64 to 192 for bs 32.
            EXPECT_GT(bits, bs * 8 / 4);
            EXPECT_LT(bits, bs * 8 * 3 / 4);
        }
    }
}

}  // namespace
