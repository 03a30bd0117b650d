// datasource: file and memory data sources and the copy routines that move
// their bytes into the output.  See datasource.h for ownership and failures.
#include "engine/core/datasource.h"

#include <cstdio>
#include <cstring>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/out.h"

void src_file_setup(DataSource* src, const char* name, int64_t start, int64_t length) {
    std::memset(src, 0, sizeof *src);
    src->init = src_file_init;
    src->fill = src_file_fill;
    src->terminate = src_file_term;
    src->priv[2].cptr = name;
    src->priv[3].num = start;
    src->priv[4].num = length;
}

// Allocates the read buffer through the document's allocator and replaces the stored name in
// priv[2] with the opened FILE*. On a failed open or seek it raises kind 2 and leaves priv[2]
// null, so fill delivers nothing and terminate closes nothing.
void src_file_init(DocContext* ctx, DataSource* src) {
    src->priv[1].num = SRC_FILE_BUFFER;
    src->priv[0].ptr = doc_malloc(ctx, SRC_FILE_BUFFER);
    const char* name = static_cast<const char*>(src->priv[2].cptr);
    FILE* f = name ? std::fopen(name, "rb") : nullptr;
    if (!f) {
        doc_raise_error(ctx, DOC_ERR_IO, "");
    } else if (src->priv[3].num > 0 && fseeko(f, static_cast<off_t>(src->priv[3].num), SEEK_SET) != 0) {
        doc_raise_error(ctx, DOC_ERR_IO, "");
        std::fclose(f);
        f = nullptr;
    }
    src->priv[2].ptr = f;
    // priv[5] counts the bytes delivered so far; fill compares it with the limit, and terminate
    // checks it.
    src->priv[5].num = 0;
    src->next = nullptr;
    src->available = 0;
}

int src_file_fill(DocContext*, DataSource* src) {
    FILE* f = static_cast<FILE*>(src->priv[2].ptr);
    uint8_t* buf = static_cast<uint8_t*>(src->priv[0].ptr);
    if (!f || !buf) return 0;
    int64_t want = SRC_FILE_BUFFER;
    int64_t limit = src->priv[4].num;
    // With a limit, each read is cut to what remains. For example, a limit of 2500 gives chunks of
    // 1024, 1024 and 452 bytes, and the next call returns 0.
    if (limit > 0) {
        int64_t left = limit - src->priv[5].num;
        if (left <= 0) return 0;
        if (left < want) want = left;
    }
    size_t got = std::fread(buf, 1, static_cast<size_t>(want), f);
    src->next = buf;
    src->available = static_cast<uint32_t>(got);
    src->priv[5].num += static_cast<int64_t>(got);
    // A short read at end of file still counts as a chunk; only a read of zero bytes ends the
    // copy.
    return got > 0 ? 1 : 0;
}

int src_file_term(DocContext* ctx, DataSource* src) {
    doc_free(ctx, src->priv[0].ptr);
    src->priv[0].ptr = nullptr;
    FILE* f = static_cast<FILE*>(src->priv[2].ptr);
    if (f) std::fclose(f);
    src->priv[2].ptr = nullptr;
    // Raised after the buffer and file are released: a limited source that ended before its limit
    // (a file shorter than start plus length) is an I/O failure.
    if (src->priv[4].num > 0 && src->priv[5].num != src->priv[4].num)
        doc_raise_error(ctx, DOC_ERR_IO, "");
    src->next = nullptr;
    src->available = 0;
    return 0;
}

// The memset leaves next null, which src_memory_fill needs in order to deliver the block.
void src_memory_setup(DataSource* src, const void* data, size_t length) {
    std::memset(src, 0, sizeof *src);
    src->init = src_noop;
    src->fill = src_memory_fill;
    src->terminate = src_noop_term;
    src->priv[0].cptr = data;
    src->priv[1].num = static_cast<int64_t>(length);
}

void src_noop(DocContext*, DataSource*) {}
int src_noop_term(DocContext*, DataSource*) { return 0; }

