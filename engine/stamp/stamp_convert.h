// stamp_convert: the optional picture converter that turns files the image
// readers do not know (BMP, GIF for image pages, ...) into a TIFF or JPEG
// copy for the image pages.
//
// No converter library is ever loaded: neither from the program's folder nor
// from anywhere else.  A document has no converter unless its caller installs
// one (a function in the calling program), so by default every conversion
// reports "not available" and files that need one are refused.
//
// A conversion writes into a new private temporary file (created with mode
// 0600 under $TMPDIR or /tmp, never beside the input, never over an existing
// file).  The caller owns that file from a successful conversion on and must
// delete it on every path (StampConvertedFile does); a failed conversion
// leaves nothing behind.
//
// Failure values: 0 (not available, or the conversion failed).
#pragma once
#include <string>

struct DocContext;

// The converter contract: converts the picture in input into a new file
// named output that begins with a TIFF, JPEG, GIF or PNG signature; non-zero
// when it succeeded, 0 otherwise.
using StampConverterFn = int (*)(const char* input, const char* output);

// Installs (or with null removes) the document's converter: 1, or 0 for a
// bad document.
int stamp_set_converter(DocContext* ctx, StampConverterFn fn);
// 1 when the document has a converter, 0 ("not available") otherwise.
int stamp_load_converter(DocContext* ctx);
// Nothing is loaded, so nothing is unloaded; kept for the pairing of calls.
void stamp_unload_converter(DocContext* ctx);
// Converts input into a new private temporary file whose name ends in ".jpg"
// when input ends in ".gif" (any case), else ".tif".  1 with output naming
// the file, or 0 with output empty and no file left.
int stamp_convert_image_file(DocContext* ctx, const char* input, std::string& output);

// Deletes the converted copy it holds when it goes out of scope.
class StampConvertedFile {
public:
    StampConvertedFile() = default;
    ~StampConvertedFile();
    StampConvertedFile(const StampConvertedFile&) = delete;
    StampConvertedFile& operator=(const StampConvertedFile&) = delete;
    std::string& name() { return name_; }
private:
    std::string name_;
};
