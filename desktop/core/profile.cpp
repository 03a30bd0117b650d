// Profile files; see profile.h.
#include "desktop/core/profile.h"

#include <unordered_map>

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

std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The values a load reads, gathered in one pass over the file: only the
// "Num" of both lists and the keys of row sections 1 .. kProfileMaxRows are
// kept, each from the first section of its name and the first key of its
// name there (as the per-key reads of the format would find them).  Blank
// lines, comments and every other section cost nothing but the pass.
class ProfileReader : public IniVisitor {
public:
    struct Texts {
        std::string value[5];
        bool has[5] = {false, false, false, false, false};
        bool cut = false;          // a kept value was longer than a line may be
    };
    struct List {
        const ListLayout* layout;
        std::string lower_name;    // "split" / "merge"
        bool header_seen = false;
        bool has_num = false;
        std::string num{};         // the value as written
        std::vector<bool> seen{};  // row sections met, by number
        std::unordered_map<size_t, Texts> rows{};
    };

    ProfileReader() : lists_{List{&kSplitLayout, "split"}, List{&kMergeLayout, "merge"}}
    {
        for (List& l : lists_) l.seen.assign(static_cast<size_t>(kProfileMaxRows) + 1, false);
    }
    List& list(int k) { return lists_[k]; }

    bool Section(const std::string& name) override
    {
        list_ = nullptr;
        row_ = nullptr;
        const std::string n = lower(name);
        for (List& l : lists_) {
            if (n.compare(0, l.lower_name.size(), l.lower_name) != 0) continue;
            const std::string tail = n.substr(l.lower_name.size());
            if (tail.empty()) {
                if (l.header_seen) return false;  // only the first section of a name counts
                l.header_seen = true;
                list_ = &l;
                return true;
            }
            const size_t number = row_number(tail);
            if (number == 0 || l.seen[number]) return false;
            l.seen[number] = true;
            row_ = &l.rows[number];
            row_layout_ = l.layout;
            return true;
        }
        return false;
    }

    void Entry(const std::string& key, const std::string& value, bool cut) override
    {
        const std::string k = lower(key);
        if (list_) {
            // A cut value keeps its leading digits, which are all a count reads.
            if (k == "num" && !list_->has_num) {
                list_->has_num = true;
                list_->num = value;
            }
            return;
        }
        if (!row_) return;
        for (int i = 0; i < 5 && row_layout_->keys[i]; ++i) {
            if (row_->has[i] || k != lower(row_layout_->keys[i])) continue;
            row_->has[i] = true;
            row_->value[i] = value;
            if (cut) row_->cut = true;
            return;
        }
    }

private:
    // The number of a row section's name ("12" of "Split12"), as the name
    // "Split" + the decimal number reads: 0 when it is none of 1 .. the limit.
    static size_t row_number(const std::string& digits)
    {
        if (digits.empty() || digits.size() > 6 || digits[0] == '0') return 0;
        size_t n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return 0;
            n = n * 10 + static_cast<size_t>(c - '0');
        }
        return n <= static_cast<size_t>(kProfileMaxRows) ? n : 0;
    }

    List lists_[2];
    List* list_ = nullptr;
    Texts* row_ = nullptr;
    const ListLayout* row_layout_ = nullptr;
};

// The longest line a load takes whole: far beyond any path or page-range
// text; a longer value leaves its row out.
constexpr size_t kProfileMaxLine = size_t(64) << 10;

// Num of a list, bounded: missing or negative counts as 0, above the limit
// is cut (the notice names the number as the file writes it).
size_t row_count(const ProfileReader::List& l, std::vector<std::string>* notices)
{
    if (!l.has_num) return 0;
    long long n = ini_int_value(l.num);
    if (n < 0) return 0;
    if (n > kProfileMaxRows) {
        size_t digits = l.num.find_first_not_of("0123456789", l.num[0] == '+' ? 1 : 0);
        std::string written = l.num.substr(0, digits == std::string::npos ? l.num.size() : digits);
        notices->push_back(std::string(l.layout->section) + ": the profile names " + written +
                           " rows; only the first " + std::to_string(kProfileMaxRows) + " are loaded.");
        n = kProfileMaxRows;
    }
    return static_cast<size_t>(n);
}

void read_list(ProfileReader::List& l, size_t count, JobList* list, std::vector<std::string>* notices)
{
    const bool split = list->kind() == ListKind::Split;
    list->Clear();
    for (size_t i = 1; i <= count; ++i) {
        const std::string section = l.layout->section + std::to_string(i);
        ProfileReader::Texts texts;
        auto found = l.rows.find(i);
        if (found != l.rows.end()) texts = std::move(found->second);
        auto value = [&](int k) { return texts.has[k] ? texts.value[k] : std::string(kProfileMissingValue); };
        JobRow r;
        r.source = value(0);
        r.pages = value(1);
        r.params = value(2);
        r.dest = value(3);
        if (split) r.base = value(4);
        const std::string problem = texts.cut ? "a value is longer than " + std::to_string(kProfileMaxLine) + " bytes"
                                              : row_problem(r, split);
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
    ProfileReader reader;
    std::string err;
    if (!IniScan(path, &reader, &err, kProfileMaxLine)) {
        result.notices.push_back(err);
        return result;
    }
    result.read = true;
    const size_t splits = row_count(reader.list(0), &result.notices);
    const size_t merges = row_count(reader.list(1), &result.notices);
    if (splits == 0 && merges == 0) return result;
    read_list(reader.list(0), splits, split, &result.notices);
    read_list(reader.list(1), merges, merge, &result.notices);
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
