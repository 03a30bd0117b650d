// font_write: the objects of Type 1 fonts (standard, AFM, PFM and
// multiple-master), the font descriptor, encoding dictionaries, the reading
// of Type 1 outline files (PFB and PFA) for embedding, and the /Font entries
// of resource dictionaries.
#include <cstring>
#include <string>

#include "engine/core/datasource.h"
#include "engine/core/doc.h"
#include "engine/core/lex.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/reader_fields.h"
#include "engine/fonts/fonts.h"
#include "engine/fonts/truetype.h"

namespace {

const char* const kStandardNames[14] = {
    "Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Helvetica",
    "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Symbol", "Times-Roman",
    "Times-Bold", "Times-Italic", "Times-BoldItalic", "ZapfDingbats",
};

bool is_standard(const char* name) {
    for (const char* s : kStandardNames)
        if (std::strcmp(s, name) == 0) return true;
    return false;
}

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;   // a blank counts as 0
}

// A metric value cut toward 0 to a whole number; values read from a file
// may be anything, so they are bounded to what an int holds (NaN gives 0).
int whole(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return 2147483520;
    if (v <= -2147483520.0f) return -2147483520;
    return static_cast<int>(v);
}

// Flush after a font object when the document asks for it.
void flush(DocContext* ctx) {
    if (ctx->flush_mode & DOC_FLUSH_CONTENT) out_flush(ctx);
}

// ---- Type 1 outline source ----

// Segments are handed on in chunks of this size, never more than the file holds.
constexpr size_t kChunk = 64 * 1024;

struct Outline {
    FILE* file;
    int64_t file_size;
    int state;                 // 0 clear text, 1 encrypted part, 2 trailer, 3 done
    int64_t length[3];         // clear text, binary, trailer
    bool pfb;
    int64_t segment_left;      // PFB: bytes of the current segment still to read
    int form;                  // PFA: 0 not known yet, 1 hexadecimal, 2 binary
    int64_t binary_left;       // binary form: bytes of the encrypted part still to read
    int pending;               // PFA: a hexadecimal digit waiting for its pair, or -1
    uint8_t chunk[kChunk];
    char line[256];
};

Outline* outline_of(DataSource* src) { return static_cast<Outline*>(src->priv[0].ptr); }

// PFB: reads the next segment header; the expected type for each state is
// 1, 2, 1, then 3 ends the data.
bool pfb_next_segment(Outline* o) {
    uint8_t h[6];
    if (std::fread(h, 1, 2, o->file) != 2 || h[0] != 0x80) return false;
    const int expect = o->state == 1 ? 2 : 1;
    if (h[1] != expect) return false;
    if (std::fread(h + 2, 1, 4, o->file) != 4) return false;
    int64_t len = static_cast<int64_t>(h[2]) | (static_cast<int64_t>(h[3]) << 8) |
                  (static_cast<int64_t>(h[4]) << 16) | (static_cast<int64_t>(h[5]) << 24);
    long at = std::ftell(o->file);
    // A length past the end of the file is cut to what the file holds.
    if (at < 0) return false;
    if (len > o->file_size - at) len = o->file_size - at;
    o->segment_left = len;
    return true;
}

int pfb_fill(DocContext*, DataSource* src) {
    Outline* o = outline_of(src);
    while (o->state < 3) {
        if (o->segment_left < 0) {
            if (!pfb_next_segment(o)) {
                o->state = 3;
                return 0;
            }
        }
        if (o->segment_left == 0) {
            o->segment_left = -1;
            ++o->state;
            continue;
        }
        size_t want = o->segment_left < static_cast<int64_t>(kChunk) ? static_cast<size_t>(o->segment_left) : kChunk;
        size_t got = std::fread(o->chunk, 1, want, o->file);
        if (got != want) {
            // A short read ends the data: what was read still counts.
            o->length[o->state] += static_cast<int64_t>(got);
            o->state = 3;
            src->next = o->chunk;
            src->available = static_cast<uint32_t>(got);
            return got > 0;
        }
        o->segment_left -= static_cast<int64_t>(got);
        o->length[o->state] += static_cast<int64_t>(got);
        src->next = o->chunk;
        src->available = static_cast<uint32_t>(got);
        return 1;
    }
    return 0;
}

