// TrueType and OpenType font data: table readers, collection faces, and the
// loader that turns font data into a font record.
#include "engine/fonts/truetype.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/doc.h"
#include "platform/fontsource.h"

namespace {

// Packs four characters into a big-endian 32-bit value, the form in which u32 reads a directory
// tag, so tag_of("head") compares equal to the tag stored in the font.
uint32_t tag_of(const char* t) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8) | static_cast<uint8_t>(t[3]);
}

// Bounded big-endian reads: false when the bytes lie beyond the data.
struct Reader {
    const uint8_t* data;
    size_t size;
    // Written as n <= size - at after at <= size, so at + n is never formed and cannot wrap; e.g.
    // size 100, at 98, n 4 fails because 4 > 2.
    bool has(uint64_t at, uint64_t n) const { return at <= size && n <= size - at; }
    bool u16(uint64_t at, uint16_t* v) const {
        if (!has(at, 2)) return false;
        *v = static_cast<uint16_t>((data[at] << 8) | data[at + 1]);
        return true;
    }
    bool i16(uint64_t at, int16_t* v) const {
        uint16_t u;
        if (!u16(at, &u)) return false;
        *v = static_cast<int16_t>(u);
        return true;
    }
    bool u32(uint64_t at, uint32_t* v) const {
        if (!has(at, 4)) return false;
        *v = (static_cast<uint32_t>(data[at]) << 24) | (static_cast<uint32_t>(data[at + 1]) << 16) |
             (static_cast<uint32_t>(data[at + 2]) << 8) | data[at + 3];
        return true;
    }
};

Reader reader_of(const TtfFont* f) { return Reader{f->data, f->size}; }

// Reads unitsPerEm at 18, the four bbox values at 36..43 and indexToLocFormat at 50; 54 bytes is
// the table's minimum, so all of them lie inside 'head'.
bool read_head(TtfFont* f, const TtfTable& t) {
    Reader r = reader_of(f);
    if (t.length < 54) return false;
    if (!r.u16(t.offset + 18, &f->units_per_em)) return false;
    for (int i = 0; i < 4; ++i)
        if (!r.i16(t.offset + 36 + 2 * i, &f->bbox[i])) return false;
    // An em of 0 units would divide every metric by zero.
    return r.i16(t.offset + 50, &f->index_to_loc) && f->units_per_em != 0;
}

