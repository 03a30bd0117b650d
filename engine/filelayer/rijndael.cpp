// CRijndael: Rijndael / AES block cipher.
//
// The 16-byte-block operations use the usual four round tables per direction
// (S-box and MixColumns folded together); the operations on 24- and 32-byte
// blocks work on the state bytes directly.  All tables are computed at compile
// time from the field arithmetic of GF(2^8), so no thread ever builds them.
#include "engine/filelayer/rijndael.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Defined only for x86-64 builds by GCC-compatible compilers. It compiles in the
// processor-instruction paths below, which still check the running processor before use.
#define FOLIO_AES_NI 1
#endif

namespace {

// Multiplies by 2 in GF(2^8). Shift left, and when the top bit falls out, reduce with the AES
// polynomial; for example 0x80 gives 0x00 ^ 0x1B = 0x1B.
constexpr uint8_t xtime(uint8_t x) {
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

// Shift-and-add multiplication. For each set bit of b, from the lowest, the current a is added
// (xor) and a is doubled, so the loop runs at most 8 times. For example gmul(x, 3) = x ^ xtime(x).
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t p = 0;
    while (b) {
        if (b & 1) p ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return p;
}

// Called only with s from 1 to 4.
constexpr uint8_t rotl8(uint8_t x, int s) {
    return static_cast<uint8_t>((x << s) | (x >> (8 - s)));
}

// s must lie in 1..31, since a shift by 32 is undefined. makeTables calls it only with 8, 16 and
// 24.
constexpr uint32_t ror32(uint32_t x, int s) { return (x >> s) | (x << (32 - s)); }

// S and Si are inverse permutations. Te[k] and Td[k] are Te[0] and Td[0] rotated right by 8k bits,
// so one round column is four lookups xored together. rcon holds successive doublings of 1.
struct Tables {
    uint8_t S[256];
    uint8_t Si[256];
    uint32_t Te[4][256];
    uint32_t Td[4][256];
    uint8_t rcon[30];
};

// Runs entirely in the compiler because its result initialises the constexpr T below.
constexpr Tables makeTables() {
    Tables t{};
    // S-box: walk the multiplicative group with generator 3; q runs through
    // the inverses of p.
    uint8_t p = 1, q = 1;
    // Since 3 generates the multiplicative group, p visits each of the 255 nonzero bytes exactly
    // once before it comes back to 1. Zero has no inverse, so S[0] is set after the loop.
    do {
        p = static_cast<uint8_t>(p ^ xtime(p));  // p * 3
        q = static_cast<uint8_t>(q ^ (q << 1));  // q / 3
        q = static_cast<uint8_t>(q ^ (q << 2));
        q = static_cast<uint8_t>(q ^ (q << 4));
        if (q & 0x80) q ^= 0x09;
        // The affine step: the inverse xored with four left rotations of itself, then the
        // constant.
        uint8_t x = static_cast<uint8_t>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4));
        t.S[p] = static_cast<uint8_t>(x ^ 0x63);
    } while (p != 1);
    t.S[0] = 0x63;
    // Inverting the permutation fills every entry of Si, because the walk above made S a
    // bijection.
    for (int i = 0; i < 256; ++i) t.Si[t.S[i]] = static_cast<uint8_t>(i);
    for (int i = 0; i < 256; ++i) {
        uint8_t s = t.S[i];
        // e packs the MixColumns column of one S-box output, 2s, s, s, 3s from the top byte down.
        // d packs the InvMixColumns coefficients 14, 9, 13, 11 applied to the inverse S-box
        // output.
        uint32_t e = (uint32_t(gmul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | gmul(s, 3);
        uint8_t si = t.Si[i];
        uint32_t d = (uint32_t(gmul(si, 14)) << 24) | (uint32_t(gmul(si, 9)) << 16) |
                     (uint32_t(gmul(si, 13)) << 8) | gmul(si, 11);
        for (int k = 0; k < 4; ++k) {
            // The k ? guard keeps ror32 from being called with a shift of 0.
            t.Te[k][i] = k ? ror32(e, 8 * k) : e;
            t.Td[k][i] = k ? ror32(d, 8 * k) : d;
        }
    }
    // The worst case for rcon is a 16-byte key with a 32-byte block: nk = 4 and total = 120, so
    // the largest index used is 119 / 4 - 1 = 28, below 30.
    uint8_t r = 1;
    for (int i = 0; i < 30; ++i) {
        t.rcon[i] = r;
        r = xtime(r);
    }
    return t;
}

// Built once at compile time, so no table is initialised or shared at run time.
constexpr Tables T = makeTables();
static_assert(T.S[0x00] == 0x63 && T.S[0x53] == 0xED && T.S[0xFF] == 0x16, "S-box");

// Big-endian load: byte 0 becomes the top byte, so a state word is one column with row 0 at the
// top.
inline uint32_t getU32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void putU32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Applies the S-box to each of the four bytes of w independently.
inline uint32_t subWord(uint32_t w) {
    return (uint32_t(T.S[w >> 24]) << 24) | (uint32_t(T.S[(w >> 16) & 0xFF]) << 16) |
           (uint32_t(T.S[(w >> 8) & 0xFF]) << 8) | T.S[w & 0xFF];
}

// InvMixColumns of one word (the S-box inside Td cancels with S).
inline uint32_t invMixWord(uint32_t w) {
    // Used only to turn encryption round keys into the inner decryption round keys. Td[k][S[b]] is
    // InvMixColumns of Si[S[b]] = b, placed in byte position k.
    return T.Td[0][T.S[w >> 24]] ^ T.Td[1][T.S[(w >> 16) & 0xFF]] ^ T.Td[2][T.S[(w >> 8) & 0xFF]] ^
           T.Td[3][T.S[w & 0xFF]];
}

#ifdef FOLIO_AES_NI
// The processor's AES instructions decrypt a 16-byte block with the same
// round keys as the table code (the equivalent inverse cipher), about ten
// times faster; they are used where the processor has them.
std::atomic<bool> useAesInstructions{true};

// The CPU check runs once and is cached in a function-local static. The atomic flag lets
// UseProcessorInstructions switch the path off at run time, and both must be true.
bool haveAesInstructions() {
    static const bool have = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
    return have && useAesInstructions.load(std::memory_order_relaxed);
}

// roundKeys is KdBytes, rounds + 1 keys of 16 bytes each: one whitening xor, rounds - 1 aesdec
// steps, then aesdeclast. Unaligned loads mean no buffer needs alignment.
__attribute__((target("aes,sse2"))) void decryptBlockAesNi(const unsigned char* roundKeys, int rounds,
                                                            const unsigned char* in, unsigned char* out) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    s = _mm_xor_si128(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys)));
    for (int r = 1; r < rounds; ++r)
        s = _mm_aesdec_si128(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys + 16 * r)));
    s = _mm_aesdeclast_si128(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys + 16 * rounds)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), s);
}

