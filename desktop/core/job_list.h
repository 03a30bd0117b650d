// job_list: the split and merge lists as data: rows with their hidden
// password, selection, stable sort by column, move up/down, drag-move,
// delete and clear, the pop-up menu states and the edit-dialog mappings.
//
// Used on the UI thread only; a run works on job records copied from the
// rows when it starts (run.h), never on the list.
#pragma once
#include <string>
#include <vector>

#include "desktop/core/types.h"

namespace folio_desktop {

// Column captions and widths (-1 default width).
// Split: "Source File" 210, "Pages", "Split Parameters" 100,
//        "Destination Folder" 160, "Output Base" 105.
// Merge: "Source File" 220, "Pages", "Merge Parameters" 100,
//        "Destination File" 250.
int ColumnCount(ListKind kind);
const char* ColumnCaption(ListKind kind, int column);
int ColumnWidth(ListKind kind, int column);

constexpr const char* kIntoSinglePage = "Into Single Page";
constexpr const char* kAllPages = "All Pages";

// One row.  Split rows use every field; merge rows leave base empty
// (dest is the Destination File).
struct JobRow {
    std::string source;   // caption
    std::string pages;    // page count as decimal text
    std::string params;   // Split / Merge Parameters
    std::string dest;     // Destination Folder / Destination File
    std::string base;     // Output Base (split only)
    SecretString password;
    bool selected = false;
};

class JobList {
public:
    explicit JobList(ListKind kind) : kind_(kind) {}
    ListKind kind() const { return kind_; }

    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const JobRow& row(size_t i) const { return rows_[i]; }
    JobRow& row(size_t i) { return rows_[i]; }
    const std::vector<JobRow>& rows() const { return rows_; }
    // Text of a column of a row (0 caption, 1 pages, 2 params, 3 dest,
    // 4 base); empty for a column the list has not.
    std::string Cell(size_t i, int column) const;

    void Append(JobRow r) { rows_.push_back(std::move(r)); }

    // Selection.
    void Select(size_t i, bool on);
    void SelectAll();          // Ctrl+A
    void ClearSelection();
    size_t SelectedCount() const;
    int FirstSelected() const; // -1 when none

    // Delete / Delete &Item (keys Delete and keypad decimal): removes the
    // selected rows.  Clear All Items: removes every row (the caller asks
    // "Are you sure to clear all files?" first).  Passwords are wiped.
    void DeleteSelected();
    void Clear();

    // Move &Up: nothing when the first selected row is row 0; else copies of
    // the selected rows (in list order, with their passwords) are inserted
    // from the row above the first selected one and the originals removed;
    // the moved rows end unselected.  Move &Down: copies inserted from
    // (selected count + first + 1) (appended beyond the end), originals
    // removed.  True when rows were moved (a block that ends with the last
    // row moves down to where it was).
    bool MoveUp();
    bool MoveDown();
    // A row drag dropped on row target (-1: no row under the drop point:
    // nothing).  The position is target, plus 1 when the first selected row
    // is above it; copies of the selected rows go there and the originals
    // are removed.  True when the list changed.
    bool DragMove(int target);

    // Stable sort by column: 0 caption and 2, 3 texts compared without
    // regard to ASCII case; 1 page counts as integers (a text that is not a
    // number counts as -1; saturated); 4 and beyond keep the order.
    void Sort(int column, bool descending);

private:
    void InsertCopiesAndRemoveSelected(size_t position);
    ListKind kind_;
    std::vector<JobRow> rows_;
};

// Page count of a Pages text for sorting: the decimal number, saturated at
// the int range; -1 when the text is not a number.
int PagesSortValue(const std::string& text);

// The sort state shared by both lists (column -1: none).
struct SortState {
    int column = -1;
    bool descending = true;
    // A click on a column header: a new column becomes the sort column,
    // descending; the sort column toggles.
    void Click(int col);
    // After an add: no sort column (every arrow removed).
    void Reset() { column = -1; descending = true; }
    // Arrow image of ImgLstSort for the sort column: 0 descending, 1 ascending.
    int ArrowImage() const { return descending ? 0 : 1; }
};

// Enable states the pop-up menu gets when it opens.  The other commands
// (Add Files, Add Directories, Start, Clear All Items) are not changed here.
struct PopupState {
    bool open_source = false;     // "&Open Source File"
    bool browse_dest = false;     // "&Browse Destination Folder" / "File  "
    bool edit = false;            // "&Edit Item..."
    bool delete_item = false;     // "Delete &Item"
    bool move_up = false;         // "Move &Up"
    bool move_down = false;       // "Move &Down"
};
// Split: with rows and a selection, everything on, "Edit" only for exactly
// one selected row.  Merge: "Edit" whenever a row is selected.
PopupState PopupStateFor(const JobList& list);

// ---- edit dialogs -------------------------------------------------------------

enum class SplitMode { Single, Pages, Per };

// TDlgSplitEdit as data.
struct SplitEditForm {
    std::string source;        // SourceEdit
    std::string pages_label;   // label Pages
    std::string dest_folder;   // DestinationFolder
    std::string output_base;   // OutputBase
    SplitMode mode = SplitMode::Single;  // SplitBySingle / SplitByPage / RadioButton1
    std::string parameters;    // SplitParameters
    std::string per_count;     // ComboBox1
    bool parameters_enabled = false;
    bool per_enabled = false;
};
// The form for the first selected row; false (nothing to edit) when no row
// is selected.
bool SplitEditFromList(const JobList& list, SplitEditForm* form);
// Selecting a mode button in the dialog (enables the matching control; an
// empty page box gets "1", an empty "Per" combo "2").
void SplitEditSelectMode(SplitEditForm* form, SplitMode mode);
// OK: writes the form into the first selected row.  The destination folder
// gets "/" when not empty and without one; parameters by mode (Pages: the
// text, or "Into Single Page" when empty; Per: "Per " + count + " page"
// when the count is not empty; else "Into Single Page").  A count that is
// not all digits (the combo takes digits only) is not stored: the row keeps
// its parameters.
void ApplySplitEdit(const SplitEditForm& form, JobList* list);

// TDlgMergeEdit as data.
struct MergeEditForm {
    std::string source;        // first caption, or first " <---> " last
    std::string pages_label;   // first row's pages, " " for several sources
    std::string destination;   // DestinationFolder box
    bool all_pages = true;     // SplitBySingle ("All Pages") / SplitByPage
    std::string parameters;    // SplitParameters
    bool parameters_enabled = false;
};
bool MergeEditFromList(const JobList& list, MergeEditForm* form);
// OK: every selected row gets the destination and the parameters (the
// text, or "All Pages" when empty, in page mode; "All Pages" otherwise).
void ApplyMergeEdit(const MergeEditForm& form, JobList* list);

}  // namespace folio_desktop
