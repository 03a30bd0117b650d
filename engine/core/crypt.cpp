// crypt: RC4 and the Standard security handler (revisions 2 and 3).
//
// Output side: crypt_enable fills the document's CryptFields (P, passwords, file
// ID, O, U, file key); the writers load a per-object key before each string or
// stream and run its bytes through crypt_object_data.  Reader side: the password
// tests take O, U, P, key length, revision and file ID from a source.
//
// Ownership: nothing is allocated.  Failure values: crypt_enable -1 when
// refused; the password tests 0; all else cannot fail.
#include "engine/core/crypt.h"

#include <cstring>

#include "engine/core/doc.h"
#include "engine/core/md5.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "platform/platform.h"

namespace {

// The published padding string of the Standard security handler.
const uint8_t kPad[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A,
};

void wipe(void* p, size_t n) {
    volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
    while (n--) *v++ = 0;
}

// Copies a password text (up to its NUL, at most 32 bytes) into a 32-byte
// field, zero-filling the rest.
void store_password(uint8_t field[32], const char* text) {
    std::memset(field, 0, 32);
    if (!text) return;
    for (size_t i = 0; i < 32 && text[i]; ++i) field[i] = static_cast<uint8_t>(text[i]);
}

// Padded form of a 32-byte password field.
void pad_password(const uint8_t field[32], uint8_t out[32]) {
    size_t n = 0;
    while (n < 32 && field[n]) ++n;
    std::memcpy(out, field, n);
    std::memcpy(out + n, kPad, 32 - n);
}

// The parameters a key computation needs, from either a writer's or a
// source's fields.  revision 2: key length is always 5; revision 3: 5..16.
struct Handler {
    int revision = 2;
    size_t n = 5;            // file key length in bytes
    const uint8_t* o = nullptr;
    const uint8_t* u = nullptr;
    int32_t p = -4;
    const uint8_t* id = nullptr;
    size_t id_len = 16;
};

// false when the fields describe no key this handler can compute.
bool handler_of(const CryptFields& f, Handler* h) {
    int rev = f.revision;
    if (rev == 0) rev = f.key_length == 16 ? 3 : 2;
    if (rev < 2 || rev > 4) return false;
    h->revision = rev >= 3 ? 3 : 2;
    if (h->revision == 2) {
        h->n = 5;
    } else {
        if (f.key_length < 5 || f.key_length > 16) return false;
        h->n = static_cast<size_t>(f.key_length);
    }
    h->o = f.o;
    h->u = f.u;
    h->p = f.p;
    h->id = f.file_id;
    if (f.file_id_length > 0 && f.file_id_length <= static_cast<int32_t>(sizeof f.file_id_long)) {
        h->id = f.file_id_long;
        h->id_len = static_cast<size_t>(f.file_id_length);
    }
    return true;
}

// File key from a padded password.
void file_key(const Handler& h, const uint8_t padded[32], uint8_t key[16]) {
    Md5Context md;
    uint8_t d[16];
    md5_init(&md);
    md5_update(&md, padded, 32);
    md5_update(&md, h.o, 32);
    uint32_t p = static_cast<uint32_t>(h.p);
    uint8_t pb[4] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)};
    md5_update(&md, pb, 4);
    md5_update(&md, h.id, h.id_len);
    md5_final(d, &md);
    if (h.revision >= 3) {
        for (int i = 0; i < 50; ++i) {
            md5_init(&md);
            md5_update(&md, d, h.n);
            md5_final(d, &md);
        }
    }
    std::memcpy(key, d, h.n);
    wipe(d, sizeof d);
}

// RC4 key of the O computation from a padded owner password.
void owner_key(const Handler& h, const uint8_t padded[32], uint8_t key[16]) {
    Md5Context md;
    uint8_t d[16];
    md5_init(&md);
    md5_update(&md, padded, 32);
    md5_final(d, &md);
    // Revision 3 hashes the first key-length bytes 50 more times, as the
    // file key does (writers that make 40-bit revision-3 files agree on this).
    if (h.revision >= 3) {
        for (int i = 0; i < 50; ++i) {
            md5_init(&md);
            md5_update(&md, d, h.n);
            md5_final(d, &md);
        }
    }
    std::memcpy(key, d, h.n);
    wipe(d, sizeof d);
}

