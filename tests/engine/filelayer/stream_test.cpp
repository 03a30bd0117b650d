// Streams: file windows, the filter chain with its parameters, predictors,
// lines, and decryption while reading.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <map>
#include <string>

#include "engine/core/md5.h"
#include "engine/filelayer/array.h"
#include "engine/filelayer/decrypt.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/filters.h"
#include "engine/filelayer/lexer.h"
#include "engine/filelayer/parser.h"
#include "engine/filelayer/rijndael.h"
#include "engine/filelayer/fl_support.h"

using fl_test::MemFile;
using fl_test::read_all;

namespace {

// compressBound gives the largest size zlib can produce for this input, so a single compress call
// fits; compress then sets n to the real length, which the resize trims the buffer to.
std::string deflate_bytes(const std::string& in) {
    uLongf n = compressBound(in.size());
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), in.size());
    out.resize(n);
    return out;
}

// A stream over data with the filters of the dictionary text.
struct FilteredStream {
    // The two MemFile members are declared before dict and str, so they exist before the parser
    // and the data stream read from them. The dictionary text is parsed once, and a copy of it
    // becomes the data stream's own dictionary.
    FilteredStream(const std::string& dictText, const std::string& data) : dictFile(dictText), dataFile(data) {
        Object none;
        // The dictionary is read through an unlimited FileStream from offset 0, with no
        // cross-reference table given to the parser, so indirect references in the text cannot be
        // resolved.
        Parser p(nullptr, new Lexer(nullptr, new FileStream(dictFile.get(), 0, false, 0, &none)));
        p.getObj(&dict);
        Object d;
        dict.copy(&d);
        // The data window is limited to exactly data.size() bytes from offset 0, so filters see
        // the end of the data as the end of input.
        Stream* base = new FileStream(dataFile.get(), 0, true, static_cast<GFileOffset>(data.size()), &d);
        // str is whatever addFilters builds on top of base. The table cases show it yields nothing
        // for an unknown or non-name filter and passes the data through for a /Filter that is
        // neither name nor array.
        str = base->addFilters(&dict);
    }
    // The destructor body runs before the members are destroyed, so the MemFiles are still alive
    // while str is deleted.
    ~FilteredStream() { delete str; }
    MemFile dictFile, dataFile;
    Object dict;
    Stream* str;
};

}  // namespace

TEST(FileStream, LimitedWindows) {
    std::string data(1000, 'x');
    // Letters cycle a..z, so neighbouring offsets hold different bytes and a window starting one
    // byte off fails the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    MemFile f(data);
    Object none;
    FileStream whole(f.get(), 0, false, 0, &none);

    Object d0;
    // A limited window of length 0 has no bytes, so the first getChar after reset is already -1.
    Stream* empty = whole.makeSubStream(10, true, 0, &d0);
    empty->reset();
    EXPECT_EQ(empty->getChar(), -1);
    delete empty;

    Object d1;
    Stream* s = whole.makeSubStream(5, true, 300, &d1);
    std::string got = read_all(s);
    EXPECT_EQ(got, data.substr(5, 300));
    // getPos reports the absolute file offset, not the offset inside the window: 5 + 300 = 305.
    EXPECT_EQ(s->getPos(), 305);
    delete s;

    // Past the end of the file: what the file has.
    Object d2;
    s = whole.makeSubStream(900, true, 500, &d2);
    // The file has 1000 bytes, so a window of 500 from offset 900 gives only 1000 - 900 = 100
    // bytes.
    EXPECT_EQ(read_all(s).size(), 100u);
    delete s;
}

TEST(FileStream, CloseRestoresTheFilePositionForNestedReads) {
    MemFile f("0123456789");
    Object none;
    FileStream outer(f.get(), 0, false, 0, &none);
    outer.reset();
    EXPECT_EQ(outer.getChar(), '0');
    Object d;
    // The inner window is read while the outer stream stands after its first byte. The outer
    // stream must still continue with '1', not with '9' where the inner read stopped.
    Stream* inner = outer.makeSubStream(7, true, 2, &d);
    EXPECT_EQ(read_all(inner), "78");
    delete inner;
    std::string rest;
    for (int c; (c = outer.getChar()) != -1;) rest.push_back(static_cast<char>(c));
    EXPECT_EQ(rest, "123456789");
}

