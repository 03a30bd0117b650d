// Entries shared by the libFuzzer targets and the corpus replay programs of
// the image readers: the input is the whole image file, read from memory
// (a memory file named through /proc/self/fd).  Each opens the file into an
// in-memory document, places it on a page and closes the document.
#pragma once
#include <cstddef>
#include <cstdint>

// Always return 0; a fault shows as a crash or a sanitizer report.
int folio_fuzz_image_png(const uint8_t* data, size_t size);
int folio_fuzz_image_gif(const uint8_t* data, size_t size);
int folio_fuzz_image_tiff(const uint8_t* data, size_t size);
int folio_fuzz_image_jpeg(const uint8_t* data, size_t size);
// Raw CCITT: bytes 0..1 width, 2..3 height, 4 K (signed) and flags, the rest data.
int folio_fuzz_image_ccitt(const uint8_t* data, size_t size);
