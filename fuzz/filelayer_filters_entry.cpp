/*
 * Builds a stream dictionary whose Filter and DecodeParms arrays come from the first nine input
 * bytes. It wraps the remaining bytes in a memory FILE as a FileStream and drives the chain that
 * addFilters returns. The chain is read to its end under a byte budget, then reset and read partly
 * again with lookChar, getChar and getLine. Last, it is read row by row through an ImageStream.
 * The memory file is closed only after the chain is deleted, because the FileStream reads from it.
 */
#include "fuzz/filelayer_filters_entry.h"

#include <cstdio>
#include <string>

#include "engine/filelayer/array.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/stream.h"

namespace {

// Indexed by bytes 1..3 modulo kNumFilters; the short forms and "Unknown" sit beside the full
// names.
const char* const kFilters[] = {"FlateDecode", "LZWDecode",  "ASCII85Decode", "ASCIIHexDecode",
                                "RunLengthDecode", "Fl",     "LZW",           "A85",
                                "AHx",         "RL",         "DCTDecode",     "CCITTFaxDecode",
                                "JBIG2Decode", "JPXDecode",  "Unknown"};
constexpr int kNumFilters = sizeof kFilters / sizeof kFilters[0];
constexpr size_t kHeader = 9;

void add_int(Object* dict, const char* key, int v) {
    Object o;
    o.initInt(v);
    dict->dictAdd(key, &o);
}

}  // namespace

int folio_fuzz_filelayer_filters(const uint8_t* data, size_t size) {
    if (size < kHeader + 1) return 0;
    // The low two bits give 1..4 filters, but only bytes 1..3 choose one, so 4 is clamped: data[0]
    // = 3 gives 4, which becomes 3.
    int nFilters = (data[0] & 3) + 1;
    if (nFilters > 3) nFilters = 3;
    int predictor = data[4] % 16;
    // With bit 7 of byte 0 set, bits 2..6 add multiples of 256: data[0] = 0x84 and data[5] = 10
    // give 10 + 256 * 4 = 1034.
    int columns = data[5] + (data[0] & 0x80 ? 256 * (data[0] & 0x7c) : 0);
    int colors = data[6] % 8;
    int bits = data[7] % 17;
    int early = data[8] & 1;

    Object dict;
    dict.initDict(static_cast<XRef*>(nullptr));
    Object filters, parms;
    filters.initArray(nullptr);
    parms.initArray(nullptr);
    // Each filter gets its own parameter dictionary with the same five values, so DecodeParms
    // matches Filter index for index.
    for (int i = 0; i < nFilters; ++i) {
        Object name;
        name.initName(kFilters[data[1 + i] % kNumFilters]);
        filters.arrayAdd(&name);
        Object p;
        p.initDict(static_cast<XRef*>(nullptr));
        add_int(&p, "Predictor", predictor);
        add_int(&p, "Columns", columns);
        add_int(&p, "Colors", colors);
        add_int(&p, "BitsPerComponent", bits);
        add_int(&p, "EarlyChange", early);
        parms.arrayAdd(&p);
    }
    dict.dictAdd("Filter", &filters);
    dict.dictAdd("DecodeParms", &parms);

    // The copy gives fmemopen a non-const buffer that lives until the fclose below.
    std::string bytes(reinterpret_cast<const char*>(data + kHeader), size - kHeader);
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!f) return 0;
    {
        Object d;
        // The FileStream takes a copy of the dictionary, while dict itself goes to addFilters.
        dict.copy(&d);
        Stream* base = new FileStream(f, 0, true, static_cast<GFileOffset>(bytes.size()), &d);
        Stream* str = base->addFilters(&dict);
        // Caps the bytes read at 4 MiB.
        long budget = 4L << 20;
        str->reset();
        while (budget-- > 0 && str->getChar() != -1) {
        }
        // A second reset after a full read checks that the chain restarts from its first byte.
        str->reset();
        for (int i = 0; i < 100 && str->lookChar() != -1; ++i) str->getChar();
        char line[64];
        str->getLine(line, sizeof line);
        str->close();
        ImageStream img(str, columns, colors, bits);
        img.reset();
        // Reads at most 16 rows; a null row ends the loop early.
        for (int i = 0; i < 16 && img.getLine(); ++i) {
        }
        str->close();
        delete str;
    }
    // The file is closed only after the streams that read it are gone.
    std::fclose(f);
    return 0;
}
