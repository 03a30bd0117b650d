// Output buffer and low-level writers: the engine's integer and number
// formats (also under a comma-decimal locale), the string and name escapes,
// flush modes, deflate, and the text-length helpers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/out_fault.h"
#include "support/test_support.h"

namespace {

std::string take(DocContext* ctx) {
    size_t n = 0;
    const uint8_t* p = out_take_buffer(ctx, &n);
    return std::string(reinterpret_cast<const char*>(p), n);
}

// An in-memory document whose header was already taken, so that each check
// sees only its own bytes.
class OutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = doc_new();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
        take(ctx);
    }
    void TearDown() override {
        take(ctx);
        doc_delete(ctx);
    }
    std::string number(double v, int digits = 4) {
        ctx->floatdigits = digits;
        char buf[64];
        char* e = out_format_float(ctx, buf, v);
        return std::string(buf, size_t(e - buf));
    }
    DocContext* ctx = nullptr;
};

std::string format_int(long v, int width, char pad, int base) {
    char buf[64];
    char* e = out_format_int(buf, v, width, pad, base);
    return std::string(buf, size_t(e - buf));
}

TEST(OutFormat, Integers) {
    struct Case {
        long value;
        int width;
        char pad;
        int base;
        const char* text;
    } cases[] = {
        {0, 10, '0', 10, "0000000000"},
        {0, 5, ' ', 10, "00000"},  // zero is padded with zeros whatever the pad
        {0, 0, ' ', 10, "0"},
        {-1, 0, ' ', 16, "FFFFFFFF"},
        {-42, 5, '0', 10, "-00042"},  // the sign is not counted in the width
        {255, 4, ' ', 16, "  FF"},
        {123, 2, ' ', 10, "123"},
        {7, 3, ' ', 10, "  7"},
        {5000000000L, 10, '0', 10, "5000000000"},  // 64-bit file offsets
        {-2147483648L, 0, ' ', 10, "-2147483648"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_int(c.value, c.width, c.pad, c.base), c.text)
            << c.value << " width " << c.width << " base " << c.base;
}

struct FloatCase {
    double value;
    int digits;
    const char* text;
};

const FloatCase kFloatCases[] = {
    {594, 4, "594"},          {0.5, 4, "0.5"},          {0.05, 4, "0.05"},
    {12.34567, 4, "12.3457"}, {1.99999, 4, "2"},        {-0.00001, 4, "0"},
    {-0.00004, 4, "0"},       {-2.5, 4, "-2.5"},        {40000.6, 4, "40001"},
    {0.0000151, 4, "0"},      {0.0000151, 6, "0.000015"}, {0.123456789, 3, "0.123"},
    {0.123456789, 5, "0.12346"}, {0.123456789, 6, "0.123457"}, {2.25, 3, "2.25"},
    {-32767.5, 4, "-32767.5"}, {32768.4, 4, "32768"},  {-100000.5, 4, "-100001"},
    {3e9, 4, "2147483647"},   {7, 4, "7"},
};

TEST_F(OutTest, Numbers) {
    for (const FloatCase& c : kFloatCases)
        EXPECT_EQ(number(c.value, c.digits), c.text) << c.value << " with " << c.digits << " digits";
}

TEST_F(OutTest, NumbersIgnoreCommaDecimalLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
    const char* set = nullptr;
    for (const char* n : names)
        if ((set = std::setlocale(LC_NUMERIC, n))) break;
    if (!set) GTEST_SKIP() << "no comma-decimal locale installed";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    for (const FloatCase& c : kFloatCases)
        EXPECT_EQ(number(c.value, c.digits), c.text) << c.value << " under " << set;
    out_printf(ctx, "%f %d %f", 0.5, 1234, -12.25);
    EXPECT_EQ(take(ctx), "0.5 1234 -12.25");
    std::setlocale(LC_NUMERIC, "C");
}

TEST_F(OutTest, Printf) {
    out_printf(ctx, "%010ld|%5d|%X|%05d", 0L, 0, -1, -42);
    EXPECT_EQ(take(ctx), "0000000000|00000|FFFFFFFF|-00042");
    out_printf(ctx, "%ld 0 obj %s%c%%%f", 12345678901L, "<<", '/', 595.5);
    EXPECT_EQ(take(ctx), "12345678901 0 obj <</%595.5");
    out_printf(ctx, "%lX|%4X", 255L, 10);
    EXPECT_EQ(take(ctx), "FF|   A");
}

TEST_F(OutTest, PrintfWritesNothingForUnknownConversions) {
    // The compiler's format check would reject these; call through a
    // variable format so that the engine's own handling is what runs.
    const char* formats[] = {"a%qb", "a%lub", "a%lsb"};
    for (const char* f : formats) {
        out_printf(ctx, f, 7);
        EXPECT_EQ(take(ctx), "ab") << f;
    }
}

TEST_F(OutTest, PrintfTakesPiecesOfAnyLength) {
    std::string big(100000, 'x');
    out_printf(ctx, "[%s]", big.c_str());
    EXPECT_EQ(take(ctx), "[" + big + "]");

    char* text = nullptr;
    auto vs = [&](const char* f, ...) {
        va_list ap;
        va_start(ap, f);
        int n = out_vsprintf(ctx, &text, f, ap);
        va_end(ap);
        return n;
    };
    EXPECT_EQ(vs("%s-%d", big.c_str(), 5), int(big.size() + 2));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), big + "-5");
    doc_free(ctx, text);
}

