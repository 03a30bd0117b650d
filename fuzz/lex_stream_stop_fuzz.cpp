// libFuzzer target: the search for where stream data stops, read in windows
// of random sizes, against the search over the whole bytes.
//
// Build and run (clang, libFuzzer, ASan + UBSan):
//
//     CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DFOLIO_FUZZ=ON
//     cmake --build build-fuzz --target lex_stream_stop_fuzz
//     mkdir -p /tmp/stop-corpus && cp fuzz/corpus/lex_stream_stop/* /tmp/stop-corpus/
//     build-fuzz/tests/lex_stream_stop_fuzz -dict=fuzz/lex_stream_stop.dict -max_len=4096 /tmp/stop-corpus
//
// The ctest test fuzz_replay_lex_stream_stop replays fuzz/corpus/lex_stream_stop
// and fuzz/crashes/lex_stream_stop.
#include <cstddef>
#include <cstdint>

#include "fuzz/lex_stream_stop_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return folio_fuzz_lex_stream_stop(data, size);
}
