// Encodings and glyph names: the built-in vectors, the glyph list and its
// lookups, encoding files in both forms, and the WinAnsi helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/fonts/fonts_test_util.h"

namespace {

// Each Doc owns a fresh context opened with a null path and deleted at scope end, so a Doc made
// inside a loop gives every case an encoding table with slot 3 still free.
struct Doc {
    DocContext* ctx = doc_new();
    Doc() { doc_open_file(ctx, nullptr); }
    ~Doc() { doc_delete(ctx); }
};

// The two lookups are not inverse: several code points lead to one name (0xB5 and 0x3BC to "mu",
// 0x20 and 0xA0 to "space"), while the name gives back only one of them ("mu" to 0x3BC, "space" to
// 0x20). An unknown, empty or null name gives 0.
TEST(GlyphList, LookupsByNameAndByValue) {
    struct Case {
        const char* name;
        uint16_t value;
    } const by_name[] = {
        {"p", 0x70},          {"A", 0x41},         {"mu", 0x3BC},         {"Delta", 0x394},
        {"Omega", 0x3A9},     {"space", 0x20},     {"hyphen", 0x2D},      {"macron", 0xAF},
        {"fraction", 0x2044}, {"Scedilla", 0x15E}, {"tcommaaccent", 0x163}, {"periodcentered", 0xB7},
        {"Euro", 0x20AC},     {"nosuchglyph", 0},  {"", 0},
    };
    for (const Case& c : by_name) EXPECT_EQ(glyph_unicode_for_name(nullptr, c.name), c.value) << c.name;
    EXPECT_EQ(glyph_unicode_for_name(nullptr, nullptr), 0);
    struct Back {
        uint32_t value;
        const char* name;
    } const by_value[] = {
        {0x70, "p"},       {0xB5, "mu"},     {0x3BC, "mu"},      {0x20, "space"},  {0xA0, "space"},
        {0x2D, "hyphen"},  {0xAD, "hyphen"}, {0x394, "Delta"},   {0x2206, "Delta"}, {0x2126, "Omega"},
        {0x2C9, "macron"}, {0x2215, "fraction"}, {0x2022, "bullet"}, {0x20AC, "Euro"},
    };
    for (const Back& b : by_value) EXPECT_STREQ(glyph_name_for_unicode(nullptr, b.value), b.name) << std::hex << b.value;
    // Code point 0 and 0x10000, one past 0xFFFF, find no name and give null rather than an empty
    // string.
    EXPECT_EQ(glyph_name_for_unicode(nullptr, 0), nullptr);
    EXPECT_EQ(glyph_name_for_unicode(nullptr, 0x10000), nullptr);
}

// Both tables must be in strictly ascending order, by strcmp for names and numerically for code
// points, so neither holds a duplicate key and binary search over them is well defined.
TEST(GlyphList, TablesAreSortedForBinarySearch) {
    size_t n = 0, m = 0;
    const GlyphRow* names = glyph_table_by_name(&n);
    const GlyphRow* values = glyph_table_by_unicode(&m);
    // Lower bounds only: more than 1039 names and more than 1000 code points.
    ASSERT_GT(n, 1039u);
    ASSERT_GT(m, 1000u);
    // ASSERT, not EXPECT, so the first pair out of order stops the test and names the later entry.
    for (size_t i = 1; i < n; ++i) ASSERT_LT(std::strcmp(names[i - 1].name, names[i].name), 0) << names[i].name;
    for (size_t i = 1; i < m; ++i) ASSERT_LT(values[i - 1].unicode, values[i].unicode);
    // Every name a value leads to leads back to a listed name.
    for (size_t i = 0; i < m; ++i) ASSERT_NE(glyph_unicode_for_name(nullptr, values[i].name), 0) << values[i].name;
}

// Slots 0 to 2 are the built-in vectors and slot 3 is null. The EBCDIC vector has no PDF name. In
// WinAnsi, codes 0 to 31 have no glyph, the unused codes 127, 129, 141, 143, 144 and 157 all carry
// "bullet", and 181 is "mu" with U+03BC, matching the glyph-list direction above.
TEST(BuiltinEncodings, ChosenNamesAndGaps) {
    const EncodingVector* win = font_builtin_encoding(0);
    const EncodingVector* mac = font_builtin_encoding(1);
    const EncodingVector* ebc = font_builtin_encoding(2);
    ASSERT_TRUE(win && mac && ebc);
    EXPECT_EQ(font_builtin_encoding(3), nullptr);
    EXPECT_STREQ(win->pdf_name, "WinAnsiEncoding");
    EXPECT_STREQ(mac->pdf_name, "MacRomanEncoding");
    EXPECT_EQ(ebc->pdf_name, nullptr);
    struct Case {
        const EncodingVector* v;
        int code;
        const char* name;   // null: no glyph
        uint16_t unicode;
    } const cases[] = {
        {win, 0, nullptr, 0},        {win, 31, nullptr, 0},      {win, 32, "space", 0x20},
        {win, 39, "quotesingle", 0x27}, {win, 96, "grave", 0x60}, {win, 127, "bullet", 0x2022},
        {win, 128, "Euro", 0x20AC},  {win, 129, "bullet", 0x2022}, {win, 141, "bullet", 0x2022},
        {win, 143, "bullet", 0x2022}, {win, 144, "bullet", 0x2022}, {win, 157, "bullet", 0x2022},
        {win, 138, "Scaron", 0x160}, {win, 153, "trademark", 0x2122}, {win, 160, "space", 0x20},
        {win, 173, "hyphen", 0x2D},  {win, 181, "mu", 0x3BC},   {win, 255, "ydieresis", 0xFF},
        {mac, 31, nullptr, 0},       {mac, 127, nullptr, 0},    {mac, 128, "Adieresis", 0xC4},
        {mac, 173, nullptr, 0},      {mac, 176, nullptr, 0},    {mac, 189, nullptr, 0},
        {mac, 198, nullptr, 0},      {mac, 215, nullptr, 0},    {mac, 240, nullptr, 0},
        {mac, 202, "space", 0x20},   {mac, 219, "currency", 0xA4}, {mac, 222, "fi", 0xFB01},
        {ebc, 63, nullptr, 0},       {ebc, 64, "space", 0x20},  {ebc, 65, "space", 0x20},
        {ebc, 96, "minus", 0x2212},  {ebc, 160, "mu", 0x3BC},   {ebc, 179, "dotaccent", 0x2D9},
        {ebc, 202, "hyphen", 0x2D},  {ebc, 193, "A", 0x41},     {ebc, 240, "zero", 0x30},
        {ebc, 255, nullptr, 0},
    };
    for (const Case& c : cases) {
        // glyph_names and unicode are indexed directly by the byte code, so every case keeps code
        // within 0 to 255.
        const char* got = c.v->glyph_names[c.code];
        if (c.name) EXPECT_STREQ(got, c.name) << c.v->keyword << " " << c.code;
        else EXPECT_EQ(got, nullptr) << c.v->keyword << " " << c.code;
        // Where a vector has no glyph, its Unicode entry is 0.
        EXPECT_EQ(c.v->unicode[c.code], c.unicode) << c.v->keyword << " " << c.code;
    }
}

// An encoding file has lines of either "0xUUUU code", a Unicode value whose glyph name comes from
// the glyph list, or "glyphname code". The code may be decimal or 0x hexadecimal. Only the Unicode
// form keeps a Unicode table. U+0000 gives neither name nor Unicode, and U+E000 keeps its Unicode
// but has no name. After a name line, "0x0042" is taken as a literal name, while a name line after
// a Unicode line fails. A repeated code keeps the later line ("B" at 65). Blank and CR LF lines
// are skipped. A code of 256 or -1, or a missing code, fails the whole file.
TEST(EncodingFiles, BothFormsAndTheirFailures) {
    folio_test::TempDir dir;
    struct Case {
        const char* text;
        int slot_expected;     // 3, or -3
        int code;
        const char* name;      // expected glyph name at code (null: none)
        uint16_t unicode;      // expected Unicode at code; 0xFFFF: no Unicode table
    } const cases[] = {
        {"0x0041 65\n", 3, 65, "A", 0x41},
        {"0x0041 0x41\n", 3, 65, "A", 0x41},
        {"\n\n0x00B5 181\n", 3, 181, "mu", 0xB5},
        {"0x0041 65\n0x0000 66\n", 3, 66, nullptr, 0},
        {"0x0041 65\n0xE000 67\n", 3, 67, nullptr, 0xE000},
        {"A 65\n0x0042 66\n", 3, 66, "0x0042", 0xFFFF},
        {"A 65\nB 65\n", 3, 65, "B", 0xFFFF},
        {"Aring 0xC5\n\r\n", 3, 197, "Aring", 0xFFFF},
        {"A 256\n", -3, 0, nullptr, 0},
        {"0x0041 256\n", -3, 0, nullptr, 0},
        {"A 65\nB\n", -3, 0, nullptr, 0},
        {"0x0041 65\nB 66\n", -3, 0, nullptr, 0},
        {"A -1\n", -3, 0, nullptr, 0},
    };
    // n numbers the files, so each case writes its own file in the shared directory.
    int n = 0;
    for (const Case& c : cases) {
        Doc d;
        std::string path = dir.file("e" + std::to_string(n++) + ".enc");
        folio_test::write_file(path, c.text);
        int slot = res_load_encoding_file(d.ctx, path.c_str(), "test");
        EXPECT_EQ(slot, c.slot_expected) << c.text;
        if (slot < 0) {
            // A failed load leaves slot 3 unset, not half filled.
            EXPECT_EQ(font_table(d.ctx)->encodings[3], nullptr);
            continue;
        }
        const EncodingVector* v = font_table(d.ctx)->encodings[slot];
        // Loaded vectors carry no PDF name, unlike WinAnsi and MacRoman.
        EXPECT_EQ(v->pdf_name, nullptr);
        if (c.name) EXPECT_STREQ(v->glyph_names[c.code], c.name) << c.text;
        else EXPECT_EQ(v->glyph_names[c.code], nullptr) << c.text;
        if (c.unicode == 0xFFFF) EXPECT_EQ(v->unicode, nullptr);
        else EXPECT_EQ(v->unicode[c.code], c.unicode) << c.text;
    }
}

// A missing file gives -3. A 64-character glyph name fails, while 63 characters load. Reloading
// the same file takes slots 3 to 127 one per call, 125 loads in all, and the next call fails with
// -3 because the slots end at 127.
TEST(EncodingFiles, MissingFileLongNamesAndFullTable) {
    Doc d;
    folio_test::TempDir dir;
    EXPECT_EQ(res_load_encoding_file(d.ctx, dir.file("none").c_str(), "x"), -3);
    std::string long_name = dir.file("long.enc");
    folio_test::write_file(long_name, std::string(64, 'g') + " 65\n");
    EXPECT_EQ(res_load_encoding_file(d.ctx, long_name.c_str(), "x"), -3);
    std::string ok = dir.file("ok.enc");
    folio_test::write_file(ok, std::string(63, 'g') + " 65\n");
    for (int slot = 3; slot < 128; ++slot) ASSERT_EQ(res_load_encoding_file(d.ctx, ok.c_str(), "k"), slot);
    EXPECT_EQ(res_load_encoding_file(d.ctx, ok.c_str(), "k"), -3);
}

// Keywords pick the built-in vectors, and a code with no glyph gives ".notdef" rather than null.
// "builtin", "host", an unknown keyword, a code outside 0 to 255 and a null context all give null.
TEST(EncodingGlyphName, KeywordsCodesAndNotdef) {
    Doc d;
    EXPECT_STREQ(font_encoding_glyph_name(d.ctx, "winansi", 65), "A");
    EXPECT_STREQ(font_encoding_glyph_name(d.ctx, "winansi", 10), ".notdef");
    EXPECT_STREQ(font_encoding_glyph_name(d.ctx, "ebcdic", 255), ".notdef");
    EXPECT_STREQ(font_encoding_glyph_name(d.ctx, "macroman", 202), "space");
    EXPECT_EQ(font_encoding_glyph_name(d.ctx, "builtin", 65), nullptr);
    EXPECT_EQ(font_encoding_glyph_name(d.ctx, "host", 65), nullptr);
    EXPECT_EQ(font_encoding_glyph_name(d.ctx, "winansi", 256), nullptr);
    EXPECT_EQ(font_encoding_glyph_name(d.ctx, "winansi", -1), nullptr);
    EXPECT_EQ(font_encoding_glyph_name(d.ctx, "unknown", 65), nullptr);
    EXPECT_EQ(font_encoding_glyph_name(nullptr, "winansi", 65), nullptr);
}

// `in` and `code` are independent answers. 0x7F and 0x80 count as in but map to 32. 0x20AC and
// 0x03BC are not in yet map to 128 and 181. Characters with no code, such as 0x0100 and 0x4E00,
// fall back to 32, while 0x0000 is in and maps to 0.
TEST(WinAnsi, MembershipAndCodes) {
    struct Case {
        uint32_t u;
        int in;
        int code;
    } const cases[] = {
        {0x0000, 1, 0},    {0x0020, 1, 32},  {0x0041, 1, 65},   {0x007F, 1, 32},
        {0x0080, 1, 32},   {0x0085, 0, 32},  {0x009F, 0, 32},   {0x00A0, 1, 32},
        {0x00E9, 1, 233},  {0x00FF, 1, 255}, {0x0152, 1, 140},  {0x2022, 1, 127},
        {0x2122, 1, 153},  {0x20AC, 0, 128}, {0x4E00, 0, 32},   {0x03BC, 0, 181},
        {0x2013, 1, 150},  {0x0100, 0, 32},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_in_winansi(c.u), c.in) << std::hex << c.u;
        EXPECT_EQ(text_unicode_to_winansi(c.u), c.code) << std::hex << c.u;
    }
}

}  // namespace
