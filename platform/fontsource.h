// fontsource: installed fonts through fontconfig.  A request names a font by
// family, full name or PostScript name; the match gives the font file and
// the index of the face inside it.  Fontconfig always proposes some font, so
// a match counts only when one of its names equals the request (ASCII case
// ignored): a font "Foo" never gets another font's data under that name.
//
// Ownership: FontSourceMatch holds its texts by value.  Failure values:
// fontsource_find returns 0 when no installed font carries the name (or
// fontconfig cannot be initialised), 1 when found.  Thread-safe: fontconfig
// calls are serialised.
#pragma once
#include <cstdint>

constexpr int FONTSOURCE_PATH_MAX = 4096;

struct FontSourceMatch {
    char file[FONTSOURCE_PATH_MAX];
    uint32_t index;           // face index inside a collection, 0 otherwise
};

int fontsource_find(const char* name, FontSourceMatch* out);

// Converts one Unicode character to a code page through iconv ("CP932",
// "CP1252", ...): the number of bytes written to out (at most out_size), or
// 0 when the code page is unknown or has no such character.
int fontsource_convert(const char* code_page, uint32_t unicode, uint8_t* out, int out_size);
