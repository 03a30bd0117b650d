// libFuzzer target: a document of the file layer opened from the input bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/filelayer_xref_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return folio_fuzz_filelayer_xref(data, size);
}
