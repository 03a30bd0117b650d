// Installed fonts through fontconfig and code-page conversion.
#include <gtest/gtest.h>

#include <string>

#include "platform/fontsource.h"
#include "support/test_support.h"

// The test is skipped when this DejaVu Sans file is missing, since every expected match below is
// one of its files.
TEST(FontSource, FindsInstalledFontsOnlyUnderTheirOwnNames) {
    if (!folio_test::file_exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP();
    struct Case {
        const char* name;
        const char* file_end;   // null: not found
    } const cases[] = {
        {"DejaVu Sans", "/DejaVuSans.ttf"},
        {"dejavu sans", "/DejaVuSans.ttf"},              // case ignored
        {"DejaVu Sans Bold", "/DejaVuSans-Bold.ttf"},    // full name
        {"DejaVuSans-Bold", "/DejaVuSans-Bold.ttf"},     // PostScript name
        {"Folio No Such Font", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        FontSourceMatch m;
        const int found = fontsource_find(c.name, &m);
        // fontsource_find gives 1 on a match and 0 otherwise, so each case's expectation follows
        // from whether it names a file end.
        EXPECT_EQ(found, c.file_end ? 1 : 0) << c.name;
        if (found && c.file_end) {
            const std::string file = m.file;
            const std::string end = c.file_end;
            // Only the end of the matched path is compared, so the match need not sit in the
            // folder checked at the skip.
            EXPECT_EQ(file.substr(file.size() - end.size()), end) << c.name;
            // Each match is expected at face index 0 of its file.
            EXPECT_EQ(m.index, 0u) << c.name;
        }
    }
    // A null name with a null result pointer gives 0.
    EXPECT_EQ(fontsource_find(nullptr, nullptr), 0);
}

TEST(FontSource, ConvertsOneCharacterToACodePage) {
    struct Case {
        const char* code_page;
        uint32_t unicode;
        std::string bytes;      // empty: not convertible
    } const cases[] = {
        {"CP1252", 0x20AC, "\x80"},
        {"CP1252", 0xE9, "\xE9"},
        {"CP932", 0x65E5, "\x93\xFA"},
        {"CP936", 0x4E2D, "\xD6\xD0"},
        {"CP1252", 0x65E5, ""},
        {"NO-SUCH-CODE-PAGE", 0x41, ""},
        {"CP1252", 0xD800, ""},
        {"CP1252", 0x110000, ""},
    };
    for (const Case& c : cases) {
        uint8_t out[4] = {};
        // n counts the bytes written; a zero or negative n is read as no bytes, so each failed
        // conversion compares equal to its empty expected string.
        const int n = fontsource_convert(c.code_page, c.unicode, out, 4);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n > 0 ? n : 0)), c.bytes)
            << c.code_page << " " << c.unicode;
    }
    uint8_t one[1];
    // CP932 writes U+65E5 as two bytes, so a one-byte buffer makes the conversion fail with 0
    // rather than write part of it.
    EXPECT_EQ(fontsource_convert("CP932", 0x65E5, one, 1), 0) << "two bytes do not fit in one";
}
