// param_fields: parameter values that no other record of the document holds.
// The parameter table and its setters are in param.h.
#pragma once
#include <cstdint>

struct ParamFields {
    int32_t reserved;
};

struct DocContext;
// Allocates and resets these fields (called by doc_reset_tables at every open).
void param_fields_reset(DocContext* ctx);
// Frees what param_fields_reset and later operations allocated (called by doc_cleanup).
void param_fields_free(DocContext* ctx);
