// Object model: strings, dictionaries, the lexer's tokens and the parser's
// objects.
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <string>

#include "engine/filelayer/array.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/lexer.h"
#include "engine/filelayer/parser.h"
#include "engine/filelayer/stream.h"
#include "engine/filelayer/xref.h"
#include "engine/filelayer/fl_support.h"
#include "support/halfway_numbers.h"

using fl_test::MemFile;

namespace {

// A parser over the bytes (no cross-reference).
struct TextParser {
    explicit TextParser(const std::string& text) : file(text) {
        Object none;
        parser = std::make_unique<Parser>(nullptr, new Lexer(nullptr, new FileStream(file.get(), 0, false, 0, &none)));
    }
    MemFile file;
    std::unique_ptr<Parser> parser;
};

std::string str_of(const Object& o) { return std::string(o.getString()->getCString(), o.getString()->getLength()); }

}  // namespace

TEST(GString, KeepsNulBytesAndComparesBytewise) {
    GString s("a\0b", 3);
    EXPECT_EQ(s.getLength(), 3);
    EXPECT_EQ(s.getChar(1), '\0');
    GString* c = s.copy();
    c->append('\0');
    EXPECT_EQ(c->getLength(), 4);
    EXPECT_LT(s.cmp(c), 0);
    EXPECT_EQ(s.cmp(&s), 0);
    delete c;
}

TEST(Dict, KeepsInsertionOrderAndARepeatedKeyReplacesInPlace) {
    Dict d(nullptr);
    const char* keys[] = {"Z", "A", "M", "A"};
    for (int i = 0; i < 4; ++i) {
        Object v;
        v.initInt(i);
        d.add(keys[i], &v);
    }
    ASSERT_EQ(d.getLength(), 3);
    EXPECT_STREQ(d.getKey(0), "Z");
    EXPECT_STREQ(d.getKey(1), "A");
    EXPECT_STREQ(d.getKey(2), "M");
    Object v;
    EXPECT_EQ(d.lookup("A", &v)->getInt(), 3);
    EXPECT_TRUE(d.lookup("missing", &v)->isNull());
}

TEST(Dict, LargeDictionaryStillFindsAndReplaces) {
    Dict d(nullptr);
    for (int i = 0; i < 100; ++i) {
        Object v;
        v.initInt(i);
        d.add(("K" + std::to_string(i)).c_str(), &v);
    }
    Object v;
    v.initInt(-1);
    d.add("K5", &v);
    EXPECT_EQ(d.getLength(), 100);
    Object r;
    EXPECT_EQ(d.lookup("K5", &r)->getInt(), -1);
    EXPECT_EQ(d.lookup("K99", &r)->getInt(), 99);
    EXPECT_STREQ(d.getKey(5), "K5");
}

TEST(Object, CopySharesContainersAndFreesOnce) {
    Object a;
    a.initArray(nullptr);
    Object e;
    e.initName("N");
    a.arrayAdd(&e);
    EXPECT_TRUE(e.isNone());
    Object b;
    a.copy(&b);
    EXPECT_EQ(a.getArray(), b.getArray());
    a.free();
    Object r;
    EXPECT_TRUE(b.arrayGet(0, &r)->isName("N"));
    EXPECT_TRUE(b.arrayGet(1, &r)->isNull());
}

struct LexCase {
    const char* text;
    ObjType type;
    const char* value;  // string / name / command bytes, or number text
};

