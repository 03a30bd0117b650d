// cjk: Chinese, Japanese and Korean fonts used through the predefined CMaps
// of PDF (no font file): the table of CMaps, the built-in font rows, and the
// writer of the Type 0 font with its CIDFontType0 descendant.
#include <cstring>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/fonts/fonts.h"

namespace {

// Resolves a font name and a predefined CMap name into a FontRecord of kind FONT_KIND_CJK that has
// no font file, and later writes that record as a Type 0 font with a CIDFontType0 descendant and a
// descriptor. kCMaps gives each CMap an index into kOrderings and a level that must not exceed
// ctx->compatibility. kCjkFonts supplies flags, bbox, heights and stems per font name, with
// kCjkTemplate as the fallback. cmap_find_or_add_cjk_font reuses or appends a table entry and
// assigns its object id, which font_write_cjk_type0 needs along with the stored name and CMap.
struct PredefinedCMap {
    const char* name;
    uint8_t ordering;
    uint8_t level;
};

// Each row pairs a CMap name with an ordering index (0 to 4) and the level it needs; lookup is by
// exact, case-sensitive name.
const PredefinedCMap kCMaps[53] = {
    {"GB-EUC-H", 0, 12}, {"GB-EUC-V", 0, 12}, {"GBpc-EUC-H", 0, 12}, {"GBpc-EUC-V", 0, 13},
    {"GBK-EUC-H", 0, 13}, {"GBK-EUC-V", 0, 13}, {"GBKp-EUC-H", 0, 14}, {"GBKp-EUC-V", 0, 14},
    {"GBK2K-H", 0, 14}, {"GBK2K-V", 0, 14}, {"UniGB-UCS2-H", 0, 13}, {"UniGB-UCS2-V", 0, 13},
    {"B5pc-H", 1, 12}, {"B5pc-V", 1, 12}, {"HKscs-B5-H", 1, 14}, {"HKscs-B5-V", 1, 14},
    {"ETen-B5-H", 1, 12}, {"ETen-B5-V", 1, 12}, {"ETenms-B5-H", 1, 13}, {"ETenms-B5-V", 1, 13},
    {"CNS-EUC-H", 1, 12}, {"CNS-EUC-V", 1, 12}, {"UniCNS-UCS2-H", 1, 13}, {"UniCNS-UCS2-V", 1, 13},
    {"83pv-RKSJ-H", 2, 12}, {"90ms-RKSJ-H", 2, 12}, {"90ms-RKSJ-V", 2, 12}, {"90msp-RKSJ-H", 2, 13},
    {"90msp-RKSJ-V", 2, 13}, {"90pv-RKSJ-H", 2, 12}, {"Add-RKSJ-H", 2, 12}, {"Add-RKSJ-V", 2, 12},
    {"EUC-H", 2, 13}, {"EUC-V", 2, 13}, {"Ext-RKSJ-H", 2, 12}, {"Ext-RKSJ-V", 2, 12},
    {"H", 2, 12}, {"V", 2, 12}, {"UniJIS-UCS2-H", 2, 13}, {"UniJIS-UCS2-V", 2, 13},
    {"UniJIS-UCS2-HW-H", 2, 13}, {"UniJIS-UCS2-HW-V", 2, 13},
    {"KSC-EUC-H", 3, 12}, {"KSC-EUC-V", 3, 12}, {"KSCms-UHC-H", 3, 12}, {"KSCms-UHC-V", 3, 12},
    {"KSCms-UHC-HW-H", 3, 13}, {"KSCms-UHC-HW-V", 3, 13}, {"KSCpc-EUC-H", 3, 12},
    {"UniKS-UCS2-H", 3, 13}, {"UniKS-UCS2-V", 3, 13},
    {"Identity-H", 4, 12}, {"Identity-V", 4, 12},
};

// The ordering and supplement written into CIDSystemInfo, indexed by the ordering byte of the
// other tables.
struct Ordering {
    const char* name;
    int supplement;
};
const Ordering kOrderings[5] = {{"GB1", 0}, {"CNS1", 1}, {"Japan1", 2}, {"Korea1", 1}, {"Identity", 0}};

struct CjkRow {
    const char* name;
    uint8_t ordering;
    uint32_t flags;
    float bbox[4];
    int32_t cap, xh, asc, desc, stem_v, stem_h;
};

// Shared values of the last seven rows: ordering 0, flags 4, then bbox, cap height, x height,
// ascent, descent, stem V and stem H in CjkRow's field order.
#define STSONG_METRICS 0, 4, {-250, -143, 600, 857}, 857, 599, 857, -143, 91, 91
// Searched case-insensitively by name; the first match wins.
const CjkRow kCjkFonts[13] = {
    {"HeiseiKakuGo-W5", 2, 4, {-92, -250, 1010, 922}, 737, 553, 752, -221, 114, 0},
    {"HeiseiMin-W3", 2, 6, {-123, -257, 1001, 910}, 709, 450, 723, -241, 69, 0},
    {"HYGoThic-Medium", 3, 6, {-6, -145, 1003, 880}, 737, 553, 752, -271, 58, 0},
    {"HYSMyeongJo-Medium", 3, 6, {0, -148, 1001, 880}, 737, 553, 752, -271, 58, 0},
    {"MHei-Medium", 1, 6, {-45, -250, 1015, 887}, 737, 553, 752, -271, 58, 0},
    {"MSung-Light", 1, 6, {-160, -259, 1015, 888}, 737, 553, 752, -271, 58, 0},
    {"STSong-Light", STSONG_METRICS},
    {"#B7#C2#CB#CE#5FGB2312", STSONG_METRICS},
    {"#CB#CE#CC#E5", STSONG_METRICS},
    {"#C1#A5#CA#E9", STSONG_METRICS},
    {"#BF#AC#CC#E5#5FGB2312", STSONG_METRICS},
    {"#BA#DA#CC#E5", STSONG_METRICS},
    {"#D3#D7#D4#B2", STSONG_METRICS},
};
// The fallback for any name not in kCjkFonts, so once the CMap is accepted the lookup never fails
// on the font name.
const CjkRow kCjkTemplate = {"#CB#CE#CC#E5", STSONG_METRICS};
#undef STSONG_METRICS

// Every metric field comes from the row or a fixed value: all widths zero, fixed pitch, no italic
// angle, underline at -100 and 50 thick. Name and CMap strings are left to the caller.
void copy_row(FontRecord* r, const CjkRow& row) {
    std::memset(r->widths, 0, sizeof r->widths);
    r->kind = FONT_KIND_CJK;
    r->encoding = FONT_ENC_CJK;
    r->fixed_pitch = 1;
    r->italic_angle = 0;
    r->underline_position = -100;
    r->underline_thickness = 50;
    r->ordering = row.ordering;
    r->flags = row.flags;
    std::memcpy(r->bbox, row.bbox, sizeof r->bbox);
    r->cap_height = row.cap;
    r->x_height = row.xh;
    r->ascender = row.asc;
    r->descender = row.desc;
    r->stem_v = row.stem_v;
    r->stem_h = row.stem_h;
}

}  // namespace

