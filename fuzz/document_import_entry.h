// Entry shared by the libFuzzer target and the corpus replay program: writes
// the input bytes into a memory file (memfd) and opens it by its
// /proc/self/fd name as a source of the document class's object model, as
// the desktop program opens a file (also with the password "userpw", for
// encrypted inputs), so that stream data is read from a file descriptor as
// it is from a real source.  The source mirror is built and ended; then,
// within the same open, every page is copied into an output of its own (a
// split), all pages again in reverse order into one output (a merge) and
// the first two once more into that merge; the outputs are held in memory
// and completed.
//
// A quarter of the inputs (chosen by a hash of their bytes, see
// folio_fuzz_document_import_in_pieces) are opened with the whole-read bound
// lowered below their size: the object model then reads the source through
// its file, and page import copies its large stream data (64 KiB and more)
// from file to file in chunks, decrypted on the way, as it does for a source
// too large to be read whole.
//
// A page's verdict (copied or not) must not depend on what was copied
// before it in the same open: the fuzz entry aborts, naming the page and
// both verdicts on standard error, when the split and the merge disagree.
#pragma once
#include <cstddef>
#include <cstdint>

// What one open of an input gave.
struct DocumentImportRun {
    int opened = 0;           // 1 when the source opened
    bool encrypted = false;   // the source opened is encrypted
    int pages = 0;            // pages copied in each order (at most 64)
    int split_copied = 0;     // pages the split copied
    int merge_copied = 0;     // pages the reversed merge copied
    int differences = 0;      // pages whose verdicts differ between orders
    int first_difference = 0; // the lowest such page (0: none)
    bool split_verdict_of_first = false;  // the split's verdict of that page
    bool pieces = false;      // the source was read through its file (the bound lowered)
    // Streams whose data was copied from the source file in chunks, over
    // all the copies of the run.
    long long streams_copied_from_file = 0;
};

// True for the inputs the entry reads in pieces: those whose 32-bit FNV-1a
// hash is a multiple of 4.
bool folio_fuzz_document_import_in_pieces(const uint8_t* data, size_t size);

// Runs the input once with `password` (null: none) and fills `run`; with
// `pieces` the whole-read bound is lowered below the input's size for the
// run (and restored after it).  The merge is written to the file
// `merged_path` when one is given (in memory otherwise).  A memory file
// that cannot be made leaves run->opened 0.
void folio_fuzz_document_import_run(const uint8_t* data, size_t size, const char* password,
                                    const char* merged_path, DocumentImportRun* run, bool pieces = false);

// Runs the input without a password and, unless it opened so and is not
// encrypted (the password then plays no part), with "userpw"; in pieces
// when folio_fuzz_document_import_in_pieces says so.  Aborts when a page's
// verdict depends on the order of the copies; else returns 0.  With
// FOLIO_FUZZ_TELL_ROAD set in the environment it says on standard error,
// for each input read in pieces, how many streams were copied from the
// file.
int folio_fuzz_document_import(const uint8_t* data, size_t size);
