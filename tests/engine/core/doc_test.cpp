// Document life cycle: creation with failing and counting allocators, the
// three kinds of output (memory, standard output, named file written under a
// temporary name), failed writes, closing with a page open, the error scope
// and the resource-name prefix.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "platform/platform.h"
#include "platform/unnamed_file.h"
#include "support/test_support.h"

namespace {

using folio_test::TempDir;

// Names of the entries of a folder.
std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// ---------------------------------------------------------------------------
// Allocators

struct Counter {
    long calls = 0;     // allocation requests, failed ones included
    long allocs = 0;    // blocks handed out
    long frees = 0;
    long fail_at = -1;  // the request with this number (from 0) fails
    long handler_kind = 0;
};

Counter* g_counter = nullptr;  // record allocations have no context yet

bool next_fails() { return g_counter->fail_at == g_counter->calls++; }

void* counting_malloc(DocContext*, size_t n, const char*) {
    if (next_fails()) return nullptr;
    g_counter->allocs++;
    return std::malloc(n ? n : 1);
}

void* counting_realloc(DocContext*, void* p, size_t n, const char*) {
    if (next_fails()) return nullptr;
    if (!p) g_counter->allocs++;
    return std::realloc(p, n ? n : 1);
}

void counting_free(DocContext*, void* p) {
    if (p) g_counter->frees++;
    std::free(p);
}

void note_error(DocContext* ctx, int kind, const char*) {
    static_cast<Counter*>(ctx->opaque)->handler_kind = kind;
}

TEST(DocAlloc, FailingRecordAllocationCallsHandler) {
    Counter c;
    c.fail_at = 0;
    g_counter = &c;
    DocContext* ctx = doc_create(note_error, counting_malloc, counting_realloc, counting_free, &c);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(c.handler_kind, DOC_ERR_MEMORY);
    EXPECT_EQ(c.frees, 0);
    g_counter = nullptr;
}

// Every allocation of a document, zlib's included, goes through the callbacks
// and is freed again.  The compressor is made once and kept between streams,
// so compressed pages take zlib's blocks on top of what plain pages take.
TEST(DocAlloc, CountingAllocatorSeesEveryBlock) {
    long plain_page_allocs = -1;
    for (int compression : {0, 6}) {
        Counter c;
        g_counter = &c;
        DocContext* ctx = doc_create(note_error, counting_malloc, counting_realloc, counting_free, &c);
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
        ctx->compression = compression;
        long before_pages = c.allocs;
        for (int i = 0; i < 12; ++i) {
            doc_begin_page(ctx, 300, 300);
            out_puts(ctx, "0 0 m 100 100 l S\n");
            doc_end_page(ctx);
        }
        if (compression) {
            // zlib's state, window, hash chains, hash heads and pending buffer.
            EXPECT_GE(c.allocs - before_pages, plain_page_allocs + 5) << "zlib state not counted";
        } else {
            plain_page_allocs = c.allocs - before_pages;
        }
        EXPECT_EQ(doc_close(ctx), 1);
        size_t n = 0;
        const uint8_t* bytes = out_take_buffer(ctx, &n);
        EXPECT_GT(n, 100u);
        EXPECT_EQ(std::memcmp(bytes, "%PDF-1.4 ", 9), 0);
        doc_delete(ctx);
        EXPECT_GT(c.allocs, 0);
        EXPECT_EQ(c.allocs, c.frees) << "compression " << compression;
        EXPECT_EQ(c.handler_kind, 0);
        g_counter = nullptr;
    }
}

// Whichever allocation of creating and opening a document fails, the calls
// return their failure values and everything allocated is freed.
TEST(DocAlloc, EachFailingAllocationOfOpenIsHandled) {
    Counter probe;
    g_counter = &probe;
    DocContext* ctx = doc_create(note_error, counting_malloc, counting_realloc, counting_free, &probe);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
    const long total = probe.calls;
    doc_delete(ctx);

    for (long k = 0; k < total; ++k) {
        Counter c;
        c.fail_at = k;
        g_counter = &c;
        ctx = doc_create(note_error, counting_malloc, counting_realloc, counting_free, &c);
        if (!ctx) {
            EXPECT_EQ(c.handler_kind, DOC_ERR_MEMORY) << "allocation " << k;
        } else {
            int r = doc_open_file(ctx, nullptr);
            EXPECT_TRUE(r == 1 || r == -1);
            if (r == -1) {
                EXPECT_EQ(doc_scope(ctx), DOC_SCOPE_OBJECT);
            }
            doc_delete(ctx);
        }
        EXPECT_EQ(c.allocs, c.frees) << "leak when allocation " << k << " fails";
    }
    g_counter = nullptr;
}

TEST(DocAlloc, CallerMallocWithoutFreeIsRefused) {
    Counter c;
    g_counter = &c;
    EXPECT_EQ(doc_create(nullptr, counting_malloc, counting_realloc, nullptr, &c), nullptr);
    EXPECT_EQ(doc_create(nullptr, counting_malloc, nullptr, counting_free, &c), nullptr);
    EXPECT_EQ(c.calls, 0);
    g_counter = nullptr;
}

TEST(DocAlloc, DefaultAllocatorZeroFills) {
    DocContext* ctx = doc_new();
    ASSERT_NE(ctx, nullptr);
    auto* p = static_cast<unsigned char*>(doc_malloc(ctx, 4096));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
    doc_free(ctx, p);
    doc_delete(ctx);
}

TEST(DocLife, DeleteIgnoresNullAndDeadRecords) {
    doc_delete(nullptr);
    DocContext fake;
    std::memset(&fake, 0, sizeof fake);
    doc_delete(&fake);
    EXPECT_EQ(doc_open_file(nullptr, "x.pdf"), -1);
    EXPECT_EQ(doc_close(nullptr), -1);
    EXPECT_EQ(doc_open_file(&fake, nullptr), -1);

    // Closing a document that was never opened, or twice, writes nothing.
    DocContext* ctx = doc_new();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(doc_close(ctx), -1);
    ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
    EXPECT_EQ(doc_close(ctx), 1);
    int64_t end = out_tell(ctx);
    EXPECT_EQ(doc_close(ctx), -1);
    EXPECT_EQ(out_tell(ctx), end);
    doc_delete(ctx);
}

// ---------------------------------------------------------------------------
// Output targets

void write_pages(DocContext* ctx, int pages) {
    for (int i = 0; i < pages; ++i) {
        doc_begin_page(ctx, 595, 842);
        out_puts(ctx, "0 0 m 100 100 l S\n");
        doc_end_page(ctx);
    }
}

TEST(DocOutput, MemoryKeepsTheWholeFile) {
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        DocContext* ctx = doc_new();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(doc_open_file(ctx, name), 1);
        EXPECT_EQ(ctx->file_name, nullptr);
        write_pages(ctx, 2);
        EXPECT_EQ(doc_close(ctx), 1);
        size_t n = 0;
        const uint8_t* p = out_take_buffer(ctx, &n);
        std::string pdf(reinterpret_cast<const char*>(p), n);
        EXPECT_EQ(pdf.compare(0, 9, "%PDF-1.4 "), 0);
        EXPECT_EQ(pdf.substr(pdf.size() - 7), "%%EOF\r\n");
        TempDir dir;
        folio_test::write_file(dir.file("m.pdf"), pdf);
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(dir.file("m.pdf"), &msg)) << msg;
        EXPECT_EQ(folio_test::qpdf_npages(dir.file("m.pdf")), 2);
        doc_delete(ctx);
    }
}

