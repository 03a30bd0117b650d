// Installed fonts selected by face name: loading through the font source,
// writing characters in the form the font needs, the subset of an embedded
// CJK font, its Type 0 objects and the ToUnicode map.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/crypt.h"
#include "engine/core/datasource.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/param_fields.h"
#include "engine/fonts/fonts.h"
#include "engine/fonts/truetype.h"
#include "platform/fontsource.h"

namespace {

// Prepares installed TrueType or CFF fonts for a document: gdifont_load_font loads a face through
// ttf_load_font, and gdifont_prepare parses its tables, validates 'loca', derives the Windows
// charset and, for an embedded CJK font, allocates the used-character list. gdifont_write_char
// then writes each character as a CID, a literal byte or code-page bytes, and records each new
// character of an embedded CJK font. gdifont_write_font writes the objects later. The subset, the
// widths and the ToUnicode map all number CIDs from 1 in first-use order, so characters written
// after the font objects are in none of them. Small helpers read and write big-endian values.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
// Appends the low 16 bits of x, high byte first; higher bits are dropped.
void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x >> 16);
    put16(v, x & 0xFFFF);
}
// Overwrites in place; a write that would pass the end is ignored rather than growing the vector.
void set16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    if (at + 2 > v.size()) return;
    v[at] = static_cast<uint8_t>(x >> 8);
    v[at + 1] = static_cast<uint8_t>(x);
}
void set32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    set16(v, at, x >> 16);
    set16(v, at + 2, x & 0xFFFF);
}

// Flushes only when the document's flush mode includes content.
void flush(DocContext* ctx) {
    if (ctx->flush_mode & DOC_FLUSH_CONTENT) out_flush(ctx);
}

// Names longer than FONT_NAME_MAX are cut to that length.
void write_name(DocContext* ctx, const char* name) {
    size_t n = std::strlen(name);
    out_write_name(ctx, name, n > FONT_NAME_MAX ? FONT_NAME_MAX : n);
}

// A text of the CID system info: a literal in clear outputs, the encrypted
// hexadecimal string of object id in encrypted ones.
void write_info_string(DocContext* ctx, int32_t id, const char* key, const char* text) {
    out_puts(ctx, key);
    if (ctx->crypt.encrypt) {
        out_puts(ctx, " <");
        out_write_encrypted_hex(ctx, id, text);
        out_puts(ctx, "> ");
    } else {
        out_printf(ctx, " (%s) ", text);
    }
}

// Maps the four CJK charsets returned by ttf_charset to the code page that fontsource_convert
// takes; any other charset uses CP1252.
const char* code_page(uint8_t charset) {
    switch (charset) {
    case 128: return "CP932";
    case 129: return "CP949";
    case 134: return "CP936";
    case 136: return "CP950";
    default: return "CP1252";
    }
}

// Offset and length of glyph g through a validated 'loca'; false when out
// of range.
bool glyph_place(const TtfFaceInfo* info, uint32_t g, uint32_t* off, uint32_t* len) {
    const TtfFont& f = info->font;
    // Relies on check_loca having passed, which guarantees that entry g + 1 is readable and that b
    // is not below a.
    if (!info->loca_valid || g >= f.glyph_count) return false;
    const uint8_t* loca = f.data + info->loca_offset;
    uint32_t a, b;
    if (f.index_to_loc == 0) {
        a = be16(loca + 2 * g) * 2u;
        b = be16(loca + 2 * (g + 1)) * 2u;
    } else {
        a = be32(loca + 4 * g);
        b = be32(loca + 4 * (g + 1));
    }
    *off = info->glyf_offset + a;
    *len = b - a;
    return true;
}

