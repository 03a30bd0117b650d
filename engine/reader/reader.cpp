// reader: the engine's reader of existing PDF files: opening a source.
//
// Owned by the reader module.  Fills ReaderFields (engine/core/reader_fields.h)
// from raw text: the cross-reference chain and trailers (reader_xref.cpp),
// the page tree (reader_pages.cpp) and the information (reader_info.cpp).
// Failure values: opens give 1, -1 or -3.  Nothing is left open after a
// failure.  Every loop driven by the file is bounded: cross-reference
// sections by their offsets, the page tree by a visited set, tables by the
// file size and READER_MAX_OBJECT.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/lex.h"
#include "engine/core/out.h"
#include "engine/core/out_append.h"
#include "engine/core/reader_fields.h"
#include "engine/core/source_bound.h"
#include "engine/reader/reader.h"
#include "engine/reader/job_settings.h"
#include "engine/reader/reader_text.h"

using namespace reader_text;

namespace reader_text {

void init_keeping_passwords(DocContext* ctx, int32_t mode) {
    uint8_t owner_pw[32], user_pw[32];
    std::memcpy(owner_pw, ctx->crypt.owner_pw, 32);
    std::memcpy(user_pw, ctx->crypt.user_pw, 32);
    ctx->mode = mode;
    doc_init_modules(ctx);
    std::memcpy(ctx->crypt.owner_pw, owner_pw, 32);
    std::memcpy(ctx->crypt.user_pw, user_pw, 32);
}

bool attach_source(DocContext* ctx, std::FILE* f, const struct stat& st, int32_t header_offset,
                   const char* file_name, const char* input_name, DocWriteFn write) {
    ReaderFields& rd = ctx->rd;
    rd.header_offset = header_offset;
    out_append_note_source(ctx, &st);
    ctx->file = f;
    ctx->write = write;
    ctx->read = doc_file_read;
    ctx->seek = doc_file_seek;
    ctx->tell = doc_file_tell;
    ctx->file_name = dup_text(ctx, file_name);
    rd.input_name = dup_text(ctx, input_name);
    int64_t size = 0;
    if (ctx->seek(ctx, 0, 2) == 1) size = ctx->tell(ctx);
    rd.file_size = size;
    return ctx->file_name && rd.input_name && size > 0;
}

}  // namespace reader_text

void reader_set_document_variant(DocContext* ctx, int variant) {
    if (doc_valid(ctx)) ctx->rd.variant = variant == READER_DESKTOP ? READER_DESKTOP : READER_CONSOLE;
}


int reader_source_changed(DocContext* ctx) {
    if (!doc_valid(ctx) || !ctx->file || !ctx->rd.input_name) return 0;
    const ReaderFields& rd = ctx->rd;
    if (rd.piece_short) return 1;
    struct stat now {};
    if (::fstat(fileno(ctx->file), &now) != 0) return 1;
    const int64_t mtime = static_cast<int64_t>(now.st_mtim.tv_sec) * 1000000000 + now.st_mtim.tv_nsec;
    if (static_cast<int64_t>(now.st_size) != rd.source_size || mtime != rd.source_mtime_ns) return 1;
    // Replaced under its name (for example by a rename) while it was read.
    const char* name = ctx->file_name ? ctx->file_name : rd.input_name;
    struct stat by_name {};
    if (::stat(name, &by_name) != 0) return 1;
    if (static_cast<int64_t>(by_name.st_dev) != rd.source_device ||
        static_cast<int64_t>(by_name.st_ino) != rd.source_inode)
        return 1;
    return 0;
}

int reader_open_source(DocContext* ctx, const char* file_name, const char* decrypted_name) {
    const char* name = decrypted_name ? decrypted_name : file_name;
    if (!name || !*name || !file_name) return -1;
    struct stat st {};
    std::FILE* f = open_regular_file(name, &st);
    if (!f) return -1;
    char head[24] = {0};
    size_t got = std::fread(head, 1, sizeof head, f);
    int32_t h = 0;
    while (h < 16 && h < static_cast<int32_t>(got) && head[h] != '%') ++h;
    const bool desktop = ctx->rd.variant == READER_DESKTOP;
    bool accepted = false;
    if (h < 16 && static_cast<size_t>(h) + 8 <= got && ci_starts(head + h, "%PDF-1.")) {
        char v = head[h + 7];
        accepted = v >= (desktop ? '2' : '1') && v <= '6';
    }
    if (!accepted) {
        std::fclose(f);
        return -3;
    }
    if (!doc_valid(ctx)) {
        std::fclose(f);
        return -1;
    }
    // The tables are reset at open; keep what the caller set before it.
    const int info_only = source_info_only(ctx);
    init_keeping_passwords(ctx, JOB_MODE_SOURCE);
    if (info_only) source_set_info_only(ctx, 1);
    ReaderFields& rd = ctx->rd;
    if (!rd.obj_offsets || !rd.rewritten) {
        std::fclose(f);
        return -1;
    }

    auto fail = [&]() {
        std::fclose(f);
        ctx->file = nullptr;
        ctx->write = nullptr;
        return -1;
    };
    if (!attach_source(ctx, f, st, h, name, file_name, doc_file_write)) return fail();
    const int64_t size = rd.file_size;
    // Small and medium sources are read whole (one large read, then no
    // system call per object); a larger one in pieces, so that the memory
    // of a split does not grow with the source.
    const bool large = size > source_whole_limit();
    if (rd.piecewise || large) reader_load_pieces(ctx);
    else reader_load_image(ctx);
    if (reader_read_xref(ctx) != 1) return fail();
    ctx->seek(ctx, 0, 2);
    if (ctx->out) ctx->out->flushed = size;
    ctx->catalog_id = rd.catalog_number;
    ctx->info_id = rd.info_number;
    return 1;
}

DocContext* reader_new_source(const char* file_name, const char* decrypted_name, int info_only, int* result) {
    return reader_new_source_variant(file_name, decrypted_name, info_only, READER_CONSOLE, result);
}

namespace {

DocContext* new_source(const char* file_name, const char* decrypted_name, int info_only, int variant,
                       bool piecewise, int* result) {
    DocContext* ctx = doc_new_default();
    if (!ctx) {
        if (result) *result = -1;
        return nullptr;
    }
    if (info_only == 1 && !source_set_info_only(ctx, 1)) {
        doc_delete(ctx);
        if (result) *result = -1;
        return nullptr;
    }
    reader_set_document_variant(ctx, variant);
    ctx->rd.piecewise = piecewise ? 1 : 0;
    int r = reader_open_source(ctx, file_name, decrypted_name);
    if (result) *result = r;
    if (r != 1) {
        doc_delete(ctx);
        return nullptr;
    }
    return ctx;
}

}  // namespace

DocContext* reader_new_source_variant(const char* file_name, const char* decrypted_name, int info_only,
                                      int variant, int* result) {
    return new_source(file_name, decrypted_name, info_only, variant, false, result);
}

DocContext* reader_new_source_piecewise(const char* file_name, const char* decrypted_name, int* result) {
    return new_source(file_name, decrypted_name, 0, READER_CONSOLE, true, result);
}
