// Entry shared by the font-metrics fuzz target and its corpus replay: the
// first byte chooses the reader (bit 0 clear: AFM with the winansi encoding,
// set: PFM), the rest is the file.  A font read from it is added to a
// document in memory and written at its end, so that the names and values it
// carries go through the font writers too.  With bit 1 of the first byte set
// the same file is also the font's Type 1 outline, embedded at the end.
#pragma once
#include <cstddef>
#include <cstdint>

// Always returns 0; a fault shows as an abort, a crash or a sanitizer report.
int folio_fuzz_fonts_metrics(const uint8_t* data, size_t size);
