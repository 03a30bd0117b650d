/*
 * Implements the out-of-line members of Object, a tagged union whose `type` field decides which
 * union member is live. Every init method calls free() first, then sets the tag and the member.
 * free() releases what the tag names and resets the tag to objNone. Arrays, dictionaries and
 * streams are shared through reference counts, while names, commands and strings are duplicated.
 * The array, dictionary and stream shortcuts forward to the held pointer without checking the tag,
 * so callers must test the kind first.
 */
#include "engine/filelayer/object.h"

#include <cstring>

#include "engine/filelayer/array.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/stream.h"
#include "engine/filelayer/xref.h"

namespace {

// Copies the terminating NUL too, hence n + 1 bytes; the caller owns the result and frees it with
// delete[].
char* copy_cstring(const char* s) {
    size_t n = std::strlen(s);
    char* r = new char[n + 1];
    std::memcpy(r, s, n + 1);
    return r;
}

// Indexed by ObjType in getTypeName, so the order must match the enum exactly: 14 entries for
// objBool through objNone.
const char* const type_names[] = {"boolean", "integer", "real",    "string", "name",  "null", "array",
                                  "dictionary", "stream", "ref",   "cmd",    "error", "eof",  "none"};

}  // namespace

// Takes over other's pointer or value without touching reference counts and does not free this
// object first, so the caller must have freed it or left it as objNone.
void Object::moveFrom(Object& other) noexcept {
    type = other.type;
    switch (type) {
    case objBool: booln = other.booln; break;
    case objInt: intg = other.intg; break;
    case objReal: real = other.real; realWhole = other.realWhole; break;
    case objString: string = other.string; break;
    case objName: name = other.name; break;
    case objArray: array = other.array; break;
    case objDict: dict = other.dict; break;
    case objStream: stream = other.stream; break;
    case objRef: ref = other.ref; break;
    case objCmd: cmd = other.cmd; break;
    default: break;
    }
    // Leaves the source as objNone so that its destructor or free() releases nothing that now
    // belongs to this object.
    other.type = objNone;
}

Object::Object(Object&& other) noexcept : type(objNone) { moveFrom(other); }

Object& Object::operator=(Object&& other) noexcept {
    // A self-move would free the value and then copy from the freed object.
    if (this != &other) {
        free();
        moveFrom(other);
    }
    return *this;
}

Object* Object::initName(const char* n) {
    free();
    type = objName;
    name = copy_cstring(n);
    return this;
}

Object* Object::initCmd(const char* c) {
    free();
    type = objCmd;
    cmd = copy_cstring(c);
    return this;
}

Object* Object::initArray(XRef* xref) {
    free();
    type = objArray;
    array = new Array(xref);
    return this;
}

Object* Object::initDict(XRef* xref) {
    free();
    type = objDict;
    dict = new Dict(xref);
    return this;
}

Object* Object::initDict(Dict* d) {
    free();
    type = objDict;
    dict = d;
    // Balances the decRef that free() will later make, so the caller keeps its own reference to d.
    d->incRef();
    return this;
}

Object* Object::copy(Object* obj) const {
    // Copying into itself would free the source in obj->free() before reading it.
    if (obj == this) return obj;
    obj->free();
    obj->type = type;
    switch (type) {
    case objBool: obj->booln = booln; break;
    case objInt: obj->intg = intg; break;
    case objReal: obj->real = real; obj->realWhole = realWhole; break;
    case objString: obj->string = string->copy(); break;
    case objName: obj->name = copy_cstring(name); break;
    // Containers are shared, not duplicated: a change made through either object shows in both.
    case objArray: obj->array = array; array->incRef(); break;
    case objDict: obj->dict = dict; dict->incRef(); break;
    case objStream: obj->stream = stream; stream->incRef(); break;
    // A reference copies only its number and generation, and nothing is fetched.
    case objRef: obj->ref = ref; break;
    case objCmd: obj->cmd = copy_cstring(cmd); break;
    default: break;
    }
    return obj;
}

Object* Object::fetch(XRef* xref, Object* obj) const {
    if (type == objRef) {
        if (xref) return xref->fetch(ref.num, ref.gen, obj);
        // Without a table an indirect reference cannot be resolved, so it reads as null rather
        // than as the reference.
        return obj->initNull();
    }
    return copy(obj);
}

void Object::free() {
    switch (type) {
    case objString: delete string; break;
    case objName: delete[] name; break;
    case objCmd: delete[] cmd; break;
    case objArray:
        // The container is deleted only when this was its last holder, as with a count going from
        // 1 to 0.
        if (array->decRef() == 0) delete array;
        break;
    case objDict:
        if (dict->decRef() == 0) delete dict;
        break;
    case objStream:
        if (stream->decRef() == 0) delete stream;
        break;
    default: break;
    }
    // Makes a second free(), or the destructor after an explicit free(), a no-op.
    type = objNone;
}

bool Object::isName(const char* n) const { return type == objName && std::strcmp(name, n) == 0; }
bool Object::isCmd(const char* c) const { return type == objCmd && std::strcmp(cmd, c) == 0; }
bool Object::isDict(const char* t) const { return type == objDict && dict->is(t); }
bool Object::isStream(const char* t) const { return type == objStream && streamIs(t); }

int Object::arrayGetLength() const { return array->getLength(); }
void Object::arrayAdd(Object* elem) { array->add(elem); }
Object* Object::arrayGet(int i, Object* obj) const { return array->get(i, obj); }
Object* Object::arrayGetNF(int i, Object* obj) const { return array->getNF(i, obj); }

int Object::dictGetLength() const { return dict->getLength(); }
void Object::dictAdd(const char* key, Object* val) { dict->add(key, val); }
bool Object::dictIs(const char* dictType) const { return dict->is(dictType); }
Object* Object::dictLookup(const char* key, Object* obj) const { return dict->lookup(key, obj); }
Object* Object::dictLookupNF(const char* key, Object* obj) const { return dict->lookupNF(key, obj); }
const char* Object::dictGetKey(int i) const { return dict->getKey(i); }
Object* Object::dictGetVal(int i, Object* obj) const { return dict->getVal(i, obj); }
Object* Object::dictGetValNF(int i, Object* obj) const { return dict->getValNF(i, obj); }

bool Object::streamIs(const char* dictType) const {
    Dict* d = stream->getDict();
    // A stream without a dictionary matches no type.
    return d && d->is(dictType);
}
void Object::streamReset() { stream->reset(); }
void Object::streamClose() { stream->close(); }
int Object::streamGetChar() { return stream->getChar(); }
int Object::streamLookChar() { return stream->lookChar(); }
Dict* Object::streamGetDict() const { return stream->getDict(); }

const char* Object::getTypeName() const { return type_names[type]; }