// CBC over n bytes (whole 16-byte blocks), four blocks at a time: the blocks
// of a group are loaded before any is written, so out may equal in or lie
// before it.  chain holds the previous ciphertext block and is updated.
__attribute__((target("aes,sse2"))) void decryptCbcAesNi(const unsigned char* roundKeys, int rounds,
                                                          unsigned char* chain, const unsigned char* in,
                                                          unsigned char* out, int n) {
    // Each round key is loaded from memory again wherever it is used.
    auto key = [&](int r) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(roundKeys + 16 * r)); };
    auto load = [](const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    __m128i prev = load(chain);
    int off = 0;
    // Within each round the four blocks do not depend on one another. Only the final xor needs the
    // ciphertext block before each one.
    for (; off + 64 <= n; off += 64) {
        __m128i c0 = load(in + off), c1 = load(in + off + 16), c2 = load(in + off + 32), c3 = load(in + off + 48);
        __m128i k = key(0);
        __m128i s0 = _mm_xor_si128(c0, k), s1 = _mm_xor_si128(c1, k), s2 = _mm_xor_si128(c2, k),
                s3 = _mm_xor_si128(c3, k);
        for (int r = 1; r < rounds; ++r) {
            k = key(r);
            s0 = _mm_aesdec_si128(s0, k);
            s1 = _mm_aesdec_si128(s1, k);
            s2 = _mm_aesdec_si128(s2, k);
            s3 = _mm_aesdec_si128(s3, k);
        }
        k = key(rounds);
        // Each plaintext is its decrypted block xored with the previous ciphertext: prev for the
        // first block, then c0, c1, c2. c3 then becomes prev for the next group.
        s0 = _mm_xor_si128(_mm_aesdeclast_si128(s0, k), prev);
        s1 = _mm_xor_si128(_mm_aesdeclast_si128(s1, k), c0);
        s2 = _mm_xor_si128(_mm_aesdeclast_si128(s2, k), c1);
        s3 = _mm_xor_si128(_mm_aesdeclast_si128(s3, k), c2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + off), s0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + off + 16), s1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + off + 32), s2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + off + 48), s3);
        prev = c3;
    }
    // Handles the 1 to 3 blocks left over. For example, n = 80 takes one group at offset 0 and one
    // single block at offset 64.
    for (; off + 16 <= n; off += 16) {
        __m128i c = load(in + off);
        __m128i s = _mm_xor_si128(c, key(0));
        for (int r = 1; r < rounds; ++r) s = _mm_aesdec_si128(s, key(r));
        s = _mm_xor_si128(_mm_aesdeclast_si128(s, key(rounds)), prev);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + off), s);
        prev = c;
    }
    // Writing prev back into chain lets a later call continue the same CBC stream.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chain), prev);
}
#endif

