// Decryption fuzz entry: /Encrypt fields, passwords and ciphertext from the
// input bytes (layout in the header).
#include "fuzz/filelayer_decrypt_entry.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/filelayer/decrypt.h"
#include "engine/filelayer/diagnostics.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/array.h"
#include "engine/filelayer/security_handler.h"

namespace {

// Cursor over the fuzz input: reads past the end give the byte 0 and empty strings, so every field
// gets a value even from a short input.
struct Reader {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    uint8_t byte() { return at < n ? p[at++] : 0; }
    std::string bytes(size_t len) {
        // Clamps the length to the bytes left: with n = 10 and at = 8, bytes(5) returns 2 bytes
        // and moves at to 10.
        size_t k = at < n ? std::min(len, n - at) : 0;
        std::string s(reinterpret_cast<const char*>(p + at), k);
        at += k;
        return s;
    }
    // The length byte is masked with 63, so a counted string holds 0 to 63 bytes (a length byte
    // 0xFF gives 63).
    std::string counted() { return bytes(byte() & 63u); }
    std::string rest() { return bytes(n > at ? n - at : 0); }
};

void addName(Object* dict, const char* key, const char* name) {
    Object o;
    o.initName(name);
    dict->dictAdd(key, &o);
}

void addInt(Object* dict, const char* key, int v) {
    Object o;
    o.initInt(v);
    dict->dictAdd(key, &o);
}

void addString(Object* dict, const char* key, const std::string& s) {
    Object o;
    // Built from data and size, so zero bytes inside the field stay in the string.
    o.initString(new GString(s.data(), static_cast<int>(s.size())));
    dict->dictAdd(key, &o);
}

// Decrypts the ciphertext in every way the file layer does.
void decryptAll(const unsigned char* key, int keyLength, int aes, const std::string& cipher, int refill) {
    // Decryption works in place on buf, so buf starts as a copy of the ciphertext.
    std::vector<unsigned char> buf(cipher.begin(), cipher.end());
    const int n = static_cast<int>(buf.size());

    // As a string.
    {
        Decrypt d(key, keyLength, 7, 0, aes);
        // A result outside 0..n traps, so a wrong output length shows as a crash.
        int m = d.decryptString(buf.data(), n);
        if (m < 0 || m > n) __builtin_trap();
    }
    // As a stream read in refills, with a reset halfway.
    for (int pass = 0; pass < 2; ++pass) {
        // Refilled before each pass so the second pass decrypts the ciphertext, not the first
        // pass's output.
        buf.assign(cipher.begin(), cipher.end());
        Decrypt d(key, keyLength, 1000 + pass, pass, aes);
        for (int pos = 0; pos < n;) {
            // The last chunk is flagged when it reaches n: with n = 600 and refill 256 the chunks
            // are 256, 256 and 88, the third marked last.
            int k = std::min(refill, n - pos);
            int m = d.decryptChunk(buf.data() + pos, k, pos + k >= n);
            if (m < 0 || m > k) __builtin_trap();
            pos += k;
            // Resets once, on the chunk that crosses n/2: with n = 600 and refill 256 that is the
            // chunk from 256 to 512.
            if (pass == 1 && pos >= n / 2 && pos - k < n / 2) d.reset();
        }
    }
    // Block by block.
    {
        Decrypt d(key, keyLength, 3, 1, aes);
        unsigned char out[16];
        // Full 16-byte blocks first; the following call then passes the leftover length n % 16 on
        // the first bytes.
        for (int pos = 0; pos + 16 <= n; pos += 16) d.decryptAesBlock(reinterpret_cast<const unsigned char*>(cipher.data()) + pos, out, 16);
        d.decryptAesBlock(reinterpret_cast<const unsigned char*>(cipher.data()), out, n % 16);
        for (int i = 0; i < n && i < 64; ++i) d.decryptByte(static_cast<unsigned char>(cipher[static_cast<size_t>(i)]));
    }
    // The block cipher's sizes and modes on the ciphertext.
    unsigned char chain[32] = {};
    // The chaining block is the first 32 ciphertext bytes, zero-padded when the ciphertext is
    // shorter.
    std::memcpy(chain, cipher.data(), std::min<size_t>(32, cipher.size()));
    unsigned char k32[32] = {};
    // At most 16 key bytes are copied into the 32-byte key, the rest stay zero; a negative
    // keyLength copies nothing.
    std::memcpy(k32, key, static_cast<size_t>(std::max(0, std::min(keyLength, 16))));
    for (int size : {16, 24, 32}) {
        CRijndael c;
        c.ExpandKey(k32, chain, size, size);
        // Rounds n down to whole blocks: with n = 50, sizes 16 and 24 give 48 and size 32 gives
        // 32.
        int whole = n - n % size;
        std::vector<unsigned char> out(static_cast<size_t>(n) + 1);
        for (int mode : {CRijndael::ECB, CRijndael::CBC, CRijndael::CFB}) {
            // Reset before each call so every mode and direction starts from the same chain.
            c.ResetChain();
            c.DecryptBuffer(reinterpret_cast<const unsigned char*>(cipher.data()), out.data(), whole, mode);
            c.ResetChain();
            c.EncryptBuffer(reinterpret_cast<const unsigned char*>(cipher.data()), out.data(), whole, mode);
        }
    }
}

}  // namespace

