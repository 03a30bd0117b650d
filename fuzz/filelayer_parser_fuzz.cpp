// libFuzzer target: the file layer's lexer and parser over the input bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/filelayer_parser_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return folio_fuzz_filelayer_parser(data, size);
}
