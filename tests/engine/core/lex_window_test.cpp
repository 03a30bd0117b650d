// Searches of stream data read in windows (where the data stops, whether it
// holds another object's text): at every position of a token across a
// window's edge they give the answer of the search over the whole file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/lex.h"

namespace {

struct Stop {
    int64_t at;  // -1: no stop
    bool cut;
    bool operator==(const Stop&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Stop& s) { return o << s.at << (s.cut ? " cut" : ""); }

Stop whole(const std::string& file, size_t from)
{
    bool cut = false;
    const size_t at = lex_find_stream_stop(file.data(), file.size(), from, true, &cut);
    return {at == file.size() && !cut ? -1 : static_cast<int64_t>(at), cut};
}

// Reads `file` as the windowed searches read a file.
auto reader(const std::string& file)
{
    return [&file](int64_t at, char* b, size_t n) {
        const size_t k = std::min(n, file.size() - static_cast<size_t>(at));
        std::memcpy(b, file.data() + at, k);
        return k;
    };
}

Stop windowed(const std::string& file, size_t from, size_t window)
{
    auto read = reader(file);
    bool cut = true;
    const int64_t at =
        lex_find_stream_stop_in(read, static_cast<int64_t>(from), static_cast<int64_t>(file.size()), &cut, window);
    return {at, cut};
}

// Bytes that hold no token the search looks at.
std::string filler(size_t n)
{
    static const std::string kPattern = "q Q 0.5 w\n";
    std::string s;
    s.reserve(n + kPattern.size());
    while (s.size() < n) s += kPattern;
    s.resize(n);
    return s;
}

const std::string kLongWhite(40, ' ');
const std::string kLongDigits = "00000000000000000000000012";

// Each token of the table stands in the data after `lead`, preceded by
// filler of every length (and a space), so that it crosses every edge of the
// windows; `stop` is the text at the whole search's answer.
struct Case {
    const char* name;
    std::string lead, token, tail;
    const char* stop;  // "" for no stop
    bool cut;
};

const Case kCases[] = {
    {"endstream", "", "endstream", "\nendobj\n", "endstream\nendobj", false},
    {"endstream at the end of the file", "", "endstream", "", "endstream", false},
    {"endstream run into a letter", "", "endstreamed", " (Tail) Tj\nendstream\n", "endstream\n", false},
    {"header", "", "12 0 obj", "\n<< >>\nstream\nx\nendstream\n", "12 0 obj", true},
    {"header run into a letter", "", "12 0 objX", "\n<< >>\nstream\nx\nendstream\n", "endstream\n", false},
    {"header at the end of the file", "", "12 0 obj", "", "12 0 obj", true},
    {"header cut at the end of the file", "", "12 0 ob", "", "", false},
    {"header with white space and comments", "", "12\r\n\t0 % c 5 0 obj\n obj", "<<>>stream", "12\r\n", true},
    {"header with long white space", "", "12" + kLongWhite + "0" + kLongWhite + "obj", " stream", "12 ", true},
    {"header with long white space run into a letter", "", "12" + kLongWhite + "0" + kLongWhite + "objs",
     " stream endstream", "endstream", false},
    {"header with a long comment", "", "7 % c 5 0 obj" + std::string(40, 'c') + "\r0 obj", "<<>>stream", "7 % ", true},
    {"header with long digits", "", kLongDigits + " " + kLongDigits + " obj", "\nstream", "0000", true},
    {"header with long digits run into a letter", "", kLongDigits + "x 0 obj", " 1 0 obj\nstream", "1 0 obj", true},
    {"header one number on", "", "12 0 5 obj", " stream", "0 5 obj", true},
    {"xref", "", "xref", "\n0 1\n0000000000 65535 f \ntrailer\n<< >>\n", "xref", true},
    {"xref run into a letter", "", "xrefs", " endstream", "endstream", false},
    {"trailer", "", "trailer", "\n<< /Size 3 >>\n", "trailer", true},
    {"trailer run into a digit", "", "trailer2", " endstream", "endstream", false},
    {"startxref", "", "startxref", "\n123\n%%EOF\n", "startxref", true},
    {"startxref run into a letter", "", "startxrefs", " endstream", "endstream", false},
    {"keyword inside a token", "", "Qxref", " trailer", "trailer", true},
    {"stream after a header", "5 0 obj ", "stream", "\nx", "5 0 obj", true},
    {"stream run into its data after a header", "5 0 obj ", "streamXY", "\nendstream", "5 0 obj", true},
    {"stream inside a token after a header", "5 0 obj ", "xstream", " endstream", "endstream", false},
    {"endstream after a header", "5 0 obj ", "endstream", "\n", "endstream", false},
    {"endstream run into a letter after a header", "5 0 obj ", "endstreamed", " stream\n", "5 0 obj", true},
    {"endstream run into a letter, then none", "5 0 obj ", "endstreamed", "", "5 0 obj", true},
};

std::string make(const Case& c, size_t fill)
{
    return "stream\n" + c.lead + filler(fill) + " " + c.token + c.tail;
}

constexpr size_t kFrom = 7;  // past "stream\n"

// The whole search gives what each case says (so that the comparisons below
// compare answers that matter).
TEST(LexWindow, CasesSayWhatTheWholeSearchFinds)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string file = make(c, 3);
        const Stop w = whole(file, kFrom);
        EXPECT_EQ(w.cut, c.cut);
        if (*c.stop == 0) {
            EXPECT_EQ(w.at, -1);
        } else {
            ASSERT_GE(w.at, 0);
            EXPECT_EQ(file.substr(static_cast<size_t>(w.at), std::strlen(c.stop)), c.stop);
        }
    }
}

