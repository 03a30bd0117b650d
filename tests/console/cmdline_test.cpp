// Console command line: switch groups to job records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cmdline.h"

namespace {

// The program name is prepended as argv[0]. args outlives the call, so args.data() stays valid
// throughout.
CommandLine parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "foliocli");
    return parse_command_line(static_cast<int>(args.size()), args.data());
}

// One expected JobRecord, compared field by field. The cases give -SPE kind 1, -SPR 2, -SPB 3,
// -SPF 4, -MER 5 and -LOG 7.
struct Expected {
    int kind;
    std::string input, output;
    bool has_range;
    std::string range;
    int count_b, count_f;
};

void expect_records(const CommandLine& cl, const std::vector<Expected>& expected, const std::string& what)
{
    // ASSERT returns from this helper on a size mismatch, so the loop below never indexes past
    // either vector.
    ASSERT_EQ(cl.table.records.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        const JobRecord& r = cl.table.records[i];
        const Expected& e = expected[i];
        // Each failure is labelled with the argument line and the record index.
        EXPECT_EQ(r.kind, e.kind) << what << " #" << i;
        EXPECT_EQ(r.input, e.input) << what << " #" << i;
        EXPECT_EQ(r.output, e.output) << what << " #" << i;
        EXPECT_EQ(r.has_range, e.has_range) << what << " #" << i;
        EXPECT_EQ(r.range, e.range) << what << " #" << i;
        EXPECT_EQ(r.count_b, e.count_b) << what << " #" << i;
        EXPECT_EQ(r.count_f, e.count_f) << what << " #" << i;
    }
}

