// libFuzzer target: the console program's command line and runner.
//
// Build and run (clang, libFuzzer, ASan + UBSan):
//
//     CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DFOLIO_FUZZ=ON -DFOLIO_TESTS=OFF
//     cmake --build build-fuzz --target cmdline_fuzz
//     mkdir -p /tmp/cmdline-corpus && cp fuzz/corpus/cmdline/* /tmp/cmdline-corpus/
//     build-fuzz/fuzz/cmdline_fuzz -dict=fuzz/cmdline_switches.dict -max_len=1024 -timeout=60 -rss_limit_mb=4096 /tmp/cmdline-corpus
//
// The ctest test fuzz_replay_cmdline replays fuzz/corpus/cmdline and fuzz/crashes/cmdline.
#include <cstddef>
#include <cstdint>

#include "fuzz/cmdline_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return folio_fuzz_cmdline(data, size);
}
