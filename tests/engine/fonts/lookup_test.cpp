// Font table and lookup: the standard fonts, reuse of records, encodings,
// resource-file sources, multiple-master names, flags and the parameter hook.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/param.h"
#include "engine/core/param_fields.h"
#include "engine/core/resource.h"
#include "engine/fonts/fonts_test_util.h"

using namespace fonts_test;

namespace {

// Each test gets a document opened in memory, with the compatibility level stored before the open
// call (14 unless a test passes another); the result of doc_open_file is not checked, and the
// destructor deletes the context.
struct Doc {
    DocContext* ctx = nullptr;
    explicit Doc(int compatibility = 14) {
        ctx = doc_new();
        ctx->compatibility = compatibility;
        doc_open_file(ctx, nullptr);
    }
    ~Doc() { doc_delete(ctx); }
};

// Each standard name is accepted only with the encodings marked true: Helvetica takes "host" as
// well as "winansi", while Symbol and ZapfDingbats take only "builtin". Names are matched
// case-sensitively, so "times-italic" fails, and an empty name or an empty encoding also fails.
TEST(FontLookup, StandardFontsMatchOnlyTheirEncoding) {
    struct Case {
        const char* name;
        const char* encoding;
        bool found;
    } const cases[] = {
        {"Helvetica", "winansi", true},     {"Helvetica", "host", true},
        {"Helvetica", "builtin", false},    {"Helvetica", "macroman", false},
        {"Symbol", "builtin", true},        {"Symbol", "winansi", false},
        {"ZapfDingbats", "builtin", true},  {"ZapfDingbats", "winansi", false},
        {"Times-Italic", "winansi", true},  {"times-italic", "winansi", false},
        {"Courier-BoldOblique", "winansi", true}, {"Helvetica", "nosuchencoding", false},
        {"", "winansi", false},             {"Helvetica", "", false},
    };
    for (const Case& c : cases) {
        // A fresh document for each case, so a record made by one case can never answer the next
        // case's lookup.
        Doc d;
        int i = font_find_or_load(d.ctx, c.name, c.encoding, 0);
        EXPECT_EQ(i >= 0, c.found) << c.name << " " << c.encoding;
    }
}

// The first lookup makes record 0. The second asks for the same font through "host" and must
// return the same index without using a new object id. Asking again with embed 1 also gives back
// record 0, still unembedded. Times-Roman then takes index 1, which shows that none of the
// repeated lookups added a record.
TEST(FontLookup, RepeatedLookupReusesTheRecordAndItsObjectId) {
    Doc d;
    int a = font_find_or_load(d.ctx, "Helvetica", "winansi", 0);
    // The id counter is read after the first load, so any id taken by a later lookup of the same
    // font shows up as a difference.
    int ids = d.ctx->last_id;
    int b = font_find_or_load(d.ctx, "Helvetica", "host", 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, a);
    EXPECT_EQ(d.ctx->last_id, ids);
    // The embed flag is not compared: the record stays unembedded.
    EXPECT_EQ(font_find_or_load(d.ctx, "Helvetica", "winansi", 1), a);
    EXPECT_EQ(font_record(d.ctx, a)->embed, 0);
    EXPECT_EQ(font_find_or_load(d.ctx, "Times-Roman", "winansi", 0), 1);
}

// Each refusal returns -1: a null context, a null name, a null encoding, an embed value other than
// 0 or 1, embedding a standard font that has no outline resource, a 64-character name, and a
// context whose magic field is cleared.
TEST(FontLookup, RefusesBadArguments) {
    Doc d;
    EXPECT_EQ(font_find_or_load(nullptr, "Helvetica", "winansi", 0), -1);
    EXPECT_EQ(font_find_or_load(d.ctx, nullptr, "winansi", 0), -1);
    EXPECT_EQ(font_find_or_load(d.ctx, "Helvetica", nullptr, 0), -1);
    EXPECT_EQ(font_find_or_load(d.ctx, "Helvetica", "winansi", 2), -1);
    // A standard font cannot be embedded without an outline entry.
    EXPECT_EQ(font_find_or_load(d.ctx, "Courier", "winansi", 1), -1);
    // Names past the engine's limit are refused, not cut.
    std::string long_name(64, 'A');
    EXPECT_EQ(font_find_or_load(d.ctx, long_name.c_str(), "winansi", 0), -1);
    // The copy keeps every field of the real context except magic, so only the magic check can
    // make this lookup fail.
    DocContext foreign = *d.ctx;
    foreign.magic = 0;
    EXPECT_EQ(font_find_or_load(&foreign, "Helvetica", "winansi", 0), -1);
}

// There are 24 lookups in all. The 12 standard names are first found through "winansi" in the
// built-in table. The same 12 names are then asked for with "macroman", which the standard table
// does not accept, so each of these loads from a registered AFM file. Every lookup must return the
// next index n, and the table must end with 24 records and room for at least 24.
TEST(FontLookup, TableGrowsPastItsFirstCapacity) {
    Doc d;
    folio_test::TempDir dir;
    const char* names[] = {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique",
                           "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
                           "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"};
    int n = 0;
    for (const char* enc : {"winansi", "macroman"}) {
        for (const char* name : names) {
            // Resource entries are added only in the second pass, so the "winansi" lookups of the
            // first pass still use the built-in standard records.
            if (std::strcmp(enc, "macroman") == 0) {
                // One metric file per name: one file would be one font.
                const std::string afm = dir.file(std::string(name) + ".afm");
                folio_test::write_file(afm, "StartFontMetrics 4.1\nFontName Grown" + std::to_string(n) +
                                                "\nEndFontMetrics\n");
                res_add(d.ctx, "FontAFM", name, afm.c_str(), nullptr);
            }
            EXPECT_EQ(font_find_or_load(d.ctx, name, enc, 0), n) << name << enc;
            ++n;
        }
    }
    EXPECT_EQ(font_table(d.ctx)->count, 24);
    EXPECT_GE(font_table(d.ctx)->capacity, 24);
    // Loaded from the AFM file, the record carries the file's FontName.
    EXPECT_STREQ(font_record(d.ctx, 12)->name, "Grown12");
}

// A font whose record takes its name from the file is not found again by
// the requested name, but it is the same font: the record made first is
// given back, with no new object id.  Another name for the same file, or
// another encoding, is no reason for a second record either way.
TEST(FontLookup, FileNamedFontLookedUpAgainReusesItsRecord) {
    Doc d;
    folio_test::TempDir dir;
    const std::string afm = dir.file("x.afm");
    folio_test::write_file(afm, "StartFontMetrics 4.1\nFontName RealName\nStartCharMetrics 1\n"
                                "C 65 ; WX 640 ; N A ;\nEndCharMetrics\nEndFontMetrics\n");
    const std::string other = dir.file("y.afm");
    folio_test::write_file(other, "StartFontMetrics 4.1\nFontName RealName\nStartCharMetrics 1\n"
                                  "C 65 ; WX 700 ; N A ;\nEndCharMetrics\nEndFontMetrics\n");
    res_add(d.ctx, "FontAFM", "Asked", afm.c_str(), nullptr);
    res_add(d.ctx, "FontAFM", "Alias", afm.c_str(), nullptr);
    res_add(d.ctx, "FontAFM", "Other", other.c_str(), nullptr);
    // "Asked" loads x.afm, whose FontName is RealName, so the record is named differently from the
    // request. It takes index 0.
    int a = font_find_or_load(d.ctx, "Asked", "winansi", 0);
    int ids = d.ctx->last_id;
    EXPECT_EQ(a, 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(font_find_or_load(d.ctx, "Asked", "winansi", 0), a);
    // "Alias" points at the same file. Even with embed 1 it returns record 0, and the record stays
    // unembedded.
    EXPECT_EQ(font_find_or_load(d.ctx, "Alias", "winansi", 1), a);
    EXPECT_EQ(font_record(d.ctx, a)->embed, 0);
    EXPECT_EQ(d.ctx->last_id, ids);
    // Another encoding, or other metrics under the same name: records of their own.
    EXPECT_EQ(font_find_or_load(d.ctx, "Asked", "builtin", 0), 1);
    // y.afm also declares FontName RealName, but its width for A is 700 instead of 640, so it gets
    // record 2. Three records exist after the five kinds of lookup.
    EXPECT_EQ(font_find_or_load(d.ctx, "Other", "winansi", 0), 2);
    EXPECT_EQ(font_table(d.ctx)->count, 3);
}

// The resource is registered as "MyriadMM", and the request adds an instance suffix "_400_600_". A
// request with embed 1 is refused. With embed 0 the record keeps the full requested name and has
// the multiple-master kind.
TEST(FontLookup, MultipleMasterInstances) {
    Doc d;
    folio_test::TempDir dir;
    const std::string afm = dir.file("mm.afm");
    folio_test::write_file(afm, "StartFontMetrics 4.1\nFontName MyriadMM\nFamilyName Myriad MM\nEndFontMetrics\n");
    res_add(d.ctx, "FontAFM", "MyriadMM", afm.c_str(), nullptr);
    EXPECT_EQ(font_find_or_load(d.ctx, "MyriadMM_400_600_", "winansi", 1), -1);
    int i = font_find_or_load(d.ctx, "MyriadMM_400_600_", "winansi", 0);
    ASSERT_GE(i, 0);
    EXPECT_STREQ(font_record(d.ctx, i)->name, "MyriadMM_400_600_");
    EXPECT_EQ(font_record(d.ctx, i)->kind, FONT_KIND_MMTYPE1);
}

// 300 zero bytes carry no version and no "PostScript" string, so the PFM reader refuses the file.
// The AFM entry points at a file that does not exist. Neither failure may take an object id or
// leave a record, so Helvetica afterwards lands in slot 0.
TEST(FontLookup, FailedLoaderLeavesTheSlotFreeAndTheNextLookupWorks) {
    Doc d;
    folio_test::TempDir dir;
    const std::string pfm = dir.file("bad.pfm");
    folio_test::write_file(pfm, std::string(300, '\0'));   // no version, no "PostScript"
    res_add(d.ctx, "FontPFM", "Broken", pfm.c_str(), nullptr);
    res_add(d.ctx, "FontAFM", "Missing", dir.file("none.afm").c_str(), nullptr);
    int ids = d.ctx->last_id;
    EXPECT_EQ(font_find_or_load(d.ctx, "Broken", "winansi", 0), -1);
    EXPECT_EQ(font_find_or_load(d.ctx, "Missing", "winansi", 0), -1);
    EXPECT_EQ(d.ctx->last_id, ids);
    EXPECT_EQ(font_table(d.ctx)->count, 0);
    EXPECT_EQ(font_find_or_load(d.ctx, "Helvetica", "winansi", 0), 0);
}

// The encoding resource maps A to 65 and B to 66. The font's metrics have A and space but no B.
// The record takes encoding index 3, width 700 at 65, and the space width 300 at 66.
TEST(FontLookup, EncodingFromResourceEntry) {
    Doc d;
    folio_test::TempDir dir;
    const std::string enc = dir.file("my.enc");
    folio_test::write_file(enc, "A 65\nB 66\n");
    res_add(d.ctx, "Encoding", "mine", enc.c_str(), nullptr);
    const std::string afm = dir.file("f.afm");
    folio_test::write_file(afm, "StartFontMetrics 4.1\nFontName F\nStartCharMetrics 2\n"
                                "C 65 ; WX 700 ; N A ;\nC 32 ; WX 300 ; N space ;\nEndCharMetrics\nEndFontMetrics\n");
    res_add(d.ctx, "FontAFM", "F", afm.c_str(), nullptr);
    int i = font_find_or_load(d.ctx, "F", "mine", 0);
    ASSERT_GE(i, 0);
    EXPECT_EQ(font_record(d.ctx, i)->encoding, 3);
    EXPECT_EQ(font_record(d.ctx, i)->widths[65], 700);
    EXPECT_EQ(font_record(d.ctx, i)->widths[66], 300);   // B missing: the width of space
    // The loaded slot is found again without reading the file.
    EXPECT_EQ(font_find_or_load(d.ctx, "F", "mine", 0), i);
}

// Tracing the table: the scheme AdobeStandardEncoding gives 32, while FontSpecific or no scheme
// gives 4. Fixed pitch adds 1. A negative italic angle adds 64, and a positive one adds nothing.
// "Caps" in the name, or the SC ending of GaramondSC, adds 0x20000, but the leading SC of SCript
// does not. "SemiBold" in the name, or a stem_v of 136, adds 0x40000, while 135 does not. A
// starting value of 2 survives, giving 34.
TEST(FontFlags, RulesAddBitsAndNeverClear) {
    struct Case {
        const char* name;
        const char* scheme;
        int fixed;
        float italic;
        int stem_v;
        uint32_t start;
        uint32_t want;
    } const cases[] = {
        {"Plain", "AdobeStandardEncoding", 0, 0, 80, 0, 32},
        {"Plain", "FontSpecific", 0, 0, 80, 0, 4},
        {"Plain", nullptr, 0, 0, 80, 0, 4},
        {"Mono", "AdobeStandardEncoding", 1, 0, 80, 0, 33},
        {"Slant", "AdobeStandardEncoding", 0, -10, 80, 0, 96},
        {"Upright", "AdobeStandardEncoding", 0, 10, 80, 0, 32},
        {"GaramondCaps", "AdobeStandardEncoding", 0, 0, 80, 0, 0x20020},
        {"GaramondSC", "AdobeStandardEncoding", 0, 0, 80, 0, 0x20020},
        {"SCript", "AdobeStandardEncoding", 0, 0, 80, 0, 32},
        {"SemiBoldish", "AdobeStandardEncoding", 0, 0, 80, 0, 0x40020},
        {"Heavy", "AdobeStandardEncoding", 0, 0, 136, 0, 0x40020},
        {"Light", "AdobeStandardEncoding", 0, 0, 135, 0, 32},
        {"Keep", "AdobeStandardEncoding", 0, 0, 80, 2, 34},
    };
    Doc d;
    for (const Case& c : cases) {
        FontRecord r{};
        // font_init_record runs before any field is set, so each case starts from the same
        // defaults. The name and scheme then point at the case's literals; const_cast is needed
        // only because the fields are char*.
        font_init_record(d.ctx, &r);
        r.name = const_cast<char*>(c.name);
        r.encoding_scheme = const_cast<char*>(c.scheme);
        r.fixed_pitch = c.fixed;
        r.italic_angle = c.italic;
        r.stem_v = c.stem_v;
        r.flags = c.start;
        font_set_flags(d.ctx, &r);
        EXPECT_EQ(r.flags, c.want) << c.name;
    }
    // The CJK record is zero-initialized without font_init_record. With kind CJK, font_set_flags
    // must add no bit, so flags stay 0.
    FontRecord cjk{};
    cjk.kind = FONT_KIND_CJK;
    font_set_flags(d.ctx, &cjk);
    EXPECT_EQ(cjk.flags, 0u);
}

// Standard records take their values from the built-in table. Times-Italic keeps flags 0x60, angle
// -15.5, cap height 653 and the Adobe scheme, with no ps_name. Symbol under "builtin" has encoding
// -1, the FontSpecific scheme and width 250 at code 0.
TEST(FontLookup, StandardFontRecordsKeepTheirTableValues) {
    Doc d;
    int t = font_find_or_load(d.ctx, "Times-Italic", "winansi", 0);
    const FontRecord* r = font_record(d.ctx, t);
    EXPECT_EQ(r->flags, 0x60u);
    EXPECT_FLOAT_EQ(r->italic_angle, -15.5f);
    EXPECT_EQ(r->cap_height, 653);
    EXPECT_STREQ(r->encoding_scheme, "AdobeStandardEncoding");
    EXPECT_EQ(r->ps_name, nullptr);
    int s = font_find_or_load(d.ctx, "Symbol", "builtin", 0);
    EXPECT_EQ(font_record(d.ctx, s)->encoding, -1);
    EXPECT_STREQ(font_record(d.ctx, s)->encoding_scheme, "FontSpecific");
    EXPECT_EQ(font_record(d.ctx, s)->widths[0], 250);
}

// Widths are read by code through WinAnsi. In Helvetica, codes 0 and 31 give 278. Codes 127, 129
// and 157 give 350, code 128 gives 556, 160 gives 278 and 173 gives 333.
TEST(FontLookup, StandardWidthsByWinAnsiCode) {
    Doc d;
    struct Case {
        const char* font;
        int code;
        int width;
    } const cases[] = {
        {"Helvetica", 0, 278},   {"Helvetica", 31, 278},  {"Helvetica", 65, 667},
        {"Helvetica", 127, 350}, {"Helvetica", 129, 350}, {"Helvetica", 157, 350},
        {"Helvetica", 128, 556}, {"Helvetica", 160, 278}, {"Helvetica", 173, 333},
        {"Times-Roman", 39, 180}, {"Times-Roman", 143, 350}, {"Courier", 144, 600},
        {"Courier-Bold", 65, 600}, {"Helvetica-Bold", 87, 944}, {"Times-Bold", 87, 1000},
        {"ZapfDingbats", 0, 278}, {"ZapfDingbats", 33, 974}, {"Symbol", 97, 631},
    };
    for (const Case& c : cases) {
        // Symbol and ZapfDingbats load only with "builtin", as the first test shows, so the
        // encoding is chosen per font.
        const char* enc = (std::strcmp(c.font, "Symbol") == 0 || std::strcmp(c.font, "ZapfDingbats") == 0)
                              ? "builtin" : "winansi";
        int i = font_find_or_load(d.ctx, c.font, enc, 0);
        ASSERT_GE(i, 0);
        EXPECT_EQ(font_record(d.ctx, i)->widths[c.code], c.width) << c.font << " " << c.code;
    }
}

// For each of the 12 standard fonts, the engine's widths for three byte strings are summed and
// compared with sums from the matching URW AFM file. Each byte's WinAnsi glyph name is used to
// look up the URW width. The test is skipped when the URW files are absent.
TEST(FontLookup, StandardWidthsSumLikeTheUrwMetrics) {
    if (!folio_test::file_exists(kUrw + "NimbusSans-Regular.afm")) GTEST_SKIP() << "fonts-urw-base35 missing";
    struct Font {
        const char* name;
        const char* urw;
    } const fonts[] = {
        {"Courier", "NimbusMonoPS-Regular"}, {"Courier-Bold", "NimbusMonoPS-Bold"},
        {"Courier-Oblique", "NimbusMonoPS-Italic"}, {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic"},
        {"Helvetica", "NimbusSans-Regular"}, {"Helvetica-Bold", "NimbusSans-Bold"},
        {"Helvetica-Oblique", "NimbusSans-Italic"}, {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
        {"Times-Roman", "NimbusRoman-Regular"}, {"Times-Bold", "NimbusRoman-Bold"},
        {"Times-Italic", "NimbusRoman-Italic"}, {"Times-BoldItalic", "NimbusRoman-BoldItalic"},
    };
    // WinAnsi bytes: plain text, accents, and codes 128 to 159.
    const std::string samples[] = {"The quick brown fox, 1234567890!", "Gr\xFC\xDF" "e \xE9\xE8\xEA \xC5\xD8\xC6",
                                   "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x91\x92\x93\x94"
                                   "\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F"};
    // The test treats vector 0 as the WinAnsi encoding, the same one the "winansi" lookups use.
    const EncodingVector* win = font_builtin_encoding(0);
    Doc d;
    for (const Font& f : fonts) {
        auto wx = afm_widths(kUrw + f.urw + ".afm");
        const FontRecord* r = font_record(d.ctx, font_find_or_load(d.ctx, f.name, "winansi", 0));
        ASSERT_NE(r, nullptr);
        for (const std::string& s : samples) {
            long engine = 0, afm = 0;
            for (unsigned char c : s) {
                engine += r->widths[c];
                // wx.at throws, failing the test, if a glyph name is missing from the URW file.
                // For that reason the third sample lists only the 128–159 codes that have names,
                // leaving out 0x81, 0x8D, 0x8F, 0x90 and 0x9D.
                afm += wx.at(win->glyph_names[c]);
            }
            EXPECT_EQ(engine, afm) << f.name << " " << s;
        }
    }
}

// Loading fonts does not make one current: the index stays -1, and the name and encoding stay null
// until the text state's font field is set directly. The "fontname" and "fontencoding" parameters
// follow the current font, which is Symbol by then. For capheight and descender, the float
// argument selects the font by index. Index 5 is past the two records, so ascender gives 0.
TEST(FontLookup, CurrentFontQueriesAndMetricParameters) {
    Doc d;
    int i = font_find_or_load(d.ctx, "Helvetica", "winansi", 0);
    int s = font_find_or_load(d.ctx, "Symbol", "builtin", 0);
    EXPECT_EQ(font_current_index(d.ctx), -1);
    EXPECT_EQ(font_current_name(d.ctx), nullptr);
    EXPECT_EQ(font_current_encoding_name(d.ctx), nullptr);
    param_text_state(d.ctx)->font = i;
    param_text_state(d.ctx)->font_size = 12;
    EXPECT_STREQ(font_current_name(d.ctx), "Helvetica");
    EXPECT_STREQ(font_current_encoding_name(d.ctx), "winansi");
    EXPECT_FLOAT_EQ(font_current_size(d.ctx), 12);
    param_text_state(d.ctx)->font = s;
    EXPECT_STREQ(font_current_encoding_name(d.ctx), "builtin");
    EXPECT_STREQ(param_get(d.ctx, "fontname", 0), "Symbol");
    EXPECT_STREQ(param_get(d.ctx, "fontencoding", 0), "builtin");
    EXPECT_FLOAT_EQ(param_get_value(d.ctx, "capheight", float(i)), 0.718f);
    EXPECT_FLOAT_EQ(param_get_value(d.ctx, "descender", float(i)), -0.207f);
    EXPECT_FLOAT_EQ(param_get_value(d.ctx, "ascender", 5.0f), 0.0f);
    // Without a context, the current index is reported as 0, not -1.
    EXPECT_EQ(font_current_index(nullptr), 0);
}

}  // namespace
