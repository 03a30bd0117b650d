#include "engine/filelayer/parser.h"

#include <string>

#include "engine/core/lex_class.h"
#include "engine/filelayer/array.h"
#include "engine/filelayer/decrypt.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/stream.h"
#include "engine/filelayer/xref.h"

Parser::Parser(XRef* xref, Lexer* lexer) : xref(xref), lexer(lexer) {
    lexer->getObj(&buf1);
    unclosed1 = lexer->takeUnclosedString();
    readAhead();
}

Parser::~Parser() { delete lexer; }

Object* Parser::getObj(Object* obj, int aesFlag, const unsigned char* fileKey, int keyLength, int objNum,
                       int objGen, int recursion) {
    if (inlineImg == 2) {
        buf1.free();
        buf2.free();
        lexer->getObj(&buf1);
        unclosed1 = lexer->takeUnclosedString();
        readAhead();
        inlineImg = 0;
    }
    if (recursion == 0) {
        objNow = objNum;
        outOfShape = false;
        unpaired = false;
    }

    if (buf1.isCmd("[") || buf1.isCmd("<<")) {
        if (recursion >= kMaxNesting) {
            // Too deep: skip this container and everything inside it.
            int depth = 0;
            do {
                if (buf1.isCmd("[") || buf1.isCmd("<<")) ++depth;
                if (buf1.isCmd("]") || buf1.isCmd(">>")) --depth;
                shift();
            } while (depth > 0 && !buf1.isEOF() && !atEndobj(objNum));
            if (xref) xref->addDiag(getPos(), objNum, "objects nested too deeply");
            return obj->initNull();
        }
    }

    if (buf1.isCmd("[")) {
        shift();
        obj->initArray(xref);
        while (!buf1.isCmd("]") && !buf1.isEOF() && !ranIntoEndobj(objNum)) {
            Object elem;
            getObj(&elem, aesFlag, fileKey, keyLength, objNum, objGen, recursion + 1);
            if (elem.isCmd(">>") || elem.isError()) outOfShape = true;
            // A keyword where an element belongs ("/Filter [stream]").
            if (elem.isCmd() && !Lexer::isMalformedNumber(elem)) unpaired = true;
            obj->arrayAdd(&elem);
        }
        // Still open at the end of the data (a string that never closed
        // took in the rest of the file, or the object's bytes end at the
        // next object's header): not given whole either.
        if (buf1.isEOF()) noteLoose(objNum);
        if (atEndobj(objNum) || endsOpen(objNum)) {
            if (recursion == 0) obj->initError();
        } else {
            shift();
        }
        if (recursion == 0) noteOutOfShapeObject(objNum);
        return obj;
    }

    if (buf1.isCmd("<<")) {
        shift();
        obj->initDict(xref);
        bool strayKey = false;
        while (!buf1.isCmd(">>") && !buf1.isEOF() && !ranIntoEndobj(objNum)) {
            if (!buf1.isName()) {
                // A token where a key belongs: the dictionary is not given
                // whole (bytes lost, inserted or changed in it).
                noteLoose(objNum);
                strayKey = true;
                if (buf1.isCmd("]") || buf1.isError()) outOfShape = true;
                // A dictionary or array there is a value whose key was
                // lost: the keys after it are paired with values not theirs.
                if (buf1.isCmd("<<") || buf1.isCmd("[")) unpaired = true;
                if (buf1.isCmd("<<")) {
                    // A dictionary there (a trailer's, another object's,
                    // swapped in): its keys are not this dictionary's; it
                    // is read as one stray token.  (A stray "[" is skipped
                    // alone: read as an array it would take in the rest of
                    // a dictionary that only lost a byte.)
                    Object stray;
                    getObj(&stray, aesFlag, fileKey, keyLength, objNum, objGen, recursion + 1);
                } else {
                    shift();
                }
                continue;
            }
            std::string key = buf1.getName();
            shift();
            // A key right before ">>" has lost its value, and one before a
            // token that does not read (a string that breaks off) has lost
            // it and what followed: the dictionary ends there, where the
            // engine's lexer ends it too, and is not given whole.
            if (buf1.isEOF() || buf1.isError() || buf1.isCmd(">>") || ranIntoEndobj(objNum)) {
                noteLoose(objNum);
                unpaired = true;
                if (buf1.isError()) outOfShape = true;
                break;
            }
            Object val;
            getObj(&val, aesFlag, fileKey, keyLength, objNum, objGen, recursion + 1);
            // A keyword as a value ("/Contents 16 ; R" reads 16, then ";")
            // is no value a writer makes.  (A token that begins like a
            // number but is none is judged on its own: a /Length so written
            // is read to "endstream".)
            if (val.isCmd()) {
                noteLoose(objNum);
                if (!Lexer::isMalformedNumber(val)) unpaired = true;
            }
            if (val.isCmd("]") || val.isError()) outOfShape = true;
            obj->dictAdd(key.c_str(), &val);
        }
        if (buf1.isEOF()) noteLoose(objNum);
        // Only an indirect object's own dictionary may start a stream; one
        // nested inside an array or a dictionary never does.  One still open
        // where its object's bytes end (they reach the next object's header
        // or the end of the file) never closed: its entries stop short.
        if (atEndobj(objNum) || endsOpen(objNum)) {
            if (recursion == 0) obj->initError();
        } else if (buf2.isCmd("stream") && recursion == 0) {
            // Read past stray tokens, a dictionary holding a filter's name
            // as a key ("/Length 9 /FlateDecode /DL 99" lost its /Filter
            // key, pairing the name with the next key and leaving that
            // key's value stray).
            if (strayKey) {
                for (int i = 0; i < obj->dictGetLength() && !unpaired; ++i)
                    if (Stream::isKnownFilter(obj->dictGetKey(i))) unpaired = true;
            }
            Stream* str = makeStream(obj);
            if (str && unpaired && xref && objNum > 0) {
                // A stream dictionary whose keys and values do not pair (a
                // key that lost its value, a keyword where a value belongs,
                // keys out of step with their values): its /Filter and
                // parameters may be lost or another entry's, so its data
                // would be copied as what it is not.
                xref->addDiag(getPos(), objNum, "stream dictionary whose keys and values do not pair");
                xref->noteOutOfShape(objNum);
            }
            if (str) {
                bool decrypt = fileKey != nullptr;
                // Cross-reference streams are never encrypted.
                if (decrypt && str->getDict() && str->getDict()->is("XRef")) decrypt = false;
                // Metadata streams stay in clear when /EncryptMetadata is false.
                if (decrypt && xref && !xref->getEncryptMetadata() && str->getDict() &&
                    str->getDict()->is("Metadata")) {
                    decrypt = false;
                }
                if (decrypt) str->getBaseStream()->doDecryption(fileKey, keyLength, objNum, objGen, aesFlag);
                obj->initStream(str);
            } else {
                obj->initError();
            }
        } else {
            // A token where "stream" or "endobj" belongs: a keyword ("[tream"
            // reads "[" and "tream"), or any other token.
            if (recursion == 0 && xref && objNum > 0 && buf1.isCmd(">>") && !buf2.isEOF() &&
                !buf2.isCmd("endobj"))
                xref->noteKeywordAfterDict(objNum);
            // An indirect object's dictionary read past tokens where keys
            // belong that neither closes nor is followed by its "endobj"
            // ran on into what follows it (content, the table, the
            // trailer): nothing vouches that its entries are its own.
            const bool closed = buf1.isCmd(">>") && buf2.isCmd("endobj");
            shift();
            if (strayKey && recursion == 0 && objNum > 0 && !closed) {
                if (xref) xref->addDiag(getPos(), objNum, "dictionary read past stray tokens runs past its object");
                obj->initError();
            }
        }
        if (recursion == 0) noteOutOfShapeObject(objNum);
        return obj;
    }

    if (buf1.isInt()) {
        int num = buf1.getInt();
        shift();
        if (buf1.isInt() && buf2.isCmd("R")) {
            obj->initRef(num, buf1.getInt());
            shift();
            shift();
        } else {
            obj->initInt(num);
        }
        return obj;
    }

    if (buf1.isString() && fileKey) {
        GString* s = buf1.getString()->copy();
        Decrypt dec(fileKey, keyLength, objNum, objGen, aesFlag);
        int n = dec.decryptString(reinterpret_cast<unsigned char*>(s->getCString()), s->getLength());
        s->truncate(n);
        obj->initString(s);
        shift();
        return obj;
    }

    buf1.copy(obj);
    shift();
    return obj;
}