bool read_cmap(TtfFont* f, const TtfTable& t) {
    uint16_t count;
    if (!reader_of(f).u16(t.offset + 2, &count)) return false;
    // Encoding records are 8 bytes each after a 4-byte header; records of other platforms are
    // skipped, but any record whose subtable cannot be read fails the whole table.
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t platform, encoding;
        uint32_t off;
        const uint64_t rec = t.offset + 4 + 8ull * i;
        if (!reader_of(f).u16(rec, &platform) || !reader_of(f).u16(rec + 2, &encoding) ||
            !reader_of(f).u32(rec + 4, &off))
            return false;
        // The subtable offset counts from the start of 'cmap' and must fall inside it.
        if (off >= t.length) return false;
        const uint64_t sub = static_cast<uint64_t>(t.offset) + off;
        // Subtables are read inside the 'cmap' table only.
        const Reader r{f->data, static_cast<size_t>(static_cast<uint64_t>(t.offset) + t.length)};
        uint16_t format;
        if (!r.u16(sub, &format)) return false;
        // Only the first Macintosh Roman subtable in format 0 or 6 is kept; a subtable in another
        // format leaves has_mac false, so a later one may still be taken.
        if (platform == 1 && encoding == 0 && !f->has_mac) {
            if (format == 0) {
                // Format 0 is a 6-byte header followed by 256 one-byte glyph ids, copied whole.
                if (!r.has(sub + 6, 256)) return false;
                std::memcpy(f->mac, f->data + sub + 6, 256);
                f->has_mac = true;
            } else if (format == 6) {
                uint16_t first, n;
                if (!r.u16(sub + 6, &first) || !r.u16(sub + 8, &n)) return false;
                // The mapped codes first..first+n-1 must stay below 256, e.g. first 32 and n 224
                // end exactly at 255; other codes read 0 from the memset, and each id keeps only
                // its low byte.
                if (static_cast<uint32_t>(first) + n > 256) return false;
                std::memset(f->mac, 0, sizeof f->mac);
                for (uint32_t k = 0; k < n; ++k) {
                    uint16_t g;
                    if (!r.u16(sub + 10 + 2ull * k, &g)) return false;
                    f->mac[first + k] = static_cast<uint8_t>(g & 0xFF);
                }
                f->has_mac = true;
            }
        } else if (platform == 3 && (encoding == 0 || encoding == 1)) {
            // A Microsoft record in any format but 4 refuses the font instead of being skipped.
            if (format != 4) return false;
            // A second Microsoft map leaves it open which one the text means.
            if (f->has_ms) return false;
            uint16_t length, seg2;
            if (!r.u16(sub + 2, &length) || !r.u16(sub + 6, &seg2)) return false;
            if (seg2 == 0 || (seg2 & 1) || !r.has(sub, length)) return false;
            const uint32_t seg = seg2 / 2u;
            // The 14-byte header, a 2-byte pad and four arrays of seg entries take 16 + 8 * seg
            // bytes; the rest is the glyph-id array, e.g. length 56 with 4 segments leaves (56 -
            // 48) / 2 = 4 ids.
            if (16u + 8u * seg > length) return false;
            uint16_t last_end;
            // The last segment must end at 0xFFFF, so a lookup of any 16-bit code finds a segment
            // ending at or above it.
            if (!r.u16(sub + 14 + 2ull * (seg - 1), &last_end) || last_end != 0xFFFF) return false;
            f->ms.offset = static_cast<uint32_t>(sub);
            f->ms.length = length;
            f->ms.seg_count = static_cast<uint16_t>(seg);
            f->ms.encoding_id = encoding;
            f->ms.glyph_count = (length - 16u - 8u * seg) / 2u;
            f->has_ms = true;
        }
    }
    return true;
}

// A name string reduced to one byte per character (the low byte of UTF-16),
// at most 63 bytes, control bytes dropped.
void copy_name(const Reader& r, uint64_t at, uint16_t length, bool wide, char* out) {
    size_t n = 0;
    const uint32_t step = wide ? 2 : 1;
    // For UTF-16 the second byte of each big-endian pair is the low byte: 0x00 0x41 gives 'A'. At
    // most 63 bytes leaves room for the terminator in the 64-byte names entry.
    for (uint32_t i = 0; i + step <= length && n < 63; i += step) {
        if (!r.has(at + i, step)) break;
        const uint8_t c = r.data[at + i + step - 1];
        if (c >= 32) out[n++] = static_cast<char>(c);
    }
    out[n] = '\0';
}

bool read_name(TtfFont* f, const TtfTable& t) {
    Reader r = reader_of(f);
    uint16_t count, strings;
    if (!r.u16(t.offset + 2, &count) || !r.u16(t.offset + 4, &strings)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t rec = t.offset + 6 + 12ull * i;
        uint16_t platform, lang, id, length, off;
        if (!r.u16(rec, &platform) || !r.u16(rec + 4, &lang) || !r.u16(rec + 6, &id) ||
            !r.u16(rec + 8, &length) || !r.u16(rec + 10, &off))
            return false;
        // Only ids 0..6 are kept and the first accepted record of each id wins.
        if (id > 6 || f->names[id][0]) continue;
        // Microsoft records count only in US English (1033); Macintosh records of any language,
        // read one byte per character.
        if (!((platform == 3 && lang == 1033) || platform == 1)) continue;
        const uint64_t at = static_cast<uint64_t>(t.offset) + strings + off;
        // A string outside the data is skipped, not fatal.
        if (!r.has(at, length)) continue;
        copy_name(r, at, length, platform == 3, f->names[id]);
    }
    return true;
}

