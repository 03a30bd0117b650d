// Streams of the object model: the abstract Stream, the file-backed
// BaseStream / FileStream, FilterStream (base of the decoding filters),
// EmbedStream (a window on another stream, used by object streams),
// ImageStream and StreamPredictor (pixel access and PNG / TIFF prediction).
//
// Ownership: streams are reference counted (incRef / decRef; the Object that
// holds a stream drops its reference).  A filter owns the stream it decodes
// and deletes it.  A FileStream does not own its FILE; its sub-streams share
// it.  A BaseStream owns its decryptor.
//
// Failure values: getChar / lookChar give -1 at the end or on any error;
// getLine gives null at the end; makeSubStream gives null when it cannot
// make one.  Nothing here prints, throws or exits.
//
// File offsets are 64-bit.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/filelayer/object.h"

class BaseStream;
class Decrypt;

typedef int64_t GFileOffset;

enum StreamKind {
    strFile,
    strASCIIHex,
    strASCII85,
    strLZW,
    strRunLength,
    strCCITTFax,
    strDCT,
    strFlate,
    strJBIG2,
    strJPX,
    strWeird  // end-of-file stream, embedded stream
};

class Stream {
public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream();

    int incRef() { return ++ref; }
    int decRef() { return --ref; }

    virtual StreamKind getKind() = 0;
    virtual void reset() = 0;
    virtual void close() {}
    virtual int getChar() = 0;
    virtual int lookChar() = 0;
    // Raw bytes for a predictor stacked on a filter; -1 here.
    virtual int getRawChar() { return -1; }
    // Up to n of the next bytes into buf (the bytes getChar would give, in
    // one call); the count given, less than n only at the end of the data.
    virtual int getBlock(unsigned char* buf, int n);
    // Up to size - 1 bytes of the next line (CR, LF or CR LF ends a line and
    // is not stored), NUL-terminated; null at the end of the data.
    virtual char* getLine(char* buf, int size);
    virtual GFileOffset getPos() = 0;
    // dir >= 0: from the start; dir < 0: back from the end.
    virtual void setPos(GFileOffset pos, int dir = 0) = 0;
    // A new empty string (no PostScript form of these filters is made).
    virtual GString* getPSFilter(int psLevel, const char* indent);
    virtual bool isBinary(bool last = true) = 0;
    virtual BaseStream* getBaseStream() = 0;
    virtual Dict* getDict() = 0;
    virtual bool isEncoder() { return false; }
    virtual void getImageParams(int* /*bitsPerComponent*/, int* /*csMode*/) {}

    // Wraps this stream in the filters named by the stream dictionary dict
    // (/Filter or /F, /DecodeParms or /DP); returns the outermost stream.
    Stream* addFilters(Object* dict);
    // One filter by name or abbreviation; an unknown name gives a stream
    // without data.  params may be null or not a dictionary (defaults).
    static Stream* makeFilter(const char* name, Stream* str, Object* params);
    // Whether name is a filter of the format (by name or abbreviation),
    // decoded here or not (image codecs, Crypt).
    static bool isKnownFilter(const char* name);

private:
    int ref = 1;
};

// The getBlock of a stream that gives bytes from a buffer, from index ptr up
// to end, which refill() fills again (false at the end of the data): up to
// n bytes into dst; bytes() is where the buffer stands after any refill.
template <typename Bytes, typename Refill>
int stream_copy_buffered(unsigned char* dst, int n, Bytes bytes, int& ptr, int& end, Refill refill) {
    int got = 0;
    while (got < n && (ptr < end || refill())) {
        const int k = n - got < end - ptr ? n - got : end - ptr;
        std::memcpy(dst + got, bytes() + ptr, static_cast<size_t>(k));
        ptr += k;
        got += k;
    }
    return got;
}

class BaseStream : public Stream {
public:
    // Takes dict's value.
    explicit BaseStream(Object* dict);
    ~BaseStream() override;

    bool isBinary(bool last = true) override { return last; }
    BaseStream* getBaseStream() override { return this; }
    Dict* getDict() override { return dict.isDict() ? dict.getDict() : nullptr; }

    // dict: taken (its value moves into the sub-stream).
    virtual Stream* makeSubStream(GFileOffset start, bool limited, GFileOffset length, Object* dict) = 0;
    virtual GFileOffset getStart() = 0;
    virtual void moveStart(GFileOffset delta) = 0;
    // From now on the bytes read from the file are decrypted with the key of
    // the object (RC4, or AES-128 when aes is 1).
    virtual void doDecryption(const unsigned char* fileKey, int keyLength, int objNum, int objGen, int aes);

protected:
    Decrypt* decrypt = nullptr;
    int decryptAes = 0;
    Object dict;
};

// The bytes of a whole file, read once and shared by a FileStream and its
// sub-streams.
struct FileImage {
    std::unique_ptr<unsigned char[]> bytes;
    GFileOffset size = 0;
};

// A window on an open FILE: [start, start + length) when limited, else from
// start to the end of the file.  A regular file up to the whole-read bound
// (engine/core/source_bound.h) is read into memory whole when the stream is
// made (one large read instead of a seek and a small read for every few
// hundred bytes); its streams then read from there and never move the
// FILE's position.  A larger file, or one that cannot be read whole, is read
// through the FILE (its buffer is the window), and readAt reads at an offset.
class FileStream : public BaseStream {
public:
    FileStream(FILE* f, GFileOffset start, bool limited, GFileOffset length, Object* dict);
    FileStream(FILE* f, GFileOffset start, bool limited, GFileOffset length, Object* dict,
               std::shared_ptr<const FileImage> image);
    ~FileStream() override;

