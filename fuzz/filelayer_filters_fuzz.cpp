// libFuzzer target: the file layer's filter chain with predictors.
#include <cstddef>
#include <cstdint>

#include "fuzz/filelayer_filters_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return folio_fuzz_filelayer_filters(data, size);
}
