// The desktop program's page-list parser; see pagelist.h.
#include "desktop/core/pagelist.h"

#include <climits>

namespace folio_desktop {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Worked example: for "3.5-7" from *pos 0 the digits 3 are read, the "." ends the number and ".5"
// is passed over, so the call returns 3 with *pos at the "-" (3).
int ScanPageNumber(const std::string& text, size_t* pos)
{
    size_t i = *pos;
    while (i < text.size() && !is_digit(text[i])) {
        if (text[i] == ',' || text[i] == ';') {
            *pos = i;
            return 0;
        }
        ++i;
    }
    if (i >= text.size()) {
        *pos = i;
        return 0;
    }
    // The sum is held in a long long and stops growing once it reaches INT_MAX, so one more digit
    // (at most about 21 billion) still fits before the final clamp.
    long long n = 0;
    // The number is the digits at the first digit; "." and further digits
    // after it belong to the run that is passed over.
    bool in_number = true;
    while (i < text.size() && (is_digit(text[i]) || text[i] == '.')) {
        if (text[i] == '.') in_number = false;
        else if (in_number && n < INT_MAX) n = n * 10 + (text[i] - '0');
        ++i;
    }
    *pos = i;
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

std::vector<int> ParsePageList(const std::string& text, int page_count)
{
    std::vector<int> list;
    if (page_count < 0) page_count = 0;
    auto room = [&list] { return list.size() < kPageListMaxEntries; };

    bool per = text.size() >= 4 && lower(text[0]) == 'p' && lower(text[1]) == 'e' && lower(text[2]) == 'r' &&
               text[3] == ' ';
    if (per) {
        size_t pos = 4;
        int n = ScanPageNumber(text, &pos);
        // With page_count 0 the count drops to 0 here, but the loop below never runs, so p % n is
        // never evaluated with n 0.
        if (n < 1) n = 1;
        if (n > page_count) n = page_count;
        // Example: "Per 3" with 7 pages gives 1 2 3 -1 4 5 6 -1 7 0.
        for (int p = 1; p <= page_count && room(); ++p) {
            list.push_back(p);
            if (p % n == 0 && room()) list.push_back(-1);
        }
        list.push_back(0);
        return list;
    }

    size_t pos = 0;
    int pending = 0;  // range start; 0 when none is pending
    for (;;) {
        // Example: "2-4;6" with 10 pages reads 2 and sees "-" (pending 2), reads 4 at ";" (pushes
        // 2 3 4, then -1), reads 6 at the end (pushes 6), giving 2 3 4 -1 6 0.
        int a = ScanPageNumber(text, &pos);
        if (a > page_count) a = page_count;
        bool at_end = pos >= text.size();
        if (at_end || text[pos] == ',' || text[pos] == ';') {
            if (pending >= 1) {
                // An open range such as "5-" reads 0 as its end and runs to the last page.
                int end = a == 0 ? page_count : a;
                for (int p = pending; p <= end && room(); ++p) list.push_back(p);
                pending = 0;
            } else if (a >= 1 && room()) {
                list.push_back(a);
            }
        }
        // A full list ends the parse at once, so the 0 is still appended after a cut.
        if (at_end || !room()) break;
        if (text[pos] == ',') ++pos;
        if (pos < text.size() && text[pos] == ';') {
            if (room()) list.push_back(-1);
            ++pos;
        }
        if (pos < text.size() && text[pos] == '-') {
            ++pos;
            pending = a;
        }
    }
    // A lone page such as "4" becomes 4 -1 0.
    if (list.size() == 1) list.push_back(-1);
    list.push_back(0);
    return list;
}

}  // namespace folio_desktop
