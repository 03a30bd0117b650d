// Entry shared by the libFuzzer target and the corpus replay program: opens
// the input bytes as a source of the document class's object model (also
// with the password "userpw", for encrypted inputs), builds and ends its
// source mirror, and copies every page into one engine output held in
// memory, which is then completed.
#pragma once
#include <cstddef>
#include <cstdint>

// Always returns 0; a fault shows as a crash or a sanitizer report.
int folio_fuzz_document_import(const uint8_t* data, size_t size);