bool only_zeros(const char* s, size_t n) {
    if (n == 0) return false;
    for (size_t i = 0; i < n; ++i)
        if (s[i] != '0') return false;
    return true;
}

// One line of at most 255 bytes into o->line: a line ending in CR LF, CR
// or LF ends in one LF (*ended set).  0 at the end of the file.
size_t read_line(Outline* o, bool* ended) {
    size_t n = 0;
    *ended = false;
    while (n < sizeof o->line - 1) {
        int c = std::fgetc(o->file);
        if (c == EOF) break;
        if (c == '\r' || c == '\n') {
            if (c == '\r') {
                int next = std::fgetc(o->file);
                if (next != '\n' && next != EOF) std::ungetc(next, o->file);
            }
            o->line[n++] = '\n';
            *ended = true;
            break;
        }
        o->line[n++] = static_cast<char>(c);
    }
    o->line[n] = 0;
    return n;
}

bool hex_or_blank(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == ' ' || c == '\t' ||
           c == '\r' || c == '\n';
}

// The start of the trailer of a Type 1 file whose encrypted part is binary:
// the 512 zeros (blanks between them allowed) before the last "cleartomark"
// near the end of the file.  -1 when there is none.
int64_t find_trailer(Outline* o, int64_t from) {
    constexpr int64_t kTail = 4096;
    const int64_t start = o->file_size - kTail > from ? o->file_size - kTail : from;
    const size_t n = static_cast<size_t>(o->file_size - start);
    if (n < 11 || std::fseek(o->file, static_cast<long>(start), SEEK_SET) != 0) return -1;
    std::string tail(n, '\0');
    if (std::fread(tail.data(), 1, n, o->file) != n) return -1;
    const size_t mark = tail.rfind("cleartomark");
    if (mark == std::string::npos) return -1;
    // Counted back to exactly 512 zeros, so that a last encrypted byte that
    // happens to be '0' stays in the encrypted part.
    size_t at = mark;
    int64_t first_zero = -1;
    for (int zeros = 0; at > 0 && zeros < 512; --at) {
        const char c = tail[at - 1];
        if (c == '0') {
            ++zeros;
            first_zero = static_cast<int64_t>(at - 1);
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            break;
        }
    }
    return first_zero < 0 ? -1 : start + first_zero;
}

// Decides the form of the encrypted part, the file positioned at its first
// byte: binary when one of its first four bytes is no hexadecimal digit nor
// blank and the file ends in a trailer, or when one of them is no text
// byte at all (then the encrypted part runs to the end of the file).
void find_form(Outline* o) {
    o->form = 1;
    const long at = std::ftell(o->file);
    if (at < 0) return;
    uint8_t b[4];
    const size_t got = std::fread(b, 1, 4, o->file);
    bool hex = true, text = true;
    for (size_t i = 0; i < got; ++i) {
        hex = hex && hex_or_blank(b[i]);
        text = text && (b[i] >= 0x20 || b[i] == '\t' || b[i] == '\r' || b[i] == '\n') && b[i] < 0x7F;
    }
    if (!hex) {
        const int64_t trailer = find_trailer(o, at);
        if (trailer >= at || !text) {
            o->form = 2;
            o->binary_left = (trailer >= at ? trailer : o->file_size) - at;
        }
    }
    std::fseek(o->file, at, SEEK_SET);
}