int src_memory_fill(DocContext*, DataSource* src) {
    // A memory source is one chunk: once next is set, the next call ends the copy.
    if (src->next) return 0;
    // Blocks above 4 GiB cannot be described by one chunk; they are refused
    // rather than cut.
    if (src->priv[1].num < 0 || src->priv[1].num > static_cast<int64_t>(UINT32_MAX)) return 0;
    src->next = static_cast<const uint8_t*>(src->priv[0].cptr);
    src->available = static_cast<uint32_t>(src->priv[1].num);
    // A null block delivers no chunk.
    if (!src->next) return 0;
    return 1;
}

// Bytes pass to out_write unchanged, so this alone suits unencrypted output or data inside an open
// deflate stream.
int src_copy(DocContext* ctx, DataSource* src) {
    if (!doc_valid(ctx) || !src) return 0;
    src->init(ctx, src);
    while (src->fill(ctx, src))
        out_write(ctx, src->next, src->available);
    return src->terminate(ctx, src);
}

int src_copy_stream(DocContext* ctx, DataSource* src, int32_t id, int32_t generation) {
    if (!doc_valid(ctx) || !src) return 0;
    out_begin_deflate(ctx, id, generation);
    int r = src_copy(ctx, src);
    out_end_deflate(ctx);
    return r;
}

int src_copy_encrypted(DocContext* ctx, DataSource* src, int32_t id, int32_t generation) {
    if (!doc_valid(ctx) || !src) return 0;
    src->init(ctx, src);
    bool enc = ctx->crypt.encrypt != 0;
    // The object's key is loaded once, before any chunk is read.
    if (enc) crypt_load_object_key(ctx, id, generation);
    while (src->fill(ctx, src)) {
        if (!enc) {
            out_write(ctx, src->next, src->available);
            continue;
        }
        // The extra byte keeps the request nonzero for an empty chunk.
        auto* scratch = static_cast<uint8_t*>(doc_malloc(ctx, size_t(src->available) + 1));
        if (!scratch) {
            doc_raise_error(ctx, DOC_ERR_MEMORY, "");
            // After a failed allocation the copy stops early, but terminate still runs and
            // releases the source.
            break;
        }
        crypt_object_data(ctx, src->next, src->available, scratch);
        out_write(ctx, scratch, src->available);
        doc_free(ctx, scratch);
    }
    return src->terminate(ctx, src);
}

int src_write_hex(DocContext* ctx, DataSource* src, int32_t id, int32_t generation) {
    if (!doc_valid(ctx) || !src) return 0;
    static const char hex[] = "0123456789ABCDEF";
    bool enc = ctx->crypt.encrypt != 0;
    src->init(ctx, src);
    if (enc) crypt_load_object_key(ctx, id, generation);
    // Hex text is built in a local block: two digits per byte plus a CR per
    // 64 digits always fit in 160 bytes for 64 input bytes.
    uint8_t text[160];
    // digits counts across all chunks, so a CR follows every 64 digits whatever the chunk sizes
    // are. For example, 64 bytes give 128 digits plus 2 CRs, which is 130 bytes in text.
    size_t digits = 0;
    auto emit = [&](size_t n) {
        // Encrypts the text in place, after the CRs were added, so the encrypted length equals n.
        if (enc) crypt_object_data(ctx, text, n, text);
        out_write(ctx, text, n);
    };
    while (src->fill(ctx, src)) {
        const uint8_t* p = src->next;
        size_t left = src->available;
        while (left) {
            size_t take = left < 64 ? left : 64;
            size_t n = 0;
            for (size_t i = 0; i < take; ++i) {
                text[n++] = static_cast<uint8_t>(hex[p[i] >> 4]);
                text[n++] = static_cast<uint8_t>(hex[p[i] & 15]);
                digits += 2;
                if (digits % 64 == 0) text[n++] = '\r';
            }
            emit(n);
            p += take;
            left -= take;
        }
    }
    // The source is terminated before the closing "> " is written; text is reused for those two
    // bytes.
    int r = src->terminate(ctx, src);
    text[0] = '>';
    text[1] = ' ';
    emit(2);
    return r;
}
