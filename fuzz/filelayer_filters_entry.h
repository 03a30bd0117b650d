// Entry shared by the libFuzzer target and the corpus replay program: the
// filter chain of the file layer.  Input layout:
//   byte 0      number of filters (low 2 bits + 1)
//   bytes 1..3  one filter each (index into the filter names, modulo)
//   byte 4      predictor (1, 2, 10..15 or anything)
//   byte 5      columns, byte 6 colours, byte 7 bits per component,
//   byte 8      EarlyChange
//   the rest    the encoded data
// The chain is read whole, reset and read again partly, and read through an
// ImageStream.
#pragma once
#include <cstddef>
#include <cstdint>

// Always returns 0; a fault shows as a crash or a sanitizer report.
int folio_fuzz_filelayer_filters(const uint8_t* data, size_t size);