TEST(DocOutput, StandardOutput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        close(fds[1]);
        DocContext* ctx = doc_new_file("-");
        if (!ctx) _exit(2);
        write_pages(ctx, 3);
        int r = doc_close(ctx);
        doc_delete(ctx);
        _exit(r == 1 ? 0 : 3);
    }
    close(fds[1]);
    std::string pdf;
    char buf[4096];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0) pdf.append(buf, size_t(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    TempDir dir;
    folio_test::write_file(dir.file("s.pdf"), pdf);
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(dir.file("s.pdf"), &msg)) << msg;
    EXPECT_EQ(folio_test::qpdf_npages(dir.file("s.pdf")), 3);
}

// A file name is bytes up to its first zero byte, even when it begins with
// FE FF (the mark of a UTF-16 text): each name sits in a block of exactly its
// size, so reading on for a 00 00 unit would go past it.
TEST(DocOutput, NameBeginningWithFeFfIsCopiedUpToItsZeroByte) {
    TempDir dir;
    const std::string cwd = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const std::string names[] = {"\xfe\xff", "\xfe\xff" "a", "\xfe\xff\xff\xff" "b-pt\xff",
                                 "\xfe\xff" "ab.pdf", "\xfe\xff\x01"};
    std::set<std::string> want;
    for (const std::string& name : names) {
        char* exact = static_cast<char*>(std::malloc(name.size() + 1));
        ASSERT_NE(exact, nullptr);
        std::memcpy(exact, name.c_str(), name.size() + 1);
        DocContext* ctx = doc_new_file(exact);
        std::free(exact);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(std::string(ctx->file_name), name);
        write_pages(ctx, 1);
        EXPECT_EQ(doc_close(ctx), 1);
        doc_delete(ctx);
        want.insert(name);
    }
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_EQ(entries(dir.path()), want);
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(dir.file("\xfe\xff" "ab.pdf"), &msg)) << msg;
}

