// copy_record: the record of the raw object copier that hangs off a
// document (slot DOC_SLOT_COPIER), made on first use.
//
// In an output document: the flags of its output object numbers (written,
// reserved for an id the engine took itself) and the document's own work
// table.  In a source document: the read buffer (the whole file, or a
// movable window on a large one) and the index of its page objects.
//
// Everything here is allocated through the document's allocator callbacks
// and released with the document (its tables are emptied at every open).
#pragma once
#include <cstddef>
#include <cstdint>

struct DocContext;

// A work table of the copier: entry k (1..count) holds the key of output
// object k as (tag << 32 | source number); `slots` is an open-addressing
// index from key + 1 to k (0 = empty), `slot_mask` + 1 slots.
struct JobWorkTable {
    DocContext* owner;           // allocator of the arrays; must outlive the table
    int32_t capacity;
    int32_t count;
    int64_t* keys;               // capacity + 1 cells, index 0 unused
    uint64_t* slot_keys;
    int32_t* slot_values;
    uint32_t slot_mask;
};

struct CopyRecord {
    // Output side: one byte per output object number (bit 1 written, bit 2
    // reserved), indexed 0..number_flags_capacity-1.
    uint8_t* number_flags;
    int32_t number_flags_capacity;
    // The document's own work table (made on first use).
    JobWorkTable* work;

    // Source side: the read buffer holds `read_length` valid bytes of the file
    // starting at file offset `window_base`; `read_capacity` bytes allocated.
    char* read_buffer;
    int64_t read_capacity;
    int64_t read_length;
    int64_t window_base;
    int32_t windowed;            // 1: a movable window on a large source

    // Source side: one bit per object number of the source's page objects,
    // built from the skip list handed to the copier (see copy.h).
    uint8_t* page_bits;
    int32_t page_bits_count;     // object numbers covered (bits)
    const int32_t* page_bits_of; // the skip list the bits were built from
    int64_t page_bits_sum;       // checksum of that list
};

// The copier's record of a document, made and attached on first use; null
// when memory runs out (or for a bad document).
CopyRecord* copy_record(DocContext* ctx);
// The record when the document has one, else null (nothing is made).
CopyRecord* copy_record_if_any(const DocContext* ctx);
// Frees a work table and its arrays through its owner.
void copier_work_table_release(JobWorkTable* table);
