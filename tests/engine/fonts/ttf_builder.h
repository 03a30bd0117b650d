// A small TrueType font built byte by byte for the tests: glyph 0 empty,
// glyph 1 a square, glyph 2 a composite of glyph 1; "A" maps to 1, "B" and
// U+65E5 to 2.  Options break one thing each.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ttf_builder {

// Defaults give the well-formed font described above. h_metrics and glyph_count are copied into
// hhea and maxp as given, while hmtx always holds three metric pairs and loca four offsets, so any
// other value makes a count disagree with its table.
struct Options {
    uint16_t units_per_em = 1000;
    uint16_t h_metrics = 3;
    uint16_t glyph_count = 3;
    uint16_t fs_type = 0;
    uint32_t code_page1 = 1;           // Latin 1; bit 17 makes it Japanese
    bool bad_loca = false;             // offsets running backwards
    bool short_cmap = false;           // format 4 subtable cut short
    bool symbol_too = false;           // a second Microsoft subtable (symbol)
    bool cff = false;                  // 'CFF ' instead of 'glyf' and 'loca'
    bool no_outlines = false;          // neither 'glyf' nor 'CFF '
    std::string full_name = "Crafted Sans";
};

// Appends the low 16 bits of v, high byte first; u16(s, 0x12345) appends 0x23 0x45.
inline void u16(std::string& s, uint32_t v) {
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}
// Appends 32 bits big-endian as two 16-bit halves, high half first.
inline void u32(std::string& s, uint32_t v) {
    u16(s, v >> 16);
    u16(s, v & 0xFFFF);
}

// Every idRangeOffset is zero, so a code c inside a segment maps to glyph (c + delta) mod 65536.
// For the first segment the tests use, 'A' gives 0x41 + (1 − 0x41) = 1 and 'B' gives 2.
inline std::string cmap4(const std::vector<std::array<uint16_t, 3>>& segs) {   // start, end, delta
    std::string t;
    const uint16_t n = static_cast<uint16_t>(segs.size());
    u16(t, 4);
    // The length is 14 header bytes, 2 reserved bytes and four arrays of 2n bytes each, so 16 +
    // 8n, which is 40 for three segments.
    u16(t, 16 + 8 * n);
    u16(t, 0);
    u16(t, 2 * n);
    u16(t, 2);
    u16(t, 0);
    u16(t, 0);
    // End codes come first, then the reserved zero, then start codes and deltas, then the zero
    // idRangeOffsets.
    for (auto& s : segs) u16(t, s[1]);
    u16(t, 0);
    for (auto& s : segs) u16(t, s[0]);
    for (auto& s : segs) u16(t, s[2]);
    for (size_t i = 0; i < segs.size(); ++i) u16(t, 0);
    return t;
}

// Writes an sfnt offset table, one 16-byte directory entry per table and then the table bodies;
// searchRange, entrySelector, rangeShift and every checksum are left zero. std::map yields the
// tags in byte order, so the directory comes out sorted by tag.
inline std::string assemble(uint32_t version, const std::map<std::string, std::string>& tables) {
    std::string out;
    u32(out, version);
    u16(out, static_cast<uint32_t>(tables.size()));
    u16(out, 0);
    u16(out, 0);
    u16(out, 0);
    // The first body starts right after the directory; with the ten tables of the default font
    // that is 12 + 160 = 172.
    uint32_t at = 12 + 16 * static_cast<uint32_t>(tables.size());
    std::string body;
    for (auto& [tag, data] : tables) {
        out += tag;
        u32(out, 0);
        // The offset is taken before data is appended. The recorded length is the unpadded size,
        // while the zero padding below keeps every later table on a 4-byte boundary.
        u32(out, at + static_cast<uint32_t>(body.size()));
        u32(out, static_cast<uint32_t>(data.size()));
        body += data;
        while (body.size() % 4) body += '\0';
    }
    return out + body;
}

