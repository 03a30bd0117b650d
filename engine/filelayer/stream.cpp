/*
 * Builds and reads the stream layer. Stream turns a /Filter and /DecodeParms pair into a chain of
 * decoders, each wrapping the previous one, and BaseStream adds the dictionary and a per-object
 * Decrypt. FileStream reads a byte range either from a whole-file image shared with its
 * sub-streams or from the shared FILE. Its fillBuf decrypts each buffer as RC4 bytes or AES
 * blocks, dropping the initialisation vector and the final pad. reset must come before reading,
 * since it rewinds to the start and rearms the vector skip, and close restores the FILE position
 * that reset saved. EmbedStream caps reads from a parent stream, ImageStream unpacks sample lines,
 * and StreamPredictor undoes PNG and TIFF predictors one row at a time.
 */
#include "engine/filelayer/stream.h"

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "engine/core/source_bound.h"
#include "engine/filelayer/array.h"
#include "engine/filelayer/decrypt.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/filters.h"

// ---------------------------------------------------------------- Stream

Stream::~Stream() = default;

// Returns fewer than n bytes only when the stream ends first.
int Stream::getBlock(unsigned char* buf, int n) {
    int got = 0;
    for (int c; got < n && (c = getChar()) != -1;) buf[got++] = static_cast<unsigned char>(c);
    return got;
}

// Returns null for size < 1 or at end of data. LF, CR and CRLF all end a line and are not stored.
// A line longer than size - 1 is split: with size 4, "abcdef" returns "abc" and the rest comes on
// the next call.
char* Stream::getLine(char* buf, int size) {
    if (size < 1 || lookChar() == -1) return nullptr;
    int i = 0;
    while (i < size - 1) {
        int c = getChar();
        if (c == -1 || c == '\n') break;
        if (c == '\r') {
            if (lookChar() == '\n') getChar();
            break;
        }
        buf[i++] = static_cast<char>(c);
    }
    buf[i] = '\0';
    return buf;
}

// Any filter query yields an empty string.
GString* Stream::getPSFilter(int, const char*) { return new GString(); }

// Each filter wraps the stream built so far, so the first array entry decodes first. The short
// keys /F and /DP are read only when the long ones are null.
Stream* Stream::addFilters(Object* dict) {
    // Longest filter chain applied; a longer /Filter array is cut.
    constexpr int kMaxFilters = 16;
    Stream* str = this;
    if (!dict->isDict()) return str;
    Object filter, params;
    dict->dictLookup("Filter", &filter);
    if (filter.isNull()) dict->dictLookup("F", &filter);
    dict->dictLookup("DecodeParms", &params);
    if (params.isNull()) dict->dictLookup("DP", &params);
    if (filter.isName()) {
        str = makeFilter(filter.getName(), str, &params);
    } else if (filter.isArray()) {
        int n = filter.arrayGetLength();
        if (n > kMaxFilters) n = kMaxFilters;
        for (int i = 0; i < n; ++i) {
            Object name, p;
            filter.arrayGet(i, &name);
            // Parameters are matched to filters by index. Non-array parameters, even a dictionary,
            // give every filter in an array null parameters.
            if (params.isArray()) {
                params.arrayGet(i, &p);
            } else {
                p.initNull();
            }
            if (name.isName()) {
                str = makeFilter(name.getName(), str, &p);
            } else {
                // A non-name entry still wraps the chain, in an EOFStream, so later filters stay
                // in order.
                str = new EOFStream(str);
            }
        }
    }
    return str;
}

namespace {

// A parameter of a filter's parameter dictionary when it is an integer.
int int_param(Object* params, const char* key, int def) {
    // Any other value falls back to def: for example, /Columns 3.0 (a real) gives 1.
    if (!params || !params->isDict()) return def;
    Object obj;
    params->dictLookup(key, &obj);
    return obj.isInt() ? obj.getInt() : def;
}

}  // namespace