// RC4 of buf under key, then (revision 3) 19 more passes under key XOR i.
void rc4_rounds(const Handler& h, const uint8_t* key, uint8_t* buf, size_t len) {
    Rc4State st;
    crypt_rc4_init(&st, h.n, key);
    crypt_rc4(&st, len, buf, buf);
    if (h.revision >= 3) {
        uint8_t k[16];
        for (int i = 1; i <= 19; ++i) {
            for (size_t j = 0; j < h.n; ++j) k[j] = static_cast<uint8_t>(key[j] ^ i);
            crypt_rc4_init(&st, h.n, k);
            crypt_rc4(&st, len, buf, buf);
        }
        wipe(k, sizeof k);
    }
    wipe(&st, sizeof st);
}

// File key and U from a padded user password.
void compute_u(const Handler& h, const uint8_t padded[32], uint8_t key[16], uint8_t u[32]) {
    file_key(h, padded, key);
    if (h.revision == 2) {
        std::memcpy(u, kPad, 32);
        rc4_rounds(h, key, u, 32);
        return;
    }
    Md5Context md;
    md5_init(&md);
    md5_update(&md, kPad, 32);
    md5_update(&md, h.id, h.id_len);
    md5_final(u, &md);
    rc4_rounds(h, key, u, 16);
    std::memset(u + 16, 0, 16);
}

// The user test with a padded password; the key is valid when it returns true.
bool user_test(const Handler& h, const uint8_t padded[32], uint8_t key[16]) {
    uint8_t u[32];
    compute_u(h, padded, key, u);
    bool ok = std::memcmp(u, h.u, h.revision == 2 ? 32 : 16) == 0;
    wipe(u, sizeof u);
    return ok;
}

// Padded user password that O yields for a padded owner password.
void recover_user(const Handler& h, const uint8_t owner_padded[32], uint8_t out[32]) {
    uint8_t key[16];
    owner_key(h, owner_padded, key);
    std::memcpy(out, h.o, 32);
    Rc4State st;
    if (h.revision >= 3) {
        uint8_t k[16];
        for (int i = 19; i >= 1; --i) {
            for (size_t j = 0; j < h.n; ++j) k[j] = static_cast<uint8_t>(key[j] ^ i);
            crypt_rc4_init(&st, h.n, k);
            crypt_rc4(&st, 32, out, out);
        }
        wipe(k, sizeof k);
    }
    crypt_rc4_init(&st, h.n, key);
    crypt_rc4(&st, 32, out, out);
    wipe(key, sizeof key);
    wipe(&st, sizeof st);
}

// Bytes of an information text: UTF-16 texts (FE FF mark) up to their pair of
// zero bytes, plain texts up to their NUL.
size_t text_bytes(const char* t) {
    const auto* b = reinterpret_cast<const uint8_t*>(t);
    if (b[0] == 0xFE && b[1] == 0xFF) {
        size_t n = 2;
        while (b[n] || b[n + 1]) n += 2;
        return n;
    }
    return std::strlen(t);
}

// True when any object of the output has been written (begun) already.
bool objects_written(const DocContext* ctx) {
    if (!ctx->obj_offsets) return false;
    for (int32_t id = 1; id <= ctx->last_id && id < ctx->obj_capacity; ++id)
        if (ctx->obj_offsets[id] != -1) return true;
    return false;
}

}  // namespace

void crypt_rc4_init(Rc4State* st, size_t key_length, const uint8_t* key) {
    for (uint32_t i = 0; i < 256; ++i) st->s[i] = i;
    st->x = st->y = 0;
    if (key_length == 0) return;
    uint32_t j = 0;
    size_t k = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t t = st->s[i];
        j = (j + t + key[k]) & 0xFF;
        st->s[i] = st->s[j];
        st->s[j] = t;
        if (++k == key_length) k = 0;
    }
}

void crypt_rc4(Rc4State* st, size_t n, const uint8_t* in, uint8_t* out) {
    uint32_t x = st->x, y = st->y;
    uint32_t* s = st->s;
    auto step = [&](size_t i) {
        x = (x + 1) & 0xFF;
        uint32_t tx = s[x];
        y = (y + tx) & 0xFF;
        uint32_t ty = s[y];
        s[x] = ty;
        s[y] = tx;
        out[i] = static_cast<uint8_t>(in[i] ^ s[(tx + ty) & 0xFF]);
    };
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        step(i); step(i + 1); step(i + 2); step(i + 3);
        step(i + 4); step(i + 5); step(i + 6); step(i + 7);
    }
    for (; i < n; ++i) step(i);
    st->x = x;
    st->y = y;
}

