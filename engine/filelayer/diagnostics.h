// Diagnostics: a bounded list of what went wrong while a document was read
// (file offset, object number, text), so that a caller can say why a file
// did not open.  Only the first kMaxDiagnostics entries are kept; the rest
// are counted.  No failure.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Diagnostic {
    int64_t offset;  // file offset, -1 when none applies
    int objNum;      // object number, -1 when none applies
    std::string text;
};

class Diagnostics {
public:
    static constexpr size_t kMaxDiagnostics = 64;

    void add(int64_t offset, int objNum, const char* text) {
        if (list_.size() < kMaxDiagnostics) {
            list_.push_back(Diagnostic{offset, objNum, text});
        } else {
            ++dropped_;
        }
    }
    const std::vector<Diagnostic>& list() const { return list_; }
    // Entries that did not fit.
    long dropped() const { return dropped_; }

private:
    std::vector<Diagnostic> list_;
    long dropped_ = 0;
};