Stream* Stream::makeFilter(const char* name, Stream* str, Object* params) {
    if (!std::strcmp(name, "ASCIIHexDecode") || !std::strcmp(name, "AHx")) return new ASCIIHexStream(str);
    if (!std::strcmp(name, "ASCII85Decode") || !std::strcmp(name, "A85")) return new ASCII85Stream(str);
    if (!std::strcmp(name, "LZWDecode") || !std::strcmp(name, "LZW")) {
        // The defaults are predictor 1, one column, one colour, 8 bits and EarlyChange 1.
        return new LZWStream(str, int_param(params, "Predictor", 1), int_param(params, "Columns", 1),
                             int_param(params, "Colors", 1), int_param(params, "BitsPerComponent", 8),
                             int_param(params, "EarlyChange", 1));
    }
    if (!std::strcmp(name, "RunLengthDecode") || !std::strcmp(name, "RL")) return new RunLengthStream(str);
    if (!std::strcmp(name, "FlateDecode") || !std::strcmp(name, "Fl")) {
        return new FlateStream(str, int_param(params, "Predictor", 1), int_param(params, "Columns", 1),
                               int_param(params, "Colors", 1), int_param(params, "BitsPerComponent", 8));
    }
    // Image codecs: the file layer never decodes them; their data is copied
    // as it stands by the callers.
    if (!std::strcmp(name, "CCITTFaxDecode") || !std::strcmp(name, "CCF")) return new UndecodedStream(str, strCCITTFax);
    if (!std::strcmp(name, "DCTDecode") || !std::strcmp(name, "DCT")) return new UndecodedStream(str, strDCT);
    if (!std::strcmp(name, "JBIG2Decode")) return new UndecodedStream(str, strJBIG2);
    if (!std::strcmp(name, "JPXDecode")) return new UndecodedStream(str, strJPX);
    // Any other name is wrapped in an EOFStream.
    return new EOFStream(str);
}

bool Stream::isKnownFilter(const char* name) {
    static const char* const kFilters[] = {"ASCIIHexDecode", "AHx", "ASCII85Decode", "A85", "LZWDecode",
                                           "LZW", "FlateDecode", "Fl", "RunLengthDecode", "RL",
                                           "CCITTFaxDecode", "CCF", "DCTDecode", "DCT", "JBIG2Decode",
                                           "JPXDecode", "Crypt"};
    // A null name is never known.
    if (!name) return false;
    for (const char* f : kFilters)
        if (!std::strcmp(name, f)) return true;
    return false;
}

// ---------------------------------------------------------------- BaseStream

BaseStream::BaseStream(Object* dictA) { dict = std::move(*dictA); }

// The stream owns its Decrypt.
BaseStream::~BaseStream() { delete decrypt; }

void BaseStream::doDecryption(const unsigned char* fileKey, int keyLength, int objNum, int objGen, int aes) {
    delete decrypt;
    // The key is derived for this object's number and generation. The aes flag tells fillBuf
    // whether to decrypt bytes or 16-byte blocks.
    decrypt = new Decrypt(fileKey, keyLength, objNum, objGen, aes);
    decryptAes = aes;
}

// ---------------------------------------------------------------- FileStream

namespace {

// The whole of a regular file, read without moving the FILE's position; null
// when it is no regular file, is larger than the whole-read bound
// (source_whole_limit: the memory of a job must not grow with a large
// source), or does not read whole (it then stays on the FILE).
std::shared_ptr<const FileImage> read_image(FILE* f) {
    const int fd = f ? fileno(f) : -1;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        st.st_size > source_whole_limit())
        return nullptr;
    auto image = std::make_shared<FileImage>();
    const size_t want = static_cast<size_t>(st.st_size);
    // A failed allocation falls back to reading through the FILE instead of throwing.
    image->bytes.reset(new (std::nothrow) unsigned char[want]);
    if (!image->bytes) return nullptr;
    size_t got = 0;
    while (got < want) {
        // pread reads at an explicit offset, so the FILE position is untouched. EINTR is retried,
        // short reads loop, and an error or early end returns null.
        const ssize_t k = ::pread(fd, image->bytes.get() + got, want - got, static_cast<off_t>(got));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return nullptr;
        got += static_cast<size_t>(k);
    }
    image->size = st.st_size;
    return image;
}

}  // namespace