TEST_F(OutTest, LiteralStrings) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "(plain)"},
        {"a(b)c\\d", "(a\\(b\\)c\\\\d)"},
        {"line\nend\r", "(line\\nend\\r)"},
        {std::string("z\0z", 3), std::string("(z\0z)", 5)},  // zero bytes pass unchanged
        {"\t\x80\xff", "(\t\x80\xff)"},
        {"", "()"},
    };
    for (const Case& c : cases) {
        out_write_literal(ctx, c.in.data(), c.in.size());
        EXPECT_EQ(take(ctx), c.out);
    }
}

TEST_F(OutTest, TextStrings) {
    out_write_text(ctx, "Title (1)");
    EXPECT_EQ(take(ctx), "(Title \\(1\\))");
    // UTF-16BE: from the mark up to, not including, the two zero bytes; the
    // unit 0x4E00 ends in a zero byte and is kept.
    const char unicode[] = "\xFE\xFF\x00\x41\x4E\x00\x00\x29\x00\x00";
    out_write_text(ctx, unicode);
    EXPECT_EQ(take(ctx), std::string("(\xFE\xFF\x00\x41\x4E\x00\x00\\))", 11));
    out_write_text(ctx, nullptr);
    EXPECT_EQ(take(ctx), "()");
}

TEST_F(OutTest, Names) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Helvetica", "Helvetica"},
        {"A B", "A#20B"},
        {"a#b", "a#23b"},
        {"()<>[]{}/%", "#28#29#3C#3E#5B#5D#7B#7D#2F#25"},
        {std::string("\0\x7f\x80\xff", 4), "#00#7F#80#FF"},
        {"~!", "~!"},
    };
    for (const Case& c : cases) {
        out_write_name(ctx, c.in.data(), c.in.size());
        EXPECT_EQ(take(ctx), c.out);
        std::vector<char> buf(3 * c.in.size() + 1);
        EXPECT_STREQ(util_escape_name(ctx, c.in.data(), c.in.size(), buf.data()), c.out.c_str());
    }
}

