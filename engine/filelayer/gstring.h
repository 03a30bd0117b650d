// GString: a byte string with an explicit length.  Bytes may be NUL; the
// buffer always has a NUL after the last byte so that getCString() can be
// handed to C routines that stop at the first NUL.
//
// Ownership: a GString owns its bytes.  Copies are deep.  No operation fails
// except by running out of memory (std::bad_alloc is not caught here; the
// sizes involved are bounded by the callers).
#pragma once
#include <string>

class GString {
public:
    GString() = default;
    explicit GString(const char* s) : s_(s ? s : "") {}
    GString(const char* s, int length) : s_(s, length > 0 ? static_cast<size_t>(length) : 0) {}
    explicit GString(const GString* other) : s_(other ? other->s_ : std::string()) {}
    explicit GString(std::string s) : s_(std::move(s)) {}

    GString* copy() const { return new GString(this); }

    int getLength() const { return static_cast<int>(s_.size()); }
    const char* getCString() const { return s_.c_str(); }
    char* getCString() { return s_.data(); }
    char getChar(int i) const { return s_[static_cast<size_t>(i)]; }
    void setChar(int i, char c) { s_[static_cast<size_t>(i)] = c; }

    GString* clear() { s_.clear(); return this; }
    GString* append(char c) { s_.push_back(c); return this; }
    GString* append(const GString* str) { s_.append(str->s_); return this; }
    GString* append(const char* str) { s_.append(str); return this; }
    GString* append(const char* str, int length) {
        if (length > 0) s_.append(str, static_cast<size_t>(length));
        return this;
    }
    // Keeps the first n bytes (n at most the length).
    GString* truncate(int n) {
        if (n >= 0 && static_cast<size_t>(n) < s_.size()) s_.resize(static_cast<size_t>(n));
        return this;
    }
    GString* del(int i, int n = 1) {
        if (i >= 0 && static_cast<size_t>(i) < s_.size()) s_.erase(static_cast<size_t>(i), static_cast<size_t>(n));
        return this;
    }

    // Byte-wise comparison: <0, 0, >0.
    int cmp(const GString* str) const { return s_.compare(str->s_); }
    int cmp(const char* str) const { return s_.compare(str); }

    const std::string& str() const { return s_; }
    std::string& str() { return s_; }

private:
    std::string s_;
};