int pfa_fill(DocContext*, DataSource* src) {
    Outline* o = outline_of(src);
    while (o->state < 3) {
        if (o->state == 1 && o->form == 0) find_form(o);
        if (o->state == 1 && o->form == 2) {
            // Binary encrypted part: copied as it stands, up to the trailer.
            if (o->binary_left <= 0) {
                o->state = 2;
                continue;
            }
            const size_t want = o->binary_left < static_cast<int64_t>(kChunk) ? static_cast<size_t>(o->binary_left)
                                                                            : kChunk;
            const size_t got = std::fread(o->chunk, 1, want, o->file);
            o->length[1] += static_cast<int64_t>(got);
            o->binary_left = got == want ? o->binary_left - static_cast<int64_t>(got) : 0;
            if (got != want) o->state = 3;
            if (got == 0) continue;
            src->next = o->chunk;
            src->available = static_cast<uint32_t>(got);
            return 1;
        }
        bool ended = false;
        size_t n = read_line(o, &ended);
        if (n == 0) {
            o->state = 3;
            return 0;
        }
        size_t body = ended ? n - 1 : n;
        if (o->state != 2 && only_zeros(o->line, body) && ended) o->state = 2;
        if (o->state == 0 || o->state == 2) {
            std::memcpy(o->chunk, o->line, n);
            o->length[o->state] += static_cast<int64_t>(n);
            if (o->state == 0 && std::strncmp(o->line, "currentfile eexec", 17) == 0) o->state = 1;
            src->next = o->chunk;
            src->available = static_cast<uint32_t>(n);
            return 1;
        }
        // Encrypted part: pairs of hexadecimal digits become bytes; blanks
        // count as 0; any other character ends the data.  An odd last digit
        // is paired with 0.
        size_t out = 0;
        bool bad = false;
        int& pending = o->pending;
        for (size_t i = 0; i < body; ++i) {
            char c = o->line[i];
            if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
            if (!hex_digit(c) && c != ' ' && c != '\t' && c != '\r') {
                bad = true;
                break;
            }
            if (c == '\t' || c == '\r') continue;
            if (pending < 0) {
                pending = hex_value(c);
            } else {
                o->chunk[out++] = static_cast<uint8_t>(pending * 16 + hex_value(c));
                pending = -1;
            }
        }
        // A line of an odd number of digits: its last digit pairs with 0.
        // Pieces of a line longer than the buffer keep the pairing.
        if (!bad && ended && pending >= 0) {
            o->chunk[out++] = static_cast<uint8_t>(pending * 16);
            pending = -1;
        }
        if (bad) o->state = 3;
        o->length[1] += static_cast<int64_t>(out);
        if (out == 0) continue;
        src->next = o->chunk;
        src->available = static_cast<uint32_t>(out);
        return 1;
    }
    return 0;
}

}  // namespace

// Outline source callbacks: priv[0] the Outline state, priv[1] the file name.
void font_outline_src_init(DocContext* ctx, DataSource* src) {
    auto* o = static_cast<Outline*>(doc_calloc(ctx, sizeof(Outline)));
    src->priv[0].ptr = o;
    src->next = nullptr;
    src->available = 0;
    if (!o) return;
    o->segment_left = -1;
    o->pending = -1;
    o->state = 3;
    o->file = std::fopen(static_cast<const char*>(src->priv[1].cptr), "rb");
    if (!o->file) return;
    if (std::fseek(o->file, 0, SEEK_END) == 0) o->file_size = std::ftell(o->file);
    std::fseek(o->file, 0, SEEK_SET);
    int first = std::fgetc(o->file);
    if (first == EOF || o->file_size <= 0) return;
    std::ungetc(first, o->file);
    o->pfb = first == 0x80;
    o->state = 0;
}

int font_pfb_src_fill(DocContext* ctx, DataSource* src) {
    return outline_of(src) ? pfb_fill(ctx, src) : 0;
}

int font_pfa_src_fill(DocContext* ctx, DataSource* src) {
    return outline_of(src) ? pfa_fill(ctx, src) : 0;
}

int font_outline_src_term(DocContext* ctx, DataSource* src) {
    Outline* o = outline_of(src);
    if (o) {
        if (o->file) std::fclose(o->file);
        // The lengths stay readable in priv[2..4] after the state is freed.
        src->priv[2].num = o->length[0];
        src->priv[3].num = o->length[1];
        src->priv[4].num = o->length[2];
        doc_free(ctx, o);
        src->priv[0].ptr = nullptr;
    }
    return 0;
}

