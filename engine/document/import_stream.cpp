#include "engine/document/import_stream.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>
#include <new>
#include <optional>
#include <vector>
#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "engine/core/lex.h"
#include "engine/core/out.h"
#include "engine/document/doc_buffer.h"
#include "engine/filelayer/decrypt.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/pdfdoc.h"
#include "engine/filelayer/stream.h"
#include "engine/filelayer/xref.h"

namespace {

constexpr char kEndStream[] = "endstream";


// The keyword "endstream" (ending a token) after at most a few white-space
// bytes at pos.
bool endstream_at(FileStream* f, int64_t pos) {
    char buf[32];
    size_t n = f->readAt(pos, buf, sizeof buf);
    size_t i = 0;
    while (i < n && i < 16 && lex_is_white(static_cast<unsigned char>(buf[i]))) ++i;
    return lex_keyword_at(buf, n, i, kEndStream);
}

// Whether the bytes [from, to) hold no more than what is left of a damaged
// "endstream endobj" (lex_stream_tail_only).
bool stream_tail_only(FileStream* f, int64_t from, int64_t to) {
    if (from < 0 || to < from || to - from > static_cast<int64_t>(LEX_STREAM_TAIL)) return false;
    char buf[LEX_STREAM_TAIL];
    const size_t want = static_cast<size_t>(to - from);
    return f->readAt(from, buf, want) == want && lex_stream_tail_only(buf, want, 0);
}

// The stream's /Length (fetched when indirect), or -1 when it is no
// integer.
int64_t declared_length(Object* stream) {
    Dict* d = stream->getStream()->getDict();
    if (!d) return -1;
    Object len;
    d->lookup("Length", &len);
    return len.isInt() && len.getInt() >= 0 ? len.getInt() : -1;
}

// Whether the data [start, end) of a stream whose end was searched for
// holds a line that begins another object's text, from the end of line
// before the data on (lex_data_holds_object_text_in).
bool data_holds_object_text(FileStream* f, int64_t start, int64_t end) {
    auto read = [f](int64_t at, char* b, size_t n) { return f->readAt(at, b, n); };
    return lex_data_holds_object_text_in(read, start > 0 ? start - 1 : 0, end, f->fileSize());
}

// Whether the first filter of a stream's dictionary is FlateDecode.
bool first_filter_is_flate(Dict* dict) {
    if (!dict) return false;
    Object filter;
    dict->lookup("Filter", &filter);
    if (filter.isArray() && filter.arrayGetLength() > 0) {
        Object first;
        filter.arrayGet(0, &first);
        return first.isName("FlateDecode") || first.isName("Fl");
    }
    return filter.isName("FlateDecode") || filter.isName("Fl");
}

// What the inflate test of data whose end was searched for may inflate:
// the data it reads costs no more than a bounded multiple of its compressed
// bytes, however far they would inflate (Flate reaches about 1,000 to 1).
// Below the floor every stream is tested whole; sound data seldom inflates
// beyond the ratio (text and fonts by 2 to 10), so most are tested whole
// above it too.
constexpr int64_t kInflateFloor = int64_t(1) << 20;
constexpr int64_t kInflateRatio = 64;

// Whether the zlib data [start, start + extent) inflates without a data
// error or a wrong check value (data that ends before the stream's end
// counts as inflating: nothing in it is wrong).  The output is discarded as
// it comes; once it passes the budget (the floor, or the ratio times the
// compressed bytes) the test stops with the verdict of what it read: data
// that inflated that far without an error counts as inflating, as readers
// show what it inflates to.  `*inflated` grows by the bytes inflated.
bool flate_data_inflates(FileStream* f, int64_t start, int64_t extent, int64_t* inflated) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return true;
    std::vector<unsigned char> in(64 * 1024), out(256 * 1024);
    const int64_t scaled = extent > INT64_MAX / kInflateRatio ? INT64_MAX : extent * kInflateRatio;
    const int64_t budget = std::max(kInflateFloor, scaled);
    int64_t made = 0;
    bool ok = true;
    int64_t at = start;
    const int64_t end = start + extent;
    int rc = Z_OK;
    while (at < end && rc != Z_STREAM_END && made < budget) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(in.size()), end - at));
        const size_t got = f->readAt(at, in.data(), want);
        if (got == 0) break;
        at += static_cast<int64_t>(got);
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(got);
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            made += static_cast<int64_t>(out.size() - z.avail_out);
            if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR) ok = rc == Z_MEM_ERROR;
        } while (ok && rc == Z_OK && z.avail_out == 0 && made < budget);
        if (!ok || rc == Z_MEM_ERROR) break;
    }
    inflateEnd(&z);
    if (inflated) *inflated += made;
    return ok;
}

