// The folder chooser's modes and result; see folder_chooser.h.
#include "desktop/core/folder_chooser.h"

namespace folio_desktop {

FolderChooserControls FolderChooserControlsFor(int mode)
{
    FolderChooserControls c;
    c.filter_box = mode == 0 || mode == 2;
    c.subfolders_box = mode == 0 || mode == 1;
    return c;
}

bool FolderChooserResult(const std::string& selected, std::string* folder)
{
    if (selected.empty()) return false;
    *folder = selected;
    if (folder->back() != '/') *folder += '/';
    return true;
}

}  // namespace folio_desktop
