// reader_fields: the fields that the raw reader of existing files fills and
// the raw copier reads (source tables, page texts, rewritten objects).
#pragma once
#include <cstdint>

struct ReaderFields {
    int32_t reserved;
};

struct DocContext;
// Allocates and resets these fields (called by doc_reset_tables at every open).
void reader_fields_reset(DocContext* ctx);
// Frees what reader_fields_reset and later operations allocated (called by doc_cleanup).
void reader_fields_free(DocContext* ctx);
