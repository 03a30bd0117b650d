// types: small shared vocabulary of the desktop program's core (no toolkit).
//
// Everything here is plain data.  Paths and texts are bytes (std::string);
// the toolkit side converts them only at its widget boundary.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace folio_desktop {

// Which of the two job lists a row, a run or a report belongs to.
enum class ListKind : int { Split = 1, Merge = 2 };

// The run-state word of one list.  The UI thread stores rsRunning,
// rsStopRequested and rsQuitting, and rsIdle when it applies the end-of-run
// report; the worker only loads it at its checks.
enum RunState : int {
    rsIdle = 0,
    rsStopRequested = 1,
    rsQuitting = 2,        // only the split list's word takes it
    rsRunning = 3,
};
using RunWord = std::atomic<int>;

// True when a worker must stop at its next check (word 1 or 2).
inline bool StopAsked(const RunWord& w)
{
    int v = w.load(std::memory_order_acquire);
    return v == rsStopRequested || v == rsQuitting;
}

// Result codes shared with the engine and the console.
constexpr int kResultOk = 1;
constexpr int kResultParameterError = 0;
constexpr int kResultOpenFailed = -1;
constexpr int kResultEncrypted = -2;
constexpr int kResultVersion = -3;
constexpr int kResultFolderTooLong = -4;

// Longest document-information text kept (a longer value is cut to it).
constexpr size_t kInfoTextMax = 259;
// Longest settings text read by a list add or a run; the Options page reads
// up to kSettingsPageTextMax.
constexpr size_t kSettingsTextMax = 259;
constexpr size_t kSettingsPageTextMax = 511;
// Paths and output names in the settings (destination folder, merge
// destination, output base) are never cut to a text limit: they are read up
// to the system's path limit, so a longer value stays too long and its run
// fails with the system's reason instead of writing to a shortened name.
constexpr size_t kSettingsPathMax = 4096;

// The five document-information strings a run sets on every output.
struct DocInfo {
    std::string title, subject, author, keywords, creator;
};

// A password held in memory: wiped (overwritten with zeros) when it is
// replaced or destroyed, so that a freed row leaves no copy behind.  Never
// logged.  "has" tells an empty password from no password at all.
class SecretString {
public:
    SecretString() = default;
    explicit SecretString(std::string text) : text_(std::move(text)), has_(true) {}
    SecretString(const SecretString& o) : text_(o.text_), has_(o.has_) {}
    SecretString(SecretString&& o) noexcept : text_(std::move(o.text_)), has_(o.has_) { o.clear(); }
    SecretString& operator=(const SecretString& o);
    SecretString& operator=(SecretString&& o) noexcept;
    ~SecretString() { wipe(); }

    bool has() const { return has_; }
    const std::string& text() const { return text_; }
    // Null when there is no password, else the text (for document calls).
    const std::string* get() const { return has_ ? &text_ : nullptr; }
    void set(const std::string& text);
    void clear();   // wipes and drops the password

private:
    void wipe();
    std::string text_;
    bool has_ = false;
};

}  // namespace folio_desktop
