// AFM and PFM metric files: section readers, defaults, widths by glyph name
// and by code, the PFM checks, and crafted files that must fail cleanly.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/resource.h"
#include "engine/core/writer_test_util.h"
#include "engine/fonts/fonts_test_util.h"

namespace {

// The context is made in the member initializer and opened in the constructor, without checking
// the result.
struct Doc {
    DocContext* ctx = doc_new();
    Doc() { doc_open_file(ctx, nullptr); }
    ~Doc() { doc_delete(ctx); }
};

// Loads AFM text through a resource entry with the given encoding keyword.
struct AfmFont {
    Doc d;
    folio_test::TempDir dir;
    int index = -1;
    // The text is written to t.afm in a temporary directory and registered under name. The default
    // "T" matches kHead's FontName. index stays -1 when the lookup fails.
    AfmFont(const std::string& text, const char* encoding = "winansi", const char* name = "T") {
        std::string path = dir.file("t.afm");
        folio_test::write_file(path, text);
        res_add(d.ctx, "FontAFM", name, path.c_str(), nullptr);
        index = font_find_or_load(d.ctx, name, encoding, 0);
    }
    // Only called after index has been checked to be non-negative.
    const FontRecord* r() { return font_record(d.ctx, index); }
};

const std::string kHead = "StartFontMetrics 4.1\nFontName T\n";

// Keyword lookup is case-sensitive. "Wx", "", "Zzz" and "A" all return 45, one past XHeight's 44,
// so 45 serves as the not-found result.
TEST(AfmKeywords, TableLookup) {
    EXPECT_EQ(afm_lookup_keyword("Ascender"), 0);
    EXPECT_EQ(afm_lookup_keyword("C"), 2);
    EXPECT_EQ(afm_lookup_keyword("XHeight"), 44);
    EXPECT_EQ(afm_lookup_keyword("WX"), 42);
    EXPECT_EQ(afm_lookup_keyword("Wx"), 45);
    EXPECT_EQ(afm_lookup_keyword(""), 45);
    EXPECT_EQ(afm_lookup_keyword("Zzz"), 45);
    EXPECT_EQ(afm_lookup_keyword("A"), 45);
}

// "StandardEncoding" is stored as "AdobeStandardEncoding", and a file without a scheme gets
// FontSpecific. Weight sets stem_v: Bold gives 165 and the 0x40000 bit, Light gives 71, and the
// default is 109. StdVW 80 overrides Black and keeps the bold bit away. "Myriad MM" as FamilyName
// sets kind 3, but a bare "MM" does not. CharWidth marks fixed pitch, as IsFixedPitch does (4 |
// 1).
TEST(AfmRead, GlobalValuesSchemeWeightAndFamily) {
    struct Case {
        std::string body;
        const char* scheme;
        uint32_t flags;
        int stem_v;
        uint8_t kind;
    } const cases[] = {
        {"EncodingScheme StandardEncoding\n", "AdobeStandardEncoding", 32, 109, 0},
        {"EncodingScheme AdobeStandardEncoding\n", "AdobeStandardEncoding", 32, 109, 0},
        {"", "FontSpecific", 4, 109, 0},
        {"EncodingScheme FontSpecific\n", "FontSpecific", 4, 109, 0},
        {"Weight Bold\n", "FontSpecific", 0x40004, 165, 0},
        {"Weight Light\n", "FontSpecific", 4, 71, 0},
        {"Weight Black\nStdVW 80\n", "FontSpecific", 4, 80, 0},
        {"FamilyName Myriad MM\n", "FontSpecific", 4, 109, 3},
        {"FamilyName MM\n", "FontSpecific", 4, 109, 0},
        {"IsFixedPitch true\nItalicAngle -9.5\n", "FontSpecific", 4 | 1 | 64, 109, 0},
        {"CharWidth 600 0\n", "FontSpecific", 5, 109, 0},
    };
    for (const Case& c : cases) {
        AfmFont f(kHead + c.body + "EndFontMetrics\n");
        ASSERT_GE(f.index, 0) << c.body;
        EXPECT_STREQ(f.r()->encoding_scheme, c.scheme) << c.body;
        EXPECT_EQ(f.r()->flags, c.flags) << c.body;
        EXPECT_EQ(f.r()->stem_v, c.stem_v) << c.body;
        EXPECT_EQ(f.r()->kind, c.kind) << c.body;
    }
}

// The Comment, Version and Characters lines after the values carry free text after their keyword
// and must not disturb what was read before them.
TEST(AfmRead, NumbersAndBox) {
    AfmFont f(kHead + "Ascender 750\nDescender -250\nCapHeight 700\nXHeight 500\nStdHW 30\n"
                      "UnderlinePosition -120\nUnderlineThickness 60\nFontBBox -10 -260 1100 950\n"
                      "Comment x y z\nVersion 1.0 of something\nCharacters 3\nEndFontMetrics\n");
    ASSERT_GE(f.index, 0);
    const FontRecord* r = f.r();
    EXPECT_EQ(r->ascender, 750);
    EXPECT_EQ(r->descender, -250);
    EXPECT_EQ(r->cap_height, 700);
    EXPECT_EQ(r->x_height, 500);
    EXPECT_EQ(r->stem_h, 30);
    EXPECT_EQ(r->underline_position, -120);
    EXPECT_EQ(r->underline_thickness, 60);
    EXPECT_FLOAT_EQ(r->bbox[0], -10);
    EXPECT_FLOAT_EQ(r->bbox[3], 950);
}

// Four entries: space; A with a box and two ligatures; a second entry for code 65 named Alt; and
// an unencoded (C -1) eacute.
const std::string kMetrics =
    "StartCharMetrics 4\n"
    "C 32 ; WX 300 ; N space ; B 0 0 0 0 ;\n"
    "C 65 ; WX 700 ; N A ; B 1 2 3 4 ; L B AB ; L C AC ;\n"
    "C 65 ; WX 710 ; N Alt ;\n"
    "C -1 ; WX 500 ; N eacute ;\n"
    "EndCharMetrics\n";

// Under winansi, widths are placed by glyph name. A gets 700 from the entry named A, not from Alt.
// eacute lands at 233 despite its C -1. B, which is absent, takes space's 300. The KPX pair leaves
// kern_pairs null. The ligature list keeps file order, so AC is second.
TEST(AfmRead, WidthsByEncodingAndByCode) {
    AfmFont win(kHead + kMetrics + "StartKernData\nStartKernPairs 1\nKPX A V -80\nEndKernPairs\nEndKernData\nEndFontMetrics\n");
    ASSERT_GE(win.index, 0);
    EXPECT_EQ(win.r()->widths[32], 300);
    EXPECT_EQ(win.r()->widths[65], 700);
    EXPECT_EQ(win.r()->widths[233], 500);   // eacute by name in winansi
    EXPECT_EQ(win.r()->widths[66], 300);    // no B: the width of space
    EXPECT_EQ(win.r()->kern_pairs, nullptr);
    EXPECT_EQ(win.r()->char_metrics_count, 4);
    ASSERT_NE(win.r()->char_metrics[1].ligatures, nullptr);
    EXPECT_STREQ(win.r()->char_metrics[1].ligatures->next->ligature, "AC");
    EXPECT_FLOAT_EQ(win.r()->char_metrics[1].bbox[3], 4);

    // Under builtin, widths are placed by C code. The later entry for 65, Alt, wins with 710. Code
    // 233 has no coded entry, so it gets the space width, and the record's encoding is -1.
    AfmFont builtin(kHead + kMetrics + "EndFontMetrics\n", "builtin");
    ASSERT_GE(builtin.index, 0);
    EXPECT_EQ(builtin.r()->widths[65], 710);   // a later entry for the same code wins
    EXPECT_EQ(builtin.r()->widths[233], 300);
    EXPECT_EQ(builtin.r()->encoding, -1);
}

TEST(AfmRead, MalformedFilesKeepWhatWasRead) {
    struct Case {
        std::string text;
        int width65;   // expected width of code 65 (winansi)
    } const cases[] = {
        // A C beyond the announced count ends the character metrics.
        {kHead + "StartCharMetrics 1\nC 32 ; WX 300 ; N space ;\nC 65 ; WX 700 ; N A ;\nEndCharMetrics\nEndFontMetrics\n", 300},
        // No EndFontMetrics.
        {kHead + "StartCharMetrics 2\nC 32 ; WX 300 ; N space ;\nC 65 ; WX 700 ; N A ;\nEndCharMetrics\n", 700},
        // Unknown tokens, values before the first C, no space glyph.
        {kHead + "Bogus 1 2\nStartCharMetrics 1\nWX 5 N q\nC 65 ; WX 640 ; N A ;\nEndCharMetrics\nEndFontMetrics\n", 640},
        // A negative or absurd count.
        {kHead + "StartCharMetrics -5\nC 65 ; WX 640 ; N A ;\nEndCharMetrics\nEndFontMetrics\n", 250},
        // A count larger than the file can hold: the entries that are there.
        {kHead + "StartCharMetrics 99999999999\nC 65 ; WX 640 ; N A ;\nEndFontMetrics\n", 640},
        {kHead + "StartCharMetrics 2000000000\nC 32 ; WX 300 ; N space ;\nC 65 ; WX 640 ; N A ;\n"
                 "EndCharMetrics\nEndFontMetrics\n", 640},
        // Truncated in the middle of an entry.
        {kHead + "StartCharMetrics 3\nC 65 ; WX 640 ; N A ;\nC 66 ; W", 640},
        {kHead + "FontBBox 1 2", 250},
    };
    // Tracing the cases: with a count of 1, the A after space is dropped, and 65 falls back to
    // space's 300. A negative count, or a file cut inside FontBBox, keeps no entries and no space
    // glyph, so 65 gets 250. A count too large for the file keeps the entries that are present.
    for (const Case& c : cases) {
        AfmFont f(c.text);
        ASSERT_GE(f.index, 0) << c.text;
        EXPECT_EQ(f.r()->widths[65], c.width65) << c.text;
    }
}

// Entries never started are not kept: with the built-in encoding an empty
// entry would set code 0 to width 0.
TEST(AfmRead, OversizedCountKeepsOnlyTheEntriesRead) {
    AfmFont f(kHead + "StartCharMetrics 2000000000\nC 32 ; WX 300 ; N space ;\nC 66 ; WX 640 ; N B ;\n"
                      "EndCharMetrics\nEndFontMetrics\n", "builtin");
    ASSERT_GE(f.index, 0);
    EXPECT_EQ(f.r()->char_metrics_count, 2);
    EXPECT_EQ(f.r()->widths[0], 300);
    EXPECT_EQ(f.r()->widths[66], 640);
}

// Real numbers have a decimal point whatever the process locale.
TEST(AfmRead, RealsIgnoreCommaDecimalLocale) {
    // The first comma-decimal locale that can be set is used, and the test is skipped if none is
    // installed. The locale goes back to "C" right after the load, so the assertions below run in
    // the usual locale.
    const std::string text = kHead + "ItalicAngle -12.5\nFontBBox -10.5 -260 1100.75 950\nEndFontMetrics\n";
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"};
    const char* set = nullptr;
    for (const char* n : names)
        if ((set = std::setlocale(LC_NUMERIC, n))) break;
    if (!set) GTEST_SKIP() << "no comma-decimal locale installed";
    AfmFont f(text);
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_GE(f.index, 0);
    EXPECT_FLOAT_EQ(f.r()->italic_angle, -12.5f) << set;
    EXPECT_FLOAT_EQ(f.r()->bbox[0], -10.5f);
    EXPECT_FLOAT_EQ(f.r()->bbox[2], 1100.75f);
}

// Refused: a file with no FontName, a FontName of 64 characters, and an empty file.
TEST(AfmRead, FilesWithoutUsableNameAreRefused) {
    EXPECT_EQ(AfmFont("StartFontMetrics 4.1\nEndFontMetrics\n").index, -1);
    EXPECT_EQ(AfmFont("StartFontMetrics 4.1\nFontName " + std::string(64, 'n') + "\nEndFontMetrics\n").index, -1);
    EXPECT_EQ(AfmFont("").index, -1);
}

// The buffer goes straight into a record with no lookup. It holds a 10000-character comment, a
// 9000-character bare line, a 5000-character glyph name and all 256 byte values at the end. The
// name is cut to 4095 characters, and the record is released with font_free_record.
TEST(AfmRead, LongTokensAndBinaryBytesStayInBounds) {
    std::string text = kHead + "Comment " + std::string(10000, 'x') + "\n" + std::string(9000, 'y') + "\n";
    text += "StartCharMetrics 1\nC 65 ; WX 600 ; N " + std::string(5000, 'z') + " ;\nEndCharMetrics\nEndFontMetrics\n";
    for (int i = 0; i < 256; ++i) text += char(i);
    Doc d;
    FontRecord r{};
    afm_read_buffer(d.ctx, reinterpret_cast<const uint8_t*>(text.data()), text.size(), &r);
    EXPECT_STREQ(r.name, "T");
    ASSERT_EQ(r.char_metrics_count, 1);
    EXPECT_EQ(std::strlen(r.char_metrics[0].name), 4095u);
    font_free_record(d.ctx, &r);
}

TEST(AfmRead, UrwMetricsGiveTheSameWidthsAsTheFile) {
    const std::string afm = fonts_test::kUrw + "P052-Roman.afm";
    if (!folio_test::file_exists(afm)) GTEST_SKIP() << "fonts-urw-base35 missing";
    AfmFont f(folio_test::read_file(afm), "winansi", "P052-Roman");
    ASSERT_GE(f.index, 0);
    EXPECT_STREQ(f.r()->name, "P052-Roman");
    auto wx = fonts_test::afm_widths(afm);
    const EncodingVector* win = font_builtin_encoding(0);
    // Each const char* in the list is converted to a std::string. The UTF-8 bytes are kept
    // unchanged, so each byte of a multibyte character is measured as a separate WinAnsi code.
    for (const std::string s : {"Hello, World!", "Schöne Grüße — 1½ €", "façade naïve ÆØÅ"}) {
        // Measured through the font's width table, byte by byte (WinAnsi).
        std::string bytes;
        for (size_t i = 0; i < s.size(); ++i) bytes += s[i];
        long engine = 0, file = 0;
        for (unsigned char c : bytes) {
            engine += f.r()->widths[c];
            const char* g = win->glyph_names[c];
            // A byte with no glyph name, or a name missing from the file, counts at the width of
            // space. That mirrors the engine's fallback for unmatched codes.
            file += g && wx.count(g) ? wx[g] : wx["space"];
        }
        EXPECT_EQ(engine, file) << s;
    }
}

// ---- PFM ----

struct Pfm {
    std::vector<uint8_t> b = std::vector<uint8_t>(260, 0);
    // This is a 260-byte little-endian PFM image. Codes 32 to 34 have three widths at offset 240,
    // the driver name is at 220, and the string "PostScript" is at 199; the PCL case shows the
    // reader refuses the file without that string.
    Pfm() {
        put16(0, 0x0100);
        put16(74, 720);          // ascent
        put16(83, 400);          // weight
        b[85] = 0;               // ANSI
        b[90] = 0x10;            // Roman family
        put16(93, 1100);         // max width
        b[95] = 32;
        b[96] = 34;
        put32(123, 240);         // widths at 240: 3 entries
        put16(240, 300);
        put16(242, 500);
        put16(244, 600);
        put32(139, 220);         // driver info: the name
        std::memcpy(&b[220], "PfmFont", 8);
        put16(161, 680);
        put16(163, 480);
        put16(167, 210);
        put16(169, static_cast<uint16_t>(-120));
        put16(179, 100);
        put16(181, 50);
        std::memcpy(&b[199], "PostScript", 10);
    }
    // Both writers store the low byte first; put32 writes four bytes from at.
    void put16(size_t at, uint16_t v) { b[at] = v & 0xFF; b[at + 1] = v >> 8; }
    void put32(size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF; }
    int read(DocContext* ctx, FontRecord* r) const { return pfm_read_buffer(ctx, b.data(), b.size(), r); }
};

// Codes 31 and 35 fall outside the range 32..34 and get 250. Weight 400 gives stem_v 87. The
// descender and underline position come back negated from the positive values stored. bbox[1],
// bbox[2] and bbox[3] repeat the descender, the max width and the ascent. flags is 2 before
// font_set_flags runs.
TEST(PfmRead, FieldsFromFixedPositions) {
    Doc d;
    Pfm p;
    FontRecord r{};
    ASSERT_EQ(p.read(d.ctx, &r), 1);
    EXPECT_STREQ(r.name, "PfmFont");
    EXPECT_EQ(r.encoding, 0);
    EXPECT_STREQ(r.encoding_scheme, "AdobeStandardEncoding");
    EXPECT_EQ(r.stem_v, 87);
    EXPECT_EQ(r.widths[31], 250);
    EXPECT_EQ(r.widths[32], 300);
    EXPECT_EQ(r.widths[34], 600);
    EXPECT_EQ(r.widths[35], 250);
    EXPECT_EQ(r.fixed_pitch, 0);
    EXPECT_FLOAT_EQ(r.italic_angle, 0);   // upright: the slant field is ignored
    EXPECT_EQ(r.cap_height, 680);
    EXPECT_EQ(r.x_height, 480);
    EXPECT_EQ(r.descender, -210);
    EXPECT_EQ(r.ascender, 720);
    EXPECT_EQ(r.underline_position, -100);
    EXPECT_EQ(r.underline_thickness, 50);
    EXPECT_FLOAT_EQ(r.bbox[0], -200);
    EXPECT_FLOAT_EQ(r.bbox[1], -210);
    EXPECT_FLOAT_EQ(r.bbox[2], 1100);
    EXPECT_FLOAT_EQ(r.bbox[3], 720);
    EXPECT_EQ(r.flags, 2u);
    font_free_record(d.ctx, &r);
}

// Charset 2, or 77 with the decorative family, gives encoding -1, while charset 1 is refused.
// Family 0x40 adds 8, and 0x50 adds no family bit. Weights 700 and 900 give stem_v 165 and 241
// with the bold bit. A non-zero byte at 80 adds 64. Equal widths, or a single character, add 1.
// The refused cases put an offset past the end, an offset near 2^32 that would wrap when added, or
// a code range whose width table cannot fit in 260 bytes.
TEST(PfmRead, VariantsAndRefusals) {
    struct Case {
        const char* what;
        void (*edit)(Pfm&);
        int ok;
        int32_t encoding;
        uint32_t flags_after_set;   // after font_set_flags
        int stem_v;
    } const cases[] = {
        {"ansi", [](Pfm&) {}, 1, 0, 2 | 32, 87},
        {"symbol", [](Pfm& p) { p.b[85] = 2; }, 1, -1, 2 | 4, 87},
        {"decorative", [](Pfm& p) { p.b[90] = 0x50; p.b[85] = 77; }, 1, -1, 4, 87},
        {"script", [](Pfm& p) { p.b[90] = 0x40; }, 1, 0, 8 | 32, 87},
        {"bold", [](Pfm& p) { p.put16(83, 700); }, 1, 0, 2 | 32 | 0x40000, 165},
        {"black", [](Pfm& p) { p.put16(83, 900); }, 1, 0, 2 | 32 | 0x40000, 241},
        {"italic", [](Pfm& p) { p.b[80] = 1; }, 1, 0, 2 | 32 | 64, 87},
        {"mono", [](Pfm& p) { p.put16(242, 300); p.put16(244, 300); }, 1, 0, 1 | 2 | 32, 87},
        {"version 2", [](Pfm& p) { p.put16(0, 0x0200); }, 1, 0, 2 | 32, 87},
        {"pcl", [](Pfm& p) { std::memcpy(&p.b[199], "PCL\0\0\0\0\0\0\0", 10); }, 0, 0, 0, 0},
        {"version", [](Pfm& p) { p.put16(0, 0x0300); }, 0, 0, 0, 0},
        {"charset", [](Pfm& p) { p.b[85] = 1; }, 0, 0, 0, 0},
        {"driver past end", [](Pfm& p) { p.put32(139, 260); }, 0, 0, 0, 0},
        {"driver huge", [](Pfm& p) { p.put32(139, 0xFFFFFFF0u); }, 0, 0, 0, 0},
        {"name unterminated", [](Pfm& p) { p.put32(139, 255); p.b[255] = 'x'; p.b[256] = 'y';
                                           // The name starts at 255 and fills every byte to the
                                           // end of the buffer, leaving no terminator inside it.
                                           p.b[257] = 'z'; p.b[258] = 'w'; p.b[259] = 'v'; }, 0, 0, 0, 0},
        {"widths past end", [](Pfm& p) { p.put32(123, 258); }, 0, 0, 0, 0},
        {"widths huge", [](Pfm& p) { p.put32(123, 0xFFFFFFFEu); }, 0, 0, 0, 0},
        {"range", [](Pfm& p) { p.b[95] = 0; p.b[96] = 255; }, 0, 0, 0, 0},
        {"last below first", [](Pfm& p) { p.b[95] = 66; p.b[96] = 65; }, 0, 0, 0, 0},
        {"one character", [](Pfm& p) { p.b[96] = p.b[95]; }, 1, 0, 1 | 2 | 32, 87},
    };
    for (const Case& c : cases) {
        Doc d;
        Pfm p;
        c.edit(p);
        FontRecord r{};
        ASSERT_EQ(p.read(d.ctx, &r), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(r.encoding, c.encoding) << c.what;
            font_set_flags(d.ctx, &r);
            EXPECT_EQ(r.flags, c.flags_after_set) << c.what;
            EXPECT_EQ(r.stem_v, c.stem_v) << c.what;
        }
        // A refused read must leave name and scheme null, so font_free_record is called whatever
        // the outcome.
        EXPECT_TRUE(c.ok || (r.name == nullptr && r.encoding_scheme == nullptr)) << c.what;
        font_free_record(d.ctx, &r);
    }
}

TEST(PfmRead, ShortFilesAreRefused) {
    Doc d;
    Pfm p;
    // 199 ends the buffer where "PostScript" would begin, and 208 cuts it one byte short of its 10
    // bytes (199 + 10 = 209).
    for (size_t n : {0, 1, 100, 198, 199, 208}) {
        FontRecord r{};
        EXPECT_EQ(pfm_read_buffer(d.ctx, p.b.data(), n, &r), 0) << n;
    }
}

TEST(PfmLoad, KeepsTheFileEncodingAndName) {
    Doc d;
    folio_test::TempDir dir;
    Pfm p;
    p.b[85] = 2;
    std::string path = dir.file("s.pfm");
    folio_test::write_file(path, std::string(p.b.begin(), p.b.end()));
    res_add(d.ctx, "FontPFM", "Asked", path.c_str(), nullptr);
    // The request is for winansi, but charset 2 makes the record FontSpecific with encoding -1.
    // The name comes from the driver info, "PfmFont", not from "Asked".
    int i = font_find_or_load(d.ctx, "Asked", "winansi", 0);
    ASSERT_GE(i, 0);
    EXPECT_STREQ(font_record(d.ctx, i)->name, "PfmFont");
    EXPECT_EQ(font_record(d.ctx, i)->encoding, -1);
    EXPECT_STREQ(font_record(d.ctx, i)->encoding_scheme, "FontSpecific");
}

}  // namespace