// The inflate test's verdict on the data at [start, start + extent), kept
// in `memo` (when given) so that it is made once per source however many
// pages and outputs need the stream.
bool flate_verdict(FileStream* f, int64_t start, int64_t extent, ImportStreamMemo* memo) {
    if (!memo) return flate_data_inflates(f, start, extent, nullptr);
    auto known = memo->inflate_verdicts.find(start);
    if (known != memo->inflate_verdicts.end() && known->second.first == extent) return known->second.second;
    const bool ok = flate_data_inflates(f, start, extent, &memo->bytes_inflated);
    try {
        memo->inflate_verdicts[start] = {extent, ok};
    } catch (...) {
        // Not kept: the data is tested again when it is asked for.
    }
    return ok;
}

bool should_decrypt(XRef* xref, Dict* dict) {
    if (!xref->isEncrypted()) return false;
    if (dict && dict->is("XRef")) return false;
    if (dict && !xref->getEncryptMetadata() && dict->is("Metadata")) return false;
    return true;
}

}  // namespace

bool import_stream_span(PDFDoc* doc, Object* stream, ImportStreamSpan* span, ImportStreamMemo* memo) {
    if (!doc || !stream || !stream->isStream() || !span) return false;
    auto* fs = dynamic_cast<FileStream*>(stream->getStream()->getBaseStream());
    if (!fs) return false;
    FileStream* f = fs;
    int64_t size = fs->fileSize();
    int64_t start = fs->getStart();
    if (size < 0 || start < 0 || start > size) return false;

    // The parser's extent: /Length, or (when "endstream" did not follow
    // /Length) a longer guess that must not be taken as data.
    int64_t extent = fs->isLimited() ? fs->getLength() : size - start;
    if (extent > size - start) extent = size - start;
    const int64_t declared = declared_length(stream);
    const bool by_length = declared >= 0 && declared <= size - start && endstream_at(f, start + declared);
    auto damaged = [&](const char* why) {
        span->damaged = true;
        if (XRef* xref = doc->getXRef()) xref->addDiag(start, -1, why);
        return false;
    };
    if (!(extent == declared ? by_length : endstream_at(f, start + extent))) {
        // The data ends where /Length leads to "endstream", else at the
        // first "endstream" -- unless the next object begins before it: the
        // stream was cut short, and what follows is not its data (the page
        // would show another page's content, or the table).  Data that
        // /Length ends before the next object, with no more than a damaged
        // "endstream endobj" after it, is whole.
        bool cut = false;
        auto read = [f](int64_t at, char* b, size_t n) { return f->readAt(at, b, n); };
        const int64_t end = by_length ? start + declared : lex_find_stream_stop_in(read, start, size, &cut);
        if (end < start || (cut && !(declared >= 0 && declared <= end - start &&
                                     stream_tail_only(f, start + declared, end))))
            return damaged("stream data cut short before the next object");
        extent = end - start;
        if (cut) {
            extent = declared;
        } else if (!by_length) {
            // The end of line before "endstream" is not data.
            unsigned char eol[2] = {0, 0};
            if (extent >= 2) {
                f->readAt(end - 2, eol, 2);
            } else if (extent == 1) {
                f->readAt(end - 1, eol + 1, 1);
            }
            if (eol[1] == '\n') {
                extent -= (extent >= 2 && eol[0] == '\r') ? 2 : 1;
            } else if (eol[1] == '\r') {
                extent -= 1;
            }
        }
    }
    // Data whose end was searched for (here, or by a rebuild: the /Length
    // does not lead to "endstream") is the stream's only where nothing in it
    // says otherwise.  Another object's text in it (an "endobj", a header)
    // could be a stream that lost its end followed by other objects' bytes;
    // Flate data that does not inflate holds bytes that are not its own.
    const bool searched = !by_length && extent > 0 && extent != declared;
    if (searched && data_holds_object_text(f, start, start + extent))
        return damaged("stream of unknown length holds another object's text");
    if (extent <= 0) return false;
    if (static_cast<uint64_t>(extent) > SIZE_MAX / 2) return false;
    XRef* xref = doc->getXRef();
    span->file = f;
    span->start = start;
    span->extent = extent;
    span->decrypt = xref && should_decrypt(xref, stream->getStream()->getDict());
    if (searched && !span->decrypt && first_filter_is_flate(stream->getStream()->getDict()) &&
        !flate_verdict(f, start, extent, memo)) {
        span->file = nullptr;
        return damaged("stream of unknown length does not inflate");
    }
    return true;
}