// An array or dictionary of an indirect object (a positive number) still
// open at "endobj" belongs to a damaged object: it ends there, and the
// object reads as an error object, so that what it gives never depends on
// the bytes after it (the next objects, or an update appended to the file).
// The "endobj" is left for the caller.  Trailers and other text without an
// object number are read as before, to their close or the end of the data.
bool Parser::ranIntoEndobj(int objNum) {
    if (!atEndobj(objNum)) return false;
    if (xref && !endobjNoted) xref->addDiag(getPos(), objNum, "object does not close before endobj");
    endobjNoted = true;
    return true;
}

void Parser::noteOutOfShapeObject(int objNum) {
    if (!outOfShape || objNum <= 0 || !xref) return;
    xref->addDiag(getPos(), objNum, "dictionary or array closed in the other kind, or holding a token that does not read");
    xref->noteLoose(objNum);
    xref->noteOutOfShape(objNum);
}

bool Parser::endsOpen(int objNum) const {
    return objNum > 0 && buf1.isEOF() && !(xref && xref->hasUnclosedString(objNow));
}

void Parser::noteLoose(int objNum) {
    if (xref && objNum > 0) xref->noteLoose(objNum);
}

// "endstream" at pos + length, after at most a few bytes of white space
// (the end of line before it): the stream's /Length is right.
bool Parser::lengthReachesEndstream(Stream* s, GFileOffset pos, GFileOffset length) {
    static const char kKey[] = "endstream";
    s->setPos(pos + length);
    int c = s->getChar();
    for (int k = 0; k < 4 && c >= 0 && Lexer::isSpace(c); ++k) c = s->getChar();
    for (int i = 0; i < 9; ++i) {
        if (c != kKey[i]) return false;
        c = s->getChar();
    }
    return c < 0 || !lex_is_regular(static_cast<unsigned char>(c));
}