// Rijndael allows keys and blocks of 16, 24 and 32 bytes only.
bool validSize(int n) { return n == 16 || n == 24 || n == 32; }

// Row offsets of ShiftRows for 4, 6 and 8 columns.
int shiftOf(int nb, int row) {
    // For 4 and 6 columns row r shifts by r. For 8 columns rows 2 and 3 shift by 3 and 4.
    if (nb == 8) {
        static const int s8[4] = {0, 1, 3, 4};
        return s8[row];
    }
    return row;
}

}  // namespace

// keySet stays 0 until ExpandKey succeeds, so until then every operation returns without writing
// anything.
CRijndael::CRijndael()
    : keySet(0), Ke{}, Kd{}, KdBytes{}, keyLength(0), blockSize(0), rounds(0), chain0{}, chain{}, tk{}, a{}, t{} {}

// Writes go through volatile pointers so the compiler cannot drop them as dead stores before the
// memory is freed.
CRijndael::~CRijndael() {
    volatile unsigned char* p = reinterpret_cast<volatile unsigned char*>(&Ke[0][0]);
    for (size_t i = 0; i < sizeof Ke; ++i) p[i] = 0;
    p = reinterpret_cast<volatile unsigned char*>(&Kd[0][0]);
    for (size_t i = 0; i < sizeof Kd; ++i) p[i] = 0;
    p = KdBytes;
    for (size_t i = 0; i < sizeof KdBytes; ++i) p[i] = 0;
}

