// libFuzzer target: the input opened through the document class, drawn on,
// given a new page and closed with an incremental update; the original bytes
// must stay a prefix of the file.
#include <cstddef>
#include <cstdint>

#include "fuzz/document_update_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return folio_fuzz_document_update(data, size);
}
