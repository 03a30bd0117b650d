// copy_table: the copier's work tables (the map from source objects to
// output numbers, with an open-addressing index) and the reserved and
// written sets of an output (see copy.h).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/reader/copy.h"
#include "engine/reader/copy_record.h"

namespace {

// Bits of the flag byte each output number has; one number can carry both.
constexpr uint8_t kWritten = 1;
constexpr uint8_t kReserved = 2;

// Grows the flag bytes by doubling from 1024 until index number exists (number 3000: 1024, 2048,
// 4096), and zeroes the added bytes. It returns false without a copy record, on overflow or on a
// failed reallocation, and the old bytes are kept then.
bool ensure_flags(DocContext* out, int32_t number) {
    CopyRecord* rec = copy_record(out);
    if (!rec) return false;
    CopyRecord& cp = *rec;
    if (number < cp.number_flags_capacity) return true;
    int32_t cap = cp.number_flags_capacity ? cp.number_flags_capacity : 1024;
    while (cap <= number) {
        if (cap > (INT32_MAX / 2)) return false;
        cap *= 2;
    }
    auto* p = static_cast<uint8_t*>(doc_realloc(out, cp.number_flags, static_cast<size_t>(cap)));
    if (!p) return false;
    std::memset(p + cp.number_flags_capacity, 0, static_cast<size_t>(cap - cp.number_flags_capacity));
    cp.number_flags = p;
    cp.number_flags_capacity = cap;
    return true;
}

// ---- work table index ------------------------------------------------------

uint64_t composite_key(int32_t tag, int32_t number) {
    // Tag in the high 32 bits, number in the low 32: tag 1, number 5 gives 0x100000005.
    return (static_cast<uint64_t>(static_cast<uint32_t>(tag)) << 32) | static_cast<uint32_t>(number);
}

uint32_t slot_of(uint64_t key, uint32_t mask) {
    // Slots store key + 1, so a zero slot always marks an empty one.
    uint64_t h = (key + 1) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 32) & mask;
}

// Probes linearly until a match or an empty slot. Entry indexes start at 1, so 0 means absent, and
// the half-full rule of table_append makes the loop end.
int32_t table_find(const JobWorkTable* t, uint64_t key) {
    if (!t->slot_keys) return 0;
    for (uint32_t i = slot_of(key, t->slot_mask);; i = (i + 1) & t->slot_mask) {
        if (t->slot_keys[i] == 0) return 0;
        if (t->slot_keys[i] == key + 1) return t->slot_values[i];
    }
}

// Overwrites the value of a key already present, else fills the first empty slot on the probe
// path.
void table_slot_put(JobWorkTable* t, uint64_t key, int32_t value) {
    for (uint32_t i = slot_of(key, t->slot_mask);; i = (i + 1) & t->slot_mask) {
        if (t->slot_keys[i] == 0 || t->slot_keys[i] == key + 1) {
            t->slot_keys[i] = key + 1;
            t->slot_values[i] = value;
            return;
        }
    }
}

// Keeps the index at most half full.
bool table_reindex(JobWorkTable* t, uint32_t slots) {
    // The keys are cleared below and a value is read only where its key is
    // set: both blocks are taken uncleared.
    auto* keys = static_cast<uint64_t*>(doc_realloc(t->owner, nullptr, sizeof(uint64_t) * slots));
    auto* vals = static_cast<int32_t*>(doc_realloc(t->owner, nullptr, sizeof(int32_t) * slots));
    // On either failure the old index is left as it was.
    if (!keys || !vals) {
        doc_free(t->owner, keys);
        doc_free(t->owner, vals);
        return false;
    }
    std::memset(keys, 0, sizeof(uint64_t) * slots);
    doc_free(t->owner, t->slot_keys);
    doc_free(t->owner, t->slot_values);
    t->slot_keys = keys;
    t->slot_values = vals;
    // Masking needs a power of two, which 1024 and its doublings are. Entries 1 to count are then
    // put back under their own indexes.
    t->slot_mask = slots - 1;
    for (int32_t k = 1; k <= t->count; ++k) table_slot_put(t, static_cast<uint64_t>(t->keys[k]), k);
    return true;
}

int32_t table_append(JobWorkTable* t, uint64_t key) {
    // Index 0 of keys is unused, so the block holds capacity + 1 entries.
    if (t->count + 3 >= t->capacity) {
        if (t->capacity > INT32_MAX / 2 - 2) return -1;
        int32_t cap = std::max(t->capacity * 2, 16);
        auto* p = static_cast<int64_t*>(doc_realloc(t->owner, t->keys, sizeof(int64_t) * (static_cast<size_t>(cap) + 1)));
        if (!p) return -1;
        t->keys = p;
        t->capacity = cap;
    }
    // With 1024 slots and 511 entries, 512 * 2 >= 1024 doubles the index to 2048, keeping it at
    // most half full.
    if (static_cast<uint64_t>(t->count + 1) * 2 >= static_cast<uint64_t>(t->slot_mask) + 1) {
        if (!table_reindex(t, (t->slot_mask + 1) * 2)) return -1;
    }
    int32_t k = ++t->count;
    t->keys[k] = static_cast<int64_t>(key);
    table_slot_put(t, key, k);
    return k;
}

}  // namespace

