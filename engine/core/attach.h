// attach: making a module's record on first use and attaching it to a
// document (doc_attach, engine/core/doc.h) in one step.
#pragma once
#include <new>

#include "engine/core/doc.h"

// A new value-initialised record of type T from the document's allocator,
// attached in slot with hooks: the record, or null (memory running out is
// raised as DOC_ERR_MEMORY; a slot that cannot take it frees it again).
// The caller has checked that the document is valid and the slot empty.
template <class T>
T* doc_attach_new(DocContext* ctx, int slot, const DocAttachHooks* hooks) {
    void* block = doc_calloc(ctx, sizeof(T));
    if (!block) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return nullptr;
    }
    T* r = new (block) T{};
    if (!doc_attach(ctx, slot, r, hooks)) {
        r->~T();
        doc_free(ctx, block);
        return nullptr;
    }
    return r;
}

// The record of type T in slot, made and attached on first use; *made tells
// whether this call made it (the caller then sets it up).  Null for a bad
// document or when the record cannot be made.
template <class T>
T* doc_record(DocContext* ctx, int slot, const DocAttachHooks* hooks, bool* made) {
    *made = false;
    if (!doc_valid(ctx)) return nullptr;
    if (void* r = doc_attached(ctx, slot)) return static_cast<T*>(r);
    T* r = doc_attach_new<T>(ctx, slot, hooks);
    *made = r != nullptr;
    return r;
}