// Accepts 'loca' only when both tables exist, the format is 0 or 1, all glyph_count + 1 entries
// fit in the table, and the offsets never decrease or pass the end of 'glyf'. Only then are the
// offsets stored and loca_valid set.
bool check_loca(TtfFaceInfo* info) {
    const TtfFont& f = info->font;
    TtfTable loca, glyf;
    if (ttf_find_table(&f, "loca", &loca) < 0 || ttf_find_table(&f, "glyf", &glyf) < 0) return false;
    // 64-bit arithmetic keeps the size check from overflowing.
    const uint64_t entries = static_cast<uint64_t>(f.glyph_count) + 1;
    const uint64_t width = f.index_to_loc == 0 ? 2 : 4;
    if (f.index_to_loc != 0 && f.index_to_loc != 1) return false;
    if (entries * width > loca.length) return false;
    const uint8_t* p = f.data + loca.offset;
    uint64_t prev = 0;
    for (uint64_t i = 0; i < entries; ++i) {
        const uint64_t v = width == 2 ? be16(p + 2 * i) * 2ull : be32(p + 4 * i);
        if (v < prev || v > glyf.length) return false;
        prev = v;
    }
    info->glyf_offset = glyf.offset;
    info->glyf_length = glyf.length;
    info->loca_offset = loca.offset;
    info->loca_valid = true;
    return true;
}

// Components of a composite glyph: calls visit(offset of the glyph index
// inside the glyph data, component glyph) for each.  Bounded by the data.
template <class Visit>
void each_component(const uint8_t* g, uint32_t len, Visit visit) {
    // A non-negative contour count marks a simple glyph, which has no components; components start
    // after the 10-byte header.
    if (len < 10 || static_cast<int16_t>(be16(g)) >= 0) return;
    uint32_t at = 10;
    for (;;) {
        if (at + 4 > len) return;
        const uint16_t flags = be16(g + at);
        visit(at + 2, be16(g + at + 2));
        // Flag 1 selects word arguments (4 bytes) over byte arguments (2). Flags 8, 0x40 and 0x80
        // add a scale, an x/y scale or a 2x2 matrix. Flag 0x20 means another component follows.
        at += 4 + ((flags & 1) ? 4 : 2);
        if (flags & 8) at += 2;
        else if (flags & 0x40) at += 4;
        else if (flags & 0x80) at += 8;
        if (!(flags & 0x20)) return;
    }
}

}  // namespace

// A Microsoft symbol cmap (encoding 0) gives 2. Otherwise code page bits 17 to 20 are tested in
// that order and the first one set gives 128, 134, 129 or 136. If none is set, the result is 0.
uint8_t ttf_charset(const TtfFont* f) {
    if (f->has_ms && f->ms.encoding_id == 0) return 2;
    if (f->code_page1 & (1u << 17)) return 128;
    if (f->code_page1 & (1u << 18)) return 134;
    if (f->code_page1 & (1u << 19)) return 129;
    if (f->code_page1 & (1u << 20)) return 136;
    return 0;
}

// Returns 0 without freeing when an argument is invalid. Each later failure goes through refuse,
// which frees and zeroes the whole record, so r is unusable after a 0 result.
int gdifont_prepare(DocContext* ctx, FontRecord* r, int embed) {
    if (!doc_valid(ctx) || !r || !r->font_data) return 0;
    auto refuse = [&]() {
        font_free_record(ctx, r);
        std::memset(static_cast<void*>(r), 0, sizeof *r);
        return 0;
    };
    auto* info = static_cast<TtfFaceInfo*>(doc_malloc(ctx, sizeof(TtfFaceInfo)));
    if (!info) return refuse();
    std::memset(static_cast<void*>(info), 0, sizeof *info);
    r->truetype_info = info;
    if (!ttf_read_tables(&info->font, r->font_data, r->font_data_size)) return refuse();
    // Only TrueType outlines are checked; a failed check just leaves loca_valid false, which
    // blocks embedding but not plain use.
    if (r->kind == FONT_KIND_TRUETYPE) check_loca(info);
    r->charset = ttf_charset(&info->font);
    // The CJK decision rests on the charset alone.
    r->cjk = r->charset == 128 || r->charset == 129 || r->charset == 134 || r->charset == 136;
    if (r->cjk && embed) {
        // The subset is built from TrueType outlines; a CFF CJK font or one
        // with a broken 'loca' is not embedded.
        if (r->kind != FONT_KIND_TRUETYPE || !info->loca_valid) return refuse();
        // Starts with room for 1024 entries; used_cid grows the list 1024 at a time.
        r->used_chars = doc_malloc(ctx, 1024 * sizeof(UsedCharEntry));
        if (!r->used_chars) return refuse();
        r->used_char_capacity = 1024;
        r->used_char_count = 0;
    }
    return 1;
}

