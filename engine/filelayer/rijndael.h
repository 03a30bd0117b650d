// CRijndael: the Rijndael block cipher with keys and blocks of 16, 24 or 32
// bytes.  With a 16-byte block it is AES (FIPS-197); the sources use only a
// 16-byte key, a 16-byte block and CBC decryption.
//
// The lookup tables are constants computed at compile time, shared by all
// threads; a CRijndael object holds only its round keys and chain, and is
// used by one thread at a time.
//
// Ownership: nothing is allocated.  Failure values: ExpandKey with a null key
// or a size other than 16, 24 or 32 leaves the cipher without a key, and the
// buffer and block operations then write nothing.
#pragma once
#include <cstdint>

class CRijndael {
public:
    enum { ECB = 0, CBC = 1, CFB = 2 };
    enum { MAX_BLOCK_SIZE = 32, MAX_ROUNDS = 14 };

    CRijndael();
    virtual ~CRijndael();

    // Expands key (keylength bytes) and takes chain (blockSize bytes; null
    // means a zero chain) as the initial and current chain block.
    void ExpandKey(const unsigned char* key, const unsigned char* chain, int keylength, int blockSize);
    // The current chain becomes the initial chain again.
    void ResetChain();
    bool IsKeySet() const { return keySet != 0; }
    int GetBlockSize() const { return blockSize; }

    // Decrypts n bytes (a non-zero multiple of the block size; else nothing
    // happens).  mode CBC: out = D(in) ^ chain, chain = in; CFB: out =
    // E(chain) ^ in, chain = in; any other: ECB.  in may equal out.
    void DecryptBuffer(const unsigned char* in, unsigned char* out, int n, int mode);
    // The encrypting direction of the same modes (used to make test data).
    void EncryptBuffer(const unsigned char* in, unsigned char* out, int n, int mode);

    // Blocks of 16 bytes are decrypted with the processor's AES instructions
    // where it has them (the default); off, the table code is used.  Returns
    // whether the processor has them.  For tests that compare both.
    static bool UseProcessorInstructions(bool on);

    // One block with a 16-byte block size (any key size).
    void EncryptBlock128(const unsigned char* in, unsigned char* result);
    void DecryptBlock128(const unsigned char* in, unsigned char* result);
    // One block of the block size given to ExpandKey.
    void EncryptAnyBlock(const unsigned char* in, unsigned char* result);
    void DecryptAnyBlock(const unsigned char* in, unsigned char* result);
    // buff ^= current chain (block-size bytes).
    void XorWithChain(unsigned char* buff);

private:
    void encryptGeneric(const unsigned char* in, unsigned char* result);
    void decryptGeneric(const unsigned char* in, unsigned char* result);

    unsigned char keySet;
    uint32_t Ke[MAX_ROUNDS + 1][8];  // encryption round keys
    uint32_t Kd[MAX_ROUNDS + 1][8];  // round keys of the inverse cipher
    unsigned char KdBytes[(MAX_ROUNDS + 1) * 16];  // the same for 16-byte blocks, as bytes
    int keyLength;
    int blockSize;
    int rounds;
    unsigned char chain0[MAX_BLOCK_SIZE];
    unsigned char chain[MAX_BLOCK_SIZE];
    uint32_t tk[8];
    uint32_t a[8];
    uint32_t t[8];
};
