// Writes the engine-made seeds of corpus/rewrite_update and
// corpus/document_update: two-page files of versions 1.2 to 1.5 (the engine's
// own 1.5 files are accepted for rewriting), one uncompressed and one
// encrypted with RC4 (owner "o", user "userpw", the passwords the fuzz
// entries try).
// Build and run (from the work tree, after a build in build-fuzz2-rel/):
//   g++ -std=c++20 -I. fuzz/rewrite_update_engine_seeds.cpp build-fuzz2-rel/engine/core/libfolio_core.a \
//       build-fuzz2-rel/platform/libfolio_platform.a -lz -o /tmp/rewrite_update_engine_seeds
//   /tmp/rewrite_update_engine_seeds fuzz/corpus/rewrite_update fuzz/corpus/document_update
#include <string>

#include "engine/core/crypt.h"
#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"

static int make(const std::string& path, int level, int compression, bool encrypt) {
    DocContext* ctx = doc_new_file_version(path.c_str(), level);
    if (!ctx) return 1;
    ctx->compression = compression;
    if (encrypt && crypt_enable(ctx, 1, 0xFFFF, 5, "o", "userpw") != 1) return 2;
    for (int i = 1; i <= 2; ++i) {
        doc_begin_page(ctx, 200, 150 * i);
        out_printf(ctx, "0.%d 0.5 0.2 rg 20 20 %d 50 re f\r", i * 3, 60 * i);
        out_printf(ctx, "0 0 1 RG 2 w 10 100 m 190 %d l S\r", 40 * i);
        doc_end_page(ctx);
    }
    int r = doc_close(ctx);
    doc_delete(ctx);
    return r == 1 ? 0 : 3;
}

int main(int argc, char** argv) {
    int bad = 0;
    for (int a = 1; a < argc; ++a) {
        const std::string dir = argv[a];
        bad |= make(dir + "/engine_12.pdf", 12, 1, false);
        bad |= make(dir + "/engine_13.pdf", 13, 1, false);
        bad |= make(dir + "/engine_14_plain.pdf", 14, 0, false);
        bad |= make(dir + "/engine_15.pdf", 15, 1, false);
        bad |= make(dir + "/engine_14_rc4.pdf", 14, 1, true);
    }
    return bad;
}
