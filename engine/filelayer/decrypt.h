// Decrypt: decryption of the strings and streams of an encrypted source
// (Standard security handler: RC4 with 40- to 128-bit keys, AES-128 in CBC
// mode), and the static routines that derive the file key from the owner or
// the user password.
//
// One Decrypt serves one string or one stream of one object: it is built
// with the file key and the object's number and generation, and keeps the
// RC4 keystream or the AES block chain of that object.
//
// Calling contract (stream side):
//   - RC4 (isAes() == 0): run every byte read from the file through
//     decryptByte(), or a whole buffer through decryptBytes(); reset() starts
//     the keystream again at the first byte of the stream.
//   - AES (isAes() == 1): the first 16 bytes of the stream are the
//     initialisation vector.  Either hand the data over in 16-byte blocks to
//     decryptAesBlock() (it returns 0 for the initialisation block, which
//     yields no output, and 1 when out holds 16 decrypted bytes), or hand
//     each buffer refill to decryptChunk(), which works in place, drops the
//     initialisation block and, on the last chunk of the stream, strips a
//     valid PKCS #5 pad.  Every chunk but the last must be a multiple of 16
//     bytes long; bytes after the last whole block of a chunk are delivered
//     as read.  reset() makes the next block the initialisation vector again.
//   - decryptChunk() also serves RC4 (then the length never changes).
// Calling contract (string side): a new Decrypt per string, then
// decryptString() in place; it returns the new length (RC4: unchanged; AES:
// initialisation vector dropped, valid pad stripped, never longer than the
// input, nothing read or written outside the n bytes given).
//
// Ownership: a Decrypt owns its cipher state; nothing is allocated.
// Failure values: decryptAesBlock() 0 when nothing was written; the key
// routines false when the password does not open the file or the parameters
// are unusable (key length outside 1..16, O or U missing).
#pragma once
#include <cstdint>

#include "engine/core/crypt_fields.h"
#include "engine/filelayer/rijndael.h"

// RC4 routines of this module (the cipher of the writer's encryption).
void rc4InitKey(const unsigned char* key, int keyLength, Rc4State* state);
unsigned char rc4DecryptByte(Rc4State* state, unsigned char c);

class Decrypt {
public:
    // fileKey holds keyLength bytes (cut to 0..16).  aes: 1 for AES-128
    // (the object key then also hashes "sAlT"), 0 for RC4.
    Decrypt(const unsigned char* fileKey, int keyLength, int objNum, int objGen, int aes);
    ~Decrypt();
    Decrypt(const Decrypt&) = delete;
    Decrypt& operator=(const Decrypt&) = delete;

    // Starts the keystream (RC4) or the block chain (AES) of the object again.
    void reset();

    int isAes() const { return aesFlag; }

    // RC4: one byte.
    unsigned char decryptByte(unsigned char c);
    // RC4: n bytes in place.
    void decryptBytes(unsigned char* buf, int n);

    // AES: one block of n = 16 bytes (in may equal out).  Returns 1 when out
    // holds 16 decrypted bytes, 0 when nothing was written: n is not 16, or
    // the block was the initialisation vector.
    int decryptAesBlock(const unsigned char* in, unsigned char* out, int n);

    // Both modes: decrypts n bytes of a stream in place and returns how many
    // bytes of plain data now start at buf (see the contract above).  last:
    // this chunk ends the stream's data.
    int decryptChunk(unsigned char* buf, int n, bool last);

    // Both modes: decrypts a whole string in place (starting the keystream or
    // chain afresh) and returns its new length, 0..n.
    int decryptString(unsigned char* s, int n);

    // Number of valid PKCS #5 pad bytes at the end of the n decrypted bytes at
    // buf (1..16), or 0 when the last byte does not describe a valid pad.
    static int aesPadLength(const unsigned char* buf, int n);

    // File key from the passwords (owner password first when one is given,
    // even an empty one; then the user password, null meaning the empty
    // one).  ownerKey and userKey are the 32 bytes of /O and /U; the file ID
    // is hashed whole, of any length.  keyLength is in bytes (1..16).
    // fileKey receives keyLength bytes.  Passwords are byte strings with a
    // length (they may hold NUL bytes); at most 32 bytes of each are used.
    static bool makeFileKey(int encVersion, int encRevision, int keyLength,
                            const unsigned char* ownerKey, const unsigned char* userKey,
                            int permissions, const unsigned char* fileID, int fileIDLength,
                            const unsigned char* ownerPassword, int ownerPasswordLength,
                            const unsigned char* userPassword, int userPasswordLength,
                            unsigned char* fileKey, bool encryptMetadata, bool* ownerPasswordOk);
    // File key from the user password alone (null: the empty password),
    // checked against /U.
    static bool makeFileKey2(int encVersion, int encRevision, int keyLength,
                             const unsigned char* ownerKey, const unsigned char* userKey,
                             int permissions, const unsigned char* fileID, int fileIDLength,
                             const unsigned char* userPassword, int userPasswordLength,
                             unsigned char* fileKey, bool encryptMetadata);

private:
    int objKeyLength;
    unsigned char objKey[21];
    Rc4State rc4;
    int aesFlag;
    int ivTaken;  // AES: the initialisation block of the current chain was taken
    CRijndael cipher;
};
