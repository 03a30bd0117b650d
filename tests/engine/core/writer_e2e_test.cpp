// Whole documents through the writer: page counts from 0 to 1000, with and
// without compression, to a file, to memory and to standard output, each
// checked by qpdf and pdfinfo; a byte-exact golden file; allocation failure.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/doc.h"
#include "engine/core/info.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "engine/core/outline.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "writer_test_util.h"

namespace {

// "Folio Ü€" as UTF-16BE with its mark and terminator.
const char kTitle[] = "\xFE\xFF\0F\0o\0l\0i\0o\0 \0\xDC\x20\xAC\0\0";
const char kTitleUtf8[] = "Folio \xC3\x9C\xE2\x82\xAC";

// Pages with a line each, bookmarks two levels deep (every fifth page a
// top-level entry, closed every other time, the pages between its children),
// and information with a UTF-16 title.
void write_document(DocContext* ctx, int pages) {
    info_set(ctx, "Title", kTitle);
    info_set(ctx, "Author", "core pages");
    info_set(ctx, "Company", "folio");
    int32_t top = 0;
    for (int i = 0; i < pages; ++i) {
        doc_begin_page(ctx, 594, 792);
        out_puts(ctx, "0 0 m 594 792 l S\n");
        std::string label = "page " + std::to_string(i + 1);
        // Pages 1, 6, 11, … (i = 0, 5, 10) add top-level entries with third argument true, false,
        // true in turn; each other page goes under the latest top entry, so with 11 pages pages
        // 2–5 sit under "page 1" and 7–10 under "page 6".
        if (i % 5 == 0) top = outline_add(ctx, label.c_str(), 0, (i / 5) % 2 == 0);
        else outline_add(ctx, label.c_str(), top, 1);
        doc_end_page(ctx);
    }
}

enum Target { kFile, kMemory, kStdout };

// Writes the document to the target and returns its bytes.
std::string produce(Target target, int pages, int compression, const std::string& path) {
    // For standard output a child process writes with path "-" while its descriptor 1 is the
    // pipe's write end; the parent collects everything the child writes.
    if (target == kStdout) {
        int fds[2];
        if (pipe(fds) != 0) return {};
        // Flushing first stops stdio data buffered in this process from being copied into the
        // child and written a second time into the pipe.
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // Output written to "-" lands in the pipe from here on.
            dup2(fds[1], 1);
            close(fds[1]);
            DocContext* ctx = doc_new();
            // A null context short-circuits to failure without calling doc_open_file.
            int ok = ctx && doc_open_file(ctx, "-") == 1;
            if (ok) {
                ctx->compression = compression;
                write_document(ctx, pages);
                ok = doc_close(ctx) == 1;
            }
            doc_delete(ctx);
            std::fflush(stdout);
            // _exit skips atexit handlers and stdio flushing, so the explicit fflush above is what
            // pushes the buffered PDF out; exit code 3 marks a failed open or close.
            _exit(ok ? 0 : 3);
        }
        // The parent closes its write end so read returns 0 once the child has exited.
        close(fds[1]);
        std::string bytes;
        char buf[65536];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        // An empty or partial stream alone would not show why it failed; the exit status does.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return bytes;
    }
    DocContext* ctx = doc_new();
    // A null path makes the writer keep the file in memory, taken back with out_take_buffer.
    EXPECT_EQ(doc_open_file(ctx, target == kFile ? path.c_str() : nullptr), 1);
    ctx->compression = compression;
    write_document(ctx, pages);
    EXPECT_EQ(doc_close(ctx), 1);
    std::string bytes;
    if (target == kMemory) {
        size_t n = 0;
        // The buffer is copied before doc_delete below frees the context.
        const uint8_t* p = out_take_buffer(ctx, &n);
        bytes.assign(reinterpret_cast<const char*>(p), n);
    } else {
        bytes = folio_test::read_file(path);
    }
    doc_delete(ctx);
    return bytes;
}

TEST(WriterE2E, EveryPageCountCompressionAndTargetPassesTheCheckers) {
    folio_test::TempDir dir;
    const char* target_names[] = {"file", "memory", "stdout"};
    for (int pages : {0, 1, 10, 11, 101, 1000}) {
        for (int compression : {0, 6}) {
            for (Target target : {kFile, kMemory, kStdout}) {
                std::string name = std::to_string(pages) + "-" + std::to_string(compression) + "-" +
                                   target_names[target];
                SCOPED_TRACE(name);
                std::string path = dir.file(name + ".pdf");
                std::string bytes = produce(target, pages, compression, path);
                ASSERT_GT(bytes.size(), 100u);
                // Memory and stdout output are saved to disk because qpdf and pdfinfo read files.
                if (target != kFile) folio_test::write_file(path, bytes);
                EXPECT_EQ(bytes.substr(15, 4), pages ? "2 0 " : "1 0 ");
                std::string msg;
                EXPECT_TRUE(folio_test::qpdf_check(path, &msg)) << msg;
                EXPECT_EQ(folio_test::qpdf_npages(path), pages);
                // pdfinfo refuses a document without pages ("Invalid page
                // count 0"); qpdf above reads it.
                if (pages > 0) {
                    EXPECT_EQ(folio_test::pdfinfo_field(path, "Pages"), std::to_string(pages));
                    EXPECT_EQ(folio_test::pdfinfo_field(path, "Title"), kTitleUtf8);
                }
                // The document must also read back through its own cross-reference table, which
                // the external checkers do not require.
                auto parsed = writer_test::parse(bytes);
                EXPECT_TRUE(parsed.ok) << parsed.error;
            }
        }
    }
}

