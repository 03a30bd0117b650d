#include "engine/document/mirror.h"

#include <cstring>

#include "engine/core/doc.h"
#include "engine/core/info.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/pdfdoc.h"
#include "engine/filelayer/xref.h"

namespace {

void copy_id(Object* id_array, int index, uint8_t out[16]) {
    Object s;
    if (!id_array->isArray() || !id_array->arrayGet(index, &s)->isString()) return;
    const GString* g = s.getString();
    int n = g->getLength() < 16 ? g->getLength() : 16;
    std::memcpy(out, g->getCString(), static_cast<size_t>(n));
}

}  // namespace

char* import_dict_string(DocContext* ctx, Dict* dict, const char* key) {
    if (!doc_valid(ctx) || !dict || !key) return nullptr;
    Object v;
    if (!dict->lookup(key, &v)->isString()) return nullptr;
    const GString* g = v.getString();
    const unsigned char* b = reinterpret_cast<const unsigned char*>(g->getCString());
    size_t n = static_cast<size_t>(g->getLength());
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        size_t units = 2;
        while (units + 1 < n && !(b[units] == 0 && b[units + 1] == 0)) units += 2;
        auto* text = static_cast<char*>(doc_malloc(ctx, units + 2));
        if (!text) return nullptr;
        std::memcpy(text, b, units);
        text[units] = text[units + 1] = 0;
        return text;
    }
    size_t len = std::strlen(g->getCString());
    auto* text = static_cast<char*>(doc_malloc(ctx, len + 1));
    if (!text) return nullptr;
    std::memcpy(text, b, len + 1);
    return text;
}

DocContext* import_open_mirror(PDFDoc* doc) {
    if (!doc || !doc->isOk() || !doc->getXRef()) return nullptr;
    XRef* xref = doc->getXRef();
    DocContext* ctx = doc_new();
    if (!ctx) return nullptr;
    doc_init_modules(ctx);
    if (!ctx->obj_offsets) {
        doc_delete(ctx);
        return nullptr;
    }
    doc_set_scope(ctx, DOC_SCOPE_DOCUMENT);
    ctx->mode = JOB_MODE_SOURCE;
    if (GString* name = doc->getFileName()) {
        size_t n = static_cast<size_t>(name->getLength());
        ctx->file_name = static_cast<char*>(doc_malloc(ctx, n + 1));
        if (!ctx->file_name) {
            doc_delete(ctx);
            return nullptr;
        }
        std::memcpy(ctx->file_name, name->getCString(), n + 1);
    }
    int listed = xref->getListedSize();
    ctx->number_base = listed > 0 ? listed - 1 : 0;
    ctx->catalog_id = xref->getRootNum();

    Object info_ref;
    xref->getDocInfoNF(&info_ref);
    if (info_ref.isRef()) ctx->info_id = info_ref.getRefNum();
    Object info;
    if (xref->getDocInfo(&info)->isDict()) {
        struct Field {
            const char* key;
            char** field;
        } fields[] = {
            {"Title", &ctx->info.title},       {"Author", &ctx->info.author},
            {"Subject", &ctx->info.subject},   {"Keywords", &ctx->info.keywords},
            {"Creator", &ctx->info.creator},   {"Producer", &ctx->info.producer},
            {"CreationDate", &ctx->info.creation_date}, {"ModDate", &ctx->info.mod_date},
            {"Trapped", &ctx->info.trapped},
        };
        for (const Field& f : fields) *f.field = import_dict_string(ctx, info.getDict(), f.key);
    }

    Object* trailer = xref->getTrailerDict();
    if (trailer->isDict()) {
        Object ids;
        trailer->dictLookup("ID", &ids);
        copy_id(&ids, 0, ctx->crypt.file_id);
        copy_id(&ids, 1, ctx->crypt.file_id2);
    }
    if (xref->isEncrypted()) {
        // Kept for a later update of the source; the mirror itself writes
        // nothing, so the output side of the record stays off.
        int n = xref->getKeyLength();
        if (n > 16) n = 16;
        std::memcpy(ctx->crypt.file_key, xref->getFileKey(), static_cast<size_t>(n));
        ctx->crypt.key_length = n;
    }
    return ctx;
}

void import_close_mirror(DocContext* ctx, PDFDoc* /*doc*/) {
    if (!doc_valid(ctx)) return;
    doc_delete(ctx);
}
