/*
 * Stores entries in a vector in the order they were first added, and finds keys by a linear
 * search. Once the dictionary holds more than kIndexThreshold entries, it also keeps a hash index
 * from key to position. add() and set() both go through find(), so a repeated key overwrites its
 * slot and never grows the vector. The lookup and getVal pair fetch references through xref_,
 * while the NF pair copy the stored value.
 */
#include "engine/filelayer/dict.h"

#include <cstring>

namespace {
// Below this many entries a linear search is cheaper than the index.
constexpr size_t kIndexThreshold = 16;
}  // namespace

// The index is used only above the threshold, which is exactly when add() has built it, so both
// paths see the same entries.
int Dict::find(const char* key) const {
    if (entries_.size() > kIndexThreshold) {
        auto it = index_.find(key);
        return it == index_.end() ? -1 : it->second;
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first == key) return static_cast<int>(i);
    }
    return -1;
}

void Dict::add(const char* key, Object* val) {
    int i = find(key);
    if (i >= 0) {
        entries_[static_cast<size_t>(i)].second = std::move(*val);
        return;
    }
    entries_.emplace_back(std::string(key), std::move(*val));
    // The seventeenth entry builds the whole index at once. After that, each new key adds only its
    // own position, and positions never shift because entries are only appended.
    if (entries_.size() > kIndexThreshold) {
        if (index_.empty()) {
            for (size_t j = 0; j < entries_.size(); ++j) index_.emplace(entries_[j].first, static_cast<int>(j));
        } else {
            index_.emplace(entries_.back().first, static_cast<int>(entries_.size() - 1));
        }
    }
}

bool Dict::is(const char* type) const {
    int i = find("Type");
    return i >= 0 && entries_[static_cast<size_t>(i)].second.isName(type);
}

Object* Dict::lookup(const char* key, Object* obj) const {
    int i = find(key);
    if (i < 0) return obj->initNull();
    return entries_[static_cast<size_t>(i)].second.fetch(xref_, obj);
}

Object* Dict::lookupNF(const char* key, Object* obj) const {
    int i = find(key);
    if (i < 0) return obj->initNull();
    return entries_[static_cast<size_t>(i)].second.copy(obj);
}

Object* Dict::getVal(int i, Object* obj) const {
    if (i < 0 || i >= getLength()) return obj->initNull();
    return entries_[static_cast<size_t>(i)].second.fetch(xref_, obj);
}

Object* Dict::getValNF(int i, Object* obj) const {
    if (i < 0 || i >= getLength()) return obj->initNull();
    return entries_[static_cast<size_t>(i)].second.copy(obj);
}
