// libFuzzer target: a source opened through the object model and every page
// copied into an output in memory.
#include <cstddef>
#include <cstdint>

#include "fuzz/document_import_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return folio_fuzz_document_import(data, size);
}
