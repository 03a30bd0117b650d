// libFuzzer target: the page-range parser.
#include <cstddef>
#include <cstdint>

#include "fuzz/pagelist_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return folio_fuzz_pagelist(data, size);
}