TEST(Lexer, TokensTable) {
    const LexCase cases[] = {
        {"42", objInt, "42"},
        {"-17", objInt, "-17"},
        {"+5", objInt, "5"},
        {"3.25", objReal, "3.25"},
        {"-.5", objReal, "-0.5"},
        {"4294967296", objReal, "4294967296"},  // does not fit an int
        {"2147483647", objInt, "2147483647"},
        {"(a(b)c)", objString, "a(b)c"},
        {"(\\n\\t\\(\\)\\\\)", objString, "\n\t()\\"},
        {"(\\101\\0612)", objString, "A12"},
        {"(ab\\\ncd)", objString, "abcd"},  // line continuation
        {"(ab\\\r\ncd)", objString, "abcd"},
        {"(a\r\nb)", objString, "a\nb"},  // end of line becomes LF
        {"(a\rb)", objString, "a\nb"},
        {"(\\q)", objString, "q"},
        {"<48 65 6c6C6f>", objString, "Hello"},
        {"<414>", objString, "A@"},  // odd digit padded with 0
        {"<>", objString, ""},
        {"/Name", objName, "Name"},
        {"/A#20B", objName, "A B"},
        {"/A#2", objName, "A#2"},
        {"/", objName, ""},
        {"true", objBool, "1"},
        {"false", objBool, "0"},
        {"null", objNull, ""},
        {"obj", objCmd, "obj"},
        {"<<", objCmd, "<<"},
        {"]", objCmd, "]"},
        {"% comment\n 7", objInt, "7"},
        {"<4G>", objError, ""},
        {")", objError, ""},
        {"", objEOF, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MemFile f(c.text);
        Object none;
        Lexer lexer(nullptr, new FileStream(f.get(), 0, false, 0, &none));
        Object o;
        lexer.getObj(&o);
        ASSERT_EQ(o.getType(), c.type) << o.getTypeName();
        switch (c.type) {
        case objInt: EXPECT_EQ(std::to_string(o.getInt()), c.value); break;
        case objReal: EXPECT_DOUBLE_EQ(o.getReal(), std::stod(c.value)); break;
        case objString: EXPECT_EQ(str_of(o), std::string(c.value, std::strlen(c.value))); break;
        case objName: EXPECT_STREQ(o.getName(), c.value); break;
        case objCmd: EXPECT_STREQ(o.getCmd(), c.value); break;
        case objBool: EXPECT_EQ(o.getBool(), c.value[0] == '1'); break;
        default: break;
        }
    }
}

TEST(Lexer, RealsAreTheNearestDoubleToTheTextWritten) {
    // Summing fraction digits drifts by an ulp or more; the value must be the
    // one a correctly rounding conversion gives.
    const std::string long_fraction = "0." + std::string(900, '3');
    const std::string long_integer = std::string(400, '9') + ".5";
    const struct {
        std::string text;
        double value;
    } cases[] = {
        {"0.75", 0.75},
        {"595.276", 595.276},
        {"841.89", 841.89},
        {"-0.333", -0.333},
        {"0.1", 0.1},
        {"-.125", -0.125},
        {"7.", 7.0},
        {"12345.6789", 12345.6789},
        {"0.30000000000000004", 0.30000000000000004},
        {long_fraction, 1.0 / 3.0},
        {long_integer, HUGE_VAL},
        {"0." + std::string(400, '0') + "1", 0.0},
        {"+.5", 0.5},
        {"00.5", 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        MemFile f(c.text + " ");
        Object none;
        Lexer lexer(nullptr, new FileStream(f.get(), 0, false, 0, &none));
        Object o;
        lexer.getObj(&o);
        ASSERT_EQ(o.getType(), objReal) << o.getTypeName();
        EXPECT_EQ(o.getReal(), c.value);
    }
}

// Only the first digits of a long number are kept: a number written as the
// point halfway between two doubles rounds to the even one, and a non-zero
// digit however far past the kept digits rounds it up.
TEST(Lexer, RealsPastAHalfwayPointRoundUp) {
    for (const halfway_numbers::Case& c : halfway_numbers::cases()) {
        SCOPED_TRACE(c.name);
        MemFile f(c.text + " /Next");
        Object none;
        Lexer lexer(nullptr, new FileStream(f.get(), 0, false, 0, &none));
        Object o;
        lexer.getObj(&o);
        ASSERT_EQ(o.getType(), objReal) << o.getTypeName();
        EXPECT_EQ(o.getReal(), c.value);
        // The whole token was read.
        Object next;
        lexer.getObj(&next);
        EXPECT_TRUE(next.isName("Next"));
    }
}

// An integer too large for the integer kind is read as a real that keeps
// the mark of having been written without a point (a copy writes it back
// as the integer it was); a real written with its point does not.  The mark
// survives copies and moves.
TEST(Lexer, RealsWrittenWithoutAPointAreMarked) {
    const struct {
        const char* text;
        bool whole;
    } cases[] = {
        {"3000000000", true}, {"-3000000000", true}, {"2147483648", true}, {"3000000000.", false},
        {"2.", false},         {".0", false},          {"-0.", false},        {"1e5x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MemFile f(std::string(c.text) + " ");
        Object none;
        Lexer lexer(nullptr, new FileStream(f.get(), 0, false, 0, &none));
        Object o;
        lexer.getObj(&o);
        if (!o.isReal()) {
            EXPECT_FALSE(o.isRealWrittenWhole());
            continue;
        }
        EXPECT_EQ(o.isRealWrittenWhole(), c.whole);
        Object copied;
        o.copy(&copied);
        EXPECT_EQ(copied.isRealWrittenWhole(), c.whole);
        Object moved(std::move(copied));
        EXPECT_EQ(moved.isRealWrittenWhole(), c.whole);
    }
    Object plain;
    plain.initReal(2.0);
    EXPECT_FALSE(plain.isRealWrittenWhole());
    Object small;
    small.initInt(7);
    EXPECT_FALSE(small.isRealWrittenWhole());
}

// A token that begins like a number but is none runs to the next white
// space or delimiter and is one command holding its text: never a number
// made up from its first characters, nor a number followed by another
// token (before, ".x" read as 0 and "x", "4.0.0" as 4 and 0, "--400" as
// -400, "-" and "-." as 0).  The token after it reads as written.
TEST(Lexer, TokensThatBeginLikeNumbersButAreNoneAreOneCommand) {
    const char* const malformed[] = {".x", "4.0.0", "--400", "-", "+", ".", "-.", "+.", "--", "1e5", "0x1F", "1.2.3",
                                     "5..", "1-2", "+-5", "0R", "12#", "7.5f"};
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        MemFile f(std::string(text) + "/o 7");
        Object none;
        Lexer lexer(nullptr, new FileStream(f.get(), 0, false, 0, &none));
        Object o;
        lexer.getObj(&o);
        ASSERT_TRUE(o.isCmd()) << o.getTypeName();
        EXPECT_STREQ(o.getCmd(), text);
        EXPECT_TRUE(Lexer::isMalformedNumber(o));
        EXPECT_TRUE(lexer.getObj(&o)->isName("o"));
        ASSERT_TRUE(lexer.getObj(&o)->isInt());
        EXPECT_EQ(o.getInt(), 7);
    }
    // Numbers as written by producers, each one token ended by a delimiter.
    const struct {
        const char* text;
        double value;
    } numbers[] = {{"5.", 5}, {"-5.", -5}, {"+5", 5}, {"-0", 0}, {".5", 0.5}, {"+0.0", 0}, {"-.25", -0.25}};
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.text);
        MemFile f(std::string(n.text) + "]");
        Object none;
        Lexer lexer(nullptr, new FileStream(f.get(), 0, false, 0, &none));
        Object o;
        lexer.getObj(&o);
        ASSERT_TRUE(o.isNum()) << o.getTypeName();
        EXPECT_EQ(o.getNum(), n.value);
        EXPECT_FALSE(Lexer::isMalformedNumber(o));
        EXPECT_TRUE(lexer.getObj(&o)->isCmd("]"));
    }
    Object keyword;
    keyword.initCmd("obj");
    EXPECT_FALSE(Lexer::isMalformedNumber(keyword));
}