// The image is read for each top-level stream. Sub-streams get the same image through
// makeSubStream.
FileStream::FileStream(FILE* fA, GFileOffset startA, bool limitedA, GFileOffset lengthA, Object* dictA)
    : FileStream(fA, startA, limitedA, lengthA, dictA, read_image(fA)) {}

FileStream::FileStream(FILE* fA, GFileOffset startA, bool limitedA, GFileOffset lengthA, Object* dictA,
                       std::shared_ptr<const FileImage> imageA)
    : BaseStream(dictA), f(fA), image(std::move(imageA)), start(startA), limited(limitedA),
      length(lengthA < 0 ? 0 : lengthA), bufPos(startA) {}

FileStream::~FileStream() { close(); }

Stream* FileStream::makeSubStream(GFileOffset startA, bool limitedA, GFileOffset lengthA, Object* dictA) {
    // The sub-stream shares the FILE and the image, so it costs no further whole-file read.
    return new FileStream(f, startA, limitedA, lengthA, dictA, image);
}

size_t FileStream::readAt(GFileOffset pos, void* out, size_t n) {
    // Returns the bytes copied: 0 for a negative position or at or past the end. With an image of
    // 100 bytes, pos 90 and n 32 give 10.
    if (pos < 0 || n == 0) return 0;
    if (image) {
        if (pos >= image->size) return 0;
        const GFileOffset left = image->size - pos;
        const size_t k = static_cast<GFileOffset>(n) < left ? n : static_cast<size_t>(left);
        std::memcpy(out, image->bytes.get() + pos, k);
        return k;
    }
    // Read at the offset: the FILE's position and buffer stay as they are.
    const int fd = fileno(f);
    size_t got = 0;
    while (fd >= 0 && got < n) {
        const ssize_t k = ::pread(fd, static_cast<char*>(out) + got, n - got, static_cast<off_t>(pos) + static_cast<off_t>(got));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        got += static_cast<size_t>(k);
    }
    return got;
}

int FileStream::fileDescriptor() const { return f ? fileno(f) : -1; }

GFileOffset FileStream::fileSize() {
    if (image) return image->size;
    // The position is restored after seeking to the end. A failed seek gives -1.
    GFileOffset saved_pos = ftello(f);
    GFileOffset size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    if (saved_pos >= 0) fseeko(f, saved_pos, SEEK_SET);
    return size;
}

void FileStream::reset() {
    if (!image) {
        // The FILE position is saved so close() can restore it for other readers of the same FILE.
        savePos = ftello(f);
        saved = true;
        fseeko(f, start, SEEK_SET);
    }
    bufPtr = bufEnd = 0;
    bufPos = start;
    if (decrypt) {
        decrypt->reset();
        // With AES, the first block after a reset is the initialisation vector and must be skipped
        // again.
        ivPending = decryptAes != 0;
    }
}

void FileStream::close() {
    // Only a position saved by reset is restored, so a second close, or a close without reset,
    // does nothing.
    if (saved) {
        fseeko(f, savePos, SEEK_SET);
        saved = false;
    }
}

bool FileStream::fillBuf() {
    // Moves past the buffer just consumed. Once dataEnd is set by pad removal, no further fill
    // reads past it.
    bufPos += bufEnd;
    bufPtr = bufEnd = 0;
    int n = fileStreamBufSize;
    if (dataEnd >= 0 && bufPos >= dataEnd) return false;
    if (limited) {
        if (bufPos >= start + length) return false;
        // For example, start 1000, length 50 and bufPos 1000 give n = 50.
        if (bufPos + n > start + length) n = static_cast<int>(start + length - bufPos);
    }
    if (image) {
        n = static_cast<int>(readAt(bufPos, buf, static_cast<size_t>(n)));
    } else {
        // Sub-streams share the FILE: read from this stream's own position.
        if (ftello(f) != bufPos && fseeko(f, bufPos, SEEK_SET) != 0) return false;
        n = static_cast<int>(fread(buf, 1, static_cast<size_t>(n), f));
    }
    if (n <= 0) return false;
    bufEnd = n;
    if (decrypt) {
        if (!decryptAes) {
            decrypt->decryptBytes(buf, n);
        } else {
            // The buffer is the last when the read came up short or reached the length limit.
            bool last = n < fileStreamBufSize || (limited && bufPos + n >= start + length);
            int i = 0;
            for (; i + 16 <= n; i += 16) {
                // When the block yields 0 while the vector is still pending, it is skipped.
                // ivPending clears after the first block either way.
                if (decrypt->decryptAesBlock(buf + i, buf + i, 16) == 0 && ivPending) {
                    bufPtr = i + 16;  // the initialisation vector is not data
                }
                ivPending = false;
            }
            // The last block's pad is dropped when it is a valid one.
            if (last && i == n && bufEnd > bufPtr) {
                bufEnd -= Decrypt::aesPadLength(buf + bufPtr, bufEnd - bufPtr);
                dataEnd = bufPos + bufEnd;
            }
        }
        // A buffer that held only the vector or pad is empty, so the next one is read instead of
        // reporting end of data.
        if (bufPtr >= bufEnd) return fillBuf();
    }
    return true;
}

