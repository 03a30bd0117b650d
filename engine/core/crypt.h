// crypt: RC4 and the Standard security handler (revisions 2 and 3) for
// encrypted output, and the password tests of existing encrypted files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/crypt_fields.h"

struct DocContext;

void crypt_rc4_init(Rc4State* st, size_t key_length, const uint8_t* key);
void crypt_rc4(Rc4State* st, size_t n, const uint8_t* in, uint8_t* out);

// Loads the key of the object number and generation stored in the output
// record (ctx->out->key_object / key_generation) into its Rc4State.
void crypt_set_object_key(DocContext* ctx);
// Encrypts n bytes with the output record's current state (in may equal out).
void crypt_object_data(DocContext* ctx, const uint8_t* in, size_t n, uint8_t* out);
void crypt_write_encrypt_dict(DocContext* ctx);
void crypt_make_file_id(DocContext* ctx);
