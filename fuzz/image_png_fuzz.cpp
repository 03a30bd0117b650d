// libFuzzer target: the png image reader on a file made of the input bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/image_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return folio_fuzz_image_png(data, size);
}
