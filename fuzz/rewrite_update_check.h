// Checks shared by the fuzz entries that append an incremental update to an
// existing file (rewrite_update, document_update): the updated file read
// back through the object model, and the dictionaries of the appended bytes.
#pragma once
#include <cstddef>
#include <string>

// How a file reads through the object model (owner and user password given).
struct FuzzReadBack {
    bool ok = false;        // opened
    bool rebuilt = false;   // its cross-reference had to be rebuilt by scanning
    int pages = 0;
    int objects = 0;        // entries of its cross-reference
    bool damaged = false;   // the object model reported damage while reading it
    int bad_links = 0;      // link destinations naming no dictionary, numbered new_from or above
                            // (first 64 pages)
};
FuzzReadBack fuzz_read_back(const std::string& bytes, const char* owner_password, const char* user_password,
                            int new_from = 0);

// True when bytes[from..] hold a dictionary with a key twice, or an object
// that follows "endobj" with nothing between; *what then says which.
// Strings, comments and stream data are passed over.
bool fuzz_update_fault(const std::string& bytes, size_t from, std::string* what);

// Aborts with a message naming the target when the update of `before` into
// `after` (closed with result `closed`) is not readable as it must be: the
// original bytes lost, bytes left behind by a failed update, an update the
// object model cannot read without rebuilding (when the original could be
// read so), a page count that is not `before`'s plus `added_pages` (when
// `engine_pages`, the engine reader's own count, is -1 or the same as the
// object model's, and the object model reported no damage in the source), a
// link of the update that names no page, or the faults of
// fuzz_update_fault that the source does not have itself.  A source whose
// own last section reads only by rebuilding once the update's bytes follow
// it (a damaged trailer) is checked for its bytes only.
void fuzz_check_update(const char* target, const std::string& before, const std::string& after, int closed,
                       bool changed, int added_pages, int engine_pages, const char* owner_password,
                       const char* user_password);
