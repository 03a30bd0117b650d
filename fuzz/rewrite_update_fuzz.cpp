// libFuzzer target: the input opened for rewriting, drawn on, and closed with
// an incremental update; the original bytes must stay a prefix of the file.
#include <cstddef>
#include <cstdint>

#include "fuzz/rewrite_update_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return folio_fuzz_rewrite_update(data, size);
}