namespace {

// Metric values beyond what an int holds are written bounded, not converted
// with undefined behaviour.
TEST(AfmRead, HugeRealsAreWrittenBounded) {
    std::string pdf = writer_test::build([](DocContext* ctx) {
        folio_test::TempDir dir;
        std::string path = dir.file("h.afm");
        // -1e39 lies beyond even float range, and the box holds 1e31, nan and inf.
        folio_test::write_file(path, "StartFontMetrics 4.1\nFontName H\nItalicAngle -1e39\n"
                                     "FontBBox 1e31 -1e31 nan inf\nEndFontMetrics\n");
        res_add(ctx, "FontAFM", "H", path.c_str(), nullptr);
        doc_begin_page(ctx, 100, 100);
        // Showing text with the font puts it into the written file, which the searches below read.
        fonts_test::show(ctx, font_find_or_load(ctx, "H", "winansi", 0), 1, 1, "a");
        doc_end_page(ctx);
    });
    // 2147483520 is 2^31 - 128, the largest float below 2^31. Values past either bound are written
    // at ±2147483520, and nan is written as 0.
    EXPECT_NE(pdf.find("/FontBBox[2147483520 -2147483520 0 2147483520] "), std::string::npos);
    EXPECT_NE(pdf.find("/ItalicAngle -2147483520 "), std::string::npos);
}

}  // namespace
