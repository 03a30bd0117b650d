// folder_chooser: what the folder chooser shows in each of its modes and
// the folder it hands back.
#pragma once
#include <string>

namespace folio_desktop {

// Mode 0: the filter box "PDF files(*.pdf)" (disabled) and the check box
// "Contain the subdirectories"; 1: only the check box; 2: only the filter
// box; 3 (and any other value): neither.
struct FolderChooserControls {
    bool filter_box = false;
    bool subfolders_box = false;
};
FolderChooserControls FolderChooserControlsFor(int mode);

// The folder returned for the tree's selected path: "/" appended unless the
// path already ends with one.  An empty selection counts as Cancel (false).
bool FolderChooserResult(const std::string& selected, std::string* folder);

}  // namespace folio_desktop
