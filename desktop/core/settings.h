// settings: every key of the settings file (section "splitPublic" of
// "zorvoset.ini"), its default and normaliser, and the Options page as data.
//
// Nothing is cached: each getter reads the file (once, also for getters and
// LoadSettings that need several keys).  The Options page writes each key
// at once when its control changes (the On* handlers below).  The file is
// an INI file with Windows semantics (platform/ini.h); values, keys and
// sections that hold CR, LF or NUL are refused, and a settings file that is
// a symbolic link is neither read (defaults) nor written (an error).
#pragma once
#include <string>

#include "desktop/core/types.h"

class IniSnapshot;

namespace folio_desktop {

struct OptionsPage;
constexpr const char* kSettingsFileName = "zorvoset.ini";
constexpr const char* kSettingsSection = "splitPublic";

// Key names.
namespace key {
constexpr const char* DefaultDestinationFolder = "DefaultDestinationFolder";
constexpr const char* DefaultMergeDestinationFile = "DefaultMergeDestinationFile";
constexpr const char* DefaultSplitOutputBase = "DefaultSplitOutputBase";
constexpr const char* DefaultSplitStart = "DefaultSplitStart";
constexpr const char* DefaultSplitNumbers = "DefaultSplitNumbers";
constexpr const char* DefaultSplitPageRange = "DefaultSplitPageRange";
constexpr const char* DefaultSplitPage2 = "DefaultSplitPage2";
constexpr const char* DefaultSplitPage3 = "DefaultSplitPage3";
constexpr const char* DefaultMergePageRange = "DefaultMergePageRange";
constexpr const char* DefaultMergePage2 = "DefaultMergePage2";
constexpr const char* AutoView = "AutoView";
constexpr const char* ShowLog = "ShowLog";
constexpr const char* TabSheet = "TabSheet";
constexpr const char* DefaultPassword = "DefaultPassword";
constexpr const char* DefaultPasswordType = "DefaultPasswordType";
constexpr const char* DefaultDocTitle = "DefaultDocTitle";
constexpr const char* DefaultDocSubject = "DefaultDocSubject";
constexpr const char* DefaultDocAuthor = "DefaultDocAuthor";
constexpr const char* DefaultDocKeywords = "DefaultDocKeywords";
constexpr const char* DefaultDocCreator = "DefaultDocCreator";
}  // namespace key

// The settings file at one path.  Safe to use from several threads (reads
// open the file each time; writes replace it atomically).
class Settings {
public:
    explicit Settings(std::string ini_path) : path_(std::move(ini_path)) {}
    const std::string& path() const { return path_; }

    // Raw access: text cut to max_len bytes, def when missing.
    std::string Text(const char* key, const std::string& def, size_t max_len = kSettingsTextMax) const;
    // Integer: def when missing, 0 when present but not a number.
    int Int(const char* key, int def) const;
    // Writes a key; false (nothing written) when the value holds CR, LF or
    // NUL or the file cannot be written, with the reason in *error.
    bool Write(const char* key, const std::string& value, std::string* error = nullptr) const;

