// cmdline: the console program's command line and its job table.
//
// The command line is a sequence of switch groups: a switch ("-SPE", "-SPR",
// "-SPB", "-SPF", "-MER", "-LOG", any case) and every following argument up to
// the next switch.  Arguments before the first switch are ignored.  Each group
// adds records to a table of at most 100 jobs; the runner (runner.h) turns the
// table into split and merge jobs of the engine.
#pragma once
#include <string>
#include <vector>

constexpr int JOB_TABLE_SIZE = 100;

enum JobRecordKind : int {
    JOB_RECORD_EMPTY = 0,
    JOB_RECORD_SPLIT_PAGES = 1,   // -SPE
    JOB_RECORD_SPLIT_RANGES = 2,  // -SPR
    JOB_RECORD_SPLIT_B = 3,       // -SPB (splits every page)
    JOB_RECORD_SPLIT_F = 4,       // -SPF (splits every page)
    JOB_RECORD_MERGE_INPUT = 5,   // -MER -I
    JOB_RECORD_LOG = 7,           // -LOG
};

struct JobRecord {
    int kind = JOB_RECORD_EMPTY;
    std::string input;            // for a log record, the log path
    std::string output;           // split: output prefix; merge input: merge output
    bool has_range = false;
    std::string range;            // range text (kinds 2 and 5)
    int count_b = 0;              // count of a -SPB record
    int count_f = 0;              // count of a -SPF record, or the merge group number
};

struct JobTable {
    std::vector<JobRecord> records;   // at most JOB_TABLE_SIZE
    int dropped = 0;                  // job records that did not fit
    // The groups that did not fit, as written ("-SPE a.pdf", "-MER -I a.pdf
    // ...").  A merge group is kept whole or dropped whole; a log path is
    // never dropped (it is kept in the command line beside the table).
    std::vector<std::string> dropped_groups;
};

// True when arg is one of the six switches (any case).
bool is_switch(const char* arg);
// True when arg has the form of a switch ("-" or "--" followed by a letter)
// without being one of the six; "-I" and "-O" count as unknown here.
bool is_unknown_switch(const char* arg);

// From *start, finds the first switch (known or unknown): *start = its
// position, *end = the position of the next switch or argc.  1 when found, 0
// when none follows.  "-I" and "-O" never end a group.
int next_switch_group(const char* const* argv, int argc, int* start, int* end);
// The same search for "-I" and "-O" within a -MER group ending at group_end.
int next_merge_item(const char* const* argv, int group_end, int* start, int* end);
// Adds the records of the group argv[start..end) (two arguments or more).
// Problems of a group that is not well formed go to problems (one line each,
// "<argument>: <what is wrong>"); such a group adds no record.
void parse_switch_group(const char* const* argv, int start, int end, JobTable* table,
                        int merge_group, std::vector<std::string>* problems = nullptr);

// Default output prefix of a split: folder + name + "/" + name, so that
// /docs/book.pdf gives /docs/book/book.  The name is never empty (leading
// dots are dropped: ".pdf" gives pdf/pdf; a name of dots only gives
// "split"), so the prefix never names the root folder.
std::string default_split_prefix(const std::string& input);

// The whole command line: the table, the logging flag and the log path
// (empty = "Error.log" beside the program).  The log path is the last
// well-formed -LOG group's, also when its record did not fit the table.
struct CommandLine {
    JobTable table;
    bool logging = false;
    std::string log_path;
    std::vector<std::string> problems;   // "<argument>: <what is wrong>"
};
CommandLine parse_command_line(int argc, const char* const* argv);
