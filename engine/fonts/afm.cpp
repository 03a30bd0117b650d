// afm: the reader of AFM metric files.  The file is read whole into memory
// and tokenized there, so no read goes past its end; kerning and composite
// data are read over and not kept.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "engine/core/doc.h"
#include "engine/fonts/fonts.h"

namespace {

// Largest AFM file taken into memory.
constexpr size_t kMaxAfm = 64u << 20;
// Size of each token buffer; every token or line is cut to one byte less than this so a
// terminating zero always fits.
constexpr size_t kToken = 4096;

// Keyword spellings, searched by binary search in afm_lookup_keyword; the position of each entry
// is its Kw value, and the empty last entry stops the search as OTHER.
const char* const kKeywords[46] = {
    "Ascender", "B", "C", "CC", "CapHeight", "CharWidth", "Characters", "CharacterSet", "Comment",
    "Descender", "EncodingScheme", "EndCharMetrics", "EndComposites", "EndFontMetrics",
    "EndKernData", "EndKernPairs", "EndTrackKern", "FamilyName", "FontBBox", "FontName",
    "FullName", "IsFixedPitch", "ItalicAngle", "KP", "KPX", "L", "N", "Notice", "PCC",
    "StartCharMetrics", "StartComposites", "StartFontMetrics", "StartKernData", "StartKernPairs",
    "StartTrackKern", "StdHW", "StdVW", "TrackKern", "UnderlinePosition", "UnderlineThickness",
    "Version", "W", "WX", "Weight", "XHeight", "",
};

// Each enumerator equals the index of its spelling in kKeywords, so a lookup result can be
// switched on directly; OTHER (45) is the index of the empty sentinel.
enum Kw {
    ASCENDER, B, C, CC, CAPHEIGHT, CHARWIDTH, CHARACTERS, CHARACTERSET, COMMENT, DESCENDER,
    ENCODINGSCHEME, ENDCHARMETRICS, ENDCOMPOSITES, ENDFONTMETRICS, ENDKERNDATA, ENDKERNPAIRS,
    ENDTRACKKERN, FAMILYNAME, FONTBBOX, FONTNAME, FULLNAME, ISFIXEDPITCH, ITALICANGLE, KP, KPX, L,
    N, NOTICE, PCC, STARTCHARMETRICS, STARTCOMPOSITES, STARTFONTMETRICS, STARTKERNDATA,
    STARTKERNPAIRS, STARTTRACKKERN, STDHW, STDVW, TRACKKERN, UNDERLINEPOSITION,
    UNDERLINETHICKNESS, VERSION, W, WX, WEIGHT, XHEIGHT, OTHER,
};

// Reading state over one in-memory AFM buffer: pos only moves forward through get, except for a
// single step back by unget. buf is shared by token and line, so each result is overwritten by the
// next read.
struct Afm {
    DocContext* ctx;
    const uint8_t* data;
    size_t size;
    size_t pos;
    // Holds the last token or line; callers must copy a value before reading again.
    char buf[kToken];
    // Copy of the Weight line, kept after buf is reused so apply_weight can match it once the
    // header is done.
    char weight[kToken];

    // Returns the next byte as 0..255, or -1 once pos reaches size, so the end is a value no data
    // byte can take.
    int get() { return pos < size ? data[pos++] : -1; }
    void unget() { if (pos > 0) --pos; }

    // The next token, or null at the end of the data.  A token longer than
    // the buffer keeps its first 4095 bytes; the rest is read over.
    const char* token() {
        // Blanks, commas and semicolons between tokens are skipped, but inside a token only
        // blanks, ':' and ';' end it, so "a,b" is a single token.
        int c;
        do c = get();
        while (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';');
        if (c < 0) return nullptr;
        // A colon is always a token of its own.
        if (c == ':') {
            buf[0] = ':';
            buf[1] = 0;
            return buf;
        }
        size_t n = 0;
        while (c >= 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ':' && c != ';') {
            if (n < kToken - 1) buf[n++] = static_cast<char>(c);
            c = get();
        }
        // The byte that ended the token is put back so the next call sees it; a ':' is consumed
        // instead.
        if (c >= 0 && c != ':') unget();
        buf[n] = 0;
        return buf;
    }

    // The rest of the line (leading blanks skipped).
    const char* line() {
        int c;
        do c = get();
        while (c == ' ' || c == '\t');
        size_t n = 0;
        while (c >= 0 && c != '\r' && c != '\n') {
            if (n < kToken - 1) buf[n++] = static_cast<char>(c);
            c = get();
        }
        // The line break is left for the next token call to skip.
        if (c >= 0) unget();
        buf[n] = 0;
        return buf;
    }

