// color: fill and stroke colours in device gray, RGB and CMYK and in spot
// colours (Separation colour spaces), remembered per graphics-state level so
// that a repeated setting writes nothing; the document's colour-space table,
// its page resources and its objects.
//
// Type texts are "fill", "stroke", "both"; space texts "gray", "rgb",
// "cmyk", "spot", "pattern" (exact, with case).  In document scope a colour
// is remembered, never written; outside a content stream nothing is written.
//
// Ownership: the colour-space table and its names belong to the document's
// content record.  Failure values: color_make_spot and color_space_add return
// -1 when refused (nothing added); the other entries do nothing when refused.
#pragma once
#include <cstdint>

#include "engine/content/content.h"

struct DocContext;

void color_set(DocContext* ctx, const char* type, const char* space, float c1, float c2, float c3, float c4);
void color_set_gray_fill(DocContext* ctx, float gray);
void color_set_gray_stroke(DocContext* ctx, float gray);
void color_set_gray_both(DocContext* ctx, float gray);
void color_set_rgb_fill(DocContext* ctx, float r, float g, float b);
void color_set_rgb_stroke(DocContext* ctx, float r, float g, float b);
void color_set_rgb_both(DocContext* ctx, float r, float g, float b);
// A spot colour whose alternate is the current fill colour (a device colour).
// length 0: the name runs to its NUL.  The index, or -1 when refused: no
// name, a negative length, a NUL byte inside the name, or a fill colour that
// is a pattern or spot colour.
int color_make_spot(DocContext* ctx, const char* name, int32_t length);

void color_write_gray(DocContext* ctx, const char* type, float gray);
void color_write_rgb(DocContext* ctx, const char* type, float r, float g, float b);
void color_write_cmyk(DocContext* ctx, const char* type, float c, float m, float y, float k);
void color_write_space_color(DocContext* ctx, const char* type, int32_t index, float tint);

// Adds an entry (kind CS_PATTERN or CS_SPOT, name copied for spot colours)
// with a reserved object id; the index, or -1 when memory runs out.
int color_space_add(DocContext* ctx, uint8_t kind, const char* name, const ColorValue* color);
// "/ColorSpace << ... >> " of the entries the content used (clears their
// flags); nothing when none was used.
void color_write_space_resources(DocContext* ctx);
// One object per entry, at the end of the file.
void color_write_space_objects(DocContext* ctx);

// Resource merging for a page of an existing file.  Texts are NUL-terminated
// and stay the caller's; the result is a new block from the document's
// allocator (the caller frees it with doc_free), or null with nothing
// changed when the text holds no complete dictionary or a referenced
// /ColorSpace object cannot be read.  The used entries are added to the
// /ColorSpace dictionary (inline, or a source object written again at the
// end of the output and recorded as rewritten; the text is then returned as
// it was), or a /ColorSpace key is added after the first "<<".
char* color_merge_space_resources(DocContext* ctx, const char* resources_text);
// The used entries added before the ">>" that closes the first dictionary.
char* color_insert_space_refs(DocContext* ctx, const char* dict_text);

void color_space_table_init(DocContext* ctx);
int color_space_table_grow(DocContext* ctx);
void color_space_table_free(DocContext* ctx);
// Both colours of the current level become black (gray 0).
void color_reset_level(DocContext* ctx);
