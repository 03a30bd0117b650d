// MD5 digests: the RFC 1321 test suite, fed whole and in uneven pieces, and
// the state of a context after the digest was taken.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/md5.h"

namespace {

// Writes each of the 16 bytes as two lowercase hex digits, high half first, so byte 0xd4 becomes
// "d4" and the result is 32 characters long.
std::string hex(const uint8_t d[16]) {
    static const char k[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += k[d[i] >> 4];
        s += k[d[i] & 15];
    }
    return s;
}

struct Vector {
    const char* input;
    const char* digest;
};

// The inputs run from empty to 80 bytes; the 62- and 80-byte ones need a second 64-byte block, and
// the empty one is digested from padding alone.
const Vector kRfcVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, RfcVectorsWholeAndInPieces) {
    for (const Vector& v : kRfcVectors) {
        const size_t n = std::strlen(v.input);
        uint8_t d[16];
        Md5Context md;
        md5_init(&md);
        md5_update(&md, v.input, n);
        md5_final(d, &md);
        EXPECT_EQ(hex(d), v.digest) << "input \"" << v.input << "\"";

        // Pieces of 1, 3, 7, ... bytes cross the 64-byte block edges at
        // different places.
        for (size_t step : {size_t(1), size_t(3), size_t(7), size_t(63), size_t(65)}) {
            md5_init(&md);
            // The last piece is whatever remains, so 26 letters in pieces of 7 go in as 7, 7, 7
            // and 5 bytes.
            for (size_t at = 0; at < n; at += step) md5_update(&md, v.input + at, std::min(step, n - at));
            // A zero-length update after the data must leave the digest unchanged.
            md5_update(&md, "", 0);
            md5_final(d, &md);
            EXPECT_EQ(hex(d), v.digest) << "input \"" << v.input << "\" in pieces of " << step;
        }
    }
}

TEST(Md5, MillionA) {
    std::string a(1000000, 'a');
    Md5Context md;
    uint8_t d[16];
    md5_init(&md);
    // All million bytes go in through one update call.
    md5_update(&md, a.data(), a.size());
    md5_final(d, &md);
    EXPECT_EQ(hex(d), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, ContextIsZeroAfterFinal) {
    Md5Context md;
    uint8_t d[16];
    md5_init(&md);
    md5_update(&md, "secret password", 15);
    md5_final(d, &md);
    Md5Context zero;
    std::memset(&zero, 0, sizeof zero);
    // After md5_final, every byte of the context is zero.
    EXPECT_EQ(std::memcmp(&md, &zero, sizeof md), 0);

    // Without md5_init the zeroed state gives no valid digest.
    md5_update(&md, "abc", 3);
    md5_final(d, &md);
    // This only checks that the zeroed context does not give the digest of "abc".
    EXPECT_NE(hex(d), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
