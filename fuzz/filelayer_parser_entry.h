// Entry shared by the libFuzzer target and the corpus replay program: the
// input bytes are PDF object text; the parser reads objects from them until
// the end of the data (the lexer's strings, names, numbers and the parser's
// arrays, dictionaries and streams), and each object is copied and walked.
#pragma once
#include <cstddef>
#include <cstdint>

// Always returns 0; a fault shows as a crash or a sanitizer report.
int folio_fuzz_filelayer_parser(const uint8_t* data, size_t size);
