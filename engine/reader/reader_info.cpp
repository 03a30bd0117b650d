// reader_info: the document information of a source (decoded strings,
// decrypted in the desktop variant) and the /Encrypt dictionary of the
// desktop variant with its password test.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/lex.h"
#include "engine/core/out.h"
#include "engine/core/reader_fields.h"
#include "engine/reader/reader.h"
#include "engine/reader/reader_text.h"

using namespace reader_text;

namespace {

// ---- information dictionary -----------------------------------------------------------

const char* const kInfoKeys[READER_INFO_COUNT] = {"/Title",   "/Author",       "/Subject",
                                                  "/Keywords", "/Creator",     "/Producer",
                                                  "/CreationDate", "/ModDate", "/Trapped"};

}  // namespace

// Reads the /Encrypt object into ctx->crypt and returns 1 only when crypt_check_password gives 1,
// which also sets rd.encrypted; a dictionary with /CF, or without /P, /O or /U, gives 0 with
// nothing tested.
int reader_read_encrypt_dict(DocContext* ctx) {
    if (!doc_valid(ctx)) return 0;
    ReaderFields& rd = ctx->rd;
    char* raw = nullptr;
    size_t n = 0;
    if (!reader_fetch_object(ctx, rd.encrypt_number, &raw, &n)) return 0;
    // The copy is the one nul-blanked for key lookup; raw keeps the original bytes, which
    // decode_string reads at the same offsets.
    char* text = dup_bytes(ctx, raw, n, kSpare);
    if (!text) {
        doc_free(ctx, raw);
        return 0;
    }
    blank_nuls(text, n);
    int ok = 0;
    CryptFields& cf = ctx->crypt;
    const char* pv = dict_value(text, "/P");
    const char* ov = dict_value(text, "/O");
    const char* uv = dict_value(text, "/U");
    if (!dict_value(text, "/CF") && pv && ov && uv) {
        double p = 0;
        const char* q = pv;
        if (read_real(q, p)) {
            int64_t pi = static_cast<int64_t>(p);
            // Only the low 32 bits are kept, as a signed value: /P -3904 and /P 4294963392 both
            // give the bits 0xFFFFF0C0, so cf.p is -3904 either way.
            cf.p = static_cast<int32_t>(static_cast<uint32_t>(pi & 0xFFFFFFFF));
            int64_t bits = 0;
            if (const char* lv = dict_value(text, "/Length")) {
                const char* l = lv;
                read_uint(l, bits);
            }
            // Only /Length 128 gives a 16-byte key; any other value, or none, gives 5 bytes.
            cf.key_length = bits == 128 ? 16 : 5;
            int64_t rev = 0;
            if (const char* rv = dict_value(text, "/R")) {
                const char* r = rv;
                read_uint(r, rev);
            }
            // A revision other than 2 or 3, or none, is stored as 0.
            cf.revision = (rev == 2 || rev == 3) ? static_cast<int32_t>(rev) : 0;
            size_t on = 0, un = 0;
            char* o = decode_string(ctx, text, raw, ov, &on);
            char* u = decode_string(ctx, text, raw, uv, &un);
            // Both strings need at least 32 decoded bytes, and only the first 32 are kept.
            if (o && u && on >= 32 && un >= 32) {
                std::memcpy(cf.o, o, 32);
                std::memcpy(cf.u, u, 32);
                if (crypt_check_password(ctx) == 1) {
                    rd.encrypted = 1;
                    ok = 1;
                }
            }
            // Freed here on every path, since either may be allocated while the other failed.
            doc_free(ctx, o);
            doc_free(ctx, u);
        }
    }
    doc_free(ctx, text);
    doc_free(ctx, raw);
    return ok;
}

// Looks up `key` in kInfoKeys, whose index picks the rd.info slot; a key not listed is ignored,
// and the value may be a string in place or a reference to an object that holds one.
void reader_read_info_entry(DocContext* ctx, const char* info_text, size_t length, const char* key) {
    if (!doc_valid(ctx) || !info_text || !key) return;
    int k = 0;
    while (k < READER_INFO_COUNT && std::strcmp(kInfoKeys[k], key) != 0) ++k;
    if (k == READER_INFO_COUNT) return;
    char* text = dup_bytes(ctx, info_text, length, kSpare);
    if (!text) return;
    blank_nuls(text, length);
    ReaderFields& rd = ctx->rd;
    if (const char* v = dict_value(text, key)) {
        size_t n = 0;
        char* s = nullptr;
        int32_t ref = 0;
        if (is_digit(*v) && read_reference(v, ref)) {
            // A string kept in an object of its own.
            char* raw = nullptr;
            size_t rn = 0;
            // A reference back to the information dictionary itself is not read as a string.
            if (ref != rd.info_number && reader_fetch_object(ctx, ref, &raw, &rn)) {
                char* blank = dup_bytes(ctx, raw, rn, kSpare);
                if (blank) {
                    blank_nuls(blank, rn);
                    size_t body = 0;
                    // The header gives the offset just past "N G obj", where the string starts
                    // after white space.
                    if (lex_read_header(blank, rn, 0, nullptr, nullptr, &body)) {
                        body = lex_skip_white(blank, rn, body);
                        s = decode_string(ctx, blank, raw, blank + body, &n);
                    }
                }
                doc_free(ctx, blank);
            }
            doc_free(ctx, raw);
        } else {
            s = decode_string(ctx, text, info_text, v, &n);
        }
        if (s) {
            if (rd.encrypted && ctx->out) {
                // The string is decrypted with the key of the object that holds it (the referenced
                // one, else the information dictionary), generation 0, writing the result back
                // into s at the same length.
                ctx->out->key_object = ref > 0 ? ref : rd.info_number;
                ctx->out->key_generation = 0;
                crypt_set_object_key(ctx);
                crypt_object_data(ctx, reinterpret_cast<const uint8_t*>(s), n, reinterpret_cast<uint8_t*>(s));
            }
            // Only a string that decoded replaces the old value; a failed read keeps it.
            doc_free(ctx, rd.info[k]);
            rd.info[k] = s;
        }
    }
    doc_free(ctx, text);
}

void reader_read_info(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    char* raw = nullptr;
    size_t n = 0;
    if (!reader_fetch_object(ctx, ctx->rd.info_number, &raw, &n)) return;
    // Every key searches the same fetched text, each decoded on its own.
    for (const char* key : kInfoKeys) reader_read_info_entry(ctx, raw, n, key);
    doc_free(ctx, raw);
}
