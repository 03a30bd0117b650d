// lex_class: the character classes of PDF raw text, shared by every lexer of
// the engine (the raw-text lexer of engine/core/lex.h and the object model's
// Lexer in engine/filelayer).
//
// White space: NUL, TAB, LF, FF, CR and SP.  Delimiters: ( ) < > [ ] { } / %.
// Every other byte is regular (part of a name, number or keyword).
#pragma once
#include <cstdint>

enum LexClass : uint8_t {
    LEX_REGULAR = 0,
    LEX_WHITE = 1,
    LEX_DELIM = 2,
};

// Class of each byte value; constant, shared by all threads.
extern const uint8_t lex_class_table[256];

inline bool lex_is_white(unsigned char c) { return lex_class_table[c] == LEX_WHITE; }
inline bool lex_is_delim(unsigned char c) { return lex_class_table[c] == LEX_DELIM; }
inline bool lex_is_regular(unsigned char c) { return lex_class_table[c] == LEX_REGULAR; }
