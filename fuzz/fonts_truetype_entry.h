// Entry shared by the TrueType fuzz target and its corpus replay: the input
// is font data.  The first byte chooses the face of a collection and whether
// the font is read as an embedded CJK font; the data is read, and when
// accepted, characters taken from the end of the input are shown, the
// subset is built and the font objects are written at the end of a document
// in memory.
#pragma once
#include <cstddef>
#include <cstdint>

// Always returns 0; a fault shows as an abort, a crash or a sanitizer report.
int folio_fuzz_fonts_truetype(const uint8_t* data, size_t size);