namespace {

int outline_fill(DocContext* ctx, DataSource* src) {
    Outline* o = outline_of(src);
    if (!o || !o->file) return 0;
    return o->pfb ? font_pfb_src_fill(ctx, src) : font_pfa_src_fill(ctx, src);
}

// An outline file that can be opened and is not empty.
bool outline_readable(const char* file) {
    if (!file) return false;
    FILE* f = std::fopen(file, "rb");
    if (!f) return false;
    int c = std::fgetc(f);
    std::fclose(f);
    return c != EOF;
}

// The encoding entry of a simple font; returns the id of the encoding
// object it refers to (0 none).
int32_t write_encoding_entry(DocContext* ctx, const FontRecord* r, const EncodingVector** vec) {
    *vec = nullptr;
    if (r->encoding < 0) return 0;
    FontTable* t = font_table(ctx);
    const EncodingVector* v = t && r->encoding < FONT_ENCODING_SLOTS ? t->encodings[r->encoding] : nullptr;
    if (!v) return 0;
    if (v->pdf_name) {
        out_printf(ctx, "/Encoding /%s ", v->pdf_name);
        return 0;
    }
    int32_t e = obj_new_id(ctx);
    out_printf(ctx, "/Encoding %ld 0 R ", static_cast<long>(ctx->number_base) + e);
    *vec = v;
    return e;
}

void write_name(DocContext* ctx, const char* name) {
    size_t n = std::strlen(name);
    out_write_name(ctx, name, n > FONT_NAME_MAX ? FONT_NAME_MAX : n);
}

}  // namespace

int32_t font_write_encoding_entry(DocContext* ctx, const FontRecord* r, const EncodingVector** vec) {
    return write_encoding_entry(ctx, r, vec);
}

void font_write_stored_name(DocContext* ctx, const char* name) {
    if (!name) return;
    size_t n = std::strlen(name);
    if (n > FONT_NAME_MAX) n = FONT_NAME_MAX;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '#' && i + 2 < n && hex_digit(name[i + 1]) && hex_digit(name[i + 2])) {
            out_write(ctx, name + i, 3);
            i += 2;
            continue;
        }
        out_write_name(ctx, name + i, 1);
    }
}

void font_write_encoding_dict(DocContext* ctx, const EncodingVector* v, int32_t id) {
    if (!doc_valid(ctx) || !v) return;
    obj_begin(ctx, id);
    out_puts(ctx, " <<");
    out_puts(ctx, "/Type /Encoding ");
    out_puts(ctx, "/Differences[0 ");
    for (int c = 0; c < 256; ++c) {
        const char* g = v->glyph_names ? v->glyph_names[c] : nullptr;
        out_putc(ctx, '/');
        if (g && *g) write_name(ctx, g);
        else out_puts(ctx, ".notdef");
        out_putc(ctx, ' ');
    }
    out_puts(ctx, "] ");
    out_puts(ctx, ">> ");
    out_puts(ctx, "endobj ");
    flush(ctx);
}

void font_write_descriptor(DocContext* ctx, const FontRecord* r, int32_t descriptor_id, int32_t file_id,
                           uint8_t kind) {
    if (!doc_valid(ctx) || !r) return;
    obj_begin(ctx, descriptor_id);
    out_puts(ctx, " <<");
    out_puts(ctx, "/Type /FontDescriptor ");
    out_printf(ctx, "/Ascent %d ", r->ascender);
    out_printf(ctx, "/CapHeight %d ", r->cap_height);
    out_printf(ctx, "/Descent %d ", r->descender);
    out_printf(ctx, "/Flags %ld ", static_cast<long>(r->flags));
    out_printf(ctx, "/FontBBox[%d %d %d %d] ", whole(r->bbox[0]), whole(r->bbox[1]), whole(r->bbox[2]),
               whole(r->bbox[3]));
    out_puts(ctx, "/FontName /");
    write_name(ctx, r->name ? r->name : "");
    out_puts(ctx, " ");
    out_printf(ctx, "/ItalicAngle %d ", whole(r->italic_angle));
    out_printf(ctx, "/StemV %d ", r->stem_v);
    if (r->stem_h > 0) out_printf(ctx, "/StemH %d ", r->stem_h);
    if (r->x_height > 0) out_printf(ctx, "/XHeight %d ", r->x_height);
    if (file_id > 0) {
        const char* key = kind == FONT_KIND_TRUETYPE ? "/FontFile2" : kind == FONT_KIND_OPENTYPE_CFF ? "/FontFile3" : "/FontFile";
        out_printf(ctx, "%s %ld 0 R ", key, static_cast<long>(ctx->number_base) + file_id);
    }
    out_puts(ctx, ">> ");
    out_puts(ctx, "endobj ");
}

