// info: document information of a document being written.
//
// Ownership: every text stored here is a copy owned by the document (made
// with util_strdup through its allocator) and freed by info_cleanup.
// Failure value: none; refused keys and values change nothing (the engine's
// error routine records nothing).
#include "engine/core/info.h"

#include <cstring>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/md5.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "platform/platform.h"

namespace {

// Written when nobody set a Producer (at most 23 characters).
constexpr const char* kDefaultProducer = "folio PDF engine 1.0";

int job_mode(const DocContext* ctx) { return ctx->mode; }

void free_text(DocContext* ctx, char*& text) {
    doc_free(ctx, text);
    text = nullptr;
}

// A user key is written as a bare name after "/": it must hold printable
// ASCII only and none of the delimiters that would end or break the name.
bool user_key_ok(const char* key) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p) {
        if (*p <= ' ' || *p > 126) return false;
        if (std::strchr("%()<>[]{}/#", *p)) return false;
    }
    return true;
}

// Loads the key of the object whose strings follow, so that the string
// writers can encrypt them with that object's key.
void prepare_object_key(DocContext* ctx, int32_t number) {
    if (!ctx->out) return;
    ctx->out->key_object = number;
    ctx->out->key_generation = 0;
    if (ctx->crypt.encrypt) crypt_set_object_key(ctx);
}

void feed_digest(DocContext* ctx, const char* text) {
    if (ctx->digest && text) md5_update(ctx->digest, text, util_text_length(text));
}

// "D:YYYYMMDDHHmmSS+HH'mm'" with the real offset of the local zone.
void format_now(char out[32]) {
    PlatTime t{};
    plat_local_time(&t);
    int off = t.utc_offset_minutes;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    off %= 24 * 60;
    auto put = [](char*& p, int value, int width) {
        char digits[12];
        int n = 0;
        unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
        do { digits[n++] = static_cast<char>('0' + v % 10); v /= 10; } while (v && n < 11);
        while (n < width) digits[n++] = '0';
        while (n) *p++ = digits[--n];
    };
    char* p = out;
    *p++ = 'D';
    *p++ = ':';
    put(p, t.year, 4);
    put(p, t.month, 2);
    put(p, t.day, 2);
    put(p, t.hour, 2);
    put(p, t.minute, 2);
    put(p, t.second, 2);
    *p++ = sign;
    put(p, off / 60, 2);
    *p++ = '\'';
    put(p, off % 60, 2);
    *p++ = '\'';
    *p = '\0';
}

void write_entries(DocContext* ctx) {
    DocInfo& in = ctx->info;
    const struct { const char* key; const char* value; } common[] = {
        {"/Keywords ", in.keywords}, {"/Subject ", in.subject}, {"/Title ", in.title},
        {"/Creator ", in.creator},   {"/Author ", in.author},
    };
    for (const auto& e : common) {
        if (!e.value) continue;
        out_puts(ctx, e.key);
        out_write_text(ctx, e.value);
        out_putc(ctx, ' ');
        feed_digest(ctx, e.value);
    }
    for (InfoKeyNode* n = in.user_keys; n; n = n->next) {
        out_printf(ctx, "/%s ", n->key);
        if (std::strcmp(n->key, "Trapped") == 0) {
            out_putc(ctx, '/');
            out_write_name(ctx, n->value, std::strlen(n->value));
        } else {
            out_write_text(ctx, n->value);
        }
        out_putc(ctx, '\r');
        feed_digest(ctx, n->value);
    }
    out_puts(ctx, "/Producer ");
    out_write_text(ctx, in.producer ? in.producer : kDefaultProducer);
    out_putc(ctx, ' ');
}

void write_dates(DocContext* ctx, int mode) {
    if (mode == JOB_MODE_NEW || mode == JOB_MODE_REWRITE) {
        info_write_date(ctx, ctx->info.creation_date, 0);
        info_write_date(ctx, nullptr, 1);
    } else if (mode == JOB_MODE_MERGE_OUTPUT) {
        info_write_date(ctx, nullptr, 0);
        info_write_date(ctx, nullptr, 1);
    }
}

}  // namespace

void info_init(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    info_cleanup(ctx);
    ctx->info_id = 0;
}

