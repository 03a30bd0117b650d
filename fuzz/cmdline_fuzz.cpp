// libFuzzer target: the console program's command line and runner.
#include <cstddef>
#include <cstdint>

#include "fuzz/cmdline_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return folio_fuzz_cmdline(data, size);
}
