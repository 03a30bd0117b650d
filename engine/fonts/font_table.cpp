// font_table: the document's font table, the 14 standard fonts with their
// built-in metrics, font lookup by name and encoding, and the flag rules.
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/param_fields.h"
#include "engine/core/resource.h"
#include "engine/fonts/fonts.h"
#include "engine/fonts/text.h"
#include "engine/fonts/truetype.h"

namespace {

#include "engine/fonts/data/core14_widths.inc"

// Row i also selects row i of kCore14Widths, so the two tables must list the fonts in the same
// order.
struct Core14Row {
    const char* name;
    // 0 is the winansi slot, which "host" also resolves to, and -1 is "builtin". So Symbol and
    // ZapfDingbats are found only with "builtin".
    int32_t encoding;
    const char* scheme;
    uint32_t flags;
    float italic;
    int32_t fixed;
    float bbox[4];
    int32_t cap, xh, asc, desc, stem_v, stem_h;
};

constexpr const char* kStd = "AdobeStandardEncoding";
constexpr const char* kSpec = "FontSpecific";

const Core14Row kCore14[14] = {
    {"Courier-Bold", 0, kStd, 0x40021, 0, 1, {-113, -250, 749, 801}, 562, 439, 629, -157, 106, 84},
    {"Courier-BoldOblique", 0, kStd, 0x40061, -12, 1, {-57, -250, 869, 801}, 562, 439, 629, -157, 106, 84},
    {"Courier-Oblique", 0, kStd, 0x61, -12, 1, {-27, -250, 849, 805}, 562, 426, 629, -157, 51, 51},
    {"Courier", 0, kStd, 0x21, 0, 1, {-23, -250, 715, 805}, 562, 426, 629, -157, 51, 51},
    {"Helvetica-Bold", 0, kStd, 0x40020, 0, 0, {-170, -228, 1003, 962}, 718, 532, 718, -207, 140, 118},
    {"Helvetica-BoldOblique", 0, kStd, 0x40060, -12, 0, {-174, -228, 1114, 962}, 718, 532, 718, -207, 140, 118},
    {"Helvetica-Oblique", 0, kStd, 0x60, -12, 0, {-170, -225, 1116, 931}, 718, 523, 718, -207, 88, 76},
    {"Helvetica", 0, kStd, 0x20, 0, 0, {-166, -225, 1000, 931}, 718, 523, 718, -207, 88, 76},
    {"Symbol", -1, kSpec, 0x4, 0, 0, {-180, -293, 1090, 1010}, 700, 0, 800, -200, 85, 92},
    {"Times-Bold", 0, kStd, 0x40020, 0, 0, {-168, -218, 1000, 935}, 676, 461, 683, -217, 139, 44},
    {"Times-BoldItalic", 0, kStd, 0x40060, -15, 0, {-200, -218, 996, 921}, 669, 462, 683, -217, 121, 42},
    {"Times-Italic", 0, kStd, 0x60, -15.5f, 0, {-169, -217, 1010, 883}, 653, 441, 683, -217, 76, 32},
    {"Times-Roman", 0, kStd, 0x20, 0, 0, {-168, -218, 1000, 898}, 662, 450, 683, -217, 84, 28},
    {"ZapfDingbats", -1, kSpec, 0x4, 0, 0, {-1, -143, 981, 820}, 700, 0, 800, -200, 90, 28},
};

FontTable* attached(DocContext* ctx) {
    return static_cast<FontTable*>(doc_attached(ctx, DOC_SLOT_FONTS));
}

// Slots 0 to 2 point at the static built-in vectors and are left alone. The table itself is not
// freed.
void release_all(DocContext* ctx, FontTable* t) {
    for (int32_t i = 0; i < t->count; ++i) font_free_record(ctx, &t->fonts[i]);
    doc_free(ctx, t->fonts);
    t->fonts = nullptr;
    t->count = t->capacity = 0;
    for (int s = 3; s < FONT_ENCODING_SLOTS; ++s) {
        if (t->encodings[s]) font_free_encoding(ctx, t->encodings[s]);
        t->encodings[s] = nullptr;
    }
}

bool setup(DocContext* ctx, FontTable* t) {
    t->fonts = static_cast<FontRecord*>(doc_calloc(ctx, 16 * sizeof(FontRecord)));
    if (!t->fonts) return false;
    t->capacity = 16;
    t->count = 0;
    for (int s = 0; s < FONT_ENCODING_SLOTS; ++s)
        t->encodings[s] = s < 3 ? const_cast<EncodingVector*>(font_builtin_encoding(s)) : nullptr;
    return true;
}

// If setup fails here, capacity stays 0 and the next font_grow_table starts again at 16.
void on_reset(DocContext* ctx, void* record) {
    auto* t = static_cast<FontTable*>(record);
    release_all(ctx, t);
    setup(ctx, t);
}

void on_release(DocContext* ctx, void* record) {
    auto* t = static_cast<FontTable*>(record);
    release_all(ctx, t);
    ctx->param.font_metric = nullptr;
    ctx->param.font_text = nullptr;
    ctx->param.text_set = nullptr;
    doc_free(ctx, t);
}

void on_page_resources(DocContext* ctx, void*) { font_write_page_resources(ctx); }
// A text object still open when the content stream ends is closed.
void on_content_end(DocContext* ctx, void*) { text_end_object(ctx); }
void on_file_objects(DocContext* ctx, void*) { font_write_all(ctx); }

// The document calls these: page_resources writes the page's /Font entries, and file_objects
// writes every font object at the end of the file.
const DocAttachHooks kHooks = {
    .reset = on_reset,
    .release = on_release,
    .page_begin = nullptr,
    .content_end = on_content_end,
    .page_keys = nullptr,
    .page_objects = nullptr,
    .page_resources = on_page_resources,
    .file_objects = on_file_objects,
};

// Answers the "capheight", "ascender" and "descender" parameters.
int metric_hook(DocContext* ctx, int32_t font, int which, float* out) {
    // which = 0 gives cap height, 1 gives ascender, and any other value gives descender. The
    // result is 0 when the index has no record.
    FontRecord* r = font_record(ctx, font);
    if (!r || !out) return 0;
    *out = static_cast<float>(which == 0 ? r->cap_height : which == 1 ? r->ascender : r->descender);
    return 1;
}

// Answers the "fontname" and "fontencoding" parameters.
const char* text_hook(DocContext* ctx, int which) {
    return which == 0 ? font_current_name(ctx) : font_current_encoding_name(ctx);
}

// Resets the slot at index count after a failed loader so that it can be
// reused without leaking what the loader left there.
void clear_slot(DocContext* ctx, FontRecord* r) {
    font_free_record(ctx, r);
    std::memset(static_cast<void*>(r), 0, sizeof(FontRecord));
}

bool valid_name(const char* s) { return s && *s; }

}  // namespace

