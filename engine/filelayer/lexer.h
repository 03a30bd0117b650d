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
//
// A lexer given the cross-reference reads objects of the file (or of an
// object stream): a literal string there must close inside its object.  One
// still open at the end of the data, or at a line inside it that begins the
// header "N G obj" of an object the table places there (in the file's own
// bytes), is given as read so far, the data ends after it (EOF), and
// takeUnclosedString tells so once (the parser notes it for an indirect
// object of the file).  A string that closes keeps such lines.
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
    // Whether the last token given was a literal string that did not close
    // inside its object (see above); cleared by the call.
    bool takeUnclosedString() {
        const bool u = unclosed;
        unclosed = false;
        return u;
    }

private:
    int getChar() { return curStr.isStream() ? curStr.getStream()->getChar() : -1; }
    int lookChar() { return curStr.isStream() ? curStr.getStream()->lookChar() : -1; }
    Object* getNumber(int c, Object* obj);
    Object* getLiteralString(Object* obj);
    Object* getHexString(Object* obj);
    Object* getNameToken(Object* obj);
    // At the start of a line inside a literal string: whether the table
    // places an object whose header begins here.
    bool lineBeginsObject();

    Object curStr;
    XRef* xref = nullptr;
    bool fileObjects = false;  // reading the file's own bytes (positions are file offsets)
    bool unclosed = false;
    bool ended = false;  // a string ran past its object: nothing more is read
};
