// Decrypt: per-object RC4 / AES-128 decryption and the password-to-key
// routines of the Standard security handler (revisions 2 to 4).
#include "engine/filelayer/decrypt.h"

#include <cstring>

#include "engine/core/crypt.h"
#include "engine/core/md5.h"

namespace {

// The published padding string of the Standard security handler.
const unsigned char kPasswordPad[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A,
};

// The writes go through a volatile pointer, so the compiler cannot remove the zeroing of keys and
// digests as dead stores.
void wipe(void* p, size_t n) {
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}

// The password's bytes (at most 32), then the pad.  A null password is empty.
void padPassword(const unsigned char* pw, int len, unsigned char out[32]) {
    // Example: a 5-byte password gives its 5 bytes and then the first 27 pad bytes, and a 40-byte
    // one gives its first 32 bytes and no pad. A null pointer or a length of 0 or less gives the
    // pad alone.
    size_t n = 0;
    if (pw && len > 0) n = len > 32 ? 32 : static_cast<size_t>(len);
    if (n) std::memcpy(out, pw, n);
    std::memcpy(out + n, kPasswordPad, 32 - n);
}

// RC4 over buf under key (n bytes), once; for revision 3 and up twenty times,
// under key ^ i for i = 19 down to 0 (decrypting direction) or 0 up to 19.
void rc4Passes(int revision, const unsigned char* key, int n, unsigned char* buf, int len, bool down) {
    Rc4State st;
    if (revision == 2) {
        crypt_rc4_init(&st, static_cast<size_t>(n), key);
        crypt_rc4(&st, static_cast<size_t>(len), buf, buf);
    } else {
        // Both callers check keyLength to be 1..16 before passing it as n, so k holds the whole
        // key.
        unsigned char k[16];
        for (int step = 0; step < 20; ++step) {
            // The passes were applied with i = 0..19, so decrypting runs them in reverse. Each RC4
            // pass is its own inverse under its key.
            int i = down ? 19 - step : step;
            for (int j = 0; j < n; ++j) k[j] = static_cast<unsigned char>(key[j] ^ i);
            crypt_rc4_init(&st, static_cast<size_t>(n), k);
            crypt_rc4(&st, static_cast<size_t>(len), buf, buf);
        }
        wipe(k, sizeof k);
    }
    wipe(&st, sizeof st);
}

}  // namespace

void rc4InitKey(const unsigned char* key, int keyLength, Rc4State* state) {
    if (keyLength <= 0) {
        // An empty key schedules as the identity permutation.
        static const unsigned char zero = 0;
        crypt_rc4_init(state, 1, &zero);
        for (int i = 0; i < 256; ++i) state->s[i] = static_cast<uint32_t>(i);
        state->x = state->y = 0;
        return;
    }
    crypt_rc4_init(state, static_cast<size_t>(keyLength), key);
}

// Advances the keystream by one byte, so bytes must be passed in stream order.
unsigned char rc4DecryptByte(Rc4State* state, unsigned char c) {
    unsigned char out;
    crypt_rc4(state, 1, &c, &out);
    return out;
}

// The object key is MD5 of the file key, the object number's three low bytes and the generation's
// two low bytes (low byte first), plus "sAlT" for AES. Example: a 5-byte key hashes 10 bytes (14
// with AES) and keeps 10, while a 16-byte key hashes 21 or 25 and keeps all 16 digest bytes.
Decrypt::Decrypt(const unsigned char* fileKey, int keyLength, int objNum, int objGen, int aes)
    : objKeyLength(0), objKey{}, rc4{}, aesFlag(aes ? 1 : 0), ivTaken(0) {
    // A null or negative-length key hashes only the number and generation. The cut at 16 keeps buf
    // (16 + 5 + 4 bytes) from overflowing.
    if (keyLength < 0 || !fileKey) keyLength = 0;
    if (keyLength > 16) keyLength = 16;
    unsigned char buf[16 + 5 + 4];
    if (keyLength) std::memcpy(buf, fileKey, static_cast<size_t>(keyLength));
    buf[keyLength] = static_cast<unsigned char>(objNum & 0xFF);
    buf[keyLength + 1] = static_cast<unsigned char>((objNum >> 8) & 0xFF);
    buf[keyLength + 2] = static_cast<unsigned char>((objNum >> 16) & 0xFF);
    buf[keyLength + 3] = static_cast<unsigned char>(objGen & 0xFF);
    buf[keyLength + 4] = static_cast<unsigned char>((objGen >> 8) & 0xFF);
    size_t n = static_cast<size_t>(keyLength) + 5;
    if (aesFlag) {
        std::memcpy(buf + n, "sAlT", 4);
        n += 4;
    }
    Md5Context md;
    md5_init(&md);
    md5_update(&md, buf, n);
    md5_final(objKey, &md);
    wipe(buf, sizeof buf);
    objKeyLength = keyLength + 5 < 16 ? keyLength + 5 : 16;
    reset();
}

