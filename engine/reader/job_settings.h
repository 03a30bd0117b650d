// job_settings: the job interface's settings of a document: split settings,
// merge inputs, progress and cancel hooks, log path, input passwords and the
// temporary-copy and info-only flags.  It hangs off the document in slot
// DOC_SLOT_JOB, made on first use by job_settings; the document resets it at
// every open (keeping the info-only flag, which is set before the open it
// governs) and frees it with itself.
//
// Ownership: the texts (range text, output prefix, log path) and the merge
// inputs with their texts are allocated through the document's allocator and
// belong to the record.  The progress user value and the cancel flag belong
// to the caller.
#pragma once
#include <cstdint>

struct DocContext;

// Progress callback of a split or merge job: (user value, a, b, text 1,
// text 2); see the driver for the three kinds of call.
using JobProgressFn = void (*)(intptr_t user, int a, int b, const char* s1, const char* s2);

constexpr int JOB_PASSWORD_SIZE = 33;        // 32 characters and NUL
constexpr int JOB_MERGE_INITIAL_CAPACITY = 100;

// One input of a merge: a file name, its range text (null = all pages) and
// whether the merge-input option refused its range text (the input is then
// kept only to be reported, never read).
struct MergeInput {
    char* name;
    char* range;
    int32_t refused;
};

struct JobSettings {
    int32_t temp_copy;         // 1: closing deletes the decrypted copy "smtemp.pdf"
    int32_t info_only;         // the source is opened for its page count only

    // Split settings.
    int32_t split_type;        // 1 pages or groups; 2, 3 counted (kept, not run)
    int32_t split_sub;         // type 1: 1 per page, 2 range text; else the count
    char* range_text;
    char* output_prefix;

    JobProgressFn progress;
    intptr_t progress_user;
    char* log_path;
    int* cancel;               // owned by the caller; 1 or 2 stops the run

    MergeInput* merge_inputs;  // merge_count used of merge_capacity
    int32_t merge_count;
    int32_t merge_capacity;

    char password1[JOB_PASSWORD_SIZE];
    char password2[JOB_PASSWORD_SIZE];
};

// The job settings of a document, made and attached on first use; null for a
// bad document or when memory runs out (callers then treat the job as having
// no settings, or fail).
JobSettings* job_settings(DocContext* ctx);

// Appends an input whose range text the merge-input option refused (kept to
// be reported by the run, never read); the new count, or 0 when memory runs
// out.  merge_add_input and merge_remove_input are in job.h.
int merge_add_refused_input(DocContext* ctx, const char* name, const char* range_text);

// The reader's view of the info-only flag: 1 when the document is opened for
// its page count only (0 when it has no job settings).  Setting it makes the
// record when needed: 1, or 0 when memory runs out.
int source_info_only(const DocContext* ctx);
int source_set_info_only(DocContext* ctx, int info_only);
