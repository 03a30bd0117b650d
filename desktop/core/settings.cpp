// Settings keys, their defaults and normalisers, and the Options page; see
// settings.h.
#include "desktop/core/settings.h"

#include <optional>

#include "desktop/core/protected_store.h"
#include "platform/ini.h"

namespace folio_desktop {

namespace {

// Folds only ASCII 'A'..'Z', so bytes of other scripts compare as they are and the suffix test
// matches ".PDF" and ".pdf" alike.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_nocase(const std::string& s, const std::string& tail)
{
    // A tail longer than the text cannot match; this test also keeps the index s.size() -
    // tail.size() from wrapping below zero.
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (lower(s[s.size() - tail.size() + i]) != lower(tail[i])) return false;
    return true;
}

// The settings file as read at one moment: LoadSettings and the getters
// that need several keys read the file once.
class Snapshot {
public:
    // own_ is declared before file_, so the optional holds the snapshot it reads before file_
    // binds to it. A copied Snapshot would still refer to the original's own_, so each one stays
    // where it was made.
    explicit Snapshot(const Settings& s) : own_(std::in_place, s.path()), file_(*own_) {}
    // Borrows a snapshot the caller holds, which must outlive this object; LoadSettings uses this
    // so that the page and its handlers see one reading of the file.
    explicit Snapshot(const IniSnapshot& read) : file_(read) {}
    std::string Text(const char* key, const std::string& def, size_t max_len = kSettingsTextMax) const
    {
        return file_.GetString(kSettingsSection, key, def, max_len);
    }
    int Int(const char* key, int def) const { return file_.GetInt(kSettingsSection, key, def); }
    bool Has(const char* key) const { return file_.HasKey(kSettingsSection, key); }

private:
    std::optional<IniSnapshot> own_;
    const IniSnapshot& file_;
};

// A sealed value far longer than any password the box takes is still read
// whole: the file's own limit bounds it.
constexpr size_t kStoredPasswordMax = size_t(1) << 20;

// The default password from its stored text: a sealed value is opened; a
// value without the tag is clear text written earlier, which is returned
// and at once stored sealed, so it does not stay readable in the file.
SecretString open_password(const Settings& s, std::string stored)
{
    // A missing or empty key gives no password and writes nothing.
    if (stored.empty()) return SecretString();
    if (protected_is_sealed(stored)) {
        std::string plain;
        // A sealed value that does not open gives no password; the stored text is left untouched.
        if (!protected_open(stored, &plain)) return SecretString();
        SecretString secret(plain);
        protected_wipe(&plain);
        return secret;
    }
    // Clear text is cut to the box's limit before it is sealed, so the value written back is at
    // most kSettingsTextMax bytes.
    if (stored.size() > kSettingsTextMax) stored.resize(kSettingsTextMax);
    SecretString secret(stored);
    // Replaces the clear text in the file with its sealed form; the secret is returned whatever
    // this write reports.
    s.WriteDefaultPassword(stored);
    protected_wipe(&stored);
    return secret;
}

}  // namespace

std::string Settings::Text(const char* key, const std::string& def, size_t max_len) const
{
    return Snapshot(*this).Text(key, def, max_len);
}

int Settings::Int(const char* key, int def) const { return Snapshot(*this).Int(key, def); }

bool Settings::Write(const char* key, const std::string& value, std::string* error) const
{
    // Reading at most value.size() + 1 bytes lets a longer stored value show up as different: with
    // "abc" stored as "abcd", the read gives "abcd", which is not "abc", so the key is written.
    if (as_read_ && as_read_->HasKey(kSettingsSection, key) &&
        as_read_->GetString(kSettingsSection, key, std::string(), value.size() + 1) == value)
        return true;
    return ini_write_string(path_, kSettingsSection, key, value, error);
}

int Settings::SplitStart() const
{
    // The key clamped from below: -3 gives 0, and a present but non-numeric value gives 0.
    int v = Int(key::DefaultSplitStart, 1);
    return v < 0 ? 0 : v;
}

int Settings::SplitNumbers() const
{
    // A width of 0 or less becomes 1, so a split output name always has at least one digit.
    int v = Int(key::DefaultSplitNumbers, 5);
    return v < 1 ? 1 : v;
}

DocInfo Settings::DocDefaults() const
{
    // One reading serves all five keys, so the fields come from the same state of the file.
    const Snapshot file(*this);
    DocInfo d;
    d.title = file.Text(key::DefaultDocTitle, "", kInfoTextMax);
    d.subject = file.Text(key::DefaultDocSubject, "", kInfoTextMax);
    d.author = file.Text(key::DefaultDocAuthor, "", kInfoTextMax);
    d.keywords = file.Text(key::DefaultDocKeywords, "", kInfoTextMax);
    d.creator = file.Text(key::DefaultDocCreator, "", kInfoTextMax);
    return d;
}

bool Settings::WriteDocDefaults(const DocInfo& d, std::string* error) const
{
    // Writes stop at the first failure: keys before it keep their new values, later ones keep
    // their old ones, and *error holds that write's reason.
    return Write(key::DefaultDocTitle, d.title, error) && Write(key::DefaultDocSubject, d.subject, error) &&
           Write(key::DefaultDocAuthor, d.author, error) && Write(key::DefaultDocKeywords, d.keywords, error) &&
           Write(key::DefaultDocCreator, d.creator, error);
}

// A missing AutoView means off here, while LoadSettings shows the box ticked for a missing key.
bool Settings::AutoViewAtRunEnd() const { return Int(key::AutoView, 0) != 0; }
bool Settings::ShowLogAtRunEnd() const { return Int(key::ShowLog, 0) != 0; }
// A missing key, 0, or a present value that is not a number all mean Inquire; any other number
// means Default.
bool Settings::InquirePassword() const { return Int(key::DefaultPasswordType, 0) == 0; }

SecretString Settings::DefaultPassword() const
{
    // The larger limit keeps a long sealed value from being cut, which would stop it from opening.
    return open_password(*this, Text(key::DefaultPassword, "", kStoredPasswordMax));
}

bool Settings::WriteDefaultPassword(const std::string& password, std::string* error) const
{
    // An empty password is stored as an empty value rather than sealed, so reading it back gives
    // no password.
    if (password.empty()) return Write(key::DefaultPassword, "", error);
    std::string sealed;
    if (!protected_seal(password, &sealed, error)) return false;
    return Write(key::DefaultPassword, sealed, error);
}

std::string NewSplitParameters(const Settings& s)
{
    const Snapshot file(s);
    switch (file.Int(key::DefaultSplitPageRange, 1)) {
    case 2: {
        std::string t = file.Text(key::DefaultSplitPage2, "1");
        // Range 2 with an empty box gives the single-page text; a missing key gives "1".
        return t.empty() ? "Into Single Page" : t;
    }
    // With DefaultSplitPage3 set to "4" the text is "Per 4 page".
    case 3: return "Per " + file.Text(key::DefaultSplitPage3, "2") + " page";
    default: return "Into Single Page";
    }
}

std::string NewMergeParameters(const Settings& s)
{
    const Snapshot file(s);
    if (file.Int(key::DefaultMergePageRange, 1) == 2) {
        std::string t = file.Text(key::DefaultMergePage2, "");
        if (!t.empty()) return t;
    }
    return "All Pages";
}

// ---- Options page ---------------------------------------------------------------

OptionsPage LoadSettings(const Settings& settings)
{
    // Read once; the handlers below write back only what changes.
    IniSnapshot read(settings.path());
    // A private Settings for the handlers below, so the caller's object never carries as_read_.
    Settings s(settings.path());
    // From here on the handlers skip writing any key whose value already matches what read holds;
    // read lives until the end of this function.
    s.as_read_ = &read;
    const Snapshot file(read);
    OptionsPage p;
    p.dest_folder = file.Text(key::DefaultDestinationFolder, "", kSettingsPathMax);
    p.merge_dest = file.Text(key::DefaultMergeDestinationFile, "", kSettingsPathMax);
    p.output_base = file.Text(key::DefaultSplitOutputBase, "", kSettingsPathMax);
    p.split_start = file.Text(key::DefaultSplitStart, "1", kSettingsPageTextMax);
    p.split_numbers = file.Text(key::DefaultSplitNumbers, "5", kSettingsPageTextMax);
    p.split_page2 = file.Text(key::DefaultSplitPage2, "1", kSettingsPageTextMax);
    p.split_page3 = file.Text(key::DefaultSplitPage3, "2", kSettingsPageTextMax);
    p.merge_page2 = file.Text(key::DefaultMergePage2, "", kSettingsPageTextMax);

    // The form's design: "Into Single Page" and "All Pages" selected, both
    // range boxes and the combo disabled, "View After Split/Merge" ticked,
    // no password button selected.  A control set from the file runs its
    // handler (and writes its key again) only when its state changes, as a
    // click would; a control already in the state asked is left alone, so a
    // missing file stays missing and a run then reads its own defaults.
    p.split_range = 1;
    p.merge_range = 1;
    p.auto_view = true;
    p.show_log = false;
    // The split page-2 and page-3 boxes were filled from the file above, so a handler supplies its
    // default only when the file holds an empty text.
    switch (file.Int(key::DefaultSplitPageRange, 1)) {
    case 2: OnSplitRangePages(s, &p); break;
    case 3: OnSplitRangePer(s, &p); break;
    default: break;   // 1 (already selected) and any other value
    }
    if (file.Int(key::DefaultMergePageRange, 1) == 2) OnMergeRangePages(s, &p);
    // The default 1 matches the ticked design, so a missing key calls no handler and writes
    // nothing.
    if ((file.Int(key::AutoView, 1) != 0) != p.auto_view) OnAutoView(s, &p, !p.auto_view);
    if ((file.Int(key::ShowLog, 0) != 0) != p.show_log) OnShowLog(s, &p, !p.show_log);
    int tab = file.Int(key::TabSheet, 1);
    // A stored tab other than 1, 2 or 5 shows page 1 without rewriting TabSheet.
    p.tab = (tab == 1 || tab == 2 || tab == 5) ? tab : 1;

    // Goes through s, so clear text found here is sealed and written back; the sealed text differs
    // from what was read, so as_read_ does not skip it.
    SecretString pw = open_password(s, file.Text(key::DefaultPassword, "", kStoredPasswordMax));
    p.password = pw.text();
    // DefaultPasswordType 0 (also when missing) is "Inquire": a fresh
    // install asks for the password of an encrypted file.  Without the key
    // the button is selected without writing it.
    if (!file.Has(key::DefaultPasswordType)) {
        p.password_type = 0;
        p.password_enabled = false;
    } else if (file.Int(key::DefaultPasswordType, 0) != 0) {
        OnPasswordDefault(s, &p);
    } else {
        OnPasswordInquire(s, &p);
    }
    return p;
}

bool OnSplitRangeAll(const Settings& s, OptionsPage* p, std::string* error)
{
    p->split_range = 1;
    p->split_page2_enabled = false;
    p->split_page3_enabled = false;
    return s.Write(key::DefaultSplitPageRange, "1", error);
}

bool OnSplitRangePages(const Settings& s, OptionsPage* p, std::string* error)
{
    p->split_range = 2;
    p->split_page3_enabled = false;
    p->split_page2_enabled = true;
    bool ok = s.Write(key::DefaultSplitPageRange, "2", error);
    // Putting "1" into the empty box fires its change handler.
    if (p->split_page2.empty()) ok = OnTextChanged(s, p, key::DefaultSplitPage2, "1", error) && ok;
    return ok;
}

bool OnSplitRangePer(const Settings& s, OptionsPage* p, std::string* error)
{
    p->split_range = 3;
    p->split_page3_enabled = true;
    p->split_page2_enabled = false;
    bool ok = s.Write(key::DefaultSplitPageRange, "3", error);
    if (p->split_page3.empty()) ok = OnTextChanged(s, p, key::DefaultSplitPage3, "2", error) && ok;
    return ok;
}

bool OnMergeRangeAll(const Settings& s, OptionsPage* p, std::string* error)
{
    p->merge_range = 1;
    p->merge_page2_enabled = false;
    return s.Write(key::DefaultMergePageRange, "1", error);
}

bool OnMergeRangePages(const Settings& s, OptionsPage* p, std::string* error)
{
    p->merge_range = 2;
    p->merge_page2_enabled = true;
    return s.Write(key::DefaultMergePageRange, "2", error);
}

bool OnPasswordInquire(const Settings& s, OptionsPage* p, std::string* error)
{
    p->password_type = 0;
    p->password_enabled = false;
    return s.Write(key::DefaultPasswordType, "0", error);
}

bool OnPasswordDefault(const Settings& s, OptionsPage* p, std::string* error)
{
    p->password_type = 1;
    p->password_enabled = true;
    return s.Write(key::DefaultPasswordType, "1", error);
}

bool OnAutoView(const Settings& s, OptionsPage* p, bool ticked, std::string* error)
{
    p->auto_view = ticked;
    return s.Write(key::AutoView, ticked ? "1" : "0", error);
}

bool OnShowLog(const Settings& s, OptionsPage* p, bool ticked, std::string* error)
{
    p->show_log = ticked;
    return s.Write(key::ShowLog, ticked ? "1" : "0", error);
}

bool OnTextChanged(const Settings& s, OptionsPage* p, const char* k, const std::string& text, std::string* error)
{
    const std::string name = k;
    // Checked before anything changes, so a refused text leaves both the page and the file as they
    // were.
    if (!BoxTextAccepted(k, text)) {
        if (error) *error = "The text was not stored: the box does not take \"" + text + "\".";
        return false;
    }
    // The page shows the plain text, and the file gets only the sealed form; p->password is set
    // even when the write then fails.
    if (name == key::DefaultPassword) {
        p->password = text;
        return s.WriteDefaultPassword(text, error);
    }
    if (name == key::DefaultDestinationFolder) p->dest_folder = text;
    else if (name == key::DefaultMergeDestinationFile) p->merge_dest = text;
    else if (name == key::DefaultSplitOutputBase) p->output_base = text;
    else if (name == key::DefaultSplitStart) p->split_start = text;
    else if (name == key::DefaultSplitNumbers) p->split_numbers = text;
    else if (name == key::DefaultSplitPage2) p->split_page2 = text;
    else if (name == key::DefaultSplitPage3) p->split_page3 = text;
    else if (name == key::DefaultMergePage2) p->merge_page2 = text;
    else {
        // An unknown key changes neither the page nor the file.
        if (error) *error = "not a text box of the Options page: " + name;
        return false;
    }
    return s.Write(k, text, error);
}

bool OnDestinationFolderExit(const Settings& s, OptionsPage* p, const std::string& text, std::string* error)
{
    p->dest_folder = NormaliseDestinationFolder(text);
    return s.Write(key::DefaultDestinationFolder, p->dest_folder, error);
}

bool OnMergeDestinationExit(const Settings& s, OptionsPage* p, const std::string& text, std::string* error)
{
    p->merge_dest = NormaliseMergeDestination(text);
    return s.Write(key::DefaultMergeDestinationFile, p->merge_dest, error);
}

bool OnPageChanged(const Settings& s, int tab, std::string* error)
{
    // Other tab numbers write nothing and leave *error unset.
    if (tab != 1 && tab != 2 && tab != 5) return false;
    return s.Write(key::TabSheet, std::to_string(tab), error);
}

bool FileCommandsEnabled(int tab) { return tab == 1 || tab == 2; }

std::string NormaliseDestinationFolder(const std::string& text)
{
    // "C:/out" becomes "C:/out/"; an empty text stays empty, so no folder is left as no folder.
    if (!text.empty() && text.back() != '/') return text + "/";
    return text;
}

std::string NormaliseMergeDestination(const std::string& text)
{
    // Examples: "out/" gives "out/merge.pdf", "a." gives "a.pdf", "a.PDF" stays as it is, and "a"
    // gives "a.pdf".
    if (text.empty()) return text;
    if (text.back() == '/') return text + "merge.pdf";
    if (text.back() == '.') return text + "pdf";
    if (!ends_with_nocase(text, ".pdf")) return text + ".pdf";
    return text;
}

// Bytes of a page-range text, such as "1-3,5;7".
bool RangeBoxAccepts(char c) { return (c >= '0' && c <= '9') || c == ',' || c == '-' || c == ';'; }
bool DigitBoxAccepts(char c) { return c >= '0' && c <= '9'; }
bool OutputBaseAccepts(char c)
{
    switch (c) {
    // These nine bytes are refused, and every other byte, including bytes of non-ASCII text, is
    // accepted.
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|': return false;
    default: return true;
    }
}

bool BoxTextAccepted(const char* k, const std::string& text)
{
    // A null key is treated as an empty name, which matches no filtered key, so any text is
    // accepted.
    const std::string name = k ? k : "";
    bool (*accepts)(char) = nullptr;
    if (name == key::DefaultSplitStart || name == key::DefaultSplitNumbers || name == key::DefaultSplitPage3)
        accepts = DigitBoxAccepts;
    else if (name == key::DefaultSplitPage2 || name == key::DefaultMergePage2)
        accepts = RangeBoxAccepts;
    else if (name == key::DefaultSplitOutputBase)
        accepts = OutputBaseAccepts;
    // Keys without a filter, the destination boxes and the password among them, accept any text,
    // and so does an empty text.
    if (!accepts) return true;
    for (char c : text)
        if (!accepts(c)) return false;
    return true;
}

}  // namespace folio_desktop