// Each table is built from o as a string of bytes; the indexes written into head, hhea and OS/2
// are field positions within those tables.
inline std::map<std::string, std::string> tables(const Options& o) {
    std::map<std::string, std::string> t;
    std::string head(54, '\0');
    // Major version 1 goes in the first two bytes; bytes 18 and 19 take unitsPerEm.
    head[0] = 0; head[1] = 1;
    head[18] = static_cast<char>(o.units_per_em >> 8);
    head[19] = static_cast<char>(o.units_per_em & 0xFF);
    head[40] = 0x03; head[41] = static_cast<char>(0xE8);   // xMax 1000
    head[42] = 0x03; head[43] = 0x20;                      // yMax 800
    head[51] = 1;                                          // long loca
    t["head"] = head;
    std::string hhea(36, '\0');
    // numberOfHMetrics comes from o.h_metrics.
    hhea[34] = static_cast<char>(o.h_metrics >> 8);
    hhea[35] = static_cast<char>(o.h_metrics & 0xFF);
    t["hhea"] = hhea;
    std::string maxp;
    // maxp version 1.0 takes numGlyphs from o and is zero-filled to 32 bytes.
    u32(maxp, 0x00010000);
    u16(maxp, o.glyph_count);
    maxp.resize(32, '\0');
    t["maxp"] = maxp;
    std::string hmtx;
    // Three advance widths, 500, 600 and 700, for glyphs 0 to 2, each with left side bearing 10.
    for (uint16_t i = 0; i < 3; ++i) {
        u16(hmtx, 500 + 100 * i);
        u16(hmtx, 10);
    }
    t["hmtx"] = hmtx;
    std::string post;
    // post version 3.0 carries no glyph names. The italic angle is 0, then the underline position
    // −100 is written as its 16-bit two's complement, followed by a thickness of 50.
    u32(post, 0x00030000);
    u32(post, 0);
    u16(post, static_cast<uint16_t>(-100));
    u16(post, 50);
    post.resize(32, '\0');
    t["post"] = post;
    std::string os2(96, '\0');
    os2[1] = 2;                                            // version 2
    os2[4] = 1; os2[5] = static_cast<char>(0x90);          // weight 400
    os2[8] = static_cast<char>(o.fs_type >> 8);
    os2[9] = static_cast<char>(o.fs_type & 0xFF);
    os2[68] = 0x03; os2[69] = 0x20;                        // typo ascender 800
    os2[70] = static_cast<char>(0xFF); os2[71] = 0x38;     // typo descender -200
    // o.code_page1 is stored big-endian in bytes 78 to 81.
    for (int k = 0; k < 4; ++k) os2[78 + k] = static_cast<char>((o.code_page1 >> (24 - 8 * k)) & 0xFF);
    os2[86] = 0x01; os2[87] = static_cast<char>(0xF4);     // x height 500
    os2[88] = 0x02; os2[89] = static_cast<char>(0xBC);     // cap height 700
    t["OS/2"] = os2;
    // name: full name (4) and PostScript name (6), Macintosh Roman.
    std::string name;
    const std::string ps = "CraftedSans";
    // Format 0 with two records puts string storage at 6 + 2 × 12 = 30. Each record is platform 1,
    // encoding 0, language 0, name ID, length and an offset into storage. The full name sits at 0
    // and the PostScript name right after it, at 12 for "Crafted Sans".
    u16(name, 0);
    u16(name, 2);
    u16(name, 6 + 24);
    u16(name, 1); u16(name, 0); u16(name, 0); u16(name, 4);
    u16(name, static_cast<uint32_t>(o.full_name.size())); u16(name, 0);
    u16(name, 1); u16(name, 0); u16(name, 0); u16(name, 6);
    u16(name, static_cast<uint32_t>(ps.size())); u16(name, static_cast<uint32_t>(o.full_name.size()));
    name += o.full_name + ps;
    t["name"] = name;
    // cmap: Microsoft Unicode (and optionally symbol) format 4.
    std::string sub = cmap4({{0x41, 0x42, static_cast<uint16_t>(1 - 0x41)},
                             {0x65E5, 0x65E5, static_cast<uint16_t>(2 - 0x65E5)},
                             {0xFFFF, 0xFFFF, 1}});
    // Keeps only 20 bytes, the 14-byte header and the three end codes, while the length field
    // inside still says 40.
    if (o.short_cmap) sub.resize(20);
    std::string cmap;
    // With symbol_too both encoding records point at the same subtable, which follows the 4-byte
    // header and 8 bytes per record.
    const uint16_t records = o.symbol_too ? 2 : 1;
    u16(cmap, 0);
    u16(cmap, records);
    u16(cmap, 3); u16(cmap, 1); u32(cmap, 4 + 8 * records);
    if (o.symbol_too) {
        u16(cmap, 3); u16(cmap, 0); u32(cmap, 4 + 8 * records);
    }
    t["cmap"] = cmap + sub;
    if (o.cff) {
        // Only this table and the sfnt version chosen in font() mark this variant; no glyf or loca
        // is written.
        t["CFF "] = std::string("\x01\x00\x04\x01", 4) + std::string(28, '\0');
    } else if (!o.no_outlines) {
        // One contour of four on-curve points: x deltas 0, 500, 0, −500 and y deltas 0, 0, 500, 0
        // trace (0,0), (500,0), (500,500), (0,500).
        std::string square;
        u16(square, 1);                                    // one contour
        u16(square, 0); u16(square, 0); u16(square, 500); u16(square, 500);
        u16(square, 3);                                    // end point
        u16(square, 0);                                    // no instructions
        for (int i = 0; i < 4; ++i) square += '\x01';      // on curve, long x and y
        for (int v : {0, 500, 0, -500}) u16(square, static_cast<uint16_t>(v));
        for (int v : {0, 0, 500, 0}) u16(square, static_cast<uint16_t>(v));
        std::string comp;
        // numberOfContours −1 marks a composite.
        u16(comp, 0xFFFF);                                 // composite
        u16(comp, 0); u16(comp, 0); u16(comp, 500); u16(comp, 500);
        u16(comp, 0x0002);                                 // args are xy, bytes, last
        u16(comp, 1);                                      // glyph 1
        comp += '\0';
        comp += '\0';
        while (square.size() % 4) square += '\0';
        while (comp.size() % 4) comp += '\0';
        t["glyf"] = square + comp;
        std::string loca;
        // Glyph 0 is empty because its start and end offsets are equal. The square is 34 bytes
        // padded to 36 and the composite 16 bytes, so the offsets are 0, 0, 36, 52. bad_loca
        // writes 4000 in place of 36, past the end of glyf and above the offset that follows.
        const uint32_t offs[4] = {0, 0, static_cast<uint32_t>(square.size()),
                                  static_cast<uint32_t>(square.size() + comp.size())};
        for (int i = 0; i < 4; ++i) u32(loca, o.bad_loca && i == 2 ? 4000 : offs[i]);
        t["loca"] = loca;
    }
    return t;
}

