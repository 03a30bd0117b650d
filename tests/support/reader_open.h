// Opening sources in the reader's tests: the variant a test opens with, a
// PDF from object texts, and the count of open descriptors (an open that
// fails must leave none behind).
#pragma once
#include <dirent.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/reader/reader.h"
#include "support/test_support.h"

namespace reader_open {

inline const std::string kDir = std::string(FOLIO_FIXTURES) + "/pdf/";

inline int open_fds() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

struct DocDeleter {
    void operator()(DocContext* c) const { doc_delete(c); }
};
using Doc = std::unique_ptr<DocContext, DocDeleter>;

// Sets the variant for one test and puts the default back afterwards.
// The variant the helpers below open documents with.
inline int g_open_variant = READER_CONSOLE;
struct VariantScope {
    explicit VariantScope(int v) { g_open_variant = v; }
    ~VariantScope() { g_open_variant = READER_CONSOLE; }
};

inline Doc open_source(const std::string& path, int* result, int info_only = 0) {
    return Doc(reader_new_source_variant(path.c_str(), nullptr, info_only, g_open_variant, result));
}

// A small PDF from object texts (numbered from 1) with an exact table.
inline std::string make_pdf(const std::vector<std::string>& objects, const std::string& trailer_keys,
                            const std::string& header = "%PDF-1.4\n") {
    return folio_test::classic_pdf(objects, " /Root 1 0 R " + trailer_keys + " ", header);
}

inline const std::vector<std::string> kOnePage = {
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> >>",
    "<< /Length 0 >>\nstream\n\nendstream",
};

}  // namespace reader_open