// In an array a token that does not read fills one place, as readers keep
// it: the glyph names of a /Differences after ".x" keep their codes.
TEST(Parser, TokenThatDoesNotReadIsOneElementOfAnArray) {
    TextParser p("[ 96 /grave .x /o 4.0.0 --400 } ]");
    Object o;
    p.parser->getObj(&o);
    ASSERT_TRUE(o.isArray());
    ASSERT_EQ(o.arrayGetLength(), 7);
    Object e;
    EXPECT_EQ(o.arrayGetNF(0, &e)->getInt(), 96);
    EXPECT_TRUE(o.arrayGetNF(1, &e)->isName("grave"));
    EXPECT_TRUE(o.arrayGetNF(2, &e)->isCmd(".x"));
    EXPECT_TRUE(o.arrayGetNF(3, &e)->isName("o"));
    EXPECT_TRUE(o.arrayGetNF(4, &e)->isCmd("4.0.0"));
    EXPECT_TRUE(o.arrayGetNF(5, &e)->isCmd("--400"));
    EXPECT_TRUE(o.arrayGetNF(6, &e)->isCmd("}"));
}

TEST(Lexer, OctalEscapeMayHoldANulByte) {
    MemFile f("(a\\000b)");
    Object none;
    Lexer lexer(nullptr, new FileStream(f.get(), 0, false, 0, &none));
    Object o;
    lexer.getObj(&o);
    EXPECT_EQ(str_of(o), std::string("a\0b", 3));
}

TEST(Parser, ArraysDictionariesAndReferences) {
    TextParser p("[1 2 R 3 /N (s) << /K [4 5 0 R] /Empty null >> 6]");
    Object o;
    p.parser->getObj(&o);
    ASSERT_TRUE(o.isArray());
    ASSERT_EQ(o.arrayGetLength(), 6);
    Object e;
    o.arrayGetNF(0, &e);
    ASSERT_TRUE(e.isRef());
    EXPECT_EQ(e.getRefNum(), 1);
    EXPECT_EQ(e.getRefGen(), 2);
    EXPECT_EQ(o.arrayGetNF(1, &e)->getInt(), 3);
    EXPECT_TRUE(o.arrayGetNF(2, &e)->isName("N"));
    EXPECT_TRUE(o.arrayGetNF(3, &e)->isString());
    o.arrayGetNF(4, &e);
    ASSERT_TRUE(e.isDict());
    Object k;
    e.dictLookupNF("K", &k);
    ASSERT_TRUE(k.isArray());
    Object r;
    EXPECT_TRUE(k.arrayGetNF(1, &r)->isRef());
    EXPECT_EQ(o.arrayGetNF(5, &e)->getInt(), 6);
}

