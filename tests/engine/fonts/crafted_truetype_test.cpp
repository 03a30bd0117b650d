// Crafted TrueType data: what the reader accepts and refuses, collections,
// and the subset built from a font with a composite glyph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/param_fields.h"
#include "engine/core/resource.h"
#include "engine/fonts/fonts_test_util.h"
#include "engine/fonts/truetype.h"
#include "engine/fonts/ttf_builder.h"

using namespace fonts_test;
using folio_test::TempDir;
using ttf_builder::Options;

namespace {

// Reads font bytes into a fresh record of a document made by body's caller.
int read(DocContext* ctx, FontRecord* r, const std::string& bytes, int32_t encoding = 0, int embed = 0,
         const char* name = nullptr) {
    // Allocates at least one byte so that an empty font still gets a buffer of its own. The bytes
    // are copied into memory from the document's allocator instead of being read from the string.
    auto* data = static_cast<uint8_t*>(doc_malloc(ctx, bytes.size() ? bytes.size() : 1));
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    // Zeroing the record first lets the tests check that a refused read leaves font_data null, and
    // keeps fields from an earlier case out of the next one.
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    // name may be null; encoding and embed are passed through unchanged.
    return ttf_read_font_data(ctx, data, bytes.size(), name, r, encoding, embed);
}

// Runs body on a document in memory.
template <class F>
void with_doc(F body) {
    // doc_open_file with a null name gives a document kept in memory; if either assertion fails,
    // body never runs.
    DocContext* ctx = doc_new();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
    body(ctx);
    // The document is closed before it is deleted.
    doc_close(ctx);
    doc_delete(ctx);
}

}  // namespace

// Each case builds a font with one Options field changed from the builder's defaults. It states
// whether ttf_read_font_data must accept that font (expect 1) and which kind the record then gets.
TEST(CraftedTrueType, AcceptedAndRefusedFonts) {
    struct Case {
        const char* what;
        Options o;
        int embed;
        int expect;
        uint8_t kind;
    };
    Options upem0; upem0.units_per_em = 0;
    Options short_cmap; short_cmap.short_cmap = true;
    Options more_metrics; more_metrics.h_metrics = 5;
    Options big_hmtx; big_hmtx.h_metrics = 200; big_hmtx.glyph_count = 300;
    Options two_ms; two_ms.symbol_too = true;
    // fs_type 2 is the OpenType restricted-license embedding bit and 8 permits editable embedding.
    // A restricted font is refused only when embedding is asked for.
    Options restricted; restricted.fs_type = 2;
    Options editable; editable.fs_type = 8;
    Options cff; cff.cff = true;
    Options bare; bare.no_outlines = true;
    Options bad_loca; bad_loca.bad_loca = true;
    const Case cases[] = {
        {"valid", {}, 1, 1, FONT_KIND_TRUETYPE},
        {"units per em 0", upem0, 0, 0, 0},
        {"short cmap", short_cmap, 0, 0, 0},
        {"more metrics than glyphs", more_metrics, 0, 0, 0},
        {"hmtx shorter than its count", big_hmtx, 0, 0, 0},
        {"symbol and Unicode maps", two_ms, 0, 0, 0},
        {"restricted, embedded", restricted, 1, 0, 0},
        {"restricted, not embedded", restricted, 0, 1, FONT_KIND_TRUETYPE},
        {"editable, embedded", editable, 1, 1, FONT_KIND_TRUETYPE},
        {"CFF outlines", cff, 1, 1, FONT_KIND_OPENTYPE_CFF},
        {"no outlines", bare, 0, 0, 0},
        // A simple font is embedded whole: its 'loca' is not read.
        {"bad loca, simple font", bad_loca, 1, 1, FONT_KIND_TRUETYPE},
    };
    with_doc([&](DocContext* ctx) {
        for (const Case& c : cases) {
            FontRecord r;
            EXPECT_EQ(read(ctx, &r, ttf_builder::font(c.o), 0, c.embed), c.expect) << c.what;
            if (c.expect) {
                EXPECT_EQ(r.kind, c.kind) << c.what;
                EXPECT_STREQ(r.name, "Crafted Sans") << c.what;
                EXPECT_STREQ(r.ps_name, "CraftedSans") << c.what;
                // widths is indexed by character code; the crafted A and B glyphs are 600 and 700
                // units wide.
                EXPECT_EQ(r.widths['A'], 600) << c.what;
                EXPECT_EQ(r.widths['B'], 700) << c.what;
                EXPECT_EQ(r.widths['C'], 500) << c.what;      // unmapped: glyph 0
                EXPECT_EQ(r.cap_height, 700) << c.what;
                EXPECT_EQ(r.x_height, 500) << c.what;
                EXPECT_EQ(r.descender, -200) << c.what;
                // Each accepted record is freed before the next case, since all cases share one
                // document.
                font_free_record(ctx, &r);
            } else {
                // A refused read must leave no data attached to the record.
                EXPECT_EQ(r.font_data, nullptr) << c.what;
            }
        }
    });
}