    int integer() {
        const char* t = token();
        // Only the leading digits count: "12abc" gives 12, and a missing token gives 0.
        return t ? static_cast<int>(std::strtol(t, nullptr, 10)) : 0;
    }
    // Decimal with a point whatever the process locale (the desktop runs in
    // the user's, where the decimal sign may be a comma); the leading part
    // of the token counts, as with integers.
    float real() {
        const char* t = token();
        // The "C" numeric locale is created once on first use and kept for the life of the
        // process; if it can't be created, strtof in the current locale is used instead.
        static const locale_t c_numbers = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
        if (!t) return 0.0f;
        return c_numbers ? strtof_l(t, nullptr, c_numbers) : std::strtof(t, nullptr);
    }
};

// A missing token counts as an unknown keyword.
int keyword(const char* t) { return t ? afm_lookup_keyword(t) : OTHER; }

// The new string is duplicated before the old one is freed, so on a failed copy the field keeps
// its previous value and false is returned.
bool set_text(DocContext* ctx, char** field, const char* value) {
    char* copy = font_strdup(ctx, value);
    if (!copy) return false;
    doc_free(ctx, *field);
    *field = copy;
    return true;
}

// Reads header keywords until StartCharMetrics (returns 0, or -1 if anything failed),
// EndFontMetrics (1) or the end of the data (-2). An unknown keyword only marks the error and
// reading goes on.
int read_global(Afm& a, FontRecord* r) {
    bool error = false;
    a.weight[0] = 0;
    for (;;) {
        const char* t = a.token();
        if (!t) return -2;
        switch (keyword(t)) {
        case ASCENDER: r->ascender = a.integer(); break;
        case CAPHEIGHT: r->cap_height = a.integer(); break;
        case DESCENDER: r->descender = a.integer(); break;
        case XHEIGHT: r->x_height = a.integer(); break;
        case STDHW: r->stem_h = a.integer(); break;
        case STDVW: r->stem_v = a.integer(); break;
        case UNDERLINEPOSITION: r->underline_position = a.integer(); break;
        case UNDERLINETHICKNESS: r->underline_thickness = a.integer(); break;
        case ITALICANGLE: r->italic_angle = a.real(); break;
        case FONTBBOX:
            // FontBBox gives four numbers: the llx, lly, urx and ury of the box.
            for (float& v : r->bbox) v = a.real();
            break;
        case FONTNAME: {
            const char* n = a.token();
            if (n && !set_text(a.ctx, &r->name, n)) error = true;
            break;
        }
        case ENCODINGSCHEME: {
            const char* n = a.token();
            // "StandardEncoding" is stored under the longer name "AdobeStandardEncoding"; any
            // other scheme name is kept as given.
            if (n && !set_text(a.ctx, &r->encoding_scheme,
                               std::strcmp(n, "StandardEncoding") == 0 ? "AdobeStandardEncoding" : n))
                error = true;
            break;
        }
        case ISFIXEDPITCH: {
            const char* n = a.token();
            // Only the exact word "false" clears the flag; "true", another word or a missing value
            // all mark the font fixed-pitch.
            r->fixed_pitch = n && std::strcmp(n, "false") == 0 ? 0 : 1;
            break;
        }
        case CHARWIDTH:
            // The two CharWidth numbers are read over; the keyword alone marks the font
            // fixed-pitch.
            a.token();
            a.token();
            r->fixed_pitch = 1;
            break;
        case FAMILYNAME: {
            const char* n = a.line();
            size_t len = std::strlen(n);
            // A family name ending in " MM", for example "Myriad MM", marks a multiple-master
            // font; len > 3 keeps n + len - 3 inside the string.
            if (len > 3 && std::strcmp(n + len - 3, " MM") == 0) r->kind = FONT_KIND_MMTYPE1;
            break;
        }
        case WEIGHT:
            std::memcpy(a.weight, a.line(), kToken);
            break;
        case COMMENT: case FULLNAME: case NOTICE: case VERSION: a.line(); break;
        case CHARACTERS: case CHARACTERSET: case STARTFONTMETRICS: a.token(); break;
        case ENDFONTMETRICS: return 1;
        case STARTCHARMETRICS: return error ? -1 : 0;
        default: error = true; break;
        }
    }
}

// Fills in a vertical stem width only when the file gave no StdVW: 109 by default, or the width
// for an exact Weight match, e.g. "Bold" gives 165 and "Medium" keeps 109.
void apply_weight(const Afm& a, FontRecord* r) {
    if (r->stem_v != 0) return;
    struct { const char* w; int v; } const rows[] = {
        {"Light", 71}, {"SemiBold", 135}, {"Bold", 165}, {"ExtraBold", 201}, {"Black", 241}};
    r->stem_v = 109;
    for (const auto& row : rows)
        if (std::strcmp(a.weight, row.w) == 0) r->stem_v = row.v;
}

// Fills r->char_metrics in file order. *read is raised at every C, so the caller sees how many
// entries were started even when this returns -1 or -2. The other keywords apply to the entry
// opened by the last C.
int read_char_metrics(Afm& a, FontRecord* r, int32_t* read) {
    bool error = false;
    int32_t& started = *read;
    CharMetric* m = nullptr;
    for (;;) {
        const char* t = a.token();
        if (!t) return -2;
        int k = keyword(t);
        if (k == C) {
            // More C entries than the space allotted is an error.
            if (started >= r->char_metrics_count) return -1;
            m = &r->char_metrics[started++];
            m->code = a.integer();
            continue;
        }
        // The section is accepted only if exactly the announced number of entries was read.
        if (k == ENDCHARMETRICS) return (error || started != r->char_metrics_count) ? -1 : 0;
        if (k == ENDFONTMETRICS) return 1;
        if (k == COMMENT) {
            a.line();
            continue;
        }
        if (!m && (k == WX || k == W || k == N || k == B || k == L)) {
            // Values before the first C belong to no entry.
            error = true;
            continue;
        }
        switch (k) {
        case WX: m->wx = a.integer(); break;
        case W: m->wx = a.integer(); m->wy = a.integer(); break;
        case N: {
            const char* n = a.token();
            if (n && !set_text(a.ctx, &m->name, n)) error = true;
            break;
        }
        case B:
            // Box values are read as integers and stored as floats.
            for (float& v : m->bbox) v = static_cast<float>(a.integer());
            break;
        case L: {
            auto* l = static_cast<LigatureEntry*>(doc_calloc(a.ctx, sizeof(LigatureEntry)));
            if (!l) {
                error = true;
                break;
            }
            const char* s = a.token();
            l->successor = s ? font_strdup(a.ctx, s) : nullptr;
            const char* g = a.token();
            l->ligature = g ? font_strdup(a.ctx, g) : nullptr;
            // Ligatures are appended at the tail so they keep the order of the file.
            LigatureEntry** tail = &m->ligatures;
            while (*tail) tail = &(*tail)->next;
            *tail = l;
            break;
        }
        default: error = true; break;
        }
    }
}

// Kerning and composite sections: only their end is looked for.
int read_over(Afm& a, int end1, int end2) {
    for (;;) {
        const char* t = a.token();
        if (!t) return -2;
        int k = keyword(t);
        if (k == ENDFONTMETRICS) return 1;
        if (k == end1 || k == end2) return 0;
    }
}

// Runs the sections in file order: header, weight default, character metrics, then kerning and
// composites. It returns 1 when the data reaches EndFontMetrics and 0 on failure or when the data
// ends first.
int read_file(Afm& a, FontRecord* r) {
    font_init_record(a.ctx, r);
    r->kind = FONT_KIND_TYPE1;
    int result = read_global(a, r);
    apply_weight(a, r);
    // A header that ended with -1 still goes on to the metrics; only EndFontMetrics or the end of
    // the data skips them.
    if (result != 1 && result != -2) {
        const char* t = a.token();
        long count = t ? std::strtol(t, nullptr, 10) : 0;
        // Each entry takes at least "C 0 ;" in the file, which bounds the
        // count: a larger announced count reads the entries that are there.
        if (count < 0) count = 0;
        // For a 100-byte file the count is capped at 100 / 4 + 1 = 26 entries, however many the
        // file claims.
        if (static_cast<size_t>(count) > a.size / 4 + 1) count = static_cast<long>(a.size / 4 + 1);
        if (count > 0) {
            r->char_metrics = static_cast<CharMetric*>(
                doc_calloc(a.ctx, static_cast<size_t>(count) * sizeof(CharMetric)));
            if (!r->char_metrics) return 0;
        }
        r->char_metrics_count = static_cast<int32_t>(count);
        int32_t read = 0;
        result = read_char_metrics(a, r, &read);
        // Entries never started are empty: only those read count.
        r->char_metrics_count = read;
        if (result < 0 && result != -2) return 0;
        if (result == -2) return 0;
    }
    // An unknown keyword here sets -1, but the loop keeps reading until EndFontMetrics or the end
    // of the data, so only the end of the data makes it fail.
    while (result != 1 && result != -2) {
        const char* t = a.token();
        if (!t) {
            result = -2;
            break;
        }
        switch (keyword(t)) {
        case ENDFONTMETRICS: result = 1; break;
        case ENDKERNDATA: case STARTKERNDATA: break;
        // The token after each Start keyword is its count and is read over.
        case STARTCOMPOSITES: a.token(); result = read_over(a, ENDCOMPOSITES, ENDCOMPOSITES); break;
        case STARTKERNPAIRS: a.token(); result = read_over(a, ENDKERNDATA, ENDKERNPAIRS); break;
        case STARTTRACKKERN: a.token(); result = read_over(a, ENDKERNDATA, ENDTRACKKERN); break;
        default: result = -1; break;
        }
    }
    if (result == -2) return 0;
    if (!r->encoding_scheme && !(r->encoding_scheme = font_strdup(a.ctx, "FontSpecific"))) return 0;
    return 1;
}

}  // namespace

