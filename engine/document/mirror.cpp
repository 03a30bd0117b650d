#include "engine/document/mirror.h"

#include <cstring>

#include <sys/stat.h>

#include <string>

#include "engine/core/doc.h"
#include "engine/core/out.h"
#include "engine/core/out_append.h"
#include "engine/document/overlay.h"
#include "engine/core/info.h"
#include "engine/core/reader_fields.h"
#include "engine/document/doc_buffer.h"
#include "engine/document/import.h"
#include "engine/filelayer/catalog.h"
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

// "num gen obj " with the object's syntax (a stream: its dictionary) and
// "endobj ", references kept; strings of an encrypted source encrypted again
// with the object's key, since the text may be written back into the file.
bool write_object_text(DocContext* ctx, PDFDoc* doc, int num, int gen, DocText* t) {
    Object o;
    doc->getXRef()->fetch(num, gen, &o);
    uint8_t key[16];
    int key_length = import_object_key(ctx, num, gen, key);
    ImportSourceWrite how;
    how.string_key = key_length ? key : nullptr;
    how.string_key_length = key_length;
    t->append((std::to_string(num) + " " + std::to_string(gen) + " obj ").c_str());
    if (!import_write_source_value(ctx, doc, &o, how, t)) return false;
    t->append("endobj ");
    return !t->failed();
}

// The /ID string as hexadecimal text into a source-record field (when it
// fits whole).
void id_text(Object* id_array, int index, char* out, uint8_t* literal) {
    Object s;
    if (!id_array->isArray() || !id_array->arrayGet(index, &s)->isString()) return;
    const GString* g = s.getString();
    static const char kHex[] = "0123456789ABCDEF";
    size_t n = static_cast<size_t>(g->getLength());
    if (2 * n + 1 > static_cast<size_t>(READER_ID_TEXT)) return;
    const auto* b = reinterpret_cast<const unsigned char*>(g->getCString());
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = kHex[b[i] >> 4];
        out[2 * i + 1] = kHex[b[i] & 15];
    }
    out[2 * n] = 0;
    *literal = 0;
}

char* take_text(DocContext* ctx, const DocText& t) {
    auto* text = static_cast<char*>(doc_malloc(ctx, t.size() + 1));
    if (!text) return nullptr;
    if (t.size()) std::memcpy(text, t.data(), t.size());
    text[t.size()] = 0;
    return text;
}

