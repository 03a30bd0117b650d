// cmdline: switch groups to job records (see cmdline.h).
#include "console/cmdline.h"

#include <cstdlib>
#include <strings.h>

namespace {

constexpr const char* kSwitches[] = {"-SPE", "-SPR", "-SPB", "-SPF", "-MER", "-LOG"};

bool same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

bool is_merge_item(const char* arg) { return same(arg, "-I") || same(arg, "-O"); }

// Splits a path into its folder (with the trailing "/"), its file name
// without extension, and its extension (from the last "." of the name).
void split_path(const std::string& path, std::string* folder, std::string* name, std::string* ext)
{
    size_t slash = path.rfind('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    size_t dot = file.rfind('.');
    *name = dot == std::string::npos ? file : file.substr(0, dot);
    *ext = dot == std::string::npos ? std::string() : file.substr(dot);
}

void add(JobTable* table, JobRecord record)
{
    if (static_cast<int>(table->records.size()) >= JOB_TABLE_SIZE) {
        ++table->dropped;
        return;
    }
    table->records.push_back(std::move(record));
}

void parse_merge_group(const char* const* argv, int start, int end, JobTable* table, int group)
{
    std::string output;
    std::string last_folder;
    bool have_output = false;
    size_t first = table->records.size();
    int pos = start + 1;
    int item_end = 0;
    while (next_merge_item(argv, end, &pos, &item_end)) {
        int n = item_end - pos;
        if (same(argv[pos], "-I") && n >= 2) {
            JobRecord r;
            r.kind = JOB_RECORD_MERGE_INPUT;
            r.input = argv[pos + 1];
            if (n == 3) {
                r.has_range = true;
                r.range = argv[pos + 2];
            }
            r.count_f = group;
            std::string name, ext;
            split_path(r.input, &last_folder, &name, &ext);
            add(table, std::move(r));
        } else if (same(argv[pos], "-O") && n == 2) {
            output = argv[pos + 1];
            have_output = true;
        }
        pos = item_end;
    }
    if (!have_output && !last_folder.empty()) output = last_folder + "merge.pdf";
    for (size_t i = first; i < table->records.size(); ++i) table->records[i].output = output;
}

}  // namespace

bool is_switch(const char* arg)
{
    if (!arg) return false;
    for (const char* s : kSwitches)
        if (same(arg, s)) return true;
    return false;
}

int next_switch_group(const char* const* argv, int argc, int* start, int* end)
{
    int i = *start;
    while (i < argc && !is_switch(argv[i])) ++i;
    if (i >= argc) return 0;
    *start = i;
    int j = i + 1;
    while (j < argc && !is_switch(argv[j])) ++j;
    *end = j;
    return 1;
}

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

std::string default_split_prefix(const std::string& input)
{
    std::string folder, name, ext;
    split_path(input, &folder, &name, &ext);
    return folder + name + "/" + name;
}

void parse_switch_group(const char* const* argv, int start, int end, JobTable* table, int merge_group)
{
    const int n = end - start;
    if (n < 2) return;
    const char* sw = argv[start];
    if (same(sw, "-MER")) {
        parse_merge_group(argv, start, end, table, merge_group);
        return;
    }
    JobRecord r;
    r.input = argv[start + 1];
    if (same(sw, "-LOG")) {
        r.kind = JOB_RECORD_LOG;
        add(table, std::move(r));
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
            int count = n > 2 ? std::atoi(argv[start + 2]) : 0;
            if (r.kind == JOB_RECORD_SPLIT_B) r.count_b = count;
            else r.count_f = count;
        }
        r.output = n == 4 ? argv[start + 3] : default_split_prefix(r.input);
    }
    add(table, std::move(r));
}

CommandLine parse_command_line(int argc, const char* const* argv)
{
    CommandLine cl;
    int pos = 1;
    int end = 0;
    int merge_group = 0;
    while (next_switch_group(argv, argc, &pos, &end)) {
        if (end - pos == 1) {
            cl.logging = true;  // a switch alone turns logging on
        } else {
            if (same(argv[pos], "-MER")) ++merge_group;
            parse_switch_group(argv, pos, end, &cl.table, merge_group);
        }
        pos = end;
    }
    for (const auto& r : cl.table.records) {
        if (r.kind == JOB_RECORD_LOG) {
            cl.logging = true;
            cl.log_path = r.input;
        }
    }
    return cl;
}
