// doc: creation and deletion of the per-document record, the output file
// (memory, standard output or a named file written under a temporary name),
// the set-up and clean-up of every module's tables, the resource-name prefix,
// the file callbacks and the error routine.
//
// Ownership: the record and everything it points to come from its allocator
// callbacks and are released by doc_cleanup / doc_delete.  Failure values:
// doc_create / doc_new / doc_new_file null, doc_open_file -1, doc_close -1.
#include "engine/core/doc.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/crypt.h"
#include "engine/core/eof.h"
#include "engine/core/info.h"
#include "engine/core/md5.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/outline.h"
#include "engine/core/resource.h"
#include "engine/core/trans.h"
#include "platform/platform.h"
#include "platform/unnamed_file.h"

namespace {

constexpr int32_t kObjectCapacity = 2048;
constexpr int32_t kContentCapacity = 64;
constexpr int32_t kPageCapacity = 512;
constexpr int32_t kNodeCapacity = 64;
constexpr int32_t kQueueCapacity = 512;
constexpr char kPrefixAlphabet[] = "XVUTEQYONMLGIHJZFSDCBARKWP";

void default_error_handler(DocContext*, int, const char*) {}

// Releases every attached record (each slot is emptied before its hook runs,
// so a release is never repeated).
void release_attachments(DocContext* ctx) {
    for (DocAttachment& a : ctx->attached) {
        DocAttachment held = a;
        a = DocAttachment{};
        if (held.record) held.hooks->release(ctx, held.record);
    }
}

template <typename T>
void free_field(DocContext* ctx, T*& p) {
    doc_free(ctx, p);
    p = nullptr;
}

template <typename T>
T* alloc_array(DocContext* ctx, size_t count) {
    return static_cast<T*>(doc_malloc(ctx, sizeof(T) * count));
}

// The longest file name the folder of path takes (255 where it cannot be
// asked).
size_t folder_name_max(const char* path, size_t base) {
    long max = -1;
    if (base == 0) {
        max = pathconf(".", _PC_NAME_MAX);
    } else if (base <= PLAT_PATH_MAX) {
        char folder[PLAT_PATH_MAX + 1];
        std::memcpy(folder, path, base);
        folder[base] = '\0';
        max = pathconf(folder, _PC_NAME_MAX);
    }
    return max > 0 ? size_t(max) : 255;
}

// Opens the file that becomes name at doc_close: an unnamed file in the
// folder of name where the file system makes one, so that a process killed
// while writing leaves nothing behind; else NAME.tmp-XXXXXX in that folder.
// Either is made with mode 0666 less the umask (as fopen("wb") would create
// the file; the umask is never changed, since other threads may create
// files at the same time).  The temporary's name, or for an unnamed file
// the pattern of the name it takes at the close, is kept in the output
// record.  Where NAME.tmp-XXXXXX would pass the folder's limit for a name,
// NAME is cut to fit, so every name the folder takes can be written; a name
// the folder would refuse fails here, with errno ENAMETOOLONG, before
// anything is written.
FILE* open_temporary(DocContext* ctx, const char* name) {
    static const char kSuffix[] = ".tmp-XXXXXX";
    size_t len = std::strlen(name);
    if (len > PLAT_PATH_MAX || len + sizeof kSuffix > PLAT_PATH_MAX + 1) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    const char* slash = std::strrchr(name, '/');
    const size_t base = slash ? size_t(slash - name) + 1 : 0;  // bytes of the folder part
    const size_t name_max = folder_name_max(name, base);
    if (len - base > name_max) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    if (name_max < sizeof kSuffix) return nullptr;
    const size_t room = name_max - (sizeof kSuffix - 1);  // bytes of NAME the temporary keeps
    if (len - base > room) len = base + room;
    char* temp = static_cast<char*>(doc_malloc(ctx, len + sizeof kSuffix));
    if (!temp) return nullptr;
    std::memcpy(temp, name, len);
    std::memcpy(temp + len, kSuffix, sizeof kSuffix);
    char folder[PLAT_PATH_MAX + 1] = "";
    std::memcpy(folder, name, base);
    folder[base] = '\0';
    int fd = plat_unnamed_open(folder, 0666);
    const bool unnamed = fd >= 0;
    if (!unnamed) fd = plat_temp_create(temp, O_WRONLY, 0666);
    if (fd < 0) {
        doc_free(ctx, temp);
        return nullptr;
    }
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        if (!unnamed) unlink(temp);
        doc_free(ctx, temp);
        return nullptr;
    }
    ctx->out->temp_name = temp;
    ctx->out->temp_unnamed = unnamed ? 1 : 0;
    // A named temporary is removed by a program's signal handler if the run
    // is stopped; an unnamed one goes with the process.
    if (!unnamed) plat_temp_register(temp);
    return f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Default callbacks

void* util_default_malloc(DocContext* ctx, size_t size, const char*) {
    void* p = std::malloc(size ? size : 1);
    if (p && ctx) std::memset(p, 0, size ? size : 1);
    return p;
}

void* util_default_calloc(DocContext* ctx, size_t size, const char* purpose) {
    size_t n = size ? size : 1;
    void* p = ctx->malloc_fn(ctx, n, purpose);
    if (p) std::memset(p, 0, n);
    return p;
}

void* util_default_realloc(DocContext*, void* block, size_t size, const char*) {
    return std::realloc(block, size ? size : 1);
}

void util_default_free(DocContext*, void* block) {
    if (block) std::free(block);
}

// ---------------------------------------------------------------------------
// Errors and scope

void doc_raise_error(DocContext*, int, const char*, ...) {}

void doc_scope_error(DocContext*, const char*) {}

void doc_check_scope(DocContext* ctx, int mask, const char* what) {
    if ((doc_scope(ctx) & mask) == 0) doc_scope_error(ctx, what);
}

// ---------------------------------------------------------------------------
// Creation and deletion

DocContext* doc_create(DocErrorHandler handler, DocMalloc malloc_fn, DocRealloc realloc_fn,
                       DocFree free_fn, void* opaque) {
    if (!handler) handler = default_error_handler;
    if (!malloc_fn) {
        malloc_fn = util_default_malloc;
        realloc_fn = util_default_realloc;
        free_fn = util_default_free;
    } else if (!realloc_fn || !free_fn) {
        // A caller's malloc cannot be paired with the process heap's realloc
        // and free; a set without them is refused.
        return nullptr;
    }
    auto* ctx = static_cast<DocContext*>(malloc_fn(nullptr, sizeof(DocContext), ""));
    if (!ctx) {
        // The handler gets a stand-in record that carries only what a
        // caller may look at: the magic number and its own value.
        DocContext temp;
        std::memset(&temp, 0, sizeof temp);
        temp.magic = DOC_MAGIC;
        temp.opaque = opaque;
        handler(&temp, DOC_ERR_MEMORY, "");
        return nullptr;
    }
    std::memset(ctx, 0, sizeof *ctx);
    ctx->magic = DOC_MAGIC;
    ctx->compatibility = 14;
    ctx->error_handler = handler;
    ctx->malloc_fn = malloc_fn;
    ctx->calloc_fn = util_default_calloc;
    ctx->realloc_fn = realloc_fn;
    ctx->free_fn = free_fn;
    ctx->flush_mode = DOC_FLUSH_PAGE;
    ctx->write = nullptr;
    ctx->floatdigits = 4;
    ctx->opaque = opaque;
    ctx->compression = 6;
    ctx->crypt.encrypt = 0;
    ctx->crypt.p = -4;
    ctx->inheritgstate = 1;
    ctx->scope_index = 0;
    ctx->scope[0] = DOC_SCOPE_OBJECT;
    ctx->debug[static_cast<unsigned char>('w')] = 1;
    ctx->debug[static_cast<unsigned char>('F')] = 1;
    ctx->thumbnail = -1;
    out_alloc(ctx);
    if (!ctx->out) {
        ctx->magic = 0;
        free_fn(ctx, ctx);
        DocContext temp;
        std::memset(&temp, 0, sizeof temp);
        temp.magic = DOC_MAGIC;
        temp.opaque = opaque;
        handler(&temp, DOC_ERR_MEMORY, "");
        return nullptr;
    }
    return ctx;
}

DocContext* doc_new() { return doc_create(nullptr, nullptr, nullptr, nullptr, nullptr); }

DocContext* doc_new_default() { return doc_new(); }

void doc_delete(DocContext* ctx) {
    if (!doc_valid(ctx) || !ctx->error_handler) return;
    doc_check_scope(ctx, DOC_SCOPE_OBJECT, "doc_delete");
    if (doc_scope(ctx) != DOC_SCOPE_ERROR && out_has_pending(ctx))
        doc_raise_error(ctx, DOC_ERR_STATE, "");
    if (doc_scope(ctx) != DOC_SCOPE_OBJECT) doc_cleanup(ctx);
    release_attachments(ctx);  // also those of a document that was never opened
    crypt_cleanup(ctx);  // encryption: passwords and keys are wiped also when no file was opened
    out_free(ctx);
    res_cleanup(ctx);
    free_field(ctx, ctx->resource_file);
    free_field(ctx, ctx->binding);
    free_field(ctx, ctx->resource_prefix);
    ctx->magic = 0;
    DocFree free_fn = ctx->free_fn;
    free_fn(ctx, ctx);
}

void doc_delete_api(DocContext* ctx) { doc_delete(ctx); }

// ---------------------------------------------------------------------------
// Output file

int doc_open_file(DocContext* ctx, const char* name) {
    if (!doc_valid(ctx) || !ctx->out) return -1;
    doc_check_scope(ctx, DOC_SCOPE_OBJECT, "doc_open_file");
    // A file still open from an earlier open that was never closed is
    // abandoned: it is incomplete.
    if (ctx->file) out_close_file(ctx);
    ctx->mode = JOB_MODE_NEW;
    doc_init_modules(ctx);
    if (!ctx->obj_offsets || !ctx->out->start || out_failed(ctx)) {
        doc_cleanup(ctx);
        doc_set_scope(ctx, DOC_SCOPE_OBJECT);
        return -1;
    }
    if (!name || !*name) {
        ctx->write = nullptr;
        ctx->file_name = nullptr;
        out_write_header(ctx);
        return 1;
    }
    if (std::strcmp(name, "-") == 0) {
        ctx->file = stdout;
        ctx->write = doc_file_write;
        ctx->file_name = util_strdup_bytes(ctx, "-");
        if (!ctx->file_name) {
            ctx->file = nullptr;
            doc_cleanup(ctx);
            doc_set_scope(ctx, DOC_SCOPE_OBJECT);
            return -1;
        }
        out_write_header(ctx);
        return 1;
    }
    // A named file is written under a temporary name in the same folder and
    // takes its own name only when doc_close has written it completely, so
    // a failed or abandoned run never leaves a damaged file under the name.
    ctx->file_name = util_strdup_bytes(ctx, name);
    FILE* f = ctx->file_name ? open_temporary(ctx, name) : nullptr;
    if (!f) {
        doc_cleanup(ctx);
        doc_set_scope(ctx, DOC_SCOPE_OBJECT);
        return -1;
    }
    ctx->file = f;
    ctx->write = doc_file_write;
    out_write_header(ctx);
    return 1;
}

DocContext* doc_new_file(const char* name) {
    DocContext* ctx = doc_new_default();
    if (!ctx) return nullptr;
    if (doc_open_file(ctx, name) != 1) {
        doc_delete(ctx);
        return nullptr;
    }
    return ctx;
}

DocContext* doc_new_file_version(const char* name, int level) {
    DocContext* ctx = doc_new_default();
    if (!ctx) return nullptr;
    ctx->compatibility = level;
    if (doc_open_file(ctx, name) != 1) {
        doc_delete(ctx);
        return nullptr;
    }
    return ctx;
}

int doc_close(DocContext* ctx) {
    if (!doc_valid(ctx)) return -1;
    // A page left open is ended first, so that it is part of the file.
    if (doc_scope(ctx) == DOC_SCOPE_PAGE) doc_finish_page(ctx);
    doc_check_scope(ctx, DOC_SCOPE_DOCUMENT, "doc_close");
    // Never opened, or closed already: its tables are gone, nothing to end.
    if (doc_scope(ctx) == DOC_SCOPE_OBJECT || !ctx->obj_offsets) return -1;
    bool in_error = doc_scope(ctx) == DOC_SCOPE_ERROR;
    if (!in_error) {
        if (ctx->page_count == 0) doc_raise_error(ctx, DOC_ERR_STATE, "");
        switch (ctx->mode) {
        case JOB_MODE_REWRITE: out_finish_rewritten_file(ctx); break;
        case JOB_MODE_SOURCE: break;
        default: out_finish_new_file(ctx); break;
        }
    }
    out_flush(ctx);
    // A document abandoned in the error scope is incomplete: its named file
    // is removed rather than published, and the close reports failure.
    int result = in_error ? -1 : 1;
    if (ctx->out) ctx->out->commit = in_error ? 0 : 1;
    doc_cleanup(ctx);
    if (out_failed(ctx)) result = -1;
    doc_set_scope(ctx, DOC_SCOPE_OBJECT);
    return result;
}

int doc_close_delete(DocContext* ctx) {
    if (!doc_valid(ctx)) return -1;
    // The temporary-copy flag names a file the desktop road of other
    // programs wrote; nothing here writes "smtemp.pdf", so nothing is deleted.
    int result = doc_close(ctx);
    doc_delete(ctx);
    return result;
}

// ---------------------------------------------------------------------------
// Attached records

void* doc_attached(const DocContext* ctx, int slot) {
    if (!doc_valid(ctx) || slot < 0 || slot >= DOC_SLOT_COUNT) return nullptr;
    return ctx->attached[slot].record;
}

void doc_notify(DocContext* ctx, void (*DocAttachHooks::*hook)(DocContext*, void*)) {
    if (!doc_valid(ctx)) return;
    for (const DocAttachment& a : ctx->attached)
        if (a.record && a.hooks->*hook) (a.hooks->*hook)(ctx, a.record);
}

void doc_free_annotations(DocContext* ctx) { doc_notify(ctx, &DocAttachHooks::annotations_free); }

void doc_notify_page_keys(DocContext* ctx, std::string& page_text) {
    if (!doc_valid(ctx)) return;
    for (const DocAttachment& a : ctx->attached)
        if (a.record && a.hooks->page_keys) a.hooks->page_keys(ctx, a.record, page_text);
}

int doc_attach(DocContext* ctx, int slot, void* record, const DocAttachHooks* hooks) {
    if (!doc_valid(ctx) || slot < 0 || slot >= DOC_SLOT_COUNT || !record || !hooks || !hooks->release) return 0;
    if (ctx->attached[slot].record) return 0;
    ctx->attached[slot] = DocAttachment{record, hooks};
    return 1;
}

// ---------------------------------------------------------------------------
// Module set-up and clean-up

void doc_init_modules(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    doc_reset_tables(ctx);
    info_init(ctx);
    trans_init(ctx);
    outline_init(ctx);
    out_init(ctx);
    // The reader's page-walk counters are zeroed by reader_fields_reset.
    ctx->draw = DocDrawState{};
    ctx->fill_rule = 0;
    doc_make_resource_prefix(ctx);
}

void doc_reset_tables(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    // Tables of an earlier open are released before they are made again.
    free_field(ctx, ctx->obj_offsets);
    free_field(ctx, ctx->content_ids);
    free_field(ctx, ctx->content_flags);
    free_field(ctx, ctx->page_ids);
    free_field(ctx, ctx->page_nodes);
    if (ctx->queue) {
        for (int32_t i = 0; i < ctx->queue_count; ++i) free_field(ctx, ctx->queue[i]);
        free_field(ctx, ctx->queue);
    }
    free_field(ctx, ctx->digest);
    free_field(ctx, ctx->base_uri);

    ctx->obj_offsets = alloc_array<int64_t>(ctx, kObjectCapacity);
    ctx->content_ids = alloc_array<int32_t>(ctx, kContentCapacity);
    ctx->content_flags = alloc_array<uint8_t>(ctx, kContentCapacity);
    ctx->page_ids = alloc_array<int32_t>(ctx, kPageCapacity);
    ctx->page_nodes = alloc_array<int32_t>(ctx, kNodeCapacity);
    ctx->queue = alloc_array<QueuedObject*>(ctx, kQueueCapacity);
    ctx->digest = alloc_array<Md5Context>(ctx, 1);
    if (!ctx->obj_offsets || !ctx->content_ids || !ctx->content_flags || !ctx->page_ids ||
        !ctx->page_nodes || !ctx->queue || !ctx->digest) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        free_field(ctx, ctx->obj_offsets);
        free_field(ctx, ctx->content_ids);
        free_field(ctx, ctx->content_flags);
        free_field(ctx, ctx->page_ids);
        free_field(ctx, ctx->page_nodes);
        free_field(ctx, ctx->queue);
        free_field(ctx, ctx->digest);
    }

