// app: the program's own files and the quitting logic of the main window.
#pragma once
#include <string>

#include "desktop/core/types.h"
#include "desktop/core/ui.h"

namespace folio_desktop {

constexpr const char* kResultLogName = "Result.log";
constexpr const char* kHelpFileName = "help.html";
constexpr const char* kQuitQuestion = " Are you sure to end Conversion and quit?";
constexpr const char* kClearQuestion = "Are you sure to clear all files?";
constexpr const char* kErrorCaption = "Error";

// Where the program keeps its files.  The settings file and the result log
// lie next to the program when its folder is writable, else in the per-user
// folders ($XDG_CONFIG_HOME/folio/ for the settings, $XDG_STATE_HOME/folio/
// for the log); help.html is always looked for next to the program.
struct AppPaths {
    std::string exe_dir;       // with a trailing "/", empty when unknown
    std::string settings_file;
    std::string result_log;
    std::string help_file;
    // Why a path could not be made (too long, no folder), or that the
    // settings file or the result log is a symbolic link, which the program
    // never follows: empty when fine.
    std::string problem;
};
AppPaths ResolveAppPaths();
// For tests: the same with a given program folder.
AppPaths ResolveAppPathsFor(const std::string& exe_dir);

// ConfirmExit: true when the window may close.  When the split run is
// going, asks kQuitQuestion (OK / Cancel): Cancel keeps everything (false);
// OK sets the split word to rsQuitting (true).  A merge run alone asks
// nothing.  After closing, the caller joins both runs.
bool ConfirmExit(RunWord* split_word, Dialogs* dialogs);

}  // namespace folio_desktop
