// stamp_record: the stamp layer's record of a document (stamp table and
// picture converter), its attachment in slot DOC_SLOT_STAMP, and the explicit
// wiring of the job interface's image prober and text measurer.
#include "engine/content/content.h"
#include "engine/content/image.h"
#include "engine/core/attach.h"
#include "engine/core/doc.h"
#include "engine/reader/job.h"
#include "engine/stamp/stamp.h"
#include "engine/stamp/stamp_text.h"

namespace {

// A new open empties the table; the converter the caller installed stays.
void on_reset(DocContext* ctx, void* record) { stamp_table_reset(ctx, static_cast<StampRecord*>(record)); }

void on_release(DocContext* ctx, void* record) {
    auto* r = static_cast<StampRecord*>(record);
    stamp_table_free(ctx, r);
    r->~StampRecord();
    doc_free(ctx, r);
}

const DocAttachHooks kHooks = {
    .reset = on_reset,
    .release = on_release,
};

}  // namespace

StampRecord* stamp_record(DocContext* ctx) {
    // Stamps draw with the content module: its record is there first, so a
    // document with stamps has the same page events whether or not it drew.
    if (!content_record(ctx)) return nullptr;
    bool made = false;
    auto* r = doc_record<StampRecord>(ctx, DOC_SLOT_STAMP, &kHooks, &made);
    if (made) stamp_table_reset(ctx, r);
    return r;
}

void stamp_install_job_hooks() {
    job_set_image_probe(job_image_probe);
    job_set_text_extent(stamp_text_extent);
}