// The source record of the mirror: file name and size, the object table
// (offsets of the objects stored in the file, counted from its header as
// its cross-reference counts them), numbering, catalog and page-tree root
// with their texts, and the encryption object.  False when memory runs out.
bool fill_source_record(DocContext* ctx, PDFDoc* doc, bool& needs_line_end) {
    XRef* xref = doc->getXRef();
    ReaderFields& rd = ctx->rd;
    if (GString* name = doc->getFileName()) {
        rd.input_name = static_cast<char*>(doc_malloc(ctx, static_cast<size_t>(name->getLength()) + 1));
        if (!rd.input_name) return false;
        std::memcpy(rd.input_name, name->getCString(), static_cast<size_t>(name->getLength()) + 1);
    }
    if (FILE* f = doc->getFile()) {
        int64_t saved = ftello(f);
        if (fseeko(f, 0, SEEK_END) == 0) rd.file_size = ftello(f);
        // The last byte: an update must not start on the line of a final
        // comment ("%%EOF" without a line end).
        if (rd.file_size > 0 && fseeko(f, rd.file_size - 1, SEEK_SET) == 0) {
            int c = std::fgetc(f);
            if (c != '\r' && c != '\n') needs_line_end = true;
        }
        if (saved >= 0) fseeko(f, saved, SEEK_SET);
        struct stat st {};
        if (::fstat(fileno(f), &st) == 0) out_append_note_source(ctx, &st);
    }
    rd.source_size = rd.file_size;
    int listed = xref->getListedSize();
    for (int num = 0; num < listed && num < xref->getSize(); ++num) {
        XRefEntry* e = xref->getEntry(num);
        if (e->type == xrefEntryUncompressed && e->offset >= 0)
            reader_record_object(ctx, num, e->offset, e->gen, 0);
    }
    rd.highest_object = listed > 0 ? listed - 1 : 0;
    ctx->number_base = rd.highest_object;
    rd.xref_offset = xref->getLastXRefPos();
    rd.catalog_number = xref->getRootNum() > 0 ? xref->getRootNum() : 0;
    ctx->catalog_id = rd.catalog_number;
    Object info_ref;
    xref->getDocInfoNF(&info_ref);
    // An /Info beyond the objects the cross-reference lists names no object
    // (a damaged trailer): its number is one the update gives to a new
    // object, so the update writes an information object of its own.
    if (info_ref.isRef() && info_ref.getRefNum() <= rd.highest_object)
        rd.info_number = ctx->info_id = info_ref.getRefNum();
    Object* trailer = xref->getTrailerDict();
    Object enc;
    if (trailer->isDict() && trailer->dictLookupNF("Encrypt", &enc)->isRef()) rd.encrypt_number = enc.getRefNum();
    // The encryption dictionary keeps its number even when the
    // cross-reference does not list it: new objects come after it.
    if (rd.encrypt_number > rd.highest_object && rd.encrypt_number <= READER_MAX_OBJECT) {
        rd.highest_object = rd.encrypt_number;
        ctx->number_base = rd.highest_object;
    }
    rd.encrypted = xref->isEncrypted() ? 1 : 0;

    if (rd.catalog_number > 0) {
        DocText t(ctx);
        if (!write_object_text(ctx, doc, xref->getRootNum(), xref->getRootGen(), &t)) return false;
        if (!(rd.catalog_text = take_text(ctx, t))) return false;
        Object catalog, pages;
        xref->getCatalog(&catalog);
        if (catalog.isDict() && catalog.dictLookupNF("Pages", &pages)->isRef()) {
            rd.root_number = pages.getRefNum();
            DocText r(ctx);
            if (!write_object_text(ctx, doc, pages.getRefNum(), pages.getRefGen(), &r)) return false;
            if (!(rd.root_text = take_text(ctx, r))) return false;
        }
    }
    // Page texts are not recorded: the page count stays 0 with them.
    return true;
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
    // A document over an existing file: its tables include the source
    // object table.
    ctx->mode = JOB_MODE_SOURCE;
    doc_init_modules(ctx);
    if (!ctx->obj_offsets) {
        doc_delete(ctx);
        return nullptr;
    }
    doc_set_scope(ctx, DOC_SCOPE_DOCUMENT);
    if (GString* name = doc->getFileName()) {
        size_t n = static_cast<size_t>(name->getLength());
        ctx->file_name = static_cast<char*>(doc_malloc(ctx, n + 1));
        if (!ctx->file_name) {
            doc_delete(ctx);
            return nullptr;
        }
        std::memcpy(ctx->file_name, name->getCString(), n + 1);
    }
    if (xref->isEncrypted()) {
        // Kept for an update of the source: new objects and rewritten
        // strings are encrypted with the source's key (RC4; a source
        // encrypted with AES is not drawn on).
        int n = xref->getKeyLength();
        if (n > 16) n = 16;
        std::memcpy(ctx->crypt.file_key, xref->getFileKey(), static_cast<size_t>(n));
        ctx->crypt.key_length = n;
        Object* trailer = xref->getTrailerDict();
        Object enc, rev;
        if (trailer->isDict() && trailer->dictLookup("Encrypt", &enc)->isDict() &&
            enc.dictLookup("R", &rev)->isInt())
            ctx->crypt.revision = rev.getInt();
        if (!xref->getAesFlag()) ctx->crypt.encrypt = 1;
    }
    bool needs_line_end = false;
    if (!fill_source_record(ctx, doc, needs_line_end)) {
        doc_delete(ctx);
        return nullptr;
    }

    Object info_ref;
    xref->getDocInfoNF(&info_ref);
    if (info_ref.isRef() && info_ref.getRefNum() <= ctx->rd.highest_object) ctx->info_id = info_ref.getRefNum();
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
        const char* keys[READER_INFO_COUNT] = {"Title",   "Author",   "Subject",      "Keywords", "Creator",
                                               "Producer", "CreationDate", "ModDate", "Trapped"};
        for (int i = 0; i < READER_INFO_COUNT; ++i) ctx->rd.info[i] = import_dict_string(ctx, info.getDict(), keys[i]);
    }

    Object* trailer = xref->getTrailerDict();
    if (trailer->isDict()) {
        Object ids;
        trailer->dictLookup("ID", &ids);
        copy_id(&ids, 0, ctx->crypt.file_id);
        copy_id(&ids, 1, ctx->crypt.file_id2);
        id_text(&ids, 0, ctx->rd.id1, &ctx->rd.id1_literal);
        id_text(&ids, 1, ctx->rd.id2, &ctx->rd.id2_literal);
    }
    if (!mirror_attach_record(ctx, doc)) {
        doc_delete(ctx);
        return nullptr;
    }
    if (MirrorRecord* r = mirror_record(ctx)) r->needs_line_end = needs_line_end ? 1 : 0;
    // Whatever is drawn waits in memory: the output counts from the end of
    // the file, and the file is written to only by the update at close,
    // through the guarded append.
    ctx->flush_mode = DOC_FLUSH_NONE;
    // Offsets count from the header, as the source's own do (a file with
    // bytes before "%PDF-" counts them from there, and readers add them).
    if (ctx->out) ctx->out->flushed = ctx->rd.file_size - static_cast<int64_t>(xref->getStart());
    out_append_attach(ctx);
    if (needs_line_end) out_putc(ctx, '\r');
    return ctx;
}

int import_close_mirror(DocContext* ctx, PDFDoc* doc, const char** why) {
    if (!doc_valid(ctx)) return 1;
    int result = 1;
    MirrorRecord* r = mirror_record(ctx);
    if (r && r->changed) result = import_write_update(ctx, doc) == 1 ? 1 : -1;
    if (result != 1 && why) *why = out_append_refusal(ctx);
    doc_delete(ctx);
    return result;
}
