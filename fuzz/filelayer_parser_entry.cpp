/*
 * Reads PDF objects one after another from a memory file of the input, using a Lexer over a
 * FileStream under a Parser. It copies each object and walks the copy recursively, draining any
 * stream it meets. The loop stops at the EOF object or after size + 1 objects, whichever comes
 * first.
 */
#include "fuzz/filelayer_parser_entry.h"

#include <cstdio>
#include <string>

#include "engine/filelayer/array.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/lexer.h"
#include "engine/filelayer/parser.h"

namespace {

// Visits an object's children (bounded by the objects made from the input).
void walk(const Object& obj, int depth) {
    // The depth cap bounds the recursion for deeply nested arrays and dictionaries.
    if (depth > 200) return;
    if (obj.isArray()) {
        for (int i = 0; i < obj.arrayGetLength(); ++i) {
            Object e;
            obj.arrayGetNF(i, &e);
            walk(e, depth + 1);
        }
    } else if (obj.isDict()) {
        for (int i = 0; i < obj.dictGetLength(); ++i) {
            Object v;
            obj.dictGetValNF(i, &v);
            walk(v, depth + 1);
            // The value is looked up again by its key and then dropped, so the name lookup runs
            // for every key, duplicates included.
            Object again;
            obj.dictLookupNF(obj.dictGetKey(i), &again);
        }
    } else if (obj.isStream()) {
        Object s;
        obj.copy(&s);
        s.streamReset();
        // Each stream is read to its end or for at most 1 << 20 = 1,048,576 bytes.
        for (int n = 0; n < (1 << 20) && s.streamGetChar() != -1; ++n) {
        }
        s.streamClose();
    }
}

}  // namespace

int folio_fuzz_filelayer_parser(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!f) return 0;
    {
        Object none;
        Parser parser(nullptr, new Lexer(nullptr, new FileStream(f, 0, false, 0, &none)));
        // The count bounds the loop even when the parser never returns EOF.
        for (size_t i = 0; i <= size; ++i) {
            Object obj;
            parser.getObj(&obj);
            if (obj.isEOF()) break;
            Object copy;
            obj.copy(&copy);
            walk(copy, 0);
        }
    }
    std::fclose(f);
    return 0;
}
