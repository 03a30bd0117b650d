#include "fuzz/document_import_entry.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/source_bound.h"
#include "engine/document/import.h"
#include "engine/document/import_stream.h"
#include "engine/document/mirror.h"
#include "engine/filelayer/pdfdoc.h"

namespace {

// Pages copied at most per input (a small input may list many).
constexpr int kMaxPages = 64;

// A memory file holding the input, closed when it goes.
struct MemoryFile {
    int fd = -1;
    MemoryFile(const uint8_t* data, size_t size) {
        fd = memfd_create("folio-import", 0);
        if (fd < 0) return;
        size_t done = 0;
        while (done < size) {
            const ssize_t k = write(fd, data + done, size - done);
            if (k <= 0) {
                close(fd);
                fd = -1;
                return;
            }
            done += size_t(k);
        }
    }
    ~MemoryFile() {
        if (fd >= 0) close(fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
};

// The whole-read bound lowered for a run, restored (to the computed one)
// when it ends.
struct PiecesBound {
    explicit PiecesBound(bool on) : on_(on) {
        // Any source of at least one byte is then above the bound.
        if (on_) source_set_whole_limit(1);
    }
    ~PiecesBound() {
        if (on_) source_set_whole_limit(0);
    }
    PiecesBound(const PiecesBound&) = delete;
    PiecesBound& operator=(const PiecesBound&) = delete;
    bool on_;
};

// An output in memory (or in the file `path`); null when it cannot be made.
DocContext* new_output(const char* path = nullptr) {
    DocContext* out = doc_new();
    if (out && doc_open_file(out, path) != 1) {
        doc_delete(out);
        return nullptr;
    }
    return out;
}

}  // namespace

bool folio_fuzz_document_import_in_pieces(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return (h & 3) == 0;
}

void folio_fuzz_document_import_run(const uint8_t* data, size_t size, const char* password,
                                    const char* merged_path, DocumentImportRun* run, bool pieces) {
    *run = DocumentImportRun();
    MemoryFile file(data, size);
    if (file.fd < 0) return;
    // Set before the open: the object model tells at the open whether it
    // reads the file whole.
    PiecesBound bound(pieces);
    run->pieces = pieces;
    const std::string path = "/proc/self/fd/" + std::to_string(file.fd);
    GString* pw = password ? new GString(password) : nullptr;
    PDFDoc doc(new GString(path.c_str()), pw, pw);
    delete pw;
    if (!doc.isOk()) return;
    run->opened = 1;
    run->encrypted = doc.isEncrypted();
    // The source mirror the document class builds over every input.
    import_close_mirror(import_open_mirror(&doc), &doc);
    // What the checks of the source's objects found is kept for the whole
    // open, as the document class keeps it.
    ImportStreamMemo memo;
    const int pages = doc.getNumPages() < kMaxPages ? doc.getNumPages() : kMaxPages;
    run->pages = pages < 0 ? 0 : pages;
    std::vector<char> split(size_t(run->pages) + 1, 0);
    // The split: one output per page, in page order.
    for (int p = 1; p <= run->pages; ++p) {
        DocContext* out = new_output();
        if (!out) continue;
        split[size_t(p)] = import_copy_page(out, &doc, "fuzz", p, &memo) == 1;
        run->split_copied += split[size_t(p)];
        doc_close(out);
        doc_delete(out);
    }
    // The merge: every page into one output, last page first.
    DocContext* out = new_output(merged_path);
    if (!out) return;
    auto differs = [&](int p, bool copied) {
        if (copied == bool(split[size_t(p)])) return;
        if (!run->differences++ || p < run->first_difference) {
            run->first_difference = p;
            run->split_verdict_of_first = split[size_t(p)];
        }
    };
    for (int p = run->pages; p >= 1; --p) {
        const bool copied = import_copy_page(out, &doc, "fuzz", p, &memo) == 1;
        run->merge_copied += copied;
        differs(p, copied);
    }
    // The first pages again: second copies share what the first wrote.
    for (int p = 1; p <= run->pages && p <= 2; ++p) differs(p, import_copy_page(out, &doc, "fuzz", p, &memo) == 1);
    doc_close(out);
    doc_delete(out);
    run->streams_copied_from_file = memo.streams_copied_from_file;
}

int folio_fuzz_document_import(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool pieces = folio_fuzz_document_import_in_pieces(data, size);
    static const bool tell = std::getenv("FOLIO_FUZZ_TELL_ROAD") != nullptr;
    for (const char* password : {static_cast<const char*>(nullptr), "userpw"}) {
        DocumentImportRun run;
        folio_fuzz_document_import_run(data, size, password, nullptr, &run, pieces);
        if (tell && pieces)
            std::fprintf(stderr, "document import: read in pieces (%s), %lld stream(s) copied from the file\n",
                         password ? "with the password" : "no password", run.streams_copied_from_file);
        if (run.differences) {
            std::fprintf(stderr,
                         "document import: page %d is %s in the split and %s in the reversed merge of the same "
                         "open (%d copies differ from the split)\n",
                         run.first_difference, run.split_verdict_of_first ? "copied" : "refused",
                         run.split_verdict_of_first ? "refused" : "copied", run.differences);
            std::abort();
        }
        if (run.opened && !run.encrypted) break;
    }
    return 0;
}
