// runner: the console program's entry: reads the command line into the job
// table, runs every split job and then every merge job through the engine's
// job interface, and appends the log lines.
//
// Exit code: 0 when every job succeeded and the command line was well
// formed, 1 otherwise.  Each failure also prints one line on standard error
// ("foliocli: <path>: <what happened>"); the log keeps its fixed result
// texts.  The log file (when logging is on) holds the engine's merge
// records, written while the merges run, followed by one line per split job.
// A log that names a source or an output of the command line is refused
// before anything runs; a log that cannot be written is reported.  SIGINT,
// SIGTERM and SIGHUP remove the output being written and end an open merge
// record of the log (main installs the handler).
#pragma once
#include <string>
#include <vector>

#include "console/cmdline.h"

// Result of a split job for its log line: a positive value for success, else
// 0, -1, -2, -3 or another failure code.
std::string split_log_line(int result, const std::string& input, const std::string& shown_output);
void add_split_log_line(std::vector<std::string>* lines, int result, const std::string& input,
                        const std::string& shown_output);
// Appends every line, in order, to log_path (empty = "Error.log" in the log
// folder) as one locked append.  1 when written (or nothing to write); 0 when
// the file could not be opened or written, with the reason in *error.
int write_log_list(const std::vector<std::string>& lines, const std::string& log_path,
                   std::string* error = nullptr);

// Makes every folder of a path: for each "/" the text before it (an
// existing folder is no error); the part after the last "/" is not made.
// Returns the folders this call made, outermost first.  When error is given
// it is set to 0 when the last of those folders is there, else to the
// system's reason it could not be made (plat_make_output_dirs).
std::vector<std::string> make_output_dirs(const std::string& path, int* error = nullptr);
// Removes, innermost first, those of the given folders that are empty.
void remove_empty_dirs(const std::vector<std::string>& made);
// The program's own folder followed by name.
std::string exe_dir_file(const std::string& name);

// What is wrong with a source the engine refused with code (-1, -3), found
// by looking at the file itself: "no such file", "is a directory", "not a
// PDF file", "PDF 1.7 is not read by the console program", an errno text...
std::string source_problem(const std::string& path, int code);
// Why a source is not handed to the engine at all: empty for a regular file
// (or one that does not exist: the engine reports that), else "is a
// directory" or "is not a regular file (a FIFO)" and the like.
std::string source_refusal(const std::string& path);
// Why an output file could not be made: "output folder does not exist", "is
// a directory", an errno text of its folder, or a general text.
std::string output_problem(const std::string& path);
// Why the log at path cannot be written (empty when it can): checked before
// anything runs, without making the file.
std::string log_problem(const std::string& path);
// The source or output of the table that the log would overwrite (empty
// when none): compared by file identity, split outputs by their names.
std::string log_clash(const JobTable& table, const std::string& log_path);

// Runs one split job; returns the job handle (positive) when every output
// was written, else the failure code.
int run_split_job(const std::string& input, const char* range_text, const std::string& prefix);
// Runs the table: splits in table order, then merges.  Returns the number of
// failed jobs (and failure lines printed).
int run_jobs(const JobTable& table, std::vector<std::string>* lines, bool logging,
             const std::string& log_path);
// Parses and runs a command line; the exit code.
int run_command_line(int argc, const char* const* argv);
// Program entry: with no arguments opens "help.html" of the current folder
// (or prints a short usage); else run_command_line.
int foliocli_main(int argc, const char* const* argv);
