// pagelist: the desktop program's page-list parser.
//
// Same range-text format and list layout as the engine's parser (page
// numbers, -1 after each group, 0 after the last entry), with one
// difference: in the list form every number read is lowered to the page
// count before it is used as a page, a range start or a range end, so a
// page beyond the source becomes its last page.  "per N" is recognised in
// any case.  A list of exactly one entry gets -1 after it.
#pragma once
#include <string>
#include <vector>

namespace folio_desktop {

// Most entries a list holds: a text asking for more ends the list there.
constexpr size_t kPageListMaxEntries = 16777216;

// Parses text for a source of page_count pages.  Returns the entries
// (pages and -1 markers) followed by the terminating 0; the entry count is
// size() - 1.  Never fails: a text without numbers gives {0}; a text that
// asks for more than kPageListMaxEntries entries is cut there (the list
// still ends with 0).
std::vector<int> ParsePageList(const std::string& text, int page_count);

// Scans the next number from text at *pos: skips to a digit; returns 0
// without passing it when the end, "," or ";" comes first; else converts
// the digits (saturating at INT_MAX) and moves *pos past the run of digits
// and ".".
int ScanPageNumber(const std::string& text, size_t* pos);

}  // namespace folio_desktop
