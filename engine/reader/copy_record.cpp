// copy_record: the raw copier's record of a document (see copy_record.h).
#include "engine/reader/copy_record.h"

#include <cstring>

#include "engine/core/doc.h"

namespace {

// Frees each array the record holds, then zeroes every field, so a reset record looks like a
// freshly calloc'd one and is rebuilt lazily on its next use.
void free_contents(DocContext* ctx, CopyRecord& cp) {
    doc_free(ctx, cp.number_flags);
    copier_work_table_release(cp.work);
    doc_free(ctx, cp.read_buffer);
    doc_free(ctx, cp.page_bits);
    std::memset(&cp, 0, sizeof cp);
}

// reset empties the record but leaves it attached to its slot; release also frees the record's own
// memory.
const DocAttachHooks kHooks = {
    .reset = [](DocContext* ctx, void* r) { free_contents(ctx, *static_cast<CopyRecord*>(r)); },
    .release = [](DocContext* ctx, void* r) {
        free_contents(ctx, *static_cast<CopyRecord*>(r));
        doc_free(ctx, r);
    },
};

}  // namespace

void copier_work_table_release(JobWorkTable* table) {
    // The arrays were allocated through the owner, so a table without one is left alone; null does
    // nothing.
    if (!table || !table->owner) return;
    DocContext* owner = table->owner;
    doc_free(owner, table->keys);
    doc_free(owner, table->slot_keys);
    doc_free(owner, table->slot_values);
    doc_free(owner, table);
}

CopyRecord* copy_record_if_any(const DocContext* ctx) {
    return static_cast<CopyRecord*>(doc_attached(ctx, DOC_SLOT_COPIER));
}

CopyRecord* copy_record(DocContext* ctx) {
    if (!doc_valid(ctx)) return nullptr;
    if (auto* r = copy_record_if_any(ctx)) return r;
    auto* r = static_cast<CopyRecord*>(doc_calloc(ctx, sizeof(CopyRecord)));
    if (!r) return nullptr;
    // When attaching fails, no hook will ever free the record, so it is freed here.
    if (!doc_attach(ctx, DOC_SLOT_COPIER, r, &kHooks)) {
        doc_free(ctx, r);
        return nullptr;
    }
    return r;
}
