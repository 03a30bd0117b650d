// The job lists as data; see job_list.h.
#include "desktop/core/job_list.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "desktop/core/settings.h"

namespace folio_desktop {

namespace {

// Only ASCII A-Z are lowered; every other byte, including each byte of a UTF-8 sequence, passes
// unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares byte by byte after lowering, as unsigned values, so bytes above 127 sort after all
// ASCII; when one string is a prefix of the other, the shorter comes first ("ab" before "ABc",
// which gives -1).
int compare_nocase(const std::string& a, const std::string& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(lower(a[i]));
        unsigned char y = static_cast<unsigned char>(lower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// rfind starting at 0 can only match at position 0, so this tests the prefix without scanning the
// rest of s.
bool starts_with(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

struct ColumnInfo {
    const char* caption;
    int width;
};
// ColumnCaption and ColumnWidth index these tables by column after checking it against
// ColumnCount, so each table's length must equal that count (5 and 4).
const ColumnInfo kSplitColumns[] = {
    {"Source File", 210}, {"Pages", -1}, {"Split Parameters", 100}, {"Destination Folder", 160}, {"Output Base", 105}};
const ColumnInfo kMergeColumns[] = {
    {"Source File", 220}, {"Pages", -1}, {"Merge Parameters", 100}, {"Destination File", 250}};

}  // namespace

int ColumnCount(ListKind kind) { return kind == ListKind::Split ? 5 : 4; }

const char* ColumnCaption(ListKind kind, int column)
{
    if (column < 0 || column >= ColumnCount(kind)) return "";
    return kind == ListKind::Split ? kSplitColumns[column].caption : kMergeColumns[column].caption;
}

int ColumnWidth(ListKind kind, int column)
{
    if (column < 0 || column >= ColumnCount(kind)) return -1;
    return kind == ListKind::Split ? kSplitColumns[column].width : kMergeColumns[column].width;
}

// Columns 0 to 3 read the same fields for both kinds; column 4 is the base only in a split list;
// any other row or column gives "".
std::string JobList::Cell(size_t i, int column) const
{
    if (i >= rows_.size()) return {};
    const JobRow& r = rows_[i];
    switch (column) {
    case 0: return r.source;
    case 1: return r.pages;
    case 2: return r.params;
    case 3: return r.dest;
    case 4: return kind_ == ListKind::Split ? r.base : std::string();
    default: return {};
    }
}

void JobList::Select(size_t i, bool on)
{
    if (i < rows_.size()) rows_[i].selected = on;
}

void JobList::SelectAll()
{
    for (JobRow& r : rows_) r.selected = true;
}

void JobList::ClearSelection()
{
    for (JobRow& r : rows_) r.selected = false;
}

size_t JobList::SelectedCount() const
{
    return static_cast<size_t>(std::count_if(rows_.begin(), rows_.end(), [](const JobRow& r) { return r.selected; }));
}

int JobList::FirstSelected() const
{
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].selected) return static_cast<int>(i);
    return -1;
}

void JobList::DeleteSelected()
{
    // Erasing destroys the rows, which wipes their passwords.
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [](const JobRow& r) { return r.selected; }), rows_.end());
}

void JobList::Clear() { rows_.clear(); }

// Gathers the selected rows in list order and inserts copies of them just before the row at
// position, an index into the rows as they are now, then drops the originals; e.g. A B C D with B
// and C selected: position 0 gives B C A D, position 4 gives A D B C.
void JobList::InsertCopiesAndRemoveSelected(size_t position)
{
    // The copies take over the rows' passwords; they end unselected.
    std::vector<JobRow> result;
    // A position past the end is clamped to the size, which the loop never reaches, so the append
    // below handles it.
    size_t pos = std::min(position, rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (i == pos) {
            for (JobRow& r : rows_)
                if (r.selected) {
                    JobRow c = r;  // the copy; the original is dropped below
                    c.selected = false;
                    result.push_back(std::move(c));
                }
        }
        if (!rows_[i].selected) result.push_back(std::move(rows_[i]));
    }
    if (pos >= rows_.size()) {
        for (JobRow& r : rows_)
            if (r.selected) {
                JobRow c = r;
                c.selected = false;
                result.push_back(std::move(c));
            }
    }
    rows_ = std::move(result);
}