void CRijndael::ExpandKey(const unsigned char* key, const unsigned char* chainIn, int keylength, int blocksize) {
    // On invalid input the call returns before touching any member, so an earlier key stays in
    // force.
    if (!key || !validSize(keylength) || !validSize(blocksize)) return;
    keyLength = keylength;
    blockSize = blocksize;
    int nk = keylength / 4, nb = blocksize / 4;
    // For example, a 16-byte key and block give 10 rounds, a 24-byte key gives 12, a 32-byte key
    // gives 14, and a 16-byte key with a 32-byte block also gives 14.
    rounds = (nk > nb ? nk : nb) + 6;
    // chainIn must hold blocksize bytes, and null gives an all-zero IV. chain0 keeps the IV so
    // that ResetChain can restore chain.
    if (chainIn) {
        std::memcpy(chain0, chainIn, static_cast<size_t>(blocksize));
    } else {
        std::memset(chain0, 0, sizeof chain0);
    }
    std::memcpy(chain, chain0, sizeof chain);

    // Key schedule: total = nb * (rounds + 1) words, laid out round by round.
    const int total = nb * (rounds + 1);
    for (int i = 0; i < nk; ++i) tk[i] = getU32(key + 4 * i);
    // Holds the largest schedule, nb = 8 at MAX_ROUNDS rounds. This is enough as long as
    // MAX_ROUNDS is at least the round count computed above.
    uint32_t w[(MAX_ROUNDS + 1) * 8];
    for (int i = 0; i < total; ++i) {
        uint32_t v;
        if (i < nk) {
            v = tk[i];
        } else {
            uint32_t prev = w[i - 1];
            // Every nk-th word takes RotWord, SubWord and the round constant i / nk - 1; with nk =
            // 4, word 4 uses rcon[0]. Only 32-byte keys also take a plain SubWord at i % 8 == 4.
            if (i % nk == 0) {
                prev = subWord((prev << 8) | (prev >> 24)) ^ (uint32_t(T.rcon[i / nk - 1]) << 24);
            } else if (nk > 6 && i % nk == 4) {
                prev = subWord(prev);
            }
            v = w[i - nk] ^ prev;
        }
        w[i] = v;
    }
    // Ke rows have 8 slots, of which only the first nb are used.
    for (int r = 0; r <= rounds; ++r)
        for (int j = 0; j < nb; ++j) Ke[r][j] = w[r * nb + j];
    // Inverse cipher (equivalent form): round keys in reverse order, the
    // inner ones through InvMixColumns.
    for (int r = 0; r <= rounds; ++r) {
        for (int j = 0; j < nb; ++j) {
            uint32_t k = Ke[rounds - r][j];
            // Kd[0] is the last encryption key and Kd[rounds] the first, both unchanged. Mixing
            // only the inner keys lets the table decryption add the key after InvMixColumns.
            Kd[r][j] = (r == 0 || r == rounds) ? k : invMixWord(k);
        }
    }
    // The same inverse round keys as bytes, in the order the processor's
    // AES instructions take them (16-byte blocks only).
    if (nb == 4)
        for (int r = 0; r <= rounds; ++r)
            for (int j = 0; j < 4; ++j) putU32(KdBytes + 16 * r + 4 * j, Kd[r][j]);
    // The expanded words are wiped through volatile. keySet is set only after the key is fully
    // built.
    volatile uint32_t* vw = w;
    for (int i = 0; i < total; ++i) vw[i] = 0;
    for (int i = 0; i < 8; ++i) tk[i] = 0;
    keySet = 1;
}

// The return value reports whether the processor has the instructions, whatever on is. It is
// always false when the instruction paths are not compiled in.
bool CRijndael::UseProcessorInstructions(bool on) {
#ifdef FOLIO_AES_NI
    useAesInstructions.store(on, std::memory_order_relaxed);
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
#else
    (void)on;
    return false;
#endif
}

// Puts chain back to the IV so a new message can start, and does nothing before a key is set.
void CRijndael::ResetChain() {
    if (keySet) std::memcpy(chain, chain0, sizeof chain);
}

