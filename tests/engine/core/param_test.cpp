// Engine parameters: for every family, (name, value) -> the field it sets or
// the refusal that leaves it unchanged; the getters and their modifiers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/param.h"
#include "engine/core/param_fields.h"
#include "engine/core/resource.h"
#include "support/test_support.h"

namespace {

// A document open in memory, in document scope (or page scope on request).
struct Doc {
    // The context is created by the member initializer, so it already exists when the constructor
    // body opens it.
    DocContext* d = doc_new();
    explicit Doc(bool page = false) {
        // A null path opens the document with no file behind it; the tests here only read and set
        // its fields.
        doc_open_file(d, nullptr);
        // The page is 200 by 200, which is why the page width probe reads "200.000000" before any
        // call.
        if (page) doc_begin_page(d, 200, 200);
    }
    ~Doc() {
        // The scope is forced first so that the close starts from the same scope whatever the test
        // left behind: document, page, or the scope reached after "inerror".
        doc_set_scope(d, DOC_SCOPE_ERROR);
        doc_close(d);
        doc_delete(d);
    }
};

using Probe = std::function<std::string(DocContext*)>;

// std::to_string prints six decimals, so every number in the tables is written in that form, for
// example 0.5 as "0.500000".
std::string num(double v) { return std::to_string(v); }
// A null text reads as "(null)", so unset fields compare as ordinary strings.
std::string text(const char* t) { return t ? t : "(null)"; }

// One call to param_set with the probe's reading before and after it. A case whose "after" equals
// its "before" shows a value or name that leaves the field unchanged.
struct TextCase {
    const char* name;
    const char* value;
    Probe probe;
    const char* before;   // probe before the call
    const char* after;    // probe after it
};

// The flush mode as a decimal number; a fresh document reads 1.
const Probe kFlush = [](DocContext* d) { return std::to_string(d->flush_mode); };
const Probe kCompat = [](DocContext* d) { return std::to_string(d->compatibility); };
// One digit per flag letter, in the order given. For "ahFw" a fresh document reads "0011": F and w
// are on, a and h are off.
Probe debug_flags(const char* chars) {
    return [chars](DocContext* d) {
        std::string s;
        // The cast to uint8_t keeps the index non-negative for characters above 127.
        for (const char* c = chars; *c; ++c) s += char('0' + d->debug[uint8_t(*c)]);
        return s;
    };
}
const Probe kFill = [](DocContext* d) { return std::to_string(d->fill_rule); };
const Probe kAction = [](DocContext* d) { return std::to_string(d->open_action); };
const Probe kMode = [](DocContext* d) { return std::to_string(d->open_mode); };
const Probe kDest = [](DocContext* d) { return std::to_string(d->bookmark_dest); };
// Three digits in the order underline, overline, strikeout, so "100" means that only underline is
// on.
const Probe kDecor = [](DocContext* d) {
    return std::to_string(d->draw.underline) + std::to_string(d->draw.overline) + std::to_string(d->draw.strikeout);
};
const Probe kInherit = [](DocContext* d) { return std::to_string(d->inheritgstate); };
const Probe kBase = [](DocContext* d) { return text(d->base_uri); };
// The scope is read through doc_scope, not from a field; document scope reads 2.
const Probe kScope = [](DocContext* d) { return std::to_string(doc_scope(d)); };
const Probe kTrans = [](DocContext* d) { return std::to_string(d->transition); };
const Probe kBinding = [](DocContext* d) { return text(d->binding); };
const Probe kResFile = [](DocContext* d) { return text(d->resource_file); };
const Probe kPrefix = [](DocContext* d) { return text(d->resource_prefix); };
// The lookup passes 0 for may_read, so only entries added through parameters are found and no
// resource file is read.
Probe resource(const char* cat, const char* name) {
    return [cat, name](DocContext* d) { return text(res_find(d, cat, name, 0)); };
}

// Each case runs on a fresh document, so every "before" is a default. Keywords are case-sensitive:
// "TRUE" and "Fitpage" leave the field as it was. "passthrough" is inverted, with "false" setting
// P to 1. "inerror" moves the scope to 64 whatever its value. In resource entries, "==" keeps the
// value as written, "e==" gives an empty value, and a text with no "=" adds nothing. The last four
// names leave their fields unchanged.
const TextCase kTextCases[] = {
    // flush
    {"flush", "none", kFlush, "1", "0"},
    {"flush", "heavy", kFlush, "1", "17"},
    {"flush", "content", kFlush, "1", "3"},
    {"flush", "always", kFlush, "1", "1"},
    // compatibility (object scope only; checked but not refused elsewhere)
    {"compatibility", "1.3", kCompat, "14", "13"},
    {"compatibility", "1.2", kCompat, "14", "12"},
    {"compatibility", "1.5", kCompat, "14", "14"},
    // debug flags and the booleans on them
    {"debug", "ah", debug_flags("ahFw"), "0011", "1111"},
    {"nodebug", "Fw", debug_flags("ahFw"), "0011", "0000"},
    {"warning", "false", debug_flags("w"), "1", "0"},
    {"fontwarning", "no", debug_flags("F"), "1", "0"},
    {"imagewarning", "true", debug_flags("i"), "0", "1"},
    {"passthrough", "false", debug_flags("P"), "0", "1"},
    {"passthrough", "true", debug_flags("P"), "0", "0"},
    {"nativeunicode", "true", debug_flags("u"), "0", "0"},
    // graphics and text
    {"fillrule", "evenodd", kFill, "0", "1"},
    {"fillrule", "nonzero", kFill, "0", "0"},
    {"inheritgstate", "false", kInherit, "1", "0"},
    {"underline", "true", kDecor, "000", "100"},
    {"overline", "true", kDecor, "000", "010"},
    {"strikeout", "TRUE", kDecor, "000", "000"},
    // viewer settings
    {"openaction", "fitwidth", kAction, "0", "2"},
    {"openaction", "fitbbox", kAction, "0", "4"},
    {"openaction", "fit", kAction, "0", "0"},
    {"openmode", "none", kMode, "0", "1"},
    {"openmode", "fullscreen", kMode, "0", "4"},
    {"openmode", "outlines", kMode, "0", "0"},
    {"bookmarkdest", "fitheight", kDest, "0", "3"},
    {"bookmarkdest", "Fitpage", kDest, "0", "0"},
    {"base", "http://x/", kBase, "(null)", "http://x/"},
    {"transition", "glitter", kTrans, "0", "6"},
    {"transition", "bogus", kTrans, "0", "0"},
    // texts kept by the document
    {"binding", "C++", kBinding, "(null)", "C++"},
    {"resourcefile", "fonts.upr", kResFile, "(null)", "fonts.upr"},
    {"prefix", "//opt", kPrefix, "(null)", "//opt"},
    {"inerror", "whatever", kScope, "2", "64"},
    // resource entries
    {"FontAFM", "Courier=cour.afm", resource("FontAFM", "Courier"), "(null)", "cour.afm"},
    {"FontPFM", "Arial==/w/arial.pfm", resource("FontPFM", "Arial"), "(null)", "/w/arial.pfm"},
    {"FontOutline", "no equals sign", resource("FontOutline", "no equals sign"), "(null)", "(null)"},
    {"Encoding", "e==", resource("Encoding", "e"), "(null)", ""},
    // names that the text setter does not take
    {"compress", "0", [](DocContext* d) { return std::to_string(d->compression); }, "6", "6"},
    {"major", "1", kCompat, "14", "14"},
    {"version", "1", kCompat, "14", "14"},
    {"Compress", "0", [](DocContext* d) { return std::to_string(d->compression); }, "6", "6"},
};

// A new Doc per case keeps earlier cases from changing the defaults. The streamed name=value marks
// which case failed.
TEST(Param, TextSetter) {
    for (const TextCase& c : kTextCases) {
        Doc doc;
        EXPECT_EQ(c.probe(doc.d), c.before) << c.name << "=" << c.value;
        // The setter has no result; every effect is read back through the probe.
        param_set(doc.d, c.name, c.value);
        EXPECT_EQ(c.probe(doc.d), c.after) << c.name << "=" << c.value;
    }
}

TEST(Param, TextSetterSpecialCases) {
    Doc doc;
    // Null value: nothing; empty value: handled like any other text.
    param_set(doc.d, "base", nullptr);
    EXPECT_EQ(doc.d->base_uri, nullptr);
    // An empty text matches no flush keyword, so the mode keeps its default of 1.
    param_set(doc.d, "flush", "");
    EXPECT_EQ(doc.d->flush_mode, 1u);
    // A second resource file or prefix replaces the first; a second binding is ignored.
    param_set(doc.d, "resourcefile", "a.upr");
    param_set(doc.d, "resourcefile", "b.upr");
    EXPECT_STREQ(doc.d->resource_file, "b.upr");
    param_set(doc.d, "binding", "first");
    param_set(doc.d, "binding", "second");
    // The second binding is dropped while the second resource file replaced the first, so each
    // text field keeps its own rule.
    EXPECT_STREQ(doc.d->binding, "first");
    // The prefix is put before later entries of the parameters.
    param_set(doc.d, "prefix", "//opt");
    param_set(doc.d, "FontOutline", "Courier=/fonts/cour.pfa");
    param_set(doc.d, "FontOutline", "Times==times.pfa");
    // "//opt" becomes "/opt/", and joining it to "/fonts/cour.pfa" keeps both slashes, giving
    // "/opt//fonts/cour.pfa".
    EXPECT_STREQ(res_find(doc.d, "FontOutline", "Courier", 0), "/opt//fonts/cour.pfa");
    // With "==" the prefix is skipped and the value stays "times.pfa".
    EXPECT_STREQ(res_find(doc.d, "FontOutline", "Times", 0), "times.pfa");
    // Null and unknown names change nothing and do not crash.
    param_set(doc.d, nullptr, "x");
    param_set(doc.d, "", "x");
    param_set(nullptr, "flush", "none");
    EXPECT_EQ(doc.d->flush_mode, 1u);
}

// As TextCase, but for param_set_value with a float. The page flag makes the Doc begin a page
// first, which the box and text-state names are set under.
struct ValueCase {
    const char* name;
    float value;
    bool page;            // set inside a page
    Probe probe;
    const char* before;
    const char* after;
};

// A fresh document compresses at level 6.
const Probe kCompress = [](DocContext* d) { return std::to_string(d->compression); };
const Probe kDigits = [](DocContext* d) { return std::to_string(d->floatdigits); };
const Probe kWidth = [](DocContext* d) { return num(d->page_width); };
// Four numbers per box in llx, lly, urx, ury order: CropBox uses 0–3, TrimBox 8–11 and ArtBox
// 12–15, as the indexes below show.
Probe box(int i) { return [i](DocContext* d) { return num(d->boxes[i]); }; }
// The six text-state fields in one string. The horizontal scaling is printed as the stored factor,
// not the percent, so 50 reads 0.500000.
const Probe kText = [](DocContext* d) {
    TextState* t = param_text_state(d);
    return num(t->leading) + " " + num(t->rise) + " " + num(t->char_spacing) + " " + num(t->word_spacing) +
           " " + num(t->horiz_scaling) + " " + std::to_string(t->render_mode);
};
const Probe kDuration = [](DocContext* d) { return num(d->duration); };

// Defaults: zero leading, rise and spacings, a scaling factor of 1 and render mode 0.
const std::string kText0 = "0.000000 0.000000 0.000000 0.000000 1.000000 0";

// compress takes 0 to 9 and keeps 6 for 10 or -1; 3.7 inside a page is cut to 3. floatdigits takes
// 6 but not 2 or 7. A page width of 20000 and a negative CropBox.ury are still stored.
// textrendering cuts 3.9 to 3 and refuses 8.
const ValueCase kValueCases[] = {
    {"compress", 9, false, kCompress, "6", "9"},
    {"compress", 0, false, kCompress, "6", "0"},
    {"compress", 10, false, kCompress, "6", "6"},
    {"compress", -1, false, kCompress, "6", "6"},
    {"compress", 3.7f, true, kCompress, "6", "3"},
    {"floatdigits", 6, false, kDigits, "4", "6"},
    {"floatdigits", 2, false, kDigits, "4", "4"},
    {"floatdigits", 7, false, kDigits, "4", "4"},
    {"pagewidth", 500, true, kWidth, "200.000000", "500.000000"},
    {"pagewidth", 20000, true, kWidth, "200.000000", "20000.000000"},   // warned, stored
    {"CropBox.llx", 10, true, box(0), "0.000000", "10.000000"},
    {"CropBox.ury", -5, true, box(3), "0.000000", "-5.000000"},         // refused check, stored
    {"TrimBox.urx", 300, true, box(10), "0.000000", "300.000000"},
    {"ArtBox.lly", 7, true, box(13), "0.000000", "7.000000"},
    {"leading", 12, true, kText, kText0.c_str(), "12.000000 0.000000 0.000000 0.000000 1.000000 0"},
    {"textrise", 3, true, kText, kText0.c_str(), "0.000000 3.000000 0.000000 0.000000 1.000000 0"},
    {"charspacing", 1.5f, true, kText, kText0.c_str(), "0.000000 0.000000 1.500000 0.000000 1.000000 0"},
    {"wordspacing", 2, true, kText, kText0.c_str(), "0.000000 0.000000 0.000000 2.000000 1.000000 0"},
    {"horizscaling", 50, true, kText, kText0.c_str(), "0.000000 0.000000 0.000000 0.000000 0.500000 0"},
    {"textrendering", 3.9f, true, kText, kText0.c_str(), "0.000000 0.000000 0.000000 0.000000 1.000000 3"},
    {"textrendering", 8, true, kText, kText0.c_str(), kText0.c_str()},
    {"duration", 4, false, kDuration, "0.000000", "4.000000"},
    // names the number setter does not take
    {"flush", 0, false, kFlush, "1", "1"},
    {"textx", 5, true, kText, kText0.c_str(), kText0.c_str()},
    {"nosuchname", 5, false, kCompress, "6", "6"},
};

// Each case gets its own Doc, opened inside a page only where the case asks for it.
TEST(Param, NumberSetter) {
    for (const ValueCase& c : kValueCases) {
        Doc doc(c.page);
        EXPECT_EQ(c.probe(doc.d), c.before) << c.name << "=" << c.value;
        param_set_value(doc.d, c.name, c.value);
        EXPECT_EQ(c.probe(doc.d), c.after) << c.name << "=" << c.value;
    }
}

// The scaling is stored as a factor; the getter gives back the percent that
// was set, exactly, not a float neighbour of it.
TEST(Param, HorizontalScalingReadsBackAsSet) {
    // Inside a page, because the text state that holds the scaling is set there.
    Doc doc(true);
    // Values such as 33.3 and 0.1 have no exact float form, so dividing by 100 and multiplying
    // back could drift. The test requires exact equality.
    for (float percent : {80.0f, 100.0f, 50.0f, 33.3f, 12.25f, 99.9f, 7.0f, 1000.0f, 0.1f, 150.5f, -40.0f}) {
        param_set_value(doc.d, "horizscaling", percent);
        // EXPECT_EQ rather than EXPECT_FLOAT_EQ, so even a one-ulp difference fails.
        EXPECT_EQ(param_get_value(doc.d, "horizscaling", 0), percent) << percent;
    }
}

TEST(Param, Getters) {
    Doc doc(true);
    // These three settings give the getter cases below known values to read back: 14, 80 and 2.
    param_set_value(doc.d, "leading", 14);
    param_set_value(doc.d, "horizscaling", 80);
    param_set_value(doc.d, "textrendering", 2);
    // The modifier is passed as the third argument of param_get_value. The expected values are
    // compared with EXPECT_FLOAT_EQ.
    struct Case {
        const char* name;
        float modifier;
        float expect;
    } cases[] = {
        {"major", 0, 0}, {"minor", 0, 0}, {"revision", 0, 0},
        {"leading", 0, 14}, {"horizscaling", 0, 80}, {"textrendering", 0, 2},
        {"leading", 1, 14},            // a modifier on a settable name is reported, not refused
        {"font", 0, -1}, {"textx", 0, 0}, {"currenty", 0, 0},
        {"capheight", 0, 0}, {"ascender", 99, 0},   // no such font
        {"imagewidth", 0, 0}, {"resy", 3, 0},       // no such image
        {"compress", 0, 0}, {"nosuch", 0, 0},       // not a getter name
    };
    // EXPECT_FLOAT_EQ allows a few ulps, which this table needs and the exact scaling test does
    // not.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(param_get_value(doc.d, c.name, c.modifier), c.expect) << c.name;
    // A null context reads 0 for a version name and for a text-state name.
    EXPECT_FLOAT_EQ(param_get_value(nullptr, "major", 0), 0);
    EXPECT_FLOAT_EQ(param_get_value(nullptr, "leading", 0), 0);
    // With no image hook installed, a first argument of 3 reads -1 and 1 reads 0.
    EXPECT_FLOAT_EQ(param_get_image_size(doc.d, 3, 0), -1);
    EXPECT_FLOAT_EQ(param_get_image_size(doc.d, 1, 0), 0);
    param_set(doc.d, "underline", "true");
    // The text getter gives the decoration flags back as "true" or "false".
    EXPECT_STREQ(param_get(doc.d, "underline", 0), "true");
    EXPECT_STREQ(param_get(doc.d, "strikeout", 0), "false");
    // "version" is no text getter name, so the result is null and not an empty string.
    EXPECT_EQ(param_get(doc.d, "version", 0), nullptr);
}

// The hooks through which the font and image modules answer.
TEST(Param, ModuleHooksAnswerMetricGetters) {
    Doc doc;
    // The font module knows two fonts and the image module four slots.
    doc.d->param.font_metric = [](DocContext*, int32_t font, int which, float* out) {
        if (font >= 2) return 0;
        *out = float(700 + 10 * font + which);
        return 1;
    };
    // The fake image hook gives 100*(which+1) for handles 0, 1 and 3. resx of handle 0 reads 300,
    // so it asks for which 2.
    doc.d->param.image_value = [](DocContext*, int32_t handle, int which, float* out) {
        if (handle == 2 || handle >= 4) return 0;   // a slot not in use, or beyond the table
        *out = float(100 * (which + 1));
        return 1;
    };
    EXPECT_FLOAT_EQ(param_get_value(doc.d, "capheight", 1), 0.710f);
    EXPECT_FLOAT_EQ(param_get_value(doc.d, "descender", 0), 0.702f);
    // When the hook returns 0, the getter reads 0.
    EXPECT_FLOAT_EQ(param_get_value(doc.d, "capheight", 2), 0);   // beyond the table
    EXPECT_FLOAT_EQ(param_get_image_size(doc.d, 2, 1), 200);
    EXPECT_FLOAT_EQ(param_get_value(doc.d, "resx", 0), 300);
    // Handle 2 and handle 4 both make the hook return 0, so imagewidth reads 0 for each.
    EXPECT_FLOAT_EQ(param_get_value(doc.d, "imagewidth", 2), 0);
    EXPECT_FLOAT_EQ(param_get_value(doc.d, "imagewidth", 4), 0);
}

TEST(Param, TableLookup) {
    EXPECT_GE(param_index("compress"), 0);
    // Lookup is case-sensitive; any name that is not found, and a null name, gives -1.
    EXPECT_EQ(param_index("COMPRESS"), -1);
    EXPECT_EQ(param_index(nullptr), -1);
    // param_entry exposes the table row. The assertion stops the test before a null row would be
    // dereferenced.
    const ParamEntry* e = param_entry(param_index("compatibility"));
    ASSERT_NE(e, nullptr);
    // The compatibility entry holds a set scope of 1.
    EXPECT_EQ(e->set_scope, 1u);
    e = param_entry(param_index("imagewidth"));
    // imagewidth can only be read; its row holds a get scope of 62.
    EXPECT_EQ(e->settable, 0);
    EXPECT_EQ(e->get_scope, 62u);
}

// Compression changes inside a page: the content stream is ended and a new
// one begun, so the first stream is compressed and the second is not.
TEST(Param, CompressInsidePageSplitsTheContent) {
    // This test writes a real file so that the raw bytes of the streams can be searched.
    folio_test::TempDir dir;
    std::string path = dir.file("c.pdf");
    DocContext* d = doc_new();
    ASSERT_EQ(doc_open_file(d, path.c_str()), 1);
    doc_begin_page(d, 100, 100);
    out_puts(d, "0 0 m 10 10 l S\r");
    // The document starts at level 6, so the first stream is compressed. Setting 0 in mid-page
    // ends that stream, and later output goes uncompressed.
    param_set_value(d, "compress", 0);
    out_puts(d, "1 1 m 20 20 l S\r");
    doc_end_page(d);
    ASSERT_EQ(doc_close(d), 1);
    doc_delete(d);
    std::string msg;
    // qpdf checks that the split page still makes a valid file.
    EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
    std::string pdf = folio_test::read_file(path);
    EXPECT_NE(pdf.find("1 1 m 20 20 l S\r"), std::string::npos);
    // The first drawing occurs only in compressed form, so its plain text is absent.
    EXPECT_EQ(pdf.find("0 0 m 10 10 l S"), std::string::npos);
}

}  // namespace
