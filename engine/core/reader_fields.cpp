// reader_fields: reset and release of the raw reader's document fields.
// Owned by the reader module.  Allocation failures leave a table null with
// capacity 0; the reader checks before use.
#include "engine/core/reader_fields.h"

#include <cstring>

#include "engine/core/doc.h"

namespace {

constexpr int32_t kObjectTableStart = 10240;
constexpr int32_t kRewrittenStart = 128;

void free_page_table(DocContext* ctx) {
    ReaderFields& rd = ctx->rd;
    if (rd.page_texts) {
        for (int32_t i = 0; i < rd.page_slots; ++i) doc_free(ctx, rd.page_texts[i]);
    }
    doc_free(ctx, rd.page_texts);
    doc_free(ctx, rd.page_numbers);
    rd.page_texts = nullptr;
    rd.page_numbers = nullptr;
    rd.page_slots = 0;
}

}  // namespace

void reader_fields_free(DocContext* ctx) {
    if (!ctx) return;
    ReaderFields& rd = ctx->rd;
    doc_free(ctx, rd.catalog_text);
    rd.catalog_text = nullptr;
    doc_free(ctx, rd.root_text);
    rd.root_text = nullptr;
    doc_free(ctx, rd.obj_offsets);
    rd.obj_offsets = nullptr;
    doc_free(ctx, rd.obj_generations);
    rd.obj_generations = nullptr;
    rd.obj_capacity = 0;
    doc_free(ctx, rd.rewritten);
    rd.rewritten = nullptr;
    rd.rewritten_capacity = 0;
    free_page_table(ctx);
    for (char*& s : rd.info) {
        doc_free(ctx, s);
        s = nullptr;
    }
    doc_free(ctx, rd.input_name);
    rd.input_name = nullptr;
    doc_free(ctx, rd.image);
    rd.image = nullptr;
    rd.image_pos = 0;
}

void reader_fields_reset(DocContext* ctx) {
    if (!ctx) return;
    // The mode is set by the opener before the tables are reset; keep it.
    const int32_t mode = ctx->rd.mode;
    reader_fields_free(ctx);
    std::memset(&ctx->rd, 0, sizeof ctx->rd);
    ReaderFields& rd = ctx->rd;
    rd.mode = mode;
    rd.header_offset = 16;

    // Only a document over an existing file has a source object table; an
    // output document (a split may make thousands) keeps none.
    if (mode == JOB_MODE_SOURCE || mode == JOB_MODE_REWRITE) {
        rd.obj_offsets = static_cast<int64_t*>(doc_malloc(ctx, sizeof(int64_t) * kObjectTableStart));
        rd.obj_generations = static_cast<int32_t*>(doc_malloc(ctx, sizeof(int32_t) * kObjectTableStart));
        if (rd.obj_offsets && rd.obj_generations) {
            for (int32_t i = 0; i < kObjectTableStart; ++i) {
                rd.obj_offsets[i] = -1;
                rd.obj_generations[i] = -1;
            }
            rd.obj_capacity = kObjectTableStart;
        } else {
            doc_free(ctx, rd.obj_offsets);
            doc_free(ctx, rd.obj_generations);
            rd.obj_offsets = nullptr;
            rd.obj_generations = nullptr;
        }
    }

    rd.rewritten = static_cast<int32_t*>(doc_malloc(ctx, sizeof(int32_t) * (kRewrittenStart + 1)));
    if (rd.rewritten) {
        for (int32_t i = 0; i <= kRewrittenStart; ++i) rd.rewritten[i] = -1;
        rd.rewritten_capacity = kRewrittenStart;
    }
}
