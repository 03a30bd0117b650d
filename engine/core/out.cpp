// out: the output buffer of a document, deflate and RC4 of stream data, the
// engine's own formatter and number format, and the PDF string writers.
//
// Ownership: the OutputBuffer record, its buffer and zlib's working memory
// come from the document's allocator (zlib through out_zlib_alloc).  Writers
// return nothing; a failed write, close or allocation is latched in the
// record (out_failed) and makes doc_close report failure.  Formatting never
// depends on the process locale.
#include "engine/core/out.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "platform/platform.h"

namespace {

constexpr size_t kInitialSize = 65536;
constexpr size_t kLargeSourceLimit = 5242880;
// Blocks at least this large skip the buffer where the buffer may be flushed
// at any time.
constexpr size_t kDirectWrite = 32768;
constexpr const char kHexDigits[] = "0123456789ABCDEF";

voidpf out_zlib_alloc(voidpf opaque, uInt items, uInt size) {
    auto* ctx = static_cast<DocContext*>(opaque);
    uint64_t total = uint64_t(items) * uint64_t(size);
    if (total > SIZE_MAX / 2) return Z_NULL;
    return ctx->malloc_fn(ctx, size_t(total), "");
}

void out_zlib_free(voidpf opaque, voidpf block) {
    auto* ctx = static_cast<DocContext*>(opaque);
    if (block) ctx->free_fn(ctx, block);
}

bool usable(DocContext* ctx) { return ctx && ctx->magic == DOC_MAGIC && ctx->out; }

// Encrypts the bytes deflate has just produced, in place, when the output is
// encrypted.
void encrypt_produced(DocContext* ctx, uint8_t* from, uint8_t* to) {
    if (ctx->crypt.encrypt && to > from) crypt_object_data(ctx, from, size_t(to - from), from);
}

// Drops n bytes that could not be stored; they still count in the offsets so
// that out_tell stays consistent with what the writers believe they wrote.
void drop_bytes(OutputBuffer* ob, size_t n) {
    ob->failed = 1;
    ob->flushed += int64_t(n);
}

// Small compressed streams.  A stream's bytes are held until it ends while
// they stay below kHeldLimit; the stream is then compressed in one call, or
// its compressed bytes are taken from a stream written before with the same
// bytes at the same level (a stamp drawn on every page writes the same small
// streams again and again).  zlib writes the same bytes for the same input
// however it is handed over, so held and remembered streams are written as
// they would have been.  The remembered bytes are those before encryption.
constexpr size_t kHeldLimit = 4096;
constexpr int kRemembered = 8;

struct RememberedStream {
    int32_t level;
    uint32_t in_length;
    uint32_t out_length;
    uint8_t* bytes;    // in_length input bytes, then out_length compressed bytes
};

}  // namespace

struct OutStreamMemo {
    uint8_t held[kHeldLimit];
    size_t held_length;
    int32_t holding;   // 1 while the open stream's bytes are held
    int32_t level;     // level of the open stream
    int32_t next;      // slot the next remembered stream takes
    RememberedStream slots[kRemembered];
};

