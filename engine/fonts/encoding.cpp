// encoding: the built-in encodings (winansi, macroman, ebcdic), the loader of
// encoding files, the glyph list and its lookups, and the WinAnsi helpers.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/core/doc.h"
#include "engine/fonts/fonts.h"

namespace {

#include "engine/fonts/data/encodings.inc"
#include "engine/fonts/data/glyphlist.inc"

// Both lookups below are binary searches, so kGlyphByName must be in strcmp order of names and
// kGlyphByUnicode in ascending order of code points.
constexpr size_t kByName = sizeof kGlyphByName / sizeof kGlyphByName[0];
constexpr size_t kByUnicode = sizeof kGlyphByUnicode / sizeof kGlyphByUnicode[0];

// Binary search over the half-open range [lo, hi). Each pass moves hi down to mid or lo past mid,
// so the range ends empty, giving nullptr, when nothing matches. name must not be null.
const GlyphRow* find_by_name(const char* name) {
    size_t lo = 0, hi = kByName;
    while (hi > lo) {
        size_t mid = (lo + hi) / 2;
        int c = std::strcmp(name, kGlyphByName[mid].name);
        if (c == 0) return &kGlyphByName[mid];
        if (c < 0) hi = mid;
        else lo = mid + 1;
    }
    return nullptr;
}

// Same search keyed on the code point. If several rows share a value, which row comes back depends
// only on where the halving lands.
const GlyphRow* find_by_unicode(uint32_t u) {
    size_t lo = 0, hi = kByUnicode;
    while (hi > lo) {
        size_t mid = (lo + hi) / 2;
        uint32_t v = kGlyphByUnicode[mid].unicode;
        if (u == v) return &kGlyphByUnicode[mid];
        if (u < v) hi = mid;
        else lo = mid + 1;
    }
    return nullptr;
}

// vec.unicode is pointed at this object's own array, so the vector is only valid while this object
// exists.
struct Builtin {
    EncodingVector vec;
    uint16_t unicode[256];
};

// The Unicode table of a built-in vector: the glyph list's value of each name.
void fill_unicode(Builtin& b, const char* const* names) {
    for (int c = 0; c < 256; ++c) {
        // A code with no name, or with a name the glyph list lacks, gets 0.
        const GlyphRow* g = names[c] ? find_by_name(names[c]) : nullptr;
        b.unicode[c] = g ? g->unicode : 0;
    }
}

struct Builtins {
    Builtin slot[3];
    // The slot order winansi, macroman, ebcdic gives the encoding indices 0 to 2 that the font
    // table points at. ebcdic has no PDF name, so it is written out as a Differences dictionary.
    Builtins() {
        const char* const* names[3] = {kWinAnsiNames, kMacRomanNames, kEbcdicNames};
        const char* keywords[3] = {"winansi", "macroman", "ebcdic"};
        const char* pdf[3] = {"WinAnsiEncoding", "MacRomanEncoding", nullptr};
        for (int i = 0; i < 3; ++i) {
            fill_unicode(slot[i], names[i]);
            // These strings and tables are static, so these vectors must never reach
            // font_free_encoding. The font table only frees slots from 3 up.
            slot[i].vec.keyword = const_cast<char*>(keywords[i]);
            slot[i].vec.pdf_name = const_cast<char*>(pdf[i]);
            slot[i].vec.unicode = slot[i].unicode;
            slot[i].vec.glyph_names = const_cast<char**>(names[i]);
        }
    }
};

const Builtins& builtins() {
    static const Builtins b;
    return b;
}

// Sorted ascending, as the search in text_in_winansi needs.
constexpr uint16_t kWinAnsiExtra[32] = {
    0x0080, 0x0081, 0x008D, 0x008E, 0x008F, 0x0090, 0x009D, 0x009E, 0x0152, 0x0153, 0x0160,
    0x0161, 0x0178, 0x0192, 0x02C6, 0x02DC, 0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C,
    0x201D, 0x201E, 0x2020, 0x2021, 0x2022, 0x2026, 0x2030, 0x2039, 0x203A, 0x2122,
};

// Reads "0x%x" (hexadecimal) or "%d" (decimal) as a whole token; false when
// the token is not a number of that form.
bool read_number(const char* s, bool hex, long* out, const char** end) {
    char* e = nullptr;
    if (hex) {
        if (s[0] != '0' || (s[1] != 'x' && s[1] != 'X') || !std::isxdigit(static_cast<unsigned char>(s[2])))
            return false;
        *out = std::strtol(s + 2, &e, 16);
    } else {
        // A lone sign such as "-" passes this test, but strtol then converts nothing and leaves e
        // at s, which the check below turns into false.
        if (!(*s == '-' || *s == '+' || std::isdigit(static_cast<unsigned char>(*s)))) return false;
        *out = std::strtol(s, &e, 10);
    }
    if (e == s) return false;
    *end = e;
    return true;
}

const char* skip_blank(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    return s;
}

// The code after the first field: "0x%x" or "%d", then only white space.
bool read_code(const char* s, long* code) {
    // Hexadecimal is tried first, since "0x1F" read as decimal would stop at the 'x' and give 0.
    // "0x1F" yields 31, while "65" fails the hex test and yields 65.
    s = skip_blank(s);
    const char* e = nullptr;
    if (!read_number(s, true, code, &e) && !read_number(s, false, code, &e)) return false;
    return true;
}

}  // namespace

