// libFuzzer target: the TrueType table readers, collection faces, the CJK
// subset builder and the TrueType font writers.
//
// Build and run (clang, libFuzzer, ASan + UBSan):
//
//     CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DFOLIO_FUZZ=ON
//     cmake --build build-fuzz --target fonts_truetype_fuzz
//     mkdir -p /tmp/ttf-corpus && cp fuzz/corpus/fonts_truetype/* /tmp/ttf-corpus/
//     build-fuzz/fonts_truetype_fuzz -max_len=8192 /tmp/ttf-corpus
//
// The ctest test fuzz_replay_fonts_truetype replays fuzz/corpus/fonts_truetype
// and fuzz/crashes/fonts_truetype.
#include <cstddef>
#include <cstdint>

#include "fuzz/fonts_truetype_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return folio_fuzz_fonts_truetype(data, size);
}