    ctx->obj_capacity = ctx->obj_offsets ? kObjectCapacity : 0;
    for (int32_t i = 0; i < ctx->obj_capacity; ++i) ctx->obj_offsets[i] = -1;
    ctx->last_id = 0;
    ctx->content_capacity = ctx->content_ids ? kContentCapacity : 0;
    if (ctx->content_ids) {
        std::memset(ctx->content_ids, 0, sizeof(int32_t) * kContentCapacity);
        std::memset(ctx->content_flags, 0, kContentCapacity);
    }
    ctx->content_count = 0;
    ctx->in_stream = 0;
    ctx->length_id = 0;
    ctx->stream_start = 0;
    ctx->page_capacity = ctx->page_ids ? kPageCapacity : 0;
    for (int32_t i = 0; i < ctx->page_capacity; ++i) ctx->page_ids[i] = -1;
    ctx->page_count = 0;
    ctx->node_capacity = ctx->page_nodes ? kNodeCapacity : 0;
    if (ctx->page_nodes) std::memset(ctx->page_nodes, 0, sizeof(int32_t) * kNodeCapacity);
    ctx->group_index = 0;
    ctx->pages_in_group = 0;
    ctx->queue_capacity = ctx->queue ? kQueueCapacity : 0;
    if (ctx->queue) std::memset(ctx->queue, 0, sizeof(QueuedObject*) * kQueueCapacity);
    ctx->queue_count = 0;