// Inserts before the row above the first selected one; e.g. A B C D with B and D selected: f = 1,
// position 0, giving B D A C. False when nothing is selected or the first row is.
bool JobList::MoveUp()
{
    int f = FirstSelected();
    if (f <= 0) return false;
    InsertCopiesAndRemoveSelected(static_cast<size_t>(f - 1));
    return true;
}

bool JobList::MoveDown()
{
    int f = FirstSelected();
    if (f < 0) return false;
    // For A B C D with B selected: 1 + 1 + 1 = 3, so B goes before D, giving A C B D; with B and C
    // selected, 2 + 1 + 1 = 4 appends, giving A D B C.
    size_t pos = SelectedCount() + static_cast<size_t>(f) + 1;
    // Beyond the end the copies are appended: a selection ending with the
    // last row keeps its place.
    InsertCopiesAndRemoveSelected(pos);
    return true;
}

bool JobList::DragMove(int target)
{
    int f = FirstSelected();
    if (f < 0 || target < 0 || static_cast<size_t>(target) >= rows_.size()) return false;
    // A downward drag lands after the target and an upward one before it; e.g. A B C D, A
    // selected, target 2: position 3, giving B C A D.
    size_t pos = static_cast<size_t>(target) + (f < target ? 1 : 0);
    InsertCopiesAndRemoveSelected(pos);
    return true;
}

// Digits only, saturating at INT_MAX; empty text or any other character ("12a") gives -1, so such
// rows sort below every number when ascending.
int PagesSortValue(const std::string& text)
{
    if (text.empty()) return -1;
    long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
        if (n > INT_MAX) n = INT_MAX;
    }
    return static_cast<int>(n);
}

