// Text typed in the window becomes a PDF text string: PDFDocEncoding when
// every character has a code, else UTF-16BE with its byte-order mark; the
// run's document-information defaults go through it.
#include <gtest/gtest.h>

#include "desktop/core/pdf_text.h"
#include "desktop/core/run.h"
#include "desktop/core/settings.h"
#include "support/test_support.h"

using namespace folio_desktop;

namespace {

// Valid UTF-8 whose characters all have a code becomes one byte per character. A single character
// without one turns the whole string into UTF-16BE after the FE FF mark. Text that is not valid
// UTF-8 comes back unchanged.
TEST(PdfTextString, Table)
{
    struct Case {
        const char* name;
        std::string in, want;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"ASCII unchanged", "Quarterly Report (Q3)", "Quarterly Report (Q3)"},
        {"Latin-1 letters and the euro", "R\xC3\xBCnic \xE2\x82\xAC", "R\xFCnic \xA0"},
        {"codes that differ from Latin-1", "\xE2\x80\x93\xE2\x80\x9C\xC5\x93\xEF\xAC\x81\xCB\x98",
         "\x85\x8D\x9C\x93\x18"},
        {"no code: UTF-16BE", "\xE6\x97\xA5\xE6\x9C\xAC", std::string("\xFE\xFF\x65\xE5\x67\x2C", 6)},
        {"one character without a code makes all of it UTF-16BE", "a\xE6\x97\xA5",
         std::string("\xFE\xFF\0a\x65\xE5", 6)},
        {"beyond the BMP: a surrogate pair", "\xF0\x9F\x98\x80", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6)},
        {"soft hyphen and DEL have no code", "\xC2\xAD", std::string("\xFE\xFF\0\xAD", 4)},
        {"control without a code", std::string("a\x01", 2), std::string("\xFE\xFF\0a\0\x01", 6)},
        {"not UTF-8: kept as it is", "Caf\xE9", "Caf\xE9"},
        {"overlong form: kept", "\xC0\xAF", "\xC0\xAF"},
        {"surrogate in UTF-8: kept", "\xED\xA0\x80", "\xED\xA0\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(PdfTextString(c.in), c.want) << c.name;
}

// Defaults written through Settings come back from ReadRunValues already converted. The fully
// coded title becomes single bytes, and the author becomes UTF-16BE with its mark. The plain
// subject is unchanged, and the keywords, never written, are empty.
TEST(PdfTextString, RunDefaultsFromTheSettings)
{
    folio_test::TempDir dir;
    Settings s(dir.file("zorvoset.ini"));
    DocInfo typed;
    typed.title = "Quarterly Report \xC3\xBCn\xC3\xAF" "code \xE2\x82\xAC";
    typed.author = "\xE5\xB1\xB1\xE7\x94\xB0";
    typed.subject = "plain";
    // Asserted, so the read below never runs after a failed write.
    ASSERT_TRUE(s.WriteDocDefaults(typed));
    RunValues v = ReadRunValues(s);
    EXPECT_EQ(v.defaults.title, "Quarterly Report \xFCn\xEF" "code \xA0");
    EXPECT_EQ(v.defaults.author, std::string("\xFE\xFF\x5C\x71\x75\x30", 6));
    EXPECT_EQ(v.defaults.subject, "plain");
    EXPECT_EQ(v.defaults.keywords, "");
}

}  // namespace
