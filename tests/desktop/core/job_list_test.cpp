// The job lists as data: sort, move, drag, delete, pop-up states, edit
// dialogs.
#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/core/job_list.h"

using namespace folio_desktop;

namespace {

// Builds a list of the given kind with one row per name, each with pages "1" and password "pw-"
// plus its name, so later checks can tell whether a password stays with its row.
JobList make(ListKind kind, const std::vector<std::string>& names, const std::string& selected = "")
{
    JobList l(kind);
    for (const std::string& n : names) {
        JobRow r;
        r.source = n;
        r.pages = "1";
        r.password.set("pw-" + n);
        // A row is selected when its name occurs anywhere in the selected string: with one-letter
        // names "bd" selects b and d, and an empty string selects none.
        r.selected = selected.find(n) != std::string::npos;
        l.Append(std::move(r));
    }
    return l;
}

// Renders sources in row order with "*" after each selected row, e.g. "ab*cde" when only b is
// selected.
std::string order(const JobList& l)
{
    std::string s;
    for (const JobRow& r : l.rows()) s += r.source + (r.selected ? "*" : "");
    return s;
}

TEST(JobList, MoveUpDownAndDrag)
{
    // Selected rows move as one block: for "bd" up, the block goes before a, the row above b,
    // giving "bdace". In the expected strings a move that reports a change leaves no row selected,
    // even "e" down, which keeps the order. A move that reports none keeps the star.
    struct Case {
        const char* op;
        const char* selected;
        int target;            // drag only
        const char* want;
        bool changed;
    } cases[] = {
        {"up", "a", 0, "a*bcde", false},     // first row: nothing
        {"up", "c", 0, "acbde", true},
        {"up", "cd", 0, "acdbe", true},
        {"up", "bd", 0, "bdace", true},      // a block from the row above the first
        {"up", "", 0, "abcde", false},
        {"down", "c", 0, "abdce", true},
        {"down", "bc", 0, "adbce", true},
        {"down", "e", 0, "abcde", true},     // the last row stays where it is
        {"down", "de", 0, "abcde", true},
        {"down", "", 0, "abcde", false},
        {"drag", "a", 3, "bcdae", true},     // first selected above the target: after it
        {"drag", "d", 1, "adbce", true},     // below: before it
        {"drag", "b", -1, "ab*cde", false},  // no row under the drop point
        {"drag", "b", 9, "ab*cde", false},
        {"drag", "bd", 4, "acebd", true},
    };
    for (const Case& c : cases) {
        JobList l = make(ListKind::Split, {"a", "b", "c", "d", "e"}, c.selected);
        // Any op other than "up" or "down" runs DragMove with target. The boolean each method
        // returns is what changed is checked against.
        bool changed = std::string(c.op) == "up" ? l.MoveUp() : std::string(c.op) == "down" ? l.MoveDown()
                                                                                             : l.DragMove(c.target);
        EXPECT_EQ(order(l), c.want) << c.op << " " << c.selected << " " << c.target;
        EXPECT_EQ(changed, c.changed) << c.op << " " << c.selected;
    }
}

// After c moves above b, each row's password must still be "pw-" plus its own source, so a move
// carries the password along with the row's texts.
TEST(JobList, MovedRowsKeepTheirPasswords)
{
    JobList l = make(ListKind::Merge, {"a", "b", "c"}, "c");
    ASSERT_TRUE(l.MoveUp());
    for (const JobRow& r : l.rows()) EXPECT_EQ(r.password.text(), "pw-" + r.source);
}

// Deleting b and d leaves "ac" with no star, so no row stays selected. SelectAll then marks both,
// and Clear empties the list.
TEST(JobList, DeleteAndClear)
{
    JobList l = make(ListKind::Split, {"a", "b", "c", "d"}, "bd");
    l.DeleteSelected();
    EXPECT_EQ(order(l), "ac");
    l.SelectAll();
    EXPECT_EQ(l.SelectedCount(), 2u);
    l.Clear();
    EXPECT_TRUE(l.empty());
}

TEST(JobList, SortByColumn)
{
    JobList l(ListKind::Split);
    struct R {
        const char* src;
        const char* pages;
        const char* params;
        const char* dest;
        const char* base;
    } rows[] = {
        {"b.pdf", "10", "Into Single Page", "/x/", "z"},
        {"A.pdf", "9", "1-2", "/Y/", "a"},
        {"c.pdf", "abc", "per 2", "/y/", "m"},   // pages that are not a number count as -1
        {"a.pdf", "99999999999", "1", "/x/", "b"},
    };
    for (auto& r : rows) {
        JobRow j;
        j.source = r.src;
        j.pages = r.pages;
        j.params = r.params;
        j.dest = r.dest;
        j.base = r.base;
        l.Append(j);
    }
    auto sources = [&] {
        std::string s;
        for (const JobRow& r : l.rows()) s += r.source + " ";
        return s;
    };
    // Source order ignores case, so A.pdf and a.pdf compare equal. They keep their appended order,
    // A first, both ascending and descending.
    l.Sort(0, false);
    EXPECT_EQ(sources(), "A.pdf a.pdf b.pdf c.pdf ");   // case-insensitive, stable
    l.Sort(0, true);
    EXPECT_EQ(sources(), "c.pdf b.pdf A.pdf a.pdf ");   // equal rows keep their order
    // Pages sort by number, not as text: "abc" counts as -1 and comes first, "9" precedes "10",
    // and 99999999999 saturates to 2147483647.
    l.Sort(1, false);
    EXPECT_EQ(l.row(0).pages, "abc");
    EXPECT_EQ(l.row(1).pages, "9");
    EXPECT_EQ(l.row(2).pages, "10");
    EXPECT_EQ(l.row(3).pages, "99999999999");
    // Destinations also compare without case, so the two "/x/" rows lead.
    l.Sort(3, false);
    EXPECT_EQ(l.row(0).dest, "/x/");
    EXPECT_EQ(l.row(3).dest.size(), 3u);
    std::string before = sources();
    l.Sort(4, true);   // Output Base: every pair equal, order unchanged
    EXPECT_EQ(sources(), before);
}

// Only a plain run of digits gives its value. Empty text, a trailing letter or a sign gives -1,
// and a value beyond the int range saturates.
TEST(JobList, PagesSortValue)
{
    EXPECT_EQ(PagesSortValue("12"), 12);
    EXPECT_EQ(PagesSortValue(""), -1);
    EXPECT_EQ(PagesSortValue("1x"), -1);
    EXPECT_EQ(PagesSortValue("-3"), -1);
    EXPECT_EQ(PagesSortValue("99999999999999999999"), 2147483647);
}

// A first click on column 2 sorts descending, and each further click on it toggles the direction.
// ArrowImage is 0 for descending and 1 for ascending, and Reset puts column back to -1.
TEST(JobList, SortStateClicks)
{
    SortState s;
    s.Click(2);
    EXPECT_TRUE(s.descending);
    EXPECT_EQ(s.ArrowImage(), 0);
    s.Click(2);
    EXPECT_FALSE(s.descending);
    EXPECT_EQ(s.ArrowImage(), 1);
    s.Click(2);
    EXPECT_TRUE(s.descending);
    s.Click(0);
    EXPECT_EQ(s.column, 0);
    EXPECT_TRUE(s.descending);
    s.Reset();
    EXPECT_EQ(s.column, -1);
}

// The five entries other than edit follow whether any row is selected. Edit needs exactly one
// selected row in a split list but is enabled for two in a merge list.
TEST(JobList, PopupStates)
{
    struct Case {
        ListKind kind;
        std::vector<std::string> rows;
        const char* selected;
        bool any;
        bool edit;
    } cases[] = {
        {ListKind::Split, {}, "", false, false},
        {ListKind::Split, {"a", "b"}, "", false, false},
        {ListKind::Split, {"a", "b"}, "a", true, true},
        {ListKind::Split, {"a", "b"}, "ab", true, false},
        {ListKind::Merge, {"a", "b"}, "ab", true, true},
        {ListKind::Merge, {"a", "b"}, "", false, false},
    };
    for (const Case& c : cases) {
        PopupState p = PopupStateFor(make(c.kind, c.rows, c.selected));
        EXPECT_EQ(p.open_source, c.any);
        EXPECT_EQ(p.browse_dest, c.any);
        EXPECT_EQ(p.delete_item, c.any);
        EXPECT_EQ(p.move_up, c.any);
        EXPECT_EQ(p.move_down, c.any);
        EXPECT_EQ(p.edit, c.edit) << c.selected;
    }
}

// "Into Single Page" maps to Single. "Per N page" maps to Per with count N, and a blank N gives
// "0". Any other text maps to Pages, with that text as the parameters. Only the field of the
// chosen mode is enabled.
TEST(JobList, SplitEditMappings)
{
    struct Case {
        const char* params;
        SplitMode mode;
        const char* parameters;
        const char* per;
    } from[] = {
        {"Into Single Page", SplitMode::Single, "", ""},
        {"Per 3 page", SplitMode::Per, "", "3"},
        {"Per  page", SplitMode::Per, "", "0"},
        {"1,3;5-", SplitMode::Pages, "1,3;5-", ""},
    };
    for (auto& c : from) {
        JobList l = make(ListKind::Split, {"a"}, "a");
        l.row(0).params = c.params;
        l.row(0).dest = "/d/";
        l.row(0).base = "b";
        SplitEditForm f;
        ASSERT_TRUE(SplitEditFromList(l, &f));
        EXPECT_EQ(f.mode, c.mode) << c.params;
        EXPECT_EQ(f.parameters, c.parameters) << c.params;
        EXPECT_EQ(f.per_count, c.per) << c.params;
        EXPECT_EQ(f.parameters_enabled, c.mode == SplitMode::Pages);
        EXPECT_EQ(f.per_enabled, c.mode == SplitMode::Per);
        EXPECT_EQ(f.dest_folder, "/d/");
    }
    // Writing back stores Pages text as given and a Per count as "Per N page". A blank field
    // becomes "Into Single Page", Single ignores both fields, and a folder gains a trailing slash,
    // so "/o" becomes "/o/".
    struct Ok {
        SplitMode mode;
        const char* parameters;
        const char* per;
        const char* folder;
        const char* want_params;
        const char* want_folder;
    } ok[] = {
        {SplitMode::Pages, "2-4", "", "/o", "2-4", "/o/"},
        {SplitMode::Pages, "", "", "", "Into Single Page", ""},   // cleared folder stays empty
        {SplitMode::Per, "", "4", "/o/", "Per 4 page", "/o/"},
        {SplitMode::Per, "", "", "/o/", "Into Single Page", "/o/"},
        {SplitMode::Single, "9", "9", "/o/", "Into Single Page", "/o/"},
        // A count that is not all digits (pasted past the combo) is not
        // stored: the row keeps its parameters (here none).
        {SplitMode::Per, "", "Q7b", "/o/", "", "/o/"},
        {SplitMode::Per, "", "7 ", "/o/", "", "/o/"},
        {SplitMode::Per, "", "-3", "/o/", "", "/o/"},
    };
    for (auto& c : ok) {
        JobList l = make(ListKind::Split, {"a", "b"}, "b");
        SplitEditForm f;
        ASSERT_TRUE(SplitEditFromList(l, &f));
        SplitEditSelectMode(&f, c.mode);
        f.parameters = c.parameters;
        f.per_count = c.per;
        f.dest_folder = c.folder;
        f.output_base = "base";
        ApplySplitEdit(f, &l);
        EXPECT_EQ(l.row(1).params, c.want_params);
        EXPECT_EQ(l.row(1).dest, c.want_folder);
        EXPECT_EQ(l.row(1).base, "base");
        EXPECT_EQ(l.row(0).params, "");   // only the first selected row
    }
    JobList none = make(ListKind::Split, {"a"});
    SplitEditForm f;
    EXPECT_FALSE(SplitEditFromList(none, &f));
}

// With a and c selected, the source shows the first and last names joined by " <---> " and the
// pages label is blank. "All Pages" in the first row sets all_pages and disables the parameters.
TEST(JobList, MergeEditMappings)
{
    JobList l = make(ListKind::Merge, {"a", "b", "c"}, "ac");
    l.row(0).params = "All Pages";
    l.row(0).dest = "/m.pdf";
    MergeEditForm f;
    ASSERT_TRUE(MergeEditFromList(l, &f));
    EXPECT_EQ(f.source, "a <---> c");
    EXPECT_EQ(f.pages_label, " ");
    EXPECT_TRUE(f.all_pages);
    EXPECT_FALSE(f.parameters_enabled);
    f.all_pages = false;
    f.parameters = "2-3";
    f.destination = "/n.pdf";
    // Params and destination go to every selected row, 0 and 2, but not to the unselected row 1.
    // Blank parameters are later stored as "All Pages".
    ApplyMergeEdit(f, &l);
    EXPECT_EQ(l.row(0).params, "2-3");
    EXPECT_EQ(l.row(2).params, "2-3");
    EXPECT_EQ(l.row(2).dest, "/n.pdf");
    EXPECT_EQ(l.row(1).dest, "");
    f.parameters = "";
    ApplyMergeEdit(f, &l);
    EXPECT_EQ(l.row(0).params, "All Pages");

    // With one selected row, the form shows that row's own source and pages. Params other than
    // "All Pages" leave all_pages unset and fill the parameters.
    JobList one = make(ListKind::Merge, {"a", "b"}, "b");
    one.row(1).params = "1-2";
    ASSERT_TRUE(MergeEditFromList(one, &f));
    EXPECT_EQ(f.source, "b");
    EXPECT_EQ(f.pages_label, "1");
    EXPECT_FALSE(f.all_pages);
    EXPECT_EQ(f.parameters, "1-2");
}

// Captions and widths are looked up by list kind and column index. Index 4 of a merge list gives
// an empty caption.
TEST(JobList, Columns)
{
    EXPECT_STREQ(ColumnCaption(ListKind::Split, 4), "Output Base");
    EXPECT_EQ(ColumnWidth(ListKind::Split, 0), 210);
    EXPECT_STREQ(ColumnCaption(ListKind::Merge, 3), "Destination File");
    EXPECT_EQ(ColumnWidth(ListKind::Merge, 3), 250);
    EXPECT_STREQ(ColumnCaption(ListKind::Merge, 4), "");
}

}  // namespace

