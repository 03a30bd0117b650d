// job_fields: the fields of the job interface and the stamp table that live in
// a document record (page defaults, job lists, progress, flags).
#pragma once
#include <cstdint>

struct JobFields {
    int32_t temp_copy;         // 1: delete "smtemp.pdf" in the temporary folder at close
    int32_t info_only;
};

struct DocContext;
// Allocates and resets these fields (called by doc_reset_tables at every open).
void job_fields_reset(DocContext* ctx);
// Frees what job_fields_reset and later operations allocated (called by doc_cleanup).
void job_fields_free(DocContext* ctx);
