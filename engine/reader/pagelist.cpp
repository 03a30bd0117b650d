// pagelist: page-range text to page list (see pagelist.h).
#include "engine/reader/pagelist.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kInitialCapacity = 100;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Compares the first four characters against "per " without regard to case. The loop stops at the
// first mismatch, so it never reads past a shorter text's NUL.
bool starts_with_per(const char* text)
{
    static const char kPer[] = "per ";
    for (int i = 0; i < 4; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kPer[i]) return false;
    }
    return true;
}

// A page list under construction: appends grow the array and keep it
// zero-filled past the last entry.
class ListBuilder {
public:
    ListBuilder()
    {
        list_ = static_cast<int*>(std::calloc(kInitialCapacity, sizeof(int)));
        capacity_ = list_ ? kInitialCapacity : 0;
    }
    ~ListBuilder() { std::free(list_); }
    ListBuilder(const ListBuilder&) = delete;
    ListBuilder& operator=(const ListBuilder&) = delete;

    bool ok() const { return list_ != nullptr && !failed_; }
    int count() const { return count_; }

    void append(int value)
    {
        if (!ok()) return;
        // One cell always stays free for the terminating 0.
        if (count_ + 1 >= JOB_PAGE_LIST_MAX) { failed_ = true; return; }
        // Grows only when count_+1 has reached capacity_; afterwards the test below catches a
        // failed growth.
        job_grow_int_list(count_ + 1, &capacity_, &list_);
        if (count_ + 1 >= capacity_) { failed_ = true; return; }
        list_[count_++] = value;
    }

    // Hands the list over; -1 and null after any failure.
    int release(int** out)
    {
        if (!ok()) {
            *out = nullptr;
            return -1;
        }
        *out = list_;
        list_ = nullptr;
        return count_;
    }

private:
    int* list_ = nullptr;
    int capacity_ = 0;
    int count_ = 0;
    bool failed_ = false;
};

}  // namespace

// Returns 0 without changing anything when index already fits. Otherwise capacity doubles until it
// exceeds index, for example capacity 100 and index 100 give 200. The new cells are zero-filled,
// and capacities beyond 2^30 are refused.
int job_grow_int_list(int index, int* capacity, int** array)
{
    if (!capacity || !array || index < *capacity) return 0;
    int old_capacity = *capacity;
    if (old_capacity < 1) old_capacity = 1;
    if (old_capacity > (1 << 29)) return 0;
    int new_capacity = old_capacity * 2;
    while (new_capacity <= index) {
        if (new_capacity > (1 << 29)) return 0;
        new_capacity *= 2;
    }
    int* grown = static_cast<int*>(std::realloc(*array, static_cast<size_t>(new_capacity) * sizeof(int)));
    if (!grown) return 0;
    std::memset(grown + *capacity, 0, static_cast<size_t>(new_capacity - *capacity) * sizeof(int));
    *array = grown;
    *capacity = new_capacity;
    return 1;
}

int job_scan_number(const char** cursor)
{
    const char* p = *cursor;
    // A comma or semicolon before any digit stops the scan there without consuming it and gives 0.
    // This lets the caller see an empty item or the open end of a range.
    while (*p && !is_digit(*p)) {
        if (*p == ',' || *p == ';') {
            *cursor = p;
            return 0;
        }
        ++p;
    }
    if (!*p) {
        *cursor = p;
        return 0;
    }
    long value = 0;
    const char* q = p;
    while (is_digit(*q)) {
        // Accumulation stops once the value passes the maximum, and the result is clamped to
        // JOB_PAGE_NUMBER_MAX.
        if (value <= JOB_PAGE_NUMBER_MAX) value = value * 10 + (*q - '0');
        ++q;
    }
    // Digits and "." after the number belong to it ("3.5" reads as 3).
    while (is_digit(*q) || *q == '.') ++q;
    *cursor = q;
    return value > JOB_PAGE_NUMBER_MAX ? JOB_PAGE_NUMBER_MAX : static_cast<int>(value);
}

int job_parse_page_ranges(const char* text, int** out, int page_count)
{
    if (!out) return -1;
    *out = nullptr;
    ListBuilder list;
    if (!text) text = "";

    // "per N" splits all pages into groups of N: "per 2" with 5 pages gives 1 2 -1 3 4 -1 5. N is
    // clamped to 1..page_count.
    if (starts_with_per(text)) {
        const char* p = text + 4;
        int n = job_scan_number(&p);
        if (n > page_count) n = page_count;
        if (n < 1) n = 1;
        for (int page = 1; page <= page_count && list.ok(); ++page) {
            list.append(page);
            if (page % n == 0) list.append(-1);
        }
        return list.release(out);
    }

    // Commas separate items, semicolons also end a group (-1), and "a-" with nothing after it runs
    // to page_count. For example, "1-3;5,7-" with 9 pages gives 1 2 3 -1 5 7 8 9. A range whose
    // end is below its start adds nothing.
    const char* p = text;
    int range_start = 0;
    while (list.ok()) {
        int a = job_scan_number(&p);
        if (*p == ',' || *p == ';' || *p == '\0') {
            if (range_start >= 1) {
                int end = a == 0 ? page_count : a;
                for (int page = range_start; page <= end && list.ok(); ++page) list.append(page);
                range_start = 0;
            } else if (a >= 1) {
                list.append(a);
            }
        }
        if (*p == '\0') break;
        if (*p == ',') ++p;
        if (*p == ';') {
            list.append(-1);
            ++p;
        }
        if (*p == '-') {
            ++p;
            range_start = a;
        }
    }
    // A list of exactly one entry gets a closing -1, so "4" gives 4 -1.
    if (list.ok() && list.count() == 1) list.append(-1);
    return list.release(out);
}