// Small windows: every token at every position across several edges, from
// several starts.
TEST(LexWindow, SmallWindowsGiveTheWholeAnswerAcrossEveryEdge)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (size_t window : {LEX_STREAM_WINDOW_MIN, size_t{17}, size_t{23}, size_t{64}}) {
            for (size_t fill = 0; fill < 3 * window; ++fill) {
                const std::string file = make(c, fill);
                for (size_t from = 0; from <= kFrom + 2; ++from) {
                    ASSERT_EQ(windowed(file, from, window), whole(file, from))
                        << "window " << window << " fill " << fill << " from " << from;
                }
            }
        }
    }
}

// The real window: the token ends on (and around) the last byte of the
// first and second windows.
TEST(LexWindow, FullWindowGivesTheWholeAnswerAtItsEdges)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The first window holds the byte before the data and 64 KiB - 1
        // bytes of it; the second starts on the first's last byte.
        for (size_t edge : {LEX_STREAM_WINDOW - 1, 2 * LEX_STREAM_WINDOW - 2}) {
            const size_t end = kFrom - 1 + edge;  // the first byte past the window
            for (size_t back = 0; back < c.token.size() + 24; ++back) {
                // The token starts up to 12 bytes past the window's end and
                // ends up to 12 bytes before it.
                const size_t start = end + 12 - back;
                const std::string file = make(c, start - kFrom - c.lead.size() - 1);
                ASSERT_EQ(file.compare(start, c.token.size(), c.token), 0);
                EXPECT_EQ(windowed(file, kFrom, LEX_STREAM_WINDOW), whole(file, kFrom))
                    << "token at " << start << ", window edge at " << end;
            }
        }
    }
}

// A content stream of the kind that showed the fault: its /Length is wrong,
// and "endstreamed" inside its data ends its first nine letters on the last
// byte of the first window; the data goes on to a later "endstream".
TEST(LexWindow, DataRunIntoAWordAtTheWindowsEdgeGoesOn)
{
    const std::string head = "1 0 obj\n<< /Length 5 >>\nstream\nBT /F1 12 Tf (Head) Tj ET\n% ";
    const size_t data = head.find("stream\n") + 7;
    std::string file = head;
    const size_t last = data - 1 + LEX_STREAM_WINDOW - 1;  // the first window's last byte
    file += filler(last - 8 - file.size() - 1) + " endstreamed\nBT (Tail) Tj ET\nendstream\nendobj\n";
    ASSERT_EQ(file.find("endstreamed"), last - 8);
    const Stop w = windowed(file, data, LEX_STREAM_WINDOW);
    EXPECT_FALSE(w.cut);
    EXPECT_EQ(w.at, static_cast<int64_t>(file.find("endstream\nendobj")));
    EXPECT_EQ(w, whole(file, data));
}

}  // namespace