namespace {

void memo_free(DocContext* ctx, OutputBuffer* ob) {
    if (!ob->memo) return;
    for (RememberedStream& m : ob->memo->slots) doc_free(ctx, m.bytes);
    doc_free(ctx, ob->memo);
    ob->memo = nullptr;
}

const RememberedStream* memo_find(const OutStreamMemo* memo, int32_t level, const uint8_t* in, size_t n) {
    for (const RememberedStream& m : memo->slots) {
        if (m.bytes && m.level == level && m.in_length == n && std::memcmp(m.bytes, in, n) == 0) return &m;
    }
    return nullptr;
}

void memo_store(DocContext* ctx, OutStreamMemo* memo, int32_t level, const uint8_t* in, size_t n,
                const uint8_t* out, size_t out_n) {
    if (out_n > UINT32_MAX) return;
    auto* bytes = static_cast<uint8_t*>(doc_malloc(ctx, n + out_n + 1));
    if (!bytes) return;
    if (n) std::memcpy(bytes, in, n);
    std::memcpy(bytes + n, out, out_n);
    RememberedStream& m = memo->slots[memo->next];
    memo->next = (memo->next + 1) % kRemembered;
    doc_free(ctx, m.bytes);
    m = RememberedStream{level, uint32_t(n), uint32_t(out_n), bytes};
}

// Makes the compressor ready for a new stream: the previous one reset and
// kept (a file of many small streams would otherwise spend most of its time
// allocating and clearing zlib's working memory; a reset compressor of the
// same level writes the same bytes as a new one), or a new one.  false when
// zlib cannot be had: the stream's bytes are then written as they are and
// the document reports the failure (its /Filter is already written).
bool start_compressor(DocContext* ctx, int level) {
    OutputBuffer* ob = ctx->out;
    if (ob->deflate_ready && (ob->deflate_level != level || deflateReset(&ob->zs) != Z_OK)) {
        deflateEnd(&ob->zs);
        ob->deflate_ready = 0;
    }
    ob->zs.next_in = Z_NULL;
    ob->zs.avail_in = 0;
    ob->zs.next_out = Z_NULL;
    ob->zs.avail_out = 0;
    if (!ob->deflate_ready) {
        ob->zs.zalloc = out_zlib_alloc;
        ob->zs.zfree = out_zlib_free;
        ob->zs.opaque = ctx;
        if (deflateInit(&ob->zs, level) != Z_OK) {
            ob->failed = 1;
            doc_raise_error(ctx, DOC_ERR_INTERNAL, "");
            return false;
        }
    }
    ob->deflate_ready = 1;
    ob->deflate_level = level;
    return true;
}

// Runs n bytes through the open compressor.
void deflate_bytes(DocContext* ctx, const uint8_t* in, size_t n) {
    OutputBuffer* ob = ctx->out;
    // zlib takes at most 4 GiB per call; feed larger writes in slices.
    while (n) {
        uInt slice = n > 0x40000000u ? 0x40000000u : uInt(n);
        ob->zs.next_in = const_cast<Bytef*>(in);
        ob->zs.avail_in = slice;
        ob->zs.avail_out = 0;
        while (ob->zs.avail_in) {
            if (ob->zs.avail_out == 0) {
                out_ensure_room(ctx, ob->zs.avail_in / 4 + 16);
                ob->zs.next_out = ob->wp;
                ob->zs.avail_out = uInt(std::min<size_t>(size_t(ob->end - ob->wp), 0x40000000u));
                if (ob->zs.avail_out == 0) {
                    ob->failed = 1;
                    return;
                }
            }
            int r = deflate(&ob->zs, Z_NO_FLUSH);
            encrypt_produced(ctx, ob->wp, ob->zs.next_out);
            ob->wp = ob->zs.next_out;
            if (r != Z_OK) {
                // Neither retried nor looped on: the stream ends with what
                // zlib produced and the document reports the failure.
                ob->failed = 1;
                doc_raise_error(ctx, DOC_ERR_INTERNAL, "");
                return;
            }
        }
        in += slice;
        n -= slice;
    }
}

// Ends the stream in the open compressor.
void finish_compressor(DocContext* ctx) {
    OutputBuffer* ob = ctx->out;
    ob->zs.next_in = Z_NULL;
    ob->zs.avail_in = 0;
    for (;;) {
        out_ensure_room(ctx, 128);
        ob->zs.next_out = ob->wp;
        ob->zs.avail_out = uInt(std::min<size_t>(size_t(ob->end - ob->wp), 0x40000000u));
        if (ob->zs.avail_out == 0) {
            ob->failed = 1;
            break;
        }
        int r = deflate(&ob->zs, Z_FINISH);
        encrypt_produced(ctx, ob->wp, ob->zs.next_out);
        ob->wp = ob->zs.next_out;
        if (r == Z_STREAM_END) break;
        if (r != Z_OK) {
            ob->failed = 1;
            doc_raise_error(ctx, DOC_ERR_INTERNAL, "");
            break;
        }
    }
    // The compressor stays for the next stream; out_init and out_free
    // release it.
    ob->zs.next_out = Z_NULL;
}

// The held bytes of the open stream go on through the compressor from now
// on; false when zlib cannot be had (they were written as they are).
bool release_held(DocContext* ctx) {
    OutputBuffer* ob = ctx->out;
    OutStreamMemo* memo = ob->memo;
    memo->holding = 0;
    if (!start_compressor(ctx, memo->level)) {
        ob->compressing = 0;
        ctx->crypt.stream_cipher = 0;
        out_write(ctx, memo->held, memo->held_length);
        return false;
    }
    deflate_bytes(ctx, memo->held, memo->held_length);
    return true;
}

// Destination of the formatter: either pieces written straight to the output
// (out_printf) or a growable block from the document's allocator.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void put(const char* s, size_t n) = 0;
    void put(char c) { put(&c, 1); }
};

class OutputSink final : public Sink {
public:
    explicit OutputSink(DocContext* ctx) : ctx_(ctx) {}
    using Sink::put;
    ~OutputSink() override { flush(); }
    void put(const char* s, size_t n) override {
        while (n) {
            size_t take = sizeof buf_ - len_;
            if (take > n) take = n;
            std::memcpy(buf_ + len_, s, take);
            len_ += take;
            s += take;
            n -= take;
            if (len_ == sizeof buf_) flush();
        }
    }
    void flush() {
        if (len_) out_write(ctx_, buf_, len_);
        len_ = 0;
    }
private:
    DocContext* ctx_;
    char buf_[512];
    size_t len_ = 0;
};