int FileStream::getBlock(unsigned char* out, int n) {
    // Copies from the buffer and calls fillBuf whenever it runs dry.
    return stream_copy_buffered(out, n, [this] { return buf; }, bufPtr, bufEnd, [this] { return fillBuf(); });
}

void FileStream::setPos(GFileOffset pos, int dir) {
    GFileOffset p;
    if (image) {
        // A negative dir counts back from the end, clamped to 0. With size 100, pos 30 gives 70
        // and pos 150 gives 0.
        p = dir >= 0 ? pos : image->size - (pos > image->size ? image->size : pos);
    } else if (dir >= 0) {
        fseeko(f, pos, SEEK_SET);
        p = pos;
    } else {
        fseeko(f, 0, SEEK_END);
        GFileOffset size = ftello(f);
        if (pos > size) pos = size;
        p = size - pos;
        fseeko(f, p, SEEK_SET);
    }
    // The buffer is emptied so the next fill reads at p.
    bufPos = p;
    bufPtr = bufEnd = 0;
}

void FileStream::moveStart(GFileOffset delta) {
    // Only the start moves. The length limit is kept, and reading restarts at the new start.
    start += delta;
    bufPtr = bufEnd = 0;
    bufPos = start;
}

// ---------------------------------------------------------------- EmbedStream

EmbedStream::EmbedStream(Stream* strA, Object* dictA, bool limitedA, GFileOffset lengthA)
    : BaseStream(dictA), str(strA), limited(limitedA), length(lengthA < 0 ? 0 : lengthA) {}

int EmbedStream::getChar() {
    // A limited stream counts down its length and ends at zero without reading the parent.
    if (limited) {
        if (length <= 0) return -1;
        --length;
    }
    return str->getChar();
}

int EmbedStream::lookChar() {
    // Peeks without using up the limit.
    if (limited && length <= 0) return -1;
    return str->lookChar();
}

// ---------------------------------------------------------------- ImageStream

namespace {
// Largest image line handled (values); larger images are refused.
constexpr int kMaxImageValues = 1 << 26;
}  // namespace

ImageStream::ImageStream(Stream* strA, int widthA, int nCompsA, int nBitsA)
    : str(strA), width(widthA), nComps(nCompsA), nBits(nBitsA), nVals(0), imgIdx(0) {
    // The width bound keeps width * nComps within kMaxImageValues, so the product cannot overflow.
    // A failed check allocates nothing, and getPixel and getLine then return false and null.
    bool sane = width > 0 && nComps > 0 && nComps <= 32 && (nBits == 1 || nBits == 2 || nBits == 4 ||
                                                             nBits == 8 || nBits == 16) &&
                width <= kMaxImageValues / nComps;
    if (!sane) return;
    nVals = width * nComps;
    // 1-bit lines round up to a multiple of 8, because getLine writes all 8 values of each byte:
    // width 10 gives 16.
    int alloc = nBits == 1 ? (nVals + 7) & ~7 : nVals;
    imgLine = new unsigned char[static_cast<size_t>(alloc)]();
    // Starting full makes the first getPixel read a line.
    imgIdx = nVals;
}

ImageStream::~ImageStream() { delete[] imgLine; }

