// copier_fields: the fields of the raw object copier kept in a document record
// (work table, reserved and written sets, read buffer).
#pragma once
#include <cstdint>

struct CopierFields {
    int32_t reserved;
};

struct DocContext;
void copier_fields_reset(DocContext* ctx);
void copier_fields_free(DocContext* ctx);
