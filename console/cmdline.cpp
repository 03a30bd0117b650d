// cmdline: switch groups to job records (see cmdline.h).
#include "console/cmdline.h"

#include <cctype>
#include <cstdlib>
#include <strings.h>

namespace {

// The six switches that start a group; any match is case-insensitive, through same.
constexpr const char* kSwitches[] = {"-SPE", "-SPR", "-SPB", "-SPF", "-MER", "-LOG"};

bool same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

bool is_merge_item(const char* arg) { return same(arg, "-I") || same(arg, "-O"); }

// A switch of either kind starts a group; "-I" and "-O" live inside groups.
bool starts_group(const char* arg) { return is_switch(arg) || (is_unknown_switch(arg) && !is_merge_item(arg)); }

// Builds the problem text for an argument that no switch consumes, for example "x.pdf: argument
// taken by no switch".
std::string taken_by_none(const char* arg) { return std::string(arg) + ": argument taken by no switch"; }

// Joins argv[start] to argv[end-1] with single spaces, for example "-SPE a.pdf out", so that a
// dropped group can be reported as it was typed.
std::string describe(const char* const* argv, int start, int end)
{
    std::string text;
    for (int i = start; i < end; ++i) text += (i > start ? " " : "") + std::string(argv[i]);
    return text;
}

// Splits a path into its folder (with the trailing "/"), its file name
// without extension, and its extension (from the last "." of the name).
void split_path(const std::string& path, std::string* folder, std::string* name, std::string* ext)
{
    // For "docs/a.b.pdf" the folder is "docs/", the name "a.b" and the extension ".pdf"; a path
    // with no "/" gets an empty folder.
    size_t slash = path.rfind('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    size_t dot = file.rfind('.');
    *name = dot == std::string::npos ? file : file.substr(0, dot);
    *ext = dot == std::string::npos ? std::string() : file.substr(dot);
}

// Adds a job record, or counts it as dropped when the table is full.
bool add(JobTable* table, JobRecord record)
{
    // The table is full once it holds JOB_TABLE_SIZE records; the record is then discarded and
    // only the dropped count grows.
    if (static_cast<int>(table->records.size()) >= JOB_TABLE_SIZE) {
        ++table->dropped;
        return false;
    }
    table->records.push_back(std::move(record));
    return true;
}

// Problems are gathered in found and inputs in a local list, so a merge group with any problem
// adds no record at all.
void parse_merge_group(const char* const* argv, int start, int end, JobTable* table, int group,
                       std::vector<std::string>* problems)
{
    std::vector<std::string> found;
    std::vector<JobRecord> inputs;
    std::string output;
    std::string last_folder;
    bool have_output = false;
    // Starts just past the "-MER" token itself.
    int pos = start + 1;
    int item_end = 0;
    // Anything between -MER and its first -I or -O belongs to no switch.
    int first_item = pos;
    while (first_item < end && !is_merge_item(argv[first_item])) ++first_item;
    for (int i = pos; i < first_item; ++i) found.push_back(taken_by_none(argv[i]));
    while (next_merge_item(argv, end, &pos, &item_end)) {
        // n counts the "-I" or "-O" token together with its arguments: "-I a.pdf 1-3" gives n = 3,
        // a file plus a range.
        int n = item_end - pos;
        if (same(argv[pos], "-I")) {
            if (n < 2) {
                found.push_back(std::string(argv[pos]) + ": no input file after it");
            } else {
                JobRecord r;
                r.kind = JOB_RECORD_MERGE_INPUT;
                r.input = argv[pos + 1];
                if (n >= 3) {
                    r.has_range = true;
                    r.range = argv[pos + 2];
                }
                for (int i = pos + 3; i < item_end; ++i) found.push_back(taken_by_none(argv[i]));
                r.count_f = group;
                std::string name, ext;
                // last_folder is overwritten by each input, so the default output goes into the
                // folder of the last "-I" file.
                split_path(r.input, &last_folder, &name, &ext);
                inputs.push_back(std::move(r));
            }
        } else if (n < 2) {
            found.push_back(std::string(argv[pos]) + ": no output file after it");
        } else {
            output = argv[pos + 1];  // a later -O replaces an earlier one
            have_output = true;
            for (int i = pos + 2; i < item_end; ++i) found.push_back(taken_by_none(argv[i]));
        }
        pos = item_end;
    }
    // The missing-input message is added only when nothing else was found, so it never repeats an
    // earlier complaint.
    if (inputs.empty() && found.empty()) found.push_back(std::string(argv[start]) + ": merge without input (-I file)");
    if (!found.empty()) {
        if (problems) problems->insert(problems->end(), found.begin(), found.end());
        return;
    }
    // With inputs "a/x.pdf" and "b/y.pdf" and no "-O", the output becomes "b/merge.pdf"; if the
    // last input has no folder, the output stays empty.
    if (!have_output && !last_folder.empty()) output = last_folder + "merge.pdf";
    // A merge runs with all of its inputs or not at all.
    if (table->records.size() + inputs.size() > static_cast<size_t>(JOB_TABLE_SIZE)) {
        // Each input of the refused merge counts as one dropped record, while the group's text is
        // listed once.
        table->dropped += static_cast<int>(inputs.size());
        table->dropped_groups.push_back(describe(argv, start, end));
        return;
    }
    // Every input record of the group carries the same output path.
    for (auto& r : inputs) {
        r.output = output;
        add(table, std::move(r));
    }
}

}  // namespace

bool is_switch(const char* arg)
{
    if (!arg) return false;
    for (const char* s : kSwitches)
        if (same(arg, s)) return true;
    return false;
}

bool is_unknown_switch(const char* arg)
{
    // A dash, then an optional second dash, then a letter makes an unknown switch, so "-5" or "-"
    // stays an argument while "--x" starts a group.
    if (!arg || arg[0] != '-' || is_switch(arg)) return false;
    const char* p = arg + 1;
    if (*p == '-') ++p;
    return std::isalpha(static_cast<unsigned char>(*p)) != 0;
}

// A group runs from the next group-starting argument up to the following one or argc; when none is
// left it returns 0 and leaves *start and *end unchanged.
int next_switch_group(const char* const* argv, int argc, int* start, int* end)
{
    int i = *start;
    while (i < argc && !starts_group(argv[i])) ++i;
    if (i >= argc) return 0;
    *start = i;
    int j = i + 1;
    while (j < argc && !starts_group(argv[j])) ++j;
    *end = j;
    return 1;
}

// Works like next_switch_group, but it splits at "-I" and "-O" and never reads past group_end.
int next_merge_item(const char* const* argv, int group_end, int* start, int* end)
{
    int i = *start;
    while (i < group_end && !is_merge_item(argv[i])) ++i;
    if (i >= group_end) return 0;
    *start = i;
    int j = i + 1;
    while (j < group_end && !is_merge_item(argv[j])) ++j;
    *end = j;
    return 1;
}

// "dir/report.pdf" gives "dir/report/report"; a file name with nothing left after its leading
// dots, such as "..", falls back to "split/split".
std::string default_split_prefix(const std::string& input)
{
    size_t slash = input.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : input.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? input : input.substr(slash + 1);
    // Leading dots are no part of the name (".pdf" is a file named pdf with
    // no extension, ".." is no name at all).
    size_t first = file.find_first_not_of('.');
    file = first == std::string::npos ? std::string() : file.substr(first);
    size_t dot = file.rfind('.');
    std::string name = dot == std::string::npos ? file : file.substr(0, dot);
    if (name.empty()) name = "split";
    return folder + name + "/" + name;
}

void parse_switch_group(const char* const* argv, int start, int end, JobTable* table, int merge_group,
                        std::vector<std::string>* problems)
{
    // n includes the switch itself; a switch standing alone is handled by parse_command_line
    // before this is called.
    const int n = end - start;
    if (n < 2) return;
    const char* sw = argv[start];
    if (!is_switch(sw)) {
        if (problems) problems->push_back(std::string(sw) + ": unknown switch");
        return;
    }
    if (same(sw, "-MER")) {
        parse_merge_group(argv, start, end, table, merge_group, problems);
        return;
    }
    // Arguments beyond what the switch uses make the group ill-formed.
    const int most = same(sw, "-LOG") ? 2 : same(sw, "-SPE") ? 3 : 4;
    if (n > most) {
        if (problems)
            for (int i = start + most; i < end; ++i) problems->push_back(taken_by_none(argv[i]));
        return;
    }
    JobRecord r;
    r.input = argv[start + 1];
    if (same(sw, "-LOG")) {
        r.kind = JOB_RECORD_LOG;
        // A full table keeps no log record; the command line keeps the path.
        if (static_cast<int>(table->records.size()) < JOB_TABLE_SIZE) table->records.push_back(std::move(r));
        return;
    }
    if (same(sw, "-SPE")) {
        r.kind = JOB_RECORD_SPLIT_PAGES;
        r.output = n == 3 ? argv[start + 2] : default_split_prefix(r.input);
    } else {
        if (same(sw, "-SPR")) {
            r.kind = JOB_RECORD_SPLIT_RANGES;
            if (n > 2) {
                r.has_range = true;
                r.range = argv[start + 2];
            }
        } else {
            r.kind = same(sw, "-SPB") ? JOB_RECORD_SPLIT_B : JOB_RECORD_SPLIT_F;
            // A missing count gives 0, and atoi also gives 0 for text that is not a number.
            int count = n > 2 ? std::atoi(argv[start + 2]) : 0;
            if (r.kind == JOB_RECORD_SPLIT_B) r.count_b = count;
            else r.count_f = count;
        }
        r.output = n == 4 ? argv[start + 3] : default_split_prefix(r.input);
    }
    // A refused split record leaves its group's text in dropped_groups for reporting.
    if (!add(table, std::move(r))) table->dropped_groups.push_back(describe(argv, start, end));
}

CommandLine parse_command_line(int argc, const char* const* argv)
{
    CommandLine cl;
    int pos = 1;
    int end = 0;
    int merge_group = 0;
    // Arguments in front of the first switch belong to no group, and each one is recorded as a
    // problem.
    for (int i = 1; i < argc && !starts_group(argv[i]); ++i) cl.problems.push_back(taken_by_none(argv[i]));
    while (next_switch_group(argv, argc, &pos, &end)) {
        if (end - pos == 1) {
            if (is_switch(argv[pos])) cl.logging = true;  // a switch alone turns logging on
            else cl.problems.push_back(std::string(argv[pos]) + ": unknown switch");
        } else {
            // The counter is raised before the group is parsed, so the first merge is group 1;
            // parse_merge_group stores it in each input's count_f.
            if (same(argv[pos], "-MER")) ++merge_group;
            size_t before = cl.problems.size();
            parse_switch_group(argv, pos, end, &cl.table, merge_group, &cl.problems);
            // Logging is turned on by "-LOG" only when its group added no problem, which is also
            // the case where a log record was attempted.
            if (same(argv[pos], "-LOG") && cl.problems.size() == before) {
                cl.logging = true;
                cl.log_path = argv[pos + 1];
            }
        }
        pos = end;
    }
    return cl;
}