char* font_strdup(DocContext* ctx, const char* text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text);
    auto* p = static_cast<char*>(doc_malloc(ctx, n + 1));
    if (p) std::memcpy(p, text, n + 1);
    return p;
}

// Adds one 0 byte after the data, which *size does not count. A 10-byte file with limit 10 gives
// an 11-byte block and *size 10. With limit 9, an unknown size or a short read, the result is
// nullptr and *size is untouched.
uint8_t* font_read_file(DocContext* ctx, const char* file_name, size_t limit, size_t* size) {
    if (!file_name || !*file_name || !size) return nullptr;
    FILE* f = std::fopen(file_name, "rb");
    if (!f) return nullptr;
    uint8_t* data = nullptr;
    long end = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) end = std::ftell(f);
    if (end >= 0 && static_cast<unsigned long>(end) <= limit && std::fseek(f, 0, SEEK_SET) == 0) {
        size_t n = static_cast<size_t>(end);
        data = static_cast<uint8_t*>(doc_malloc(ctx, n + 1));
        if (data && std::fread(data, 1, n, f) != n) {
            doc_free(ctx, data);
            data = nullptr;
        }
        if (data) {
            data[n] = 0;
            *size = n;
        }
    }
    std::fclose(f);
    return data;
}

// Creates and attaches the table on first use, so any entry point can call this instead of an
// explicit init. Only a fresh table installs the metric, text and text-state parameter hooks. A
// failed setup or attach frees what was made.
FontTable* font_table(DocContext* ctx) {
    if (!doc_valid(ctx)) return nullptr;
    if (FontTable* t = attached(ctx)) return t;
    void* block = doc_calloc(ctx, sizeof(FontTable));
    if (!block) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return nullptr;
    }
    auto* t = new (block) FontTable{};
    if (!setup(ctx, t) || !doc_attach(ctx, DOC_SLOT_FONTS, t, &kHooks)) {
        doc_free(ctx, t->fonts);
        doc_free(ctx, block);
        return nullptr;
    }
    ctx->param.font_metric = metric_hook;
    ctx->param.font_text = text_hook;
    text_install_param_hook(ctx);
    return t;
}