namespace {

// How the walk through an object's own bytes ended.
enum class ObjectShape {
    HoldsStream,  // a token of a stream's keywords stands among its tokens
    Ends,         // its "endobj", the next header or the table comes first
    More,         // the bytes read end before either is told
};

// Walks the tokens of an object body s[i..n); `whole` tells that the bytes
// run to the end of the file.  Near the end of bytes that do not, the walk
// asks for more rather than judge a token it may see only in part.
ObjectShape walk_object_shape(const char* s, size_t n, size_t i, bool whole) {
    constexpr size_t kSlack = 64;  // more than a header or a keyword
    auto short_of = [&](size_t at) { return !whole && n - at < kSlack; };
    for (;;) {
        if (i < n && short_of(i)) return ObjectShape::More;
        i = lex_skip_white(s, n, i);
        if (i >= n) return whole ? ObjectShape::Ends : ObjectShape::More;
        if (short_of(i)) return ObjectShape::More;
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '(') {
            // A literal string, nesting and escapes followed.  One still
            // open at a line that begins "endobj" or a header ends there:
            // the damage opened it, and the bytes it took in are searched
            // for the keywords as they stand.
            const size_t open = i;
            int depth = 0;
            size_t stop = n;
            bool closed = false;
            while (i < n) {
                const char d = s[i];
                if (d == '\\') {
                    i += 2;
                    continue;
                }
                ++i;
                if (d == '(') ++depth;
                if (d == ')' && --depth == 0) {
                    closed = true;
                    break;
                }
                // A line told only by bytes past n is told once they are read.
                if ((d == '\n' || d == '\r') && lex_line_object_text(s, n, i, !whole) == 1) {
                    stop = i;
                    break;
                }
            }
            if (closed) continue;
            if (stop == n && !whole) return ObjectShape::More;
            bool end = false;
            if (lex_find_stream_keyword(s, stop, open, &end) < stop) return ObjectShape::HoldsStream;
            i = stop;
            continue;
        }
        if (c == '<' && i + 1 < n && s[i + 1] == '<') {
            i += 2;
            continue;
        }
        if (c == '<') {
            // A hexadecimal string; a damaged one ends at the first byte
            // that is neither a digit of it nor white space.
            for (++i; i < n; ++i) {
                const unsigned char d = static_cast<unsigned char>(s[i]);
                if (d == '>') {
                    ++i;
                    break;
                }
                if (!lex_is_white(d) && !std::isxdigit(d)) break;
            }
            continue;
        }
        if (c == '/') {
            i = lex_skip_regular(s, n, i + 1);
            continue;
        }
        if (!lex_is_regular(c)) {
            ++i;  // ">>", brackets, braces and stray delimiters
            continue;
        }
        if (lex_is_digit(c) && lex_read_header(s, n, i, nullptr, nullptr, nullptr)) return ObjectShape::Ends;
        const size_t j = lex_skip_regular(s, n, i);
        if (j >= n && !whole) return ObjectShape::More;
        const size_t len = j - i;
        // "stream" run into what follows it ("streamX"), or "endstream"
        // run into the data before it.
        if (len >= 6 && std::memcmp(s + i, "stream", 6) == 0) return ObjectShape::HoldsStream;
        if (len >= 9 && std::memcmp(s + j - 9, kEndStream, 9) == 0) return ObjectShape::HoldsStream;
        if ((len == 6 && std::memcmp(s + i, "endobj", 6) == 0) || (len == 4 && std::memcmp(s + i, "xref", 4) == 0) ||
            (len == 7 && std::memcmp(s + i, "trailer", 7) == 0) || (len == 9 && std::memcmp(s + i, "startxref", 9) == 0))
            return ObjectShape::Ends;
        i = j;
    }
}

}  // namespace

bool import_object_holds_stream(PDFDoc* doc, int num, ImportStreamMemo* memo) {
    XRef* xref = doc ? doc->getXRef() : nullptr;
    if (!xref || num < 0 || num >= xref->getNumObjects()) return false;
    const XRefEntry* e = xref->getEntry(num);
    auto* f = dynamic_cast<FileStream*>(xref->getBaseStream());
    if (!f || e->type != xrefEntryUncompressed || e->offset < 0) return false;
    const int64_t size = f->fileSize();
    const int64_t pos = xref->getStart() + e->offset;
    if (pos >= size) return false;
    if (memo) {
        auto known = memo->verdicts.find(num);
        if (known != memo->verdicts.end() && known->second.first == pos) return known->second.second;
        ++memo->objects_read;
    }
    // The object's bytes are read in windows that double until its end is
    // told, each from its header: an object costs about twice its own size.
    std::vector<char> held;
    size_t want = 256;
    bool holds = false;
    for (;;) {
        const int64_t left = size - pos;
        const bool whole = static_cast<int64_t>(want) >= left;
        const size_t n = whole ? static_cast<size_t>(left) : want;
        const char* bytes = reinterpret_cast<const char*>(f->bytesAt(pos, n));
        if (!bytes) {
            try {
                held.resize(n);
            } catch (...) {
                return false;
            }
            const size_t got = f->readAt(pos, held.data(), n);
            bytes = held.data();
            if (got < n) return false;
        }
        if (memo) memo->bytes_read += static_cast<int64_t>(n);
        size_t body = 0;
        if (!lex_read_header(bytes, n, 0, nullptr, nullptr, &body)) return false;
        const ObjectShape shape = walk_object_shape(bytes, n, body, whole);
        if (shape != ObjectShape::More || whole) {
            holds = shape == ObjectShape::HoldsStream;
            break;
        }
        want *= 2;
    }
    if (memo) {
        try {
            memo->verdicts[num] = {pos, holds};
        } catch (...) {
            // Not kept: the object is read again when it is asked for.
        }
    }
    return holds;
}

