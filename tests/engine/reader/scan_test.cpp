// Raw-text scanners: windowed scanners over an in-memory "file" and text
// scanners over NUL-terminated texts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/reader_fields.h"
#include "engine/reader/scan.h"

namespace {

// A document whose read, seek and tell callbacks work on a byte string.
struct MemSource {
    std::string bytes;
    size_t pos = 0;
};

size_t mem_read(DocContext* ctx, void* out, size_t n) {
    auto* m = static_cast<MemSource*>(ctx->opaque);
    size_t k = std::min(n, m->bytes.size() - std::min(m->pos, m->bytes.size()));
    std::memcpy(out, m->bytes.data() + m->pos, k);
    m->pos += k;
    return k;
}

int mem_seek(DocContext* ctx, int64_t off, int whence) {
    auto* m = static_cast<MemSource*>(ctx->opaque);
    int64_t base = whence == 2 ? static_cast<int64_t>(m->bytes.size()) : whence == 1 ? static_cast<int64_t>(m->pos) : 0;
    if (base + off < 0) return 0;
    m->pos = static_cast<size_t>(base + off);
    return 1;
}

int64_t mem_tell(DocContext* ctx) { return static_cast<int64_t>(static_cast<MemSource*>(ctx->opaque)->pos); }

struct DocDeleter {
    void operator()(DocContext* c) const { doc_delete(c); }
};

class Windowed : public ::testing::Test {
protected:
    MemSource src;
    std::unique_ptr<DocContext, DocDeleter> doc{doc_new_default()};
    ScanWindow w{};

    void SetUp() override {
        ASSERT_TRUE(doc);
        doc->opaque = &src;
        doc->read = mem_read;
        doc->seek = mem_seek;
        doc->tell = mem_tell;
    }
    void TearDown() override { scan_window_free(doc.get(), &w); }