class BlockSink final : public Sink {
public:
    explicit BlockSink(DocContext* ctx) : ctx_(ctx) {}
    using Sink::put;
    ~BlockSink() override { doc_free(ctx_, data_); }
    void put(const char* s, size_t n) override {
        if (failed_) return;
        if (len_ + n + 1 > cap_) {
            size_t cap = cap_ ? cap_ : 256;
            while (len_ + n + 1 > cap) cap *= 2;
            void* p = doc_realloc(ctx_, data_, cap);
            if (!p) {
                failed_ = true;
                return;
            }
            data_ = static_cast<char*>(p);
            cap_ = cap;
        }
        std::memcpy(data_ + len_, s, n);
        len_ += n;
        data_[len_] = '\0';
    }
    // Hands the block to the caller (null when an allocation failed).
    char* release(size_t* len) {
        if (!failed_ && !data_) put("", 0);
        if (failed_) {
            *len = 0;
            return nullptr;
        }
        char* d = data_;
        data_ = nullptr;
        *len = len_;
        return d;
    }
private:
    DocContext* ctx_;
    char* data_ = nullptr;
    size_t len_ = 0;
    size_t cap_ = 0;
    bool failed_ = false;
};

int format_to(DocContext* ctx, Sink& sink, const char* format, va_list ap) {
    size_t total = 0;
    auto emit = [&](const char* s, size_t n) {
        sink.put(s, n);
        total += n;
    };
    const char* p = format;
    while (*p) {
        const char* run = p;
        while (*p && *p != '%') ++p;
        if (p > run) emit(run, size_t(p - run));
        if (!*p) break;
        ++p;  // past '%'
        char pad = ' ';
        if (*p == '0') {
            pad = '0';
            ++p;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') {
            if (width < 256) width = width * 10 + (*p - '0');
            ++p;
        }
        if (width > 256) width = 256;
        bool is_long = false;
        if (*p == 'l') {
            is_long = true;
            ++p;
            if (*p != 'd' && *p != 'X') {
                doc_raise_error(ctx, DOC_ERR_INTERNAL, "");
                if (*p) ++p;
                continue;
            }
        }
        char num[300];
        switch (*p) {
        case 'd': {
            long v = is_long ? va_arg(ap, long) : long(va_arg(ap, int));
            char* e = out_format_int(num, v, width, pad, 10);
            emit(num, size_t(e - num));
            break;
        }
        case 'X': {
            long v = is_long ? va_arg(ap, long) : long(va_arg(ap, int));
            char* e = out_format_int(num, v, width, pad, 16);
            emit(num, size_t(e - num));
            break;
        }
        case 'c': {
            char c = char(va_arg(ap, int));
            emit(&c, 1);
            break;
        }
        case 's': {
            const char* s = va_arg(ap, const char*);
            if (s) emit(s, std::strlen(s));
            break;
        }
        case 'f': {
            double v = va_arg(ap, double);
            char* e = out_format_float(ctx, num, v);
            emit(num, size_t(e - num));
            break;
        }
        case '%':
            emit("%", 1);
            break;
        case '\0':
            doc_raise_error(ctx, DOC_ERR_INTERNAL, "");
            continue;
        default:
            doc_raise_error(ctx, DOC_ERR_INTERNAL, "");
            break;
        }
        ++p;
    }
    return total > size_t(INT32_MAX) ? INT32_MAX : int(total);
}

// Writes a literal string in pieces through a small stack buffer.
void write_literal_plain(DocContext* ctx, const uint8_t* b, size_t n) {
    OutputSink sink(ctx);
    sink.put('(');
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = b[i];
        switch (c) {
        case '\n': sink.put("\\n", 2); break;
        case '\r': sink.put("\\r", 2); break;
        case '(': case ')': case '\\':
            sink.put('\\');
            sink.put(char(c));
            break;
        default: sink.put(char(c)); break;
        }
    }
    sink.put(')');
}

// Encrypts n bytes with the loaded object key and writes them as upper-case
// hex digits.  RC4 runs on across slices, so a small scratch copy is enough.
void put_encrypted_hex(DocContext* ctx, OutputSink& sink, const uint8_t* b, size_t n) {
    uint8_t scratch[256];
    while (n) {
        size_t take = n > sizeof scratch ? sizeof scratch : n;
        crypt_object_data(ctx, b, take, scratch);
        for (size_t i = 0; i < take; ++i) {
            char h[2] = {kHexDigits[scratch[i] >> 4], kHexDigits[scratch[i] & 15]};
            sink.put(h, 2);
        }
        b += take;
        n -= take;
    }
}