// Every table of the crafted font is one the reader needs: a prefix that
// cuts any of them short is refused and keeps no data, while one that holds
// them all (only padding after the last table missing) is read.
TEST(CraftedTrueType, EveryTruncationIsRefused) {
    // be32 reads a big-endian 32-bit value from the font bytes.
    const std::string full = ttf_builder::font();
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(full[at])) << 24 | uint32_t(uint8_t(full[at + 1])) << 16 |
               uint32_t(uint8_t(full[at + 2])) << 8 | uint8_t(full[at + 3]);
    };
    // The sfnt header stores the table count at offset 4. Directory entries of 16 bytes start at
    // offset 12, each with its table's offset at +8 and length at +12. So end is the largest
    // offset plus length: a table at 400 with length 54 makes end at least 454.
    const size_t tables = size_t(uint8_t(full[4])) << 8 | uint8_t(full[5]);
    size_t end = 0;
    for (size_t i = 0; i < tables; ++i) {
        const size_t e = 12 + 16 * i;
        end = std::max<size_t>(end, size_t(be32(e + 8)) + be32(e + 12));
    }
    // The tables must lie after the directory and within the file; otherwise the loop below proves
    // nothing.
    ASSERT_GT(end, 12 + 16 * tables);
    ASSERT_LE(end, full.size());
    with_doc([&](DocContext* ctx) {
        // Tries every prefix from zero bytes to the whole file; zero bytes uses read's one-byte
        // allocation. The result must change from refused to accepted exactly at end.
        for (size_t n = 0; n <= full.size(); ++n) {
            FontRecord r;
            const int got = read(ctx, &r, full.substr(0, n));
            EXPECT_EQ(got, n >= end ? 1 : 0) << n << " of " << full.size() << " bytes";
            if (got) {
                EXPECT_STREQ(r.name, "Crafted Sans");
                font_free_record(ctx, &r);
            } else {
                EXPECT_EQ(r.font_data, nullptr) << n;
            }
        }
    });
}

TEST(CraftedTrueType, CollectionFacesAreExtracted) {
    Options one; one.full_name = "Face One";
    Options two; two.full_name = "Face Two";
    // A collection of two faces that differ only in their full name.
    const std::string ttc = ttf_builder::collection({ttf_builder::font(one), ttf_builder::font(two)});
    with_doc([&](DocContext* ctx) {
        FontRecord r;
        // Reading a collection as a single font takes its first face.
        ASSERT_EQ(read(ctx, &r, ttc), 1);
        EXPECT_STREQ(r.name, "Face One");
        EXPECT_EQ(std::memcmp(r.font_data, "\0\1\0\0", 4), 0);   // a standalone font
        font_free_record(ctx, &r);
        // Index 1 is the second face; index 2 is past the two faces and must give null.
        for (uint32_t index : {1u, 2u}) {
            size_t n = 0;
            uint8_t* face = ttf_extract_face(ctx, reinterpret_cast<const uint8_t*>(ttc.data()), ttc.size(), index, &n);
            if (index == 2) {
                EXPECT_EQ(face, nullptr);
                continue;
            }
            ASSERT_NE(face, nullptr);
            std::string bytes(reinterpret_cast<char*>(face), n);
            // The extracted face comes from the document's allocator and is freed with doc_free
            // once it has been copied.
            doc_free(ctx, face);
            // The extracted face must read as a standalone font with its own name.
            ASSERT_EQ(read(ctx, &r, bytes), 1);
            EXPECT_STREQ(r.name, "Face Two");
            font_free_record(ctx, &r);
        }
    });
}

