// libFuzzer target: stamp macros, the box layout, line breaking, text items
// and text stamps over a text and the numbers that drive them.
#include <cstddef>
#include <cstdint>

#include "fuzz/macros_layout_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return folio_fuzz_macros_layout(data, size);
}