TEST(Parser, DictionarySkipsNonNameKeysAndEndsAtTheEndOfData) {
    TextParser p("<< 5 /A 1 (x) /B 2 /C");
    Object o;
    p.parser->getObj(&o);
    ASSERT_TRUE(o.isDict());
    Object v;
    EXPECT_EQ(o.dictLookup("A", &v)->getInt(), 1);
    EXPECT_EQ(o.dictLookup("B", &v)->getInt(), 2);
    EXPECT_TRUE(o.dictLookup("C", &v)->isNull());
}

// A key whose value is missing before ">>" is dropped and the dictionary
// ends there, not after the next ">>" of the bytes that follow.
TEST(Parser, KeyWithoutValueBeforeTheCloseEndsTheDictionary) {
    TextParser p("<< /Type /Page /Lost >> endobj 7 0 obj << /Type /Font /Kids [1 0 R] >>");
    Object o, v, after;
    ASSERT_TRUE(p.parser->getObj(&o, 0, nullptr, 0, 3, 0)->isDict());
    EXPECT_EQ(o.dictGetLength(), 1);
    EXPECT_TRUE(o.dictLookup("Type", &v)->isName("Page"));
    EXPECT_TRUE(p.parser->getObj(&after)->isCmd("endobj"));
}

// A dictionary or array of an indirect object still open at "endobj" ends
// there as an error object: what a damaged object gives does not depend on
// the bytes after it (the next objects, or an update appended to the file),
// and the "endobj" is left for the caller.
TEST(Parser, ContainersStillOpenAtEndobjAreErrorsWhateverFollows) {
    const char* const tails[] = {
        "",
        "] >>\nstream\nabc\nendstream\n",
        "6 0 obj << /Type /Pages /Kids [3 0 R] >> endobj\n",
        "( ] >> [ << /Contents 9 0 R >>\n",
        "7 0 obj << /Length 3 >> stream\n]>>\nendstream endobj\n",
    };
    const std::string objects[] = {
        "<< /Type /Page /Contents [5 0 R 6 0 R\nendobj\n",
        "<< /Type /Page /Contents [5 0 R 6 0 R] /Resources << /Font 7 0 R\nendobj\n",
        "<< /Type /Page /Contents [5 0 R 6 0 R] /Annots\nendobj\n",
        "[1 2 << /A [3\nendobj\n",
        std::string(200, '[') + "\nendobj\n",
    };
    for (const std::string& object : objects) {
        for (const char* tail : tails) {
            SCOPED_TRACE(object + tail);
            TextParser p(object + tail);
            Object o, after;
            EXPECT_TRUE(p.parser->getObj(&o, 0, nullptr, 0, 3, 0)->isError());
            EXPECT_TRUE(p.parser->getObj(&after, 0, nullptr, 0, 3, 0)->isCmd("endobj"));
        }
    }
    // Text of no indirect object (a trailer) is read to its close as before.
    TextParser trailer("<< /Size 6 /ID [<01> <02>\nendobj\n] /Root 1 0 R >>");
    Object t, v;
    ASSERT_TRUE(trailer.parser->getObj(&t)->isDict());
    EXPECT_EQ(t.dictLookup("Size", &v)->getInt(), 6);
    EXPECT_TRUE(t.dictLookupNF("Root", &v)->isRef());
}

TEST(Parser, DeepNestingIsCutToNull) {
    std::string text(5000, '[');
    text += std::string(5000, ']');
    TextParser p(text);
    Object o;
    p.parser->getObj(&o);
    ASSERT_TRUE(o.isArray());
    // Walk down: the nesting stops at the parser's limit.
    int depth = 0;
    Object cur;
    o.copy(&cur);
    while (cur.isArray() && cur.arrayGetLength() > 0) {
        Object next;
        cur.arrayGetNF(0, &next);
        cur = std::move(next);
        ++depth;
    }
    EXPECT_LE(depth, Parser::kMaxNesting + 1);
}

// No /Length, or one that is null or of another kind, is no length: the
// data ends at "endstream", as with a length that is wrong.
TEST(Parser, StreamWithoutAUsableLengthEndsAtEndstream) {
    for (const char* length : {"", "/Length null", "/Length /N", "/Length (3)", "/Length -3", "/Length [3]"}) {
        SCOPED_TRACE(length);
        TextParser p(std::string("<< /Type /X ") + length + " >>\nstream\nabc\nendstream\n");
        Object o;
        p.parser->getObj(&o);
        ASSERT_TRUE(o.isStream());
        EXPECT_EQ(fl_test::read_all(o.getStream()).substr(0, 3), "abc");
    }
}
