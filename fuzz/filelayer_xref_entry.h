// Entry shared by the libFuzzer target and the corpus replay program: opens
// the input bytes as a document of the file layer (header search, the
// cross-reference with its chains and the rebuild, the catalog and page
// tree), then fetches every object and reads every stream.
#pragma once
#include <cstddef>
#include <cstdint>

// Always returns 0; a fault shows as a crash or a sanitizer report.
int folio_fuzz_filelayer_xref(const uint8_t* data, size_t size);