int folio_fuzz_filelayer_decrypt(const uint8_t* data, size_t size) {
    Reader r{data, size};
    uint8_t flags = r.byte();
    // Signed bytes: 0xFF reads as -1.
    int v = static_cast<int8_t>(r.byte());
    int rev = static_cast<int8_t>(r.byte());
    // Little-endian int16: the bytes 0x80 0x00 give 128, 0x00 0x80 give -32768.
    int length = static_cast<int16_t>(r.byte() | (r.byte() << 8));
    uint32_t p = 0;
    for (int i = 0; i < 4; ++i) p |= static_cast<uint32_t>(r.byte()) << (8 * i);
    int cfLength = static_cast<int8_t>(r.byte());
    int refill = r.byte();
    // Keeps the refill size in 1..256.
    if (refill == 0) refill = 256;
    std::string o = r.counted(), u = r.counted(), id = r.counted();
    std::string ownerPw = r.counted(), userPw = r.counted();
    std::string cipher = r.rest();

    Object dict;
    dict.initDict(static_cast<XRef*>(nullptr));
    addName(&dict, "Filter", "Standard");
    addInt(&dict, "V", v);
    addInt(&dict, "R", rev);
    // Bit 7 leaves /Length out of the dictionary.
    if (!(flags & 0x80)) addInt(&dict, "Length", length);
    if (flags & 0x20) {
        Object real;
        real.initReal(static_cast<double>(p));
        dict.dictAdd("P", &real);
    } else {
        addInt(&dict, "P", static_cast<int>(p));
    }
    addString(&dict, "O", o);
    addString(&dict, "U", u);
    // Method 3 writes no /CF, /StmF or /StrF, so the name table below is indexed only with 0 to 2.
    int method = flags & 3;
    if (method != 3) {
        Object cf, stdcf;
        cf.initDict(static_cast<XRef*>(nullptr));
        stdcf.initDict(static_cast<XRef*>(nullptr));
        static const char* const methods[] = {"V2", "AESV2", "None"};
        addName(&stdcf, "CFM", methods[method]);
        // -128 leaves the crypt filter /Length out.
        if (cfLength != -128) addInt(&stdcf, "Length", cfLength);
        cf.dictAdd("StdCF", &stdcf);
        dict.dictAdd("CF", &cf);
        addName(&dict, "StmF", "StdCF");
        addName(&dict, "StrF", (flags & 0x40) ? "Identity" : "StdCF");
    }
    if (flags & 0x04) {
        Object b;
        b.initBool(false);
        dict.dictAdd("EncryptMetadata", &b);
    }
    Object trailer, ids;
    // The trailer holds /ID as a one-element array made from the third counted string.
    trailer.initDict(static_cast<XRef*>(nullptr));
    ids.initArray(static_cast<XRef*>(nullptr));
    Object id0;
    id0.initString(new GString(id.data(), static_cast<int>(id.size())));
    ids.arrayAdd(&id0);
    trailer.dictAdd("ID", &ids);

    Diagnostics diag;
    std::unique_ptr<SecurityHandler> h(SecurityHandler::make(nullptr, &dict, &trailer, &diag));
    unsigned char key[16] = {};
    // Defaults used when the handler gives no key: 16 key bytes, with AES taken from the method
    // bits.
    int keyLength = 16, aes = method == 1;
    bool opened = false;
    if (h) {
        GString owner(ownerPw.data(), static_cast<int>(ownerPw.size()));
        GString user(userPw.data(), static_cast<int>(userPw.size()));
        // Bits 3 and 4 decide whether each password is passed or null.
        bool ok = h->checkEncryption((flags & 0x08) ? &owner : nullptr, (flags & 0x10) ? &user : nullptr);
        if (ok) {
            opened = true;
            keyLength = h->getFileKeyLength();
            // Traps unless the handler's key length lies in 5..16, the range the 16-byte key
            // buffer takes.
            if (keyLength < 5 || keyLength > 16) __builtin_trap();
            std::memcpy(key, h->getFileKey(), static_cast<size_t>(keyLength));
            aes = h->getAesFlag();
        }
    }
    // Without a key from the handler, the first bytes of /O serve as one.
    if (!opened) std::memcpy(key, o.data(), std::min<size_t>(16, o.size()));

    // The raw key routines with the fields as they are (any lengths).
    if (o.size() >= 32 && u.size() >= 32) {
        unsigned char fk[16];
        bool ownerOk = false;
        // Key length in bytes from /Length in bits: 128 gives 16, 40 gives 5, 136 gives 17 % 17 =
        // 0.
        int kl = (length / 8) % 17;
        Decrypt::makeFileKey(v, rev, kl, reinterpret_cast<const unsigned char*>(o.data()),
                             reinterpret_cast<const unsigned char*>(u.data()), static_cast<int>(p),
                             reinterpret_cast<const unsigned char*>(id.data()), static_cast<int>(id.size()),
                             (flags & 0x08) ? reinterpret_cast<const unsigned char*>(ownerPw.data()) : nullptr,
                             static_cast<int>(ownerPw.size()), reinterpret_cast<const unsigned char*>(userPw.data()),
                             static_cast<int>(userPw.size()), fk, !(flags & 0x04), &ownerOk);
    }
    // Runs whether or not the handler accepted a password, so the decrypt paths see every input.
    decryptAll(key, keyLength, aes, cipher, refill);
    return 0;
}