void crypt_compute_file_key(DocContext* ctx, const uint8_t* password) {
    if (!doc_valid(ctx) || !password) return;
    Handler h;
    if (!handler_of(ctx->crypt, &h)) return;
    uint8_t padded[32];
    pad_password(password, padded);
    file_key(h, padded, ctx->crypt.file_key);
    wipe(padded, sizeof padded);
}

void crypt_compute_o(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    CryptFields& f = ctx->crypt;
    Handler h;
    if (!handler_of(f, &h)) return;
    uint8_t owner[32], key[16];
    pad_password(f.owner_pw[0] ? f.owner_pw : f.user_pw, owner);
    owner_key(h, owner, key);
    pad_password(f.user_pw, f.o);
    rc4_rounds(h, key, f.o, 32);
    wipe(owner, sizeof owner);
    wipe(key, sizeof key);
}

namespace {

// The file key (from the user password) and U of the given revision.
void compute_u_revision(DocContext* ctx, int revision) {
    if (!doc_valid(ctx)) return;
    CryptFields& f = ctx->crypt;
    Handler h;
    if (!handler_of(f, &h)) return;
    h.revision = revision;
    if (revision == 2) h.n = 5;
    uint8_t padded[32];
    pad_password(f.user_pw, padded);
    compute_u(h, padded, f.file_key, f.u);
    wipe(padded, sizeof padded);
}

}  // namespace

void crypt_compute_u_r2(DocContext* ctx) { compute_u_revision(ctx, 2); }

void crypt_compute_u_r3(DocContext* ctx) { compute_u_revision(ctx, 3); }

void crypt_set_object_key(DocContext* ctx) {
    if (!doc_valid(ctx) || !ctx->out) return;
    Handler h;
    if (!handler_of(ctx->crypt, &h)) h.n = 5;
    uint8_t buf[21];
    std::memcpy(buf, ctx->crypt.file_key, h.n);
    uint32_t num = static_cast<uint32_t>(ctx->out->key_object);
    uint32_t gen = static_cast<uint32_t>(ctx->out->key_generation);
    buf[h.n] = uint8_t(num);
    buf[h.n + 1] = uint8_t(num >> 8);
    buf[h.n + 2] = uint8_t(num >> 16);
    buf[h.n + 3] = uint8_t(gen);
    buf[h.n + 4] = uint8_t(gen >> 8);
    Md5Context md;
    uint8_t d[16];
    md5_init(&md);
    md5_update(&md, buf, h.n + 5);
    md5_final(d, &md);
    crypt_rc4_init(&ctx->out->cipher, h.n + 5 < 16 ? h.n + 5 : 16, d);
    wipe(buf, sizeof buf);
    wipe(d, sizeof d);
}

void crypt_load_object_key(DocContext* ctx, int32_t id, int32_t generation) {
    if (!doc_valid(ctx) || !ctx->out) return;
    ctx->out->key_object = ctx->number_base + id;
    ctx->out->key_generation = generation;
    crypt_set_object_key(ctx);
}

void crypt_object_data(DocContext* ctx, const uint8_t* in, size_t n, uint8_t* out) {
    if (!doc_valid(ctx) || !ctx->out) return;
    crypt_rc4(&ctx->out->cipher, n, in, out);
}

void crypt_write_encrypt_dict(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    CryptFields& f = ctx->crypt;
    Handler h;
    if (!handler_of(f, &h)) h.revision = 2;
    f.encrypt_id = obj_new_id(ctx);
    obj_begin(ctx, f.encrypt_id);
    out_puts(ctx, " <<");
    out_puts(ctx, "/Filter /Standard ");
    out_puts(ctx, "/V 2 ");
    out_printf(ctx, "/Length %d ", static_cast<int>(f.key_length * 8));
    out_puts(ctx, h.revision == 3 ? "/R 3 " : "/R 2 ");
    out_printf(ctx, "/P %d ", static_cast<int>(f.p));
    static const char hex[] = "0123456789ABCDEF";
    char text[65];
    for (int which = 0; which < 2; ++which) {
        const uint8_t* v = which == 0 ? f.o : f.u;
        for (int i = 0; i < 32; ++i) {
            text[2 * i] = hex[v[i] >> 4];
            text[2 * i + 1] = hex[v[i] & 15];
        }
        text[64] = 0;
        out_puts(ctx, which == 0 ? "/O<" : "/U<");
        out_puts(ctx, text);
        out_puts(ctx, "> ");
    }
    out_puts(ctx, ">> ");
    out_puts(ctx, "endobj ");
}

