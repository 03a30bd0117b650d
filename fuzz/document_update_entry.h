// Entry shared by the libFuzzer target and the corpus replay program: the
// input bytes are written to a file, which is opened as an input of the
// document class (with the owner password "o" and the user password
// "userpw", for encrypted inputs).  A text item with macros and a line item
// are drawn over page 1 (AddPage with where 1), a new page with the same
// items is inserted before page 1 (where 0), and the input is closed, which
// appends the incremental update.
//
// Checked afterwards (rewrite_update_check.h): the input is still a prefix
// of the file; a close that reported failure, or an input that was not drawn
// on, left the file exactly as it was; no dictionary of the update holds a
// key twice; and an input that the object model reads without rebuilding
// its cross-reference is, once updated, still read so, with one page more
// when the insertion was made.  Any fault aborts.
#pragma once
#include <cstddef>
#include <cstdint>

// Always returns 0; a fault shows as a crash, an abort or a sanitizer report.
int folio_fuzz_document_update(const uint8_t* data, size_t size);
