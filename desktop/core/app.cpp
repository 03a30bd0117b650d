// The program's files and quitting; see app.h.
#include "desktop/core/app.h"

#include <sys/stat.h>

#include "desktop/core/settings.h"
#include "platform/platform.h"
#include "platform/probe.h"

namespace folio_desktop {

AppPaths ResolveAppPathsFor(const std::string& exe_dir)
{
    AppPaths p;
    p.exe_dir = exe_dir;
    if (!exe_dir.empty()) p.help_file = exe_dir + kHelpFileName;
    // Next to the program when its folder takes files, else per user.
    std::string settings_dir = plat_folder_writable(exe_dir) ? exe_dir : plat_user_config_dir();
    std::string log_dir = plat_folder_writable(exe_dir) ? exe_dir : plat_user_state_dir();
    if (settings_dir.empty() || log_dir.empty()) {
        p.problem = "No folder for the settings file and the result log: the program's folder is not writable "
                    "and no per-user folder could be made.";
    }
    if (!settings_dir.empty()) p.settings_file = settings_dir + kSettingsFileName;
    if (!log_dir.empty()) p.result_log = log_dir + kResultLogName;
    if (p.settings_file.size() > PLAT_PATH_MAX || p.result_log.size() > PLAT_PATH_MAX ||
        p.help_file.size() > PLAT_PATH_MAX) {
        p.problem = "The program's folder path is too long.";
        p.settings_file.clear();
        p.result_log.clear();
        p.help_file.clear();
    }
    // Both files lie where others may be able to write: a link planted
    // there is never followed (see ini.h and AppendResultLog); told once at
    // start, since reading the settings through it fails without a word.
    struct stat st;
    if (p.problem.empty() && !p.settings_file.empty() && ::lstat(p.settings_file.c_str(), &st) == 0 &&
        S_ISLNK(st.st_mode))
        p.problem = p.settings_file + " is a symbolic link: settings are not read or saved through links, so the "
                                      "program starts with its defaults and cannot keep changed options.";
    if (p.problem.empty() && !p.result_log.empty() && ::lstat(p.result_log.c_str(), &st) == 0 &&
        S_ISLNK(st.st_mode))
        p.problem = p.result_log + " is a symbolic link: the result log is not written through links, so no "
                                   "run will be logged.";
    return p;
}

AppPaths ResolveAppPaths() { return ResolveAppPathsFor(plat_exe_dir()); }

bool ConfirmExit(RunWord* split_word, Dialogs* dialogs)
{
    if (split_word->load() != rsRunning) return true;
    if (!dialogs || !dialogs->AskOkCancel(kQuitQuestion)) return false;
    // The answer took a while: the run may have ended meanwhile, in which
    // case its word is no longer rsRunning and stays as it is.
    int expected = rsRunning;
    split_word->compare_exchange_strong(expected, rsQuitting);
    return true;
}

}  // namespace folio_desktop
