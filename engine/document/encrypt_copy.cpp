// Taking over a source's encryption into an output (see encrypt_copy.h).
// The source's key needs no password here: the object model proved it when
// the source was opened, and a reader of the output derives the same key from
// the same O, U, P and /ID with either of the source's passwords.
#include "engine/document/encrypt_copy.h"

#include <cstring>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/gstring.h"
#include "engine/filelayer/object.h"
#include "engine/filelayer/pdfdoc.h"
#include "engine/filelayer/xref.h"

namespace {

// True once any object of the output has its bytes in the file, or a page
// was added: encryption switched on now would leave them in clear.
bool output_started(const DocContext* ctx) {
    if (ctx->page_count > 0) return true;
    if (!ctx->obj_offsets) return false;
    for (int32_t id = 1; id <= ctx->last_id && id < ctx->obj_capacity; ++id)
        if (ctx->obj_offsets[id] != -1) return true;
    return false;
}

struct SourceEncryption {
    int revision = 0;
    int key_length = 0;
    const unsigned char* key = nullptr;
    const GString* o = nullptr;
    const GString* u = nullptr;
    const GString* id = nullptr;
    int p = 0;
};

// The encryption of an opened source when this engine can write it the same
// way; false for any other.
bool writable_encryption(PDFDoc* source, SourceEncryption* e) {
    XRef* xref = source->getXRef();
    Object* dict = source->getEncryptDict();
    if (!xref || !xref->isEncrypted() || !dict || !dict->isDict()) return false;
    if (xref->getAesFlag()) return false;
    Object filter, v, r;
    dict->dictLookup("Filter", &filter);
    dict->dictLookup("V", &v);
    dict->dictLookup("R", &r);
    if (!filter.isName("Standard") || !v.isInt() || !r.isInt()) return false;
    // /V 4 describes its cipher through crypt filters (and may leave the
    // metadata in clear), which the written /V 2 dictionary cannot say.
    if (v.getInt() != 1 && v.getInt() != 2) return false;
    if (r.getInt() != 2 && r.getInt() != 3) return false;
    e->revision = r.getInt();
    e->key_length = xref->getKeyLength();
    if (e->key_length < 5 || e->key_length > 16 || (e->revision == 2 && e->key_length != 5)) return false;
    e->key = xref->getFileKey();
    e->o = xref->getOwnerKey();
    e->u = xref->getUserKey();
    e->id = xref->getFileID();
    e->p = xref->getPermFlags();
    if (!e->key || !e->o || !e->u || !e->id) return false;
    if (e->o->getLength() != 32 || e->u->getLength() != 32) return false;
    // The key was derived from all of the first /ID element; the output's
    // /ID holds 16 bytes.
    return e->id->getLength() == 16;
}

}  // namespace

int import_copy_encryption(DocContext* out, PDFDoc* source, int flag) {
    if (!doc_valid(out) || !source || !source->isOk() || !source->getXRef()) return 0;
    if (out->number_base > 0 || output_started(out)) return 0;
    CryptFields& f = out->crypt;
    const bool source_encrypted = source->getXRef()->isEncrypted();
    const bool on = flag ? source_encrypted : (f.encrypt != 0 || source_encrypted);
    if (!on) {
        crypt_cleanup(out);
        return 1;
    }
    // An output that stays encrypted while the source is clear keeps what it
    // has.
    if (!source_encrypted) return 1;
    SourceEncryption e;
    if (!writable_encryption(source, &e)) return 0;
    crypt_cleanup(out);
    f.encrypt = 1;
    f.revision = e.revision;
    f.key_length = e.key_length;
    std::memcpy(f.file_key, e.key, static_cast<size_t>(e.key_length));
    std::memcpy(f.o, e.o->getCString(), 32);
    std::memcpy(f.u, e.u->getCString(), 32);
    f.p = e.p;
    std::memcpy(f.file_id, e.id->getCString(), 16);
    // The file ID is part of the key: the close must not make another.
    f.file_id_made = 1;
    return 1;
}
