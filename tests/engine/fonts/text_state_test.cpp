// Text state and text operators: the exact bytes each sequence of calls
// writes into a page's content stream, what is stored, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "engine/content/content_test_util.h"
#include "engine/content/gstate.h"
#include "engine/content/path.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/param.h"
#include "engine/fonts/fonts.h"
#include "engine/fonts/text.h"

namespace {

using content_test::masked_page_content;

// Finds or loads Helvetica with the WinAnsi encoding and returns its index; on a fresh page this
// first font gets index 0, which is the record the reset test reads later.
int helvetica(DocContext* ctx) { return font_find_or_load(ctx, "Helvetica", "winansi", 0); }

// One golden row: the name becomes the test name, the body runs on a fresh page, and want holds
// the exact bytes of the page's stream.
struct Case {
    const char* name;
    std::function<void(DocContext*)> body;
    const char* want;
};

class TextOperators : public ::testing::TestWithParam<Case> {};

// The whole masked stream is compared as one string, so one extra space, a reordered operator or a
// missing ET fails the row.
TEST_P(TextOperators, WritesExactly) {
    const Case& c = GetParam();
    EXPECT_EQ(masked_page_content(c.body), c.want);
}

// An empty want means the calls wrote nothing, for example because a value was only stored, or it
// was deferred and no string followed.
const Case kCases[] = {
    // Non-zero spacing waits for the next string, after the leading.
    {"CharSpacingTwoWaitsForTheString",
     [](DocContext* ctx) {
         // Spacing set before the font is kept back: its Tc goes out after Tf and TL, just before
         // the first string.
         int f = helvetica(ctx);
         text_set_char_spacing(ctx, 2);
         text_set_font(ctx, f, 12);
         text_show(ctx, "A");
     },
     "BT /F<P>0 12 Tf 12 TL 2 Tc (A)Tj ET "},
    {"CharSpacingTwoWritesNothingAtOnce", [](DocContext* ctx) { text_set_char_spacing(ctx, 2); }, ""},
    // Zero is written at once: the string writes only non-zero spacing.
    {"CharSpacingZeroOpensAnObject", [](DocContext* ctx) { text_set_char_spacing(ctx, 0); }, "BT 0 Tc ET "},
    {"WordSpacingZeroOpensAnObject", [](DocContext* ctx) { text_set_word_spacing(ctx, 0); }, "BT 0 Tw ET "},
    {"WordAndCharSpacingBeforeTheString",
     [](DocContext* ctx) {
         text_set_font(ctx, helvetica(ctx), 10);
         text_set_word_spacing(ctx, 3);
         text_set_char_spacing(ctx, 1.5f);
         text_show(ctx, "a b");
         text_show(ctx, "c");
     },
     "BT /F<P>0 10 Tf 10 TL 3 Tw 1.5 Tc (a b)Tj (c)Tj ET "},
    {"ScalingAtHundredWritesNothing", [](DocContext* ctx) { text_set_horiz_scaling(ctx, 100); }, ""},
    {"ScalingFiftyWritesTz",
     [](DocContext* ctx) {
         // The second call with the same 50 writes nothing, so only the first call's Tz appears.
         text_set_horiz_scaling(ctx, 50);
         text_set_horiz_scaling(ctx, 50);
     },
     "BT 50 Tz ET "},
    {"ScalingZeroIsWritten", [](DocContext* ctx) { text_set_horiz_scaling(ctx, 0); }, "BT 0 Tz ET "},
    {"RenderModeEightRefusedSameModeSilent",
     [](DocContext* ctx) {
         // Mode 0 equals the reset mode and writes nothing; 8 and -1 fall outside 0 to 7 and are
         // refused; the second 3 is unchanged.
         text_set_render_mode(ctx, 0);
         text_set_render_mode(ctx, 8);
         text_set_render_mode(ctx, -1);
         text_set_render_mode(ctx, 3);
         text_set_render_mode(ctx, 3);
     },
     "BT 3 Tr ET "},
    {"RiseOnChangeOnly",
     [](DocContext* ctx) {
         // Rise 0 is already in force and writes nothing; only the change to 2.5 writes Ts.
         text_set_rise(ctx, 0);
         text_set_rise(ctx, 2.5f);
         text_set_rise(ctx, 2.5f);
     },
     "BT 2.5 Ts ET "},
    {"LeadingNeverWritesAtOnce",
     [](DocContext* ctx) {
         // Leading is only stored; TL waits for the next string, and none follows here.
         text_set_leading(ctx, 14);
         text_set_leading(ctx, 0);
     },
     ""},
    {"LeadingGoesOutBeforeTheString",
     [](DocContext* ctx) {
         // The explicit leading 15 replaces the leading 12 that came with the font, so the stream
         // shows only 15 TL.
         text_set_font(ctx, helvetica(ctx), 12);
         text_set_leading(ctx, 15);
         text_show(ctx, "x");
     },
     "BT /F<P>0 12 Tf 15 TL (x)Tj ET "},
    // The font makes the leading its size; setting the same leading again
    // does not clear the flag, a new one does.
    {"FontSetsLeading",
     [](DocContext* ctx) {
         int f = helvetica(ctx);
         text_set_font(ctx, f, 12);
         text_show(ctx, "a");
         // Leading 12 equals what the font already set, so no second TL goes out before "b"; the
         // size 9 font then writes both Tf and 9 TL.
         text_set_leading(ctx, 12);
         text_show(ctx, "b");
         text_set_font(ctx, f, 9);
         text_show(ctx, "c");
     },
     "BT /F<P>0 12 Tf 12 TL (a)Tj (b)Tj /F<P>0 9 Tf 9 TL (c)Tj ET "},
    {"PositionTwiceOneObject",
     [](DocContext* ctx) {
         // Each call writes a full Tm inside the one open object rather than opening a new one.
         text_set_position(ctx, 10, 20);
         text_set_position(ctx, 30, 40.25f);
     },
     "BT 1 0 0 1 10 20 Tm 1 0 0 1 30 40.25 Tm ET "},
    {"PositionKeepsTheRotation",
     [](DocContext* ctx) {
         // Only e and f of the matrix are replaced: 0 1 -1 0 stays, and 100 50 becomes the new
         // origin.
         text_set_matrix(ctx, 0, 1, -1, 0, 5, 5);
         text_set_position(ctx, 100, 50);
     },
     "BT 0 1 -1 0 5 5 Tm 0 1 -1 0 100 50 Tm ET "},
    {"MatrixWritten", [](DocContext* ctx) { text_set_matrix(ctx, 2, 0, 0, 2, 72, 144); }, "BT 2 0 0 2 72 144 Tm ET "},
    // Operators that are not text close the object first.
    {"PathClosesTheObject",
     [](DocContext* ctx) {
         // The path operator first closes the open text object with ET, so m never stands inside
         // BT.
         text_set_position(ctx, 1, 2);
         path_move_to(ctx, 0, 0);
         path_line_to(ctx, 5, 5);
         path_stroke(ctx);
     },
     "BT 1 0 0 1 1 2 Tm ET 0 0 m 5 5 l S "},
    {"SaveClosesTheObjectAndTheNextStringReopensWithMatrix",
     [](DocContext* ctx) {
         text_set_font(ctx, helvetica(ctx), 10);
         // Save writes ET before q; the string then opens a new object with an explicit Tm and TL,
         // because the state of the closed object no longer applies.
         gs_save(ctx);
         text_show(ctx, "q");
         gs_restore(ctx);
     },
     "BT /F<P>0 10 Tf ET q BT 1 0 0 1 0 0 Tm 10 TL (q)Tj ET Q "},
    {"CmClosesTheObject",
     [](DocContext* ctx) {
         // The rise opens an object and writes 1 Ts; the translation's cm then closes it with ET.
         text_set_rise(ctx, 1);
         gs_translate(ctx, 3, 4);
     },
     "BT 1 Ts ET 1 0 0 1 3 4 cm "},
    {"EndObjectTwiceWritesOneEt",
     [](DocContext* ctx) {
         // The second end finds no open object and writes nothing.
         text_begin_object(ctx, 0);
         text_end_object(ctx);
         text_end_object(ctx);
     },
     "BT ET "},
    {"BeginWithMatrixInsideAnOpenObject",
     [](DocContext* ctx) {
         // Beginning inside an open object adds no second BT; the flag 1 only writes the identity
         // Tm.
         text_begin_object(ctx, 0);
         text_begin_object(ctx, 1);
     },
     "BT 1 0 0 1 0 0 Tm ET "},
    // Refusals: nothing written, nothing stored.
    {"FontRefused",
     [](DocContext* ctx) {
         // Size 0, a negative size, a NaN size, an unknown index and -1 are all refused with 0.
         int f = helvetica(ctx);
         EXPECT_EQ(text_set_font(ctx, f, 0), 0);
         EXPECT_EQ(text_set_font(ctx, f, -3), 0);
         EXPECT_EQ(text_set_font(ctx, f, NAN), 0);
         EXPECT_EQ(text_set_font(ctx, f + 1, 12), 0);
         EXPECT_EQ(text_set_font(ctx, -1, 12), 0);
         // After the refusals the state still holds the reset values, and the font is not marked
         // used, so it stays out of the resources.
         EXPECT_EQ(text_state(ctx)->font, -1);
         EXPECT_EQ(text_state(ctx)->font_size, 0);
         EXPECT_EQ(font_record(ctx, f)->used, 0);
     },
     ""},
    {"NonFiniteValuesRefused",
     [](DocContext* ctx) {
         // Each non-finite value is refused, so the state keeps its reset values checked below.
         text_set_char_spacing(ctx, NAN);
         text_set_word_spacing(ctx, INFINITY);
         text_set_horiz_scaling(ctx, NAN);
         text_set_leading(ctx, -INFINITY);
         text_set_rise(ctx, NAN);
         text_set_matrix(ctx, 1, 0, 0, NAN, 0, 0);
         text_set_position(ctx, INFINITY, 0);
         const TextState* t = text_state(ctx);
         EXPECT_EQ(t->char_spacing, 0);
         EXPECT_EQ(t->word_spacing, 0);
         // The scaling is stored as a fraction, so the reset 100 percent reads as 1.
         EXPECT_EQ(t->horiz_scaling, 1);
         EXPECT_EQ(t->leading, 0);
         EXPECT_EQ(t->rise, 0);
         EXPECT_EQ(t->text_matrix[3], 1);
         EXPECT_EQ(t->text_matrix[4], 0);
     },
     ""},
    // The parameters go through the same setters once the font module is set up.
    {"ParametersWriteLikeTheSetters",
     [](DocContext* ctx) {
         // Loading a font sets up the font module, after which each parameter goes through its
         // setter: Tc, Tz, Tr and Ts go out at once, while the leading and the non-zero word
         // spacing wait for a string.
         helvetica(ctx);
         param_set_value(ctx, "charspacing", 0);
         param_set_value(ctx, "horizscaling", 80);
         param_set_value(ctx, "textrendering", 2);
         param_set_value(ctx, "textrise", -1);
         param_set_value(ctx, "leading", 20);
         param_set_value(ctx, "wordspacing", 4);
     },
     "BT 0 Tc 80 Tz 2 Tr -1 Ts ET "},
    // Before the font module exists the values are stored and go out with
    // the first text object.
    {"ParametersBeforeAnyFontGoOutWithTheFirstObject",
     [](DocContext* ctx) {
         // Before any font is loaded the values are only stored; the first object writes Tz, Tr
         // and Ts before Tf, and Tc after TL, just before the string.
         param_set_value(ctx, "horizscaling", 50);
         param_set_value(ctx, "textrendering", 1);
         param_set_value(ctx, "textrise", 3);
         param_set_value(ctx, "charspacing", 2);
         text_set_font(ctx, helvetica(ctx), 8);
         text_show(ctx, "z");
     },
     "BT 50 Tz 1 Tr 3 Ts /F<P>0 8 Tf 8 TL 2 Tc (z)Tj ET "},
};

INSTANTIATE_TEST_SUITE_P(Goldens, TextOperators, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Checks the values at page start and how the setters mirror into parameters.
TEST(TextState, ResetValuesAndStoredScaling) {
    masked_page_content([](DocContext* ctx) {
        const TextState* t = text_state(ctx);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->font, -1);
        EXPECT_EQ(t->horiz_scaling, 1);
        const float identity[6] = {1, 0, 0, 1, 0, 0};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(t->text_matrix[i], identity[i]);
            EXPECT_EQ(t->line_matrix[i], identity[i]);
        }
        // Percent in, fraction stored: 50 becomes 0.5, while the parameter reads back 50.
        text_set_horiz_scaling(ctx, 50);
        EXPECT_FLOAT_EQ(text_state(ctx)->horiz_scaling, 0.5f);
        EXPECT_FLOAT_EQ(param_get_value(ctx, "horizscaling", 0), 50);
        // The textx and texty parameters read e and f of the text matrix.
        text_set_position(ctx, 7, 8);
        EXPECT_EQ(param_get_value(ctx, "textx", 0), 7);
        EXPECT_EQ(param_get_value(ctx, "texty", 0), 8);
        // The font size is also copied into the leading, so 11 shows up in both parameters.
        text_set_font(ctx, helvetica(ctx), 11);
        EXPECT_EQ(param_get_value(ctx, "fontsize", 0), 11);
        EXPECT_EQ(param_get_value(ctx, "leading", 0), 11);
        // The used flag names the font in the page's resources.
        EXPECT_EQ(font_record(ctx, 0)->used, 1);
    });
}

