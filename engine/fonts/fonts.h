// fonts: the font table of a document, the 14 standard fonts, font lookup by
// name and encoding, encodings and the glyph list, AFM and PFM metrics, CJK
// fonts with predefined CMaps, and the font objects and /Font resources.
//
// The module's record (FontTable) hangs off the document in DOC_SLOT_FONTS;
// it is made on first use (font_table) and freed with the document.  Its
// page hooks write the /Font entries of each page, its file hook the font
// objects at the end of the file.
//
// Ownership: records, their texts and tables, and loaded encodings belong to
// the document (its allocator) and are freed with it.  The built-in
// encodings and the glyph list are constant tables.  Returned texts are
// owned by the module and valid while the document lives.
//
// Failure values: lookups return -1, loaders 0, text queries null; nothing
// is ever printed or thrown.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct DocContext;

// Glyph-list row: a 16-bit Unicode value and a glyph name.
struct GlyphRow {
    uint16_t unicode;
    const char* name;
};

struct EncodingVector {
    char* keyword;            // name fonts ask for ("winansi", a resource name, ...)
    char* pdf_name;           // predefined PDF encoding, or null (written with /Differences)
    uint16_t* unicode;        // 256 values or null
    char** glyph_names;       // 256 names (null = none) or null
};

struct LigatureEntry {
    char* successor;
    char* ligature;
    LigatureEntry* next;
};

struct CharMetric {
    int32_t code;             // -1 unencoded
    int32_t wx;
    int32_t wy;
    char* name;
    float bbox[4];
    LigatureEntry* ligatures;
};

enum FontKind : uint8_t {
    FONT_KIND_TYPE1 = 0,
    FONT_KIND_OPENTYPE_CFF = 1,
    FONT_KIND_TRUETYPE = 2,
    FONT_KIND_MMTYPE1 = 3,
    FONT_KIND_CJK = 6,
};

enum : int32_t { FONT_ENC_BUILTIN = -1, FONT_ENC_CJK = -2 };

enum : uint32_t {
    FONT_FLAG_FIXED = 1,
    FONT_FLAG_SERIF = 2,
    FONT_FLAG_SYMBOLIC = 4,
    FONT_FLAG_SCRIPT = 8,
    FONT_FLAG_NONSYMBOLIC = 32,
    FONT_FLAG_ITALIC = 64,
    FONT_FLAG_SMALLCAP = 0x20000,
    FONT_FLAG_FORCEBOLD = 0x40000,
};

// Longest font or glyph name the engine keeps and writes.
constexpr size_t FONT_NAME_MAX = 63;

struct FontRecord {
    char* name;
    int32_t encoding;             // -1 built-in, -2 CJK CMap, 0..127 encoding slot
    int32_t used;
    int32_t embed;
    const char* outline_file;     // not owned: a resource entry's value
    int32_t object_id;
    uint32_t flags;
    uint8_t kind;
    char* ps_name;
    char* encoding_scheme;
    uint8_t ordering;             // 0 GB1, 1 CNS1, 2 Japan1, 3 Korea1, 4 Identity, 5 none
    float italic_angle;
    int32_t fixed_pitch;
    float bbox[4];
    int32_t underline_position;
    int32_t underline_thickness;
    int32_t cap_height, x_height, ascender, descender;
    int32_t stem_v, stem_h;
    int32_t char_metrics_count;
    CharMetric* char_metrics;
    int32_t track_kern_count;
    void* track_kerns;
    int32_t kern_pair_count;
    void* kern_pairs;
    int32_t composite_count;
    void* composites;
    int32_t widths[256];
    uint32_t font_data_size;
    uint8_t* font_data;
    uint32_t cff_offset, cff_length;
    void* truetype_info;
    int32_t used_char_count, used_char_capacity;
    void* used_chars;
    uint8_t charset;
    int32_t cjk;
};

constexpr int FONT_ENCODING_SLOTS = 128;

// The module's record attached to a document.
struct FontTable {
    FontRecord* fonts;
    int32_t capacity;
    int32_t count;
    EncodingVector* encodings[FONT_ENCODING_SLOTS];   // 0..2 built in (shared), 3.. owned
};

// ---- table (font_table.cpp) ----
// The document's font table, made and attached on first use; null for a bad
// document or when memory runs out.
FontTable* font_table(DocContext* ctx);
void font_init_table(DocContext* ctx);
void font_free_table(DocContext* ctx);
// Doubles the capacity: 1, or 0 when memory runs out (table unchanged).
int font_grow_table(DocContext* ctx);
void font_free_record(DocContext* ctx, FontRecord* r);
void font_init_record(DocContext* ctx, FontRecord* r);
int font_lookup_core14(DocContext* ctx, FontRecord* r, const char* name, int32_t encoding);
// Public entry: a font index, or -1.
int font_find_or_load(DocContext* ctx, const char* name, const char* encoding, int embed);
// Installed fonts by face name come with the TrueType reader; until then -1.
int font_find_or_load_windows(DocContext* ctx, const char* face, int embed);
void font_set_flags(DocContext* ctx, FontRecord* r);
// The record of a font index, or null.
FontRecord* font_record(DocContext* ctx, int32_t index);
// Marks a font as selected on the current page, template or pattern (the text
// state calls this); 1, or 0 for an index outside the table.
int font_mark_used(DocContext* ctx, int32_t index);
int font_current_index(DocContext* ctx);
float font_current_size(DocContext* ctx);
const char* font_current_name(DocContext* ctx);
const char* font_current_encoding_name(DocContext* ctx);