TEST(FileStream, SetPosFromTheEndIsCutToTheFileSize) {
    MemFile f("abcdef");
    Object none;
    FileStream s(f.get(), 0, false, 0, &none);
    // A direction of -1 counts from the end: 6 - 2 = 4, which holds 'e'.
    s.setPos(2, -1);
    EXPECT_EQ(s.getChar(), 'e');
    // An offset past the size is cut to the size, so 6 - 6 = 0 and the next byte is 'a'.
    s.setPos(100, -1);
    EXPECT_EQ(s.getPos(), 0);
    EXPECT_EQ(s.getChar(), 'a');
}

TEST(Stream, GetLineSplitsOnCrLfCrAndLf) {
    // The data holds one of each terminator, CR LF, CR alone and LF alone, then a last line with
    // none; all four come back without their terminators.
    MemFile f("ab\r\ncd\ref\ngh");
    Object none;
    FileStream s(f.get(), 0, false, 0, &none);
    s.reset();
    char buf[8];
    const char* want[] = {"ab", "cd", "ef", "gh"};
    for (const char* w : want) {
        ASSERT_NE(s.getLine(buf, sizeof buf), nullptr);
        EXPECT_STREQ(buf, w);
    }
    // After the last, unterminated line has been returned, the next call gives nullptr.
    EXPECT_EQ(s.getLine(buf, sizeof buf), nullptr);
}

// One row of the decode table: a trace label, the stream dictionary text, the encoded bytes and
// the bytes expected after decoding.
struct FilterCase {
    const char* name;
    std::string dict;
    std::string data;
    std::string want;
};