Decrypt::~Decrypt() {
    wipe(objKey, sizeof objKey);
    wipe(&rc4, sizeof rc4);
}

void Decrypt::reset() {
    // A fresh cipher with ivTaken 0 makes the next block the initialisation vector, and rekeying
    // RC4 rewinds its keystream to the first byte.
    if (aesFlag) {
        cipher = CRijndael();
        ivTaken = 0;
    } else {
        rc4InitKey(objKey, objKeyLength, &rc4);
    }
}

unsigned char Decrypt::decryptByte(unsigned char c) { return rc4DecryptByte(&rc4, c); }

void Decrypt::decryptBytes(unsigned char* buf, int n) {
    if (n > 0) crypt_rc4(&rc4, static_cast<size_t>(n), buf, buf);
}

int Decrypt::decryptAesBlock(const unsigned char* in, unsigned char* out, int n) {
    if (n != 16) return 0;
    // The first block after reset() is only the initialisation vector given to ExpandKey. Each
    // later block is decrypted in CBC mode with the chain carried inside the cipher.
    if (!ivTaken) {
        // AES-128 always keys with the 16-byte object key.
        cipher.ExpandKey(objKey, in, 16, 16);
        ivTaken = 1;
        return 0;
    }
    cipher.DecryptBuffer(in, out, 16, CRijndael::CBC);
    return 1;
}

int Decrypt::aesPadLength(const unsigned char* buf, int n) {
    if (n <= 0) return 0;
    // Example: bytes ending 04 04 04 04 give 4. A last byte of 0, a last byte above 16 or n, or a
    // differing pad byte gives 0, and all bytes are kept.
    int pad = buf[n - 1];
    if (pad < 1 || pad > 16 || pad > n) return 0;
    for (int i = n - pad; i < n; ++i)
        if (buf[i] != pad) return 0;
    return pad;
}

int Decrypt::decryptChunk(unsigned char* buf, int n, bool last) {
    if (n <= 0) return 0;
    if (!aesFlag) {
        decryptBytes(buf, n);
        return n;
    }
    int in = 0, out = 0;
    // Only the first chunk after reset() gives up its first 16 bytes as the vector. Example: a
    // first chunk of 100 bytes yields 80 decrypted bytes and 4 as read, 84 in all.
    if (!ivTaken && n >= 16) {
        unsigned char iv[16];
        std::memcpy(iv, buf, 16);
        decryptAesBlock(iv, buf, 16);
        in = 16;
    }
    // The remaining whole blocks in one call; the plain bytes land up to 16
    // bytes before their ciphertext, which the cipher reads first.
    const int whole = (n - in) - (n - in) % 16;
    if (ivTaken && whole > 0) {
        cipher.DecryptBuffer(buf + in, buf + out, whole, CRijndael::CBC);
        in += whole;
        out += whole;
    }
    // A pad is stripped only when the last chunk ends on a block boundary, since trailing bytes
    // are not decrypted.
    if (in < n) {
        // Bytes after the last whole block are delivered as read.
        std::memmove(buf + out, buf + in, static_cast<size_t>(n - in));
        out += n - in;
    } else if (last) {
        out -= aesPadLength(buf, out);
    }
    return out;
}

int Decrypt::decryptString(unsigned char* s, int n) {
    // Each string has its own keystream or chain, and the closing reset() readies the object for
    // the next one. Example: with 40 AES bytes, the first block is the vector, the second decrypts
    // into s[0..15], the last 8 bytes are dropped and a valid pad shortens the 16.
    reset();
    if (n <= 0) return 0;
    if (!aesFlag) {
        decryptBytes(s, n);
        return n;
    }
    // Initialisation vector plus whole blocks; a string shorter than one
    // block, or the bytes after the last whole block, carry no plain data.
    int whole = n - n % 16;
    int out = 0;
    unsigned char block[16];
    for (int in = 0; in < whole; in += 16) {
        std::memcpy(block, s + in, 16);
        if (decryptAesBlock(block, s + out, 16)) out += 16;
    }
    out -= aesPadLength(s, out);
    reset();
    return out;
}

