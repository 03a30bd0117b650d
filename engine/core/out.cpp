// out: the output buffer of a document, deflate and RC4 of stream data and
// the byte writers.  The formatter, the number format and the PDF string
// writers are in out_text.cpp.
//
// Ownership: the OutputBuffer record, its buffer and zlib's working memory
// come from the document's allocator (zlib through out_zlib_alloc).  Writers
// return nothing; a failed write, close or allocation is latched in the
// record (out_failed) and makes doc_close report failure.  Formatting never
// depends on the process locale.
#include "engine/core/out.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/out_fault.h"
#include "platform/platform.h"
#include "platform/unnamed_file.h"

namespace {

constexpr size_t kInitialSize = 65536;
constexpr size_t kLargeSourceLimit = 5242880;
// Blocks at least this large skip the buffer where the buffer may be flushed
// at any time.
constexpr size_t kDirectWrite = 32768;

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

// Latches a failure of the output; the first one's error number is kept.
void latch_failure(OutputBuffer* ob, int err) {
    if (!ob->failed) ob->error = err;
    ob->failed = 1;
}

// Bytes output files may still take before the armed fault (out_fault.h);
// negative while disarmed.
std::atomic<int64_t> g_fault_room{-1};
std::atomic<int> g_fault_error{0};

// How many of n bytes the armed fault lets through (all while disarmed).
size_t fault_allow(size_t n) {
    int64_t room = g_fault_room.load();
    for (;;) {
        if (room < 0) return n;
        const int64_t take = std::min<int64_t>(room, int64_t(n));
        if (g_fault_room.compare_exchange_weak(room, room - take)) return size_t(take);
    }
}

// Hands n bytes to the document's write callback; the bytes it took.  A
// short write latches the failure with the error number the write left.
size_t write_through(DocContext* ctx, const void* bytes, size_t n) {
    const size_t allowed = ctx->write == doc_file_write ? fault_allow(n) : n;
    errno = 0;
    const size_t done = allowed ? ctx->write(ctx, bytes, allowed) : 0;
    if (done == n) return n;
    latch_failure(ctx->out, done < allowed ? errno : g_fault_error.load());
    doc_raise_error(ctx, DOC_ERR_IO, "");
    return done;
}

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
    ob->error = ob->start ? 0 : ENOMEM;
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
        latch_failure(ob, ENOMEM);
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return;
    }
    while (size - used < n) size *= 2;
    auto* p = static_cast<uint8_t*>(doc_realloc(ctx, ob->start, size));
    if (!p) {
        latch_failure(ob, ENOMEM);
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
    // A short write leaves a hole in the file: what follows is dropped and
    // the document reports the failure, with its reason, when it is closed.
    if (!ob->failed) write_through(ctx, ob->start, n);
    ob->flushed += int64_t(n);
    ob->wp = ob->start;
}

int64_t out_tell(DocContext* ctx) {
    if (!usable(ctx)) return 0;
    return ctx->out->flushed + (ctx->out->wp - ctx->out->start);
}

int out_rewind(DocContext* ctx, int64_t position) {
    if (!usable(ctx)) return 0;
    OutputBuffer* ob = ctx->out;
    if (ob->failed || ob->compressing || position < 0 || position > out_tell(ctx)) return 0;
    if (position >= ob->flushed) {
        ob->wp = ob->start + (position - ob->flushed);
        return 1;
    }
    // Bytes since the position are in the file already: only a file this
    // document writes from its first byte can be cut back.
    const bool is_stdout = ctx->file_name && std::strcmp(ctx->file_name, "-") == 0;
    if (ctx->write != doc_file_write || !ctx->file || is_stdout) return 0;
    if (std::fflush(ctx->file) != 0) return 0;
    const int fd = fileno(ctx->file);
    if (fd < 0 || ::lseek(fd, 0, SEEK_CUR) != off_t(ob->flushed)) return 0;
    if (::ftruncate(fd, off_t(position)) != 0) return 0;
    if (fseeko(ctx->file, off_t(position), SEEK_SET) != 0) {
        // Cut, but the next bytes would not go where the offsets say.
        latch_failure(ob, errno);
        doc_raise_error(ctx, DOC_ERR_IO, "");
        return 0;
    }
    ob->wp = ob->start;
    ob->flushed = position;
    return 1;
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

int out_error(DocContext* ctx) {
    if (!usable(ctx) || !ctx->out->failed) return 0;
    return ctx->out->error;
}

void out_fault_arm(int64_t bytes, int err) {
    g_fault_error.store(err);
    g_fault_room.store(bytes < 0 ? 0 : bytes);
}

void out_fault_disarm() { g_fault_room.store(-1); }

void out_close_file(DocContext* ctx) {
    if (!ctx) return;
    OutputBuffer* ob = ctx->out;
    bool is_stdout = ctx->file_name && std::strcmp(ctx->file_name, "-") == 0;
    // An unnamed file that is complete gets its temporary name now (it
    // needs its descriptor for that); one that is not vanishes at fclose.
    bool named = ob && ob->temp_name && !ob->temp_unnamed;
    if (ctx->file && ob && ob->temp_name && ob->temp_unnamed && ob->commit && !ob->failed && ctx->file_name) {
        errno = 0;
        if (std::fflush(ctx->file) != 0 || plat_unnamed_link(fileno(ctx->file), ob->temp_name) != 0) {
            latch_failure(ob, errno ? errno : EIO);
        } else {
            named = true;
            plat_temp_register(ob->temp_name);
        }
    }
    if (ctx->file) {
        // What stdio still holds goes out here: a full disk often shows
        // only now.
        errno = 0;
        if (is_stdout) {
            if (std::fflush(ctx->file) != 0 && ob) latch_failure(ob, errno);
        } else if (std::fclose(ctx->file) != 0 && ob) {
            latch_failure(ob, errno);
        }
    }
    ctx->file = nullptr;
    if (ob && ob->temp_name) {
        bool keep = named && ob->commit && !ob->failed && ctx->file_name;
        if (keep && std::rename(ob->temp_name, ctx->file_name) != 0) {
            latch_failure(ob, errno);
            keep = false;
        }
        if (!keep && named) unlink(ob->temp_name);
        if (named) plat_temp_unregister(ob->temp_name);
        doc_free(ctx, ob->temp_name);
        ob->temp_name = nullptr;
        ob->temp_unnamed = 0;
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
            if (!ob->failed) write_through(ctx, in, n);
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
        latch_failure(ctx->out, ENOMEM);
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
                        g_fault_room.load() < 0 &&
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
    errno = 0;
    if (std::fflush(ctx->file) != 0) {
        latch_failure(ob, errno);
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