// Returns nullptr outside 0..4, which font_write_cjk_type0 replaces by Identity.
const char* cmap_ordering_name(int ordering) {
    return ordering >= 0 && ordering < 5 ? kOrderings[ordering].name : nullptr;
}

int cmap_ordering_supplement(int ordering) {
    return ordering >= 0 && ordering < 5 ? kOrderings[ordering].supplement : 0;
}

// Returns 0 without touching r for a null argument, an unknown CMap or one whose level exceeds
// ctx->compatibility. For example, GBK-EUC-H needs level 13, so it is refused when compatibility
// is 12. Otherwise r is reset and filled, and 1 is returned.
int cmap_lookup_cjk_font(DocContext* ctx, FontRecord* r, const char* name, const char* cmap) {
    if (!doc_valid(ctx) || !r || !name || !cmap) return 0;
    const PredefinedCMap* found = nullptr;
    for (const PredefinedCMap& c : kCMaps)
        if (std::strcmp(c.name, cmap) == 0) found = &c;
    if (!found || found->level > ctx->compatibility) return 0;
    font_init_record(ctx, r);
    const CjkRow* row = &kCjkTemplate;
    for (const CjkRow& f : kCjkFonts)
        if (util_stricmp(f.name, name) == 0) {
            row = &f;
            break;
        }
    copy_row(r, *row);
    return 1;
}

