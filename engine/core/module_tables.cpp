// module_tables: hooks of the content and font modules.  Until those modules
// exist their tables stay empty: set-up clears the records, the writers write
// nothing and clean-up has nothing to free.  No failure value.
#include "engine/core/module_tables.h"

#include "engine/core/doc.h"

// The image record keeps only a pointer and a capacity, no count; the pointer is set to null
// without releasing anything, which holds only while no set-up hook allocates a block.
void mod_image_table_init(DocContext* ctx) {
    ctx->mod.images = nullptr;
    ctx->mod.image_capacity = 0;
}

void mod_xobject_table_init(DocContext* ctx) {
    ctx->mod.xobjects = nullptr;
    ctx->mod.xobject_capacity = 0;
    ctx->mod.xobject_count = 0;
}

void mod_font_table_init(DocContext* ctx) {
    ctx->mod.fonts = nullptr;
    ctx->mod.font_capacity = 0;
    ctx->mod.font_count = 0;
}

void mod_annot_border_defaults(DocContext* ctx) {
    // Solid style 0, width 1 point, black, and a dash array of 3 on and 3 off, in the field order
    // of AnnotBorder.
    ctx->mod.border = AnnotBorder{0, 1.0f, {0.0f, 0.0f, 0.0f}, {3.0f, 3.0f}};
}

void mod_color_space_table_init(DocContext* ctx) {
    ctx->mod.color_spaces = nullptr;
    ctx->mod.color_space_capacity = 0;
    ctx->mod.color_space_count = 0;
}

void mod_pattern_table_init(DocContext* ctx) {
    ctx->mod.patterns = nullptr;
    ctx->mod.pattern_capacity = 0;
    ctx->mod.pattern_count = 0;
}

// Besides the module's level counter, this also clears the document-wide fill_rule, which sits
// outside the module record.
void mod_gstate_reset(DocContext* ctx) {
    ctx->mod.gstate_level = 0;
    ctx->fill_rule = 0;
}

void mod_text_reset_state(DocContext* ctx) {
    ctx->mod.underline = 0;
    ctx->mod.overline = 0;
    ctx->mod.strikeout = 0;
}

void mod_color_reset_level(DocContext*) {}

void mod_text_end_object(DocContext* ctx) { ctx->mod.text_open = 0; }

void mod_write_xobject_resources(DocContext*) {}
void mod_write_color_space_resources(DocContext*) {}
void mod_write_pattern_resources(DocContext*) {}
void mod_write_font_resources(DocContext*) {}
void mod_annot_write_array(DocContext*, std::string&) {}
void mod_annot_write_objects(DocContext*) {}
// Only the list pointer is cleared; no node is walked or released, so any list hung here later
// would have to be freed before this call.
void mod_annot_free_list(DocContext* ctx) { ctx->mod.annotations = nullptr; }

void mod_write_fonts(DocContext*) {}
void mod_write_color_spaces(DocContext*) {}

// Each clean-up hook only reruns its set-up hook, so calling it twice leaves the same empty record
// and releases no memory.
void mod_font_table_free(DocContext* ctx) { mod_font_table_init(ctx); }
void mod_color_space_table_free(DocContext* ctx) { mod_color_space_table_init(ctx); }
void mod_pattern_table_free(DocContext* ctx) { mod_pattern_table_init(ctx); }
void mod_image_table_free(DocContext* ctx) { mod_image_table_init(ctx); }
void mod_xobject_table_free(DocContext* ctx) { mod_xobject_table_init(ctx); }
