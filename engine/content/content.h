// content: the record of the page-content module (graphics state, paths,
// colours, annotations, images) that hangs off a document in slot
// DOC_SLOT_CONTENT.
//
// The record is made on first use by content_record() and attached with its
// hooks; from then on the document owns it and frees it (with every colour
// space name and annotation it holds) when it is cleaned up or deleted.  The
// graphics-state level and the "text object open" flag stay in core
// (ctx->draw); the text state of each level stays in core's parameter fields
// and belongs to the text module (engine/fonts/text.h), which sits above this
// module and is never called from it.
//
// Failure values: content_record returns null for a bad document or when the
// record cannot be allocated; the helpers here do nothing then.
#pragma once
#include <cstdint>
#include <string>

#include "engine/content/image.h"

struct DocContext;

constexpr int GS_LEVELS = 10;

// Geometry of one graphics-state level (16 fields of 32 bits).
struct GeometryState {
    float ctm[6];          // a b c d e f of the transformation in force
    float current_x, current_y;
    float start_x, start_y;
    float line_width;
    int32_t line_cap;
    int32_t line_join;
    float miter_limit;
    float flatness;        // -1: never set in this content
    int32_t dash_set;
};

// Colour-space codes of a ColorValue.
enum ColorSpaceCode : uint8_t {
    CS_DEVICE_GRAY = 0,
    CS_DEVICE_RGB = 1,
    CS_DEVICE_CMYK = 2,
    CS_PATTERN = 7,
    CS_SPOT = 8,
};

struct ColorValue {
    uint8_t space;         // ColorSpaceCode
    float c[4];            // pattern: c0 = pattern index; spot: c0 tint, c1 table index
};

struct ColorState {
    ColorValue fill;
    ColorValue stroke;
    // The device colours in force before a pattern became the colour: the
    // base colours of an uncoloured pattern.
    ColorValue fill_base;
    ColorValue stroke_base;
};

// One entry of the colour-space table: a spot colour (Separation) or the
// colour space of an uncoloured pattern.  Written once at the end of the file.
struct ColorSpaceRecord {
    int32_t object;        // reserved object id
    int32_t used;          // named by the content being written
    char* name;            // escaped spot-colour name (owned), null for patterns
    uint8_t kind;          // CS_PATTERN or CS_SPOT
    ColorValue alternate;
};

struct BorderStyle {
    uint8_t border_style;  // 0 solid, 1 dashed
    float border_width;
    float border_color[3];
    float border_dash[2];
};

enum AnnotationKind : uint8_t {
    ANNOT_TEXT_NOTE = 0,
    ANNOT_LOCAL_LINK = 1,
    ANNOT_REMOTE_LINK = 2,
    ANNOT_URI_LINK = 3,
    ANNOT_LAUNCH_LINK = 4,
    ANNOT_FILE_ATTACHMENT = 5,
};

struct AnnotationNode {
    uint8_t kind;          // AnnotationKind
    float rect[4];
    int32_t object;        // annotation id; for an attachment, the embedded file's id once written
    AnnotationNode* next;
    uint8_t icon;
    char* target;          // owned: file name or URI
    char* contents;        // owned: note contents or attachment description
    char* mime_type;       // owned
    char* title;           // owned: note title or attachment author
    int32_t open;
    uint8_t dest;
    int32_t page;
    BorderStyle border;
};

struct ContentRecord {
    GeometryState geometry[GS_LEVELS];
    ColorState color[GS_LEVELS];
    ColorSpaceRecord* spaces;
    int32_t space_capacity;
    int32_t space_count;
    BorderStyle border;
    AnnotationNode* annots;     // the open page's annotations, in order
    ImageTables images;         // images, XObjects, patterns (engine/content/image.h)
};

// The document's content record, made and attached on first use.
ContentRecord* content_record(DocContext* ctx);

// Closes an open text object before an operator that is not text, through
// the closer the text module installs in ctx->draw.end_text when it opens
// one ("ET " and the flag cleared); without one, by writing "ET " itself.
void content_end_text_object(DocContext* ctx);

// True in the scopes whose content stream is open (page, pattern, template,
// path): only there may operators be written.
bool content_in_stream_scope(const DocContext* ctx);

// Adds entries ("/Name N 0 R " ...) to the key's dictionary in the raw
// resources text of a page of an existing file: inline, in a source object
// written again at the end of the output, or under a new key after the
// first "<<".  The text stays the caller's; the result is a new block from
// the document's allocator, the text unchanged when entries is empty, or
// null when the text holds no complete dictionary or a referenced object
// cannot be read.
char* content_merge_resource_entries(DocContext* ctx, const char* resources_text, const char* key,
                                     const std::string& entries);