// Code page bits need version 1 and the x and cap heights version 2; otherwise they stay 0 from
// the memset in ttf_read_tables. Reads are bounded by the whole data, not by the table's length.
bool read_os2(TtfFont* f, const TtfTable& t) {
    Reader r = reader_of(f);
    const uint64_t o = t.offset;
    if (!r.u16(o, &f->os2_version) || !r.u16(o + 4, &f->weight_class) || !r.u16(o + 8, &f->fs_type) ||
        !r.u16(o + 64, &f->first_char_index) || !r.i16(o + 68, &f->typo_ascender) ||
        !r.i16(o + 70, &f->typo_descender))
        return false;
    if (f->os2_version >= 1 && !r.u32(o + 78, &f->code_page1)) return false;
    if (f->os2_version >= 2 && (!r.i16(o + 86, &f->x_height) || !r.i16(o + 88, &f->cap_height)))
        return false;
    return true;
}

}  // namespace

int ttf_find_table(const TtfFont* f, const char* tag, TtfTable* out) {
    Reader r = reader_of(f);
    const uint32_t want = tag_of(tag);
    for (uint32_t i = 0; i < f->table_count; ++i) {
        // Each 16-byte entry holds tag, checksum, offset and length; the checksum is not read.
        const uint64_t e = f->directory + 16ull * i;
        uint32_t t, off, len;
        if (!r.u32(e, &t) || !r.u32(e + 8, &off) || !r.u32(e + 12, &len)) return -1;
        if (t != want) continue;
        // A table that does not lie inside the data counts as absent.
        if (!r.has(off, len)) return -1;
        if (out) *out = TtfTable{t, off, len};
        return static_cast<int>(i);
    }
    return -1;
}

bool ttf_read_tables(TtfFont* f, const uint8_t* data, size_t size) {
    // Clears every field, so optional values (maps, names, OS/2 heights, CFF) read as 0 or false
    // when absent.
    std::memset(static_cast<void*>(f), 0, sizeof *f);
    f->data = data;
    f->size = size;
    Reader r{data, size};
    if (!r.u32(0, &f->sfnt_version) || !r.u16(4, &f->table_count)) return false;
    // Accepts TrueType (0x00010000 or 'true') and CFF OpenType ('OTTO'); a collection is refused
    // here and must first go through ttf_extract_face.
    if (f->sfnt_version != 0x00010000u && f->sfnt_version != tag_of("OTTO") &&
        f->sfnt_version != tag_of("true"))
        return false;
    f->directory = 12;
    // The directory follows the 12-byte offset table and must lie wholly in the data before any
    // entry is searched.
    if (!r.has(12, 16ull * f->table_count)) return false;
    TtfTable cmap, head, hhea, maxp, hmtx, name, post, os2, cff;
    if (ttf_find_table(f, "cmap", &cmap) < 0 || ttf_find_table(f, "head", &head) < 0 ||
        ttf_find_table(f, "hhea", &hhea) < 0 || ttf_find_table(f, "maxp", &maxp) < 0 ||
        ttf_find_table(f, "hmtx", &hmtx) < 0 || ttf_find_table(f, "name", &name) < 0 ||
        ttf_find_table(f, "post", &post) < 0 || ttf_find_table(f, "OS/2", &os2) < 0)
        return false;
    // 'glyf', 'loca' and 'CFF ' are not required here; the loader decides on them.
    if (!read_head(f, head) || !read_cmap(f, cmap) || !read_name(f, name) || !read_os2(f, os2)) return false;
    // numberOfHMetrics sits at 34 in 'hhea', numGlyphs at 4 in 'maxp'.
    if (!r.u16(hhea.offset + 34, &f->h_metrics) || !r.u16(maxp.offset + 4, &f->glyph_count)) return false;
    if (f->h_metrics == 0 || f->h_metrics > f->glyph_count) return false;
    // Each long metric takes 4 bytes (advance, side bearing), so every advance read by
    // ttf_glyph_advance lies inside 'hmtx'.
    if (4ull * f->h_metrics > hmtx.length) return false;
    f->hmtx_offset = hmtx.offset;
    uint32_t angle;
    if (!r.u32(post.offset + 4, &angle) || !r.i16(post.offset + 8, &f->underline_position) ||
        !r.i16(post.offset + 10, &f->underline_thickness) || !r.u32(post.offset + 12, &f->fixed_pitch))
        return false;
    f->italic_fixed = angle;
    // The unsigned 16.16 value is reinterpreted as signed: 0xFFF40000 becomes -786432 / 65536 =
    // -12 degrees.
    f->italic_angle = static_cast<float>(static_cast<int32_t>(angle) / 65536.0);
    if (ttf_find_table(f, "CFF ", &cff) >= 0) {
        f->has_cff = true;
        f->cff_offset = cff.offset;
        f->cff_length = cff.length;
    }
    return true;
}

