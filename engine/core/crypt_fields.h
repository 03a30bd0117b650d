// crypt_fields: the encryption fields of a document and the RC4 state record.
// Defined here so that the document record can embed them; the operations are
// in crypt.h.
#pragma once
#include <cstdint>

// One RC4 cipher state.  Entries are kept in 32-bit words (0..255 each) so the
// cipher loop works on whole words.
struct Rc4State {
    uint32_t x;
    uint32_t y;
    uint32_t s[256];
};

struct CryptFields {
    int32_t encrypt;           // 1 while the output is encrypted
    int32_t encrypt_id;        // id of the /Encrypt object once written
    uint8_t owner_pw[32];      // NUL-terminated when shorter than 32
    uint8_t user_pw[32];
    int32_t p;                 // /P, default -4
    int32_t key_length;        // bytes: 5 (revision 2) or 16 (revision 3)
    int32_t revision;          // 2 or 3 (a source: its /R); 0 = take it from the key length
    uint8_t o[32];
    uint8_t u[32];
    uint8_t file_key[16];
    uint8_t file_id[16];       // first /ID element; all zero until made
    int32_t file_id_made;      // 1 once file_id was computed
    uint8_t file_id2[16];      // second /ID element of a source
    // A source's whole first /ID element when it is not 16 bytes long: the
    // password tests hash all of it (file_id_length bytes of file_id_long;
    // 0 = the 16 bytes of file_id).
    uint8_t file_id_long[128];
    int32_t file_id_length;
    int32_t stream_cipher;     // 1 while an uncompressed stream of an encrypted
                               // output is open: out_write encrypts every byte
};