void crypt_make_file_id(DocContext* ctx) {
    if (!doc_valid(ctx) || ctx->crypt.file_id_made) return;
    Md5Context md;
    md5_init(&md);
    const char* texts[5] = {ctx->info.keywords, ctx->info.subject, ctx->info.title,
                            ctx->info.creator, ctx->info.author};
    for (const char* t : texts)
        if (t) md5_update(&md, t, text_bytes(t));
    uint8_t random[16];
    plat_random_bytes(random, sizeof random);
    md5_update(&md, random, sizeof random);
    PlatTime now{};
    plat_local_time(&now);
    md5_update(&md, &now, sizeof now);
    uint32_t tick = plat_tick_count();
    md5_update(&md, &tick, sizeof tick);
    if (ctx->file_name) md5_update(&md, ctx->file_name, std::strlen(ctx->file_name));
    md5_final(ctx->crypt.file_id, &md);
    ctx->crypt.file_id_made = 1;
}

int crypt_enable(DocContext* ctx, int on, int32_t permissions, int32_t key_length,
                 const char* owner_password, const char* user_password) {
    if (!doc_valid(ctx)) return -1;
    CryptFields& f = ctx->crypt;
    // Objects already in the output would stay in clear (turning on) or stay
    // encrypted without an /Encrypt dictionary (turning off); an extended
    // source keeps its own objects as they are.
    bool late = objects_written(ctx) || ctx->number_base > 0;
    if (!on) {
        if (f.encrypt && late) return -1;
        f.encrypt = 0;
        wipe(f.owner_pw, 32);
        wipe(f.user_pw, 32);
        wipe(f.file_key, 16);
        return 0;
    }
    if (late || (key_length != 5 && key_length != 16)) return -1;
    f.encrypt = 1;
    uint32_t p = (static_cast<uint32_t>(permissions) & ~3u) | 0xFFFFF0C0u;
    f.p = static_cast<int32_t>(p);
    f.key_length = key_length;
    f.revision = key_length == 16 ? 3 : 2;
    store_password(f.owner_pw, owner_password);
    store_password(f.user_pw, user_password);
    crypt_make_file_id(ctx);
    crypt_compute_o(ctx);
    if (f.revision == 3)
        crypt_compute_u_r3(ctx);
    else
        crypt_compute_u_r2(ctx);
    return 1;
}

void crypt_cleanup(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    wipe(&ctx->crypt, sizeof ctx->crypt);
    ctx->crypt.p = -4;
    if (ctx->out) wipe(&ctx->out->cipher, sizeof ctx->out->cipher);
}

int crypt_check_user_password(DocContext* ctx) {
    if (!doc_valid(ctx)) return 0;
    CryptFields& f = ctx->crypt;
    Handler h;
    if (!handler_of(f, &h)) return 0;
    uint8_t padded[32], key[16];
    pad_password(f.user_pw, padded);
    bool ok = user_test(h, padded, key);
    if (ok) std::memcpy(f.file_key, key, h.n);
    wipe(padded, sizeof padded);
    wipe(key, sizeof key);
    return ok ? 1 : 0;
}

void crypt_recover_user_password(DocContext* ctx, uint8_t out[32]) {
    if (!out) return;
    std::memset(out, 0, 32);
    if (!doc_valid(ctx)) return;
    Handler h;
    if (!handler_of(ctx->crypt, &h)) return;
    uint8_t owner[32];
    pad_password(ctx->crypt.owner_pw, owner);
    recover_user(h, owner, out);
    wipe(owner, sizeof owner);
}

int crypt_check_owner_password(DocContext* ctx) {
    if (!doc_valid(ctx)) return 0;
    Handler h;
    if (!handler_of(ctx->crypt, &h)) return 0;
    // The recovered bytes are the padded user password itself; testing them
    // as they are also covers user passwords that hold a zero byte.
    uint8_t padded[32], key[16];
    crypt_recover_user_password(ctx, padded);
    bool ok = user_test(h, padded, key);
    if (ok) std::memcpy(ctx->crypt.file_key, key, h.n);
    wipe(padded, sizeof padded);
    wipe(key, sizeof key);
    return ok ? 1 : 0;
}

int crypt_check_password(DocContext* ctx) {
    if (crypt_check_user_password(ctx)) return 1;
    return crypt_check_owner_password(ctx);
}