// encryption: outside a stream, a string of an encrypted output is written as
// hex digits of its bytes encrypted under the key of the object being written,
// each string with a fresh keystream; inside a stream the stream's own
// encryption covers it.
void write_literal(DocContext* ctx, const uint8_t* b, size_t n) {
    OutputBuffer* ob = ctx->out;
    if (!ctx->crypt.encrypt || ob->compressing || ctx->crypt.stream_cipher) {
        write_literal_plain(ctx, b, n);
        return;
    }
    crypt_set_object_key(ctx);
    OutputSink sink(ctx);
    sink.put('<');
    put_encrypted_hex(ctx, sink, b, n);
    sink.put('>');
}

bool name_byte_plain(uint8_t c) {
    return c >= 33 && c <= 126 && !std::strchr("()<>[]{}/%#", c);
}

bool is_unicode(const char* text) {
    return uint8_t(text[0]) == 0xFE && uint8_t(text[1]) == 0xFF;
}

}  // namespace

// ---------------------------------------------------------------------------
// Buffer

void out_alloc(DocContext* ctx) {
    auto* ob = static_cast<OutputBuffer*>(doc_malloc(ctx, sizeof(OutputBuffer)));
    if (ob) std::memset(ob, 0, sizeof *ob);
    ctx->out = ob;
}

void out_init(DocContext* ctx) {
    if (!ctx || !ctx->out) return;
    OutputBuffer* ob = ctx->out;
    if (ob->deflate_ready) {
        deflateEnd(&ob->zs);
        ob->deflate_ready = 0;
    }
    doc_free(ctx, ob->start);
    ob->start = static_cast<uint8_t*>(doc_malloc(ctx, kInitialSize));
    ob->wp = ob->start;
    ob->end = ob->start ? ob->start + kInitialSize : nullptr;
    ob->flushed = 0;
    ob->compressing = 0;
    if (ob->memo) ob->memo->holding = 0;
    ob->failed = ob->start ? 0 : 1;
    ob->commit = 0;
    std::memset(&ob->zs, 0, sizeof ob->zs);
    ob->zs.zalloc = out_zlib_alloc;
    ob->zs.zfree = out_zlib_free;
    ob->zs.opaque = ctx;
}

void out_free(DocContext* ctx) {
    if (!ctx || !ctx->out) return;
    OutputBuffer* ob = ctx->out;
    if (ob->deflate_ready) deflateEnd(&ob->zs);
    memo_free(ctx, ob);
    doc_free(ctx, ob->start);
    doc_free(ctx, ob->temp_name);
    doc_free(ctx, ob);
    ctx->out = nullptr;
}

void out_ensure_room(DocContext* ctx, size_t n) {
    if (!usable(ctx)) return;
    OutputBuffer* ob = ctx->out;
    if (size_t(ob->end - ob->wp) >= n) return;
    if (ctx->flush_mode & DOC_FLUSH_HEAVY) {
        out_flush(ctx);
        if (size_t(ob->end - ob->wp) >= n) return;
    }
    if ((ctx->flush_mode & DOC_FLUSH_LARGE_SOURCE) && size_t(ob->end - ob->start) > kLargeSourceLimit) {
        out_flush(ctx);
        if (size_t(ob->end - ob->wp) >= n) return;
    }
    size_t used = size_t(ob->wp - ob->start);
    size_t size = size_t(ob->end - ob->start);
    if (size == 0) size = kInitialSize;
    if (n > SIZE_MAX / 4 - used) {
        ob->failed = 1;
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return;
    }
    while (size - used < n) size *= 2;
    auto* p = static_cast<uint8_t*>(doc_realloc(ctx, ob->start, size));
    if (!p) {
        ob->failed = 1;
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return;
    }
    if (ob->compressing && ob->zs.next_out) {
        // zlib's output pointer lies inside the buffer; keep it there.
        ob->zs.next_out = p + (ob->zs.next_out - ob->start);
    }
    ob->start = p;
    ob->wp = p + used;
    ob->end = p + size;
}

void out_flush(DocContext* ctx) {
    if (!usable(ctx)) return;
    OutputBuffer* ob = ctx->out;
    if (!ctx->write || ob->compressing || ob->wp == ob->start) return;
    size_t n = size_t(ob->wp - ob->start);
    if (!ob->failed) {
        size_t done = ctx->write(ctx, ob->start, n);
        if (done != n) {
            // A short write leaves a hole in the file: what follows is dropped
            // and the document reports the failure when it is closed.
            ob->failed = 1;
            doc_raise_error(ctx, DOC_ERR_IO, "");
        }
    }
    ob->flushed += int64_t(n);
    ob->wp = ob->start;
}