void ImageStream::reset() { str->reset(); }

bool ImageStream::getPixel(unsigned char* pix) {
    if (!imgLine) return false;
    if (imgIdx >= nVals) {
        if (!getLine()) return false;
        imgIdx = 0;
    }
    for (int i = 0; i < nComps; ++i) pix[i] = imgLine[imgIdx++];
    return true;
}

unsigned char* ImageStream::getLine() {
    if (!imgLine) return nullptr;
    if (nBits == 1) {
        for (int i = 0; i < nVals; i += 8) {
            int c = str->getChar();
            // Missing bytes read as 0 here and in the other branches.
            if (c < 0) c = 0;
            for (int b = 0; b < 8; ++b) imgLine[i + b] = static_cast<unsigned char>((c >> (7 - b)) & 1);
        }
    } else if (nBits == 8) {
        for (int i = 0; i < nVals; ++i) {
            int c = str->getChar();
            imgLine[i] = static_cast<unsigned char>(c < 0 ? 0 : c);
        }
    } else {
        // Packed samples are taken from a bit accumulator. With nBits 4, byte 0xAB gives 0xA then
        // 0xB. With nBits 16, bytes 0x12 0x34 give 0x12.
        unsigned long mask = (1UL << nBits) - 1;
        unsigned long buf = 0;
        int bits = 0;
        for (int i = 0; i < nVals; ++i) {
            while (bits < nBits) {
                int c = str->getChar();
                buf = (buf << 8) | static_cast<unsigned long>(c < 0 ? 0 : c);
                bits += 8;
            }
            // 16-bit samples keep their high byte.
            unsigned long v = (buf >> (bits - nBits)) & mask;
            imgLine[i] = static_cast<unsigned char>(nBits == 16 ? v >> 8 : v);
            bits -= nBits;
        }
    }
    return imgLine;
}

void ImageStream::skipLine() {
    if (!imgLine) return;
    // Skips ceil(nVals * nBits / 8) bytes: 10 values of 4 bits skip 5.
    long long n = (static_cast<long long>(nVals) * nBits + 7) >> 3;
    for (long long i = 0; i < n; ++i) str->getChar();
}

// ---------------------------------------------------------------- StreamPredictor

namespace {
// Neighbour buffer of the Paeth and TIFF steps.
constexpr int kMaxPixBytes = 64;
// Largest row accepted.
constexpr long long kMaxRowBytes = 1LL << 26;
}  // namespace

StreamPredictor::StreamPredictor(Stream* strA, int predictorA, int widthA, int nCompsA, int nBitsA)
    : str(strA), predictor(predictorA), width(widthA), nComps(nCompsA), nBits(nBitsA), nVals(0) {
    // Bad parameters leave ok false, and reads then return -1.
    if (width <= 0 || nComps <= 0 || nBits <= 0 || nBits > 16 || nComps > 32) return;
    long long vals = static_cast<long long>(width) * nComps;
    long long pix = (static_cast<long long>(nComps) * nBits + 7) >> 3;
    // The row has pixBytes leading zero bytes, the left neighbour of the first pixel. Width 10, 3
    // components and 8 bits give vals 30, pix 3 and row 33.
    long long row = ((vals * nBits + 7) >> 3) + pix;
    if (vals > kMaxRowBytes || pix > kMaxPixBytes || row > kMaxRowBytes) return;
    nVals = static_cast<int>(vals);
    pixBytes = static_cast<int>(pix);
    rowBytes = static_cast<int>(row);
    predLine = new unsigned char[static_cast<size_t>(rowBytes)]();
    // Starting at the row end makes the first read fetch a row.
    predIdx = rowBytes;
    ok = true;
}

StreamPredictor::~StreamPredictor() { delete[] predLine; }

int StreamPredictor::lookChar() {
    if (!ok) return -1;
    if (predIdx >= rowBytes && !getNextLine()) return -1;
    return predLine[predIdx];
}

int StreamPredictor::getChar() {
    if (!ok) return -1;
    if (predIdx >= rowBytes && !getNextLine()) return -1;
    return predLine[predIdx++];
}

