// Array: a PDF array.  Reference counted (shared by Object::copy); owns its
// elements.  get() fetches references through the array's cross-reference,
// getNF() copies them as they are.  An index out of range gives a null
// object.
#pragma once
#include <vector>

#include "engine/filelayer/object.h"

class Array {
public:
    explicit Array(XRef* xref) : xref_(xref) {}
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    int incRef() { return ++ref_; }
    int decRef() { return --ref_; }

    int getLength() const { return static_cast<int>(elems_.size()); }
    // Takes elem's value (elem becomes none).
    void add(Object* elem);
    Object* get(int i, Object* obj) const;
    Object* getNF(int i, Object* obj) const;
    // Element i as it is stored (not copied; valid while the array lives and
    // is not added to), null when out of range.
    const Object* peekNF(int i) const {
        return i < 0 || i >= getLength() ? nullptr : &elems_[static_cast<size_t>(i)];
    }
    XRef* getXRef() const { return xref_; }

private:
    XRef* xref_;
    std::vector<Object> elems_;
    int ref_ = 1;
};