TEST(CommandLine, SwitchGroups)
{
    // From the cases: the default output of an input is its folder plus its stem twice ("d/a.pdf"
    // gives "d/a/a"). A merge without -O writes merge.pdf in its last input's folder. A lone
    // switch sets logging with an empty path. An ill-formed group adds no record, only problem
    // texts in argument order.
    const struct {
        std::vector<const char*> args;
        std::vector<Expected> records;
        bool logging;
        std::string log_path;
        std::vector<std::string> problems;
    } cases[] = {
        {{"-spe", "a.pdf"}, {{1, "a.pdf", "a/a", false, "", 0, 0}}, false, "", {}},
        {{"-SPE", "/docs/book.pdf"}, {{1, "/docs/book.pdf", "/docs/book/book", false, "", 0, 0}}, false, "", {}},
        {{"-SPE", "a.pdf", "out/part"}, {{1, "a.pdf", "out/part", false, "", 0, 0}}, false, "", {}},
        {{"-SPR", "a.pdf", "1-3;4-6"}, {{2, "a.pdf", "a/a", true, "1-3;4-6", 0, 0}}, false, "", {}},
        {{"-SPR", "a.pdf"}, {{2, "a.pdf", "a/a", false, "", 0, 0}}, false, "", {}},
        {{"-SPR", "a.pdf", "1", "p/q"}, {{2, "a.pdf", "p/q", true, "1", 0, 0}}, false, "", {}},
        {{"-SPB", "d/a.pdf", "5"}, {{3, "d/a.pdf", "d/a/a", false, "", 5, 0}}, false, "", {}},
        {{"-SPF", "a.pdf", "7", "pre"}, {{4, "a.pdf", "pre", false, "", 0, 7}}, false, "", {}},
        {{"-SPB", "a.pdf", "-5"}, {{3, "a.pdf", "a/a", false, "", -5, 0}}, false, "", {}},
        {{"-SPE", "book"}, {{1, "book", "book/book", false, "", 0, 0}}, false, "", {}},
        // The default prefix never names the root folder.
        {{"-SPE", ".pdf"}, {{1, ".pdf", "pdf/pdf", false, "", 0, 0}}, false, "", {}},
        {{"-SPE", "/.pdf"}, {{1, "/.pdf", "/pdf/pdf", false, "", 0, 0}}, false, "", {}},
        {{"-SPE", "d/..pdf"}, {{1, "d/..pdf", "d/pdf/pdf", false, "", 0, 0}}, false, "", {}},
        {{"-SPE", "d/.."}, {{1, "d/..", "d/split/split", false, "", 0, 0}}, false, "", {}},
        {{"-SPE", "d/"}, {{1, "d/", "d/split/split", false, "", 0, 0}}, false, "", {}},
        {{"-SPE", ".hidden.pdf"}, {{1, ".hidden.pdf", "hidden/hidden", false, "", 0, 0}}, false, "", {}},
        {{"-LOG", "l.txt"}, {{7, "l.txt", "", false, "", 0, 0}}, true, "l.txt", {}},
        {{"-LOG"}, {}, true, "", {}},
        {{"-SPE"}, {}, true, "", {}},
        {{"-SPE", "a.pdf", "-SPE"}, {{1, "a.pdf", "a/a", false, "", 0, 0}}, true, "", {}},
        {{"-LOG", "1.txt", "-LOG", "2.txt"}, {{7, "1.txt", "", false, "", 0, 0}, {7, "2.txt", "", false, "", 0, 0}}, true, "2.txt", {}},
        {{"-MER", "-I", "a.pdf", "-I", "b.pdf", "2-4", "-O", "c.pdf"},
         {{5, "a.pdf", "c.pdf", false, "", 0, 1}, {5, "b.pdf", "c.pdf", true, "2-4", 0, 1}}, false, "", {}},
        {{"-MER", "-I", "/x/a.pdf", "-I", "/y/b.pdf"},
         {{5, "/x/a.pdf", "/y/merge.pdf", false, "", 0, 1}, {5, "/y/b.pdf", "/y/merge.pdf", false, "", 0, 1}}, false, "", {}},
        {{"-MER", "-I", "a.pdf"}, {{5, "a.pdf", "", false, "", 0, 1}}, false, "", {}},
        {{"-MER", "-I", "a.pdf", "-O", "c.pdf", "-MER", "-I", "b.pdf", "-O", "d.pdf"},
         {{5, "a.pdf", "c.pdf", false, "", 0, 1}, {5, "b.pdf", "d.pdf", false, "", 0, 2}}, false, "", {}},
        {{"-MER", "-I", "a.pdf", "-O", "-"}, {{5, "a.pdf", "-", false, "", 0, 1}}, false, "", {}},
        {{"-MER", "-I", "a.pdf", "-O", "x.pdf", "-o", "y.pdf"}, {{5, "a.pdf", "y.pdf", false, "", 0, 1}}, false, "", {}},
        // Groups that are not well formed add no record and name the
        // argument; the others still count.
        {{"-SPE", "a.pdf", "x", "y"}, {}, false, "", {"y: argument taken by no switch"}},
        {{"-SPR", "a.pdf", "1", "p", "q", "r"}, {}, false, "",
         {"q: argument taken by no switch", "r: argument taken by no switch"}},
        {{"-LOG", "l.txt", "extra"}, {}, false, "", {"extra: argument taken by no switch"}},
        {{"ignored", "-LOG", "l.txt"}, {{7, "l.txt", "", false, "", 0, 0}}, true, "l.txt",
         {"ignored: argument taken by no switch"}},
        {{"-SPX", "a.pdf"}, {}, false, "", {"-SPX: unknown switch"}},
        {{"--help"}, {}, false, "", {"--help: unknown switch"}},
        {{"-h"}, {}, false, "", {"-h: unknown switch"}},
        {{"-SPE", "a.pdf", "-spx", "b.pdf", "-SPE", "c.pdf"},
         {{1, "a.pdf", "a/a", false, "", 0, 0}, {1, "c.pdf", "c/c", false, "", 0, 0}}, false, "", {"-spx: unknown switch"}},
        {{"-SPE", "a.pdf", "-O", "x"}, {}, false, "", {"x: argument taken by no switch"}},
        {{"-MER", "-O", "o.pdf"}, {}, false, "", {"-MER: merge without input (-I file)"}},
        {{"-MER", "-I", "a.pdf", "1-2", "extra", "-O", "o.pdf"}, {}, false, "", {"extra: argument taken by no switch"}},
        {{"-mer", "junk", "-I", "-i", "a.pdf", "x", "y", "-O", "o1.pdf", "-o", "o2.pdf", "-O"}, {}, false, "",
         {"junk: argument taken by no switch", "-I: no input file after it", "y: argument taken by no switch",
          "-O: no output file after it"}},
        {{"-MER", "-I", "a.pdf", "-O", "o.pdf", "p.pdf", "-MER", "-I", "b.pdf", "-O", "d.pdf"},
         {{5, "b.pdf", "d.pdf", false, "", 0, 2}}, false, "", {"p.pdf: argument taken by no switch"}},
    };
    // what joins the arguments with spaces and labels every check of the case.
    for (const auto& c : cases) {
        std::string what;
        for (const char* a : c.args) what += std::string(a) + " ";
        CommandLine cl = parse(c.args);
        expect_records(cl, c.records, what);
        EXPECT_EQ(cl.logging, c.logging) << what;
        EXPECT_EQ(cl.log_path, c.log_path) << what;
        EXPECT_EQ(cl.problems, c.problems) << what;
    }
}