void font_init_table(DocContext* ctx) { font_table(ctx); }

// Empties the table without detaching it or running setup again, leaving fonts null with capacity
// 0. The next font added grows it back to 16.
void font_free_table(DocContext* ctx) {
    FontTable* t = doc_valid(ctx) ? attached(ctx) : nullptr;
    if (t) release_all(ctx, t);
}

// Doubles the capacity, or starts at 16 from 0, so 16 becomes 32. Above 1 << 24 it is not grown.
// FontRecord pointers taken earlier may move with the realloc.
int font_grow_table(DocContext* ctx) {
    FontTable* t = font_table(ctx);
    if (!t || t->capacity > (1 << 24)) return 0;
    int32_t cap = t->capacity ? t->capacity * 2 : 16;
    void* p = doc_realloc(ctx, t->fonts, static_cast<size_t>(cap) * sizeof(FontRecord));
    if (!p) {
        doc_raise_error(ctx, DOC_ERR_MEMORY, "");
        return 0;
    }
    t->fonts = static_cast<FontRecord*>(p);
    // New records must be zero, because clear_slot frees whatever pointers a fresh slot holds.
    std::memset(static_cast<void*>(t->fonts + t->capacity), 0,
                static_cast<size_t>(cap - t->capacity) * sizeof(FontRecord));
    t->capacity = cap;
    return 1;
}

// All pointers and counts are reset, so a second call frees nothing. Widths, flags and metric
// values stay, and outline_file is not freed here.
void font_free_record(DocContext* ctx, FontRecord* r) {
    if (!ctx || !r) return;
    doc_free(ctx, r->font_data);
    doc_free(ctx, r->name);
    doc_free(ctx, r->ps_name);
    doc_free(ctx, r->encoding_scheme);
    doc_free(ctx, r->used_chars);
    doc_free(ctx, r->truetype_info);
    if (r->char_metrics) {
        for (int32_t i = 0; i < r->char_metrics_count; ++i) {
            CharMetric& m = r->char_metrics[i];
            doc_free(ctx, m.name);
            for (LigatureEntry* l = m.ligatures; l;) {
                LigatureEntry* next = l->next;
                doc_free(ctx, l->successor);
                doc_free(ctx, l->ligature);
                doc_free(ctx, l);
                l = next;
            }
        }
    }
    doc_free(ctx, r->char_metrics);
    doc_free(ctx, r->track_kerns);
    doc_free(ctx, r->kern_pairs);
    doc_free(ctx, r->composites);
    r->font_data = nullptr;
    r->name = r->ps_name = r->encoding_scheme = nullptr;
    r->used_chars = r->truetype_info = nullptr;
    r->char_metrics = nullptr;
    r->char_metrics_count = 0;
    r->track_kerns = r->kern_pairs = r->composites = nullptr;
    r->track_kern_count = r->kern_pair_count = r->composite_count = 0;
}

// Overwrites owned pointers without freeing them, so the record must already be empty, as after
// clear_slot.
void font_init_record(DocContext*, FontRecord* r) {
    if (!r) return;
    r->used = 0;
    r->flags = 0;
    r->kind = FONT_KIND_TYPE1;
    r->ascender = 800;
    r->descender = -200;
    r->cap_height = 700;
    r->x_height = 0;
    r->fixed_pitch = 0;
    r->italic_angle = 0;
    r->bbox[0] = -50;
    r->bbox[1] = -200;
    r->bbox[2] = 1000;
    r->bbox[3] = 900;
    r->stem_v = r->stem_h = 0;
    r->underline_position = -100;
    r->underline_thickness = 50;
    r->name = r->ps_name = r->encoding_scheme = nullptr;
    r->ordering = 5;
    r->encoding = FONT_ENC_BUILTIN;
    r->char_metrics = nullptr;
    r->char_metrics_count = 0;
    r->track_kerns = r->kern_pairs = r->composites = nullptr;
    r->track_kern_count = r->kern_pair_count = r->composite_count = 0;
    r->font_data = nullptr;
    r->font_data_size = 0;
}

