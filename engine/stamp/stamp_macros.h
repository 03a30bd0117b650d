// stamp_macros: the two-character macros of stamp texts and text items.
//
// A stamp text such as "Page \p of \c, \d" is expanded each time it is
// drawn: time and date from the local clock, the current page number and
// the page count, Bates numbers, the document's Title, Author and Subject,
// and the name and folder of the document's file.  The expansion grows as
// needed; it is never cut.
//
// Values read from the document:
//  - current page number: the number of an existing page open for drawing
//    (the insertion position the document class sets, or the overlay page
//    of a file opened for rewriting), else the number of the page being
//    built (the last one);
//  - page count: the source's pages plus the pages begun in this document;
//  - info.title, info.author, info.subject (unset: the macro stays);
//  - file_name: the document's file; "/" separates folders.
//
// Ownership: the caller owns text and out.  Failure values:
// stamp_expand_macros returns 0 (out left empty) for a bad document or a null
// text, else 1; the expansion itself never fails.  stamp_expand_bates returns
// 1 when it wrote the number, 0 when it changed nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct DocContext;

// Local date and time as the macros read them.
struct StampLocalTime {
    int year;     // e.g. 2024
    int month;    // 1..12
    int day;      // 1..31
    int hour;     // 0..23
    int minute;   // 0..59
    int second;   // 0..60
};

// The clock the macros read.  The default reads the computer's local time
// (localtime_r).  Tests install a fixed clock; null restores the default.
// The hook is process-wide; install it before drawing starts.
using StampClockFn = void (*)(StampLocalTime* now);
void stamp_set_clock(StampClockFn clock);
// Reads the clock in force into *now (nothing for null).
void stamp_read_clock(StampLocalTime* now);

// Expands every macro of text into out, which is cleared first:
//   \t time hh:mm:ss           \d date mm-dd-yyyy       \D date dd-mm-yyyy
//   \p current page number      \P page with offset (\P+N, \P-N, \PW+N,
//                               \PW-N zero-padded to W digits, \PN = p + N)
//   \c page count               \T \A \S Title, Author, Subject
//   \\ one backslash            \n line feed            \h "1"   \H "XXX"
//   \f file name after the last "/"   \F the folder before it
//   \b[0001] Bates number from the current page, \B[..] from the page count
// Any other pair, and a backslash that ends the text, stays as it is.
int stamp_expand_macros(DocContext* ctx, const char* text, std::string& out);

// Expands the Bates macro whose backslash is at text[*index] with number n:
// the byte after \b or \B is passed over, the bracket text runs to the next
// delimiter (end, blank, tab, LF, FF, CR, "/", "[", "]", "<", ">"); when that
// delimiter is "]" the value max(1, bracket value) + n - 1 is appended to out,
// zero-padded to the bracket text's length, *index moves past the "]" and 1
// is returned.  Otherwise nothing changes and 0 is returned.
int stamp_expand_bates(const char* text, std::string& out, size_t* index, long long number);

// The current page number and page count the macros use (0 for a bad
// document).
int32_t stamp_current_page(const DocContext* ctx);
int32_t stamp_page_count(const DocContext* ctx);