uint16_t ttf_cmap0_glyph(const TtfFont* f, int code) {
    return f->has_mac && code >= 0 && code < 256 ? f->mac[code] : 0;
}

// Without a Microsoft map, or for a code above 0xFFFF, returns 0 with ok still true.
uint16_t ttf_cmap4_glyph(const TtfFont* f, uint32_t code, bool* ok) {
    if (ok) *ok = true;
    if (!f->has_ms || code > 0xFFFF) return 0;
    Reader r = reader_of(f);
    const uint64_t base = f->ms.offset;
    const uint32_t seg = f->ms.seg_count;
    // After the 14-byte header come endCode, a 2-byte pad, startCode, idDelta, idRangeOffset and
    // the glyph ids, each array seg entries long.
    const uint64_t ends = base + 14, starts = ends + 2ull * seg + 2, deltas = starts + 2ull * seg,
                   ranges = deltas + 2ull * seg, glyphs = ranges + 2ull * seg;
    for (uint32_t s = 0; s < seg; ++s) {
        uint16_t end;
        if (!r.u16(ends + 2ull * s, &end)) break;
        // The first segment ending at or above the code is the only candidate; a start above the
        // code means the code is unmapped.
        if (end < code) continue;
        uint16_t start, delta, range;
        if (!r.u16(starts + 2ull * s, &start) || !r.u16(deltas + 2ull * s, &delta) ||
            !r.u16(ranges + 2ull * s, &range))
            break;
        if (code < start) return 0;
        // Sums wrap modulo 65536: delta 0xFFE3 and code 0x41 give 0x10024, cut to 0x24.
        if (range == 0) return static_cast<uint16_t>(delta + code);
        // idRangeOffset is a byte offset from its own slot; counted in entries from the start of
        // the glyph array it is (code - start) + range / 2 - (seg - s), e.g. 4 segments, s 2,
        // range 8, code - start 3 give 3 + 4 - 2 = 5.
        const int64_t index = static_cast<int64_t>(code - start) + range / 2 - (seg - s);
        uint16_t g;
        if (index < 0 || static_cast<uint64_t>(index) >= f->ms.glyph_count || !r.u16(glyphs + 2ull * index, &g))
            break;
        // An array entry of 0 stays missing; others are shifted by delta as well.
        return g == 0 ? 0 : static_cast<uint16_t>(delta + g);
    }
    if (ok) *ok = false;
    return 0;
}

int32_t ttf_glyph_advance(const TtfFont* f, uint32_t glyph) {
    if (f->h_metrics == 0) return 0;
    // Glyphs past the last long metric share its advance, as 'hmtx' defines; a failed read returns
    // 0.
    const uint32_t i = glyph < f->h_metrics ? glyph : f->h_metrics - 1u;
    uint16_t adv = 0;
    reader_of(f).u16(f->hmtx_offset + 4ull * i, &adv);
    return adv;
}

