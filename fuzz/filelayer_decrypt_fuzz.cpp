// libFuzzer target: Standard security handler and decryption of the file
// layer (input layout in filelayer_decrypt_entry.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/filelayer_decrypt_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return folio_fuzz_filelayer_decrypt(data, size);
}
