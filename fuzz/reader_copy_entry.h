// Entry shared by the libFuzzer target and the corpus replay program: opens a
// source from the input bytes, copies every page into an in-memory output,
// closes everything.
#pragma once
#include <cstddef>
#include <cstdint>

// Always returns 0; a fault shows as a crash or a sanitizer report.
int folio_fuzz_reader_copy(const uint8_t* data, size_t size);