// stable_sort keeps rows with equal keys in their current order; descending swaps the arguments
// instead of reversing the result, so ties keep that order too.
void JobList::Sort(int column, bool descending)
{
    if (column < 0 || column >= 4) return;  // Output Base and beyond: every pair equal
    auto cmp = [column](const JobRow& a, const JobRow& b) -> int {
        switch (column) {
        case 0: return compare_nocase(a.source, b.source);
        case 1: {
            int x = PagesSortValue(a.pages), y = PagesSortValue(b.pages);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case 2: return compare_nocase(a.params, b.params);
        default: return compare_nocase(a.dest, b.dest);
        }
    };
    std::stable_sort(rows_.begin(), rows_.end(), [&](const JobRow& a, const JobRow& b) {
        return descending ? cmp(b, a) < 0 : cmp(a, b) < 0;
    });
}

void SortState::Click(int col)
{
    // A newly clicked column starts descending; clicking the same column again toggles the
    // direction.
    if (col != column) {
        column = col;
        descending = true;
    } else {
        descending = !descending;
    }
}

PopupState PopupStateFor(const JobList& list)
{
    PopupState s;
    size_t n = list.SelectedCount();
    // With no rows or no selection every entry stays as PopupState leaves it; otherwise all are
    // on, and Edit needs exactly one selected row in a split list but any number in a merge list.
    if (list.empty() || n == 0) return s;
    s.open_source = s.browse_dest = s.delete_item = s.move_up = s.move_down = true;
    s.edit = list.kind() == ListKind::Split ? n == 1 : true;
    return s;
}

// ---- edit dialogs -------------------------------------------------------------------

void SplitEditSelectMode(SplitEditForm* form, SplitMode mode)
{
    form->mode = mode;
    form->parameters_enabled = mode == SplitMode::Pages;
    form->per_enabled = mode == SplitMode::Per;
    // As the dialog's buttons do: an empty page box gets "1", an empty
    // "Per" combo gets "2".
    if (mode == SplitMode::Pages && form->parameters.empty()) form->parameters = "1";
    if (mode == SplitMode::Per && form->per_count.empty()) form->per_count = "2";
}

// Reads the first selected row only and picks the mode from its parameters text.
bool SplitEditFromList(const JobList& list, SplitEditForm* form)
{
    int f = list.FirstSelected();
    if (f < 0 || list.kind() != ListKind::Split) return false;
    const JobRow& r = list.row(static_cast<size_t>(f));
    *form = SplitEditForm();
    form->source = r.source;
    form->pages_label = r.pages;
    form->dest_folder = r.dest;
    form->output_base = r.base;
    const std::string& p = r.params;
    if (starts_with(p, "Per")) {
        // Skips "Per " and atoi reads the leading digits: "Per 3 page" gives "3"; text with no
        // digits there gives "0".
        std::string rest = p.size() > 4 ? p.substr(4) : std::string();
        form->per_count = std::to_string(std::atoi(rest.c_str()));
        SplitEditSelectMode(form, SplitMode::Per);
    } else if (!starts_with(p, kIntoSinglePage)) {
        form->parameters = p;
        SplitEditSelectMode(form, SplitMode::Pages);
    } else {
        SplitEditSelectMode(form, SplitMode::Single);
    }
    return true;
}

void ApplySplitEdit(const SplitEditForm& form, JobList* list)
{
    int f = list->FirstSelected();
    if (f < 0) return;
    JobRow& r = list->row(static_cast<size_t>(f));
    // The folder and base are written before the Per count is checked, so a count that
    // BoxTextAccepted refuses keeps them and leaves params as they were.
    r.dest = form.dest_folder;
    if (!r.dest.empty() && r.dest.back() != '/') r.dest += '/';
    r.base = form.output_base;
    // An empty page box in Pages mode stores kIntoSinglePage.
    if (form.mode == SplitMode::Pages) r.params = form.parameters.empty() ? kIntoSinglePage : form.parameters;
    else if (form.mode == SplitMode::Per && !BoxTextAccepted(key::DefaultSplitPage3, form.per_count)) return;
    else if (form.mode == SplitMode::Per && !form.per_count.empty()) r.params = "Per " + form.per_count + " page";
    else r.params = kIntoSinglePage;
}

bool MergeEditFromList(const JobList& list, MergeEditForm* form)
{
    int f = list.FirstSelected();
    if (f < 0 || list.kind() != ListKind::Merge) return false;
    const JobRow& first = list.row(static_cast<size_t>(f));
    *form = MergeEditForm();
    form->pages_label = first.pages;
    form->destination = first.dest;
    // kAllPages anywhere in the first selected row's parameters turns All Pages on and disables
    // the page box.
    if (first.params.find(kAllPages) != std::string::npos) {
        form->all_pages = true;
        form->parameters_enabled = false;
    } else {
        form->all_pages = false;
        form->parameters_enabled = true;
        form->parameters = first.params;
    }
    form->source = first.source;
    const JobRow* last = nullptr;
    for (size_t i = 0; i < list.size(); ++i)
        if (list.row(i).selected) last = &list.row(i);
    // When several rows are selected and the first and last differ in source, the label joins both
    // ("a.pdf <---> c.pdf") and the page label becomes a blank.
    if (list.SelectedCount() > 1 && last && last->source != first.source) {
        form->source = first.source + " <---> " + last->source;
        form->pages_label = " ";
    }
    return true;
}

void ApplyMergeEdit(const MergeEditForm& form, JobList* list)
{
    // Writes one destination and one parameter text to every selected row; All Pages or an empty
    // page box stores kAllPages.
    std::string params = kAllPages;
    if (!form.all_pages && !form.parameters.empty()) params = form.parameters;
    for (size_t i = 0; i < list->size(); ++i) {
        JobRow& r = list->row(i);
        if (!r.selected) continue;
        r.dest = form.destination;
        r.params = params;
    }
}

}  // namespace folio_desktop