Stream* Parser::makeStream(Object* dict) {
    lexer->skipToNextLine();
    Stream* lexStr = lexer->getStream();
    if (!lexStr) return nullptr;
    GFileOffset pos = lexStr->getPos();

    Object obj;
    dict->dictLookup("Length", &obj);
    GFileOffset length = 0;
    if (Lexer::isMalformedNumber(obj)) {
        // A /Length that does not read as a number ("37\x18"): no length
        // is taken from it; the data ends where "endstream" is found, as
        // readers find it when the length is wrong.
        if (xref) xref->addDiag(pos, -1, "stream /Length does not read as a number");
    } else if (!obj.isInt() || obj.getInt() < 0) {
        // None, null (a reference to an object the file does not hold
        // too), or a value of another kind: the format reads no length,
        // and the data ends where "endstream" is found, as with a length
        // that is wrong.
        if (xref) xref->addDiag(pos, -1, "stream without a usable /Length");
    } else {
        length = obj.getInt();
    }
    obj.free();

    GFileOffset endPos;
    if (xref && xref->getStreamEnd(pos, &endPos) && !lengthReachesEndstream(lexStr, pos, length)) {
        // A rebuilt file: the data ends at the line of "endstream", whose
        // end of line (CR, LF or CR LF) before it is not data.
        length = endPos - pos;
        if (length >= 1) {
            lexer->setPos(endPos - (length >= 2 ? 2 : 1));
            int c1 = length >= 2 ? lexStr->getChar() : -1;
            int c2 = lexStr->getChar();
            if (c2 == '\n') {
                length -= (c1 == '\r') ? 2 : 1;
            } else if (c2 == '\r') {
                length -= 1;
            }
        }
    }

    BaseStream* base = lexStr->getBaseStream();
    if (!base) return nullptr;
    lexer->setPos(pos + length);
    shift();  // skip the tokens that followed ">>" and "stream"
    shift();
    if (buf1.isCmd("endstream")) {
        shift();
    } else {
        length += 5000;
        if (xref) xref->addDiag(pos, -1, "stream /Length does not reach \"endstream\"");
    }

    Object dictCopy;
    dict->copy(&dictCopy);
    Stream* str = base->makeSubStream(pos, true, length, &dictCopy);
    if (!str) return nullptr;
    return str->addFilters(dict);
}

void Parser::readAhead() {
    lexer->getObj(&buf2);
    unclosed2 = lexer->takeUnclosedString();
}

void Parser::shift() {
    if (unclosed1 && xref && objNow > 0) {
        // A string of the object that does not close inside it: the object
        // reads as the engine's lexer reads it, without what follows, but
        // is not given whole.
        if (!xref->hasUnclosedString(objNow)) xref->addDiag(getPos(), objNow, "string does not close inside its object");
        xref->noteUnclosedString(objNow);
    }
    if (inlineImg > 0) {
        if (inlineImg < 2) {
            ++inlineImg;
        } else {
            inlineImg = 0;
        }
    } else if (buf2.isCmd("ID")) {
        lexer->skipChar();
        inlineImg = 1;
    }
    buf1 = std::move(buf2);
    unclosed1 = unclosed2;
    unclosed2 = false;
    if (inlineImg > 0) {
        buf2.initNull();
    } else {
        readAhead();
    }
}