    // Puts text in the file and fills a window of the given capacity from
    // its start.
    void open(const std::string& text, int32_t capacity = 4096) {
        src.bytes = text;
        src.pos = 0;
        scan_window_free(doc.get(), &w);
        ASSERT_EQ(scan_window_init(doc.get(), &w, capacity), 1);
        scan_window_fill(doc.get(), &w, capacity);
    }
    char at() const { return w.buf[w.cursor]; }
};

TEST_F(Windowed, NumbersAsTheScannerReadsThem) {
    struct Case {
        const char* text;
        std::vector<int64_t> numbers;  // successive obj_read_number results
        char after;                    // character under the cursor after them
    };
    const std::vector<Case> cases = {
        {"12 0 R 7 0 R", {12, 0, 7}, ' '},  // the third read scans past the R
        {"-5 ", {5}, ' '},
        {"3.75x", {3}, 'x'},               // cursor after the run of digits and '.'
        {"[0 0 612.5 792]", {0, 0, 612, 792}, ']'},
        {"  \r\n\t007", {7}, 0},
        {"abc", {0}, 0},                   // the file ends first
        {"99999999999999999999999 ", {999999999999999999LL}, ' '},  // capped
    };
    for (const auto& c : cases) {
        open(c.text);
        for (int64_t expect : c.numbers) EXPECT_EQ(obj_read_number(doc.get(), &w), expect) << c.text;
        EXPECT_EQ(at(), c.after) << c.text;
    }
}

TEST_F(Windowed, SplitNumberOfRunTogetherSubsectionHeader) {
    open("1 250000000015 00000 n \r\n");
    EXPECT_EQ(obj_read_number(doc.get(), &w), 1);
    EXPECT_EQ(obj_read_split_number(doc.get(), &w), 25);
    EXPECT_EQ(obj_read_number(doc.get(), &w), 15);
    EXPECT_EQ(obj_read_number(doc.get(), &w), 0);

    struct Case {
        const char* text;
        int64_t split;
        int64_t next;
    };
    const std::vector<Case> cases = {
        {"3\r\n0000000015 00000 n", 3, 15},     // an ordinary header: nothing to split
        {"0000000015 00000 n", 15, 0},           // exactly 10 digits stay whole
        {"70000000015 0", 7, 15},                // 11 digits: one leading digit
        {"1.5 2", 1, 5},                          // a '.' ends the run of digits
    };
    for (const auto& c : cases) {
        open(c.text);
        EXPECT_EQ(obj_read_split_number(doc.get(), &w), c.split) << c.text;
        EXPECT_EQ(obj_read_number(doc.get(), &w), c.next) << c.text;
    }
}

TEST_F(Windowed, RefillsWhenTheCursorReachesTheEnd) {
    // A window of 100 bytes over a longer file: skipping and reading carry on
    // into the next pieces of the file.
    std::string text(250, ' ');
    text += "x";
    text += std::string(40, ' ') + "4711 ";
    open(text, 100);
    obj_skip_white(doc.get(), &w);
    EXPECT_EQ(at(), 'x');
    EXPECT_EQ(obj_read_number(doc.get(), &w), 4711);

    // A number whose digits are cut by the end of the window reads whole.
    open(std::string(97, '.') + " 123456 9", 100);
    EXPECT_EQ(obj_read_number(doc.get(), &w), 123456);
    EXPECT_EQ(obj_read_number(doc.get(), &w), 9);
}

TEST_F(Windowed, SkipsAndSearches) {
    open("  \0\0 /Key[1]", 4096);
    src.bytes = std::string("  \0\0 /Key[1]", 12);
    open(src.bytes);
    obj_skip_white(doc.get(), &w);  // NUL bytes count as white here
    EXPECT_EQ(at(), '/');
    obj_skip_token(doc.get(), &w);  // "/" is a delimiter: the token is empty
    EXPECT_EQ(at(), '/');
    obj_next_char(doc.get(), &w);
    obj_skip_token(doc.get(), &w);
    EXPECT_EQ(at(), '[');
    obj_skip_to_char(doc.get(), &w, ']');
    EXPECT_EQ(at(), ']');

    open("abc(def<");
    EXPECT_EQ(obj_skip_to_either(doc.get(), &w, '<', '('), 1);
    obj_next_char(doc.get(), &w);
    EXPECT_EQ(obj_skip_to_either(doc.get(), &w, '<', '('), 0);
    obj_next_char(doc.get(), &w);
    EXPECT_EQ(obj_skip_to_either(doc.get(), &w, '<', '('), -1);  // the file ended
    obj_skip_to_char(doc.get(), &w, 'z');                        // ends as well
    EXPECT_EQ(w.length, 0);
}

TEST_F(Windowed, CopiesAnObjectThroughEndobj) {
    open("5 0 obj << /A 1 >> endobj 6 0 obj << >> endobj");
    char* copy = nullptr;
    obj_copy_object_text(doc.get(), &w, 5, &copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "5 0 obj << /A 1 >> endobj");
    for (int i = 0; i < 70; ++i) EXPECT_EQ(copy[std::strlen(copy) + i], 0);
    EXPECT_EQ(w.cursor, 0);  // the cursor stays

    // The next copy replaces (and frees) the previous one; a NUL ends it early.
    src.bytes = std::string("7 0 obj (a\0b) endobj", 20);
    open(src.bytes);
    obj_copy_object_text(doc.get(), &w, 7, &copy);
    EXPECT_STREQ(copy, "7 0 obj (a");

    // The bounded copy keeps NUL bytes and sets the window length.
    open(src.bytes);
    obj_copy_object_text_bounded(doc.get(), &w, 7, &copy);
    EXPECT_EQ(w.length, 20);
    EXPECT_EQ(std::string(copy, 20), src.bytes);

    // Without "endobj" the bounded copy takes the valid bytes.
    open("8 0 obj << /A");
    obj_copy_object_text_bounded(doc.get(), &w, 8, &copy);
    EXPECT_EQ(w.length, 13);
    EXPECT_STREQ(copy, "8 0 obj << /A");
    doc_free(doc.get(), copy);
}

TEST_F(Windowed, LoadsRecordedSourceObjects) {
    const std::string file = "%PDF-1.4\n1 0 obj (one) endobj\n2 0 obj (two) endobj\n";
    open(file, 0x50000);
    doc->mode = JOB_MODE_SOURCE;
    reader_fields_reset(doc.get());
    doc->rd.file_size = static_cast<int64_t>(file.size());
    doc->rd.obj_offsets[1] = 9;
    doc->rd.obj_offsets[2] = 30;

    obj_load_source_object(doc.get(), &w, 2);
    EXPECT_EQ(std::string(w.buf, 7), "2 0 obj");
    EXPECT_EQ(w.length, static_cast<int32_t>(file.size() - 30));

    w.length = 10;  // reads as many bytes as the window length says
    obj_read_source_window(doc.get(), &w, 1);
    EXPECT_EQ(std::string(w.buf, static_cast<size_t>(w.length)), "1 0 obj (o");
    w.length = 8;
    obj_read_source_window(doc.get(), &w, 0);  // 0: the file start
    EXPECT_EQ(std::string(w.buf, static_cast<size_t>(w.length)), "%PDF-1.4");

    obj_load_source_object(doc.get(), &w, 3);  // unknown object: nothing read
    EXPECT_EQ(w.length, 0);
    doc->rd.obj_offsets[3] = 5000;             // an offset beyond the file
    obj_load_source_object(doc.get(), &w, 3);
    EXPECT_EQ(w.length, 0);
    reader_fields_free(doc.get());
}

// ---- text scanners ------------------------------------------------------------

TEST(TextScan, ReadNumber) {
    struct Case {
        const char* text;
        int64_t value;
        size_t cursor_after;
    };
    const std::vector<Case> cases = {
        {"12 0 R", 12, 2}, {"-5", 5, 2}, {"3.75 ", 3, 4}, {" /Count 4", 4, 9}, {"none", 0, 4}, {"", 0, 0},
    };
    for (const auto& c : cases) {
        const char* p = c.text;
        EXPECT_EQ(util_read_number(&p), c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(p - c.text), c.cursor_after) << c.text;
    }
}

TEST(TextScan, CharacterClassesAndSkips) {
    for (char c : std::string(" \t\n\f\r")) EXPECT_EQ(util_is_white(&c), 1);
    for (char c : std::string("/[]<>")) EXPECT_EQ(util_is_delim(&c), 1);
    for (char c : std::string("a0()%")) {
        EXPECT_EQ(util_is_white(&c), 0);
        EXPECT_EQ(util_is_delim(&c), 0);
    }
    const char* text = " \r\n/Name<<x";
    const char* p = text;
    util_skip_white(&p);
    EXPECT_EQ(*p, '/');
    util_next_char(&p);
    util_skip_token(&p);
    EXPECT_EQ(*p, '<');
    const char* end = "";
    util_next_char(&end);  // stays on the NUL
    EXPECT_EQ(*end, 0);
    util_skip_white(&end);
    util_skip_token(&end);
    EXPECT_EQ(*end, 0);
}

TEST(TextScan, FindKeyStaysInsideTheObject) {
    const char* text = "4 0 obj << /Filter /FlateDecode >> endobj 5 0 obj << /Length 9 >> endobj";
    const char* p = text;
    EXPECT_EQ(util_find_key(&p, "/Length"), 0);
    EXPECT_EQ(std::strncmp(p, "endobj", 6), 0);
    EXPECT_EQ(p - text, 35);

    p = text;
    EXPECT_EQ(util_find_key(&p, "/filter"), 1);  // without regard to case
    EXPECT_EQ(p - text, 11);

    const char* open = "<< /A 1";  // no endobj: ends on the NUL
    p = open;
    EXPECT_EQ(util_find_key(&p, "/B"), 0);
    EXPECT_EQ(*p, 0);
}

TEST(TextScan, FindKeyBounded) {
    struct Case {
        std::string bytes;  // not NUL-terminated where it matters
        const char* key;
        const char* stop;
        int result;
        size_t cursor;
    };
    const std::vector<Case> cases = {
        {"(ab startxref )(", ")(", "startxref", -2, 4},
        {"(ab)(cd) startxref", ")(", "startxref", 0, 3},
        {"/Size 5 >> x", "/", ">>", 0, 0},
        {"abc>>", "/", ">>", -2, 3},
        {"abcdef", "/", ">>", -1, 6},
        {std::string("a\0b/c", 5), "/", ">>", 0, 3},  // NUL bytes are scanned over
        {"xx startxre", ")(", "startxref", -1, 11},   // a stop text cut by the end
    };
    for (const auto& c : cases) {
        // The scan must not look past the length: the bytes sit in a block
        // of exactly that size.
        std::unique_ptr<char[]> block(new char[c.bytes.size()]);
        std::memcpy(block.get(), c.bytes.data(), c.bytes.size());
        const char* p = block.get();
        EXPECT_EQ(util_find_key_bounded(nullptr, block.get(), static_cast<int64_t>(c.bytes.size()), &p, c.key, c.stop),
                  c.result)
            << c.bytes;
        EXPECT_EQ(static_cast<size_t>(p - block.get()), c.cursor) << c.bytes;
    }
}

TEST(TextScan, FindMatchingClose) {
    struct Case {
        const char* text;
        const char* open;
        const char* close;
        int result;
        size_t end;  // offset of the end pointer when found
    };
    const std::vector<Case> cases = {
        {"<< /A << /B 1 >> /C 2 >> rest", "<<", ">>", 1, 24},
        {"<< /A << /B 1 >> /C 2 ", "<<", ">>", 0, 0},
        {"[1 [2 3] [4]] 5", "[", "]", 1, 13},
        {">> << /A 1 >> >> <<", "<<", ">>", 0, 0},  // a close before any open: the count goes negative
        {"x >> << >>", "<<", ">>", 0, 0},
        {"", "<<", ">>", 0, 0},
    };
    for (const auto& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(util_find_matching_close(c.text, c.open, c.close, &end), c.result) << c.text;
        if (c.result) {
            EXPECT_EQ(static_cast<size_t>(end - c.text), c.end) << c.text;
        }
    }
}

}  // namespace
