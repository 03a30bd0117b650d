// Profile files; see profile.h.
#include "desktop/core/profile.h"

#include "platform/ini_image.h"
#include "platform/platform.h"

namespace folio_desktop {

namespace {

struct ListLayout {
    const char* section;      // "Split" / "Merge"
    const char* keys[5];      // in row order; null ends
};
const ListLayout kSplitLayout = {"Split", {"SourceFile", "Pages", "SplitParameters", "DestinationFolder", "OutputBase"}};
const ListLayout kMergeLayout = {"Merge", {"SourceFile", "Pages", "MergeParameters", "DestinationFile", nullptr}};

// The row's texts in the order of the layout's keys.
std::vector<std::string> row_texts(const JobRow& r, bool split)
{
    std::vector<std::string> v = {r.source, r.pages, r.params, r.dest};
    if (split) v.push_back(r.base);
    return v;
}

bool has_line_break_or_nul(const std::string& s)
{
    for (char c : s)
        if (c == '\r' || c == '\n' || c == '\0') return true;
    return false;
}

bool write_list(IniImage* ini, const JobList& list, const ListLayout& layout, std::string* error)
{
    const bool split = list.kind() == ListKind::Split;
    ini->Set(layout.section, "Num", std::to_string(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string section = layout.section + std::to_string(i + 1);
        const std::vector<std::string> texts = row_texts(list.row(i), split);
        for (size_t k = 0; k < texts.size(); ++k) {
            if (!ini->Set(section, layout.keys[k], texts[k])) {
                *error = std::string("row ") + std::to_string(i + 1) + " of the " + (split ? "split" : "merge") +
                         " list holds a line break or NUL byte and cannot be saved in a profile";
                return false;
            }
        }
    }
    return true;
}

// Num of a list, bounded: negative counts as 0, above the limit is cut.
size_t row_count(const IniImage& ini, const ListLayout& layout, std::vector<std::string>* notices)
{
    long long n = ini.GetInt(layout.section, "Num", 0);
    if (n < 0) return 0;
    if (n > kProfileMaxRows) {
        notices->push_back(std::string(layout.section) + ": the profile names " + std::to_string(n) +
                           " rows; only the first " + std::to_string(kProfileMaxRows) + " are loaded.");
        n = kProfileMaxRows;
    }
    return static_cast<size_t>(n);
}

// Why a row read from a profile cannot be taken (empty when it can).
std::string row_problem(const JobRow& r, bool split)
{
    for (const std::string& t : row_texts(r, split))
        if (has_line_break_or_nul(t)) return "a value holds a line break or NUL byte";
    if (r.source.size() > PLAT_PATH_MAX) return "the source path is too long";
    if (r.dest.size() > PLAT_PATH_MAX) return "the destination is too long";
    if (split && (r.base.find('/') != std::string::npos || r.base == ".."))
        return "the output base \"" + r.base + "\" would put files outside the destination folder";
    return {};
}

void read_list(const IniImage& ini, const ListLayout& layout, size_t count, JobList* list,
               std::vector<std::string>* notices)
{
    const bool split = list->kind() == ListKind::Split;
    list->Clear();
    for (size_t i = 1; i <= count; ++i) {
        const std::string section = layout.section + std::to_string(i);
        JobRow r;
        r.source = ini.Get(section, layout.keys[0], kProfileMissingValue);
        r.pages = ini.Get(section, layout.keys[1], kProfileMissingValue);
        r.params = ini.Get(section, layout.keys[2], kProfileMissingValue);
        r.dest = ini.Get(section, layout.keys[3], kProfileMissingValue);
        if (split) r.base = ini.Get(section, layout.keys[4], kProfileMissingValue);
        const std::string problem = row_problem(r, split);
        if (!problem.empty()) {
            notices->push_back(section + " is left out: " + problem + ".");
            continue;
        }
        list->Append(std::move(r));
    }
}

}  // namespace

bool SaveProfile(const std::string& path, const JobList& split, const JobList& merge, std::string* error)
{
    std::string err;
    if (path.empty() || path.size() > PLAT_PATH_MAX) {
        err = "the profile path is empty or too long";
    } else {
        IniImage ini;
        if (ini.Load(path, &err) && write_list(&ini, split, kSplitLayout, &err) &&
            write_list(&ini, merge, kMergeLayout, &err) && ini.Save(path, &err))
            return true;
    }
    if (error) *error = err;
    return false;
}

ProfileLoad LoadProfile(const std::string& path, JobList* split, JobList* merge)
{
    ProfileLoad result;
    if (path.empty() || path.size() > PLAT_PATH_MAX) {
        result.notices.push_back("The profile path is empty or too long.");
        return result;
    }
    IniImage ini;
    std::string err;
    if (!ini.Load(path, &err)) {
        result.notices.push_back(err);
        return result;
    }
    result.read = true;
    const size_t splits = row_count(ini, kSplitLayout, &result.notices);
    const size_t merges = row_count(ini, kMergeLayout, &result.notices);
    if (splits == 0 && merges == 0) return result;
    read_list(ini, kSplitLayout, splits, split, &result.notices);
    read_list(ini, kMergeLayout, merges, merge, &result.notices);
    result.replaced = true;
    return result;
}

bool SaveProfileCommand(ProfilePrompts& prompts, const JobList& split, const JobList& merge)
{
    if (split.empty() && merge.empty()) {
        prompts.Warn(kSaveProfileCaption, kListEmptyText);
        return false;
    }
    const std::string path = prompts.PickSaveFile();
    if (path.empty()) return false;
    std::string err;
    if (SaveProfile(path, split, merge, &err)) return true;
    prompts.Warn(kSaveProfileCaption, err);
    return false;
}

bool LoadProfileCommand(ProfilePrompts& prompts, JobList* split, JobList* merge)
{
    if (!split->empty() || !merge->empty()) {
        if (!prompts.AskYesNo(kLoadProfileCaption, kReplaceListText)) return false;
    }
    const std::string path = prompts.PickOpenFile();
    if (path.empty()) return false;
    const ProfileLoad load = LoadProfile(path, split, merge);
    if (!load.notices.empty()) {
        // A long list of refused rows is cut for the message box.
        std::string text;
        size_t shown = 0;
        for (const std::string& n : load.notices) {
            if (shown == 20) {
                text += "... and " + std::to_string(load.notices.size() - shown) + " more.";
                break;
            }
            text += n + "\n";
            ++shown;
        }
        if (!text.empty() && text.back() == '\n') text.pop_back();
        prompts.Warn(kLoadProfileCaption, text);
    }
    return load.replaced;
}

}  // namespace folio_desktop