// Fails for a face name over FONT_NAME_MAX or a failed load; otherwise the result is
// gdifont_prepare's.
int gdifont_load_font(DocContext* ctx, FontRecord* r, const char* face, int embed) {
    if (!doc_valid(ctx) || !r || !face || std::strlen(face) > FONT_NAME_MAX) return 0;
    if (!ttf_load_font(ctx, r, face, 0, nullptr, embed)) return 0;
    return gdifont_prepare(ctx, r, embed);
}

namespace {

// The CID of a character in an embedded CJK font, added on first use; 0
// (.notdef) when the list is full or memory runs out.
uint32_t used_cid(DocContext* ctx, FontRecord* r, uint32_t unicode) {
    auto* list = static_cast<UsedCharEntry*>(r->used_chars);
    for (int32_t i = 0; i < r->used_char_count; ++i)
        if (list[i].unicode == unicode) return list[i].cid;
    // Past TTF_MAX_USED_CHARS, every new character maps to CID 0.
    if (r->used_char_count >= TTF_MAX_USED_CHARS) return 0;
    if (r->used_char_count >= r->used_char_capacity) {
        const int32_t cap = r->used_char_capacity + 1024;
        void* grown = doc_realloc(ctx, r->used_chars, static_cast<size_t>(cap) * sizeof(UsedCharEntry));
        if (!grown) return 0;
        r->used_chars = grown;
        r->used_char_capacity = cap;
        list = static_cast<UsedCharEntry*>(grown);
    }
    const uint32_t cid = static_cast<uint32_t>(r->used_char_count) + 1;
    list[r->used_char_count++] = UsedCharEntry{cid, unicode};
    return cid;
}

// Writes one byte as a one-character literal string, escaping parentheses and backslash and
// writing newline and carriage return as escapes.
void write_literal_byte(DocContext* ctx, uint8_t b) {
    out_putc(ctx, '(');
    if (b == '(' || b == ')' || b == '\\') {
        out_putc(ctx, '\\');
        out_putc(ctx, static_cast<char>(b));
    } else if (b == '\n') {
        out_puts(ctx, "\\n");
    } else if (b == '\r') {
        out_puts(ctx, "\\r");
    } else {
        out_putc(ctx, static_cast<char>(b));
    }
    out_putc(ctx, ')');
}

}  // namespace

// Writes to the current font. The first matching case is used: a hex CID for an embedded CJK font,
// the low byte for a symbolic font, a WinAnsi byte for a non-CJK font, and otherwise code-page
// bytes. Returns 0 when no font is current or the character cannot be converted.
int gdifont_write_char(DocContext* ctx, uint32_t unicode) {
    if (!doc_valid(ctx)) return 0;
    FontRecord* r = font_record(ctx, font_current_index(ctx));
    if (!r) return 0;
    if (r->embed && r->cjk && r->used_chars) {
        out_printf(ctx, "<%04X>", used_cid(ctx, r, unicode));
        return 1;
    }
    if (r->flags & FONT_FLAG_SYMBOLIC) {
        // Only the low byte is kept, so U+F041 writes 0x41.
        write_literal_byte(ctx, static_cast<uint8_t>(unicode & 0xFF));
        return 1;
    }
    // A CJK font reads its text through the CMap of its code page, where a
    // WinAnsi byte above 127 would start a two-byte code.
    if (!r->cjk && text_in_winansi(unicode)) {
        write_literal_byte(ctx, static_cast<uint8_t>(text_unicode_to_winansi(unicode)));
        return 1;
    }
    uint8_t bytes[4];
    const int n = fontsource_convert(code_page(r->charset), unicode, bytes, 4);
    // Only a one- or two-byte result is written; any other result returns 0 with nothing output.
    if (n <= 0 || n > 2) return 0;
    out_putc(ctx, '<');
    for (int i = 0; i < n; ++i) out_printf(ctx, "%02X", bytes[i]);
    out_putc(ctx, '>');
    return 1;
}