// While the document is being written the folder shows nothing of it where
// it takes unnamed files, else only the temporary; the name appears at the
// close, with the whole file.
TEST(DocOutput, NamedFileAppearsOnlyWhenComplete) {
    TempDir dir;
    const bool unnamed_possible = [&] {
        int fd = ::open(dir.path().c_str(), O_TMPFILE | O_RDWR, 0600);
        if (fd >= 0) ::close(fd);
        return fd >= 0;
    }();
    for (const bool force_named : {false, true}) {
        SCOPED_TRACE(force_named ? "named temporary" : "unnamed temporary");
        plat_unnamed_force_named(force_named ? 1 : 0);
        const std::string name = dir.file("out.pdf");
        DocContext* ctx = doc_new_file(name.c_str());
        ASSERT_NE(ctx, nullptr);
        write_pages(ctx, 11);
        out_flush(ctx);
        auto during = entries(dir.path());
        if (force_named || !unnamed_possible) {
            ASSERT_EQ(during.size(), 1u);
            EXPECT_EQ(during.begin()->rfind("out.pdf.tmp-", 0), 0u);
        } else {
            EXPECT_TRUE(during.empty());
        }
        EXPECT_EQ(doc_close(ctx), 1);
        doc_delete(ctx);
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"out.pdf"});
        auto perms = std::filesystem::status(name).permissions();
        EXPECT_NE(perms & std::filesystem::perms::owner_read, std::filesystem::perms::none);
        EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(name, &msg)) << msg;
        EXPECT_EQ(folio_test::qpdf_npages(name), 11);
        std::filesystem::remove(name);
    }
    plat_unnamed_force_named(0);
}

