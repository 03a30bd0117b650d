// content: the module's record, its attachment to the document and the page
// and file events through which it writes its part of each page and file.
#include "engine/content/content.h"

#include <new>
#include <string>

#include "engine/content/annot.h"
#include "engine/content/color.h"
#include "engine/content/gstate.h"
#include "engine/content/stamp.h"
#include "engine/content/stamp_text.h"
#include "engine/core/doc.h"
#include "engine/core/out.h"
#include "engine/fonts/text.h"
#include "engine/reader/job.h"

namespace {

void reset_levels(ContentRecord* r) {
    for (int i = 0; i < GS_LEVELS; ++i) {
        GeometryState& g = r->geometry[i];
        g = GeometryState{};
        g.ctm[0] = g.ctm[3] = 1;
        g.line_width = 1.0f;
        g.miter_limit = 10.0f;
        g.flatness = -1;
        r->color[i] = ColorState{};
    }
}

void on_reset(DocContext* ctx, void* record) {
    auto* r = static_cast<ContentRecord*>(record);
    annot_list_free(ctx);
    color_space_table_free(ctx);
    color_space_table_grow(ctx);
    reset_levels(r);
    annot_border_defaults(ctx);
    image_tables_init(ctx, &r->images);
    stamp_table_reset(ctx, r);
}

void on_release(DocContext* ctx, void* record) {
    auto* r = static_cast<ContentRecord*>(record);
    // The slot is already empty: free what the record holds directly.
    for (AnnotationNode* n = r->annots; n;) {
        AnnotationNode* next = n->next;
        doc_free(ctx, n->target);
        doc_free(ctx, n->contents);
        doc_free(ctx, n->mime_type);
        doc_free(ctx, n->title);
        doc_free(ctx, n);
        n = next;
    }
    for (int32_t i = 0; i < r->space_count; ++i) doc_free(ctx, r->spaces[i].name);
    doc_free(ctx, r->spaces);
    image_tables_free(ctx, &r->images);
    stamp_table_free(ctx, r);
    r->~ContentRecord();
    doc_free(ctx, r);
}

void on_page_begin(DocContext* ctx, void*) {
    // Core has set the level to 0 and the fill rule to nonzero winding.
    gs_reset_level(ctx);
    color_reset_level(ctx);
    annot_list_free(ctx);
}

// An open path is ended ("n ") and an open text object closed before the
// stream ends, so that the page's scope stack is back at the page.
void on_content_end(DocContext* ctx, void*) {
    if (doc_scope(ctx) == DOC_SCOPE_PATH && ctx->scope_index > 0) {
        out_puts(ctx, "n ");
        ctx->scope_index--;
    }
    content_end_text_object(ctx);
}

void on_page_keys(DocContext* ctx, void*, std::string& page_text) { annot_write_annots_array(ctx, page_text); }

void on_page_objects(DocContext* ctx, void*) {
    annot_write_objects(ctx);
    annot_list_free(ctx);
}

void on_page_resources(DocContext* ctx, void*) {
    color_write_space_resources(ctx);
    pattern_write_resources(ctx);
    image_write_xobject_resources(ctx);
    color_reset_level(ctx);
}

void on_file_objects(DocContext* ctx, void*) { color_write_space_objects(ctx); }

void on_annotations_free(DocContext* ctx, void*) { annot_list_free(ctx); }

const DocAttachHooks kHooks = {
    .reset = on_reset,
    .release = on_release,
    .page_begin = on_page_begin,
    .content_end = on_content_end,
    .page_keys = on_page_keys,
    .page_objects = on_page_objects,
    .page_resources = on_page_resources,
    .file_objects = on_file_objects,
    .annotations_free = on_annotations_free,
};

// Values 250 and 251 of the job interface measure texts with the stamp
// measurers; installed once for the process, so a job measures before it
// draws anything.
[[maybe_unused]] const bool kJobTextExtentInstalled = (job_set_text_extent(stamp_text_extent), true);

}  // namespace

ContentRecord* content_record(DocContext* ctx) {
    if (!doc_valid(ctx)) return nullptr;
    if (void* r = doc_attached(ctx, DOC_SLOT_CONTENT)) return static_cast<ContentRecord*>(r);
    void* block = doc_calloc(ctx, sizeof(ContentRecord));
    if (!block) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return nullptr;
    }
    auto* r = new (block) ContentRecord{};
    if (!doc_attach(ctx, DOC_SLOT_CONTENT, r, &kHooks)) {
        r->~ContentRecord();
        doc_free(ctx, block);
        return nullptr;
    }
    reset_levels(r);
    color_space_table_grow(ctx);
    annot_border_defaults(ctx);
    image_tables_init(ctx, &r->images);
    stamp_table_reset(ctx, r);
    return r;
}

void content_end_text_object(DocContext* ctx) { text_end_object(ctx); }

bool content_in_stream_scope(const DocContext* ctx) {
    return (doc_scope(ctx) & (DOC_SCOPE_PAGE | DOC_SCOPE_PATTERN | DOC_SCOPE_TEMPLATE | DOC_SCOPE_PATH)) != 0;
}