// Builds a doc_malloc'd TrueType file whose glyph i is glyphs[i], so glyph i + 1 is used character
// i and CIDToGIDMap Identity holds. Returns nullptr when 'loca' is invalid or memory fails, and
// sets *size only on success. write_cjk_embedded frees the block with doc_free.
uint8_t* ttf_subset_build(DocContext* ctx, const FontRecord* r, size_t* size) {
    const auto* info = static_cast<const TtfFaceInfo*>(r ? r->truetype_info : nullptr);
    if (!doc_valid(ctx) || !info || !info->loca_valid || !size) return nullptr;
    const TtfFont& f = info->font;
    const auto* used = static_cast<const UsedCharEntry*>(r->used_chars);
    const int32_t n_used = used ? r->used_char_count : 0;

    // Glyphs of the subset: .notdef, the used characters, then components.
    std::vector<uint16_t> glyphs;
    glyphs.push_back(0);
    for (int32_t i = 0; i < n_used; ++i) {
        // A map entry naming a glyph the font does not have gives .notdef.
        const uint16_t g = ttf_cmap4_glyph(&f, used[i].unicode);
        glyphs.push_back(g < f.glyph_count ? g : 0);
    }
    // Old glyph index to its first position in the subset. A glyph shared by two characters
    // appears twice in the list, and components are remapped to the first position.
    std::vector<int32_t> new_id(f.glyph_count, -1);
    for (size_t i = 0; i < glyphs.size(); ++i)
        if (new_id[glyphs[i]] < 0) new_id[glyphs[i]] = static_cast<int32_t>(i);
    // Each glyph is visited once; the list never exceeds 65,535 glyphs.
    for (size_t k = 0; k < glyphs.size(); ++k) {
        uint32_t off, len;
        if (!glyph_place(info, glyphs[k], &off, &len)) continue;
        // Components appended here are visited later in the same loop, so nested composites are
        // collected as well.
        each_component(f.data + off, len, [&](uint32_t, uint16_t comp) {
            if (comp < f.glyph_count && new_id[comp] < 0 && glyphs.size() < 65535) {
                new_id[comp] = static_cast<int32_t>(glyphs.size());
                glyphs.push_back(comp);
            }
        });
    }
    const uint32_t n = static_cast<uint32_t>(glyphs.size());

    std::vector<uint8_t> glyf, loca, hmtx;
    TtfTable hm{};
    ttf_find_table(&f, "hmtx", &hm);
    for (uint32_t i = 0; i < n; ++i) {
        // Long offsets are written, which matches the format of 1 set in 'head'.
        put32(loca, static_cast<uint32_t>(glyf.size()));
        uint32_t off, len;
        if (glyph_place(info, glyphs[i], &off, &len) && len > 0) {
            const size_t at = glyf.size();
            // The glyph is copied and its component indices are rewritten to subset positions; a
            // component outside the subset becomes glyph 0.
            glyf.insert(glyf.end(), f.data + off, f.data + off + len);
            each_component(f.data + off, len, [&](uint32_t pos, uint16_t comp) {
                const int32_t id = comp < f.glyph_count ? new_id[comp] : -1;
                set16(glyf, at + pos, id < 0 ? 0 : static_cast<uint32_t>(id));
            });
            while (glyf.size() % 4) glyf.push_back(0);
        }
        const uint32_t g = glyphs[i];
        // Each glyph gets a full advance and lsb pair, so 'hmtx' holds n long metrics, which is
        // the count set in 'hhea'.
        put16(hmtx, static_cast<uint32_t>(ttf_glyph_advance(&f, g)));
        // Glyphs past h_metrics take their lsb from the array after the long metrics. A read
        // outside 'hmtx', including when the table is absent, gives 0.
        uint64_t lsb_at = g < f.h_metrics ? hm.offset + 4ull * g + 2
                                          : hm.offset + 4ull * f.h_metrics + 2ull * (g - f.h_metrics);
        put16(hmtx, lsb_at + 2 <= static_cast<uint64_t>(hm.offset) + hm.length ? be16(f.data + lsb_at) : 0);
    }
    // The closing entry ends the last glyph, giving n + 1 entries.
    put32(loca, static_cast<uint32_t>(glyf.size()));

    // Copies a source table, or starts empty when it is absent, and pads with zeros to min_len.
    auto copy_table = [&](const char* tag, uint32_t min_len) {
        TtfTable t{};
        std::vector<uint8_t> v;
        if (ttf_find_table(&f, tag, &t) >= 0) v.assign(f.data + t.offset, f.data + t.offset + t.length);
        if (v.size() < min_len) v.resize(min_len, 0);
        return v;
    };
    std::vector<uint8_t> head = copy_table("head", 54);
    head.resize(54);
    set32(head, 8, 0);         // checksum adjustment, not kept
    set16(head, 50, 1);        // long 'loca' offsets
    std::vector<uint8_t> hhea = copy_table("hhea", 36);
    hhea.resize(36);
    set16(hhea, 34, n);
    std::vector<uint8_t> maxp = copy_table("maxp", 6);
    // At most 32 bytes are kept; the glyph count at offset 4 becomes n.
    if (maxp.size() > 32) maxp.resize(32);
    set16(maxp, 4, n);
    std::vector<uint8_t> post;
    put32(post, 0x00030000u);  // version 3.0: no glyph names
    put32(post, f.italic_fixed);
    put16(post, static_cast<uint16_t>(f.underline_position));
    put16(post, static_cast<uint16_t>(f.underline_thickness));
    put32(post, f.fixed_pitch);
    for (int i = 0; i < 4; ++i) put32(post, 0);
    std::vector<uint8_t> cmap;
    // A single format 6 subtable, for platform 1 and encoding 0 at offset 12, maps codes 0 to
    // entries - 1 onto the same glyph indices, for at most 256 codes.
    const uint32_t entries = n < 256 ? n : 256;
    put16(cmap, 0);
    put16(cmap, 1);
    put16(cmap, 1);
    put16(cmap, 0);
    put32(cmap, 12);
    put16(cmap, 6);
    put16(cmap, 10 + 2 * entries);
    put16(cmap, 0);
    put16(cmap, 0);
    put16(cmap, entries);
    for (uint32_t i = 0; i < entries; ++i) put16(cmap, i);

    struct Out {
        const char* tag;
        std::vector<uint8_t> data;
    };
    std::vector<Out> tables;
    // Listed in ascending tag order, which the directory needs for its binary search.
    tables.push_back({"OS/2", copy_table("OS/2", 0)});
    tables.push_back({"cmap", std::move(cmap)});
    tables.push_back({"cvt ", copy_table("cvt ", 0)});
    tables.push_back({"fpgm", copy_table("fpgm", 0)});
    tables.push_back({"glyf", std::move(glyf)});
    tables.push_back({"head", std::move(head)});
    tables.push_back({"hhea", std::move(hhea)});
    tables.push_back({"hmtx", std::move(hmtx)});
    tables.push_back({"loca", std::move(loca)});
    tables.push_back({"maxp", std::move(maxp)});
    tables.push_back({"name", copy_table("name", 0)});
    tables.push_back({"post", std::move(post)});
    tables.push_back({"prep", copy_table("prep", 0)});
    // Empty hinting tables are left out rather than written with length 0.
    std::vector<Out> kept;
    for (Out& t : tables)
        if (!t.data.empty()) kept.push_back(std::move(t));
    const uint32_t count = static_cast<uint32_t>(kept.size());
    // searchRange, entrySelector and rangeShift come from the largest power of two not above
    // count: for 11 tables, pow2 is 8, giving 128, 3 and 176 - 128 = 48.
    uint32_t pow2 = 1, sel = 0;
    while (pow2 * 2 <= count) {
        pow2 *= 2;
        ++sel;
    }
    std::vector<uint8_t> font;
    put32(font, 0x00010000u);
    put16(font, count);
    put16(font, pow2 * 16);
    put16(font, sel);
    put16(font, count * 16 - pow2 * 16);
    // Data starts after the 12-byte header and 16 bytes per directory entry; each offset advances
    // by the table length rounded up to 4.
    uint64_t at = 12 + 16ull * count;
    for (const Out& t : kept) {
        uint32_t sum = 0;
        // The checksum sums the data as big-endian 32-bit words, with the last word zero-padded.
        for (size_t i = 0; i < t.data.size(); i += 4) {
            uint8_t w[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < 4 && i + k < t.data.size(); ++k) w[k] = t.data[i + k];
            sum += be32(w);
        }
        for (int k = 0; k < 4; ++k) font.push_back(static_cast<uint8_t>(t.tag[k]));
        put32(font, sum);
        put32(font, static_cast<uint32_t>(at));
        put32(font, static_cast<uint32_t>(t.data.size()));
        at += (t.data.size() + 3) & ~size_t{3};
    }
    for (const Out& t : kept) {
        font.insert(font.end(), t.data.begin(), t.data.end());
        while (font.size() % 4) font.push_back(0);
    }
    auto* block = static_cast<uint8_t*>(doc_malloc(ctx, font.size()));
    if (!block) return nullptr;
    std::memcpy(block, font.data(), font.size());
    *size = font.size();
    return block;
}

