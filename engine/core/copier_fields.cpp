// copier_fields: reset and release of the raw copier's document fields.
// Owned by the copier module (engine/reader/copy.cpp).
#include "engine/core/copier_fields.h"

#include <cstring>

#include "engine/core/doc.h"

// The arrays and the table itself are freed through the owner's allocator; a table with no owner
// is left as it is.
void copier_work_table_release(JobWorkTable* table) {
    if (!table || !table->owner) return;
    DocContext* owner = table->owner;
    doc_free(owner, table->keys);
    doc_free(owner, table->slot_keys);
    doc_free(owner, table->slot_values);
    doc_free(owner, table);
}

// Each pointer is nulled and each count zeroed after it is freed, so a later call or reset finds
// no stale pointers.
void copier_fields_free(DocContext* ctx) {
    if (!ctx) return;
    CopierFields& cp = ctx->cp;
    doc_free(ctx, cp.number_flags);
    cp.number_flags = nullptr;
    cp.number_flags_capacity = 0;
    copier_work_table_release(cp.work);
    cp.work = nullptr;
    doc_free(ctx, cp.read_buffer);
    cp.read_buffer = nullptr;
    cp.read_capacity = 0;
    cp.read_length = 0;
    cp.window_base = 0;
    cp.windowed = 0;
    doc_free(ctx, cp.page_bits);
    cp.page_bits = nullptr;
    cp.page_bits_count = 0;
    cp.page_bits_of = nullptr;
    cp.page_bits_sum = 0;
}

void copier_fields_reset(DocContext* ctx) {
    if (!ctx) return;
    // The fields are freed before the whole record is zeroed, because zeroing first would lose the
    // pointers that still need freeing.
    copier_fields_free(ctx);
    std::memset(&ctx->cp, 0, sizeof ctx->cp);
}
