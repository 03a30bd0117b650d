// Page transitions: names to styles, the /Trans entry of later pages and the
// display duration.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/param.h"
#include "engine/core/trans.h"
#include "support/test_support.h"

namespace {

// A style of 0 writes no entry. An unknown name, or one in capitals, keeps the style set before
// it: box, 3.
TEST(Transition, NamesGiveStyles) {
    struct Case {
        const char* before;
        const char* name;
        int style;
        const char* entry;
    } cases[] = {
        {nullptr, "split", 1, "/Trans <</S/Split>> "},
        {nullptr, "blinds", 2, "/Trans <</S/Blinds>> "},
        {nullptr, "box", 3, "/Trans <</S/Box>> "},
        {nullptr, "wipe", 4, "/Trans <</S/Wipe>> "},
        {nullptr, "dissolve", 5, "/Trans <</S/Dissolve>> "},
        {nullptr, "glitter", 6, "/Trans <</S/Glitter>> "},
        {nullptr, "replace", 7, "/Trans <</S/R>> "},
        {"box", "none", 0, ""},
        {"box", "", 0, ""},
        {"box", nullptr, 0, ""},
        {"box", "Wipe", 3, "/Trans <</S/Box>> "},   // names are lower case
        {"box", "fade", 3, "/Trans <</S/Box>> "},
    };
    for (const Case& c : cases) {
        DocContext* d = doc_new();
        // trans_init comes before any trans_set on a new context.
        trans_init(d);
        if (c.before) trans_set(d, c.before);
        // "none", an empty name and a null name all reset the style to 0.
        trans_set(d, c.name);
        EXPECT_EQ(d->transition, c.style) << (c.name ? c.name : "null");
        std::string text;
        // The entry is appended with a trailing space. Style 0 appends nothing.
        trans_write(d, text);
        EXPECT_EQ(text, c.entry);
        doc_delete(d);
    }
}

TEST(Transition, PagesCarryTransAndDuration) {
    folio_test::TempDir dir;
    std::string path = dir.file("t.pdf");
    // A real file, so that the /Trans and /Dur entries of each page can be counted.
    DocContext* d = doc_new();
    ASSERT_EQ(doc_open_file(d, path.c_str()), 1);
    doc_begin_page(d, 100, 100);           // page 1: nothing
    doc_end_page(d);
    // Transition and duration set between pages apply to each page begun after them until they are
    // changed.
    param_set(d, "transition", "wipe");
    param_set_value(d, "duration", 2.5f);
    doc_begin_page(d, 100, 100);           // page 2: wipe, 2.5 s
    doc_end_page(d);
    doc_begin_page(d, 100, 100);           // page 3: still wipe
    doc_end_page(d);
    param_set(d, "transition", "none");
    param_set_value(d, "duration", 0);
    doc_begin_page(d, 100, 100);           // page 4: nothing
    doc_end_page(d);
    ASSERT_EQ(doc_close(d), 1);
    doc_delete(d);

    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
    std::string pdf = folio_test::read_file(path);
    size_t n = 0;
    // Moving past each match counts every occurrence. Pages 2 and 3 give 2, and page 1 and page 4
    // add none.
    for (size_t at = 0; (at = pdf.find("/Trans <</S/Wipe>> ", at)) != std::string::npos; ++at) ++n;
    EXPECT_EQ(n, 2u);
    n = 0;
    // The duration is written with six decimals, so 2.5 appears as "2.500000".
    for (size_t at = 0; (at = pdf.find("/Dur 2.500000 ", at)) != std::string::npos; ++at) ++n;
    EXPECT_EQ(n, 2u);
}

}  // namespace