// 105 -SPE groups followed by one -LOG group.
TEST(CommandLine, TableHoldsAtMost100JobRecordsButEveryLog)
{
    std::vector<std::string> names;
    for (int i = 0; i < 105; ++i) names.push_back("a" + std::to_string(i) + ".pdf");
    std::vector<const char*> args;
    for (const auto& n : names) {
        args.push_back("-SPE");
        args.push_back(n.c_str());
    }
    args.push_back("-LOG");
    args.push_back("late.txt");
    CommandLine cl = parse(args);
    // The first 100 groups, a0 to a99, are kept as records.
    EXPECT_EQ(cl.table.records.size(), 100u);
    // dropped counts the five -SPE groups cut off. The later -LOG group is neither a record nor
    // counted here, yet it still sets the log below.
    EXPECT_EQ(cl.table.dropped, 5);
    EXPECT_EQ(cl.table.dropped_groups,
              (std::vector<std::string>{"-SPE a100.pdf", "-SPE a101.pdf", "-SPE a102.pdf", "-SPE a103.pdf", "-SPE a104.pdf"}));
    // The log given after the cut is still the log.
    EXPECT_TRUE(cl.logging);
    EXPECT_EQ(cl.log_path, "late.txt");
    EXPECT_TRUE(cl.problems.empty());

    // A merge that does not fit whole is dropped whole, never run with part
    // of its inputs.
    args.clear();
    // 99 -SPE records leave one slot free.
    for (int i = 0; i < 99; ++i) {
        args.push_back("-SPE");
        args.push_back(names[i].c_str());
    }
    // The merge's two inputs make two records, which do not fit in the one slot left.
    for (const char* a : {"-MER", "-I", "x.pdf", "-I", "y.pdf", "-O", "m.pdf", "-LOG", "l.txt"}) args.push_back(a);
    cl = parse(args);
    EXPECT_EQ(cl.table.records.size(), 100u);
    // With the merge dropped, the -LOG group takes the last slot.
    EXPECT_EQ(cl.table.records.back().kind, JOB_RECORD_LOG);
    // dropped counts records (two merge inputs), while dropped_groups holds one text per group.
    EXPECT_EQ(cl.table.dropped, 2);
    EXPECT_EQ(cl.table.dropped_groups, std::vector<std::string>{"-MER -I x.pdf -I y.pdf -O m.pdf"});
    EXPECT_EQ(cl.log_path, "l.txt");
}

// Checks the group search functions directly on a raw argv.
TEST(CommandLine, GroupSearch)
{
    const char* argv[] = {"foliocli", "x", "-SPE", "a", "b", "-mer", "-I", "c", "-O", "d"};
    // "-I" is unknown outside a merge group. Matching ignores case ("-LoG"). "-", "-5" and "--"
    // are arguments, not switches.
    EXPECT_TRUE(is_unknown_switch("--help"));
    EXPECT_TRUE(is_unknown_switch("-I"));
    EXPECT_FALSE(is_unknown_switch("-LoG"));
    EXPECT_FALSE(is_unknown_switch("-"));
    EXPECT_FALSE(is_unknown_switch("-5"));
    EXPECT_FALSE(is_unknown_switch("--"));
    // The search starts after argv[0]. It skips the stray "x" and returns 1 with the half-open
    // range [2, 5) of "-SPE a b".
    int start = 1, end = 0;
    ASSERT_EQ(next_switch_group(argv, 10, &start, &end), 1);
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 5);
    // Each search starts where the previous group ended.
    start = end;
    ASSERT_EQ(next_switch_group(argv, 10, &start, &end), 1);
    // The lower-case "-mer" group runs to the end of argv, [5, 10).
    EXPECT_EQ(start, 5);
    EXPECT_EQ(end, 10);
    // Within the merge, the search starts after the switch and stops at the group's end; "-I c" is
    // [6, 8).
    int item = start + 1, item_end = 0;
    ASSERT_EQ(next_merge_item(argv, end, &item, &item_end), 1);
    EXPECT_EQ(item, 6);
    EXPECT_EQ(item_end, 8);
    start = end;
    // No group remains from index 10, so the search returns 0.
    EXPECT_EQ(next_switch_group(argv, 10, &start, &end), 0);
}

}  // namespace
