// Entry shared by the libFuzzer target and the corpus replay program: the
// input bytes are written to a file, which is opened as an input of the
// document class (with the owner password "o" and the user password
// "userpw", for encrypted inputs).  A text item with macros and a line item
// are drawn over page 1 (AddPage with where 1), a new page with the same
// items is inserted before page 1 (where 0), and the input is closed, which
// appends the incremental update.
//
// Checked afterwards: the input is still a prefix of the file, a close that
// reported failure left the file exactly as it was, and an input that was
// not drawn on is left untouched.  Any of these faults aborts (it is a loss
// of the user's data).
#pragma once
#include <cstddef>
#include <cstdint>

// Always returns 0; a fault shows as a crash, an abort or a sanitizer report.
int folio_fuzz_document_update(const uint8_t* data, size_t size);
