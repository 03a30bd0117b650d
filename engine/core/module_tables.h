// module_tables: the per-document tables of the content and font modules
// (fonts, images and XObjects, colour spaces, patterns, graphics state, text
// state, colours, annotations).
//
// The tables stand empty until those modules land; this file is the one place
// where the document life cycle and the page and file writers reach them, so
// each module later fills in its hooks here.  Every hook takes the document
// and cannot fail: an empty table writes nothing and frees nothing.
//
// Ownership: the table blocks are allocated through the document's allocator
// by the set-up hooks and released by the clean-up hooks.
#pragma once
#include <cstdint>
#include <string>

struct DocContext;
struct ImageRecord;
struct XObjectEntry;
struct FontRecord;
struct ColorSpaceEntry;
struct PatternEntry;
struct AnnotNode;

// Border style given to new annotations.
struct AnnotBorder {
    int32_t style;             // 0 solid
    float width;               // points
    float color[3];            // rgb 0..1
    float dash[2];             // dash and gap length
};

struct ModuleTables {
    ImageRecord* images;       // image table (handle = slot index)
    int32_t image_capacity;
    XObjectEntry* xobjects;    // XObject table
    int32_t xobject_capacity;
    int32_t xobject_count;
    FontRecord* fonts;         // font table (handle = index)
    int32_t font_capacity;
    int32_t font_count;
    ColorSpaceEntry* color_spaces;
    int32_t color_space_capacity;
    int32_t color_space_count;
    PatternEntry* patterns;
    int32_t pattern_capacity;
    int32_t pattern_count;

    AnnotBorder border;        // defaults for new annotations
    AnnotNode* annotations;    // annotations of the current page

    int32_t gstate_level;      // graphics-state level 0..9
    int32_t text_open;         // 1 while a text object is open in the content stream
    int32_t underline;         // text decorations 0/1
    int32_t overline;
    int32_t strikeout;
};

// Set-up, in the order the document's module set-up calls them.
void mod_image_table_init(DocContext* ctx);
void mod_xobject_table_init(DocContext* ctx);
void mod_font_table_init(DocContext* ctx);
void mod_annot_border_defaults(DocContext* ctx);
void mod_color_space_table_init(DocContext* ctx);
void mod_pattern_table_init(DocContext* ctx);
void mod_gstate_reset(DocContext* ctx);         // level 0 and its geometry state
void mod_text_reset_state(DocContext* ctx);     // text state of the current level
void mod_color_reset_level(DocContext* ctx);    // colours of the current level

// Content streams and pages.
void mod_text_end_object(DocContext* ctx);      // closes an open text object
void mod_write_xobject_resources(DocContext* ctx);
void mod_write_color_space_resources(DocContext* ctx);
void mod_write_pattern_resources(DocContext* ctx);
void mod_write_font_resources(DocContext* ctx);
// Appends the /Annots entry of the current page to the page object's text.
void mod_annot_write_array(DocContext* ctx, std::string& page_text);
void mod_annot_write_objects(DocContext* ctx);
void mod_annot_free_list(DocContext* ctx);

// End of file: objects written once for the whole document.
void mod_write_fonts(DocContext* ctx);
void mod_write_color_spaces(DocContext* ctx);

// Clean-up, in the order the document's clean-up calls them.
void mod_font_table_free(DocContext* ctx);
void mod_color_space_table_free(DocContext* ctx);
void mod_pattern_table_free(DocContext* ctx);
void mod_image_table_free(DocContext* ctx);
void mod_xobject_table_free(DocContext* ctx);
