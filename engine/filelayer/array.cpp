/*
 * Adds and reads PDF array elements: get resolves references through the array's cross-reference,
 * getNF copies elements as stored, and indexes out of range give a null object.
 */
#include "engine/filelayer/array.h"

void Array::add(Object* elem) {
    elems_.emplace_back(std::move(*elem));
}

Object* Array::get(int i, Object* obj) const {
    if (i < 0 || i >= getLength()) return obj->initNull();
    return elems_[static_cast<size_t>(i)].fetch(xref_, obj);
}

Object* Array::getNF(int i, Object* obj) const {
    if (i < 0 || i >= getLength()) return obj->initNull();
    return elems_[static_cast<size_t>(i)].copy(obj);
}