TEST(OutStrings, TextLengths) {
    struct Case {
        std::string bytes;
        size_t limit;
        size_t utf16;
    } cases[] = {
        {std::string("\xFE\xFF\x00\x41\x00\x00", 6), 6, 4},
        {std::string("\xFE\xFF\x4E\x00\x00\x42\x00\x00", 8), 8, 6},  // 00 00 across units is not the end
        {std::string("\xFE\xFF\x00\x41", 4), 4, 4},                  // no terminator: stops at the bound
        {std::string("\xFE\xFF\x00\x41\x42", 5), 5, 4},              // odd bound: the last half unit is left out
        {std::string("\x00\x00", 2), 2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(util_utf16_length(c.bytes.data(), c.limit), c.utf16);

    EXPECT_EQ(util_text_length("abc"), 4u);
    EXPECT_EQ(util_text_length("\xFE\xFF\x00\x41\x00\x00"), 6u);
    EXPECT_EQ(util_text_length(nullptr), 0u);
}

TEST(OutStrings, CompareAndConvert) {
    EXPECT_EQ(util_stricmp("FlateDecode", "flatedecode"), 0);
    EXPECT_NE(util_stricmp("Flate", "Flat"), 0);
    EXPECT_LT(util_stricmp("abc", "ABD"), 0);
    EXPECT_EQ(util_strnicmp("PAGES x", "pages y", 5), 0);
    EXPECT_NE(util_strnicmp("PAGES x", "pages y", 7), 0);
    char buf[80];
    EXPECT_STREQ(util_itoa(-1234, buf, 10), "-1234");
    EXPECT_STREQ(util_itoa(255, buf, 16), "ff");
    EXPECT_STREQ(util_itoa(0, buf, 2), "0");
}

TEST_F(OutTest, StrdupCopiesUnicodeThroughItsTerminator) {
    const char unicode[] = "\xFE\xFF\x00\x41\x4E\x00\x00\x00";
    char* copy = util_strdup(ctx, unicode);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy, unicode, 7), 0);
    doc_free(ctx, copy);
    EXPECT_EQ(util_strdup(ctx, nullptr), nullptr);
}

TEST_F(OutTest, TellCountsTakenBytes) {
    int64_t before = out_tell(ctx);
    out_puts(ctx, "0123456789");
    EXPECT_EQ(out_tell(ctx), before + 10);
    EXPECT_EQ(take(ctx), "0123456789");
    EXPECT_EQ(out_tell(ctx), before + 10);
    out_putc(ctx, 'x');
    EXPECT_EQ(out_tell(ctx), before + 11);
}

TEST(OutBuffer, TakeBufferOnBadContext) {
    size_t n = 99;
    EXPECT_EQ(out_take_buffer(nullptr, &n), nullptr);
    EXPECT_EQ(n, 0u);
    DocContext fake;
    std::memset(&fake, 0, sizeof fake);
    n = 99;
    EXPECT_EQ(out_take_buffer(&fake, &n), nullptr);
    EXPECT_EQ(n, 0u);
    out_write(nullptr, "x", 1);  // does nothing
}

// Deflate round trip: a stream written in pieces between plain bytes
// inflates back to the pieces.
std::string inflate_all(const std::string& z) {
    z_stream s{};
    EXPECT_EQ(inflateInit(&s), Z_OK);
    std::string out;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
    s.avail_in = uInt(z.size());
    char buf[65536];
    int r;
    do {
        s.next_out = reinterpret_cast<Bytef*>(buf);
        s.avail_out = sizeof buf;
        r = inflate(&s, Z_NO_FLUSH);
        out.append(buf, sizeof buf - s.avail_out);
    } while (r == Z_OK);
    EXPECT_EQ(r, Z_STREAM_END);
    EXPECT_EQ(s.avail_in, 0u);
    inflateEnd(&s);
    return out;
}

TEST_F(OutTest, DeflateRoundTrip) {
    // Pseudo-random bytes do not compress, so the output room has to grow
    // several times inside one stream.
    std::string data;
    uint32_t x = 12345;
    for (int i = 0; i < 300000; ++i) {
        x = x * 1103515245u + 12345u;
        data += char(x >> 24);
    }
    data += std::string(200000, 'q');
    for (int level : {1, 6, 9}) {
        ctx->compression = level;
        out_puts(ctx, "head ");
        out_begin_deflate(ctx, 1, 0);
        for (size_t at = 0; at < data.size(); at += 70001)
            out_write(ctx, data.data() + at, std::min<size_t>(70001, data.size() - at));
        out_printf(ctx, " %d %f", 42, 1.5);
        out_end_deflate(ctx);
        out_puts(ctx, " tail");
        std::string all = take(ctx);
        ASSERT_GT(all.size(), 10u);
        ASSERT_EQ(all.substr(0, 5), "head ");
        ASSERT_EQ(all.substr(all.size() - 5), " tail");
        EXPECT_EQ(inflate_all(all.substr(5, all.size() - 10)), data + " 42 1.5") << "level " << level;
    }
    EXPECT_EQ(out_failed(ctx), 0);
}

