// Dict: a PDF dictionary.  Reference counted (shared by Object::copy); owns
// its keys and values.  Entries keep the order in which they were added; a
// key added again replaces the earlier value in its place.  lookup() fetches
// references through the dictionary's cross-reference, lookupNF() copies
// them as they are; a missing key gives a null object.
#pragma once
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/filelayer/object.h"

class Dict {
public:
    explicit Dict(XRef* xref) : xref_(xref) {}
    Dict(const Dict&) = delete;
    Dict& operator=(const Dict&) = delete;

    int incRef() { return ++ref_; }
    int decRef() { return --ref_; }

    int getLength() const { return static_cast<int>(entries_.size()); }
    // Takes val's value (val becomes none).  A repeated key replaces.
    void add(const char* key, Object* val);
    // Same as add.
    void set(const char* key, Object* val) { add(key, val); }
    // True when /Type is the name type.
    bool is(const char* type) const;
    Object* lookup(const char* key, Object* obj) const;
    Object* lookupNF(const char* key, Object* obj) const;
    const char* getKey(int i) const { return entries_[static_cast<size_t>(i)].first.c_str(); }
    Object* getVal(int i, Object* obj) const;
    Object* getValNF(int i, Object* obj) const;
    // Value i as it is stored (not copied; valid while the dictionary lives
    // and is not added to), null when out of range.
    const Object* peekValNF(int i) const {
        return i < 0 || i >= getLength() ? nullptr : &entries_[static_cast<size_t>(i)].second;
    }
    XRef* getXRef() const { return xref_; }
    // The trailer dictionary is made before its cross-reference is usable.
    void setXRef(XRef* xref) { xref_ = xref; }

private:
    int find(const char* key) const;

    XRef* xref_;
    std::vector<std::pair<std::string, Object>> entries_;
    // Index by key, built once the dictionary is large.
    std::unordered_map<std::string, int> index_;
    int ref_ = 1;
};