int64_t out_tell(DocContext* ctx) {
    if (!usable(ctx)) return 0;
    return ctx->out->flushed + (ctx->out->wp - ctx->out->start);
}

int out_has_pending(DocContext* ctx) {
    if (!usable(ctx)) return 0;
    return !ctx->write && ctx->out->wp != ctx->out->start ? 1 : 0;
}

const uint8_t* out_take_buffer(DocContext* ctx, size_t* length) {
    if (!usable(ctx)) {
        if (length) *length = 0;
        return nullptr;
    }
    doc_check_scope(ctx, DOC_SCOPE_OBJECT | DOC_SCOPE_DOCUMENT, "out_take_buffer");
    if (ctx->write) doc_raise_error(ctx, DOC_ERR_STATE, "");
    OutputBuffer* ob = ctx->out;
    size_t n = size_t(ob->wp - ob->start);
    if (length) *length = n;
    ob->flushed += int64_t(n);
    ob->wp = ob->start;
    return ob->start;
}

int out_failed(DocContext* ctx) {
    if (!usable(ctx)) return 1;
    return ctx->out->failed ? 1 : 0;
}

void out_close_file(DocContext* ctx) {
    if (!ctx) return;
    OutputBuffer* ob = ctx->out;
    bool is_stdout = ctx->file_name && std::strcmp(ctx->file_name, "-") == 0;
    if (ctx->file) {
        if (is_stdout) {
            if (std::fflush(ctx->file) != 0 && ob) ob->failed = 1;
        } else if (std::fclose(ctx->file) != 0 && ob) {
            ob->failed = 1;
        }
    }
    ctx->file = nullptr;
    if (ob && ob->temp_name) {
        bool keep = ob->commit && !ob->failed && ctx->file_name;
        if (keep && std::rename(ob->temp_name, ctx->file_name) != 0) {
            ob->failed = 1;
            keep = false;
        }
        if (!keep) unlink(ob->temp_name);
        plat_temp_unregister(ob->temp_name);
        doc_free(ctx, ob->temp_name);
        ob->temp_name = nullptr;
    }
    if (ob) ob->commit = 0;
    doc_free(ctx, ctx->file_name);
    ctx->file_name = nullptr;
}

// ---------------------------------------------------------------------------
// Writers

void out_write(DocContext* ctx, const void* bytes, size_t n) {
    if (!usable(ctx) || n == 0) return;
    OutputBuffer* ob = ctx->out;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    if (!ob->compressing) {
        if (n >= kDirectWrite && ctx->write && !ctx->crypt.stream_cipher &&
            (ctx->flush_mode & (DOC_FLUSH_HEAVY | DOC_FLUSH_LARGE_SOURCE))) {
            // A large block (stream data copied from a source) goes to the
            // file from where it stands instead of through the buffer; the
            // bytes and their order are the same.
            out_flush(ctx);
            if (!ob->failed && ctx->write(ctx, in, n) != n) {
                ob->failed = 1;
                doc_raise_error(ctx, DOC_ERR_IO, "");
            }
            ob->flushed += int64_t(n);
            return;
        }
        out_ensure_room(ctx, n);
        if (size_t(ob->end - ob->wp) < n) {
            drop_bytes(ob, n);
            return;
        }
        std::memcpy(ob->wp, in, n);
        // An uncompressed stream of an encrypted output is encrypted byte by
        // byte as it is written.
        if (ctx->crypt.stream_cipher) crypt_object_data(ctx, ob->wp, n, ob->wp);
        ob->wp += n;
        return;
    }
    if (ob->memo && ob->memo->holding) {
        OutStreamMemo* memo = ob->memo;
        if (n <= kHeldLimit - memo->held_length) {
            std::memcpy(memo->held + memo->held_length, in, n);
            memo->held_length += n;
            return;
        }
        if (!release_held(ctx)) {
            out_write(ctx, in, n);
            return;
        }
    }
    deflate_bytes(ctx, in, n);
}

