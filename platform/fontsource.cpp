#include "platform/fontsource.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_lock;

bool same_ascii_nocase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

// True when any value of the pattern's property equals the name.
bool carries(FcPattern* p, const char* object, const char* name) {
    FcChar8* v = nullptr;
    for (int i = 0; i < 64 && FcPatternGetString(p, object, i, &v) == FcResultMatch; ++i)
        if (v && same_ascii_nocase(reinterpret_cast<const char*>(v), name)) return true;
    return false;
}

bool names_match(FcPattern* p, const char* name) {
    return carries(p, FC_FAMILY, name) || carries(p, FC_FULLNAME, name) ||
           carries(p, FC_POSTSCRIPT_NAME, name);
}

// Copies the file and index of a pattern; false when the path does not fit.
bool take(FcPattern* p, FontSourceMatch* out) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file) return false;
    if (FcPatternGetInteger(p, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    size_t n = std::strlen(reinterpret_cast<const char*>(file));
    if (n >= sizeof out->file || index < 0) return false;
    std::memcpy(out->file, file, n + 1);
    // The upper 16 bits of a fontconfig index name a variable-font instance.
    out->index = static_cast<uint32_t>(index) & 0xFFFFu;
    return true;
}

// The first listed font carrying the name under the given property.
bool list_by(FcConfig* cfg, const char* object, const char* name, FontSourceMatch* out) {
    FcPattern* pat = FcPatternCreate();
    if (!pat) return false;
    FcPatternAddString(pat, object, reinterpret_cast<const FcChar8*>(name));
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_FULLNAME, FC_POSTSCRIPT_NAME,
                                       FC_STYLE, static_cast<char*>(nullptr));
    FcFontSet* set = os ? FcFontList(cfg, pat, os) : nullptr;
    bool found = false;
    if (set) {
        for (int i = 0; i < set->nfont && !found; ++i)
            if (carries(set->fonts[i], object, name)) found = take(set->fonts[i], out);
        FcFontSetDestroy(set);
    }
    if (os) FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    return found;
}

FcConfig* g_config = nullptr;

// Releases fontconfig's memory when the process ends.
void release_config() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_config) FcConfigDestroy(g_config);
    g_config = nullptr;
    FcFini();
}

// One configuration for the process, made on first use (loading it scans
// the font caches).  Called with the lock held.
FcConfig* config() {
    static bool tried = false;
    if (!tried) {
        tried = true;
        g_config = FcInitLoadConfigAndFonts();
        std::atexit(release_config);
    }
    return g_config;
}

}  // namespace

int fontsource_find(const char* name, FontSourceMatch* out) {
    if (!name || !*name || !out) return 0;
    std::lock_guard<std::mutex> guard(g_lock);
    FcConfig* cfg = config();
    if (!cfg) return 0;
    bool found = false;
    // The best match of the family first (it picks the regular style of a
    // family), then full names and PostScript names exactly.
    if (FcPattern* pat = FcPatternCreate()) {
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
        FcConfigSubstitute(cfg, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res = FcResultNoMatch;
        FcPattern* m = FcFontMatch(cfg, pat, &res);
        if (m) {
            if (names_match(m, name)) found = take(m, out);
            FcPatternDestroy(m);
        }
        FcPatternDestroy(pat);
    }
    if (!found) found = list_by(cfg, FC_FULLNAME, name, out);
    if (!found) found = list_by(cfg, FC_POSTSCRIPT_NAME, name, out);
    return found ? 1 : 0;
}

#include <iconv.h>

int fontsource_convert(const char* code_page, uint32_t unicode, uint8_t* out, int out_size) {
    if (!code_page || !out || out_size <= 0 || unicode > 0x10FFFF || (unicode >= 0xD800 && unicode < 0xE000))
        return 0;
    iconv_t cd = iconv_open(code_page, "UTF-32BE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char in[4] = {static_cast<char>(unicode >> 24), static_cast<char>(unicode >> 16),
                  static_cast<char>(unicode >> 8), static_cast<char>(unicode)};
    char buf[16];
    char* ip = in;
    char* op = buf;
    size_t il = sizeof in, ol = sizeof buf;
    size_t rc = iconv(cd, &ip, &il, &op, &ol);
    // Some code pages end with a shift sequence.
    if (rc != static_cast<size_t>(-1)) iconv(cd, nullptr, nullptr, &op, &ol);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || il != 0) return 0;
    const int n = static_cast<int>(op - buf);
    if (n <= 0 || n > out_size) return 0;
    std::memcpy(out, buf, static_cast<size_t>(n));
    return n;
}
