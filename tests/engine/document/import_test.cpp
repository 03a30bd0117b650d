// Syntax of copied values and the per-source object maps.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/core/doc.h"
#include "engine/document/doc_buffer.h"
#include "engine/document/import.h"

namespace {

struct DocHolder {
    DocContext* ctx = doc_new();
    ~DocHolder() { doc_delete(ctx); }
};

std::string text_of(const DocText& t) { return std::string(t.data() ? t.data() : "", t.size()); }

}  // namespace

TEST(ImportSyntax, NamesAreEscapedOutsideLettersAndDigits) {
    DocHolder d;
    const struct {
        const char* name;
        const char* written;
    } cases[] = {
        {"Arial,Bold", "Arial#2CBold"},
        {"F1", "F1"},
        {"A B/C", "A#20B#2FC"},           // a blank does not end the name
        {"Helvetica-Bold", "Helvetica#2DBold"},
        {"\xE9#", "#E9#23"},
    };
    for (const auto& c : cases) {
        DocText t(d.ctx);
        import_escape_name(c.name, &t);
        EXPECT_EQ(text_of(t), c.written) << c.name;
    }
}

TEST(ImportSyntax, StringsAreEscapedOrWrittenInOctalWhenTheyHoldAZeroByte) {
    DocHolder d;
    const struct {
        std::string bytes;
        const char* written;
    } cases[] = {
        {std::string("\x41\x28\x00", 3), "(\\101\\050\\000)"},
        {"a(b", "(a\\(b)"},
        {"x)\\y", "(x\\)\\\\y)"},
        {"l\nr\r", "(l\\nr\\r)"},
        {"", "()"},
        {std::string("\xFE\xFF\x00T", 4), "(\\376\\377\\000\\124)"},
    };
    for (const auto& c : cases) {
        DocText t(d.ctx);
        import_write_string(c.bytes.data(), c.bytes.size(), &t);
        EXPECT_EQ(text_of(t), c.written);
    }
}

// A real keeps its kind: always a decimal point, never an exponent, the
// shortest form that reads back as the same value; a number whose kind
// does not matter (a box's coordinate) is written without a point when whole.
TEST(ImportSyntax, RealsKeepTheirPointAndNumbersOfNoKindDoNot) {
    DocHolder d;
    const struct {
        double value;
        const char* real;
        const char* number;
    } cases[] = {
        {0.5, "0.5", "0.5"},
        {-12.25, "-12.25", "-12.25"},
        {1e-7, "0.0000001", "0.0000001"},
        {123456789.0, "123456789.0", "123456789"},
        {2.0, "2.0", "2"},
        {-3.0, "-3.0", "-3"},
        {0.0, "0.0", "0"},
        {-0.0, "0.0", "0"},
        {0.1, "0.1", "0.1"},
        {1e20, "100000000000000000000.0", "100000000000000000000"},
        {1.0 / 0.0, "0.0", "0"},
        {-1.0 / 0.0, "0.0", "0"},
    };
    for (const auto& c : cases) {
        DocText r(d.ctx), n(d.ctx);
        import_write_real(c.value, &r);
        import_write_number(c.value, &n);
        EXPECT_EQ(text_of(r), c.real) << c.value;
        EXPECT_EQ(text_of(n), c.number) << c.value;
    }
    // Huge and tiny values: fixed notation, a point, and the same double
    // when read back.
    for (double v : {1.7976931348623157e308, 4.9406564584124654e-324, 2.2250738585072014e-308, 1e300, -1e-300,
                     0.30000000000000004, 9007199254740993.0}) {
        DocText r(d.ctx);
        import_write_real(v, &r);
        const std::string s = text_of(r);
        EXPECT_EQ(s.find_first_of("eE"), std::string::npos) << s;
        EXPECT_NE(s.find('.'), std::string::npos) << s;
        EXPECT_EQ(std::strtod(s.c_str(), nullptr), v) << s;
    }
    // Values near the edges of the short road for numbers of a few decimals
    // (below 1e9, up to six decimals) come out as the general shortest
    // conversion writes them.
    for (double v : {999999999.5, -999999999.999999, 999999999.9999995, 0.000001, 0.0000015, 0.0000005,
                     123.4567891, std::nextafter(0.1, 1.0), std::nextafter(2.0, 3.0), std::nextafter(-7.25, 0.0),
                     1e9 - 1e-6, 1e9, 1e9 + 0.5, 4503599627.370496, 0.3, 100.0, -0.125}) {
        DocText r(d.ctx);
        import_write_real(v, &r);
        char buf[400];
        const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr;
        std::string want(buf, end);
        if (want.find('.') == std::string::npos) want += ".0";
        EXPECT_EQ(text_of(r), want) << v;
    }
}

TEST(ImportMaps, OneEntryPerSourceNameAndIdsKeptWhenTheMapGrows) {
    DocHolder d;
    ASSERT_EQ(doc_open_file(d.ctx, nullptr), 1);
    EXPECT_EQ(import_select_source_map(d.ctx, "a.pdf"), 1);
    int was = -1;
    int32_t low = import_map_object(d.ctx, 5, 0, &was);
    EXPECT_GT(low, 0);
    EXPECT_EQ(was, 0);
    EXPECT_EQ(import_map_object(d.ctx, 5, 0, &was), low);
    EXPECT_EQ(was, 1);
    // Beyond the first map size: the map grows, earlier ids stay.
    int32_t high = import_map_object(d.ctx, 25000, 0, &was);
    EXPECT_GT(high, low);
    EXPECT_EQ(import_map_object(d.ctx, 5, 0, &was), low);
    EXPECT_EQ(was, 1);
    EXPECT_EQ(import_map_object(d.ctx, 8388608, 0, &was), 0);
    EXPECT_EQ(import_map_object(d.ctx, -1, 0, &was), 0);
    // Another generation of a mapped number never takes its id.
    EXPECT_EQ(import_map_object(d.ctx, 5, 1, &was), 0);
    EXPECT_EQ(import_map_object(d.ctx, 6, -1, &was), 0);
    EXPECT_EQ(import_map_object(d.ctx, 5, 0, &was), low);

    // Another name is another map; names compare byte for byte.
    EXPECT_EQ(import_select_source_map(d.ctx, "./a.pdf"), 2);
    EXPECT_NE(import_map_object(d.ctx, 5, 0, &was), low);
    EXPECT_EQ(was, 0);
    EXPECT_EQ(import_select_source_map(d.ctx, "a.pdf"), 1);
    EXPECT_EQ(import_map_object(d.ctx, 5, 0, &was), low);
    for (int i = 0; i < 40; ++i) import_select_source_map(d.ctx, ("s" + std::to_string(i)).c_str());
    EXPECT_EQ(import_map_count(d.ctx), 42);
    EXPECT_EQ(import_select_source_map(d.ctx, "./a.pdf"), 2);
    EXPECT_EQ(import_select_source_map(d.ctx, nullptr), 0);
}