int32_t ttf_glyph_width(const TtfFont* f, uint32_t glyph) {
    if (f->units_per_em == 0) return 0;
    // Truncating division: advance 1229 at 2048 units gives 1229000 / 2048 = 600.
    return ttf_glyph_advance(f, glyph) * 1000 / f->units_per_em;
}

uint8_t* ttf_extract_face(DocContext* ctx, const uint8_t* data, size_t size, uint32_t index, size_t* out_size) {
    Reader r{data, size};
    uint32_t tag;
    if (!r.u32(0, &tag)) return nullptr;
    uint64_t face = 0;
    if (tag == tag_of("ttcf")) {
        uint32_t count, off;
        // A collection header holds the face count at 8 and the face offsets from 12.
        if (!r.u32(8, &count) || index >= count || !r.u32(12 + 4ull * index, &off)) return nullptr;
        face = off;
    } else if (index != 0) {
        return nullptr;
    }
    uint32_t version;
    uint16_t n;
    // Table offsets in a face's directory count from the start of the whole file, not from the
    // face.
    if (!r.u32(face, &version) || !r.u16(face + 4, &n) || n == 0 || !r.has(face + 12, 16ull * n)) return nullptr;
    // Every table's length is known before the directory is written, so the
    // directory matches the bytes that follow it.
    uint64_t total = 12 + 16ull * n;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t off = 0, len = 0;
        r.u32(face + 12 + 16ull * i + 8, &off);
        r.u32(face + 12 + 16ull * i + 12, &len);
        if (!r.has(off, len)) return nullptr;
        // Tables are padded to multiples of 4: lengths 10 and 8 in a two-table face give 12 + 32 +
        // 12 + 8 = 64 bytes.
        total += (static_cast<uint64_t>(len) + 3) & ~3ull;
    }
    if (total > TTF_FILE_LIMIT) return nullptr;
    auto* out = static_cast<uint8_t*>(doc_malloc(ctx, static_cast<size_t>(total)));
    if (!out) return nullptr;
    // Zero-fills so the padding between tables is 0.
    std::memset(out, 0, static_cast<size_t>(total));
    // The offset table is copied unchanged, keeping the table count and search fields.
    std::memcpy(out, data + face, 12);
    uint64_t at = 12 + 16ull * n;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = data + face + 12 + 16ull * i;
        uint32_t off = 0, len = 0;
        r.u32(face + 12 + 16ull * i + 8, &off);
        r.u32(face + 12 + 16ull * i + 12, &len);
        // Tag and checksum (first 8 bytes) and length are copied; only the offset is rewritten,
        // big-endian, to the table's new place: 44 and 56 in the 64-byte example.
        uint8_t* d = out + 12 + 16ull * i;
        std::memcpy(d, e, 8);
        d[8] = static_cast<uint8_t>(at >> 24);
        d[9] = static_cast<uint8_t>(at >> 16);
        d[10] = static_cast<uint8_t>(at >> 8);
        d[11] = static_cast<uint8_t>(at);
        std::memcpy(d + 12, e + 12, 4);
        std::memcpy(out + at, data + off, len);
        at += (static_cast<uint64_t>(len) + 3) & ~3ull;
    }
    *out_size = static_cast<size_t>(total);
    return out;
}