const EncodingVector* font_builtin_encoding(int slot) {
    if (slot < 0 || slot > 2) return nullptr;
    return &builtins().slot[slot].vec;
}

const GlyphRow* glyph_table_by_name(size_t* count) {
    if (count) *count = kByName;
    return kGlyphByName;
}

const GlyphRow* glyph_table_by_unicode(size_t* count) {
    if (count) *count = kByUnicode;
    return kGlyphByUnicode;
}

// 0 means both a null name and a name the glyph list does not hold.
uint16_t glyph_unicode_for_name(DocContext*, const char* name) {
    if (!name) return 0;
    const GlyphRow* g = find_by_name(name);
    return g ? g->unicode : 0;
}

const char* glyph_name_for_unicode(DocContext*, uint32_t unicode) {
    const GlyphRow* g = find_by_unicode(unicode);
    return g ? g->name : nullptr;
}

void font_free_encoding(DocContext* ctx, EncodingVector* v) {
    if (!ctx || !v) return;
    doc_free(ctx, v->keyword);
    doc_free(ctx, v->pdf_name);
    doc_free(ctx, v->unicode);
    if (v->glyph_names)
        for (int c = 0; c < 256; ++c) doc_free(ctx, v->glyph_names[c]);
    doc_free(ctx, v->glyph_names);
    doc_free(ctx, v);
}