namespace {

// Reads and writes [offset, offset + n) of fd through a bounce block; the
// bytes that could be read.  What could not be read is written as zeros.
int64_t copy_through_memory(DocContext* ctx, int fd, int64_t offset, int64_t n) {
    constexpr size_t kBounce = 262144;
    const size_t size = size_t(std::min<int64_t>(n, int64_t(kBounce)));
    auto* bounce = static_cast<uint8_t*>(doc_malloc(ctx, size));
    if (!bounce) {
        // Not even a bounce block: the output cannot be completed.
        ctx->out->failed = 1;
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        drop_bytes(ctx->out, size_t(n));
        return n;
    }
    int64_t done = 0;
    bool ended = false;
    while (done < n) {
        const size_t want = size_t(std::min<int64_t>(n - done, int64_t(size)));
        size_t got = 0;
        while (!ended && got < want) {
            const ssize_t k = ::pread(fd, bounce + got, want - got, off_t(offset + done + int64_t(got)));
            if (k < 0 && errno == EINTR) continue;
            if (k <= 0) {
                ended = true;
                break;
            }
            got += size_t(k);
        }
        if (got < want) std::memset(bounce + got, 0, want - got);
        out_write(ctx, bounce, want);
        done += int64_t(got);
        if (got < want) {
            // The rest of the run is written as zeros.
            std::memset(bounce, 0, size);
            for (int64_t left = n - done - int64_t(want - got); left > 0;) {
                const size_t k = size_t(std::min<int64_t>(left, int64_t(size)));
                out_write(ctx, bounce, k);
                left -= int64_t(k);
            }
            break;
        }
    }
    doc_free(ctx, bounce);
    return done;
}

}  // namespace

int64_t out_copy_from_fd(DocContext* ctx, int fd, int64_t offset, int64_t n) {
    if (!usable(ctx) || n <= 0 || offset < 0) return 0;
    OutputBuffer* ob = ctx->out;
    const bool kernel = !ob->compressing && !ctx->crypt.encrypt && !ctx->crypt.stream_cipher &&
                        ctx->write == doc_file_write && ctx->file && n >= int64_t(kDirectWrite) &&
                        (ctx->flush_mode & (DOC_FLUSH_HEAVY | DOC_FLUSH_LARGE_SOURCE));
    if (!kernel) return copy_through_memory(ctx, fd, offset, n);
    out_flush(ctx);
    if (ob->failed) {
        // The output is lost already; its offsets only have to stay right.
        ob->flushed += n;
        return n;
    }
    // What stdio holds goes to the descriptor first, so that the bytes stay
    // in order.
    if (std::fflush(ctx->file) != 0) {
        ob->failed = 1;
        doc_raise_error(ctx, DOC_ERR_IO, "");
        ob->flushed += n;
        return n;
    }
    const int out_fd = fileno(ctx->file);
    loff_t in = loff_t(offset);
    int64_t done = 0;
    while (done < n) {
        const ssize_t k = ::copy_file_range(fd, &in, out_fd, nullptr, size_t(n - done), 0);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;  // refused, failed or the source ended: the rest goes through memory
        done += k;
        ob->flushed += k;
    }
    if (done < n) done += copy_through_memory(ctx, fd, offset + done, n - done);
    return done;
}

void out_puts(DocContext* ctx, const char* text) {
    if (text) out_write(ctx, text, std::strlen(text));
}

void out_putc(DocContext* ctx, int c) {
    uint8_t b = uint8_t(c);
    out_write(ctx, &b, 1);
}

void out_printf(DocContext* ctx, const char* format, ...) {
    if (!usable(ctx) || !format) return;
    va_list ap;
    va_start(ap, format);
    OutputSink sink(ctx);
    format_to(ctx, sink, format, ap);
    va_end(ap);
}

int out_vsprintf(DocContext* ctx, char** out, const char* format, va_list ap) {
    if (out) *out = nullptr;
    if (!usable(ctx) || !out || !format) return 0;
    BlockSink sink(ctx);
    int n = format_to(ctx, sink, format, ap);
    size_t len = 0;
    *out = sink.release(&len);
    return *out ? n : 0;
}

char* out_format_int(char* out, long value, int width, char pad, int base) {
    if (width < 0) width = 0;
    if (value == 0) {
        int k = width > 1 ? width : 1;
        std::memset(out, '0', size_t(k));
        return out + k;
    }
    uint64_t mag;
    if (base == 16) {
        // Hexadecimal takes 32-bit values as unsigned ("-1" is FFFFFFFF).
        mag = (value < 0 && value >= INT32_MIN) ? uint64_t(uint32_t(int32_t(value))) : uint64_t(value);
    } else {
        base = 10;
        if (value < 0) {
            *out++ = '-';
            mag = uint64_t(0) - uint64_t(value);
        } else {
            mag = uint64_t(value);
        }
    }
    char digits[24];
    int nd = 0;
    while (mag) {
        digits[nd++] = kHexDigits[mag % uint64_t(base)];
        mag /= uint64_t(base);
    }
    for (int i = nd; i < width; ++i) *out++ = pad;
    while (nd) *out++ = digits[--nd];
    return out;
}

