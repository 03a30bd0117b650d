// runner: the console program's entry: reads the command line into the job
// table, runs every split job and then every merge job through the engine's
// job interface, and appends the log lines.
//
// Exit code: 0 when every job succeeded, 1 otherwise.  Each failure also
// prints one line on standard error ("foliocli: <path>: <reason>") with the
// same reason texts as the log.  The log file (when logging is on) holds the
// engine's merge records, written while the merges run, followed by one line
// per split job.
#pragma once
#include <string>
#include <vector>

#include "console/cmdline.h"

// Result of a split job for its log line: a positive value for success, else
// 0, -1, -2, -3 or another failure code.
std::string split_log_line(int result, const std::string& input, const std::string& shown_output);
void add_split_log_line(std::vector<std::string>* lines, int result, const std::string& input,
                        const std::string& shown_output);
// Appends every line, in order, to log_path (empty = "Error.log" beside the
// program).  Nothing when the list is empty or the file cannot be opened.
void write_log_list(const std::vector<std::string>& lines, const std::string& log_path);

// Makes every folder of a path: for each "/" the text before it (errors such
// as an existing folder are ignored); the part after the last "/" is not made.
void make_output_dirs(const std::string& path);
// The program's own folder followed by name.
std::string exe_dir_file(const std::string& name);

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