void font_write_type1(DocContext* ctx, int32_t index) {
    FontRecord* r = font_record(ctx, index);
    if (!r || !r->name) return;
    const long base = ctx->number_base;
    const EncodingVector* vec = nullptr;
    if (!r->embed && is_standard(r->name)) {
        obj_begin(ctx, r->object_id);
        out_puts(ctx, " <<");
        out_puts(ctx, "/Type /Font ");
        out_puts(ctx, "/Subtype /Type1 ");
        int32_t e = write_encoding_entry(ctx, r, &vec);
        out_printf(ctx, "/BaseFont /%s ", r->name);
        out_puts(ctx, ">> ");
        out_puts(ctx, "endobj ");
        if (e) font_write_encoding_dict(ctx, vec, e);
        return;
    }
    // An outline file that cannot be read when the document ends leaves the
    // font complete but unembedded.
    const bool embed = r->embed && outline_readable(r->outline_file);
    obj_begin(ctx, r->object_id);
    out_puts(ctx, " <<");
    out_puts(ctx, "/Type /Font ");
    out_puts(ctx, r->kind == FONT_KIND_MMTYPE1 ? "/Subtype /MMType1 " : "/Subtype /Type1 ");
    out_puts(ctx, "/FirstChar 0 ");
    out_puts(ctx, "/LastChar 255 ");
    out_puts(ctx, "/Widths[ ");
    for (int row = 0; row < 16; ++row) {
        for (int i = 0; i < 16; ++i) out_printf(ctx, " %d", r->widths[row * 16 + i]);
        out_putc(ctx, ' ');
    }
    out_puts(ctx, "]  ");
    int32_t e = write_encoding_entry(ctx, r, &vec);
    out_puts(ctx, "/BaseFont /");
    write_name(ctx, r->name);
    out_puts(ctx, " ");
    int32_t d = obj_new_id(ctx);
    out_printf(ctx, "/FontDescriptor %ld 0 R ", base + d);
    out_puts(ctx, ">> ");
    out_puts(ctx, "endobj ");
    int32_t f = embed ? obj_new_id(ctx) : 0;
    font_write_descriptor(ctx, r, d, f, r->kind);
    if (e) font_write_encoding_dict(ctx, vec, e);
    if (embed) {
        const bool hex = ctx->debug[static_cast<unsigned char>('a')] != 0;
        int32_t l = obj_new_id(ctx), l1 = obj_new_id(ctx), l2 = obj_new_id(ctx), l3 = obj_new_id(ctx);
        obj_begin(ctx, f);
        out_puts(ctx, " <<");
        if (hex) out_puts(ctx, "/Filter /ASCIIHexDecode ");
        out_printf(ctx, "/Length %ld 0 R ", base + l);
        out_printf(ctx, "/Length1 %ld 0 R ", base + l1);
        out_printf(ctx, "/Length2 %ld 0 R ", base + l2);
        out_printf(ctx, "/Length3 %ld 0 R ", base + l3);
        out_puts(ctx, ">> ");
        // CR LF after the keyword: a lone CR would let a reader take a
        // leading LF of the data as part of the line end.
        out_puts(ctx, " stream\r\n");
        DataSource src{};
        src.init = font_outline_src_init;
        src.fill = outline_fill;
        src.terminate = font_outline_src_term;
        src.priv[1].cptr = r->outline_file;
        const int64_t start = out_tell(ctx);
        // Encrypted outputs get the data encrypted with the stream's key.
        if (hex) src_write_hex(ctx, &src, f, 0);
        else src_copy_encrypted(ctx, &src, f, 0);
        const int64_t length = out_tell(ctx) - start;
        out_puts(ctx, "\rendstream ");
        out_puts(ctx, "endobj ");
        const int64_t lengths[4] = {length, src.priv[2].num, src.priv[3].num, src.priv[4].num};
        const int32_t ids[4] = {l, l1, l2, l3};
        for (int i = 0; i < 4; ++i) {
            obj_begin(ctx, ids[i]);
            out_printf(ctx, "%ld ", static_cast<long>(lengths[i]));
            out_puts(ctx, "endobj ");
        }
    }
    flush(ctx);
}

void font_write_all(DocContext* ctx) {
    FontTable* t = doc_valid(ctx) ? static_cast<FontTable*>(doc_attached(ctx, DOC_SLOT_FONTS)) : nullptr;
    if (!t) return;
    for (int32_t i = 0; i < t->count; ++i) {
        uint8_t kind = t->fonts[i].kind;
        if (kind == FONT_KIND_TYPE1 || kind == FONT_KIND_MMTYPE1) font_write_type1(ctx, i);
        else if (kind == FONT_KIND_CJK) font_write_cjk_type0(ctx, i);
        else if (t->fonts[i].truetype_info) gdifont_write_font(ctx, i);
        else if (kind == FONT_KIND_TRUETYPE || kind == FONT_KIND_OPENTYPE_CFF) ttf_write_font(ctx, i);
    }
}

