// driver: runs a job of the job interface (job.h) and closes it: splits a
// source into output files (one per page or one per page group of a range
// text), appends the pages of every merge input to a merge output, and
// writes result records to a log file when a log path was given.
//
// Outputs are named by the source's page-count width: prefix + "%d.pdf" for
// fewer than 10 pages, "%02d.pdf" for fewer than 100, and so on up to
// "%06d.pdf".  An output is written under a temporary name and appears under
// its own name only when it was completely written; a failed output is
// reported (JOB_WRITE_FAILED), never left half-written.  A split whose
// output would be its own source, or a merge whose output is one of its
// inputs, is refused as a parameter error before anything is written.
//
// A file without pages is never written: a split that writes no file (a
// source without pages, ranges beyond the source) and a merge that adds no
// page (whatever the cause, a cancelled one included) are parameter errors;
// the merge then leaves an earlier file of its output's name untouched and
// its log footer reads "Parameter error.".  Every merge input that is
// refused (its range text was refused by the merge-input option, it cannot
// be opened) or adds no page gets its log record, with its reason, at its
// place and is reported once.
//
// Failure values: job_run returns 1 when the job was run and closed, 0 for a
// bad handle; what happened inside reaches the caller through the log, the
// failure callback of job_run_report and the cancel flag.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

struct DocContext;

// Called once per failure of a job: the path concerned (the source or merge
// input; the output when it could not be written) and the result code (0,
// -1, -3 or JOB_WRITE_FAILED).
using JobFailureFn = void (*)(void* user, const char* path, int code);
// The same failure with what actually happened, for a person to read: a short
// lower-case text such as "no space left on device" (the system's text of a
// failed write), "the output would replace its source", "the output folder
// does not exist", "range text not accepted: \"1 2\"" or "no page of the
// range text \"7-9\" lies in the source"; null when the driver knows nothing
// more than the code (a source that cannot be opened).
using JobFailureDetailFn = void (*)(void* user, const char* path, int code, const char* detail);

struct JobRunReport {
    JobFailureFn on_failure = nullptr;
    JobFailureDetailFn on_failure_detail = nullptr;   // called after on_failure
    void* user = nullptr;
    int failures = 0;          // counted by the driver
};

int job_run(int handle);
// As job_run, reporting every failure through report (may be null).
int job_run_report(int handle, JobRunReport* report);

// Output suffix for a number on a source of page_count pages, e.g. "07.pdf";
// out must hold 16 bytes.  1.
int job_output_suffix(char* out, int page_count, int number);

// Log record texts.  kind 1 split (input and output), kind 2 merge: neither
// name gives the header, only the input an input record, only the output the
// footer; both names give nothing.  Appended to log_path, or "Error.log" in
// the program's folder when it is null.  job_run appends each job's record
// whole: a merge's header, inputs and footer go out in one append when the
// merge ends (stopped by a signal, the program's handler appends the record
// so far with a failed footer, see plat_pending_log_set).
//
// The log path is given by the caller: a symbolic link there is followed
// only when the user (or root) made it.
constexpr PlatLinks kJobLogLinks = PlatLinks::FollowTrusted;
void job_log_record(int kind, int status, const char* input, const char* output, const char* log_path);
// The text of a record (empty when the combination gives none); the time is
// the local time of the platform clock.
std::string job_log_record_text(int kind, int status, const char* input, const char* output);
// Appends record to log_path (or "Error.log" beside the program) with one
// write under an advisory lock (plat_append_locked); a failure is kept for
// the program to report (plat_append_take_failure).
void job_log_append(const std::string& record, const char* log_path);

// Result texts of the records by status.
const char* job_split_result_text(int status);
const char* job_merge_result_text(int status);