int import_stream_data(DocContext* /*out*/, PDFDoc* doc, Object* stream, int num, int gen, DocText* data,
                       ImportStreamMemo* memo) {
    if (!data) return 1;
    ImportStreamSpan span;
    if (!import_stream_span(doc, stream, &span, memo)) return 1;
    char* at = data->room(static_cast<size_t>(span.extent));
    if (!at) return 0;
    size_t got = span.file->readAt(span.start, at, static_cast<size_t>(span.extent));
    size_t kept = got;
    XRef* xref = doc->getXRef();
    if (got && span.decrypt) {
        if (got > static_cast<size_t>(INT_MAX)) {
            kept = 0;  // larger than the cipher routines take: no data
        } else {
            Decrypt dec(xref->getFileKey(), xref->getKeyLength(), num, gen, xref->getAesFlag());
            int n = dec.decryptChunk(reinterpret_cast<unsigned char*>(at), static_cast<int>(got), true);
            kept = n > 0 ? static_cast<size_t>(n) : 0;
        }
    }
    data->commit(kept);
    return 1;
}

namespace {

// Bytes read from the source file at a time (a multiple of the AES block).
constexpr size_t kCopyChunk = size_t(1) << 20;

}  // namespace

int64_t import_stream_plain_length(PDFDoc* doc, const ImportStreamSpan& span, int num, int gen) {
    if (!span.file || span.extent <= 0) return -1;
    if (!span.decrypt) return span.extent;
    XRef* xref = doc->getXRef();
    if (!xref->getAesFlag()) return span.extent;  // RC4 keeps the length
    if (span.extent < 32 || span.extent % 16 != 0) return -1;
    // The last block decrypted with the one before it as its vector: what
    // is left of it once its pad is stripped.
    unsigned char tail[32];
    if (span.file->readAt(span.start + span.extent - 32, tail, sizeof tail) != sizeof tail) return -1;
    Decrypt dec(xref->getFileKey(), xref->getKeyLength(), num, gen, xref->getAesFlag());
    const int last = dec.decryptChunk(tail, static_cast<int>(sizeof tail), true);
    if (last < 0) return -1;
    return span.extent - 32 + last;
}

bool import_stream_copy(DocContext* out, PDFDoc* doc, const ImportStreamSpan& span, int num, int gen, int64_t plain,
                        Rc4State* seal) {
    if (!span.file) return false;
    if (!span.decrypt && !seal) {
        const int fd = span.file->fileDescriptor();
        return fd >= 0 && plain == span.extent && out_copy_from_fd(out, fd, span.start, span.extent) == span.extent;
    }
    XRef* xref = doc->getXRef();
    std::optional<Decrypt> dec;
    if (span.decrypt) dec.emplace(xref->getFileKey(), xref->getKeyLength(), num, gen, xref->getAesFlag());
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kCopyChunk]);
    if (!chunk) return false;
    int64_t done = 0;
    int64_t written = 0;
    while (done < span.extent) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(span.extent - done, static_cast<int64_t>(kCopyChunk)));
        if (span.file->readAt(span.start + done, chunk.get(), want) != want) return false;
        done += static_cast<int64_t>(want);
        const int n = dec ? dec->decryptChunk(chunk.get(), static_cast<int>(want), done == span.extent)
                          : static_cast<int>(want);
        if (n < 0 || written + n > plain) return false;
        // RC4 works in place: the chunk becomes the output's ciphertext.
        if (seal) crypt_rc4(seal, static_cast<size_t>(n), chunk.get(), chunk.get());
        out_write(out, chunk.get(), static_cast<size_t>(n));
        written += n;
    }
    return written == plain;
}
