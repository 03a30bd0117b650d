// Object: one value of the PDF object model (boolean, integer, real, string,
// name, null, array, dictionary, stream, reference, and the lexer's
// command / error / end-of-data tokens).
//
// Ownership: an Object owns what it holds.  Arrays, dictionaries and streams
// are reference counted, so copy() is cheap and shares them; strings, names
// and commands are copied.  Every init*() first frees the previous value, and
// the destructor frees it too, so an Object can be reused and never leaks.
// Objects cannot be copied by assignment (use copy() or move).
//
// Failure values: getters of the wrong kind are a caller error (checked by
// the is*() tests first); fetch() of something that cannot be read gives a
// null object.
#pragma once
#include <cstddef>

#include "engine/filelayer/gstring.h"

class XRef;
class Array;
class Dict;
class Stream;

struct Ref {
    int num;  // object number
    int gen;  // generation number
};

enum ObjType {
    objBool,
    objInt,
    objReal,
    objString,
    objName,
    objNull,
    objArray,
    objDict,
    objStream,
    objRef,
    objCmd,
    objError,
    objEOF,
    objNone
};

class Object {
public:
    Object() : type(objNone) {}
    ~Object() { free(); }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    Object(Object&& other) noexcept;
    Object& operator=(Object&& other) noexcept;

    Object* initBool(bool b) { free(); type = objBool; booln = b; return this; }
    Object* initInt(int i) { free(); type = objInt; intg = i; return this; }
    // `whole` marks a real written without a decimal point: an integer too
    // large for the integer kind, which a copy writes back as an integer.
    Object* initReal(double r, bool whole = false) {
        free();
        type = objReal;
        real = r;
        realWhole = whole;
        return this;
    }
    // Takes ownership of s.
    Object* initString(GString* s) { free(); type = objString; string = s; return this; }
    Object* initName(const char* n);
    Object* initNull() { free(); type = objNull; return this; }
    Object* initArray(XRef* xref);
    Object* initDict(XRef* xref);
    // Shares d (its reference count grows).
    Object* initDict(Dict* d);
    // Takes the caller's reference to s.
    Object* initStream(Stream* s) { free(); type = objStream; stream = s; return this; }
    Object* initRef(int num, int gen) { free(); type = objRef; ref.num = num; ref.gen = gen; return this; }
    Object* initCmd(const char* c);
    Object* initError() { free(); type = objError; return this; }
    Object* initEOF() { free(); type = objEOF; return this; }

    // Makes obj a copy of this object (arrays, dictionaries, streams shared).
    Object* copy(Object* obj) const;
    // A reference is fetched through xref (null without one); anything else
    // is copied.
    Object* fetch(XRef* xref, Object* obj) const;
    // Releases the value; the object becomes none.
    void free();

    ObjType getType() const { return type; }
    bool isBool() const { return type == objBool; }
    bool isInt() const { return type == objInt; }
    bool isReal() const { return type == objReal; }
    bool isNum() const { return type == objInt || type == objReal; }
    bool isString() const { return type == objString; }
    bool isName() const { return type == objName; }
    bool isNull() const { return type == objNull; }
    bool isArray() const { return type == objArray; }
    bool isDict() const { return type == objDict; }
    bool isStream() const { return type == objStream; }
    bool isRef() const { return type == objRef; }
    bool isCmd() const { return type == objCmd; }
    bool isError() const { return type == objError; }
    bool isEOF() const { return type == objEOF; }
    bool isNone() const { return type == objNone; }
    bool isName(const char* n) const;
    bool isCmd(const char* c) const;
    // A dictionary (or stream dictionary) whose /Type is the name t.
    bool isDict(const char* t) const;
    bool isStream(const char* t) const;

    bool getBool() const { return booln; }
    int getInt() const { return intg; }
    double getReal() const { return real; }
    // A real the file wrote as an integer (see initReal).
    bool isRealWrittenWhole() const { return type == objReal && realWhole; }
    double getNum() const { return type == objInt ? static_cast<double>(intg) : real; }
    GString* getString() const { return string; }
    const char* getName() const { return name; }
    Array* getArray() const { return array; }
    Dict* getDict() const { return dict; }
    Stream* getStream() const { return stream; }
    Ref getRef() const { return ref; }
    int getRefNum() const { return ref.num; }
    int getRefGen() const { return ref.gen; }
    const char* getCmd() const { return cmd; }

    // Array shortcuts (the object must be an array).
    int arrayGetLength() const;
    void arrayAdd(Object* elem);
    Object* arrayGet(int i, Object* obj) const;
    Object* arrayGetNF(int i, Object* obj) const;

    // Dictionary shortcuts (the object must be a dictionary).
    int dictGetLength() const;
    void dictAdd(const char* key, Object* val);
    bool dictIs(const char* dictType) const;
    Object* dictLookup(const char* key, Object* obj) const;
    Object* dictLookupNF(const char* key, Object* obj) const;
    const char* dictGetKey(int i) const;
    Object* dictGetVal(int i, Object* obj) const;
    Object* dictGetValNF(int i, Object* obj) const;

    // Stream shortcuts (the object must be a stream).
    bool streamIs(const char* dictType) const;
    void streamReset();
    void streamClose();
    int streamGetChar();
    int streamLookChar();
    Dict* streamGetDict() const;

    const char* getTypeName() const;

private:
    void moveFrom(Object& other) noexcept;

    ObjType type;
    bool realWhole = false;  // of a real: see initReal
    union {
        bool booln;
        int intg;
        double real;
        GString* string;
        char* name;
        Array* array;
        Dict* dict;
        Stream* stream;
        Ref ref;
        char* cmd;
    };
};
