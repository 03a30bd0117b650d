// Entry shared by the command-line fuzz target and its corpus replay: the
// input bytes become an argument vector (one argument per line) that runs
// through the console program's runner in a private temporary folder holding
// small fixture PDFs.  Inputs that could reach outside that folder (absolute
// paths, "..", the default log beside the program) are not run.
#pragma once
#include <cstddef>
#include <cstdint>

// Always returns 0; a fault shows as a crash or a sanitizer report.
int folio_fuzz_cmdline(const uint8_t* data, size_t size);