// Binary search over kKeywords by strcmp order; meeting the empty sentinel ends the search as
// OTHER. Tokens are at most 4095 bytes, so the kToken limit on strncmp never cuts a comparison
// short.
int afm_lookup_keyword(const char* token) {
    if (!token) return OTHER;
    int lo = 0, hi = OTHER;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (kKeywords[mid][0] == 0) return OTHER;
        int c = std::strncmp(token, kKeywords[mid], kToken);
        if (c == 0) return mid;
        if (c < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return OTHER;
}

int afm_read_buffer(DocContext* ctx, const uint8_t* data, size_t size, FontRecord* r) {
    // A null buffer is allowed only with size 0.
    if (!doc_valid(ctx) || !r || (!data && size)) return 0;
    // The reader is allocated from the context, not on the stack, since its two token buffers make
    // it over 8 KiB.
    auto* a = static_cast<Afm*>(doc_malloc(ctx, sizeof(Afm)));
    if (!a) return 0;
    a->ctx = ctx;
    a->data = data;
    a->size = size;
    a->pos = 0;
    int ok = read_file(*a, r);
    doc_free(ctx, a);
    return ok;
}

// The unnamed third argument is not used. The file is read whole, with kMaxAfm passed as the
// limit, parsed from memory and freed.
int afm_load_font(DocContext* ctx, FontRecord* r, const char*, int32_t encoding, const char* file_name) {
    if (!doc_valid(ctx) || !r) return 0;
    size_t size = 0;
    uint8_t* data = font_read_file(ctx, file_name, kMaxAfm, &size);
    if (!data) return 0;
    int ok = afm_load_buffer(ctx, r, encoding, data, size);
    doc_free(ctx, data);
    return ok;
}

// Parses the buffer, then fills the 256 character widths of r for the given encoding slot. The
// parse result itself is not checked; the font is accepted once it has a usable name.
int afm_load_buffer(DocContext* ctx, FontRecord* r, int32_t encoding, const uint8_t* data, size_t size) {
    if (!doc_valid(ctx) || !r) return 0;
    afm_read_buffer(ctx, data, size, r);
    // A file without FontName gives the font no name it could be written or
    // found under: it is refused.
    if (!r->name || !*r->name || std::strlen(r->name) > FONT_NAME_MAX) return 0;
    if (!r->encoding_scheme && !(r->encoding_scheme = font_strdup(ctx, "FontSpecific"))) return 0;
    r->encoding = encoding;

    // Codes with no matching glyph get the width of the "space" glyph if there is one, else 250.
    int32_t fallback = 250;
    for (int32_t i = 0; i < r->char_metrics_count; ++i) {
        const CharMetric& m = r->char_metrics[i];
        if (m.name && std::strcmp(m.name, "space") == 0) {
            fallback = m.wx;
            break;
        }
    }
    FontTable* t = font_table(ctx);
    // With a known encoding, widths follow glyph names: if slot 65 names "A" and the metrics hold
    // "N A" with WX 722, widths[65] becomes 722.
    const EncodingVector* v = (t && encoding >= 0 && encoding < FONT_ENCODING_SLOTS) ? t->encodings[encoding] : nullptr;
    if (v) {
        for (int c = 0; c < 256; ++c) {
            const char* g = v->glyph_names ? v->glyph_names[c] : nullptr;
            r->widths[c] = fallback;
            if (!g) continue;
            for (int32_t i = 0; i < r->char_metrics_count; ++i) {
                const CharMetric& m = r->char_metrics[i];
                if (m.name && std::strcmp(m.name, g) == 0) {
                    r->widths[c] = m.wx;
                    break;
                }
            }
        }
    } else {
        // With no encoding vector, widths follow the C codes of the file; codes outside 0..255,
        // such as -1 for unencoded glyphs, are left out.
        for (int c = 0; c < 256; ++c) r->widths[c] = fallback;
        for (int32_t i = 0; i < r->char_metrics_count; ++i) {
            const CharMetric& m = r->char_metrics[i];
            if (m.code >= 0 && m.code <= 255) r->widths[m.code] = m.wx;
        }
    }
    font_set_flags(ctx, r);
    return 1;
}
