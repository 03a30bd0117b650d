// libFuzzer target: the AFM and PFM readers and the Type 1 font writer.
//
// Build and run (clang, libFuzzer, ASan + UBSan):
//
//     CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DFOLIO_FUZZ=ON
//     cmake --build build-fuzz --target fonts_metrics_fuzz
//     mkdir -p /tmp/fonts-corpus && cp fuzz/corpus/fonts_metrics/* /tmp/fonts-corpus/
//     build-fuzz/fonts_metrics_fuzz -dict=fuzz/fonts_afm.dict -max_len=4096 /tmp/fonts-corpus
//
// The ctest test fuzz_replay_fonts_metrics replays fuzz/corpus/fonts_metrics
// and fuzz/crashes/fonts_metrics.
#include <cstddef>
#include <cstdint>

#include "fuzz/fonts_metrics_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return folio_fuzz_fonts_metrics(data, size);
}