TEST_F(OutTest, CompressionLevelZeroWritesBytesUnchanged) {
    ctx->compression = 0;
    out_begin_deflate(ctx, 1, 0);
    out_puts(ctx, "0 0 m 10 10 l S");
    out_end_deflate(ctx);
    EXPECT_EQ(take(ctx), "0 0 m 10 10 l S");
}

// Encrypted output: stream bytes are encrypted as deflate produces them and
// strings become hexadecimal digits of their encrypted bytes; decrypting with
// the same object key gives the clear bytes back.
std::string decrypt(DocContext* ctx, int32_t id, std::string bytes) {
    ctx->out->key_object = ctx->number_base + id;
    ctx->out->key_generation = 0;
    crypt_set_object_key(ctx);
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    crypt_object_data(ctx, p, bytes.size(), p);
    return bytes;
}

std::string unhex(const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

TEST_F(OutTest, EncryptedStreamsAndHexStrings) {
    ctx->crypt.encrypt = 1;
    ctx->crypt.key_length = 5;
    for (int i = 0; i < 16; ++i) ctx->crypt.file_key[i] = uint8_t(i * 7 + 1);

    std::string data;
    for (int i = 0; i < 5000; ++i) data += "BT /F1 12 Tf (" + std::to_string(i) + ") Tj ET\n";
    ctx->compression = 6;
    out_begin_deflate(ctx, 4, 0);
    out_write(ctx, data.data(), data.size());
    out_end_deflate(ctx);
    std::string sealed = take(ctx);
    EXPECT_EQ(inflate_all(decrypt(ctx, 4, sealed)), data);

    const char unicode[] = "\xFE\xFF\x00\x41\x4E\x00\x00\x42\x00\x00";
    struct Case {
        const char* text;
        std::string clear;
    } cases[] = {
        {"Plain title", "Plain title"},
        {unicode, std::string(unicode, 8)},  // zero bytes inside a UTF-16 text are kept
    };
    for (const Case& c : cases) {
        out_write_encrypted_hex(ctx, 9, c.text);
        std::string hex = take(ctx);
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(decrypt(ctx, 9, unhex(hex)), c.clear);
    }
    ctx->crypt.encrypt = 0;
}

// Streams written again with the same bytes (a stamp on every page) or held
// whole before compressing: every stream is what zlib makes of its bytes in
// one piece at the stream's level, whatever its size and however it was
// written; repeated encrypted streams still take their own object's key.
std::string zlib_of(const std::string& data, int level) {
    uLongf n = compressBound(uLong(data.size()));
    std::string out(n, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()),
                        uLong(data.size()), level),
              Z_OK);
    out.resize(n);
    return out;
}

TEST_F(OutTest, RepeatedAndLargerStreamsAreWhatZlibMakesOfThem) {
    std::string text;
    for (int i = 0; text.size() < 9000; ++i) text += "BT /F1 12 Tf (" + std::to_string(i) + ") Tj ET\n";
    struct Case {
        std::string data;
        int level;
        size_t piece;  // written in pieces of this many bytes
    } cases[] = {
        {"q ", 6, 1},
        {"Q ", 6, 2},
        {"q ", 6, 2},
        {"", 6, 1},
        {"q ", 1, 2},            // the same bytes at another level
        {"q ", 6, 2},
        {text.substr(0, 4096), 6, 1000},
        {text.substr(0, 4097), 6, 4096},   // one byte past what is held
        {text.substr(0, 4097), 6, 7},
        {text, 9, 3000},
        {text.substr(0, 4096), 6, 4096},
    };
    for (const Case& c : cases) {
        ctx->compression = c.level;
        out_begin_deflate(ctx, 1, 0);
        for (size_t at = 0; at < c.data.size(); at += c.piece)
            out_write(ctx, c.data.data() + at, std::min(c.piece, c.data.size() - at));
        out_end_deflate(ctx);
        EXPECT_EQ(take(ctx), zlib_of(c.data, c.level)) << c.data.size() << " bytes, level " << c.level;
    }
    // Nine different streams, more than are remembered, then the first again.
    ctx->compression = 6;
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < 9; ++k) {
            const std::string data = "stream " + std::to_string(k);
            out_begin_deflate(ctx, 1, 0);
            out_puts(ctx, data.c_str());
            out_end_deflate(ctx);
            EXPECT_EQ(take(ctx), zlib_of(data, 6)) << data;
        }
    }

    ctx->crypt.encrypt = 1;
    ctx->crypt.key_length = 5;
    for (int i = 0; i < 16; ++i) ctx->crypt.file_key[i] = uint8_t(i * 5 + 3);
    std::string sealed[3];
    for (int id = 0; id < 3; ++id) {
        out_begin_deflate(ctx, 4 + id, 0);
        out_puts(ctx, "q ");
        out_end_deflate(ctx);
        sealed[id] = take(ctx);
        EXPECT_EQ(inflate_all(decrypt(ctx, 4 + id, sealed[id])), "q ") << id;
    }
    EXPECT_NE(sealed[1], sealed[2]);
    ctx->crypt.encrypt = 0;
    EXPECT_EQ(out_failed(ctx), 0);
}