bool StreamPredictor::getNextLine() {
    int curPred;
    // PNG predictors read a tag byte per row: 0 to 4 map to 10 to 14 (None, Sub, Up, Average,
    // Paeth).
    if (predictor >= 10) {
        int c = str->getRawChar();
        if (c == -1) return false;
        curPred = c + 10;
    } else {
        curPred = predictor;
    }

    // Read the raw row; when the data ends inside it, the rest keeps the
    // previous row's bytes.
    unsigned char upLeftBuf[kMaxPixBytes + 1] = {};
    int i;
    for (i = pixBytes; i < rowBytes; ++i) {
        // Shifting keeps the previous row's bytes, so index pixBytes holds the byte one pixel to
        // the left in the previous row.
        for (int j = pixBytes; j > 0; --j) upLeftBuf[j] = upLeftBuf[j - 1];
        upLeftBuf[0] = predLine[i];
        int c = str->getRawChar();
        if (c == -1) {
            // End of data at the row's first byte means no row. Later in the row, the part read is
            // kept.
            if (i == pixBytes) return false;
            break;
        }
        unsigned char up = predLine[i];
        unsigned char left = predLine[i - pixBytes];
        unsigned char upLeft = upLeftBuf[pixBytes];
        switch (curPred) {
        case 11:  // Sub
            predLine[i] = static_cast<unsigned char>(left + c);
            break;
        case 12:  // Up
            predLine[i] = static_cast<unsigned char>(up + c);
            break;
        case 13:  // Average
            predLine[i] = static_cast<unsigned char>(((left + up) >> 1) + c);
            break;
        case 14: {  // Paeth
            // Paeth takes whichever of left, up and upLeft is nearest to left + up - upLeft, with
            // ties going to left, then up.
            int p = left + up - upLeft;
            int pa = p > left ? p - left : left - p;
            int pb = p > up ? p - up : up - p;
            int pc = p > upLeft ? p - upLeft : upLeft - p;
            unsigned char pred = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upLeft);
            predLine[i] = static_cast<unsigned char>(pred + c);
            break;
        }
        default:  // None, TIFF (applied below), anything else
            predLine[i] = static_cast<unsigned char>(c);
            break;
        }
    }

    // TIFF predictor 2 falls into the default case above, so the bytes are raw here. The 8-bit
    // loop starts at 2 * pixBytes, leaving the first pixel as read.
    if (predictor == 2) {
        if (nBits == 8) {
            for (int k = pixBytes + pixBytes; k < rowBytes; ++k) {
                predLine[k] = static_cast<unsigned char>(predLine[k] + predLine[k - pixBytes]);
            }
        } else {
            // Unpack the samples, add the same component of the pixel to the
            // left modulo 2^bits, pack again.
            unsigned int mask = (1u << nBits) - 1;
            unsigned int inBuf = 0, outBuf = 0;
            int inBits = 0, outBits = 0;
            int j = pixBytes, k = pixBytes;
            // prev starts at zero, so the first pixel's samples stay as read.
            unsigned int prev[32] = {};
            for (int v = 0; v < nVals; ++v) {
                while (inBits < nBits && j < rowBytes) {
                    inBuf = (inBuf << 8) | predLine[j++];
                    inBits += 8;
                }
                if (inBits < nBits) break;
                unsigned int s = (inBuf >> (inBits - nBits)) & mask;
                inBits -= nBits;
                int comp = v % nComps;
                s = (s + prev[comp]) & mask;
                prev[comp] = s;
                outBuf = (outBuf << nBits) | s;
                outBits += nBits;
                while (outBits >= 8 && k < rowBytes) {
                    predLine[k++] = static_cast<unsigned char>(outBuf >> (outBits - 8));
                    outBits -= 8;
                }
            }
            // A trailing partial byte keeps the original low bits beyond the last sample.
            if (outBits > 0 && k < rowBytes) {
                predLine[k] = static_cast<unsigned char>((outBuf << (8 - outBits)) +
                                                         (predLine[k] & ((1u << (8 - outBits)) - 1)));
            }
        }
    }

    // Reading starts after the leading zero bytes.
    predIdx = pixBytes;
    return true;
}