void info_set(DocContext* ctx, const char* key, const char* value) {
    if (!doc_valid(ctx)) return;
    doc_check_scope(ctx, DOC_SCOPE_DOCUMENT | DOC_SCOPE_PAGE, "info_set");
    if (!key || !*key || !value || !*value) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    if (!std::strcmp(key, "Producer") || !std::strcmp(key, "CreationDate") ||
        !std::strcmp(key, "ModDate"))
        return;

    DocInfo& in = ctx->info;
    char** field = nullptr;
    if (!std::strcmp(key, "Keywords")) field = &in.keywords;
    else if (!std::strcmp(key, "Subject")) field = &in.subject;
    else if (!std::strcmp(key, "Title")) field = &in.title;
    else if (!std::strcmp(key, "Creator")) field = &in.creator;
    else if (!std::strcmp(key, "Author")) field = &in.author;
    if (field) {
        char* copy = util_strdup(ctx, value);
        if (!copy) {
            doc_raise_error(ctx, DOC_ERR_MEMORY, "");
            return;
        }
        doc_free(ctx, *field);
        *field = copy;
        return;
    }

    if (!user_key_ok(key)) {
        doc_raise_error(ctx, DOC_ERR_VALUE, "");
        return;
    }
    auto* node = static_cast<InfoKeyNode*>(doc_malloc(ctx, sizeof(InfoKeyNode)));
    if (!node) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return;
    }
    node->key = util_strdup(ctx, key);
    node->value = util_strdup(ctx, value);
    if (!node->key || !node->value) {
        doc_free(ctx, node->key);
        doc_free(ctx, node->value);
        doc_free(ctx, node);
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return;
    }
    node->next = in.user_keys;
    in.user_keys = node;
}

void info_write(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    int mode = job_mode(ctx);
    int32_t number;
    if (mode == JOB_MODE_REWRITE && ctx->info_id) {
        // The object replaces the source's information object.
        number = ctx->info_id;
        out_printf(ctx, "%ld 0 obj ", static_cast<long>(number));
    } else {
        int32_t id = obj_begin(ctx, ctx->info_id);
        ctx->info_id = id;
        number = ctx->number_base + id;
        if (mode == JOB_MODE_REWRITE) ctx->rd.info_number = number;
    }
    prepare_object_key(ctx, number);
    out_puts(ctx, " <<");
    write_entries(ctx);
    write_dates(ctx, mode);
    out_puts(ctx, ">> endobj ");
}

void info_write_update(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    int32_t number;
    if (ctx->info_id) {
        number = ctx->info_id;
        out_printf(ctx, "%ld 0 obj ", static_cast<long>(number));
    } else {
        int32_t id = obj_begin(ctx, 0);
        ctx->info_id = id;
        number = ctx->number_base + id;
    }
    prepare_object_key(ctx, number);
    out_puts(ctx, " <<");
    write_entries(ctx);
    // An update extends an existing file whatever the mode of the document
    // that writes it (the document class's mirror reads its source as a
    // source): the stored creation date stays and the modification is now.
    write_dates(ctx, JOB_MODE_REWRITE);
    out_puts(ctx, ">> endobj ");
}

void info_write_date(DocContext* ctx, const char* date, int which) {
    if (!doc_valid(ctx)) return;
    out_puts(ctx, which == 0 ? "/CreationDate " : "/ModDate ");
    if (date && *date) {
        out_write_text(ctx, date);
        out_putc(ctx, ' ');
        return;
    }
    char now[32];
    format_now(now);
    out_write_text(ctx, now);
    // The creation date of the moment is followed directly by the next key.
    if (which != 0) out_putc(ctx, ' ');
}

void info_cleanup(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    DocInfo& in = ctx->info;
    for (char** f : {&in.keywords, &in.subject, &in.title, &in.creator, &in.author,
                     &in.producer, &in.creation_date, &in.mod_date, &in.trapped})
        free_text(ctx, *f);
    InfoKeyNode* n = in.user_keys;
    while (n) {
        InfoKeyNode* next = n->next;
        doc_free(ctx, n->key);
        doc_free(ctx, n->value);
        doc_free(ctx, n);
        n = next;
    }
    in.user_keys = nullptr;
}