    reader_fields_reset(ctx);
    page_defaults_reset(ctx);
    for (DocAttachment& a : ctx->attached)
        if (a.record && a.hooks->reset) a.hooks->reset(ctx, a.record);
    param_fields_reset(ctx);

    ctx->file_name = nullptr;
    ctx->file = nullptr;
    ctx->catalog_id = 0;
    ctx->open_action = 0;
    ctx->open_action_page = 1;
    ctx->open_mode = 0;
    ctx->bookmark_dest = 0;
    ctx->viewer_prefs = 0;
    ctx->number_base = 0;
    ctx->page_insert_pos = 0;
    if (ctx->digest) md5_init(ctx->digest);
    doc_set_scope(ctx, DOC_SCOPE_DOCUMENT);
}

void doc_cleanup(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    if (ctx->write || ctx->file) out_close_file(ctx);
    ctx->write = nullptr;
    free_field(ctx, ctx->file_name);
    if (ctx->queue) {
        for (int32_t i = 0; i < ctx->queue_count; ++i) free_field(ctx, ctx->queue[i]);
    }
    free_field(ctx, ctx->queue);
    ctx->queue_count = 0;
    ctx->queue_capacity = 0;
    reader_fields_free(ctx);
    param_fields_free(ctx);
    release_attachments(ctx);
    free_field(ctx, ctx->obj_offsets);
    ctx->obj_capacity = 0;
    free_field(ctx, ctx->content_ids);
    free_field(ctx, ctx->content_flags);
    ctx->content_capacity = 0;
    ctx->content_count = 0;
    free_field(ctx, ctx->page_ids);
    ctx->page_capacity = 0;
    free_field(ctx, ctx->resource_file);
    free_field(ctx, ctx->base_uri);
    free_field(ctx, ctx->page_nodes);
    ctx->node_capacity = 0;
    free_field(ctx, ctx->digest);
    info_cleanup(ctx);
    outline_cleanup(ctx);
}