TEST(Filters, DecodeTable) {
    const std::string hello = "Hello, filters!";
    // PNG Up rows of 4 bytes: row 1 = 1 2 3 4, row 2 = 2 4 6 8.
    std::string png = std::string("\x02\x01\x02\x03\x04\x02\x01\x02\x03\x04", 10);
    // PNG Sub, Average and Paeth on one-byte pixels.
    std::string pngMixed = std::string("\x01\x05\x01\x01\x01" "\x03\x02\x02\x02\x02" "\x04\x01\x01\x01\x01", 15);
    // TIFF predictor, 8 bits, 3 colours, 2 columns: 10 20 30 | +1 +2 +3.
    std::string tiff8("\x0a\x14\x1e\x01\x02\x03", 6);
    // TIFF predictor, 4 bits, 1 colour, 4 columns: 1, +1, +1, +15 (wraps to 2).
    std::string tiff4("\x11\x1f", 2);
    // Worked examples. "414>": 0x41 is 'A', and the lone 4 is padded with 0 to 0x40, '@'.
    // RunLength: length 2 copies 3 literal bytes, 0xff repeats the next byte 257 - 255 = 2 times,
    // and 0x80 ends the data. TIFF 4 bits: 1, 1+1=2, 2+1=3, 3+15=18 mod 16=2, packed as 0x12 0x32.
    // PNG mixed, row 3 Paeth, first byte: left 0, up 4, upper-left 0 gives 4, plus 1 makes 5. With
    // an array of filters, Flate runs first and ASCII85 reads its output.
    const FilterCase cases[] = {
        {"ASCIIHex", "<< /Filter /ASCIIHexDecode >>", "48 65\n6c6c6f>", "Hello"},
        {"ASCIIHex odd", "<< /Filter /AHx >>", "414>", "A@"},
        {"ASCII85", "<< /Filter /ASCII85Decode >>", "87cURD_*#CBl%m&EcWB~>", hello},
        {"ASCII85 z", "<< /Filter /A85 >>", "z~>", std::string(4, '\0')},
        {"RunLength", "<< /Filter /RunLengthDecode >>", std::string("\x02" "abc" "\xff" "x" "\x80" "zz", 9), "abcxx"},
        {"LZW", "<< /Filter /LZWDecode >>", std::string("\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01", 9), "-----A---B"},
        {"Flate", "<< /Filter /FlateDecode >>", deflate_bytes(hello), hello},
        {"Flate then A85", "<< /Filter [/FlateDecode /ASCII85Decode] /DecodeParms [null null] >>",
         deflate_bytes("87cURD_*#CBl%m&EcWB~>"), hello},
        {"PNG Up", "<< /Filter /Fl /DP << /Predictor 12 /Columns 4 >> >>", deflate_bytes(png),
         std::string("\x01\x02\x03\x04\x02\x04\x06\x08", 8)},
        {"PNG mixed", "<< /Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 4 >> >>",
         deflate_bytes(pngMixed), std::string("\x05\x06\x07\x08" "\x04\x07\x09\x0a" "\x05\x08\x0a\x0b", 12)},
        {"TIFF 8", "<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /Columns 2 >> >>",
         deflate_bytes(tiff8), std::string("\x0a\x14\x1e\x0b\x16\x21", 6)},
        {"TIFF 4", "<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /BitsPerComponent 4 /Columns 4 >> >>",
         deflate_bytes(tiff4), std::string("\x12\x32", 2)},
        {"LZW with predictor", "<< /Filter /LZW /DecodeParms << /Predictor 2 /Columns 2 >> >>",
         std::string("\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01", 9), std::string("\x2d\x5a\x2d\x5a\x2d\x6e\x2d\x5a\x2d\x6f", 10)},
        {"unknown filter", "<< /Filter /NoSuchDecode >>", "data", ""},
        {"filter not a name", "<< /Filter [5] >>", "data", ""},
        {"no filter", "<< /Filter 5 >>", "data", "data"},
        {"DCT not decoded", "<< /Filter /DCTDecode >>", "\xff\xd8\xff", ""},
        {"truncated Flate keeps what it decoded", "<< /Filter /FlateDecode >>",
         deflate_bytes(std::string(5000, 'q')).substr(0, 12), std::string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilteredStream fs(c.dict, c.data);
        std::string got = read_all(fs.str);
        // Only 12 bytes of the compressed stream are kept, so the output length is not fixed. The
        // check requires only that whatever was decoded is a run of 'q' no longer than the
        // original 5000.
        if (std::string(c.name).rfind("truncated", 0) == 0) {
            EXPECT_LE(got.size(), 5000u);
            EXPECT_EQ(got, std::string(got.size(), 'q'));
        } else {
            EXPECT_EQ(got, c.want);
        }
    }
}

TEST(Filters, PredictorWithImpossibleParametersGivesNothing) {
    // The three dictionaries give a row size too large to build (2e9 columns × 4 colours), a pixel
    // too large (100 colours × 16 bits), and a negative column count. Each must yield an empty
    // stream rather than garbage.
    const char* dicts[] = {
        "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 2000000000 /Colors 4 >> >>",
        "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 100 /BitsPerComponent 16 >> >>",
        "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns -3 >> >>",
    };
    for (const char* d : dicts) {
        SCOPED_TRACE(d);
        FilteredStream fs(d, deflate_bytes("\x02\x01\x02\x03"));
        EXPECT_EQ(read_all(fs.str), "");
    }
}

TEST(Filters, ImageStreamUnpacksLines) {
    // An empty dictionary adds no filters, so the image stream reads the raw bytes.
    FilteredStream fs("<< >>", std::string("\xa5\x0f", 2));
    ImageStream img(fs.str, 4, 1, 4);
    img.reset();
    unsigned char* line = img.getLine();
    ASSERT_NE(line, nullptr);
    // 0xa5 0x0f split into four 4-bit samples gives a, 5, 0, f, high nibble first.
    EXPECT_EQ(line[0], 0xa);
    EXPECT_EQ(line[1], 0x5);
    EXPECT_EQ(line[2], 0x0);
    EXPECT_EQ(line[3], 0xf);
    FilteredStream one("<< >>", std::string("\x81", 1));
    ImageStream bits(one.str, 8, 1, 1);
    bits.reset();
    line = bits.getLine();
    ASSERT_NE(line, nullptr);
    // 0x81 split into eight 1-bit samples is 1 followed by six 0s and a final 1.
    EXPECT_EQ(line[0], 1);
    EXPECT_EQ(line[1], 0);
    EXPECT_EQ(line[7], 1);
}

namespace {

// AES-128-CBC encryption of data with PKCS#5 padding under the key of object
// (num, gen), with the given initialisation vector in front.
std::string aes_encrypt_object(const unsigned char fileKey[16], int num, int gen, const std::string& data,
                               const unsigned char iv[16]) {
    // The hash input is 25 bytes: the 16-byte file key, 3 low-order-first bytes of the object
    // number, 2 of the generation, and the 4-byte "sAlT" suffix. Its MD5 digest is the per-object
    // key.
    unsigned char in[16 + 5 + 4];
    std::memcpy(in, fileKey, 16);
    in[16] = static_cast<unsigned char>(num);
    in[17] = static_cast<unsigned char>(num >> 8);
    in[18] = static_cast<unsigned char>(num >> 16);
    in[19] = static_cast<unsigned char>(gen);
    in[20] = static_cast<unsigned char>(gen >> 8);
    std::memcpy(in + 21, "sAlT", 4);
    Md5Context md;
    md5_init(&md);
    md5_update(&md, in, sizeof in);
    unsigned char key[16];
    md5_final(key, &md);
    std::string padded = data;
    // pad is always 1..16. A 3-byte text gets 13 bytes of value 13, while a 16-byte text gets a
    // whole extra block of 16 bytes of value 16.
    size_t pad = 16 - data.size() % 16;
    padded.append(pad, static_cast<char>(pad));
    CRijndael c;
    c.ExpandKey(key, iv, 16, 16);
    std::string out(padded.size(), '\0');
    c.EncryptBuffer(reinterpret_cast<const unsigned char*>(padded.data()), reinterpret_cast<unsigned char*>(out.data()),
                    static_cast<int>(padded.size()), CRijndael::CBC);
    // With the vector in front, the result is 16 bytes longer than the padded text; for example, 3
    // bytes of text become 16 + 16 = 32 bytes.
    return std::string(reinterpret_cast<const char*>(iv), 16) + out;
}

}  // namespace

TEST(FileStream, AesDataIsDecryptedAfterItsInitialisationVectorAndResetStartsAgain) {
    unsigned char fileKey[16];
    unsigned char iv[16];
    for (int i = 0; i < 16; ++i) {
        fileKey[i] = static_cast<unsigned char>(i * 11 + 1);
        iv[i] = static_cast<unsigned char>(200 - i);
    }
    std::string plain;
    for (int i = 0; i < 700; ++i) plain.push_back(static_cast<char>('A' + i % 23));
    // The sizes cover less than a block, exact multiples of 16 (which gain a whole padding block),
    // and many blocks.
    for (size_t n : {size_t(3), size_t(16), size_t(32), size_t(240), size_t(700)}) {
        SCOPED_TRACE(n);
        std::string enc = aes_encrypt_object(fileKey, 7, 0, plain.substr(0, n), iv);
        // "junk" and "more" surround the encrypted bytes, so the window at offset 4 with length
        // enc.size() must neither start nor stop at the file's edges.
        std::string file = "junk" + enc + "more";
        MemFile f(file);
        Object none;
        FileStream whole(f.get(), 0, false, 0, &none);
        Object d;
        auto* s = static_cast<BaseStream*>(whole.makeSubStream(4, true, static_cast<GFileOffset>(enc.size()), &d));
        s->doDecryption(fileKey, 16, 7, 0, 1);
        EXPECT_EQ(read_all(s), plain.substr(0, n));
        // A reset in the middle starts again from the initialisation vector.
        s->reset();
        s->getChar();
        s->getChar();
        EXPECT_EQ(read_all(s), plain.substr(0, n));
        delete s;
    }
}

namespace {

// LZW encoder of the PDF flavour (9- to 12-bit codes, clear 256, end 257;
// early 1 switches code width one code sooner), writing a clear code before
// the table fills.
std::string lzw_encode(const std::string& in, int early) {
    std::string out;
    uint32_t acc = 0;
    int accBits = 0;
    // Bits are packed high-order first. After each call fewer than 8 bits are left pending, so at
    // most 7 + 12 = 19 of acc's 32 bits matter; older bits shift off the top and are never read.
    auto put = [&](int code, int width) {
        acc = (acc << width) | static_cast<uint32_t>(code);
        accBits += width;
        while (accBits >= 8) {
            out.push_back(static_cast<char>((acc >> (accBits - 8)) & 0xff));
            accBits -= 8;
        }
    };
    // Width the decoder uses while its next free code is n.
    auto width = [&](int n) { return n + early >= 2048 ? 12 : n + early >= 1024 ? 11 : n + early >= 512 ? 10 : 9; };
    std::map<std::string, int> dict;
    // encNext counts the encoder's own entries. decNext follows the decoder's table, which gains
    // no entry for the first code after a clear. That is why emit skips the increment when first
    // is set and picks the width before incrementing.
    int encNext = 258, decNext = 258;
    bool first = true;
    auto reset = [&]() {
        dict.clear();
        for (int i = 0; i < 256; ++i) dict[std::string(1, static_cast<char>(i))] = i;
        encNext = decNext = 258;
        first = true;
    };
    auto emit = [&](int code) {
        put(code, width(decNext));
        if (!first && decNext < 4096) ++decNext;
        first = false;
    };
    reset();
    // The output always opens with a 9-bit clear code.
    put(256, 9);
    std::string w;
    for (char c : in) {
        std::string wc = w + c;
        if (dict.count(wc)) {
            w = wc;
            continue;
        }
        emit(dict[w]);
        dict[wc] = encNext++;
        w = std::string(1, c);
        // Writing a clear at 4000 entries keeps the table under 4096. The clear uses the current
        // width, and the codes after it start again at 9 bits.
        if (encNext >= 4000) {
            put(256, width(decNext));
            reset();
        }
    }
    // For empty input w stays empty, so only the clear and end codes are written: 9 + 9 = 18 bits,
    // padded to 3 bytes.
    if (!w.empty()) emit(dict[w]);
    put(257, width(decNext));
    // Zero bits complete the last byte, so no partial code is lost.
    if (accBits > 0) put(0, 8 - accBits);
    return out;
}

}  // namespace

TEST(Filters, LzwRoundTripsWithBothEarlyChangesAndTableResets) {
    std::string text;
    uint32_t seed = 7;
    // The top byte of each step is below 200 in about 78% of cases, giving one of six letters; the
    // rest of the time any byte is chosen. 120000 characters are enough to fill the table past
    // 4000 entries several times, so clears occur.
    for (int i = 0; i < 120000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Mostly a few letters, so that long sequences form; sometimes any byte.
        text.push_back(static_cast<char>((seed >> 24) < 200 ? 'a' + (seed >> 16) % 6 : (seed >> 8) & 0xff));
    }
    for (int early : {0, 1}) {
        // Lengths 0, 1 and 2 exercise streams with no data codes, one code and two codes; the
        // longer ones exercise width changes and table resets.
        for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(700), size_t(5000), text.size()}) {
            SCOPED_TRACE(std::to_string(early) + " " + std::to_string(n));
            std::string in = text.substr(0, n);
            std::string dict = "<< /Filter /LZWDecode /DecodeParms << /EarlyChange " + std::to_string(early) + " >> >>";
            FilteredStream fs(dict, lzw_encode(in, early));
            EXPECT_TRUE(read_all(fs.str) == in);
        }
    }
}
