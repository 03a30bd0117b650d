// The engine's lexer: character classes, skipping, dictionaries and the real
// end of an object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/lex.h"
#include "support/halfway_numbers.h"

namespace {

TEST(Lex, CharacterClasses)
{
    for (int c = 0; c < 256; ++c) {
        bool white = c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
        bool delim = std::string("()<>[]{}/%").find(static_cast<char>(c)) != std::string::npos && c != 0;
        EXPECT_EQ(lex_is_white(static_cast<unsigned char>(c)), white) << c;
        EXPECT_EQ(lex_is_delim(static_cast<unsigned char>(c)), delim) << c;
        EXPECT_EQ(lex_is_regular(static_cast<unsigned char>(c)), !white && !delim) << c;
    }
}

struct SkipCase {
    const char* text;
    size_t (*skip)(const char*, size_t, size_t);
    size_t end;
};

TEST(Lex, SkipsStringsCommentsAndValues)
{
    const SkipCase cases[] = {
        {"(a(b)c)x", lex_skip_literal, 7},
        {"(a\\)b)x", lex_skip_literal, 6},
        {"(never", lex_skip_literal, 6},
        {"<0A1>x", lex_skip_hex, 5},
        {"<0A1", lex_skip_hex, 4},
        {"% endobj\rx", lex_skip_comment, 8},
        {" \r\n%c\n x", lex_skip_white, 7},
        {"<< /A (>>) /B [1 2] >>x", lex_skip_value, 22},
        {"[ [ ] <</A 1>> ]x", lex_skip_value, 16},
        {"/Name/Other", lex_skip_value, 5},
        {"12 0 R", lex_skip_value, 2},
        {"<<", lex_skip_value, 2},
    };
    for (const auto& c : cases) {
        std::string s = c.text;
        EXPECT_EQ(c.skip(s.data(), s.size(), 0), c.end) << c.text;
    }
}

TEST(Lex, DictionaryKeysAreFoundOnlyAtTheTopLevel)
{
    std::string s = "1 0 obj << /Inner << /Key 1 >> /S (/Key 2) /R 5 0 R /Key /Value >> endobj";
    size_t open = lex_dict_open(s.data(), s.size(), 0);
    ASSERT_NE(open, LEX_NONE);
    size_t v = lex_dict_value(s.data(), s.size(), open, "/Key");
    ASSERT_NE(v, LEX_NONE);
    EXPECT_EQ(s.compare(v, 6, "/Value"), 0);
    EXPECT_EQ(lex_dict_value(s.data(), s.size(), open, "/Missing"), LEX_NONE);
    int64_t ref = 0;
    v = lex_dict_value(s.data(), s.size(), open, "/R");
    ASSERT_TRUE(lex_read_ref(s.data(), s.size(), v, &ref, nullptr));
    EXPECT_EQ(ref, 5);
    EXPECT_EQ(lex_dict_end(s.data(), s.size(), open), s.size() - 7);
}

// A key whose dictionary closes right after it has no value to skip: the
// close stays whole for an edit of that entry, and the keys after the
// dictionary are not taken for its own.
TEST(Lex, KeyWithoutValueLeavesTheCloseWhole)
{
    using namespace std::string_literals;
    const struct {
        std::string text;
        size_t from;
        size_t end;
    } cases[] = {
        {"<< /Count >>", 9, 10},
        {"<< /Count\0\n >>"s, 9, 12},
        {"<< /Count 3 >>", 9, 11},
        {"<< /Kids 3 0 R >>", 8, 14},
    };
    for (const auto& c : cases) EXPECT_EQ(lex_skip_entry_value(c.text.data(), c.text.size(), c.from), c.end) << c.text;
    const std::string s = "<< /A >> /B 1";
    EXPECT_EQ(lex_dict_key(s.data(), s.size(), 0, "/B"), LEX_NONE);
}

// Dictionaries closed by ">>" and arrays by "]" each in its own kind; the
// end (past the close) or false.
TEST(Lex, ContainersCloseInTheirOwnKind)
{
    struct Case {
        std::string text;
        bool closes;
        size_t end;
    };
    const Case cases[] = {
        {"<< /A [1 2] /B << /C (>>]) >> >> tail", true, 32},
        {"[<< /A <3E5D> >> % ] >>\n] tail", true, 25},
        {"<< /Font 8 0 R /Text] >>", false, 0},                  // a stray "]"
        {"<< /R << /Text] /Type /Page /K [1] >> >>", false, 0},  // one the shared depth hides
        {"[1 2 >> ]", false, 0},
        {"<< /A [1 2 >>", false, 0},
        {"<< /A (never closes >>", false, 0},
        {"/A << >>", false, 0},  // no container at the start
        {std::string(LEX_KIND_DEPTH, '[') + std::string(LEX_KIND_DEPTH, ']'), true, 2 * size_t{LEX_KIND_DEPTH}},
        {std::string(LEX_KIND_DEPTH + 1, '[') + std::string(LEX_KIND_DEPTH + 1, ']'), false, 0},
    };
    for (const Case& c : cases) {
        size_t end = 0;
        EXPECT_EQ(lex_closes_in_kind(c.text.data(), c.text.size(), 0, &end), c.closes) << c.text.substr(0, 60);
        if (c.closes) {
            EXPECT_EQ(end, c.end) << c.text.substr(0, 60);
        }
    }
}

TEST(Lex, ObjectEndsAtItsRealEndobj)
{
    struct Case {
        std::string text;
        int how;
        size_t end;
    };
    const std::string a = "1 0 obj << /T (endobj) /U <656e646f626a> % endobj\r >> endobj trailing";
    const std::string b = "2 0 obj << /Length 6 >> stream\rendobj\rendstream endobj";
    const std::string c = "3 0 obj << /A 1 >> 4 0 obj << >> endobj";
    const std::string d = "5 0 obj << /A (open";
    const Case cases[] = {
        {a, LEX_END_ENDOBJ, a.find("endobj trailing") + 6},
        {b, LEX_END_ENDOBJ, b.size()},
        {c, LEX_END_NEXT, c.find("4 0 obj")},
        {d, LEX_END_DATA, d.size()},
    };
    for (const auto& k : cases) {
        size_t body = 0;
        ASSERT_TRUE(lex_read_header(k.text.data(), k.text.size(), 0, nullptr, nullptr, &body)) << k.text;
        int how = -1;
        EXPECT_EQ(lex_object_end(k.text.data(), k.text.size(), body, &how), k.end) << k.text;
        EXPECT_EQ(how, k.how) << k.text;
    }
}

// Where stream data whose /Length does not lead to its end stops: only an
// "endstream" that ends a token ends it; a header after which a "stream"
// keyword (whatever byte follows it) comes first is the next object, so the
// data was cut short there.
TEST(Lex, StreamDataStopsOnlyAtWholeKeywords)
{
    const struct {
        const char* name;
        std::string data;  // the bytes after "stream" and its end of line
        const char* stop;  // the text at the stop ("" for the end of the bytes)
        bool cut;
    } cases[] = {
        {"whole end", "BT ET\nendstream\nendobj\n5 0 obj\n1\nendobj\n", "endstream\nendobj\n5", false},
        {"end at the end of the bytes", "BT ET\nendstream", "endstream", false},
        {"end followed by a delimiter", "BT ET\nendstream<<", "endstream<<", false},
        {"a header inside the data", "BT ET % 5 0 obj\nendstream\nendobj\n", "endstream\nendobj", false},
        {"end run into a control byte", std::string("BT ET\nendstream\x0e" "endobj\n5 0 obj\n<< /Length 1 >>\nstream\nx\nendstream"),
         "5 0 obj", true},
        {"end run into \"endobj\"", "BT ET\nendstreamendobj\n5 0 obj\n<< /Length 1 >>\nstream\nx\nendstream", "5 0 obj",
         true},
        {"end misspelt, a header and \"endobj\" inside the data", "BT ET % endsTream\n5 0 obj 7 endobj\nendstream\n",
         "endstream\n", false},
        {"end misspelt, a stream whose keyword runs into its data next",
         "BT ET\nendsTream\n5 0 obj\n<< /Length 2 >>\nstreamXY\nendstream\nendobj\n", "5 0 obj\n<<", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool cut = !c.cut;
        const size_t at = lex_find_stream_stop(c.data.data(), c.data.size(), 0, true, &cut);
        EXPECT_EQ(c.data.substr(at, std::strlen(c.stop)), c.stop);
        EXPECT_EQ(cut, c.cut);
    }
    // The search for the end alone passes over the keyword inside a token.
    const std::string text = "x endstreams endstream2 endstream/ endstream";
    EXPECT_EQ(lex_find_endstream(text.data(), text.size(), 0), text.find("endstream/"));
}

TEST(Lex, NumbersAndReferences)
{
    int64_t v = 0;
    size_t next = 0;
    std::string s = "12.5 99999999999999999999 7 0 R 7 0 obj";
    EXPECT_FALSE(lex_read_uint(s.data(), s.size(), 0, &v, &next));
    double d = 0;
    EXPECT_TRUE(lex_read_real(s.data(), s.size(), 0, &d, &next));
    EXPECT_DOUBLE_EQ(d, 12.5);
    EXPECT_TRUE(lex_read_uint(s.data(), s.size(), 5, &v, &next));
    EXPECT_EQ(v, int64_t(1) << 40);  // capped
    EXPECT_TRUE(lex_read_ref(s.data(), s.size(), 26, &v, &next));
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(lex_read_ref(s.data(), s.size(), 32, &v, &next));
    int64_t g = -1;
    EXPECT_TRUE(lex_read_header(s.data(), s.size(), 32, &v, &g, &next));
    EXPECT_EQ(next, s.size());
}

}  // namespace

TEST(Lex, RealsAreTheNearestDoubleToTheTextWritten)
{
    const struct {
        const char* text;
        double value;
        size_t length;
    } cases[] = {
        {"0.75 ", 0.75, 4},     {"595.276]", 595.276, 7}, {"-841.89", -841.89, 7},
        {"+.1", 0.1, 3},        {"12.", 12.0, 3},         {"0.30000000000000004", 0.30000000000000004, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double d = 0;
        size_t next = 0;
        const size_t n = std::strlen(c.text);
        ASSERT_TRUE(lex_read_real(c.text, n, 0, &d, &next));
        EXPECT_EQ(d, c.value);
        EXPECT_EQ(next, c.length);
    }
    double d = 0;
    EXPECT_FALSE(lex_read_real("-.x", 3, 0, &d, nullptr));
}

// A number written as the point halfway between two doubles rounds to the
// even one; a non-zero digit however far past it rounds up.
TEST(Lex, RealsPastAHalfwayPointRoundUp)
{
    for (const halfway_numbers::Case& c : halfway_numbers::cases()) {
        SCOPED_TRACE(c.name);
        const std::string text = c.text + " ";
        double d = 0;
        size_t next = 0;
        ASSERT_TRUE(lex_read_real(text.data(), text.size(), 0, &d, &next));
        EXPECT_EQ(d, c.value);
        EXPECT_EQ(next, c.text.size());
    }
}

// A bounded list of digits and a scale, as a reader that drops the tail of
// a long number passes them.
TEST(Lex, ScaledDecimalValues)
{
    const struct {
        const char* digits;
        int scale;
        double value;
    } cases[] = {
        {"75", -2, 0.75},     {"595276", -3, 595.276}, {"", 5, 0.0},          {"000", 400, 0.0},
        {"1", 308, 1e308},    {"18", 307, HUGE_VAL},   {"1", -400, 0.0},      {"2", -324, 0.0},
        {"5", -324, 4.9406564584124654e-324},          {"0001", -3, 0.001},  {"1", 2000000000, HUGE_VAL},
        {"1", -2000000000, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.digits) + "e" + std::to_string(c.scale));
        EXPECT_EQ(lex_scaled_decimal_value(c.digits, std::strlen(c.digits), c.scale), c.value);
    }
    const std::string many(2000, '1');
    EXPECT_EQ(lex_scaled_decimal_value(many.data(), many.size(), -2000), 1.0 / 9);
}

namespace {

// A name is compared by what it reads as: "#" and two hexadecimal digits
// are one byte, a "#" without them is itself, "#00" is nothing (as the
// object model reads names).
TEST(Lex, NamesCompareAsTheirEscapesRead)
{
    const struct {
        const char* written;
        const char* key;
        bool fold;
        bool same;
    } cases[] = {
        {"/Resources", "/Resources", false, true},
        {"/Res#6furces", "/Resources", false, true},
        {"/Res#6Furces", "/Resources", false, true},
        {"/#52#65#73#6F#75#72#63#65#73", "/Resources", false, true},
        {"/Reso#00urces", "/Resources", false, true},
        {"/Res#6gurces", "/Resources", false, false},  // no hexadecimal pair: "#" itself
        {"/Res#6", "/Res", false, false},
        {"/Res#6furcesX", "/Resources", false, false},
        {"/Resource", "/Resources", false, false},
        {"/Re#73ource", "/Resources", false, false},
        {"/Par#65nt", "/Parent", false, true},
        {"/par#65NT", "/Parent", false, false},
        {"/par#65NT", "/Parent", true, true},
        {"/pa#52ENT", "/Parent", true, true},
        {"/#42", "/B", false, true},
        {"/#62", "/B", false, false},
    };
    for (const auto& c : cases) {
        const std::string w = c.written;
        EXPECT_EQ(lex_name_is(w.data(), w.size(), c.key, std::strlen(c.key), c.fold), c.same) << w << " " << c.key;
        EXPECT_EQ(lex_name_at((w + " 1").data(), w.size() + 2, 0, c.key, c.fold), c.same) << w << " " << c.key;
    }
    char out[8] = {};
    const std::string f = "/F#31#30";
    EXPECT_EQ(lex_name_decode(f.data(), f.size(), out, sizeof out), 4u);
    EXPECT_EQ(std::string(out, 4), "/F10");
    // A dictionary's key is found by what it reads as; its value follows
    // the key as written.
    const std::string d = "<< /T#79pe /Pag#65 /Res#6furces 5 0 R /Resourcesx 6 0 R >>";
    const size_t v = lex_dict_value(d.data(), d.size(), 0, "/Resources");
    ASSERT_NE(v, LEX_NONE);
    EXPECT_EQ(d.compare(v, 5, "5 0 R"), 0);
    const size_t t = lex_dict_value(d.data(), d.size(), 0, "/Type");
    ASSERT_NE(t, LEX_NONE);
    EXPECT_TRUE(lex_name_at(d.data(), d.size(), t, "/Page"));
}

// An "R" that ends no reference of two unsigned integers, or a keyword
// holding one, is told to a visitor that asks for it; real references are
// not.
TEST(Lex, LooseReferencesAreTold)
{
    struct Visitor {
        std::vector<int64_t> refs;
        int loose = 0;
        void name(size_t, size_t, int) {}
        void ref(const LexRef& r) { refs.push_back(r.number); }
        void loose_ref(size_t) { ++loose; }
    };
    const struct {
        const char* body;
        std::vector<int64_t> refs;
        int loose;
    } cases[] = {
        {"<< /A 7 0 R /B [1 2 R] >> endobj", {7, 1}, 0},
        {"<< /A 7 -1 R >> endobj", {}, 1},
        {"<< /A 7 0.0 R /B 7.5 0 R /C +7 0 R >> endobj", {}, 3},
        {"<< /A /N R /B [R] >> endobj", {}, 2},
        {"<< /A (7 -1 R) >> stream\n7 -1 R\nendstream endobj", {}, 0},
        // An "R" glued to a stray byte or to the generation is no keyword of
        // its own; keywords without an "R" are no reference.
        {"<< /A 7 0$R /B 7 0\xa0R /C 7 0R /D 7 0 R$ >> endobj", {}, 4},
        {"<< /A true /B null /C 7 0 R /Rotate 90 /D 0.5 >> endobj", {7}, 0},
    };
    for (const auto& c : cases) {
        Visitor v;
        const std::string s = c.body;
        lex_walk_object(s.data(), s.size(), 0, v);
        EXPECT_EQ(v.refs, c.refs) << s;
        EXPECT_EQ(v.loose, c.loose) << s;
    }
}

// A walk that follows the object's shape pairs each dictionary's keys with
// their values: anything but a name where a key belongs, or a key whose
// dictionary closes before its value, leaves the object out of shape.  A
// reference is one value; arrays hold values of any kind; a stream's
// /Length without a value is the one bare key allowed (the copy writes the
// data's length there).
struct ShapeVisitor {
    static constexpr bool kShape = true;
    void name(size_t, size_t, int) {}
    void ref(const LexRef&) {}
};

TEST(Lex, DictionaryKeysPairWithTheirValues)
{
    const struct {
        const char* body;
        bool unpaired;
    } cases[] = {
        {"<< /A 7 0 R /B [1 0 R 2 (s) <0A> /N true] /C << /D 3 0 R >> /E -1.5 /F null >> endobj", false},
        {"<< /A 7 /B 7 0 R /C 0 >> endobj", false},
        {"[1 0 R 2 /N (s) << /A 1 >> [3]] endobj", false},
        {"<< /Length >>\nstream\nxx\nendstream endobj", false},
        {"<< /Type /Page /Parent 2 0 >> endobj", true},                 // a reference that lost its R
        {"<< /Parent 2 0 /Contents 9 0 R >> endobj", true},             // the same, a key after it
        {"<< /Contents 9 R >> endobj", true},                           // one that lost its generation
        {"<< /Type /Page << /Font 3 0 R >> /Contents 9 0 R >> endobj", true},  // a dictionary as key
        {"<< /A 1 [2] >> endobj", true},                                // an array as key
        {"<< /A 1 (s) >> endobj", true},                                // a string as key
        {"<< /A 1 <0A> >> endobj", true},                               // a hex string as key
        {"<< /A 1 true >> endobj", true},                               // a keyword as key
        {"<< /A 1 2.5 >> endobj", true},                                // a real as key
        {"<< /Subtype /Type1 /Helvetica >> endobj", true},              // a key that lost its name
        {"<< /A 1 /B >> endobj", true},                                 // a key without a value
        {"<< /A [<< /B 1 /C >>] >> endobj", true},                      // the same, nested in an array
        {"<< /A << /B << /C 1 0 >> >> >> endobj", true},                // nested three deep
        {"<< /Length 5 /Filter >>\nstream\nxx\nendstream endobj", true},  // only /Length may be bare
        {"<< /Length >> endobj", true},                                 // and only before a stream
    };
    for (const auto& c : cases) {
        ShapeVisitor v;
        const std::string s = c.body;
        const LexWalk r = lex_walk_object(s.data(), s.size(), 0, v);
        EXPECT_EQ(r.unpaired, c.unpaired) << s;
        EXPECT_EQ(lex_walk_out_of_shape(r), c.unpaired) << s;
    }
}

}  // namespace