namespace {

// The entries of the used fonts ("/F<prefix><index> N 0 R "); marks are
// cleared only when clear is set.
std::string used_entries(DocContext* ctx, bool clear) {
    std::string s;
    FontTable* t = static_cast<FontTable*>(doc_attached(ctx, DOC_SLOT_FONTS));
    if (!t) return s;
    for (int32_t i = 0; i < t->count; ++i) {
        FontRecord& r = t->fonts[i];
        if (!r.used) continue;
        s += "/F";
        s += ctx->prefix_letters;
        s += std::to_string(i);
        s += ' ';
        s += std::to_string(static_cast<long>(ctx->number_base) + r.object_id);
        s += " 0 R ";
        if (clear) r.used = 0;
    }
    return s;
}

char* to_block(DocContext* ctx, const std::string& s) {
    auto* p = static_cast<char*>(doc_malloc(ctx, s.size() + 1));
    if (!p) return nullptr;
    std::memcpy(p, s.data(), s.size() + 1);
    return p;
}

// Position of the ">>" that closes the dictionary opening at or after i, or
// npos when the text holds no complete dictionary there.
size_t dict_close(const std::string& s, size_t i) {
    size_t open = lex_dict_open(s.data(), s.size(), i);
    if (open == LEX_NONE) return std::string::npos;
    size_t end = lex_dict_end(s.data(), s.size(), open);
    if (end == LEX_NONE || end < 2) return std::string::npos;
    return end - 2;
}

}  // namespace

void font_write_page_resources(DocContext* ctx) {
    if (!doc_valid(ctx)) return;
    std::string entries = used_entries(ctx, true);
    if (entries.empty()) return;
    out_puts(ctx, "/Font");
    out_puts(ctx, " <<");
    out_write(ctx, entries.data(), entries.size());
    out_puts(ctx, ">> ");
}

char* font_append_resource_entries(DocContext* ctx, const char* dict_text) {
    if (!doc_valid(ctx) || !dict_text) return nullptr;
    std::string s(dict_text);
    size_t close = dict_close(s, 0);
    if (close == std::string::npos) return nullptr;
    s.insert(close, used_entries(ctx, true));
    return to_block(ctx, s);
}

char* font_merge_page_resources(DocContext* ctx, const char* resources_text) {
    if (!doc_valid(ctx) || !resources_text) return nullptr;
    if (used_entries(ctx, false).empty()) return nullptr;
    std::string s(resources_text);
    size_t open = lex_dict_open(s.data(), s.size(), 0);
    if (open == LEX_NONE || lex_dict_end(s.data(), s.size(), open) == LEX_NONE) return nullptr;
    size_t v = lex_dict_value(s.data(), s.size(), open, "/Font");
    if (v == LEX_NONE) {
        s.insert(open + 2, "/Font << " + used_entries(ctx, true) + " >> ");
        return to_block(ctx, s);
    }
    if (v < s.size() && s[v] == '<') {
        size_t close = dict_close(s, v);
        if (close == std::string::npos) return nullptr;
        s.insert(close, used_entries(ctx, true));
        return to_block(ctx, s);
    }
    int64_t number = 0;
    if (!lex_read_ref(s.data(), s.size(), v, &number, nullptr) || number < 1 || number > READER_MAX_OBJECT)
        return nullptr;
    char* object = nullptr;
    size_t length = 0;
    if (!reader_fetch_object(ctx, static_cast<int32_t>(number), &object, &length)) return nullptr;
    std::string obj(object, length);
    doc_free(ctx, object);
    size_t close = dict_close(obj, 0);
    if (close == std::string::npos) return nullptr;
    obj.insert(close, used_entries(ctx, true));
    const int64_t at = out_tell(ctx);
    out_write(ctx, obj.data(), obj.size());
    out_putc(ctx, ' ');
    reader_record_object(ctx, static_cast<int32_t>(number), at, 0, 1);
    return to_block(ctx, s);
}