char* out_format_float(DocContext* ctx, char* out, double v) {
    int d = ctx && ctx->magic == DOC_MAGIC ? ctx->floatdigits : 4;
    if (d < 3) d = 3;
    if (d > 6) d = 6;
    if (std::isnan(v)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        *out++ = '0';
        return out;
    }
    if (std::fabs(v) < 0.000015) {
        *out++ = '0';
        return out;
    }
    char* sign = nullptr;
    if (v < 0) {
        sign = out;
        *out++ = '-';
        v = -v;
    }
    if (v < 32768.0) {
        long scale = 1;
        for (int i = 0; i < d; ++i) scale *= 10;
        double whole = std::floor(v);
        long w = long(whole);
        long r = long(std::floor(double(scale) * (v - whole) + 0.5));
        if (r >= scale) {
            r = 0;
            ++w;
        }
        if (w == 0 && r == 0 && sign) out = sign;
        out = out_format_int(out, w, 0, ' ', 10);
        if (r != 0) {
            char frac[8];
            out_format_int(frac, r, d, '0', 10);
            int len = d;
            while (len > 0 && frac[len - 1] == '0') --len;
            *out++ = '.';
            std::memcpy(out, frac, size_t(len));
            out += len;
        }
        return out;
    }
    if (v > 2147483647.0) {
        // Out of range for a PDF integer: written as the largest one.
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return out_format_int(out, 2147483647L, 0, ' ', 10);
    }
    double rounded = std::floor(v + 0.5);
    if (rounded > 2147483647.0) rounded = 2147483647.0;
    return out_format_int(out, long(rounded), 0, ' ', 10);
}

// ---------------------------------------------------------------------------
// Compressed streams

void out_begin_deflate(DocContext* ctx, int32_t id, int32_t generation) {
    if (!usable(ctx)) return;
    OutputBuffer* ob = ctx->out;
    if (ob->compressing) {
        doc_raise_error(ctx, DOC_ERR_STATE, "");
        return;
    }
    if (ctx->compression == 0) {
        ob->compressing = 0;
        // encryption: uncompressed stream bytes of an encrypted output are
        // encrypted as out_write writes them.
        if (ctx->crypt.encrypt) {
            ob->key_object = ctx->number_base + id;
            ob->key_generation = generation;
            crypt_set_object_key(ctx);
            ctx->crypt.stream_cipher = 1;
        }
        return;
    }
    int level = ctx->compression < 0 || ctx->compression > 9 ? 6 : ctx->compression;
    if (!ob->memo) {
        ob->memo = static_cast<OutStreamMemo*>(doc_malloc(ctx, sizeof(OutStreamMemo)));
        if (ob->memo) std::memset(ob->memo, 0, sizeof(OutStreamMemo));
    }
    if (ob->memo) {
        // Held until it ends or grows past the limit.
        ob->memo->holding = 1;
        ob->memo->held_length = 0;
        ob->memo->level = level;
    } else if (!start_compressor(ctx, level)) {
        return;
    }
    ob->compressing = 1;
    if (ctx->crypt.encrypt) {
        ob->key_object = ctx->number_base + id;
        ob->key_generation = generation;
        crypt_set_object_key(ctx);
    }
}

void out_end_deflate(DocContext* ctx) {
    if (!usable(ctx)) return;
    OutputBuffer* ob = ctx->out;
    if (ob->compressing && ctx->compression != 0) {
        OutStreamMemo* memo = ob->memo;
        if (memo && memo->holding) {
            memo->holding = 0;
            const RememberedStream* known = memo_find(memo, memo->level, memo->held, memo->held_length);
            if (known) {
                const size_t n = known->out_length;
                out_ensure_room(ctx, n);
                if (size_t(ob->end - ob->wp) < n) {
                    drop_bytes(ob, n);
                } else {
                    std::memcpy(ob->wp, known->bytes + known->in_length, n);
                    encrypt_produced(ctx, ob->wp, ob->wp + n);
                    ob->wp += n;
                }
            } else {
                const size_t mark = size_t(ob->wp - ob->start);
                const int failed = ob->failed;
                const int64_t flushed = ob->flushed;
                if (release_held(ctx)) finish_compressor(ctx);
                // Remembered unencrypted and only when written whole.
                if (!ctx->crypt.encrypt && !failed && !ob->failed && ob->flushed == flushed &&
                    ob->wp >= ob->start + mark)
                    memo_store(ctx, memo, memo->level, memo->held, memo->held_length, ob->start + mark,
                               size_t(ob->wp - ob->start) - mark);
            }
        } else {
            finish_compressor(ctx);
        }
    }
    ob->compressing = 0;
    ctx->crypt.stream_cipher = 0;  // encryption: the uncompressed stream ends
}

