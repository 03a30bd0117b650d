// job_settings: the job interface's settings attached to a document (see
// job_settings.h).
#include "engine/reader/job_settings.h"

#include <cstring>

#include "engine/core/doc.h"
#include "engine/reader/job.h"

namespace {

// Frees what the record holds and sets every field to its start value.
void clear_record(DocContext* ctx, JobSettings* j)
{
    // Frees the range text, output prefix and log path, then both texts of each merge input below
    // merge_count, and only then the input array that holds them.
    doc_free(ctx, j->range_text);
    doc_free(ctx, j->output_prefix);
    doc_free(ctx, j->log_path);
    for (int32_t i = 0; i < j->merge_count; ++i) {
        doc_free(ctx, j->merge_inputs[i].name);
        doc_free(ctx, j->merge_inputs[i].range);
    }
    doc_free(ctx, j->merge_inputs);
    // Zeroing leaves every pointer null and every count and flag 0, so the record reads as freshly
    // made.
    std::memset(j, 0, sizeof *j);
}

// At every open: the info-only flag was set by the opener's caller before the
// open that runs this reset; it survives it.
void reset_hook(DocContext* ctx, void* record)
{
    // Runs at every open of the document; see kHooks.
    auto* j = static_cast<JobSettings*>(record);
    // info_only is saved across the clear because the caller set it before the open that triggers
    // this reset, and the open must still see it.
    const int32_t info_only = j->info_only;
    clear_record(ctx, j);
    j->info_only = info_only;
}

// The document's release hook: empties the record and then frees the record itself.
void release_hook(DocContext* ctx, void* record)
{
    auto* j = static_cast<JobSettings*>(record);
    clear_record(ctx, j);
    doc_free(ctx, j);
}

// Given to doc_attach so the document calls reset_hook at each open and release_hook when it frees
// the record.
constexpr DocAttachHooks kHooks = {.reset = &reset_hook, .release = &release_hook};

// Copies text with its terminating NUL into the document's allocator; null when allocation fails.
// text must not be null, so callers check it first.
char* dup_text(DocContext* ctx, const char* text)
{
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(doc_malloc(ctx, n + 1));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

// Appends copies of an input; the new count, or 0 when memory runs out.
int add_input(DocContext* ctx, const char* name, const char* range_text, int refused)
{
    // A null name is refused before any record is made.
    if (!name) return 0;
    JobSettings* record = job_settings(ctx);
    if (!record) return 0;
    JobSettings& j = *record;
    if (j.merge_count >= j.merge_capacity) {
        // Capacity doubles from 100 (100, 200, 400, ...) and stops past 2^24 entries. New slots
        // are zeroed so entries past merge_count stay empty.
        int32_t capacity = j.merge_capacity > 0 ? j.merge_capacity * 2 : JOB_MERGE_INITIAL_CAPACITY;
        if (capacity > (1 << 24)) return 0;
        auto* inputs = static_cast<MergeInput*>(doc_realloc(ctx, j.merge_inputs, sizeof(MergeInput) * capacity));
        if (!inputs) return 0;
        for (int32_t i = j.merge_capacity; i < capacity; ++i) inputs[i] = MergeInput{};
        j.merge_inputs = inputs;
        j.merge_capacity = capacity;
    }
    char* name_copy = dup_text(ctx, name);
    char* range_copy = range_text ? dup_text(ctx, range_text) : nullptr;
    // If either copy fails, both are freed and the count stays unchanged.
    if (!name_copy || (range_text && !range_copy)) {
        doc_free(ctx, name_copy);
        doc_free(ctx, range_copy);
        return 0;
    }
    j.merge_inputs[j.merge_count] = MergeInput{name_copy, range_copy, refused ? 1 : 0};
    return ++j.merge_count;
}

}  // namespace

JobSettings* job_settings(DocContext* ctx)
{
    if (!doc_valid(ctx)) return nullptr;
    // A record already attached is returned as it is, so every caller shares one record per
    // document.
    if (void* held = doc_attached(ctx, DOC_SLOT_JOB)) return static_cast<JobSettings*>(held);
    auto* j = static_cast<JobSettings*>(doc_calloc(ctx, sizeof(JobSettings)));
    if (!j) return nullptr;
    std::memset(j, 0, sizeof *j);
    // If the record cannot be attached, it is freed here and null is returned.
    if (!doc_attach(ctx, DOC_SLOT_JOB, j, &kHooks)) {
        doc_free(ctx, j);
        return nullptr;
    }
    return j;
}

int source_info_only(const DocContext* ctx)
{
    const auto* j = static_cast<const JobSettings*>(doc_attached(ctx, DOC_SLOT_JOB));
    // Only a stored 1 counts; a document with no record reads as 0.
    return j && j->info_only == 1 ? 1 : 0;
}

int source_set_info_only(DocContext* ctx, int info_only)
{
    JobSettings* j = job_settings(ctx);
    if (!j) return 0;
    // Any value other than 1 is stored as 0.
    j->info_only = info_only == 1 ? 1 : 0;
    return 1;
}

// ---- merge inputs ---------------------------------------------------------

int merge_add_input(DocContext* ctx, const char* name, const char* range_text)
{
    return add_input(ctx, name, range_text, 0);
}

int merge_add_refused_input(DocContext* ctx, const char* name, const char* range_text)
{
    return add_input(ctx, name, range_text, 1);
}

int merge_remove_input(DocContext* ctx, int i)
{
    if (!doc_valid(ctx)) return 0;
    // Unlike add_input, this never creates the record: a document without one gives 0.
    auto* record = static_cast<JobSettings*>(doc_attached(ctx, DOC_SLOT_JOB));
    if (!record || i < 1 || i > record->merge_count) return 0;
    JobSettings& j = *record;
    doc_free(ctx, j.merge_inputs[i - 1].name);
    doc_free(ctx, j.merge_inputs[i - 1].range);
    // For example, with count 3 and i 2, entry 3 moves to slot 2, the count becomes 2, and the
    // freed last slot is zeroed.
    for (int32_t k = i; k < j.merge_count; ++k) j.merge_inputs[k - 1] = j.merge_inputs[k];
    --j.merge_count;
    j.merge_inputs[j.merge_count] = MergeInput{};
    return 1;
}