namespace {

// units_per_em is non-zero after read_head; rounds to nearest, e.g. 1638 at 2048 units gives
// 799.8, so 800.
int32_t scaled(const TtfFont* f, int32_t v) {
    return static_cast<int32_t>(std::lround(static_cast<double>(v) * 1000.0 / f->units_per_em));
}

// Frees the old string first, so a field can be set again; false when the copy fails.
bool set_text(DocContext* ctx, char** field, const char* text) {
    doc_free(ctx, *field);
    *field = font_strdup(ctx, text);
    return *field != nullptr;
}

// Unicode value of a code in an encoding slot: the slot's table, else the
// glyph list's value of the code's glyph name.
uint32_t slot_unicode(DocContext* ctx, int32_t slot, int code) {
    FontTable* t = font_table(ctx);
    // A slot outside the table or empty gives 0.
    const EncodingVector* v = t && slot >= 0 && slot < FONT_ENCODING_SLOTS ? t->encodings[slot] : nullptr;
    if (!v) return 0;
    // The slot's Unicode table, when present, is used before its glyph names.
    if (v->unicode) return v->unicode[code];
    if (v->glyph_names && v->glyph_names[code]) return glyph_unicode_for_name(ctx, v->glyph_names[code]);
    return 0;
}

}  // namespace

int ttf_read_font_data(DocContext* ctx, uint8_t* data, size_t size, const char* name, FontRecord* r,
                       int32_t encoding, int embed) {
    font_init_record(ctx, r);
    // Stored before any check, so refuse, through font_free_record, releases data on every failure
    // path.
    r->font_data = data;
    r->font_data_size = static_cast<uint32_t>(size);
    auto refuse = [&]() {
        font_free_record(ctx, r);
        // Zeroing leaves no half-filled record behind.
        std::memset(static_cast<void*>(r), 0, sizeof *r);
        return 0;
    };
    if (!data || size < 12 || size > TTF_FILE_LIMIT) return refuse();
    // A collection gives its first face, as a standalone font.
    if (std::memcmp(data, "ttcf", 4) == 0) {
        size_t face_size = 0;
        uint8_t* face = ttf_extract_face(ctx, data, size, 0, &face_size);
        if (!face) return refuse();
        // The original block is freed only after extraction succeeded; the record then owns the
        // face.
        doc_free(ctx, data);
        r->font_data = data = face;
        r->font_data_size = static_cast<uint32_t>(size = face_size);
    }
    TtfFont f;
    if (!ttf_read_tables(&f, data, size)) return refuse();
    if (f.has_cff) {
        r->kind = FONT_KIND_OPENTYPE_CFF;
        r->cff_offset = f.cff_offset;
        r->cff_length = f.cff_length;
    } else {
        // TrueType outlines need both 'glyf' and 'loca'; CFF outlines need neither.
        if (ttf_find_table(&f, "glyf", nullptr) < 0 || ttf_find_table(&f, "loca", nullptr) < 0) return refuse();
        r->kind = FONT_KIND_TRUETYPE;
    }
    r->char_metrics_count = 256;
    if (!f.has_ms && !f.has_mac) return refuse();
    const bool symbol = f.has_ms && f.ms.encoding_id == 0;
    int32_t enc;
    // enc -1 is the font's symbol map, 1 the Macintosh map, other values an encoding slot looked
    // up through the Microsoft map; a request of -1 prefers symbol, then Microsoft, then
    // Macintosh, and a request whose map is absent is refused.
    if (encoding == -1) enc = symbol ? -1 : f.has_ms ? 0 : 1;
    else if (encoding == 0) {
        if (!f.has_ms) return refuse();
        enc = symbol ? -1 : 0;
    } else if (encoding == 1) {
        if (!f.has_mac) return refuse();
        enc = 1;
    } else {
        if (!f.has_ms) return refuse();
        enc = encoding;
    }
    if (symbol && enc == -1) r->flags |= FONT_FLAG_SYMBOLIC;
    // fsType 2 marks restricted-license embedding; only embed == 1 refuses it.
    if (embed == 1 && f.fs_type == 2) return refuse();
    r->encoding = enc;
    // The requested name if given, else the full name (id 4), else the PostScript name (id 6); an
    // empty result is refused.
    const char* record_name = name ? name : f.names[4][0] ? f.names[4] : f.names[6];
    if (!*record_name) return refuse();
    if (!set_text(ctx, &r->name, record_name)) return refuse();
    const char* ps = f.names[6][0] ? f.names[6] : f.names[4][0] ? f.names[4] : record_name;
    if (!set_text(ctx, &r->ps_name, ps)) return refuse();
    for (int i = 0; i < 4; ++i) r->bbox[i] = static_cast<float>(scaled(&f, f.bbox[i]));
    r->underline_position = scaled(&f, f.underline_position);
    r->underline_thickness = scaled(&f, f.underline_thickness);
    // A cap height of 0 (also left by OS/2 below version 2) becomes 666; the x height stays 0.
    r->cap_height = f.cap_height ? scaled(&f, f.cap_height) : 666;
    r->x_height = scaled(&f, f.x_height);
    r->ascender = scaled(&f, f.typo_ascender);
    r->descender = scaled(&f, f.typo_descender);
    r->italic_angle = f.italic_angle;
    r->fixed_pitch = f.fixed_pitch ? 1 : 0;
    const float w = static_cast<float>(f.weight_class / 65.0);
    // (weight / 65) squared plus 50, truncated: 400 gives 6.15² + 50 = 87.87, so 87; 700 gives
    // 165.
    r->stem_v = static_cast<int32_t>(w * w + 50.0f);
    if (!set_text(ctx, &r->encoding_scheme, f.has_ms && !symbol ? "AdobeStandardEncoding" : "FontSpecific"))
        return refuse();
    // Symbolic lookups use the high byte of usFirstCharIndex as a page: with 0xF020, code 0x41
    // looks up 0xF041.
    const uint32_t private_base = f.first_char_index & 0xFF00u;
    for (int c = 0; c < 256; ++c) {
        uint16_t g;
        if (enc == 1) g = ttf_cmap0_glyph(&f, c);
        else if (!(r->flags & FONT_FLAG_SYMBOLIC)) g = ttf_cmap4_glyph(&f, slot_unicode(ctx, enc, c));
        else g = ttf_cmap4_glyph(&f, private_base + static_cast<uint32_t>(c));
        // A code with no glyph takes the width of glyph 0.
        r->widths[c] = ttf_glyph_width(&f, g);
    }
    return 1;
}