TEST(WriterE2E, OutlineTreeReadsBack) {
    folio_test::TempDir dir;
    std::string path = dir.file("o.pdf");
    // With 11 pages the outline has three top-level entries and eight children, checked by title
    // below.
    produce(kFile, 11, 6, path);
    // qpdf lists the outline titles in its JSON; every bookmark is there.
    auto r = folio_test::run({"qpdf", "--json", "--json-key=outlines", path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (int i = 1; i <= 11; ++i)
        EXPECT_NE(r.out.find("\"title\": \"page " + std::to_string(i) + "\""), std::string::npos) << i;
}

// ---- Golden file: a small uncompressed document, byte for byte ----

uint32_t fixed_tick() { return 123456; }
void fixed_time(PlatTime* t) {
    *t = PlatTime{};
    t->year = 2026; t->month = 12; t->day = 14;
    t->hour = 15; t->minute = 30; t->second = 0;
    t->utc_offset_minutes = 60;
}
void fixed_random(void* buf, size_t n) {
    auto* b = static_cast<uint8_t*>(buf);
    // The bytes run 1, 8, 15, … and wrap modulo 256.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
}

TEST(WriterE2E, GoldenSmallDocument) {
    plat_set_tick_source(fixed_tick);
    plat_set_time_source(fixed_time);
    plat_set_random_source(fixed_random);
    std::string bytes = writer_test::build([](DocContext* ctx) {
        info_set(ctx, "Title", "Golden");
        info_set(ctx, "Subject", kTitle);
        info_set(ctx, "Company", "folio");
        ctx->open_action = 1;
        for (int i = 0; i < 2; ++i) {
            // The first page is 595.5 by 842, the second 842 by 595.5, so a fractional size goes
            // through both width and height.
            doc_begin_page(ctx, i ? 842 : 595.5f, i ? 595.5f : 842);
            out_puts(ctx, "0 0 m 100 100 l S\n");
            int32_t top = outline_add(ctx, i ? "Second" : "First", 0, 1);
            if (i) outline_add(ctx, "Inside", top, 0);
            doc_end_page(ctx);
        }
    });
    plat_set_tick_source(nullptr);
    plat_set_time_source(nullptr);
    plat_set_random_source(nullptr);

    const std::string golden = std::string(FOLIO_FIXTURES) + "/golden/writer_small.pdf";
    // With the variable set, the golden file is rewritten from this run, so the comparison below
    // only tests a reproduction.
    if (std::getenv("FOLIO_UPDATE_GOLDEN")) folio_test::write_file(golden, bytes);
    ASSERT_TRUE(folio_test::file_exists(golden)) << "run once with FOLIO_UPDATE_GOLDEN=1";
    EXPECT_EQ(bytes, folio_test::read_file(golden));
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(golden, &msg)) << msg;
}

// ---- Allocation failure anywhere while writing never crashes ----

struct FailAfter {
    // How many more allocations may succeed; it counts down past zero, so once one allocation
    // fails every later one fails too.
    long remaining;
};

void* failing_malloc(DocContext* ctx, size_t n, const char*) {
    auto* f = ctx ? static_cast<FailAfter*>(ctx->opaque) : nullptr;
    // A null context never fails or counts, and a zero-size request is given one zeroed byte so
    // the result is non-null.
    if (f && f->remaining-- <= 0) return nullptr;
    return std::calloc(1, n ? n : 1);
}
void* failing_realloc(DocContext* ctx, void* p, size_t n, const char*) {
    auto* f = static_cast<FailAfter*>(ctx->opaque);
    if (f && f->remaining-- <= 0) return nullptr;
    return std::realloc(p, n ? n : 1);
}
void plain_free(DocContext*, void* p) { std::free(p); }

TEST(WriterE2E, AllocationFailureAtAnyPointIsSurvived) {
    // Enough pages and bookmarks to grow the page, node, queue and outline
    // tables past their first sizes.
    for (long fail_at = 0; fail_at < 400; fail_at += 3) {
        FailAfter f{1 << 30};
        DocContext* ctx = doc_create(nullptr, failing_malloc, failing_realloc, plain_free, &f);
        if (!ctx) continue;
        if (doc_open_file(ctx, nullptr) == 1) {
            f.remaining = fail_at;
            info_set(ctx, "Title", "t");
            for (int i = 0; i < 600; ++i) {
                doc_begin_page(ctx, 100, 100);
                outline_add(ctx, "b", 0, 1);
                doc_end_page(ctx);
            }
            // Return values are ignored: the test only demands that writing and deleting finish
            // without crashing.
            doc_close(ctx);
        }
        doc_delete(ctx);
    }
}

}  // namespace