// Flush modes, observed through a write callback that records what it got.
struct Sink {
    std::string bytes;
    size_t calls = 0;
    size_t short_by = 0;  // a short write drops this many bytes once
};

size_t record_write(DocContext* ctx, const void* b, size_t n) {
    auto* s = static_cast<Sink*>(ctx->opaque);
    s->calls++;
    size_t keep = n;
    if (s->short_by) {
        keep = n > s->short_by ? n - s->short_by : 0;
        s->short_by = 0;
    }
    s->bytes.append(static_cast<const char*>(b), keep);
    return keep;
}

DocContext* doc_with_sink(Sink* sink, uint32_t flush_mode) {
    DocContext* ctx = doc_create(nullptr, nullptr, nullptr, nullptr, sink);
    if (!ctx || doc_open_file(ctx, nullptr) != 1) return nullptr;
    ctx->write = record_write;
    ctx->flush_mode = flush_mode;
    ctx->compression = 0;
    return ctx;
}

TEST(OutFlush, PageModeFlushesAtEveryPageNoneOnlyAtClose) {
    for (uint32_t mode : {DOC_FLUSH_NONE, DOC_FLUSH_PAGE}) {
        Sink sink;
        DocContext* ctx = doc_with_sink(&sink, mode);
        ASSERT_NE(ctx, nullptr);
        for (int i = 0; i < 3; ++i) {
            doc_begin_page(ctx, 200, 200);
            doc_end_page(ctx);
            if (mode == DOC_FLUSH_PAGE) {
                EXPECT_EQ(int64_t(sink.bytes.size()), out_tell(ctx)) << "page " << i;
            } else {
                EXPECT_EQ(sink.calls, 0u);
            }
        }
        int64_t before_close = out_tell(ctx);
        EXPECT_EQ(doc_close(ctx), 1);
        EXPECT_GT(sink.bytes.size(), size_t(before_close));
        EXPECT_EQ(sink.bytes.compare(0, 5, "%PDF-"), 0);
        EXPECT_EQ(sink.bytes.substr(sink.bytes.size() - 7), "%%EOF\r\n");
        doc_delete(ctx);
    }
}

TEST(OutFlush, HeavyAndLargeSourceModes) {
    std::string chunk(1 << 20, 'c');
    for (int i = 0; i < 256; ++i) chunk[size_t(i) * 4096] = char(i);
    struct Case {
        uint32_t mode;
        bool flushes_before_close;
    } cases[] = {
        {DOC_FLUSH_NONE, false},
        {DOC_FLUSH_HEAVY, true},         // flushes whenever room is needed
        {DOC_FLUSH_LARGE_SOURCE, true},  // once the buffer is beyond 5 MB
    };
    for (const Case& c : cases) {
        Sink sink;
        DocContext* ctx = doc_with_sink(&sink, c.mode);
        ASSERT_NE(ctx, nullptr);
        std::string expect = take(ctx);
        sink.bytes = expect;  // the header went out of band
        for (int i = 0; i < 12; ++i) out_write(ctx, chunk.data(), chunk.size());
        // A write larger than the buffer still fits.
        std::string big(3 << 20, 'b');
        out_write(ctx, big.data(), big.size());
        EXPECT_EQ(sink.calls > 0, c.flushes_before_close) << "mode " << c.mode;
        out_flush(ctx);
        for (int i = 0; i < 12; ++i) expect += chunk;
        expect += big;
        EXPECT_TRUE(sink.bytes == expect) << "mode " << c.mode;
        EXPECT_EQ(out_tell(ctx), int64_t(expect.size()));
        EXPECT_EQ(out_failed(ctx), 0);
        ctx->mode = JOB_MODE_SOURCE;  // nothing more to write
        doc_close(ctx);
        doc_delete(ctx);
    }
}