// A finished file has the mode fopen would give a new file (0666 less the
// umask), and colliding temporary names are retried rather than failing.
// Every name the folder takes can be written, up to its 255-byte limit,
// although NAME.tmp-XXXXXX would pass that limit: the temporary's name, taken
// at the open (named temporary) or at the close (unnamed one), is no longer
// than the limit, and a name past the limit fails at the open with
// ENAMETOOLONG, leaving nothing behind.
TEST(DocOutput, NamesUpToTheFolderLimitAreWrittenAndLongerOnesRefused) {
    TempDir dir;
    for (const bool force_named : {true, false}) {
        plat_unnamed_force_named(force_named ? 1 : 0);
        for (size_t length : {244u, 245u, 250u, 254u, 255u}) {
            SCOPED_TRACE(std::to_string(length) + (force_named ? " named" : " unnamed"));
            const std::string base = std::string(length - 4, char('a' + length % 26)) + ".pdf";
            DocContext* ctx = doc_new_file(dir.file(base).c_str());
            ASSERT_NE(ctx, nullptr) << std::strerror(errno);
            write_pages(ctx, 2);
            auto during = entries(dir.path());
            EXPECT_LE(during.size(), 1u);
            for (const std::string& n : during) {
                EXPECT_LE(n.size(), 255u);
                EXPECT_NE(n, base);
            }
            EXPECT_EQ(doc_close(ctx), 1);
            doc_delete(ctx);
            EXPECT_EQ(entries(dir.path()), std::set<std::string>{base});
            std::string msg;
            EXPECT_TRUE(folio_test::qpdf_check(dir.file(base), &msg)) << msg;
            EXPECT_EQ(folio_test::qpdf_npages(dir.file(base)), 2);
            std::filesystem::remove(dir.file(base));
        }
    }
    plat_unnamed_force_named(0);
    for (size_t length : {256u, 300u}) {
        errno = 0;
        EXPECT_EQ(doc_new_file(dir.file(std::string(length - 4, 'z') + ".pdf").c_str()), nullptr);
        EXPECT_EQ(errno, ENAMETOOLONG);
    }
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(DocOutput, FileModeFollowsTheUmaskAndTemporaryNamesAreRetried) {
    TempDir dir;
    const struct { mode_t mask; std::filesystem::perms want; } cases[] = {
        {022, std::filesystem::perms(0644)},
        {077, std::filesystem::perms(0600)},
        {002, std::filesystem::perms(0664)},
    };
    for (const bool force_named : {true, false}) {
        SCOPED_TRACE(force_named ? "named temporary" : "unnamed temporary");
        plat_unnamed_force_named(force_named ? 1 : 0);
        const std::string road = force_named ? "n" : "u";
        // A fixed random source makes every document try the same names first.
        plat_set_random_source([](void* buf, size_t n) { std::memset(buf, 7, n); });
        int i = 0;
        for (const auto& c : cases) {
            const mode_t old = umask(c.mask);
            const std::string name = dir.file(road + std::to_string(i++) + ".pdf");
            DocContext* first = doc_new_file(name.c_str());
            DocContext* second = doc_new_file((name + "x").c_str());
            ASSERT_NE(first, nullptr);
            ASSERT_NE(second, nullptr);
            write_pages(first, 1);
            write_pages(second, 1);
            EXPECT_EQ(doc_close(first), 1);
            EXPECT_EQ(doc_close(second), 1);
            doc_delete(first);
            doc_delete(second);
            umask(old);
            EXPECT_EQ(std::filesystem::status(name).permissions() & std::filesystem::perms::all, c.want);
        }
        // Two documents for the same name at once, and a file already under
        // the first temporary name tried: the temporaries take other names
        // and that file is left alone.
        const std::string same = dir.file(road + "same.pdf");
        folio_test::write_file(same + ".tmp-hhhhhh", "someone's");
        DocContext* a = doc_new_file(same.c_str());
        DocContext* b = doc_new_file(same.c_str());
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        write_pages(a, 1);
        write_pages(b, 2);
        EXPECT_EQ(doc_close(a), 1);
        EXPECT_EQ(doc_close(b), 1);
        doc_delete(a);
        doc_delete(b);
        plat_set_random_source(nullptr);
        EXPECT_EQ(folio_test::qpdf_npages(same), 2);
        EXPECT_EQ(folio_test::read_file(same + ".tmp-hhhhhh"), "someone's");
    }
    plat_unnamed_force_named(0);
}

TEST(DocOutput, ExistingFileIsReplacedOnlyOnSuccess) {
    TempDir dir;
    const std::string name = dir.file("keep.pdf");
    folio_test::write_file(name, "old contents");
    DocContext* ctx = doc_new_file(name.c_str());
    ASSERT_NE(ctx, nullptr);
    write_pages(ctx, 1);
    doc_delete(ctx);  // deleted without doc_close: abandoned
    EXPECT_EQ(folio_test::read_file(name), "old contents");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"keep.pdf"});
}

TEST(DocOutput, MissingFolderLeavesNothing) {
    TempDir dir;
    const std::string name = dir.file("no/such/folder/x.pdf");
    EXPECT_EQ(doc_new_file(name.c_str()), nullptr);
    EXPECT_EQ(doc_new_file_version(name.c_str(), 15), nullptr);
    EXPECT_TRUE(entries(dir.path()).empty());

    // A context whose open failed is back in object scope and can open again.
    DocContext* ctx = doc_new();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(doc_open_file(ctx, name.c_str()), -1);
    EXPECT_EQ(doc_scope(ctx), DOC_SCOPE_OBJECT);
    EXPECT_EQ(doc_open_file(ctx, dir.file("ok.pdf").c_str()), 1);
    EXPECT_EQ(doc_close(ctx), 1);
    doc_delete(ctx);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"ok.pdf"});
}

size_t short_file_write(DocContext* ctx, const void* b, size_t n) {
    size_t done = doc_file_write(ctx, b, n > 1 ? n / 2 : n);
    return done;
}

