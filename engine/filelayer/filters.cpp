/*
 * Decodes the standard stream filters (ASCII hex, ASCII 85, run length, LZW and Flate), each
 * pulling raw bytes from its source str. reset() rewinds the source and clears the decoder state,
 * so a stream can be read again from the start. lookChar() decodes ahead and keeps the result
 * until it is taken. LZW and Flate can wrap their output in a StreamPredictor built on the stream
 * itself, and once a predictor exists all reads go through it.
 */
#include "engine/filelayer/filters.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/filelayer/lexer.h"

namespace {

int hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------- ASCII hex

void ASCIIHexStream::reset() {
    str->reset();
    // -2 marks that no byte is decoded ahead, and -1 marks the end of the data.
    buf = -2;
    eof = false;
}

// Example: the input "4 1>" yields the byte 0x41, and "4>" yields 0x40. Spaces between the two
// digits are skipped.
int ASCIIHexStream::lookChar() {
    if (buf != -2) return buf;
    if (eof) return buf = -1;
    int digits[2];
    int got = 0;
    while (got < 2) {
        int c = str->getChar();
        if (c == -1 || c == '>') {
            eof = true;
            break;
        }
        if (Lexer::isSpace(c)) continue;
        int v = hex_digit(c);
        if (v < 0) {  // not hex: the data ends here
            eof = true;
            break;
        }
        digits[got++] = v;
    }
    if (got == 0) return buf = -1;
    if (got == 1) digits[1] = 0;  // an odd last digit is followed by 0
    return buf = (digits[0] << 4) | digits[1];
}

// ---------------------------------------------------------------- ASCII 85

void ASCII85Stream::reset() {
    str->reset();
    index = n = 0;
    eof = false;
}

int ASCII85Stream::lookChar() {
    if (index < n) return b[index];
    if (eof) return -1;
    index = n = 0;
    int k = 0;
    for (;;) {
        int ch;
        do {
            ch = str->getChar();
        } while (Lexer::isSpace(ch));
        // 'z' stands for four zero bytes only at the start of a group, and inside a group it ends
        // the data.
        if (ch == 'z' && k == 0) {
            std::memset(b, 0, 4);
            n = 4;
            return b[0];
        }
        if (ch == -1 || ch == '~' || ch < '!' || ch > 'u') {
            eof = true;
            break;
        }
        c[k++] = static_cast<unsigned char>(ch - '!');
        if (k == 5) break;
    }
    if (k < 2) return -1;  // a lone digit carries no byte
    // A short last group is padded with the highest digit and keeps k - 1 bytes: 3 digits give 2
    // bytes, and 5 give 4.
    for (int i = k; i < 5; ++i) c[i] = 'u' - '!';
    uint64_t t = 0;
    for (int i = 0; i < 5; ++i) t = t * 85 + c[i];
    uint32_t v = static_cast<uint32_t>(t);
    for (int i = 3; i >= 0; --i) {
        b[i] = static_cast<unsigned char>(v & 0xff);
        v >>= 8;
    }
    n = k - 1;
    return b[0];
}

// ---------------------------------------------------------------- run length

void RunLengthStream::reset() {
    str->reset();
    bufPtr = bufEnd = 0;
    eof = false;
}

// Example: a length byte of 2 copies the next 3 bytes, 0xFE repeats the next byte 0x101 - 0xFE = 3
// times, and 0x80 ends the data. A literal run cut short by the end of input keeps only the bytes
// that were read.
bool RunLengthStream::fillBuf() {
    if (eof) return false;
    int c = str->getChar();
    if (c == 0x80 || c == -1) {
        eof = true;
        return false;
    }
    int n;
    if (c < 0x80) {
        n = c + 1;
        for (int i = 0; i < n; ++i) {
            int d = str->getChar();
            if (d == -1) {
                eof = true;
                n = i;
                break;
            }
            buf[i] = static_cast<unsigned char>(d);
        }
    } else {
        n = 0x101 - c;
        int d = str->getChar();
        if (d == -1) {
            eof = true;
            return false;
        }
        std::memset(buf, d, static_cast<size_t>(n));
    }
    bufPtr = 0;
    bufEnd = n;
    return n > 0;
}

// ---------------------------------------------------------------- LZW

LZWStream::LZWStream(Stream* strA, int predictor, int columns, int colors, int bits, int earlyA)
    : FilterStream(strA), early(earlyA != 0 ? 1 : 0) {
    if (predictor != 1) {
        pred = std::make_unique<StreamPredictor>(this, predictor, columns, colors, bits);
        if (!pred->isOk()) predBad = true;
    }
    clearTable();
}

// The predictor reads from this stream, so it goes first. The filter owns its source and deletes
// it.
LZWStream::~LZWStream() {
    pred.reset();
    delete str;
}

void LZWStream::reset() {
    str->reset();
    eof = false;
    inputBuf = 0;
    inputBits = 0;
    seqLength = seqIndex = 0;
    first = true;
    clearTable();
    if (pred) pred->reset();
}

void LZWStream::clearTable() {
    nextCode = 258;
    nextBits = 9;
    prevCode = -1;
}

int LZWStream::getCode() {
    // Bits are taken most significant first: with 9-bit codes, two bytes give 16 bits, the top 9
    // form the code and 7 stay in inputBuf for the next one.
    while (inputBits < nextBits) {
        int c = str->getChar();
        if (c == -1) return -1;
        inputBuf = (inputBuf << 8) | static_cast<unsigned int>(c);
        inputBits += 8;
    }
    int code = static_cast<int>((inputBuf >> (inputBits - nextBits)) & ((1u << nextBits) - 1));
    inputBits -= nextBits;
    return code;
}

bool LZWStream::processNextCode() {
    if (eof) return false;
    for (;;) {
        int code = getCode();
        if (code == -1 || code == 257) {
            eof = true;
            return false;
        }
        // A clear code empties the table back to 9-bit codes, and the next code adds no entry
        // because prevCode is -1.
        if (code == 256) {
            clearTable();
            continue;
        }
        if (code > nextCode || (code == nextCode && prevCode < 0) || code == 256 || code == 257 ||
            (code >= 258 && code >= nextCode && code != nextCode)) {
            eof = true;  // a code that is not defined yet: corrupt data
            return false;
        }
        // The sequence of the code (for code == nextCode: that of the
        // previous code followed by its own first byte).
        int c = code == nextCode ? prevCode : code;
        // The string is rebuilt from the end: each entry holds its last byte and the code of its
        // prefix, so walking head links writes seqBuf backwards.
        int len = c < 256 ? 1 : table[c].length;
        int k = len - 1;
        while (c >= 256 && k > 0) {
            seqBuf[k--] = table[c].tail;
            c = table[c].head;
        }
        seqBuf[0] = static_cast<unsigned char>(c);
        if (code == nextCode) seqBuf[len++] = seqBuf[0];
        seqLength = len;
        seqIndex = 0;
        newChar = seqBuf[0];
        // Each code after the first defines nextCode as the previous string plus this string's
        // first byte, and the table stops growing at 4096 entries.
        if (prevCode >= 0 && nextCode < 4096) {
            table[nextCode].head = prevCode;
            table[nextCode].tail = static_cast<unsigned char>(newChar);
            table[nextCode].length = (prevCode < 256 ? 1 : table[prevCode].length) + 1;
            ++nextCode;
            // With early 1, the code width grows one code sooner: for example, nextCode 511
            // already gives 10-bit codes.
            if (nextCode + early >= 4096) {
                nextBits = 12;
            } else if (nextCode + early >= 2048) {
                nextBits = 12;
            } else if (nextCode + early >= 1024) {
                nextBits = 11;
            } else if (nextCode + early >= 512) {
                nextBits = 10;
            }
        }
        prevCode = code;
        return true;
    }
}

int LZWStream::getRawChar() {
    if (seqIndex >= seqLength && !processNextCode()) return -1;
    return seqBuf[seqIndex++];
}

int LZWStream::getChar() {
    if (pred) return predBad ? -1 : pred->getChar();
    return getRawChar();
}

int LZWStream::lookChar() {
    if (pred) return predBad ? -1 : pred->lookChar();
    if (seqIndex >= seqLength && !processNextCode()) return -1;
    return seqBuf[seqIndex];
}

// ---------------------------------------------------------------- Flate

FlateStream::FlateStream(Stream* strA, int predictor, int columns, int colors, int bits) : FilterStream(strA) {
    if (predictor != 1) {
        pred = std::make_unique<StreamPredictor>(this, predictor, columns, colors, bits);
        if (!pred->isOk()) predBad = true;
    }
}

FlateStream::~FlateStream() {
    pred.reset();
    if (zInit) inflateEnd(&zs);
    delete str;
}

void FlateStream::reset() {
    str->reset();
    // Ending the inflater here makes the next fillBuf() start a fresh zlib stream with no input
    // pending.
    if (zInit) inflateEnd(&zs);
    zInit = false;
    eof = false;
    broken = false;
    outPtr = outEnd = 0;
    if (pred) pred->reset();
}

bool FlateStream::fillBuf() {
    if (eof) return false;
    // The input and output buffers are allocated together on first use, and a failed allocation
    // ends the stream as broken.
    if (!bufs) {
        bufs.reset(new (std::nothrow) unsigned char[2 * kBufSize]);
        if (!bufs) {
            eof = broken = true;
            return false;
        }
        in = bufs.get();
        out = bufs.get() + kBufSize;
    }
    if (!zInit) {
        std::memset(&zs, 0, sizeof zs);
        if (inflateInit(&zs) != Z_OK) {
            eof = broken = true;
            return false;
        }
        zInit = true;
    }
    zs.next_out = out;
    zs.avail_out = kBufSize;
    // Inflates until it produces at least one byte, refilling input whenever zlib has used all of
    // it. A short read marks the end of input, and if that input is then used up without output,
    // the data counts as truncated.
    while (zs.avail_out == kBufSize) {
        bool inputEnd = false;
        if (zs.avail_in == 0) {
            const int n = str->getBlock(in, static_cast<int>(kBufSize));
            if (n < static_cast<int>(kBufSize)) inputEnd = true;
            zs.next_in = in;
            zs.avail_in = static_cast<unsigned int>(n);
        }
        int r = inflate(&zs, Z_NO_FLUSH);
        if (r == Z_STREAM_END) {
            eof = true;
            break;
        }
        if (r != Z_OK || (inputEnd && zs.avail_in == 0 && zs.avail_out == kBufSize)) {
            // Corrupt or truncated data: what was decoded so far is the data.
            eof = true;
            broken = true;
            break;
        }
    }
    outPtr = 0;
    outEnd = static_cast<int>(kBufSize - zs.avail_out);
    return outEnd > 0;
}

int FlateStream::getBlock(unsigned char* buf, int n) {
    // With a predictor, the base routine reads through getChar(), and so through the predictor.
    // Without one, the output window is copied directly and refilled from fillBuf().
    if (pred) return Stream::getBlock(buf, n);
    return stream_copy_buffered(buf, n, [this] { return out; }, outPtr, outEnd, [this] { return fillBuf(); });
}

int FlateStream::getChar() {
    if (pred) return predBad ? -1 : pred->getChar();
    return getRawChar();
}

int FlateStream::lookChar() {
    if (pred) return predBad ? -1 : pred->lookChar();
    return (outPtr >= outEnd && !fillBuf()) ? -1 : out[outPtr];
}