// ---- encodings and glyph names (encoding.cpp) ----
const EncodingVector* font_builtin_encoding(int slot);   // 0..2, else null
// Loads an encoding file into the first free slot 3..127: the slot, or -3.
int res_load_encoding_file(DocContext* ctx, const char* file_name, const char* keyword);
void font_free_encoding(DocContext* ctx, EncodingVector* v);
uint16_t glyph_unicode_for_name(DocContext* ctx, const char* name);
const char* glyph_name_for_unicode(DocContext* ctx, uint32_t unicode);
const char* font_encoding_glyph_name(DocContext* ctx, const char* keyword, int code);
int text_in_winansi(uint32_t unicode);
int text_unicode_to_winansi(uint32_t unicode);
// The glyph list tables and their row counts.
const GlyphRow* glyph_table_by_name(size_t* count);
const GlyphRow* glyph_table_by_unicode(size_t* count);

// ---- AFM (afm.cpp) ----
// Reads AFM text from memory into r (r is initialised first): 1 when the file
// reached EndFontMetrics, 0 otherwise (r keeps what was read).  Never reads
// past size.
int afm_read_buffer(DocContext* ctx, const uint8_t* data, size_t size, FontRecord* r);
int afm_load_font(DocContext* ctx, FontRecord* r, const char* name, int32_t encoding,
                  const char* file_name);
// afm_load_font on AFM text in memory: reads it, then derives the widths for
// the encoding index.  1, or 0 when the text names no usable FontName.
int afm_load_buffer(DocContext* ctx, FontRecord* r, int32_t encoding, const uint8_t* data, size_t size);
int afm_lookup_keyword(const char* token);

// ---- PFM (pfm.cpp) ----
// Fills r from a whole PFM file in memory: 1, or 0 when refused (r is then
// released again, holding nothing).
int pfm_read_buffer(DocContext* ctx, const uint8_t* data, size_t size, FontRecord* r);
int pfm_load_font(DocContext* ctx, FontRecord* r, const char* name, int32_t encoding,
                  const char* file_name);

// ---- CJK fonts with predefined CMaps (cjk.cpp) ----
int cmap_find_or_add_cjk_font(DocContext* ctx, const char* name, const char* cmap);
int cmap_lookup_cjk_font(DocContext* ctx, FontRecord* r, const char* name, const char* cmap);
void font_write_cjk_type0(DocContext* ctx, int32_t index);
const char* cmap_ordering_name(int ordering);
int cmap_ordering_supplement(int ordering);

// ---- font objects and resources (font_write.cpp) ----
void font_write_all(DocContext* ctx);
void font_write_type1(DocContext* ctx, int32_t index);
void font_write_descriptor(DocContext* ctx, const FontRecord* r, int32_t descriptor_id,
                           int32_t file_id, uint8_t kind);
void font_write_encoding_dict(DocContext* ctx, const EncodingVector* v, int32_t id);
void font_write_page_resources(DocContext* ctx);
// Inserts the used fonts' entries before the first ">>" of a dictionary text:
// a new block from the document's allocator, or null (text malformed or no
// memory; nothing changed, marks kept).
char* font_append_resource_entries(DocContext* ctx, const char* dict_text);
// Adds the used fonts to the resources text of a page being rewritten: a new
// block (the caller frees it with doc_free), or null when nothing was used or
// the text is malformed (then nothing is written and it stays as it was).
char* font_merge_page_resources(DocContext* ctx, const char* resources_text);

// ---- internal helpers shared by the files of this module ----
char* font_strdup(DocContext* ctx, const char* text);
// Writes a name that may already hold "#xx" escapes: regular bytes and
// valid escapes as they are, every other byte escaped; at most
// FONT_NAME_MAX source bytes.
void font_write_stored_name(DocContext* ctx, const char* name);
// Reads a whole file into a new block from the document's allocator (size in
// *size): null when it cannot be opened or read or exceeds limit bytes.
uint8_t* font_read_file(DocContext* ctx, const char* file_name, size_t limit, size_t* size);
// The /Encoding entry of a simple font: the id of the encoding object it
// refers to (0 none); *vec then names the vector to write there.
int32_t font_write_encoding_entry(DocContext* ctx, const FontRecord* r, const EncodingVector** vec);
