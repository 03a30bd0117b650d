// truetype: bounded readers of TrueType and OpenType font data (offset table,
// directory, cmap formats 0/4/6, head, hhea, hmtx, maxp, name, post, OS/2,
// CFF), the extraction of one face of a font collection into a standalone
// font, and the loader that fills a font record from such data.
//
// Ownership: TtfFont only points into font data the caller keeps alive; it
// owns nothing and needs no release.  ttf_extract_face returns a block from
// the document's allocator (the caller frees it with doc_free).  A loaded
// record owns its font_data.
//
// Failure values: readers return false / 0, lookups 0 (glyph) or -1
// (table); nothing is printed or thrown.  Every read is checked against the
// end of the data.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/fonts/fonts.h"

// Largest font file the engine reads into memory.
constexpr size_t TTF_FILE_LIMIT = 256u * 1024u * 1024u;

struct TtfTable {
    uint32_t tag;
    uint32_t offset;
    uint32_t length;
};

struct TtfCmap4 {
    uint32_t offset;          // of the subtable inside the font data
    uint32_t length;
    uint16_t seg_count;
    uint16_t encoding_id;     // 0 symbol, 1 Unicode
    uint32_t glyph_count;     // entries of the glyph-id array
};

struct TtfFont {
    const uint8_t* data;
    size_t size;
    uint32_t sfnt_version;
    uint16_t table_count;
    uint32_t directory;       // offset of the directory inside data
    // Parsed values.
    uint16_t units_per_em;
    int16_t bbox[4];
    int16_t index_to_loc;
    uint16_t h_metrics;       // number of horizontal metrics
    uint16_t glyph_count;
    uint32_t hmtx_offset;
    float italic_angle;
    uint32_t italic_fixed;    // the 16.16 value as read
    int16_t underline_position, underline_thickness;
    uint32_t fixed_pitch;
    uint16_t os2_version, weight_class, fs_type, first_char_index;
    int16_t typo_ascender, typo_descender, x_height, cap_height;
    uint32_t code_page1;
    bool has_ms;
    TtfCmap4 ms;
    bool has_mac;
    uint8_t mac[256];         // Macintosh Roman map, one byte per glyph id
    char names[7][64];        // name ids 0..6, empty when absent
    bool has_cff;
    uint32_t cff_offset, cff_length;
};

// Finds a table by its four-character tag: its index, or -1.
int ttf_find_table(const TtfFont* f, const char* tag, TtfTable* out);
// Reads the offset table, directory and every needed table: true when the
// font is usable (see the reader for the rules).
bool ttf_read_tables(TtfFont* f, const uint8_t* data, size_t size);
uint16_t ttf_cmap0_glyph(const TtfFont* f, int code);
// Glyph of a character through the Microsoft map; 0 when none (ok, if given,
// is set false when the map itself is malformed for that code).
uint16_t ttf_cmap4_glyph(const TtfFont* f, uint32_t code, bool* ok = nullptr);
int32_t ttf_glyph_advance(const TtfFont* f, uint32_t glyph);   // font units
int32_t ttf_glyph_width(const TtfFont* f, uint32_t glyph);     // thousandths of the em

// A font collection ("ttcf") face as a standalone font: a new block (size in
// *out_size), or null when the data is no collection, the index is out of
// range or the face is malformed.  Data that is already a single font is
// returned as a copy when index is 0.
uint8_t* ttf_extract_face(DocContext* ctx, const uint8_t* data, size_t size, uint32_t index,
                          size_t* out_size);

// Fills r from font data in memory (r takes data, which must come from the
// document's allocator, in every case: freed on failure).  name: the
// requested name when the font is an installed one, else null (the record is
// then named by the font's full name).  1, or 0 when refused.
int ttf_read_font_data(DocContext* ctx, uint8_t* data, size_t size, const char* name, FontRecord* r,
                       int32_t encoding, int embed);
// The lookup's TrueType source: a file when file_name is given, else the
// installed font of that name.  Adds the font flags.  1 or 0.
int ttf_load_font(DocContext* ctx, FontRecord* r, const char* name, int32_t encoding,
                  const char* file_name, int embed);
// Writes the font objects of a font of kind 1 or 2 (simple font, embedded
// or not).
void ttf_write_font(DocContext* ctx, int32_t index);

// ---- installed fonts by face name, CJK subsets and ToUnicode (cjk_truetype.cpp) ----

// One character shown with an embedded CJK font, in order of first use.
// Its CID is its index + 1: CID 0 stays the subset's .notdef glyph.
struct UsedCharEntry {
    uint32_t cid;
    uint32_t unicode;
};

// Most characters an embedded CJK font takes (glyph ids are 16-bit, and
// glyph 0 is .notdef).
constexpr int32_t TTF_MAX_USED_CHARS = 65534;

// The parsed tables kept with a font loaded by face name (truetype_info):
// TtfFont points into the record's font_data.
struct TtfFaceInfo {
    TtfFont font;
    uint32_t glyf_offset, glyf_length;
    uint32_t loca_offset;
    bool loca_valid;          // monotonic offsets inside 'glyf'
};

// Windows character set of a font from its OS/2 code-page bits: 128, 134,
// 129, 136 for Japanese, simplified Chinese, Korean, traditional Chinese
// fonts, 2 for a symbol font, else 0.
uint8_t ttf_charset(const TtfFont* f);
// Fills r with an installed font found by face name (through fontconfig):
// 1, or 0 when no installed font carries that name or it is refused.
int gdifont_load_font(DocContext* ctx, FontRecord* r, const char* face, int embed);
// Keeps the parsed tables of a record read from font data (truetype_info),
// settles its character set and, for an embedded CJK font, starts its list
// of used characters: 1, or 0 when refused (the record is then released).
int gdifont_prepare(DocContext* ctx, FontRecord* r, int embed);
// Writes one Unicode character of the text state's current font as a PDF
// string: 1, or 0 when it cannot be written (nothing written then).
int gdifont_write_char(DocContext* ctx, uint32_t unicode);
// Builds the subset font of an embedded CJK record in memory: glyph 0
// .notdef, glyph i the glyph of used character i - 1, then the components
// of composite glyphs.  Returns a block from the document's allocator (size
// in *size), or null when the font has no usable glyph data.
uint8_t* ttf_subset_build(DocContext* ctx, const FontRecord* r, size_t* size);
void gdifont_write_font(DocContext* ctx, int32_t index);
void cmap_write_tounicode(DocContext* ctx, int32_t index, int32_t object_id);
