// adder: adding files and folders to a list: the probe of each file
// (regular file, opens for reading without blocking, name ends in "pdf",
// page count and password through the document seam), the defaults of the
// new row from the settings, and folder walks.
//
// UI thread only.  Every refusal the user could not have caused by mistake
// is silent, as the lists always were; a path that cannot be kept safely
// (CR, LF or NUL in it, longer than the path limit) is refused and collected
// in refusals(), which the caller shows once (ShowRefusals).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "desktop/core/document.h"
#include "desktop/core/job_list.h"
#include "desktop/core/settings.h"
#include "desktop/core/ui.h"

namespace folio_desktop {

// True when the last three bytes of path, lower-cased, are "pdf".
bool IsPdfFile(const std::string& path);

// Destination defaults of a new row made from path (no settings applied):
// split folder = folder + name + "/", base = name; merge file = folder +
// "merge.pdf".
std::string DefaultSplitFolderFor(const std::string& path);
std::string DefaultSplitBaseFor(const std::string& path);
std::string DefaultMergeFileFor(const std::string& path);

// Deepest folder level a tree add descends to.
constexpr int kFolderTreeMaxDepth = 64;
// The wait box is shown for more than this many files picked in the dialog.
constexpr size_t kWaitBoxFileCount = 20;
constexpr const char* kAddingFilesText = "Adding Files...";

enum class AddOutcome {
    Added,       // the row was appended (also for a file that did not open: 0 pages)
    Ignored,     // silently refused (a run going, empty path, not a readable
                 // regular file, not a "pdf" name)
    Refused,     // refused with a reason collected in refusals()
};

class ListAdder {
public:
    // docs, settings and dialogs must outlive the adder; split_word is the
    // split list's run word (every add is refused while the split run goes).
    ListAdder(PdfDocumentFactory* docs, const Settings* settings, Dialogs* dialogs,
              const RunWord* split_word)
        : docs_(docs), settings_(settings), dialogs_(dialogs), split_word_(split_word) {}

    // The password choice of the Options page: "Inquire" asks with the
    // password dialog, "Default" tries default_password.
    void SetPasswordChoice(bool inquire, const std::string& default_password);

    // AddFileToList: probes path and appends its row to list; the sort
    // state is reset (no arrows) after an add.
    AddOutcome AddFile(const std::string& path, JobList* list, SortState* sort);
    // AddFolderFiles: every entry of folder that is not a folder (symbolic
    // links to folders neither), sorted by name (byte order), so that the
    // list and a merge follow the order a file manager shows.  Returns the
    // number of rows added.
    int AddFolderFiles(const std::string& folder, JobList* list, SortState* sort);
    // AddFolderTree: the folder's own files, then each subfolder's tree,
    // both sorted by name; symbolic links to folders are not followed and
    // the walk stops at kFolderTreeMaxDepth levels.
    int AddFolderTree(const std::string& folder, JobList* list, SortState* sort);
    // A drop on a list: folders add their tree, other paths as files.
    int AddDropped(const std::vector<std::string>& paths, JobList* list, SortState* sort);

    // Called after every file a folder add has looked at (may be null):
    // the window shows the rows added so far and keeps itself painted
    // during a long add.
    void SetStepHook(std::function<void()> hook) { step_ = std::move(hook); }

    const std::vector<std::string>& refusals() const { return refusals_; }
    // Shows the collected refusals in one message box (nothing when there
    // are none) and forgets them.
    void ShowRefusals();

private:
    int AddTree(const std::string& folder, JobList* list, SortState* sort, int depth);
    PdfDocumentFactory* docs_;
    const Settings* settings_;
    Dialogs* dialogs_;
    const RunWord* split_word_;
    bool inquire_ = true;
    SecretString default_password_;
    std::vector<std::string> refusals_;
    std::function<void()> step_;
};

}  // namespace folio_desktop
