// profile: profile files (".spf"), which hold the rows of both job lists
// as texts so that a prepared set of split and merge rows can be saved and
// loaded again.  No passwords and no options are kept in them.
//
// A profile is an INI file: section "Split" key "Num", then one section per
// split row "Split1", "Split2", ... with SourceFile, Pages,
// SplitParameters, DestinationFolder and OutputBase; section "Merge" key
// "Num", then "Merge1", ... with SourceFile, Pages, MergeParameters and
// DestinationFile.  Keys of an existing file that a save does not write
// stay in it; Num bounds what a load reads.
//
// A profile is data from anywhere: a load reads the file once, front to
// back, keeping only the values of the rows it takes (a file of blank lines
// costs its reading and nothing more), bounds Num, refuses rows that could
// not be kept safely (see LoadProfile), and never opens anything.
// UI thread only.
#pragma once
#include <string>
#include <vector>

#include "desktop/core/job_list.h"

namespace folio_desktop {

constexpr const char* kProfileFilter = "split/merge profile files(*.spf)|*.spf";
constexpr const char* kProfileExtension = "spf";
constexpr const char* kSaveProfileCaption = "Save Profile";
constexpr const char* kLoadProfileCaption = "Load Profile";
constexpr const char* kListEmptyText = "List is empty!";
constexpr const char* kReplaceListText = "List already exist.\nAre you sure to replace it?";
// A value missing from a row's section reads as this.
constexpr const char* kProfileMissingValue = " ";
// Most rows a load takes from one list; a larger Num is cut to it.
constexpr long long kProfileMaxRows = 100000;

// Writes both lists into the profile at path (the rows' texts, unchanged).
// The file is replaced whole (other keys of an existing file are kept).
// False, with nothing written and the reason in *error, when a row's text
// holds CR, LF or NUL, the path is too long, or the file cannot be read
// or written.
bool SaveProfile(const std::string& path, const JobList& split, const JobList& merge, std::string* error);

// What a load did.
struct ProfileLoad {
    bool read = false;      // the file could be read (a missing file reads as empty)
    bool replaced = false;  // the lists were replaced (some Num above 0)
    // Why rows were left out or Num was cut, and why the file could not be
    // read; one line each, shown to the user.
    std::vector<std::string> notices;
};

// Replaces both lists from the profile at path.  When neither Num is above
// 0 (or the file is missing or unreadable) the lists keep their rows.
// Otherwise both lists are emptied and filled from sections 1 .. Num of
// each: a missing value reads as " "; a negative Num counts as 0, one
// above kProfileMaxRows is cut to it with a notice.  A row is left out
// with a notice when one of its texts holds CR or NUL or is longer than
// 64 KiB, its source or destination is longer than the path limit, or its
// output base holds "/" or is "..".  Rows get no password and no page count is probed; the
// sort state is not touched.
ProfileLoad LoadProfile(const std::string& path, JobList* split, JobList* merge);

// What the profile commands ask the user.
class ProfilePrompts {
public:
    virtual ~ProfilePrompts() = default;
    // A message box with the exclamation icon and an OK button.
    virtual void Warn(const std::string& caption, const std::string& text) = 0;
    // A message box with the exclamation icon, Yes and No: true for Yes.
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
    // The save dialog (filter kProfileFilter, ".spf" added to a name typed
    // without an extension, an existing file needs confirmation); empty
    // when cancelled.
    virtual std::string PickSaveFile() = 0;
    // The open dialog (same filter); empty when cancelled.
    virtual std::string PickOpenFile() = 0;
};

// "&Save Profile...": "List is empty!" when both lists are empty; else asks
// for the file and saves.  True when a profile was written.
bool SaveProfileCommand(ProfilePrompts& prompts, const JobList& split, const JobList& merge);
// "&Load Profile...": asks before replacing rows, asks for the file, loads,
// and shows the notices of the load in one message.  True when the lists
// were replaced.
bool LoadProfileCommand(ProfilePrompts& prompts, JobList* split, JobList* merge);

}  // namespace folio_desktop
