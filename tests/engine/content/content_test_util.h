// Helpers of the content tests: draw on one page of an uncompressed document
// in memory and read back the page's content stream or the whole file.
#pragma once
#include <functional>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/writer_test_util.h"

namespace content_test {

// The file's bytes after body ran on one page of 200 x 200.
inline std::string page_file(const std::function<void(DocContext*)>& body) {
    return writer_test::build([&](DocContext* ctx) {
        doc_begin_page(ctx, 200, 200);
        body(ctx);
        doc_end_page(ctx);
    });
}

// The data of the first content stream of a file.
inline std::string first_stream(const std::string& pdf) {
    const std::string open = " stream\r\n";
    size_t s = pdf.find(open);
    if (s == std::string::npos) return "<no stream>";
    s += open.size();
    size_t e = pdf.find("\rendstream", s);
    if (e == std::string::npos) return "<no endstream>";
    return pdf.substr(s, e - s);
}

// The data of every stream of a file, one after the other, each followed
// by a line feed.
inline std::string all_streams(const std::string& pdf) {
    std::string out;
    const std::string open = " stream\r\n";
    for (size_t s = pdf.find(open); s != std::string::npos; s = pdf.find(open, s)) {
        s += open.size();
        const size_t e = pdf.find("\rendstream", s);
        if (e == std::string::npos) break;
        out += pdf.substr(s, e - s);
        out += '\n';
        s = e;
    }
    return out;
}

// What body wrote into the page's content stream.
inline std::string page_content(const std::function<void(DocContext*)>& body) {
    return first_stream(page_file(body));
}

// The page's content stream with the document's resource-name prefix
// replaced by "<P>", so that goldens do not depend on the clock.
inline std::string masked_page_content(const std::function<void(DocContext*)>& body) {
    std::string prefix;
    std::string s = page_content([&](DocContext* ctx) {
        prefix = ctx->prefix_letters;
        body(ctx);
    });
    for (size_t at = 0; !prefix.empty() && (at = s.find(prefix, at)) != std::string::npos;)
        s.replace(at, prefix.size(), "<P>");
    return s;
}

}  // namespace content_test