namespace {

// Object whose stream holds data: Length (and Length1 when given) as
// following objects; compressed when the document compresses.
void write_stream_object(DocContext* ctx, int32_t id, const uint8_t* data, size_t size, bool length1,
                         bool compress) {
    // Length is the byte count actually written between the stream keywords, which is known only
    // afterwards, so it goes into a following object. Length1 is the size before compression.
    const long base = ctx->number_base;
    const int32_t l = obj_new_id(ctx);
    const int32_t l1 = length1 ? obj_new_id(ctx) : 0;
    obj_begin(ctx, id);
    out_puts(ctx, " <<");
    out_printf(ctx, "/Length %ld 0 R ", base + l);
    if (length1) out_printf(ctx, "/Length1 %ld 0 R ", base + l1);
    if (compress) out_puts(ctx, "/Filter /FlateDecode ");
    out_puts(ctx, ">> ");
    out_puts(ctx, " stream\r\n");
    DataSource src{};
    src_memory_setup(&src, data, size);
    const int64_t start = out_tell(ctx);
    if (compress) src_copy_stream(ctx, &src, id, 0);
    else src_copy_encrypted(ctx, &src, id, 0);
    const int64_t length = out_tell(ctx) - start;
    out_puts(ctx, "\rendstream ");
    out_puts(ctx, "endobj ");
    obj_begin(ctx, l);
    out_printf(ctx, "%ld ", static_cast<long>(length));
    out_puts(ctx, "endobj ");
    if (length1) {
        obj_begin(ctx, l1);
        out_printf(ctx, "%ld ", static_cast<long>(size));
        out_puts(ctx, "endobj ");
    }
}

// subset selects the fixed ABCDEF+ prefix and the symbolic flag in place of r->flags. StemH and
// XHeight appear only when positive, and FontFile2 only when file is nonzero.
void write_cjk_descriptor(DocContext* ctx, const FontRecord* r, int32_t d, int32_t file, bool subset) {
    obj_begin(ctx, d);
    out_puts(ctx, " <<");
    out_puts(ctx, "/Type /FontDescriptor ");
    out_puts(ctx, subset ? "/FontName /ABCDEF+" : "/FontName /");
    write_name(ctx, r->name);
    out_puts(ctx, " ");
    out_printf(ctx, "/Flags %ld ", static_cast<long>(subset ? FONT_FLAG_SYMBOLIC : r->flags));
    out_printf(ctx, "/FontBBox [%d %d %d %d] ", static_cast<int>(r->bbox[0]), static_cast<int>(r->bbox[1]),
               static_cast<int>(r->bbox[2]), static_cast<int>(r->bbox[3]));
    out_puts(ctx, "/MissingWidth 500 ");
    out_printf(ctx, "/ItalicAngle %d ", static_cast<int>(r->italic_angle));
    out_printf(ctx, "/StemV %d ", r->stem_v);
    if (r->stem_h > 0) out_printf(ctx, "/StemH %d ", r->stem_h);
    if (r->x_height > 0) out_printf(ctx, "/XHeight %d ", r->x_height);
    out_printf(ctx, "/CapHeight %d ", r->cap_height);
    out_printf(ctx, "/Ascent %d ", r->ascender);
    out_printf(ctx, "/Descent %d ", r->descender);
    if (file) out_printf(ctx, "/FontFile2 %ld 0 R ", static_cast<long>(ctx->number_base) + file);
    out_puts(ctx, ">> ");
    out_puts(ctx, "endobj ");
}

// Unembedded CJK font: the charset picks a predefined CMap and ordering, and 128 or any unlisted
// value gets 90ms-RKSJ-H with Japan1. Its descriptor has no font file.
void write_cjk(DocContext* ctx, int32_t index, FontRecord* r) {
    const long base = ctx->number_base;
    const char* cmap = "90ms-RKSJ-H";
    const char* ordering = "Japan1";
    switch (r->charset) {
    case 129: cmap = "KSCms-UHC-H"; ordering = "Korea1"; break;
    case 134: cmap = "GBK-EUC-H"; ordering = "GB1"; break;
    case 136: cmap = "ETen-B5-H"; ordering = "CNS1"; break;
    default: break;
    }
    // d is the descriptor and c the CIDFontType2 descendant.
    const int32_t d = obj_new_id(ctx), c = obj_new_id(ctx);
    obj_begin(ctx, r->object_id);
    out_puts(ctx, " <<");
    out_puts(ctx, "/Type /Font ");
    out_puts(ctx, "/Subtype /Type0 ");
    out_printf(ctx, "/Name /F%d ", index);
    out_puts(ctx, "/BaseFont /");
    write_name(ctx, r->name);
    out_puts(ctx, " ");
    out_printf(ctx, "/DescendantFonts [%ld 0 R] ", base + c);
    out_printf(ctx, "/Encoding /%s ", cmap);
    out_puts(ctx, ">> ");
    out_puts(ctx, "endobj ");
    obj_begin(ctx, c);
    out_puts(ctx, " <<");
    out_puts(ctx, "/Type /Font ");
    out_puts(ctx, "/Subtype /CIDFontType2 ");
    out_puts(ctx, "/BaseFont /");
    write_name(ctx, r->name);
    out_puts(ctx, " ");
    out_printf(ctx, "/WinCharSet %d", r->charset);
    out_printf(ctx, "/FontDescriptor %ld 0 R ", base + d);
    out_puts(ctx, "/CIDSystemInfo ");
    out_puts(ctx, "<< ");
    // Both strings are encrypted with id c, the object that contains them.
    write_info_string(ctx, c, "/Registry", "Adobe");
    write_info_string(ctx, c, "/Ordering", ordering);
    out_puts(ctx, "/Supplement 2 ");
    out_puts(ctx, ">> ");
    out_puts(ctx, ">> ");
    out_puts(ctx, "endobj ");
    write_cjk_descriptor(ctx, r, d, 0, false);
}

// Writes the Type 0 font with Identity-H and ToUnicode, its CIDFontType2 with widths, the
// descriptor, the subset stream and the ToUnicode stream. If the subset cannot be built, no
// font-file id is taken and the descriptor has no FontFile2, but the other objects are still
// written.
void write_cjk_embedded(DocContext* ctx, int32_t index, FontRecord* r) {
    const long base = ctx->number_base;
    const auto* info = static_cast<const TtfFaceInfo*>(r->truetype_info);
    const auto* used = static_cast<const UsedCharEntry*>(r->used_chars);
    const int32_t n = used ? r->used_char_count : 0;
    size_t size = 0;
    uint8_t* subset = ttf_subset_build(ctx, r, &size);
    const int32_t d = obj_new_id(ctx), c = obj_new_id(ctx), u = obj_new_id(ctx);
    const int32_t f = subset ? obj_new_id(ctx) : 0;
    obj_begin(ctx, r->object_id);
    out_puts(ctx, " <<");
    out_puts(ctx, "/Type /Font ");
    out_puts(ctx, "/Subtype /Type0 ");
    out_printf(ctx, "/Name /F%d ", index);
    out_puts(ctx, "/BaseFont /ABCDEF+");
    write_name(ctx, r->name);
    out_puts(ctx, " ");
    out_printf(ctx, "/DescendantFonts [%ld 0 R] ", base + c);
    out_puts(ctx, "/Encoding /Identity-H ");
    out_printf(ctx, "/ToUnicode %ld 0 R ", base + u);
    out_puts(ctx, ">> ");
    out_puts(ctx, "endobj ");
    obj_begin(ctx, c);
    out_puts(ctx, " <<");
    out_puts(ctx, "/Type /Font ");
    out_puts(ctx, "/Subtype /CIDFontType2 ");
    out_puts(ctx, "/BaseFont /ABCDEF+");
    write_name(ctx, r->name);
    out_puts(ctx, " ");
    out_printf(ctx, "/FontDescriptor %ld 0 R ", base + d);
    out_puts(ctx, "/CIDSystemInfo ");
    out_puts(ctx, "<< ");
    write_info_string(ctx, c, "/Registry", "Adobe");
    write_info_string(ctx, c, "/Ordering", "Identity");
    out_puts(ctx, "/Supplement 0 ");
    out_puts(ctx, ">> ");
    out_puts(ctx, "/DW 1000 ");
    // Widths from the font's metrics: CID i + 1 is used character i.
    if (n > 0 && info) {
        out_puts(ctx, "/W [1 [");
        for (int32_t i = 0; i < n; ++i) {
            const uint16_t g = ttf_cmap4_glyph(&info->font, used[i].unicode);
            // One width per used character, in list order; a glyph index outside the font uses
            // glyph 0's width.
            out_printf(ctx, " %d", ttf_glyph_width(&info->font, g < info->font.glyph_count ? g : 0));
        }
        out_puts(ctx, "]] ");
    }
    out_puts(ctx, "/CIDToGIDMap /Identity ");
    out_puts(ctx, ">> ");
    out_puts(ctx, "endobj ");
    write_cjk_descriptor(ctx, r, d, f, true);
    if (subset) {
        // Length1 carries the subset's uncompressed size.
        write_stream_object(ctx, f, subset, size, true, ctx->compression > 0);
        doc_free(ctx, subset);
    }
    cmap_write_tounicode(ctx, index, u);
}

}  // namespace