// ("Helvetica", 0) matches row 7 and takes widths row 7, while ("Helvetica", -1) matches nothing
// and returns 0. The kind stays Type 1 and the row's flags are taken as given.
int font_lookup_core14(DocContext* ctx, FontRecord* r, const char* name, int32_t encoding) {
    if (!ctx || !r || !name) return 0;
    for (int i = 0; i < 14; ++i) {
        const Core14Row& c = kCore14[i];
        if (std::strcmp(c.name, name) != 0 || c.encoding != encoding) continue;
        font_init_record(ctx, r);
        r->encoding = c.encoding;
        r->flags = c.flags;
        r->italic_angle = c.italic;
        r->fixed_pitch = c.fixed;
        std::memcpy(r->bbox, c.bbox, sizeof r->bbox);
        r->cap_height = c.cap;
        r->x_height = c.xh;
        r->ascender = c.asc;
        r->descender = c.desc;
        r->stem_v = c.stem_v;
        r->stem_h = c.stem_h;
        for (int k = 0; k < 256; ++k) r->widths[k] = kCore14Widths[i][k];
        r->name = font_strdup(ctx, c.name);
        r->encoding_scheme = font_strdup(ctx, c.scheme);
        if (!r->name || !r->encoding_scheme) {
            font_free_record(ctx, r);
            return 0;
        }
        return 1;
    }
    return 0;
}

// Only adds bits, and only for kinds up to multiple-master Type 1. Exactly one of symbolic and
// nonsymbolic is set. "Minion-BoldSC" gets small-cap for its "SC" ending and force-bold for
// "Bold". A stem_v of 136 or more also forces bold.
void font_set_flags(DocContext*, FontRecord* r) {
    if (!r || r->kind > FONT_KIND_MMTYPE1) return;
    if (r->fixed_pitch == 1) r->flags |= FONT_FLAG_FIXED;
    if (r->encoding_scheme && std::strcmp(r->encoding_scheme, "AdobeStandardEncoding") == 0)
        r->flags |= FONT_FLAG_NONSYMBOLIC;
    else
        r->flags |= FONT_FLAG_SYMBOLIC;
    if (r->italic_angle < 0) r->flags |= FONT_FLAG_ITALIC;
    const char* n = r->name ? r->name : "";
    size_t len = std::strlen(n);
    if (std::strstr(n, "Caps") || (len >= 2 && std::strcmp(n + len - 2, "SC") == 0))
        r->flags |= FONT_FLAG_SMALLCAP;
    if (std::strstr(n, "Bold") || r->stem_v >= 136) r->flags |= FONT_FLAG_FORCEBOLD;
}

// Does not create the table.
FontRecord* font_record(DocContext* ctx, int32_t index) {
    FontTable* t = doc_valid(ctx) ? attached(ctx) : nullptr;
    if (!t || index < 0 || index >= t->count) return nullptr;
    return &t->fonts[index];
}

// The mark puts the font's entry in the next /Font resource list, and writing that list clears it.
int font_mark_used(DocContext* ctx, int32_t index) {
    FontRecord* r = font_record(ctx, index);
    if (!r) return 0;
    r->used = 1;
    return 1;
}

namespace {

using Loader = int (*)(DocContext*, FontRecord*, const char*, int32_t, const char*);

// Runs one metric loader on the free slot; a failure leaves the slot empty.
bool try_loader(DocContext* ctx, FontRecord* r, Loader load, const char* category,
                const char* name, int32_t encoding, int may_read) {
    const char* file = res_find(ctx, category, name, may_read);
    if (!file) return false;
    if (load(ctx, r, name, encoding, file)) return true;
    clear_slot(ctx, r);
    return false;
}

// The TrueType source: the installed font of that name, or a "FontOutline"
// entry's file.
bool try_truetype(DocContext* ctx, FontRecord* r, const char* name, int32_t encoding, int embed,
                  int may_read, bool installed) {
    const char* file = installed ? nullptr : res_find(ctx, "FontOutline", name, may_read);
    if (!installed && !file) return false;
    if (ttf_load_font(ctx, r, name, encoding, file, embed)) return true;
    clear_slot(ctx, r);
    return false;
}

// Two records of the same font: same kind, encoding and widths, and the
// same font data (a TrueType or OpenType file's bytes, whatever name each
// was asked by: an installed font's record takes the requested name) or,
// for metric files, the same name.
bool same_font(const FontRecord& a, const FontRecord& b) {
    if (a.encoding != b.encoding || a.kind != b.kind) return false;
    if (std::memcmp(a.widths, b.widths, sizeof a.widths) != 0) return false;
    if (a.font_data || b.font_data)
        return a.font_data && b.font_data && a.font_data_size == b.font_data_size &&
               std::memcmp(a.font_data, b.font_data, a.font_data_size) == 0;
    return a.name && b.name && std::strcmp(a.name, b.name) == 0;
}

}  // namespace