TEST(DocOutput, ShortWriteLeavesNoFile) {
    TempDir dir;
    const std::string name = dir.file("short.pdf");
    DocContext* ctx = doc_new_file(name.c_str());
    ASSERT_NE(ctx, nullptr);
    ctx->write = short_file_write;
    write_pages(ctx, 2);
    EXPECT_EQ(doc_close(ctx), -1);
    doc_delete(ctx);
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(DocOutput, VersionSetsHeader) {
    TempDir dir;
    const std::string name = dir.file("v.pdf");
    DocContext* ctx = doc_new_file_version(name.c_str(), 13);
    ASSERT_NE(ctx, nullptr);
    write_pages(ctx, 1);
    EXPECT_EQ(doc_close_delete(ctx), 1);
    EXPECT_EQ(folio_test::read_file(name).compare(0, 9, "%PDF-1.3 "), 0);
}

TEST(DocClose, OpenPageIsEndedFirst) {
    TempDir dir;
    const std::string name = dir.file("open.pdf");
    DocContext* ctx = doc_new_file(name.c_str());
    ASSERT_NE(ctx, nullptr);
    write_pages(ctx, 1);
    doc_begin_page(ctx, 200, 300);
    out_puts(ctx, "0 0 m 50 50 l S\n");
    EXPECT_EQ(doc_close(ctx), 1);
    EXPECT_EQ(doc_scope(ctx), DOC_SCOPE_OBJECT);
    doc_delete(ctx);
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(name, &msg)) << msg;
    EXPECT_EQ(folio_test::qpdf_npages(name), 2);
}

TEST(DocClose, ErrorScopeWritesNoEnd) {
    // In memory the bytes so far stay available, without xref or trailer.
    DocContext* ctx = doc_new();
    ASSERT_EQ(doc_open_file(ctx, nullptr), 1);
    write_pages(ctx, 1);
    doc_set_scope(ctx, DOC_SCOPE_ERROR);
    EXPECT_EQ(doc_close(ctx), -1);
    size_t n = 0;
    const uint8_t* p = out_take_buffer(ctx, &n);
    std::string pdf(reinterpret_cast<const char*>(p), n);
    EXPECT_EQ(pdf.find("xref"), std::string::npos);
    EXPECT_EQ(pdf.find("trailer"), std::string::npos);
    doc_delete(ctx);

    // A named file is not published.
    TempDir dir;
    ctx = doc_new_file(dir.file("err.pdf").c_str());
    ASSERT_NE(ctx, nullptr);
    write_pages(ctx, 1);
    doc_set_scope(ctx, DOC_SCOPE_ERROR);
    EXPECT_EQ(doc_close(ctx), -1);
    doc_delete(ctx);
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(DocClose, CloseDeleteKeepsSharedTemporaryFile) {
    TempDir dir;
    const std::string shared = dir.file("smtemp.pdf");
    folio_test::write_file(shared, "someone else's");
    const char* old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", dir.path().c_str(), 1);
    DocContext* ctx = doc_new_file(dir.file("o.pdf").c_str());
    ASSERT_NE(ctx, nullptr);
    write_pages(ctx, 1);
    EXPECT_EQ(doc_close_delete(ctx), 1);
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_EQ(folio_test::read_file(shared), "someone else's");
}

// ---------------------------------------------------------------------------
// Resource-name prefix

uint32_t g_tick = 0;
uint32_t fixed_tick() { return g_tick; }

std::string prefix_for(uint32_t tick) {
    g_tick = tick;
    DocContext* ctx = doc_new();
    doc_open_file(ctx, nullptr);
    std::string p = ctx->prefix_letters;
    doc_close(ctx);
    doc_delete(ctx);
    return p;
}

TEST(DocPrefix, FiveLettersThatFollowTheTickCount) {
    plat_set_tick_source(fixed_tick);
    std::set<std::string> seen;
    for (uint32_t tick : {0u, 1u, 1000u, 1016u, 123456789u, 4294967295u}) {
        std::string p = prefix_for(tick);
        ASSERT_EQ(p.size(), 5u);
        EXPECT_EQ(p.find_first_not_of("XVUTEQYONMLGIHJZFSDCBARKWP"), std::string::npos) << p;
        EXPECT_EQ(prefix_for(tick), p) << "same tick, same prefix";
        seen.insert(p);
    }
    EXPECT_EQ(seen.size(), 6u) << "different ticks give different prefixes";
    plat_set_tick_source(nullptr);
}

}  // namespace