    Stream* makeSubStream(GFileOffset start, bool limited, GFileOffset length, Object* dict) override;
    StreamKind getKind() override { return strFile; }
    void reset() override;
    void close() override;
    int getChar() override {
        return (bufPtr >= bufEnd && !fillBuf()) ? -1 : (buf[bufPtr++] & 0xff);
    }
    int lookChar() override {
        return (bufPtr >= bufEnd && !fillBuf()) ? -1 : (buf[bufPtr] & 0xff);
    }
    int getBlock(unsigned char* out, int n) override;
    GFileOffset getPos() override { return bufPos + bufPtr; }
    void setPos(GFileOffset pos, int dir = 0) override;
    GFileOffset getStart() override { return start; }
    void moveStart(GFileOffset delta) override;

    bool isLimited() const { return limited; }
    GFileOffset getLength() const { return length; }

    // Copies up to n bytes of the file at pos into buf and returns the count
    // copied; the streams' positions and the FILE's stay as they were.
    size_t readAt(GFileOffset pos, void* buf, size_t n);
    // Where the n bytes of the file at pos stand in memory, when the file is
    // held whole and holds all of them; else null (read them with readAt).
    // Valid while any stream of the file lives.
    const unsigned char* bytesAt(GFileOffset pos, size_t n) const {
        if (!image || pos < 0 || pos > image->size || n > static_cast<size_t>(image->size - pos)) return nullptr;
        return image->bytes.get() + pos;
    }
    // The file's size, or -1 when it cannot be told.
    GFileOffset fileSize();
    // The descriptor of the open file (for a copy from file to file), or -1.
    int fileDescriptor() const;

private:
    bool fillBuf();

    static constexpr int fileStreamBufSize = 256;
    FILE* f;
    std::shared_ptr<const FileImage> image;  // null: read through f
    GFileOffset start;
    bool limited;
    GFileOffset length;
    unsigned char buf[fileStreamBufSize];
    int bufPtr = 0;  // next byte of buf to give
    int bufEnd = 0;  // bytes held in buf
    GFileOffset bufPos;  // file offset of buf[0]
    GFileOffset savePos = 0;
    bool saved = false;
    bool ivPending = false;  // AES: the next block is the initialisation vector
    GFileOffset dataEnd = -1;  // AES: end of the data before its pad, once seen
};

// A window on another stream (not owned): the objects of an object stream
// are parsed through it.
class EmbedStream : public BaseStream {
public:
    EmbedStream(Stream* str, Object* dict, bool limited, GFileOffset length);
    ~EmbedStream() override = default;

    Stream* makeSubStream(GFileOffset, bool, GFileOffset, Object*) override { return nullptr; }
    StreamKind getKind() override { return str->getKind(); }
    void reset() override {}
    int getChar() override;
    int lookChar() override;
    GFileOffset getPos() override { return str->getPos(); }
    void setPos(GFileOffset, int = 0) override {}
    GFileOffset getStart() override { return 0; }
    void moveStart(GFileOffset) override {}

private:
    Stream* str;
    bool limited;
    GFileOffset length;
};

class FilterStream : public Stream {
public:
    explicit FilterStream(Stream* str) : str(str) {}
    ~FilterStream() override = default;

    void close() override { str->close(); }
    GFileOffset getPos() override { return str->getPos(); }
    void setPos(GFileOffset, int = 0) override {}
    BaseStream* getBaseStream() override { return str->getBaseStream(); }
    Dict* getDict() override { return str->getDict(); }
    // The stream this filter decodes.
    Stream* getNextStream() const { return str; }

protected:
    Stream* str;  // deleted by the concrete filter
};

// Pixel access: one line of values at a time.
class ImageStream {
public:
    ImageStream(Stream* str, int width, int nComps, int nBits);
    ~ImageStream();
    ImageStream(const ImageStream&) = delete;
    ImageStream& operator=(const ImageStream&) = delete;

    void reset();
    // One line of width x nComps values; null when the sizes are unusable.
    unsigned char* getLine();
    bool getPixel(unsigned char* pix);
    void skipLine();

private:
    Stream* str;
    int width, nComps, nBits, nVals;
    unsigned char* imgLine = nullptr;
    int imgIdx;
};

// PNG (10..15) and TIFF (2) predictors over the raw bytes of a filter.
class StreamPredictor {
public:
    StreamPredictor(Stream* str, int predictor, int width, int nComps, int nBits);
    ~StreamPredictor();
    StreamPredictor(const StreamPredictor&) = delete;
    StreamPredictor& operator=(const StreamPredictor&) = delete;

    // False when the parameters are unusable (the stream then gives nothing).
    bool isOk() const { return ok; }
    int lookChar();
    int getChar();
    void reset() { predIdx = rowBytes; }

private:
    bool getNextLine();

    Stream* str;
    int predictor, width, nComps, nBits, nVals;
    int pixBytes = 0, rowBytes = 0;
    unsigned char* predLine = nullptr;
    int predIdx = 0;
    bool ok = false;
};