bool Decrypt::makeFileKey(int encVersion, int encRevision, int keyLength, const unsigned char* ownerKey,
                          const unsigned char* userKey, int permissions, const unsigned char* fileID,
                          int fileIDLength, const unsigned char* ownerPassword, int ownerPasswordLength,
                          const unsigned char* userPassword, int userPasswordLength, unsigned char* fileKey,
                          bool encryptMetadata, bool* ownerPasswordOk) {
    // The owner password is tried first. MD5 of it, padded, keys the RC4 decryption of /O, which
    // gives a padded user password that makeFileKey2 tests against /U. Only when every variant
    // fails is the given user password tried, and *ownerPasswordOk turns true only on the owner
    // path.
    if (ownerPasswordOk) *ownerPasswordOk = false;
    if (keyLength < 1 || keyLength > 16 || !ownerKey || !userKey || !fileKey) return false;
    if (ownerPassword) {
        unsigned char padded[32];
        padPassword(ownerPassword, ownerPasswordLength, padded);
        unsigned char digest[16];
        Md5Context md;
        md5_init(&md);
        md5_update(&md, padded, 32);
        md5_final(digest, &md);
        // Revision 3 and up: 50 more rounds.  Writers disagree on whether a
        // round hashes the whole digest or only its first key-length bytes
        // (they differ only for keys shorter than 16 bytes), so both are
        // tried.
        int variants = (encRevision >= 3 && keyLength < 16) ? 2 : 1;
        for (int v = 0; v < variants; ++v) {
            unsigned char key[16];
            std::memcpy(key, digest, 16);
            if (encRevision >= 3) {
                // Variant 0 rehashes all 16 digest bytes each round, and variant 1 only the first
                // keyLength. Both use keyLength bytes as the RC4 key.
                size_t hashed = v == 0 ? 16 : static_cast<size_t>(keyLength);
                for (int i = 0; i < 50; ++i) {
                    md5_init(&md);
                    md5_update(&md, key, hashed);
                    md5_final(key, &md);
                }
            }
            // The 32 recovered bytes are a padded user password; they may
            // hold NUL bytes and are used whole.
            unsigned char user[32];
            std::memcpy(user, ownerKey, 32);
            // Revision 2 undoes one RC4 pass, and every later revision twenty.
            rc4Passes(encRevision == 2 ? 2 : 3, key, keyLength, user, 32, true);
            bool ok = makeFileKey2(encVersion, encRevision, keyLength, ownerKey, userKey, permissions, fileID,
                                   fileIDLength, user, 32, fileKey, encryptMetadata);
            wipe(user, sizeof user);
            wipe(key, sizeof key);
            if (ok) {
                wipe(padded, sizeof padded);
                wipe(digest, sizeof digest);
                if (ownerPasswordOk) *ownerPasswordOk = true;
                return true;
            }
        }
        wipe(padded, sizeof padded);
        wipe(digest, sizeof digest);
    }
    return makeFileKey2(encVersion, encRevision, keyLength, ownerKey, userKey, permissions, fileID, fileIDLength,
                        userPassword, userPasswordLength, fileKey, encryptMetadata);
}

// The key is MD5 of the padded password, /O, the permissions as four bytes low byte first (-4
// hashes as FC FF FF FF), the ID and, without metadata encryption, four 0xFF bytes. It is right
// when decrypting /U gives the pad (revision 2), or when its first 16 bytes equal MD5 of the pad
// and ID (revision 3).
bool Decrypt::makeFileKey2(int /*encVersion*/, int encRevision, int keyLength, const unsigned char* ownerKey,
                           const unsigned char* userKey, int permissions, const unsigned char* fileID,
                           int fileIDLength, const unsigned char* userPassword, int userPasswordLength,
                           unsigned char* fileKey, bool encryptMetadata) {
    if (keyLength < 1 || keyLength > 16 || !ownerKey || !userKey || !fileKey) return false;
    // Every other revision gives false, also through makeFileKey.
    if (encRevision != 2 && encRevision != 3) return false;
    // A null ID or negative length hashes no ID, both for the key and for the revision 3 check.
    if (!fileID || fileIDLength < 0) fileIDLength = 0;
    unsigned char padded[32];
    padPassword(userPassword, userPasswordLength, padded);
    Md5Context md;
    unsigned char key[16];
    md5_init(&md);
    md5_update(&md, padded, 32);
    md5_update(&md, ownerKey, 32);
    uint32_t p = static_cast<uint32_t>(permissions);
    unsigned char pb[4] = {static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 8),
                           static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 24)};
    md5_update(&md, pb, 4);
    if (fileIDLength) md5_update(&md, fileID, static_cast<size_t>(fileIDLength));
    if (!encryptMetadata) {
        static const unsigned char ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        md5_update(&md, ff, 4);
    }
    md5_final(key, &md);
    if (encRevision == 3) {
        for (int i = 0; i < 50; ++i) {
            md5_init(&md);
            md5_update(&md, key, static_cast<size_t>(keyLength));
            md5_final(key, &md);
        }
    }
    wipe(padded, sizeof padded);

    bool ok;
    unsigned char test[32];
    std::memcpy(test, userKey, 32);
    if (encRevision == 2) {
        rc4Passes(2, key, keyLength, test, 32, true);
        ok = std::memcmp(test, kPasswordPad, 32) == 0;
    } else {
        rc4Passes(3, key, keyLength, test, 32, true);
        unsigned char expect[16];
        md5_init(&md);
        md5_update(&md, kPasswordPad, 32);
        if (fileIDLength) md5_update(&md, fileID, static_cast<size_t>(fileIDLength));
        md5_final(expect, &md);
        ok = std::memcmp(test, expect, 16) == 0;
    }
    wipe(test, sizeof test);
    // fileKey is written only when the check passed.
    if (ok) std::memcpy(fileKey, key, static_cast<size_t>(keyLength));
    wipe(key, sizeof key);
    return ok;
}