// Non-CJK fonts go to ttf_write_font; a CJK font is embedded only when its record's embed flag is
// set.
void gdifont_write_font(DocContext* ctx, int32_t index) {
    FontRecord* r = font_record(ctx, index);
    if (!r || !r->name) return;
    if (!r->cjk) ttf_write_font(ctx, index);
    else if (r->embed) write_cjk_embedded(ctx, index, r);
    else write_cjk(ctx, index, r);
    flush(ctx);
}

// Maps each used CID to its code point in UTF-16, in bfchar blocks of at most 100, so 250
// characters give blocks of 100, 100 and 50. With no used list, only the code space range is
// written.
void cmap_write_tounicode(DocContext* ctx, int32_t index, int32_t object_id) {
    FontRecord* r = font_record(ctx, index);
    if (!r) return;
    const auto* used = static_cast<const UsedCharEntry*>(r->used_chars);
    const int32_t n = used ? r->used_char_count : 0;
    std::string s;
    s += "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n";
    s += "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n";
    s += "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n";
    s += "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    char buf[64];
    for (int32_t start = 0; start < n; start += 100) {
        const int32_t count = n - start < 100 ? n - start : 100;
        std::snprintf(buf, sizeof buf, "%d beginbfchar\n", count);
        s += buf;
        for (int32_t i = start; i < start + count; ++i) {
            const uint32_t cp = used[i].unicode;
            // Code points above U+FFFF become a surrogate pair: U+1F600 gives v = 0xF600, so the
            // entry is <D83DDE00>.
            if (cp > 0xFFFF) {
                const uint32_t v = cp - 0x10000;
                std::snprintf(buf, sizeof buf, "<%04X> <%04X%04X>\n", used[i].cid, 0xD800 + (v >> 10),
                              0xDC00 + (v & 0x3FF));
            } else {
                std::snprintf(buf, sizeof buf, "<%04X> <%04X>\n", used[i].cid, cp);
            }
            s += buf;
        }
        s += "endbfchar\n";
    }
    s += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    // Compressed only when the document's compression level is above 0.
    write_stream_object(ctx, object_id, reinterpret_cast<const uint8_t*>(s.data()), s.size(), false,
                        ctx->compression > 0);
}
