// Entry shared by the libFuzzer target and the corpus replay program: the
// input bytes are written to a file, which is opened for rewriting (with the
// owner password "o" and the user password "userpw", for encrypted inputs);
// a text stamp with macros and a filled rectangle are drawn over the first
// page, a stamp table (text and shape) over the second, and the document is
// closed, which appends the incremental update.
//
// Checked afterwards (rewrite_update_check.h): the input is still a prefix
// of the file; a close that reported failure left the file exactly as it
// was; no dictionary of the update holds a key twice; and an input that the
// object model reads without rebuilding its cross-reference is, once
// updated, still read so, with the same number of pages.  Any fault aborts.
#pragma once
#include <cstddef>
#include <cstdint>

// Always returns 0; a fault shows as a crash, an abort or a sanitizer report.
int folio_fuzz_rewrite_update(const uint8_t* data, size_t size);
