// Decoding filters: ASCII hex, ASCII 85, LZW (with EarlyChange and the
// predictors), run length, Flate (zlib, with the predictors), the
// end-of-file stream (no data) and the undecoded image codecs (CCITT fax,
// DCT, JBIG2, JPX), which the file layer never decodes and which give no
// data either.
//
// Ownership: each filter owns the stream it decodes and deletes it.
// Failure values: corrupt data ends the decoded data (getChar gives -1).
#pragma once
#include <memory>

#include <zlib.h>

#include "engine/filelayer/stream.h"

class EOFStream : public FilterStream {
public:
    explicit EOFStream(Stream* str) : FilterStream(str) {}
    ~EOFStream() override { delete str; }
    StreamKind getKind() override { return strWeird; }
    void reset() override {}
    int getChar() override { return -1; }
    int lookChar() override { return -1; }
    bool isBinary(bool = true) override { return false; }
};

class UndecodedStream : public FilterStream {
public:
    UndecodedStream(Stream* str, StreamKind kind) : FilterStream(str), kind(kind) {}
    ~UndecodedStream() override { delete str; }
    StreamKind getKind() override { return kind; }
    void reset() override {}
    int getChar() override { return -1; }
    int lookChar() override { return -1; }
    bool isBinary(bool = true) override { return true; }

private:
    StreamKind kind;
};

class ASCIIHexStream : public FilterStream {
public:
    explicit ASCIIHexStream(Stream* str) : FilterStream(str) {}
    ~ASCIIHexStream() override { delete str; }
    StreamKind getKind() override { return strASCIIHex; }
    void reset() override;
    int getChar() override {
        int c = lookChar();
        buf = -2;
        return c;
    }
    int lookChar() override;
    bool isBinary(bool = true) override { return false; }

private:
    int buf = -2;  // -2: nothing looked at yet
    bool eof = false;
};

class ASCII85Stream : public FilterStream {
public:
    explicit ASCII85Stream(Stream* str) : FilterStream(str) {}
    ~ASCII85Stream() override { delete str; }
    StreamKind getKind() override { return strASCII85; }
    void reset() override;
    int getChar() override {
        int c = lookChar();
        ++index;
        return c;
    }
    int lookChar() override;
    bool isBinary(bool = true) override { return false; }

private:
    unsigned char c[5] = {};
    unsigned char b[4] = {};
    int index = 0, n = 0;
    bool eof = false;
};

class RunLengthStream : public FilterStream {
public:
    explicit RunLengthStream(Stream* str) : FilterStream(str) {}
    ~RunLengthStream() override { delete str; }
    StreamKind getKind() override { return strRunLength; }
    void reset() override;
    int getChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? -1 : buf[bufPtr++]; }
    int lookChar() override { return (bufPtr >= bufEnd && !fillBuf()) ? -1 : buf[bufPtr]; }
    bool isBinary(bool = true) override { return true; }

private:
    bool fillBuf();
    unsigned char buf[128] = {};
    int bufPtr = 0, bufEnd = 0;
    bool eof = false;
};

class LZWStream : public FilterStream {
public:
    LZWStream(Stream* str, int predictor, int columns, int colors, int bits, int early);
    ~LZWStream() override;
    StreamKind getKind() override { return strLZW; }
    void reset() override;
    int getChar() override;
    int lookChar() override;
    int getRawChar() override;
    bool isBinary(bool = true) override { return true; }

private:
    bool processNextCode();
    void clearTable();
    int getCode();

    std::unique_ptr<StreamPredictor> pred;
    bool predBad = false;
    int early;
    bool eof = false;
    unsigned int inputBuf = 0;
    int inputBits = 0;
    struct Entry {
        int length;
        int head;
        unsigned char tail;
    };
    Entry table[4097] = {};
    int nextCode = 258;
    int nextBits = 9;
    int prevCode = -1;
    int newChar = 0;
    unsigned char seqBuf[4097] = {};
    int seqLength = 0, seqIndex = 0;
    bool first = true;
};

class FlateStream : public FilterStream {
public:
    FlateStream(Stream* str, int predictor, int columns, int colors, int bits);
    ~FlateStream() override;
    StreamKind getKind() override { return strFlate; }
    void reset() override;
    int getChar() override;
    int lookChar() override;
    int getRawChar() override { return (outPtr >= outEnd && !fillBuf()) ? -1 : out[outPtr++]; }
    int getBlock(unsigned char* buf, int n) override;
    bool isBinary(bool = true) override { return true; }
    // True once the data has shown that it does not inflate whole: a data
    // error (a wrong check value included) or data that ends before the
    // end of the compressed stream.  The bytes given before are all there
    // is, and may be wrong.
    bool dataBroken() const { return broken; }

private:
    bool fillBuf();

    std::unique_ptr<StreamPredictor> pred;
    bool predBad = false;
    z_stream zs{};
    bool zInit = false;
    bool eof = false;
    bool broken = false;
    // Input and output buffers, made when the data is first read (a stream
    // whose data is never decoded, as page import copies it, needs none).
    static constexpr unsigned int kBufSize = 4096;
    std::unique_ptr<unsigned char[]> bufs;
    unsigned char* in = nullptr;
    unsigned char* out = nullptr;
    int outPtr = 0, outEnd = 0;
};