void doc_make_resource_prefix(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    char text[16];
    util_itoa(long(plat_tick_count()), text, 10);
    Md5Context md;
    uint8_t digest[16];
    md5_init(&md);
    md5_update(&md, text, std::strlen(text));
    md5_final(digest, &md);
    for (int i = 0; i < 5; ++i) ctx->prefix_letters[i] = kPrefixAlphabet[digest[i] % 26];
    ctx->prefix_letters[5] = '\0';
}

// ---------------------------------------------------------------------------
// File callbacks

size_t doc_file_write(DocContext* ctx, const void* bytes, size_t n) {
    if (!ctx || !ctx->file) return 0;
    return std::fwrite(bytes, 1, n, ctx->file);
}

size_t doc_file_read(DocContext* ctx, void* bytes, size_t n) {
    if (!ctx || !ctx->file) return 0;
    return std::fread(bytes, 1, n, ctx->file);
}

int doc_file_seek(DocContext* ctx, int64_t offset, int whence) {
    if (!ctx || !ctx->file) return 0;
    int w = whence == 2 ? SEEK_END : whence == 1 ? SEEK_CUR : SEEK_SET;
    return fseeko(ctx->file, off_t(offset), w) == 0 ? 1 : 0;
}

int64_t doc_file_tell(DocContext* ctx) {
    if (!ctx || !ctx->file) return 0;
    off_t pos = ftello(ctx->file);
    return pos < 0 ? 0 : int64_t(pos);
}
