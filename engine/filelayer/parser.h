// Parser: turns the lexer's tokens into objects (arrays, dictionaries,
// streams, references, strings, numbers) and decrypts the strings and
// streams of an encrypted object when it is given the file key.
//
// Ownership: the parser owns its lexer; the cross-reference is not owned
// and may be null.  Failure values: getObj gives an error object for a
// stream it cannot make, a null object past the nesting limit, and an EOF
// object at the end of the data.
#pragma once
#include "engine/filelayer/lexer.h"
#include "engine/filelayer/object.h"

class Parser {
public:
    // Deepest nesting of arrays and dictionaries that is parsed.
    static constexpr int kMaxNesting = 100;

    Parser(XRef* xref, Lexer* lexer);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // fileKey null: nothing is decrypted.
    Object* getObj(Object* obj, int aesFlag = 0, const unsigned char* fileKey = nullptr, int keyLength = 0,
                   int objNum = 0, int objGen = 0, int recursion = 0);
    Stream* getStream() { return lexer->getStream(); }
    GFileOffset getPos() { return lexer->getPos(); }
    // Whether the data ended where the next token belongs (after an
    // object: its "endobj" was not found).
    bool atEnd() const { return buf1.isEOF(); }
    // Whether the next token is "endobj".
    bool atEndobjKeyword() const { return buf1.isCmd("endobj"); }

private:
    Stream* makeStream(Object* dict);
    static bool lengthReachesEndstream(Stream* s, GFileOffset pos, GFileOffset length);
    void shift();
    // True when an indirect object's text is at its "endobj".
    bool atEndobj(int objNum) const { return objNum > 0 && buf1.isCmd("endobj"); }
    // The same, noted once as damage.
    bool ranIntoEndobj(int objNum);
    // Whether an indirect object's bytes ended (the next object's header,
    // the end of the file) with a dictionary or array still open, other than
    // by a string that does not close (noted on its own, XRef::hasUnclosedString).
    bool endsOpen(int objNum) const;
    // Notes an indirect object with a dictionary closed by "]" or an array
    // by ">>", or one holding a token that does not read (a hex string with
    // a byte that is no hex digit): outOfShape, XRef::isOutOfShape.
    void noteOutOfShapeObject(int objNum);
    // Notes an indirect object whose dictionary the parser had to read past
    // tokens of (XRef::isLoose).
    void noteLoose(int objNum);
    // Reads the next token into buf2, noting whether it is a string that
    // does not close inside its object.
    void readAhead();

    XRef* xref;
    Lexer* lexer;
    Object buf1, buf2;
    // buf1, buf2 hold a literal string that does not close inside its
    // object (Lexer::takeUnclosedString): consumed as part of the indirect
    // object being read (objNow), it is noted (XRef::hasUnclosedString).
    bool unclosed1 = false, unclosed2 = false;
    int objNow = 0;
    bool outOfShape = false;  // in the indirect object being read
    // In the indirect object being read, a dictionary whose keys and values
    // do not pair: a key right before ">>" (or a token that does not read),
    // a keyword where a value or an array's element belongs, a dictionary or
    // array where a key belongs, or, in one read past stray tokens, a
    // filter's name as a key.  A stream so read is out of shape
    // (XRef::isOutOfShape).
    bool unpaired = false;
    int inlineImg = 0;
    bool endobjNoted = false;
};
