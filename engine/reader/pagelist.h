// pagelist: turns a page-range text into a page list.
//
// A range text is either "per N" (groups of N pages, every page in order) or
// a list of items "a", "a-b" and "a-" (open: up to the last page) separated by
// "," (same output file) and ";" (next output file).  The page list holds the
// page numbers (1-based) in output order, -1 after each group that ";" (or a
// full group of N) ended, and 0 after the last entry; the array is kept
// zero-filled beyond its entries.
//
// Ownership: the page list comes from the process heap (malloc); the caller
// frees it with free().  Failure value: -1 with a null list when memory runs
// out or the text asks for more entries than JOB_PAGE_LIST_MAX.
#pragma once

// Largest page number read from a text (larger numbers are cut to it) and
// largest number of entries a list may hold; a text beyond it is refused.
constexpr int JOB_PAGE_NUMBER_MAX = 8388607;
constexpr int JOB_PAGE_LIST_MAX = 16777216;

// Parses text for a source of page_count pages.  Returns the number of entries
// (page numbers and -1 markers, without the final 0) and stores the list in
// *out; -1 and *out = null on failure.  A null text gives an empty list.
int job_parse_page_ranges(const char* text, int** out, int page_count);

// Skips to the next digit and converts the number there, moving *cursor past
// its run of digits and "."; returns 0 without passing it when the end of the
// text, "," or ";" comes first.
int job_scan_number(const char** cursor);

// Doubles *capacity (and *array, zero-filling the new half) when index has
// reached it.  1 when the array grew; 0 when index was below the capacity or
// the allocation failed (the array is then unchanged).
int job_grow_int_list(int index, int* capacity, int** array);
