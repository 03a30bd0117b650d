// Placeholder until output encryption lands: no encryption.
#include "engine/core/crypt.h"
#include "engine/core/doc.h"

void crypt_rc4_init(Rc4State*, size_t, const uint8_t*) {}
void crypt_rc4(Rc4State*, size_t, const uint8_t*, uint8_t*) {}
void crypt_set_object_key(DocContext*) {}
void crypt_object_data(DocContext*, const uint8_t* in, size_t n, uint8_t* out) {
    if (in != out) for (size_t i = 0; i < n; ++i) out[i] = in[i];
}
void crypt_write_encrypt_dict(DocContext*) {}
void crypt_make_file_id(DocContext*) {}