// The check for another object's text in stream data whose end was
// searched for, read in windows: at every position of a line across a
// window's edge, and for every end of the data around it, it gives the
// answer of the check over the whole file.
namespace {

bool text_whole(const std::string& file, size_t from, size_t to)
{
    return lex_data_holds_object_text(file.data(), file.size(), from, to);
}

bool text_windowed(const std::string& file, size_t from, size_t to, size_t window)
{
    return lex_data_holds_object_text_in(reader(file), static_cast<int64_t>(from), static_cast<int64_t>(to),
                                         static_cast<int64_t>(file.size()), window);
}

// A line after an end of line; `holds`: whether it begins an object's text.
struct Line {
    const char* name;
    std::string text;
    bool holds;
};

const Line kLines[] = {
    {"endobj", "endobj\nq\n", true},
    {"endobj at the end of the file", "endobj", true},
    {"endobj run into a letter", "endobjX\nq\n", false},
    {"endobj run into a letter at the end of the file", "endobjs", false},
    {"endobj cut at the end of the file", "endob", false},
    {"endobj after spaces and tabs", " \t endobj ", true},
    {"endobj after long spaces", std::string(300, ' ') + "endobj\n", true},
    {"header", "12 0 obj\n<< >>\n", true},
    {"header at the end of the file", "12 0 obj", true},
    {"header cut at the end of the file", "12 0 ob", false},
    {"header run into a letter", "12 0 objX\n", false},
    {"header with long white space and a comment", "12" + kLongWhite + "0 % c 5\r" + kLongWhite + "obj\n", true},
    {"header with long digits", kLongDigits + " " + kLongDigits + " obj ", true},
    {"header after long tabs", std::string(100, '\t') + "3 0 obj", true},
    {"reference", "12 0 R\n", false},
    {"endstream", "endstream\n", false},
    {"other text", "BT (endobj) Tj ET\n", false},
};

// The data: "stream", filler of `fill` bytes, and the line after an end of
// line (a CR, an LF or both).
std::string text_file(const Line& l, size_t fill, const char* eol = "\n")
{
    return "stream\n" + filler(fill) + eol + l.text;
}

// Ends of the data around the line: before and on its end of line, before,
// on and after the first byte of its text, and the end of the file.
std::vector<size_t> data_ends(const std::string& file, size_t eol, size_t text)
{
    std::vector<size_t> ends = {eol, eol + 1, text, text + 1, file.size()};
    if (text > 0) ends.push_back(text - 1);
    ends.erase(std::remove_if(ends.begin(), ends.end(), [&](size_t e) { return e > file.size(); }), ends.end());
    return ends;
}

size_t text_start(const std::string& file, size_t eol)
{
    size_t t = eol + 1;
    while (t < file.size() && (file[t] == ' ' || file[t] == '\t' || file[t] == '\n')) ++t;
    return t;
}

TEST(LexObjectTextWindow, LinesSayWhatTheWholeCheckFinds)
{
    for (const Line& l : kLines) {
        SCOPED_TRACE(l.name);
        for (const char* eol : {"\n", "\r", "\r\n"}) {
            const std::string file = text_file(l, 12, eol);
            const size_t at = 7 + 12 + std::strlen(eol) - 1;  // the last byte of the end of line
            EXPECT_EQ(text_whole(file, kFrom, file.size()), l.holds);
            // A line whose text begins at or past the data's end is not the data's.
            EXPECT_FALSE(text_whole(file, kFrom, text_start(file, at)));
            // A line whose end of line lies before `from` is not looked at.
            EXPECT_FALSE(text_whole(file, at + 1, file.size()));
        }
    }
}

TEST(LexObjectTextWindow, SmallWindowsGiveTheWholeAnswerAcrossEveryEdge)
{
    for (const Line& l : kLines) {
        SCOPED_TRACE(l.name);
        for (size_t window : {LEX_STREAM_WINDOW_MIN, size_t{17}, size_t{29}, size_t{64}}) {
            for (size_t fill = 0; fill < 3 * window; ++fill) {
                const std::string file = text_file(l, fill);
                const size_t eol = 7 + fill;
                for (size_t to : data_ends(file, eol, text_start(file, eol))) {
                    for (size_t from : {size_t{6}, kFrom, eol / 2}) {
                        ASSERT_EQ(text_windowed(file, from, to, window), text_whole(file, from, to))
                            << "window " << window << " fill " << fill << " from " << from << " to " << to;
                    }
                }
            }
        }
    }
}

// The real window, from the end of line before the data as the document
// class reads it: the line's end of line and text around the last byte of
// the first and second windows.
TEST(LexObjectTextWindow, FullWindowGivesTheWholeAnswerAtItsEdges)
{
    constexpr size_t from = kFrom - 1;
    for (const Line& l : kLines) {
        SCOPED_TRACE(l.name);
        for (size_t edge : {from + LEX_STREAM_WINDOW, from + 2 * LEX_STREAM_WINDOW}) {
            for (size_t eol = edge - 12; eol < edge + 4; ++eol) {
                const std::string file = text_file(l, eol - kFrom);
                ASSERT_EQ(file[eol], '\n');
                for (size_t to : data_ends(file, eol, text_start(file, eol))) {
                    EXPECT_EQ(text_windowed(file, from, to, LEX_STREAM_WINDOW), text_whole(file, from, to))
                        << "end of line at " << eol << ", window edge at " << edge << ", data end " << to;
                }
            }
        }
    }
}

}  // namespace
