// Adding files and folders to a list; see adder.h.
#include "desktop/core/adder.h"

#include <algorithm>

#include "platform/ini.h"
#include "platform/platform.h"
#include "platform/probe.h"

namespace folio_desktop {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folder (with its "/"), name without extension.
void split_path(const std::string& path, std::string* folder, std::string* name)
{
    // The dot is searched only in the part after the last "/", so a dot in a folder name never
    // cuts the name: "/docs/book.pdf" gives "/docs/" and "book", "a.b.pdf" gives "a.b", and a path
    // with no "/" gives an empty folder.
    size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.rfind('.');
    *name = dot == std::string::npos ? file : file.substr(0, dot);
}

std::string join(const std::string& folder, const std::string& name)
{
    // An empty folder leaves the name as it is, and a folder that already ends in "/" gets no
    // second one.
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// A path as it can be shown in one line of a message.
std::string printable(const std::string& s)
{
    std::string out;
    // Line breaks and NUL become "?", so one refusal stays one line of the message.
    for (char c : s) out += (c == '\r' || c == '\n' || c == '\0') ? '?' : c;
    return out;
}

// The entries of folder sorted by name, byte for byte.
bool list_sorted(const std::string& folder, std::vector<PlatFolderEntry>* entries)
{
    if (!plat_list_folder(folder, entries)) return false;
    // Ordering is std::string's, byte by byte, so "B.pdf" comes before "a.pdf".
    std::sort(entries->begin(), entries->end(),
              [](const PlatFolderEntry& a, const PlatFolderEntry& b) { return a.name < b.name; });
    return true;
}

}  // namespace

bool IsPdfFile(const std::string& path)
{
    // Only the last three letters are compared, ignoring ASCII case; no dot is required, so "xpdf"
    // also counts.
    if (path.size() < 3) return false;
    const char* t = path.c_str() + path.size() - 3;
    return lower(t[0]) == 'p' && lower(t[1]) == 'd' && lower(t[2]) == 'f';
}

std::string DefaultSplitFolderFor(const std::string& path)
{
    std::string folder, name;
    split_path(path, &folder, &name);
    // "/docs/book.pdf" gives "/docs/book/", and "book.pdf" gives the relative "book/".
    return folder + name + "/";
}

std::string DefaultSplitBaseFor(const std::string& path)
{
    std::string folder, name;
    split_path(path, &folder, &name);
    return name;
}

std::string DefaultMergeFileFor(const std::string& path)
{
    std::string folder, name;
    split_path(path, &folder, &name);
    // The merge file goes beside the source: "/docs/a.pdf" gives "/docs/merge.pdf", whatever the
    // source's name.
    return folder + "merge.pdf";
}

void ListAdder::SetPasswordChoice(bool inquire, const std::string& default_password)
{
    inquire_ = inquire;
    default_password_.set(default_password);
}

AddOutcome ListAdder::AddFile(const std::string& path, JobList* list, SortState* sort)
{
    // While split_word_ reads rsRunning the list is left unchanged; AddFolderFiles and
    // AddFolderTree make the same check.
    if (split_word_ && split_word_->load() == rsRunning) return AddOutcome::Ignored;
    if (path.empty()) return AddOutcome::Ignored;
    // A name with a line break or NUL cannot go into a profile or the
    // settings without changing their meaning; a path over the limit is
    // refused rather than cut.
    if (!ini_value_ok(path)) {
        refusals_.push_back(printable(path) + ": the name holds a line break");
        return AddOutcome::Refused;
    }
    if (path.size() > PLAT_PATH_MAX) {
        // Only the first 80 bytes of the path are shown.
        refusals_.push_back(printable(path.substr(0, 80)) + "...: the path is too long");
        return AddOutcome::Refused;
    }
    if (!IsPdfFile(path)) return AddOutcome::Ignored;
    if (!plat_probe_readable_regular(path)) return AddOutcome::Ignored;

    // Probe: page count, and the password that opens it.
    int pages = 0;
    SecretString password;
    {
        // Without a docs_ factory no probe is made: pages stays 0, but the row is still added.
        std::unique_ptr<PdfDocument> doc = docs_ ? docs_->Make() : nullptr;
        if (doc) {
            int r = doc->OpenInput(path, nullptr);
            // Without inquire_ only the default password is tried, and only when one is set; with
            // inquire_ the dialog asks. A failed try leaves pages at 0 and no password, yet the
            // file is still added.
            if (r == kResultEncrypted) {
                if (!inquire_) {
                    if (default_password_.has()) {
                        r = doc->OpenInput(path, &default_password_.text());
                        if (r >= 1) password = default_password_;
                    }
                } else if (dialogs_) {
                    std::string typed;
                    if (dialogs_->AskPassword(path, &typed)) {
                        r = doc->OpenInput(path, &typed);
                        if (r >= 1) password.set(typed);
                    }
                    // The typed text is overwritten with zeros once it has been used or copied.
                    for (char& c : typed) c = 0;
                }
            }
            pages = r >= 1 ? doc->PageCount() : 0;
            doc->Close();
        }
    }

    JobRow row;
    row.source = path;
    row.pages = std::to_string(pages);
    row.password = std::move(password);
    if (list->kind() == ListKind::Split) {
        // Without settings a split row splits into single pages; an empty destination or base
        // setting falls back to the names derived from the source path.
        row.params = settings_ ? NewSplitParameters(*settings_) : kIntoSinglePage;
        std::string folder = settings_ ? settings_->Text(key::DefaultDestinationFolder, "", kSettingsPathMax) : std::string();
        row.dest = folder.empty() ? DefaultSplitFolderFor(path) : folder;
        std::string base = settings_ ? settings_->Text(key::DefaultSplitOutputBase, "", kSettingsPathMax) : std::string();
        row.base = base.empty() ? DefaultSplitBaseFor(path) : base;
    } else {
        row.params = settings_ ? NewMergeParameters(*settings_) : kAllPages;
        std::string file = settings_ ? settings_->Text(key::DefaultMergeDestinationFile, "", kSettingsPathMax) : std::string();
        row.dest = file.empty() ? DefaultMergeFileFor(path) : file;
    }
    list->Append(std::move(row));
    // Each appended row can break the current sort order, so the sort state is reset.
    if (sort) sort->Reset();
    return AddOutcome::Added;
}

int ListAdder::AddFolderFiles(const std::string& folder, JobList* list, SortState* sort)
{
    if (split_word_ && split_word_->load() == rsRunning) return 0;
    std::vector<PlatFolderEntry> entries;
    // A folder that cannot be listed adds nothing.
    if (!list_sorted(folder, &entries)) return 0;
    int added = 0;
    for (const PlatFolderEntry& e : entries) {
        if (e.is_folder || !IsPdfFile(e.name)) continue;
        if (AddFile(join(folder, e.name), list, sort) == AddOutcome::Added) ++added;
        // step_ is called once per candidate PDF name, whether or not the file was added.
        if (step_) step_();
    }
    return added;
}

int ListAdder::AddTree(const std::string& folder, JobList* list, SortState* sort, int depth)
{
    int added = AddFolderFiles(folder, list, sort);
    // At depth kFolderTreeMaxDepth the folder's own files are still added, but its subfolders are
    // not entered.
    if (depth >= kFolderTreeMaxDepth) return added;
    std::vector<PlatFolderEntry> entries;
    if (!list_sorted(folder, &entries)) return added;
    // Only real folders are entered: a symbolic link to a folder could lead
    // back up the tree.
    for (const PlatFolderEntry& e : entries)
        if (e.is_folder && !e.is_link) added += AddTree(join(folder, e.name), list, sort, depth + 1);
    return added;
}

int ListAdder::AddFolderTree(const std::string& folder, JobList* list, SortState* sort)
{
    if (split_word_ && split_word_->load() == rsRunning) return 0;
    return AddTree(folder, list, sort, 0);
}

int ListAdder::AddDropped(const std::vector<std::string>& paths, JobList* list, SortState* sort)
{
    int added = 0;
    for (const std::string& p : paths) {
        // Anything that is neither missing nor a folder goes to AddFile, which does its own
        // filtering.
        switch (plat_probe_kind(p)) {
        case PlatProbeKind::Missing: break;  // cannot be examined: skipped
        case PlatProbeKind::Folder: added += AddFolderTree(p, list, sort); break;
        default:
            if (AddFile(p, list, sort) == AddOutcome::Added) ++added;
            break;
        }
    }
    return added;
}

void ListAdder::ShowRefusals()
{
    if (refusals_.empty()) return;
    std::string text = "These files were not added:\n";
    size_t shown = 0;
    for (const std::string& r : refusals_) {
        // With 25 refusals, 20 lines are shown, then "... and 5 more".
        if (++shown > 20) {
            text += "... and " + std::to_string(refusals_.size() - 20) + " more\n";
            break;
        }
        text += r + "\n";
    }
    // The list is cleared even when there is no dialogs_, so each call reports only the refusals
    // made since the last one.
    refusals_.clear();
    if (dialogs_) dialogs_->ShowMessage("Add Files", text);
}

}  // namespace folio_desktop