    // Values read by list adds and runs (defaults of the file's table).
    int SplitStart() const;         // DefaultSplitStart, default 1, below 0 -> 0
    int SplitNumbers() const;       // DefaultSplitNumbers, default 5, below 1 -> 1
    DocInfo DocDefaults() const;    // DefaultDocTitle .. DefaultDocCreator, each <= 259
    bool AutoViewAtRunEnd() const;  // AutoView, default 0 here
    bool ShowLogAtRunEnd() const;   // ShowLog, default 0
    // DefaultPassword: a sealed value is opened (read whole, whatever the
    // password's length); a value without the tag is clear text written
    // earlier, which is returned (cut to 259 bytes) and at once stored
    // sealed.  No password (has() false) when the key is missing or empty.
    SecretString DefaultPassword() const;
    // Stores the password sealed (an empty text stores an empty value); a
    // password too long for the settings file is refused with the reason.
    bool WriteDefaultPassword(const std::string& password, std::string* error = nullptr) const;
    // DefaultPasswordType: true for "Inquire" (0), false for "Default".
    bool InquirePassword() const;
    // Writes DefaultDocTitle .. DefaultDocCreator (the Document Info dialog's OK).
    bool WriteDocDefaults(const DocInfo& info, std::string* error = nullptr) const;

private:
    friend OptionsPage LoadSettings(const Settings& s);
    std::string path_;
    // Set on LoadSettings' own copy while it runs the handlers: the file as
    // it was read there.  A handler writing back the very value the file
    // holds then writes nothing, so a load reads the file once and rewrites
    // it only for keys it changes (each key is written at most once there).
    const IniSnapshot* as_read_ = nullptr;
};

// Parameter text of a new split row by DefaultSplitPageRange: 1 (and any
// other value) "Into Single Page"; 2 DefaultSplitPage2 (default "1"), or
// "Into Single Page" when it is empty; 3 "Per " + DefaultSplitPage3
// (default "2") + " page".
std::string NewSplitParameters(const Settings& s);
// Parameter text of a new merge row: DefaultMergePage2 when
// DefaultMergePageRange is 2 and the text is not empty, else "All Pages".
std::string NewMergeParameters(const Settings& s);

// ---- the Options page as data ------------------------------------------------

// What each control of the Options page shows and whether it is enabled.
struct OptionsPage {
    // Text boxes.
    std::string dest_folder;      // DefaultDestinationFolder
    std::string merge_dest;       // DefaultMergeDestinationFile
    std::string output_base;      // DefaultSplitOutputBase
    std::string split_start;      // SplitStart box (DefaultSplitStart, "1")
    std::string split_numbers;    // SplitNumbers box (DefaultSplitNumbers, "5")
    std::string split_page2;      // edit_range_page_split
    std::string split_page3;      // ComboBox1
    std::string merge_page2;      // edit_range_page_merge
    // "Split Ranges": 1 rb_range_all_split, 2 rb_range_page_split,
    // 3 RadioButton1 ("Per"), 0 none selected.
    int split_range = 1;
    bool split_page2_enabled = false;
    bool split_page3_enabled = false;
    // "Merge Ranges": 1 rb_range_all_merge, 2 rb_range_page_merge.
    int merge_range = 1;
    bool merge_page2_enabled = false;
    // "Other".
    bool auto_view = true;
    bool show_log = false;
    // Page shown at start: 1 "PDF Split", 2 "PDF Merge", 5 "Options".
    int tab = 1;
    // "Opening Password": -1 neither button selected, 0 rb_password_popup
    // ("Inquire"), 1 rb_password_default ("Default").
    int password_type = -1;
    bool password_enabled = false;
    std::string password;         // edit_password (masked by the widget)
};

// Fills the page from the file.  A radio button or box whose state the file
// changes from the form's design runs its handler as a click would
// (writing its key and adjusting the dependent controls); one already in
// that state is left alone, so loading without a file writes nothing.
OptionsPage LoadSettings(const Settings& s);

// Handlers: each updates the page and writes its key at once.  Returning
// false means the key could not be written (reason in *error).
bool OnSplitRangeAll(const Settings& s, OptionsPage* p, std::string* error = nullptr);   // "1"
bool OnSplitRangePages(const Settings& s, OptionsPage* p, std::string* error = nullptr); // "2", empty box -> "1"
bool OnSplitRangePer(const Settings& s, OptionsPage* p, std::string* error = nullptr);   // "3", empty combo -> "2"
bool OnMergeRangeAll(const Settings& s, OptionsPage* p, std::string* error = nullptr);   // "1"
bool OnMergeRangePages(const Settings& s, OptionsPage* p, std::string* error = nullptr); // "2"
bool OnPasswordInquire(const Settings& s, OptionsPage* p, std::string* error = nullptr); // "0"
bool OnPasswordDefault(const Settings& s, OptionsPage* p, std::string* error = nullptr); // "1"
bool OnAutoView(const Settings& s, OptionsPage* p, bool ticked, std::string* error = nullptr);
bool OnShowLog(const Settings& s, OptionsPage* p, bool ticked, std::string* error = nullptr);
// A text box changed (or lost the focus): the whole text is written to the
// box's key (DefaultPassword sealed).  Which box is named by its key.  A
// text with a character its box does not take (BoxTextAccepted) is not
// stored: false, the page and the key keep what they held.
bool OnTextChanged(const Settings& s, OptionsPage* p, const char* key, const std::string& text,
                   std::string* error = nullptr);
// DefaultDestinationFolder lost the focus (or a folder was chosen with
// Browse...): the normalised text is written and shown.
bool OnDestinationFolderExit(const Settings& s, OptionsPage* p, const std::string& text,
                             std::string* error = nullptr);
// DefaultMergeDestinationFile lost the focus: normalised, written, shown.
bool OnMergeDestinationExit(const Settings& s, OptionsPage* p, const std::string& text,
                            std::string* error = nullptr);
// The page control changed to tab 1, 2 or 5: writes TabSheet.
bool OnPageChanged(const Settings& s, int tab, std::string* error = nullptr);
// The File commands "Add Files...", "Add Directories...", "Start Split/Merge"
// are enabled on tabs 1 and 2, disabled on 5.
bool FileCommandsEnabled(int tab);

// Normalisers.  Folder: a non-empty text without a trailing "/" gets one.
// Merge destination: a text ending with "/" gets "merge.pdf", one ending
// with "." gets "pdf", one whose last four bytes are not ".pdf" (any case)
// gets ".pdf"; an empty text stays empty.
std::string NormaliseDestinationFolder(const std::string& text);
std::string NormaliseMergeDestination(const std::string& text);

// Typing filters (on key press).  Range boxes: digits , - ; ; ComboBox1,
// SplitStart, SplitNumbers: digits; output base: anything but
// \ / : * ? " < > |.  Backspace is always accepted by the widget.
bool RangeBoxAccepts(char c);
bool DigitBoxAccepts(char c);
bool OutputBaseAccepts(char c);
// The same for a whole text, whichever way it came (typed, pasted,
// dropped): true when the box of key takes every byte of it (an empty text
// is taken).  Keys without a filter take any text.
bool BoxTextAccepted(const char* key, const std::string& text);

}  // namespace folio_desktop