// Returns a record index, a CJK index or -1. The steps run in this order: resolve the encoding
// slot, reuse a record with that name and slot, grow, load into the slot at index count, merge
// with a record of the same font, check embedding, and only then take an object id and count the
// record.
int font_find_or_load(DocContext* ctx, const char* name, const char* encoding, int embed) {
    if (!doc_valid(ctx)) return -1;
    if (!valid_name(name) || !valid_name(encoding) || (embed != 0 && embed != 1)) return -1;
    doc_check_scope(ctx, DOC_SCOPE_DOCUMENT | DOC_SCOPE_PAGE | DOC_SCOPE_PATTERN | DOC_SCOPE_TEMPLATE,
                    "font_find_or_load");
    FontTable* t = font_table(ctx);
    if (!t) return -1;
    // Names that do not fit the engine's name limit are refused rather than cut.
    if (std::strlen(name) > FONT_NAME_MAX) return -1;

    int32_t enc = -1;
    if (std::strcmp(encoding, "builtin") != 0) {
        const char* want = std::strcmp(encoding, "host") == 0 ? "winansi" : encoding;
        int slot = 0;
        // The search ends at the matching slot or the first empty one. "host" searches for
        // "winansi", so it shares slot 0.
        while (slot < FONT_ENCODING_SLOTS && t->encodings[slot] &&
               std::strcmp(t->encodings[slot]->keyword, want) != 0)
            ++slot;
        if (slot < FONT_ENCODING_SLOTS && t->encodings[slot]) {
            enc = slot;
        } else {
            int cjk = cmap_find_or_add_cjk_font(ctx, name, encoding);
            // An encoding no slot holds is first offered to the CJK lookup. When compatibility is
            // 12, a CJK match gives -1.
            if (cjk >= 0) return ctx->compatibility == 12 ? -1 : cjk;
            if (slot >= FONT_ENCODING_SLOTS) return -1;
            const char* file = res_find(ctx, "Encoding", want, 1);
            if (!file) return -1;
            // The loader stores the vector in the first empty slot from 3, which is the slot this
            // search stopped at.
            int loaded = res_load_encoding_file(ctx, file, want);
            if (loaded < 0) return -1;
            enc = loaded;
        }
    }

    // Reuse ignores the embed argument, so the first request's value stays.
    for (int32_t i = 0; i < t->count; ++i) {
        const FontRecord& r = t->fonts[i];
        if (r.encoding == enc && r.name && std::strcmp(r.name, name) == 0) return i;
    }
    if (t->count >= t->capacity && !font_grow_table(ctx)) return -1;

    char work[FONT_NAME_MAX + 1];
    std::memcpy(work, name, std::strlen(name) + 1);
    bool mm = false;
    // The name is cut right after "MM", so "XMM_1" loads as "XMM". Such fonts cannot be embedded.
    if (char* p = std::strstr(work, "MM_")) {
        if (embed == 1) return -1;
        p[2] = '\0';
        mm = true;
    }

    FontRecord* r = &t->fonts[t->count];
    clear_slot(ctx, r);
    const bool installed = ctx->debug[static_cast<unsigned char>('h')] == 0;
    // The first success wins, in this order: standard fonts, AFM, PFM, the installed TrueType
    // font, a "FontOutline" TrueType file, then AFM, PFM and TrueType again with the may-read flag
    // passed to res_find. Each failure leaves the slot cleared.
    bool ok = font_lookup_core14(ctx, r, work, enc) ||
              try_loader(ctx, r, afm_load_font, "FontAFM", work, enc, 0) ||
              try_loader(ctx, r, pfm_load_font, "FontPFM", work, enc, 0) ||
              (installed && try_truetype(ctx, r, work, enc, embed, 0, true)) ||
              try_truetype(ctx, r, work, enc, embed, 0, false) ||
              try_loader(ctx, r, afm_load_font, "FontAFM", work, enc, 1) ||
              try_loader(ctx, r, pfm_load_font, "FontPFM", work, enc, 1) ||
              try_truetype(ctx, r, work, enc, embed, 1, false);
    if (!ok) {
        clear_slot(ctx, r);
        return -1;
    }
    // A multiple-master record loaded by its base name takes the full requested name back.
    if (mm) {
        char* full = font_strdup(ctx, name);
        if (!full) {
            clear_slot(ctx, r);
            return -1;
        }
        doc_free(ctx, r->name);
        r->name = full;
    }
    // The same font reached by another name (the record takes the name the
    // file gives, and installed fonts are matched without regard to case)
    // is the record already made for it: one record, and one embedded
    // program, per font file and encoding.  As with a reuse by name, the
    // first record's embed flag stays.
    for (int32_t i = 0; i < t->count; ++i) {
        // The new slot is emptied and count is not raised.
        if (same_font(t->fonts[i], *r)) {
            clear_slot(ctx, r);
            return i;
        }
    }
    r->outline_file = nullptr;
    // Type 1 kinds without font data need a "FontOutline" entry, and TrueType and OpenType CFF
    // kinds need font data. Any other kind is refused.
    if (embed == 1) {
        const char* outline = r->kind <= FONT_KIND_MMTYPE1 && !r->font_data
                                  ? res_find(ctx, "FontOutline", work, 1)
                                  : nullptr;
        const bool truetype = r->kind == FONT_KIND_TRUETYPE || r->kind == FONT_KIND_OPENTYPE_CFF;
        if ((r->kind > FONT_KIND_MMTYPE1 && !truetype) || (!r->font_data && !outline)) {
            clear_slot(ctx, r);
            return -1;
        }
        r->outline_file = outline;
    }
    // The id is taken only for a kept record. font_write_all writes the object at file end.
    r->object_id = obj_new_id(ctx);
    r->embed = embed;
    // Raising count publishes the record, and its index is the old count.
    return t->count++;
}