TEST(OutFlush, ShortWriteIsLatchedAndReported) {
    Sink sink;
    DocContext* ctx = doc_with_sink(&sink, DOC_FLUSH_PAGE);
    ASSERT_NE(ctx, nullptr);
    sink.short_by = 1;
    doc_begin_page(ctx, 100, 100);
    doc_end_page(ctx);
    EXPECT_EQ(out_failed(ctx), 1);
    size_t calls = sink.calls;
    // Later output is dropped, never written after the hole.
    doc_begin_page(ctx, 100, 100);
    doc_end_page(ctx);
    EXPECT_EQ(sink.calls, calls);
    EXPECT_EQ(doc_close(ctx), -1);
    doc_delete(ctx);
}


// Bytes copied from a file descriptor are what out_write writes for the
// same bytes, whichever way they travel: file to file in the kernel (a
// plain file output, a large run), through memory (a small run, an output
// kept in memory, an encrypted or a compressed stream).  A run past the end
// of the source is written as zeros and counted.
TEST(OutCopyFromFd, BytesAreWhatOutWriteWrites) {
    char source_name[] = "/tmp/folio-copy-src-XXXXXX";
    const int fd = ::mkstemp(source_name);
    ASSERT_GE(fd, 0);
    std::string source(200000, '\0');
    for (size_t i = 0; i < source.size(); ++i) source[i] = char((i * 131 + i / 7) & 0xFF);
    ASSERT_EQ(::write(fd, source.data(), source.size()), ssize_t(source.size()));
    enum Kind { File, Memory, EncryptedStream, CompressedStream };
    struct Case {
        const char* name;
        Kind kind;
        int64_t offset, n;
    } cases[] = {
        {"a file, a large run (kernel copy)", File, 1000, 150000},
        {"a file, a small run", File, 1000, 3000},
        {"a file, a run past the end of the source", File, 150000, 80000},
        {"in memory", Memory, 77, 120000},
        {"in memory, past the end", Memory, 199000, 40000},
        {"an encrypted stream", EncryptedStream, 5, 100000},
        {"a compressed stream", CompressedStream, 5, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string written[2];
        int64_t got = -1;
        for (int way = 0; way < 2; ++way) {
            char out_name[] = "/tmp/folio-copy-out-XXXXXX";
            const int ofd = ::mkstemp(out_name);
            ASSERT_GE(ofd, 0);
            ::close(ofd);
            DocContext* ctx = doc_new();
            ASSERT_NE(ctx, nullptr);
            ASSERT_EQ(doc_open_file(ctx, c.kind == File ? out_name : nullptr), 1);
            out_bound_buffer(ctx);
            const int64_t start = out_tell(ctx);
            if (c.kind == EncryptedStream) {
                ctx->crypt.encrypt = 1;
                ctx->crypt.key_length = 5;
                for (int i = 0; i < 16; ++i) ctx->crypt.file_key[i] = uint8_t(i * 7 + 1);
            }
            ctx->compression = c.kind == CompressedStream ? 6 : 0;
            if (c.kind == EncryptedStream || c.kind == CompressedStream) out_begin_deflate(ctx, 4, 0);
            if (way == 0) {
                // What the source holds, zeros past its end.
                std::string want(size_t(c.n), '\0');
                const int64_t have = std::min<int64_t>(c.n, int64_t(source.size()) - c.offset);
                std::memcpy(want.data(), source.data() + c.offset, size_t(have));
                out_write(ctx, want.data(), want.size());
            } else {
                got = out_copy_from_fd(ctx, fd, c.offset, c.n);
            }
            if (c.kind == EncryptedStream || c.kind == CompressedStream) out_end_deflate(ctx);
            if (c.kind != CompressedStream) {
                EXPECT_EQ(out_tell(ctx) - start, c.n);
            }
            EXPECT_EQ(out_failed(ctx), 0);
            if (c.kind == File) {
                out_flush(ctx);
                ASSERT_EQ(std::fflush(ctx->file), 0);
                // The file being written, named or not.
                const std::string open_file = "/proc/self/fd/" + std::to_string(fileno(ctx->file));
                std::FILE* f = std::fopen(open_file.c_str(), "rb");
                ASSERT_NE(f, nullptr);
                char buf[65536];
                for (size_t k; (k = std::fread(buf, 1, sizeof buf, f)) > 0;) written[way].append(buf, k);
                std::fclose(f);
            } else {
                written[way] = take(ctx);
            }
            ctx->crypt.encrypt = 0;
            doc_delete(ctx);
            ::unlink(out_name);
        }
        EXPECT_EQ(got, std::min<int64_t>(c.n, int64_t(source.size()) - c.offset));
        EXPECT_GT(written[1].size(), size_t(c.kind == CompressedStream ? 0 : c.n));
        EXPECT_TRUE(written[0] == written[1]);
        if (c.kind == EncryptedStream) {
            EXPECT_EQ(written[1].find(source.substr(size_t(c.offset), 64)), std::string::npos);
        }
    }
    ::close(fd);
    ::unlink(source_name);
}

// A file system that fills up while an output is written: wherever the
// write fails (a page flushed on the way, the buffer written at the close,
// a run copied from a file), the close fails, nothing is left in the folder,
// and the output keeps the system's reason for its caller, although the
// close's own calls did not fail (ENOSPC, EDQUOT).
TEST(OutFault, AFullFileSystemKeepsItsReasonAfterTheClose) {
    char source_name[] = "/tmp/folio-fault-src-XXXXXX";
    const int fd = ::mkstemp(source_name);
    ASSERT_GE(fd, 0);
    const std::string source(300000, 'x');
    ASSERT_EQ(::write(fd, source.data(), source.size()), ssize_t(source.size()));
    enum Way { Pages, AtClose, CopyFromFd };
    struct Case {
        const char* name;
        Way way;
        int64_t room;
        int err;   // 0: room enough
    } cases[] = {
        {"pages flushed on the way", Pages, 2000, ENOSPC},
        {"the buffer written at the close", AtClose, 100, EDQUOT},
        {"a run copied from a file", CopyFromFd, 70000, ENOSPC},
        {"room enough", CopyFromFd, 10000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folio_test::TempDir dir;
        const std::string name = dir.file("o.pdf");
        DocContext* ctx = doc_new();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(doc_open_file(ctx, name.c_str()), 1);
        ctx->flush_mode = c.way == Pages ? DOC_FLUSH_PAGE : c.way == CopyFromFd ? DOC_FLUSH_HEAVY : DOC_FLUSH_NONE;
        out_fault_arm(c.room, c.err ? c.err : ENOSPC);
        const std::string block(1000, 'b');
        for (int p = 0; p < 40; ++p) {
            doc_begin_page(ctx, 100, 100);
            out_write(ctx, block.data(), block.size());
            doc_end_page(ctx);
        }
        if (c.way == CopyFromFd) out_copy_from_fd(ctx, fd, 0, int64_t(source.size()));
        const int closed = doc_close(ctx);
        out_fault_disarm();
        EXPECT_EQ(closed, c.err ? -1 : 1);
        EXPECT_EQ(out_error(ctx), c.err);
        EXPECT_EQ(folio_test::file_exists(name), c.err == 0);
        EXPECT_EQ(folio_test::folder_names(dir.path()).size(), c.err ? 0u : 1u);
        doc_delete(ctx);
    }
    ::close(fd);
    ::unlink(source_name);
}

}  // namespace