// The sfnt version depends on o.cff; 0x00010000 marks TrueType outlines.
inline std::string font(const Options& o = {}) {
    return assemble(o.cff ? 0x4F54544Fu : 0x00010000u, tables(o));
}

// A collection of the given fonts (each assembled standalone, offsets moved).
inline std::string collection(const std::vector<std::string>& fonts) {
    // The ttcf header holds the tag, version 1.0, the font count and one 4-byte offset per font,
    // so the first font starts at 12 + 4n.
    std::string out = "ttcf";
    u32(out, 0x00010000);
    u32(out, static_cast<uint32_t>(fonts.size()));
    uint32_t at = 12 + 4 * static_cast<uint32_t>(fonts.size());
    std::string body;
    for (const std::string& f : fonts) {
        const uint32_t base = at + static_cast<uint32_t>(body.size());
        u32(out, base);
        std::string moved = f;
        // A standalone font's table offsets count from its own start, but in the collection they
        // count from the file start. Each directory entry's offset field, 8 bytes into the 16-byte
        // entry after tag and checksum, is therefore read, raised by base and written back.
        // numTables comes from bytes 4 and 5 of the font.
        const uint16_t n = static_cast<uint16_t>((static_cast<uint8_t>(f[4]) << 8) | static_cast<uint8_t>(f[5]));
        for (uint16_t i = 0; i < n; ++i) {
            const size_t e = 12 + 16 * i + 8;
            uint32_t off = (static_cast<uint32_t>(static_cast<uint8_t>(f[e])) << 24) |
                           (static_cast<uint32_t>(static_cast<uint8_t>(f[e + 1])) << 16) |
                           (static_cast<uint32_t>(static_cast<uint8_t>(f[e + 2])) << 8) | static_cast<uint8_t>(f[e + 3]);
            off += base;
            for (int k = 0; k < 4; ++k) moved[e + k] = static_cast<char>((off >> (24 - 8 * k)) & 0xFF);
        }
        body += moved;
    }
    return out + body;
}

}  // namespace ttf_builder
