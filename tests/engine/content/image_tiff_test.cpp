// TIFF files built byte by byte, for the layouts the image tools never write:
// strip tables that do not cover the image, byte counts beyond the file,
// RowsPerStrip 0 or absent, and 4-sample RGB without extra samples.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>

#include "engine/content/image.h"
#include "engine/content/image_test_util.h"

using namespace image_test;
using folio_test::TempDir;

namespace {

std::string le16(uint32_t v) { return {char(v), char(v >> 8)}; }
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

std::string deflate(const std::string& raw) {
    uLongf n = compressBound(uLong(raw.size()));
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    z.resize(n);
    return z;
}

// A little-endian TIFF with one directory; tags hold one SHORT or LONG value
// (or, for strips, one value per strip); strips follow the directory.
struct TiffSpec {
    uint32_t width = 4, height = 4;
    uint16_t spp = 1, photometric = 1, compression = 8;
    int64_t rows_per_strip = -1;           // -1 absent
    std::vector<std::string> strips;
    int64_t byte_count_override = -1;      // for the first strip
};

std::string build_tiff(const TiffSpec& s) {
    std::map<uint16_t, std::vector<uint32_t>> tags;  // all written as LONG except where SHORT is needed
    tags[256] = {s.width};
    tags[257] = {s.height};
    tags[258] = std::vector<uint32_t>(s.spp, 8);
    tags[259] = {s.compression};
    tags[262] = {s.photometric};
    tags[277] = {s.spp};
    if (s.rows_per_strip >= 0) tags[278] = {uint32_t(s.rows_per_strip)};
    const size_t n = tags.size() + 2;  // + offsets and byte counts
    const uint32_t ifd = 8;
    uint32_t extra_at = ifd + 2 + uint32_t(n) * 12 + 4;
    std::string extra;
    std::string entries;
    auto add = [&](uint16_t tag, uint16_t type, const std::vector<uint32_t>& v) {
        entries += le16(tag) + le16(type) + le32(uint32_t(v.size()));
        const size_t unit = type == 3 ? 2 : 4;
        if (v.size() * unit <= 4) {
            std::string inl;
            for (uint32_t x : v) inl += unit == 2 ? le16(x) : le32(x);
            inl.resize(4, '\0');
            entries += inl;
        } else {
            entries += le32(extra_at + uint32_t(extra.size()));
            for (uint32_t x : v) extra += unit == 2 ? le16(x) : le32(x);
        }
    };
    std::vector<uint32_t> offsets, counts;
    // Strip data goes after the extra values; offsets are fixed up below.
    for (auto& [tag, v] : tags) {
        if (tag > 273 && offsets.empty()) {
            offsets.assign(s.strips.size(), 0);
            counts.assign(s.strips.size(), 0);
            add(273, 4, std::vector<uint32_t>(s.strips.size(), 0));
        }
        add(tag, (tag == 258 || tag == 259 || tag == 262 || tag == 277) ? 3 : 4, v);
    }
    add(279, 4, std::vector<uint32_t>(s.strips.size(), 0));
    std::string file = std::string("II*\0", 4) + le32(ifd);
    file += le16(uint16_t(n)) + entries + le32(0) + extra;
    for (size_t i = 0; i < s.strips.size(); ++i) {
        offsets[i] = uint32_t(file.size());
        counts[i] = uint32_t(s.strips[i].size());
        file += s.strips[i];
    }
    if (s.byte_count_override >= 0 && !counts.empty()) counts[0] = uint32_t(s.byte_count_override);
    // Patch the two strip tables (inline for one strip, else in the extra block).
    for (uint16_t tag : {uint16_t(273), uint16_t(279)}) {
        const auto& v = tag == 273 ? offsets : counts;
        for (size_t e = 0; e < n; ++e) {
            const size_t at = ifd + 2 + e * 12;
            if (uint8_t(file[at]) != (tag & 0xFF) || uint8_t(file[at + 1]) != (tag >> 8)) continue;
            uint32_t where = uint32_t(at + 8);
            if (v.size() > 1)
                where = uint8_t(file[at + 8]) | uint8_t(file[at + 9]) << 8 | uint8_t(file[at + 10]) << 16 |
                        uint32_t(uint8_t(file[at + 11])) << 24;
            for (size_t i = 0; i < v.size(); ++i) file.replace(where + i * 4, 4, le32(v[i]));
        }
    }
    return file;
}

std::string gray_rows(uint32_t w, uint32_t from, uint32_t to) {
    std::string raw;
    for (uint32_t y = from; y < to; ++y)
        for (uint32_t x = 0; x < w; ++x) raw += char(x * 60 + y * 5);
    return raw;
}

TEST(ImageTiff, CraftedStripLayouts) {
    TempDir dir;
    struct Case {
        const char* name;
        TiffSpec spec;
        bool opens;
        const char* enc;  // pdfimages encoding when it opens
    };
    TiffSpec whole;
    whole.strips = {deflate(gray_rows(4, 0, 4))};
    TiffSpec rps0 = whole;
    rps0.rows_per_strip = 0;
    TiffSpec beyond = whole;
    beyond.byte_count_override = 1 << 30;
    TiffSpec short_table = whole;
    short_table.rows_per_strip = 1;
    TiffSpec two;
    two.rows_per_strip = 2;
    two.strips = {deflate(gray_rows(4, 0, 2)), deflate(gray_rows(4, 2, 4))};
    TiffSpec zero_width = whole;
    zero_width.width = 0;
    // 4 samples of RGB without ExtraSamples (libtiff takes the fourth as an
    // extra sample): Deflate data is refused; PackBits data is decoded, never
    // copied as if it held 3 colours.
    TiffSpec rgba;
    rgba.spp = 4;
    rgba.photometric = 2;
    std::string raw;
    for (int p = 0; p < 16; ++p) raw += std::string{char(p * 16), char(255 - p * 16), char(p * 8), char(255)};
    rgba.strips = {deflate(raw)};
    TiffSpec rgba_packbits = rgba;
    rgba_packbits.compression = 32773;
    rgba_packbits.strips = {char(63) + raw};  // one literal run of 64 bytes
    // Palette images without a ColorMap: their indices are no colours.
    TiffSpec palette_no_map = whole;
    palette_no_map.photometric = 3;
    TiffSpec palette_no_map_raw = palette_no_map;
    palette_no_map_raw.compression = 1;
    palette_no_map_raw.strips = {gray_rows(4, 0, 4)};
    const Case cases[] = {
        {"whole", whole, true, "image"},
        {"palette_without_colormap", palette_no_map, false, nullptr},
        {"palette_without_colormap_uncompressed", palette_no_map_raw, false, nullptr},
        {"rows_per_strip_0", rps0, false, nullptr},  // libtiff refuses the directory
        {"byte_count_beyond_file", beyond, true, "image"},
        {"strips_do_not_cover", short_table, false, nullptr},
        {"two_strips", two, true, "image"},
        {"width_0", zero_width, false, nullptr},
        {"rgb_four_samples_deflate", rgba, false, nullptr},
        {"rgb_four_samples_packbits", rgba_packbits, true, "image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = dir.file(std::string(c.name) + ".tif");
        folio_test::write_file(f, build_tiff(c.spec));
        const std::string pdf = dir.file(std::string(c.name) + ".pdf");
        const int h = place_one(pdf, 4, 4, [&](DocContext* ctx) {
            return image_open_file(ctx, "tiff", f.c_str(), nullptr, 0);
        });
        const std::string out = folio_test::read_file(pdf);
        EXPECT_EQ(h >= 0, c.opens);
        EXPECT_EQ(out.find("/Subtype /Image") != std::string::npos, c.opens);
        EXPECT_TRUE(folio_test::qpdf_check(pdf));
        if (!c.opens) continue;
        const Pnm got = render(pdf);
        ASSERT_EQ(got.width, 4);
        if (c.spec.spp == 1) {
            EXPECT_EQ(got.rgb[(1 * 4 + 2) * 3], uint8_t(2 * 60 + 1 * 5));
            EXPECT_EQ(got.rgb[(3 * 4 + 3) * 3], uint8_t(3 * 60 + 3 * 5));
        } else {
            EXPECT_EQ(out.find("/RunLengthDecode"), std::string::npos);  // decoded, not passed through
            EXPECT_EQ(got.rgb[5 * 3], 5 * 16);
            EXPECT_EQ(got.rgb[5 * 3 + 1], 255 - 5 * 16);
        }
    }
}

}  // namespace
