// libFuzzer target: reader open + copy of every page into an output in memory.
#include <cstddef>
#include <cstdint>

#include "fuzz/reader_copy_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return folio_fuzz_reader_copy(data, size);
}
