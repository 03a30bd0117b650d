// libFuzzer target: the page-range parser.
//
// Build and run (clang, libFuzzer, ASan + UBSan):
//
//     CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DFOLIO_FUZZ=ON -DFOLIO_TESTS=OFF
//     cmake --build build-fuzz --target pagelist_fuzz
//     mkdir -p /tmp/pagelist-corpus && cp fuzz/corpus/pagelist/* /tmp/pagelist-corpus/
//     build-fuzz/fuzz/pagelist_fuzz -dict=fuzz/pagelist_ranges.dict -max_len=256 -timeout=60 /tmp/pagelist-corpus
//
// The ctest test fuzz_replay_pagelist replays fuzz/corpus/pagelist and fuzz/crashes/pagelist.
#include <cstddef>
#include <cstdint>

#include "fuzz/pagelist_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return folio_fuzz_pagelist(data, size);
}