// Returns the table index, or -1 for a null or empty argument, a name over FONT_NAME_MAX, a table
// that cannot grow, a refused CMap or a failed copy.
int cmap_find_or_add_cjk_font(DocContext* ctx, const char* name, const char* cmap) {
    FontTable* t = font_table(ctx);
    if (!t || !name || !cmap || !*name || std::strlen(name) > FONT_NAME_MAX) return -1;
    for (int32_t i = 0; i < t->count; ++i) {
        const FontRecord& f = t->fonts[i];
        // Both name and CMap must match, so the same font with another CMap gets its own entry.
        if (f.encoding == FONT_ENC_CJK && f.name && f.encoding_scheme && std::strcmp(f.name, name) == 0 &&
            std::strcmp(f.encoding_scheme, cmap) == 0)
            return i;
    }
    if (t->count >= t->capacity && !font_grow_table(ctx)) return -1;
    // The record is built in the first free slot, and count grows only on success, so a failure
    // leaves the slot outside the table.
    FontRecord* r = &t->fonts[t->count];
    if (!cmap_lookup_cjk_font(ctx, r, name, cmap)) return -1;
    r->encoding_scheme = font_strdup(ctx, cmap);
    r->name = font_strdup(ctx, name);
    if (!r->encoding_scheme || !r->name) {
        font_free_record(ctx, r);
        // Zeroing after the free leaves no dangling pointers in the unused slot.
        std::memset(static_cast<void*>(r), 0, sizeof(FontRecord));
        return -1;
    }
    r->object_id = obj_new_id(ctx);
    r->encoding = FONT_ENC_CJK;
    r->embed = 0;
    r->outline_file = nullptr;
    return t->count++;
}

// Writes the Type 0 font under the record's id, the descendant under new id d and the descriptor
// under fd. BaseFont joins the name and the CMap with a hyphen, so MSung-Light with ETen-B5-H
// gives /MSung-Light-ETen-B5-H. Does nothing for a non-CJK record.
void font_write_cjk_type0(DocContext* ctx, int32_t index) {
    FontRecord* r = font_record(ctx, index);
    if (!r || r->kind != FONT_KIND_CJK || !r->name || !r->encoding_scheme) return;
    // Object ids are relative; every written reference adds this base.
    const long base = ctx->number_base;
    int32_t d = obj_new_id(ctx);
    int32_t fd = obj_new_id(ctx);
    obj_begin(ctx, r->object_id);
    out_puts(ctx, " <<");
    out_puts(ctx, "/Type /Font ");
    out_puts(ctx, "/Subtype /Type0 ");
    out_puts(ctx, "/BaseFont /");
    font_write_stored_name(ctx, r->name);
    out_putc(ctx, '-');
    font_write_stored_name(ctx, r->encoding_scheme);
    out_puts(ctx, " /Encoding /");
    font_write_stored_name(ctx, r->encoding_scheme);
    out_printf(ctx, " /DescendantFonts[%ld 0 R] ", base + d);
    out_puts(ctx, ">> ");
    out_puts(ctx, "endobj ");

    obj_begin(ctx, d);
    out_puts(ctx, " <<");
    out_puts(ctx, "/Type /Font ");
    out_puts(ctx, "/Subtype /CIDFontType0 ");
    out_puts(ctx, "/BaseFont /");
    font_write_stored_name(ctx, r->name);
    out_printf(ctx, " /FontDescriptor %ld 0 R ", base + fd);
    const char* ordering = cmap_ordering_name(r->ordering);
    out_printf(ctx, "/CIDSystemInfo<</Registry(Adobe)/Ordering(%s)/Supplement %d>> ",
               ordering ? ordering : "Identity", cmap_ordering_supplement(r->ordering));
    out_puts(ctx, ">> ");
    out_puts(ctx, "endobj ");

    font_write_descriptor(ctx, r, fd, 0, r->kind);
}
