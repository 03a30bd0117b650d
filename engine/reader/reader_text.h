// reader_text: the text helpers shared by the files of the engine's reader
// (reader.cpp, reader_xref.cpp, reader_pages.cpp, reader_info.cpp).  Not
// part of the reader's interface.
//
// Object texts handled here are NUL-terminated copies whose NUL bytes were
// blanked (blank_nuls), so their length is strlen; every scan goes through
// the engine's lexer (engine/core/lex.h) with that length as its end.
//
// Ownership: every text returned comes from the document's allocator and is
// freed by the caller with doc_free.  Failure values: null or false.
#pragma once
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "engine/core/doc.h"
#include "engine/core/lex.h"

namespace reader_text {

constexpr size_t kSpare = 70;                  // zero bytes after every object copy
constexpr int64_t kNumberCap = 999999999999999999LL;

inline bool is_digit(char c) { return lex_is_digit(static_cast<unsigned char>(c)); }
inline bool is_white(char c) { return lex_is_white(static_cast<unsigned char>(c)); }
// A character of a name, number or keyword (stops at NUL).
inline bool is_regular(char c) { return c != 0 && lex_is_regular(static_cast<unsigned char>(c)); }
inline bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The key compares without regard to case.
bool ci_starts(const char* p, const char* key);
// Case-insensitive search of key in [p, end); null when absent.
const char* ci_find(const char* p, const char* end, const char* key);

// The lexer over the NUL-terminated text that p points into.
const char* skip_ws(const char* p);
const char* skip_string(const char* p);
const char* skip_hex(const char* p);
const char* skip_value(const char* p);

// First "<<" of an object text (strings before it skipped); null when none.
const char* dict_open(const char* text);
// Position of the final ">>" of the object's outer dictionary; null when the
// dictionary is missing or unbalanced.
char* dict_close(char* text);
// The value of a direct key of the object's outer dictionary, or null.
const char* dict_value(const char* text, const char* key);
bool has_key(const char* text, const char* key);
// An unsigned decimal integer at p (capped); false when p is no digit.
bool read_uint(const char*& p, int64_t& value);
// A reference "N G R" at p: the object number (1..READER_MAX_OBJECT).
bool read_reference(const char* p, int32_t& number);
// A signed number (integer or real) at p.
bool read_real(const char*& p, double& value);
// The object number at the start of an object text, 0 when none.
int32_t text_object_number(const char* text);
// Whether the object text fetched for the reference at p ("N G R") carries
// the generation the reference names in its header: a reference under a
// generation the object does not have names no object (readers take it
// for null).
bool text_has_reference_generation(const char* text, const char* p);

// Copies n bytes with `spare` zero bytes after them.
char* dup_bytes(DocContext* ctx, const char* s, size_t n, size_t spare = 1);
char* dup_text(DocContext* ctx, const char* s);

bool file_seek(DocContext* ctx, int64_t off);
// Opens a file for reading only when it is a regular file: a FIFO, a
// device or a folder is refused at once (opening a FIFO would wait for a
// writer for ever).  *st receives the file's status; null on refusal.
std::FILE* open_regular_file(const char* name, struct stat* st);
// Resets the document's tables for an open in `mode` (doc_init_modules),
// keeping the passwords the caller stored in it before.
void init_keeping_passwords(DocContext* ctx, int32_t mode);
// Makes f, opened by open_regular_file with status st and its header at
// header_offset, the document's file: records what identifies the file
// (size, time, device, inode) for reader_source_changed, installs the file
// callbacks with `write` (null: nothing is written through it), copies the
// names and measures the file.  false when a name could not be copied or
// the file is empty; f is then the document's file all the same, and the
// caller closes it.
bool attach_source(DocContext* ctx, std::FILE* f, const struct stat& st, int32_t header_offset,
                   const char* file_name, const char* input_name, DocWriteFn write);
// Turns NUL bytes into blanks so the text helpers see all n bytes.
void blank_nuls(char* text, size_t n);
// The text of a source object for scanning (NUL bytes blanked), or null.
char* fetch_text(DocContext* ctx, int32_t number);
// The dictionary (from "<<" through its ">>") or array of a value that is
// direct or a reference to such an object; a new text or null.  With
// `whole` (the default), an object's dictionary that does not read whole
// (it runs on past its close) gives null.
char* resolve_dict(DocContext* ctx, const char* value, bool whole = true);
char* resolve_array(DocContext* ctx, const char* value);
// Decodes the string value at v (in the blanked text; bytes from raw at the
// same place): hexadecimal pairs, or a literal string unescaped.  A new
// block with two NUL bytes after the bytes, and its length; null when v is
// no string.
char* decode_string(DocContext* ctx, const char* text, const char* raw, const char* v, size_t* length);

// A growable text built from pieces, through the document's allocator.
struct TextBuilder {
    DocContext* ctx;
    char* data = nullptr;
    size_t len = 0;
    size_t cap = 0;
    bool failed = false;

    explicit TextBuilder(DocContext* c) : ctx(c) {}
    ~TextBuilder() { doc_free(ctx, data); }
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    void add(const char* s, size_t n) {
        if (failed || n > (SIZE_MAX >> 2)) {
            failed = true;
            return;
        }
        if (len + n + kSpare + 1 > cap) {
            size_t want = cap ? cap * 2 : 256;
            while (want < len + n + kSpare + 1) want *= 2;
            char* p = static_cast<char*>(doc_realloc(ctx, data, want));
            if (!p) {
                failed = true;
                return;
            }
            data = p;
            cap = want;
        }
        std::memcpy(data + len, s, n);
        len += n;
    }
    void add(const char* s) { add(s, std::strlen(s)); }
    void add_int(int64_t v) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        add(buf, static_cast<size_t>(r.ptr - buf));
    }
    // Hands the text over (NUL-terminated, kSpare zero bytes after it).
    char* take() {
        if (failed || !data) return nullptr;
        std::memset(data + len, 0, cap - len);
        char* out = data;
        data = nullptr;
        return out;
    }
};

}  // namespace reader_text