// Returns the slot the vector went to, always 3 or more since slots 0 to 2 are the built-ins, or
// -3 on any failure. Every failure path frees the partly built vector, and the table is touched
// only on success.
int res_load_encoding_file(DocContext* ctx, const char* file_name, const char* keyword) {
    FontTable* t = font_table(ctx);
    if (!t || !file_name || !keyword) return -3;
    int slot = 3;
    while (slot < FONT_ENCODING_SLOTS && t->encodings[slot]) ++slot;
    if (slot >= FONT_ENCODING_SLOTS) return -3;

    auto* v = static_cast<EncodingVector*>(doc_calloc(ctx, sizeof(EncodingVector)));
    if (!v) return -3;
    v->keyword = font_strdup(ctx, keyword);
    v->glyph_names = static_cast<char**>(doc_calloc(ctx, 256 * sizeof(char*)));
    if (!v->keyword || !v->glyph_names) {
        font_free_encoding(ctx, v);
        return -3;
    }
    FILE* f = std::fopen(file_name, "r");
    if (!f) {
        font_free_encoding(ctx, v);
        return -3;
    }
    // Lines are read in pieces of at most 1023 bytes; a longer line does not
    // match either form and fails the file.
    char line[1024];
    int form = 0;   // 0 undecided, 1 Unicode, 2 glyph names
    bool ok = true;
    while (ok && std::fgets(line, sizeof line, f)) {
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '\0') continue;
        size_t len = std::strlen(line);
        // A piece that fills the buffer without a newline belongs to a longer line.
        if (len == sizeof line - 1 && line[len - 1] != '\n') {
            ok = false;
            break;
        }
        const char* s = skip_blank(line);
        if (form == 0) {
            long probe = 0;
            const char* e = nullptr;
            // The first non-blank line fixes the form for the whole file: "0x" with a hexadecimal
            // digit means Unicode lines, anything else means glyph-name lines. Every later line
            // must match that form.
            form = read_number(s, true, &probe, &e) ? 1 : 2;
            if (form == 1) {
                v->unicode = static_cast<uint16_t*>(doc_calloc(ctx, 256 * sizeof(uint16_t)));
                if (!v->unicode) {
                    ok = false;
                    break;
                }
            }
        }
        long code = -1;
        char* name = nullptr;
        if (form == 1) {
            long value = 0;
            const char* e = nullptr;
            // "0x0041 65" gives value 0x41 and code 65, so unicode[65] becomes 0x41 and the name
            // comes from the glyph list.
            if (!read_number(s, true, &value, &e) || value < 0 || value > 0xFFFF || !read_code(e, &code)) {
                ok = false;
                break;
            }
            if (code < 0 || code > 255) {
                ok = false;
                break;
            }
            v->unicode[code] = static_cast<uint16_t>(value);
            // A value of 0, or one the glyph list lacks, leaves the code unnamed, so it later
            // reads as ".notdef".
            const char* g = value ? glyph_name_for_unicode(ctx, static_cast<uint32_t>(value)) : nullptr;
            if (g && !(name = font_strdup(ctx, g))) {
                ok = false;
                break;
            }
        } else {
            const char* e = s;
            while (*e && *e != ' ' && *e != '\t' && *e != '\n' && *e != '\r') ++e;
            size_t n = static_cast<size_t>(e - s);
            // Glyph names longer than the engine's name limit fail the file
            // rather than being cut into another name.
            if (n == 0 || n > FONT_NAME_MAX || !read_code(e, &code) || code < 0 || code > 255) {
                ok = false;
                break;
            }
            name = static_cast<char*>(doc_malloc(ctx, n + 1));
            if (!name) {
                ok = false;
                break;
            }
            std::memcpy(name, s, n);
            name[n] = 0;
        }
        // A code given twice keeps its last line, and the earlier name is freed.
        doc_free(ctx, v->glyph_names[code]);
        v->glyph_names[code] = name;
    }
    std::fclose(f);
    if (!ok) {
        font_free_encoding(ctx, v);
        return -3;
    }
    t->encodings[slot] = v;
    return slot;
}

// The scan stops at the first empty slot. The loader always fills the first empty slot from 3, so
// filled slots stay contiguous.
const char* font_encoding_glyph_name(DocContext* ctx, const char* keyword, int code) {
    if (!doc_valid(ctx) || !keyword) return nullptr;
    doc_check_scope(ctx, DOC_SCOPE_DOCUMENT | DOC_SCOPE_PAGE | DOC_SCOPE_PATTERN | DOC_SCOPE_TEMPLATE |
                             DOC_SCOPE_PATH,
                    "font_encoding_glyph_name");
    if (std::strcmp(keyword, "builtin") == 0 || std::strcmp(keyword, "host") == 0) return nullptr;
    if (code < 0 || code > 255) return nullptr;
    FontTable* t = font_table(ctx);
    if (!t) return nullptr;
    for (int s = 0; s < FONT_ENCODING_SLOTS && t->encodings[s]; ++s) {
        const EncodingVector* v = t->encodings[s];
        if (std::strcmp(v->keyword, keyword) != 0) continue;
        const char* g = v->glyph_names ? v->glyph_names[code] : nullptr;
        return g ? g : ".notdef";
    }
    return nullptr;
}

// For example, 0x41 returns 1 at once, while 0x0100 goes to the search, is not found, and gives 0.
int text_in_winansi(uint32_t u) {
    if (u <= 0xFF && !(u >= 0x80 && u <= 0x9F)) return 1;
    size_t lo = 0, hi = 32;
    while (hi > lo) {
        size_t mid = (lo + hi) / 2;
        if (u == kWinAnsiExtra[mid]) return 1;
        if (u < kWinAnsiExtra[mid]) hi = mid;
        else lo = mid + 1;
    }
    return 0;
}

// Linear scan in which the first code whose entry equals u wins, with 32 when none does. Because
// unnamed codes hold 0, u = 0 returns the first such code, if there is one.
int text_unicode_to_winansi(uint32_t u) {
    const uint16_t* table = builtins().slot[0].unicode;
    for (int c = 0; c < 256; ++c)
        if (table[c] == u) return c;
    return 32;
}
