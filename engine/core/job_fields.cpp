// job_fields: start values and release of the job interface's document fields.
#include "engine/core/job_fields.h"

#include <cstring>

#include "engine/core/doc.h"

void job_fields_free(DocContext* ctx)
{
    if (!ctx) return;
    JobFields& j = ctx->job;
    doc_free(ctx, j.range_text);
    j.range_text = nullptr;
    doc_free(ctx, j.output_prefix);
    j.output_prefix = nullptr;
    doc_free(ctx, j.log_path);
    j.log_path = nullptr;
    for (int32_t i = 0; i < j.merge_count; ++i) {
        if (j.merge_names) doc_free(ctx, j.merge_names[i]);
        if (j.merge_ranges) doc_free(ctx, j.merge_ranges[i]);
    }
    doc_free(ctx, j.merge_names);
    doc_free(ctx, j.merge_ranges);
    j.merge_names = nullptr;
    j.merge_ranges = nullptr;
    j.merge_count = 0;
    j.merge_capacity = 0;
}

void job_fields_reset(DocContext* ctx)
{
    if (!ctx) return;
    job_fields_free(ctx);
    // The info-only flag is set by the reader's caller before the open that
    // runs this reset; it survives it.
    int32_t info_only = ctx->job.info_only;
    std::memset(&ctx->job, 0, sizeof ctx->job);
    JobFields& j = ctx->job;
    j.info_only = info_only;
    j.image_first_frame = 1;
    std::strcpy(j.font_name, "Times-Roman");
    j.font_size = 16;
    std::strcpy(j.encoding, "host");
    j.margin_left = 64;
    j.margin_top = 64;
    j.page_width = 594;
    j.page_height = 792;
    // The merge input arrays start with room for 100 inputs; they grow on demand.
    size_t bytes = sizeof(char*) * JOB_MERGE_INITIAL_CAPACITY;
    j.merge_names = static_cast<char**>(doc_calloc(ctx, bytes));
    j.merge_ranges = static_cast<char**>(doc_calloc(ctx, bytes));
    if (j.merge_names && j.merge_ranges) {
        j.merge_capacity = JOB_MERGE_INITIAL_CAPACITY;
    } else {
        doc_free(ctx, j.merge_names);
        doc_free(ctx, j.merge_ranges);
        j.merge_names = nullptr;
        j.merge_ranges = nullptr;
    }
}