int ttf_load_font(DocContext* ctx, FontRecord* r, const char* name, int32_t encoding, const char* file_name,
                  int embed) {
    if (!doc_valid(ctx) || !r || !name) return 0;
    uint8_t* data = nullptr;
    size_t size = 0;
    const char* installed_name = nullptr;
    if (file_name) {
        data = font_read_file(ctx, file_name, TTF_FILE_LIMIT, &size);
    } else {
        FontSourceMatch m;
        if (!fontsource_find(name, &m)) return 0;
        size_t file_size = 0;
        uint8_t* file = font_read_file(ctx, m.file, TTF_FILE_LIMIT, &file_size);
        if (!file) return 0;
        // A collection file, or a match naming another face, goes through ttf_extract_face with
        // the matched index; the file block is freed afterwards either way.
        if ((file_size >= 4 && std::memcmp(file, "ttcf", 4) == 0) || m.index != 0) {
            // The matched face of a collection, never the collection's first.
            data = ttf_extract_face(ctx, file, file_size, m.index, &size);
            doc_free(ctx, file);
        } else {
            data = file;
            size = file_size;
        }
        // Installed fonts are named by the requested name; a file's font keeps null and takes its
        // own full name.
        installed_name = name;
    }
    if (!data) return 0;
    if (!ttf_read_font_data(ctx, data, size, installed_name, r, encoding, embed)) return 0;
    // font_set_flags adds bits for Type 1 kinds only; TrueType records get
    // theirs here by the same rules.
    const uint8_t kind = r->kind;
    r->kind = FONT_KIND_TYPE1;
    font_set_flags(ctx, r);
    // The real kind is restored, since it decides how the record is written.
    r->kind = kind;
    return 1;
}
