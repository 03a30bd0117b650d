// Helpers of the content tests: draw on one page of an uncompressed document
// in memory and read back the page's content stream or the whole file.
#pragma once
#include <functional>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/writer_test_util.h"
#include "engine/reader/driver.h"
#include "engine/reader/job.h"
#include "support/test_support.h"

namespace content_test {

// A job on a new document at path whose content streams are written
// uncompressed.  The job is run (an open page ended, the file written and
// closed) by run() or finish(), else at the end of the scope while its handle
// is still registered.
struct Job {
    std::string path;
    int handle = 0;
    DocContext* ctx = nullptr;

    explicit Job(const std::string& p) : path(p) {
        handle = job_create_document(p.c_str());
        ctx = job_handle_lookup(handle);
        if (ctx) ctx->compression = 0;
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job() {
        if (handle && job_handle_lookup(handle)) job_run(handle);
    }
    // Runs the job; what job_run gives.
    int run() {
        const int r = job_run(handle);
        handle = 0;
        return r;
    }
    // Runs the job and returns the file's bytes.
    std::string finish() {
        if (handle) job_run(handle);
        handle = 0;
        ctx = nullptr;
        return folio_test::read_file(path);
    }
};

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