// Uses the first four words of each Ke row. Each inner round does SubBytes, ShiftRows (taking
// bytes diagonally from s0..s3) and MixColumns with four lookups per column, then adds the key.
void CRijndael::EncryptBlock128(const unsigned char* in, unsigned char* result) {
    if (!keySet) return;
    const uint32_t(*k)[8] = Ke;
    uint32_t s0 = getU32(in) ^ k[0][0], s1 = getU32(in + 4) ^ k[0][1];
    uint32_t s2 = getU32(in + 8) ^ k[0][2], s3 = getU32(in + 12) ^ k[0][3];
    for (int r = 1; r < rounds; ++r) {
        uint32_t t0 = T.Te[0][s0 >> 24] ^ T.Te[1][(s1 >> 16) & 0xFF] ^ T.Te[2][(s2 >> 8) & 0xFF] ^
                      T.Te[3][s3 & 0xFF] ^ k[r][0];
        uint32_t t1 = T.Te[0][s1 >> 24] ^ T.Te[1][(s2 >> 16) & 0xFF] ^ T.Te[2][(s3 >> 8) & 0xFF] ^
                      T.Te[3][s0 & 0xFF] ^ k[r][1];
        uint32_t t2 = T.Te[0][s2 >> 24] ^ T.Te[1][(s3 >> 16) & 0xFF] ^ T.Te[2][(s0 >> 8) & 0xFF] ^
                      T.Te[3][s1 & 0xFF] ^ k[r][2];
        uint32_t t3 = T.Te[0][s3 >> 24] ^ T.Te[1][(s0 >> 16) & 0xFF] ^ T.Te[2][(s1 >> 8) & 0xFF] ^
                      T.Te[3][s2 & 0xFF] ^ k[r][3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // The last round has no MixColumns, so it uses plain S-box bytes in their shifted positions.
    auto last = [&](uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t key) {
        return ((uint32_t(T.S[x0 >> 24]) << 24) | (uint32_t(T.S[(x1 >> 16) & 0xFF]) << 16) |
                (uint32_t(T.S[(x2 >> 8) & 0xFF]) << 8) | T.S[x3 & 0xFF]) ^
               key;
    };
    const uint32_t* kr = k[rounds];
    putU32(result, last(s0, s1, s2, s3, kr[0]));
    putU32(result + 4, last(s1, s2, s3, s0, kr[1]));
    putU32(result + 8, last(s2, s3, s0, s1, kr[2]));
    putU32(result + 12, last(s3, s0, s1, s2, kr[3]));
}

void CRijndael::DecryptBlock128(const unsigned char* in, unsigned char* result) {
    if (!keySet) return;
#ifdef FOLIO_AES_NI
    // KdBytes is filled only for 16-byte blocks, hence the blockSize test.
    if (blockSize == 16 && haveAesInstructions()) {
        decryptBlockAesNi(KdBytes, rounds, in, result);
        return;
    }
#endif
    const uint32_t(*k)[8] = Kd;
    uint32_t s0 = getU32(in) ^ k[0][0], s1 = getU32(in + 4) ^ k[0][1];
    uint32_t s2 = getU32(in + 8) ^ k[0][2], s3 = getU32(in + 12) ^ k[0][3];
    // This is the equivalent inverse cipher with Kd. The shifts run the other way (s3 is taken
    // before s1), and InvMixColumns is already folded into Kd.
    for (int r = 1; r < rounds; ++r) {
        uint32_t t0 = T.Td[0][s0 >> 24] ^ T.Td[1][(s3 >> 16) & 0xFF] ^ T.Td[2][(s2 >> 8) & 0xFF] ^
                      T.Td[3][s1 & 0xFF] ^ k[r][0];
        uint32_t t1 = T.Td[0][s1 >> 24] ^ T.Td[1][(s0 >> 16) & 0xFF] ^ T.Td[2][(s3 >> 8) & 0xFF] ^
                      T.Td[3][s2 & 0xFF] ^ k[r][1];
        uint32_t t2 = T.Td[0][s2 >> 24] ^ T.Td[1][(s1 >> 16) & 0xFF] ^ T.Td[2][(s0 >> 8) & 0xFF] ^
                      T.Td[3][s3 & 0xFF] ^ k[r][2];
        uint32_t t3 = T.Td[0][s3 >> 24] ^ T.Td[1][(s2 >> 16) & 0xFF] ^ T.Td[2][(s1 >> 8) & 0xFF] ^
                      T.Td[3][s0 & 0xFF] ^ k[r][3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    // The last round uses the inverse S-box with no mixing.
    auto last = [&](uint32_t x0, uint32_t x1, uint32_t x2, uint32_t x3, uint32_t key) {
        return ((uint32_t(T.Si[x0 >> 24]) << 24) | (uint32_t(T.Si[(x1 >> 16) & 0xFF]) << 16) |
                (uint32_t(T.Si[(x2 >> 8) & 0xFF]) << 8) | T.Si[x3 & 0xFF]) ^
               key;
    };
    const uint32_t* kr = k[rounds];
    putU32(result, last(s0, s3, s2, s1, kr[0]));
    putU32(result + 4, last(s1, s0, s3, s2, kr[1]));
    putU32(result + 8, last(s2, s1, s0, s3, kr[2]));
    putU32(result + 12, last(s3, s2, s1, s0, kr[3]));
}

// State as bytes, column by column: byte 4 * c + r is row r of column c.
void CRijndael::encryptGeneric(const unsigned char* in, unsigned char* result) {
    const int nb = blockSize / 4;
    unsigned char s[MAX_BLOCK_SIZE], u[MAX_BLOCK_SIZE];
    // addKey spreads each key word over its column, top byte into row 0. It uses the member a as
    // scratch space.
    auto addKey = [&](int r) {
        for (int c = 0; c < nb; ++c) {
            a[c] = Ke[r][c];
            for (int row = 0; row < 4; ++row) s[4 * c + row] ^= static_cast<unsigned char>(a[c] >> (24 - 8 * row));
        }
    };
    std::memcpy(s, in, static_cast<size_t>(blockSize));
    addKey(0);
    for (int r = 1; r <= rounds; ++r) {
        for (int c = 0; c < nb; ++c)
            for (int row = 0; row < 4; ++row) u[4 * c + row] = T.S[s[4 * ((c + shiftOf(nb, row)) % nb) + row]];
        // The final round skips MixColumns.
        if (r < rounds) {
            for (int c = 0; c < nb; ++c) {
                uint8_t b0 = u[4 * c], b1 = u[4 * c + 1], b2 = u[4 * c + 2], b3 = u[4 * c + 3];
                s[4 * c] = static_cast<unsigned char>(gmul(b0, 2) ^ gmul(b1, 3) ^ b2 ^ b3);
                s[4 * c + 1] = static_cast<unsigned char>(b0 ^ gmul(b1, 2) ^ gmul(b2, 3) ^ b3);
                s[4 * c + 2] = static_cast<unsigned char>(b0 ^ b1 ^ gmul(b2, 2) ^ gmul(b3, 3));
                s[4 * c + 3] = static_cast<unsigned char>(gmul(b0, 3) ^ b1 ^ b2 ^ gmul(b3, 2));
            }
        } else {
            std::memcpy(s, u, static_cast<size_t>(blockSize));
        }
        addKey(r);
    }
    std::memcpy(result, s, static_cast<size_t>(blockSize));
}

// Uses Ke in reverse order with the direct inverse steps per round: InvShiftRows, InvSubBytes,
// AddRoundKey, then InvMixColumns except after key 0.
void CRijndael::decryptGeneric(const unsigned char* in, unsigned char* result) {
    const int nb = blockSize / 4;
    unsigned char s[MAX_BLOCK_SIZE], u[MAX_BLOCK_SIZE];
    auto addKey = [&](int r) {
        for (int c = 0; c < nb; ++c) {
            t[c] = Ke[r][c];
            for (int row = 0; row < 4; ++row) s[4 * c + row] ^= static_cast<unsigned char>(t[c] >> (24 - 8 * row));
        }
    };
    std::memcpy(s, in, static_cast<size_t>(blockSize));
    addKey(rounds);
    for (int r = rounds - 1; r >= 0; --r) {
        // InvShiftRows and InvSubBytes.
        for (int c = 0; c < nb; ++c)
            for (int row = 0; row < 4; ++row) u[4 * ((c + shiftOf(nb, row)) % nb) + row] = T.Si[s[4 * c + row]];
        std::memcpy(s, u, static_cast<size_t>(blockSize));
        addKey(r);
        if (r > 0) {
            for (int c = 0; c < nb; ++c) {
                uint8_t b0 = s[4 * c], b1 = s[4 * c + 1], b2 = s[4 * c + 2], b3 = s[4 * c + 3];
                s[4 * c] = static_cast<unsigned char>(gmul(b0, 14) ^ gmul(b1, 11) ^ gmul(b2, 13) ^ gmul(b3, 9));
                s[4 * c + 1] = static_cast<unsigned char>(gmul(b0, 9) ^ gmul(b1, 14) ^ gmul(b2, 11) ^ gmul(b3, 13));
                s[4 * c + 2] = static_cast<unsigned char>(gmul(b0, 13) ^ gmul(b1, 9) ^ gmul(b2, 14) ^ gmul(b3, 11));
                s[4 * c + 3] = static_cast<unsigned char>(gmul(b0, 11) ^ gmul(b1, 13) ^ gmul(b2, 9) ^ gmul(b3, 14));
            }
        }
    }
    std::memcpy(result, s, static_cast<size_t>(blockSize));
}

// Sends 16-byte blocks to the table code and 24- and 32-byte blocks to the byte-wise code.
void CRijndael::EncryptAnyBlock(const unsigned char* in, unsigned char* result) {
    if (!keySet) return;
    if (blockSize == 16) {
        EncryptBlock128(in, result);
    } else {
        encryptGeneric(in, result);
    }
}

void CRijndael::DecryptAnyBlock(const unsigned char* in, unsigned char* result) {
    if (!keySet) return;
    if (blockSize == 16) {
        DecryptBlock128(in, result);
    } else {
        decryptGeneric(in, result);
    }
}

// buff must hold blockSize bytes.
void CRijndael::XorWithChain(unsigned char* buff) {
    if (!keySet) return;
    for (int i = 0; i < blockSize; ++i) buff[i] ^= chain[i];
}

void CRijndael::DecryptBuffer(const unsigned char* in, unsigned char* out, int n, int mode) {
    // n must be positive and a whole number of blocks; otherwise nothing is written and chain is
    // unchanged. chain carries over between calls. Any mode other than CBC or CFB decrypts block
    // by block with no chaining.
    if (!keySet || n <= 0 || n % blockSize != 0) return;
#ifdef FOLIO_AES_NI
    if (mode == CBC && blockSize == 16 && haveAesInstructions()) {
        decryptCbcAesNi(KdBytes, rounds, chain, in, out, n);
        return;
    }
#endif
    unsigned char saved[MAX_BLOCK_SIZE];
    for (int off = 0; off < n; off += blockSize) {
        // The input block is kept before the output is written, so that in
        // and out may be the same buffer.
        std::memcpy(saved, in + off, static_cast<size_t>(blockSize));
        // CBC: decrypt the block, xor it with the previous ciphertext, and keep this ciphertext as
        // the new chain.
        if (mode == CBC) {
            DecryptAnyBlock(saved, out + off);
            XorWithChain(out + off);
            std::memcpy(chain, saved, static_cast<size_t>(blockSize));
        } else if (mode == CFB) {
            // CFB uses the forward cipher in both directions: encrypt chain, then xor with the
            // ciphertext.
            EncryptAnyBlock(chain, out + off);
            for (int i = 0; i < blockSize; ++i) out[off + i] ^= saved[i];
            std::memcpy(chain, saved, static_cast<size_t>(blockSize));
        } else {
            DecryptAnyBlock(saved, out + off);
        }
    }
}

// Same rules on n as DecryptBuffer, with no processor-instruction path. The input is copied first
// so in and out may be the same buffer.
void CRijndael::EncryptBuffer(const unsigned char* in, unsigned char* out, int n, int mode) {
    if (!keySet || n <= 0 || n % blockSize != 0) return;
    unsigned char block[MAX_BLOCK_SIZE];
    for (int off = 0; off < n; off += blockSize) {
        std::memcpy(block, in + off, static_cast<size_t>(blockSize));
        if (mode == CBC) {
            XorWithChain(block);
            EncryptAnyBlock(block, out + off);
            // In CBC and CFB the ciphertext just written becomes the chain for the next block.
            std::memcpy(chain, out + off, static_cast<size_t>(blockSize));
        } else if (mode == CFB) {
            EncryptAnyBlock(chain, out + off);
            for (int i = 0; i < blockSize; ++i) out[off + i] ^= block[i];
            std::memcpy(chain, out + off, static_cast<size_t>(blockSize));
        } else {
            EncryptAnyBlock(block, out + off);
        }
    }
}