// Save copies the text state, so 3 is still seen right after it; restore discards the 5 set at the
// deeper level.
TEST(TextState, SaveCopiesRestoreBringsBack) {
    masked_page_content([](DocContext* ctx) {
        text_set_char_spacing(ctx, 3);
        gs_save(ctx);
        EXPECT_EQ(text_state(ctx)->char_spacing, 3);
        text_set_char_spacing(ctx, 5);
        gs_restore(ctx);
        EXPECT_EQ(text_state(ctx)->char_spacing, 3);
    });
}

// Values set between pages are stored, then reset when the next page
// begins; a page's values do not reach the next page either.
TEST(TextState, ResetAtPageBeginAndEnd) {
    // The first calls run outside any page and are stored; beginning a page resets them.
    writer_test::build([](DocContext* ctx) {
        int f = helvetica(ctx);
        text_set_char_spacing(ctx, 5);
        text_set_render_mode(ctx, 2);
        param_set_value(ctx, "horizscaling", 70);
        EXPECT_EQ(text_state(ctx)->char_spacing, 5);
        EXPECT_EQ(text_state(ctx)->render_mode, 2);
        EXPECT_FLOAT_EQ(text_state(ctx)->horiz_scaling, 0.7f);
        doc_begin_page(ctx, 100, 100);
        EXPECT_EQ(text_state(ctx)->char_spacing, 0);
        EXPECT_EQ(text_state(ctx)->render_mode, 0);
        EXPECT_EQ(text_state(ctx)->horiz_scaling, 1);
        text_set_font(ctx, f, 10);
        param_set(ctx, "underline", "true");
        // Ending the page clears the font and the underline switch, so neither reaches the next
        // page.
        doc_end_page(ctx);
        EXPECT_EQ(text_state(ctx)->font, -1);
        EXPECT_EQ(ctx->draw.underline, 0);
    });
}

