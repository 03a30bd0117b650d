// source_bound: how large a source may be to be read whole into memory.
//
// Both readers (engine/reader and the object model of engine/filelayer)
// read a source up to this size whole at the open: one large read, then
// objects are found without a system call each.  A larger source is read
// through the file (pieces, windows, reads at an offset), so that the memory
// a job needs does not grow with the source.
#pragma once
#include <cstdint>

// Fixed ceiling of the bound: 128 MiB.
constexpr int64_t SOURCE_WHOLE_CEILING = int64_t(128) << 20;
// Floor of the bound when memory is scarce: 10 MiB.
constexpr int64_t SOURCE_WHOLE_FLOOR = int64_t(10) << 20;

// The bound in bytes: the smaller of SOURCE_WHOLE_CEILING and an eighth of
// the memory this process may use (physical memory, the address-space limit
// and the memory limit of its control group, the smallest of them), never
// below SOURCE_WHOLE_FLOOR.  Worked out once; thread-safe.
int64_t source_whole_limit();

// For tests: replaces the bound (bytes > 0), or restores the computed one
// (0).  Takes effect for sources opened afterwards.
void source_set_whole_limit(int64_t bytes);

// The memory this process may use, in bytes, as source_whole_limit counts
// it; 0 when none could be told.
int64_t source_memory_available();