TEST(CraftedTrueType, SubsetBringsComponentsAndLoadsInFreeType) {
    // Bit 17 of the first code-page range marks the font as Japanese; after gdifont_prepare the
    // record has charset 128.
    Options jp; jp.code_page1 = 1u << 17;
    // The same font with a broken 'loca'. The read below accepts it, and the refusal comes only
    // from gdifont_prepare.
    Options jp_bad = jp; jp_bad.bad_loca = true;
    TempDir dir;
    with_doc([&](DocContext* ctx) {
        FontRecord bad;
        ASSERT_EQ(read(ctx, &bad, ttf_builder::font(jp_bad), 0, 1, "Crafted"), 1);
        EXPECT_EQ(gdifont_prepare(ctx, &bad, 1), 0) << "a CJK font with a broken loca is not embedded";

        // The good font is placed directly in slot 0 of the document's table, with embed, an
        // object id and the count set by hand. Text state font 0 then names it the way it would
        // name a loaded font.
        FontTable* t = font_table(ctx);
        FontRecord* r = &t->fonts[0];
        ASSERT_EQ(read(ctx, r, ttf_builder::font(jp), 0, 1, "Crafted"), 1);
        ASSERT_EQ(gdifont_prepare(ctx, r, 1), 1);
        EXPECT_EQ(r->charset, 128);
        r->embed = 1;
        r->object_id = obj_new_id(ctx);
        t->count = 1;
        param_text_state(ctx)->font = 0;
        // 日 and B both map to the composite glyph 2, whose component is glyph 1.
        for (uint32_t c : {0x65E5u, 0x42u, 0x65E5u}) EXPECT_EQ(gdifont_write_char(ctx, c), 1);
        // Only two distinct characters are counted, although three were written.
        EXPECT_EQ(r->used_char_count, 2);
        size_t n = 0;
        // The subset is built from the used characters; the buffer is freed with doc_free after it
        // has been saved to disk.
        uint8_t* subset = ttf_subset_build(ctx, r, &n);
        ASSERT_NE(subset, nullptr);
        TtfFont f;
        ASSERT_TRUE(ttf_read_tables(&f, subset, n));
        // .notdef, two used characters, and the composite's component.
        EXPECT_EQ(f.glyph_count, 4);
        // Every glyph in the subset keeps its own horizontal metric.
        EXPECT_EQ(f.h_metrics, 4);
        // The two used characters get glyphs 1 and 2, both copies of the composite with advance
        // 700; glyph 3 is the component, with advance 600.
        EXPECT_EQ(ttf_glyph_advance(&f, 1), 700);
        EXPECT_EQ(ttf_glyph_advance(&f, 2), 700);
        EXPECT_EQ(ttf_glyph_advance(&f, 3), 600);
        TtfTable glyf, loca;
        ASSERT_GE(ttf_find_table(&f, "glyf", &glyf), 0);
        ASSERT_GE(ttf_find_table(&f, "loca", &loca), 0);
        auto be32 = [&](uint32_t at) {
            return (uint32_t(subset[at]) << 24) | (uint32_t(subset[at + 1]) << 16) | (uint32_t(subset[at + 2]) << 8) | subset[at + 3];
        };
        // loca.offset + 4 is the second entry of a long-format 'loca' (4 bytes per entry), so g1
        // is where glyph 1's data starts in the subset.
        const uint32_t g1 = glyf.offset + be32(loca.offset + 4);
        // The composite's component now names glyph 3, the appended square.
        EXPECT_EQ((subset[g1 + 12] << 8) | subset[g1 + 13], 3);
        // loca.offset + 12 is glyph 3's entry. Its first two bytes, the contour count, must read
        // 1, which makes it a simple glyph.
        EXPECT_EQ(std::memcmp(subset + glyf.offset + be32(loca.offset + 12), "\0\1", 2), 0);
        const std::string path = dir.file("subset.ttf");
        folio_test::write_file(path, std::string(reinterpret_cast<char*>(subset), n));
        doc_free(ctx, subset);
        // The FreeType check runs only where fc-scan is installed.
        if (folio_test::have_program("fc-scan")) {
            // fc-scan reads the font through FreeType.
            const auto scan = folio_test::run({"fc-scan", "--format", "%{fontformat}", path});
            EXPECT_EQ(scan.out, "TrueType") << scan.err;
        }
    });
}
