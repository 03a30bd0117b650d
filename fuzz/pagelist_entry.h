// Entry shared by the page-range fuzz target and its corpus replay: the first
// three bytes give a page count (0 to 65535 pages and a flag), the rest is a
// range text.  The page list that comes back is checked; a broken list aborts.
#pragma once
#include <cstddef>
#include <cstdint>

// Always returns 0; a fault shows as an abort, a crash or a sanitizer report.
int folio_fuzz_pagelist(const uint8_t* data, size_t size);