namespace {

// Whatever is selected and wherever it goes, moves keep every row once and
// each password with its row.
TEST(JobList, MovesKeepEveryRowAndItsPassword)
{
    // A fixed seed makes every run draw the same 500 cases. The shift and mask keep 15 bits of
    // each step.
    unsigned seed = 99;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int round = 0; round < 500; ++round) {
        std::vector<std::string> names;
        // Each list has 1 to 8 rows named a, b, c and so on, and a row is selected when its draw
        // is divisible by 3.
        size_t n = 1 + next() % 8;
        std::string selected;
        for (size_t i = 0; i < n; ++i) {
            names.push_back(std::string(1, static_cast<char>('a' + i)));
            if (next() % 3 == 0) selected += names.back();
        }
        JobList l = make(ListKind::Split, names, selected);
        switch (next() % 3) {
        case 0: l.MoveUp(); break;
        case 1: l.MoveDown(); break;
        // The drag target ranges from -1 to n-1, so a drop with no row under it is drawn too.
        default: l.DragMove(static_cast<int>(next() % (n + 1)) - 1); break;
        }
        std::string got;
        for (const JobRow& r : l.rows()) {
            got += r.source;
            EXPECT_EQ(r.password.text(), "pw-" + r.source);
        }
        // Sorting the sources and comparing them with the names, which are already in order,
        // exposes any row that a move lost or doubled.
        std::sort(got.begin(), got.end());
        std::string want;
        for (auto& s : names) want += s;
        EXPECT_EQ(got, want) << "selected " << selected;
    }
}

}  // namespace