// Reuses any record with the same face name, whatever its encoding or embed value.
int font_find_or_load_windows(DocContext* ctx, const char* face, int embed) {
    if (!doc_valid(ctx) || !face || !*face || (embed != 0 && embed != 1)) return -1;
    FontTable* t = font_table(ctx);
    if (!t) return -1;
    for (int32_t i = 0; i < t->count; ++i)
        if (t->fonts[i].name && std::strcmp(t->fonts[i].name, face) == 0) return i;
    if (t->count >= t->capacity && !font_grow_table(ctx)) return -1;
    FontRecord* r = &t->fonts[t->count];
    clear_slot(ctx, r);
    if (!gdifont_load_font(ctx, r, face, embed)) {
        clear_slot(ctx, r);
        return -1;
    }
    r->outline_file = nullptr;
    r->object_id = obj_new_id(ctx);
    r->embed = embed;
    return t->count++;
}

int font_current_index(DocContext* ctx) {
    if (!doc_valid(ctx)) return 0;
    return param_text_state(ctx)->font;
}

float font_current_size(DocContext* ctx) {
    if (!doc_valid(ctx)) return 0;
    return param_text_state(ctx)->font_size;
}

const char* font_current_name(DocContext* ctx) {
    if (!doc_valid(ctx)) return nullptr;
    FontRecord* r = font_record(ctx, param_text_state(ctx)->font);
    return r ? r->name : nullptr;
}

const char* font_current_encoding_name(DocContext* ctx) {
    if (!doc_valid(ctx)) return nullptr;
    FontRecord* r = font_record(ctx, param_text_state(ctx)->font);
    if (!r) return nullptr;
    // CJK records answer with their scheme, and this is checked before the negative test. Other
    // negative indices are "builtin".
    if (r->encoding == FONT_ENC_CJK) return r->encoding_scheme;
    if (r->encoding < 0) return "builtin";
    FontTable* t = attached(ctx);
    const EncodingVector* v = r->encoding < FONT_ENCODING_SLOTS ? t->encodings[r->encoding] : nullptr;
    return v ? v->keyword : nullptr;
}
