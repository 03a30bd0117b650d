// Page-range parser under fuzzing: job_parse_page_ranges and job_scan_number
// on arbitrary texts, with the invariants of the page list checked.
#include "fuzz/pagelist_entry.h"

#include <cstdlib>
#include <string>

#include "engine/reader/pagelist.h"

namespace {

void check(bool ok)
{
    if (!ok) std::abort();
}

}  // namespace

int folio_fuzz_pagelist(const uint8_t* data, size_t size)
{
    if (size < 3) return 0;
    int page_count = data[0] | (data[1] << 8);
    if (data[2] & 1) page_count = -page_count;  // counts below 1 must be safe too
    // The text ends at the first NUL, as a C string from a command line would.
    std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    text = text.c_str();

    int* list = nullptr;
    int n = job_parse_page_ranges(text.c_str(), &list, page_count);
    if (n < 0) {
        check(list == nullptr);
    } else {
        check(list != nullptr || n == 0);
        check(n <= JOB_PAGE_LIST_MAX);
        for (int i = 0; i < n; ++i) check(list[i] == -1 || (list[i] >= 1 && list[i] <= JOB_PAGE_NUMBER_MAX));
        if (list) check(list[n] == 0);
    }
    std::free(list);

    // The scanner never moves past the end of the text.
    const char* cursor = text.c_str();
    const char* end = cursor + text.size();
    for (int steps = 0; steps < 64 && cursor < end; ++steps) {
        const char* before = cursor;
        job_scan_number(&cursor);
        check(cursor >= before && cursor <= end);
        if (cursor == before) ++cursor;  // "," or ";" stops it: step over
    }
    return 0;
}
