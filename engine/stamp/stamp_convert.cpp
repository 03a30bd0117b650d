// stamp_convert: the document's optional picture converter and the private
// temporary file each conversion writes into.
#include "engine/stamp/stamp_convert.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/stamp/stamp.h"

namespace {

bool ends_with_gif(const char* name) {
    const size_t n = std::strlen(name);
    if (n < 4) return false;
    const char* t = name + n - 4;
    return t[0] == '.' && (t[1] | 0x20) == 'g' && (t[2] | 0x20) == 'i' && (t[3] | 0x20) == 'f';
}

// A new empty file of mode 0600 in the temporary folder whose name ends in
// suffix: true with path set, false when none can be made.
bool make_private_file(const char* suffix, std::string& path) {
    const char* dir = std::getenv("TMPDIR");
    if (!dir || !*dir) dir = "/tmp";
    std::string pattern = std::string(dir) + "/folio-convert-XXXXXX" + suffix;
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = mkstemps(buf.data(), int(std::strlen(suffix)));
    if (fd < 0) return false;
    close(fd);
    path.assign(buf.data());
    return true;
}

}  // namespace

int stamp_set_converter(DocContext* ctx, StampConverterFn fn) {
    StampRecord* r = stamp_record(ctx);
    if (!r) return 0;
    r->converter = fn;
    return 1;
}

int stamp_load_converter(DocContext* ctx) {
    StampRecord* r = stamp_record(ctx);
    return r && r->converter ? 1 : 0;
}

void stamp_unload_converter(DocContext*) {}

int stamp_convert_image_file(DocContext* ctx, const char* input, std::string& output) {
    output.clear();
    if (!input || !*input || !stamp_load_converter(ctx)) return 0;
    StampConverterFn fn = stamp_record(ctx)->converter;
    std::string path;
    if (!make_private_file(ends_with_gif(input) ? ".jpg" : ".tif", path)) return 0;
    const int ok = fn(input, path.c_str());
    stamp_unload_converter(ctx);
    if (!ok) {
        unlink(path.c_str());
        return 0;
    }
    output = path;
    return 1;
}

StampConvertedFile::~StampConvertedFile() {
    if (!name_.empty()) unlink(name_.c_str());
}