// Outside a page the setters only store: no object opens and no Tz or BT reaches the file.
TEST(TextState, DocumentScopeStoresOnly) {
    std::string pdf = writer_test::build([](DocContext* ctx) {
        text_set_char_spacing(ctx, 0);
        text_set_horiz_scaling(ctx, 50);
        text_set_render_mode(ctx, 3);
        text_set_matrix(ctx, 1, 0, 0, 1, 9, 9);
        EXPECT_EQ(ctx->draw.text_open, 0);
        EXPECT_EQ(text_state(ctx)->text_matrix[4], 9);
        EXPECT_EQ(text_state(ctx)->render_mode, 3);
    });
    EXPECT_EQ(pdf.find(" Tz"), std::string::npos);
    EXPECT_EQ(pdf.find("BT"), std::string::npos);
}

// Showing the string sets text_spacing_set; text_reset_state clears it along with the decoration
// switches and the font.
TEST(TextState, ResetClearsStateFlagsAndSwitches) {
    masked_page_content([](DocContext* ctx) {
        text_set_font(ctx, helvetica(ctx), 10);
        text_show(ctx, "a");
        param_set(ctx, "strikeout", "true");
        EXPECT_EQ(ctx->draw.text_spacing_set, 1);
        text_reset_state(ctx);
        EXPECT_EQ(ctx->draw.text_spacing_set, 0);
        EXPECT_EQ(ctx->draw.strikeout, 0);
        EXPECT_EQ(text_state(ctx)->font, -1);
    });
}

// A document whose magic is 0 is not accepted: every call returns without writing, text_state
// gives null, and a null context is also handled.
TEST(TextState, BadDocumentIsIgnored) {
    DocContext fake{};
    fake.magic = 0;
    text_begin_object(&fake, 1);
    text_end_object(&fake);
    text_reset_state(&fake);
    text_set_char_spacing(&fake, 1);
    text_set_matrix(&fake, 1, 0, 0, 1, 0, 0);
    text_set_position(&fake, 1, 1);
    EXPECT_EQ(text_set_font(&fake, 0, 12), 0);
    EXPECT_EQ(text_state(&fake), nullptr);
    EXPECT_EQ(text_state(nullptr), nullptr);
    text_end_object(nullptr);
    EXPECT_EQ(fake.draw.text_open, 0);
}

}  // namespace
