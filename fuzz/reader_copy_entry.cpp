// The reader + copier fuzz entry.  The reader opens files by name, so the
// input bytes go to a temporary file of this process first.
#include "fuzz/reader_copy_entry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "engine/core/doc.h"
#include "engine/core/out.h"
#include "engine/reader/copy.h"
#include "engine/reader/reader.h"

namespace {

const std::string& temp_path() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string p = std::string(dir && *dir ? dir : "/tmp") + "/folio-fuzz-" + std::to_string(getpid()) + ".pdf";
        std::atexit([] { std::remove(temp_path().c_str()); });
        return p;
    }();
    return path;
}

bool write_input(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(temp_path().c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int folio_fuzz_reader_copy(const uint8_t* data, size_t size) {
    if (!write_input(data, size)) return 0;
    int result = 0;
    DocContext* source = reader_new_source(temp_path().c_str(), nullptr, 0, &result);
    if (!source) return 0;
    DocContext* out = doc_new_file(nullptr);
    PageCopy pc;
    if (out && page_copy_begin(&pc, source) && page_copy_output(&pc, out, 1, 0)) {
        job_copy_info(source, out);
        for (int32_t page = 1; page <= source->rd.page_count; ++page)
            if (page_copy_page(&pc, page) < 0) break;
        // Copy the first page a second time, as a range "1,1" would.
        if (source->rd.page_count > 0) page_copy_page(&pc, 1);
    }
    page_copy_end(&pc);
    if (out) {
        doc_close(out);
        size_t length = 0;
        out_take_buffer(out, &length);
        doc_delete(out);
    }
    doc_close_delete(source);
    return 0;
}
