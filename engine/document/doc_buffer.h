// doc_buffer: growable byte and value arrays whose memory comes from an
// engine document's allocator callbacks, released by their destructors.
//
// Ownership: each buffer owns its block and frees it through the document
// it was made with.  Failure values: an allocation that fails latches
// `failed`; later appends do nothing, so a caller checks once at the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/doc.h"

template <typename T>
class DocArray {
public:
    explicit DocArray(DocContext* ctx) : ctx_(ctx) {}
    ~DocArray() { doc_free(ctx_, data_); }
    DocArray(const DocArray&) = delete;
    DocArray& operator=(const DocArray&) = delete;

    bool reserve(size_t n) {
        if (failed_) return false;
        if (n <= cap_) return true;
        size_t cap = cap_ ? cap_ : 16;
        while (cap < n) {
            if (cap > (SIZE_MAX / sizeof(T)) / 2) {
                failed_ = true;
                return false;
            }
            cap *= 2;
        }
        void* p = doc_realloc(ctx_, data_, cap * sizeof(T));
        if (!p) {
            failed_ = true;
            return false;
        }
        data_ = static_cast<T*>(p);
        cap_ = cap;
        return true;
    }
    bool push(const T& v) {
        if (!reserve(size_ + 1)) return false;
        data_[size_++] = v;
        return true;
    }
    T pop() { return data_[--size_]; }
    void clear() { size_ = 0; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool failed() const { return failed_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }

protected:
    DocContext* ctx_;
    T* data_ = nullptr;
    size_t size_ = 0;
    size_t cap_ = 0;
    bool failed_ = false;
};

// Text of one object being serialised.
class DocText : public DocArray<char> {
public:
    explicit DocText(DocContext* ctx) : DocArray<char>(ctx) {}
    void append(const void* bytes, size_t n) {
        if (n == 0 || !reserve(size_ + n)) return;
        std::memcpy(data_ + size_, bytes, n);
        size_ += n;
    }
    void append(const char* text) { append(text, std::strlen(text)); }
    void append(char c) { push(c); }
    // Makes room for n more bytes and returns where they go (null on failure);
    // commit(k) then counts k of them as written.
    char* room(size_t n) { return reserve(size_ + n) ? data_ + size_ : nullptr; }
    void commit(size_t k) { size_ += k; }
    void truncate(size_t n) { if (n < size_) size_ = n; }
};
