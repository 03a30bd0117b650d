// Lexer: splits PDF text into tokens (Objects): integers (a value that does
// not fit an int becomes a real), reals, literal strings (nesting, escapes,
// line continuation, end-of-line normalised to LF), hex strings (an odd last
// digit padded with 0), names (#xx decoded), the keywords true / false /
// null, and everything else as commands ("[", "]", "<<", ">>", "{", "}",
// "obj", "R", ...).  A token that begins like a number but is none (".x",
// "4.0.0", "--400") is one command holding its text, never a number.
// Comments are skipped.  The character classes are the
// engine's shared table (engine/core/lex_class.h).
//
// Ownership: the lexer takes the caller's reference to the stream it reads
// and resets it; the destructor closes it and drops the reference.
// Failure values: a malformed token gives an error object; the end of the
// data gives an EOF object.  Names and commands are bounded in length;
// strings by the data they are read from.
#pragma once
#include "engine/filelayer/object.h"
#include "engine/filelayer/stream.h"

class Lexer {
public:
    // Longest name or command kept; longer ones are cut (and flagged).
    static constexpr int kMaxTokenLength = 4096;

    Lexer(XRef* xref, Stream* str);
    ~Lexer();
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    Object* getObj(Object* obj);
    // Skips the rest of the current line and its end (CR, LF or CR LF).
    void skipToNextLine();
    void skipChar() { getChar(); }
    Stream* getStream() { return curStr.isStream() ? curStr.getStream() : nullptr; }
    GFileOffset getPos() { return curStr.isStream() ? curStr.getStream()->getPos() : -1; }
    void setPos(GFileOffset pos, int dir = 0) {
        if (curStr.isStream()) curStr.getStream()->setPos(pos, dir);
    }
    static bool isSpace(int c);
    // Whether o is the command the lexer gives for a token that begins like
    // a number (a digit, a sign or a decimal point) but does not read as
    // one (".x", "4.0.0", "--400", "-").
    static bool isMalformedNumber(const Object& o);

private:
    int getChar() { return curStr.isStream() ? curStr.getStream()->getChar() : -1; }
    int lookChar() { return curStr.isStream() ? curStr.getStream()->lookChar() : -1; }
    Object* getNumber(int c, Object* obj);
    Object* getLiteralString(Object* obj);
    Object* getHexString(Object* obj);
    Object* getNameToken(Object* obj);

    Object curStr;
};