// ---- keys and work tables ------------------------------------------------------

int32_t job_key_make(int32_t number, int32_t tag) {
    // Tag from bit 22 up, number in the low 22 bits (a larger number keeps only those): number 5,
    // tag 1 gives 0x400005.
    return static_cast<int32_t>((static_cast<uint32_t>(tag) << 22) | (static_cast<uint32_t>(number) & 0x3FFFFFu));
}

int job_key_split(int32_t key, int32_t* number, int32_t* tag) {
    if (number) *number = key & 0x3FFFFF;
    if (tag) *tag = static_cast<int32_t>(static_cast<uint32_t>(key) >> 22);
    return 1;
}

JobWorkTable* job_work_table_new(DocContext* owner, int32_t capacity) {
    if (!doc_valid(owner)) return nullptr;
    capacity = std::max(capacity, 16);
    auto* t = static_cast<JobWorkTable*>(doc_malloc(owner, sizeof(JobWorkTable)));
    if (!t) return nullptr;
    // Zeroed so that a release after a failed allocation finds null blocks.
    std::memset(t, 0, sizeof *t);
    t->owner = owner;
    // Entries are read only up to the count: the block is taken uncleared.
    t->keys = static_cast<int64_t*>(doc_realloc(owner, nullptr, sizeof(int64_t) * (static_cast<size_t>(capacity) + 1)));
    if (!t->keys || !table_reindex(t, 1024)) {
        copier_work_table_release(t);
        return nullptr;
    }
    t->capacity = capacity;
    return t;
}

void job_work_table_free(JobWorkTable* table) { copier_work_table_release(table); }

void job_work_table_clear(JobWorkTable* table) {
    if (!table) return;
    table->count = 0;
    if (table->slot_keys) std::memset(table->slot_keys, 0, sizeof(uint64_t) * (table->slot_mask + 1));
}

int32_t job_work_table_count(const JobWorkTable* table) { return table ? table->count : 0; }

int32_t job_work_table_key(const JobWorkTable* table, int32_t k) {
    if (!table || k < 1 || k > table->count) return -1;
    uint64_t key = static_cast<uint64_t>(table->keys[k]);
    // Rebuilds the job_key_make form from the number (low half) and the tag (high half); -1
    // outside 1 to count.
    return job_key_make(static_cast<int32_t>(key & 0xFFFFFFFFu), static_cast<int32_t>(key >> 32));
}

JobWorkTable* job_work_table_of(DocContext* ctx) {
    if (!doc_valid(ctx)) return nullptr;
    CopyRecord* rec = copy_record(ctx);
    if (!rec) return nullptr;
    // Made on first use and kept in the copy record; after a failed make, the next call tries
    // again.
    if (!rec->work) rec->work = job_work_table_new(ctx, JOB_WORK_TABLE_DOCUMENT);
    return rec->work;
}

// Returns 0 when an entry is reused: a found entry with a nonzero tag, with its number in *output,
// or a tag-0 entry whose number is reserved. Otherwise a new entry is appended and the key now
// points at it. Its index, claimed by obj_take_id, is the output number, and the result is 1, or
// -1 on failure.
int job_map_object_number(DocContext* out, JobWorkTable* table, int32_t tag, int32_t number, int32_t* output) {
    if (!doc_valid(out) || !table) return -1;
    uint64_t key = composite_key(tag, number);
    int32_t found = table_find(table, key);
    if (found) {
        if (tag != 0) {
            if (output) *output = found;
            return 0;
        }
        if (job_reserved_has(out, found)) return 0;
    }
    int32_t k = table_append(table, key);
    if (k < 0) return -1;
    if (!obj_take_id(out, k)) return -1;
    if (output) *output = k;
    return 1;
}

int job_reserved_has(DocContext* out, int32_t number) {
    const CopyRecord* rec = copy_record_if_any(out);
    // Numbers past the flag bytes read as unset, so a query never allocates.
    if (!rec || number < 0 || number >= rec->number_flags_capacity) return 0;
    return (rec->number_flags[number] & kReserved) ? 1 : 0;
}

int job_reserved_add(DocContext* out, int32_t number) {
    // Returns 1 only when this call set the bit. It returns 0 when the bit was already set, on a
    // bad context, on a negative number or on failed growth.
    if (!doc_valid(out) || number < 0 || job_reserved_has(out, number) || !ensure_flags(out, number)) return 0;
    copy_record(out)->number_flags[number] |= kReserved;
    return 1;
}

int job_written_has(DocContext* out, int32_t number) {
    const CopyRecord* rec = copy_record_if_any(out);
    if (!rec || number < 0 || number >= rec->number_flags_capacity) return 0;
    return (rec->number_flags[number] & kWritten) ? 1 : 0;
}

int job_written_add(DocContext* out, int32_t number) {
    if (!doc_valid(out) || number < 0 || job_written_has(out, number) || !ensure_flags(out, number)) return 0;
    copy_record(out)->number_flags[number] |= kWritten;
    return 1;
}
