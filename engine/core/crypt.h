// crypt: RC4 and the Standard security handler (revisions 2 and 3) for
// encrypted output, and the password tests of existing encrypted files.
//
// All state lives in the document's CryptFields and its output record.
// Nothing here allocates.  Failure values: crypt_enable returns -1 when it
// refuses; the password tests return 0 for a password that does not open the
// file; every other routine has no failure.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/crypt_fields.h"

struct DocContext;

void crypt_rc4_init(Rc4State* st, size_t key_length, const uint8_t* key);
void crypt_rc4(Rc4State* st, size_t n, const uint8_t* in, uint8_t* out);

// Output side.
void crypt_compute_file_key(DocContext* ctx, const uint8_t* password);
void crypt_compute_o(DocContext* ctx);
void crypt_compute_u_r2(DocContext* ctx);
void crypt_compute_u_r3(DocContext* ctx);
// Loads the key of the object number and generation stored in the output
// record (ctx->out->key_object / key_generation) into its Rc4State.
void crypt_set_object_key(DocContext* ctx);
// Stores (number base + id, generation) in the output record and loads its key.
void crypt_load_object_key(DocContext* ctx, int32_t id, int32_t generation);
// Encrypts n bytes with the output record's current state (in may equal out).
void crypt_object_data(DocContext* ctx, const uint8_t* in, size_t n, uint8_t* out);
void crypt_write_encrypt_dict(DocContext* ctx);
// Makes the file ID once (from random bytes, the time, the file name and the
// information texts); a made file ID is never replaced.
void crypt_make_file_id(DocContext* ctx);
// Turns output encryption on (on != 0) or off.  Returns 1 when encryption is
// on, 0 when it is off, -1 when refused (nothing changed): a bad context, a
// key length other than 5 or 16, an extended source, or objects already
// written (they would stay in clear, or encrypted without /Encrypt).
// With compression level 0 the streams are encrypted uncompressed.
int crypt_enable(DocContext* ctx, int on, int32_t permissions, int32_t key_length,
                 const char* owner_password, const char* user_password);
// Wipes the passwords and keys and resets the fields (document clean-up).
void crypt_cleanup(DocContext* ctx);

// Reader side: the context's O, U, P, key length, revision, file ID and
// password fields are filled from a source's /Encrypt dictionary and trailer.
int crypt_check_user_password(DocContext* ctx);
void crypt_recover_user_password(DocContext* ctx, uint8_t out[32]);
int crypt_check_owner_password(DocContext* ctx);
// 1 when the user or the owner password field opens the file (the file key
// field then holds the file key), else 0.
int crypt_check_password(DocContext* ctx);