// ---------------------------------------------------------------------------
// Strings, names and hex

void out_write_literal(DocContext* ctx, const void* bytes, size_t n) {
    if (!usable(ctx)) return;
    write_literal(ctx, static_cast<const uint8_t*>(bytes), bytes ? n : 0);
}

void out_write_text(DocContext* ctx, const char* text) {
    if (!usable(ctx)) return;
    if (!text) {
        write_literal(ctx, nullptr, 0);
        return;
    }
    size_t n = is_unicode(text) ? util_utf16_length(text, SIZE_MAX) : std::strlen(text);
    write_literal(ctx, reinterpret_cast<const uint8_t*>(text), n);
}

void out_write_text_n(DocContext* ctx, const char* text, size_t n) {
    if (!usable(ctx)) return;
    if (!ctx->crypt.encrypt || !text) {
        out_write_text(ctx, text);
        return;
    }
    size_t count = n;
    if (count > 0 && n >= 2 && is_unicode(text)) count -= 1;
    // encryption: the bytes were encrypted by the caller already.
    write_literal_plain(ctx, reinterpret_cast<const uint8_t*>(text), count);
}

void out_write_name(DocContext* ctx, const void* bytes, size_t n) {
    if (!usable(ctx) || !bytes) return;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    OutputSink sink(ctx);
    for (size_t i = 0; i < n; ++i) {
        if (name_byte_plain(b[i])) {
            sink.put(char(b[i]));
        } else {
            char e[3] = {'#', kHexDigits[b[i] >> 4], kHexDigits[b[i] & 15]};
            sink.put(e, 3);
        }
    }
}

char* util_escape_name(DocContext*, const void* bytes, size_t n, char* out) {
    if (!out) return nullptr;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    char* o = out;
    for (size_t i = 0; b && i < n; ++i) {
        if (name_byte_plain(b[i])) {
            *o++ = char(b[i]);
        } else {
            *o++ = '#';
            *o++ = kHexDigits[b[i] >> 4];
            *o++ = kHexDigits[b[i] & 15];
        }
    }
    *o = '\0';
    return out;
}

void out_write_encrypted_hex(DocContext* ctx, int32_t id, const char* text) {
    if (!usable(ctx) || !text) return;
    OutputBuffer* ob = ctx->out;
    ob->key_object = ctx->number_base + id;
    ob->key_generation = 0;
    crypt_set_object_key(ctx);
    OutputSink sink(ctx);
    // A UTF-16 text holds zero bytes: it runs up to its 00 00 unit, not to
    // its first zero byte.
    size_t n = is_unicode(text) ? util_utf16_length(text, SIZE_MAX) : std::strlen(text);
    put_encrypted_hex(ctx, sink, reinterpret_cast<const uint8_t*>(text), n);
}

// ---------------------------------------------------------------------------
// String routines

size_t util_utf16_length(const char* text, size_t limit) {
    if (!text) return 0;
    // Two-byte units from the start; the text ends at the first 00 00 unit or
    // at the limit, whichever comes first.
    size_t i = 0;
    while (i + 1 < limit) {
        if (text[i] == 0 && text[i + 1] == 0) return i;
        i += 2;
    }
    return limit < i ? limit : i;
}

size_t util_text_length(const char* text) {
    if (!text) return 0;
    if (is_unicode(text)) return util_utf16_length(text, SIZE_MAX) + 2;
    return std::strlen(text) + 1;
}

char* util_strdup(DocContext* ctx, const char* text) {
    if (!text || !ctx) return nullptr;
    size_t n = util_text_length(text);
    char* copy = static_cast<char*>(doc_malloc(ctx, n + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

namespace {
inline int ascii_lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
}  // namespace

int util_strnicmp(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        int ca = ascii_lower(uint8_t(a[i]));
        int cb = ascii_lower(uint8_t(b[i]));
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
    return 0;
}

int util_stricmp(const char* a, const char* b) { return util_strnicmp(a, b, SIZE_MAX); }

char* util_itoa(long value, char* out, int radix) {
    if (!out) return nullptr;
    if (radix < 2 || radix > 36) radix = 10;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    char tmp[72];
    int n = 0;
    char* o = out;
    uint64_t mag;
    if (radix == 10 && value < 0) {
        *o++ = '-';
        mag = uint64_t(0) - uint64_t(value);
    } else {
        mag = uint64_t(value);
    }
    do {
        tmp[n++] = digits[mag % uint64_t(radix)];
        mag /= uint64_t(radix);
    } while (mag);
    while (n) *o++ = tmp[--n];
    *o = '\0';
    return out;
}

const char* util_getenv(const char* name) { return name ? std::getenv(name) : nullptr; }
