// Merge sources read in pieces: stream data whose /Length is confirmed goes
// from the source file to the output file without being read, everything
// else is copied as from a source held whole in memory.  Also what happens
// when the source shrinks under the merge or the output cannot be written.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/reader/copy.h"
#include "engine/reader/driver.h"
#include "engine/reader/job.h"
#include "engine/reader/reader.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace folio_test;

namespace {

void fixed_time(PlatTime* t) { *t = PlatTime{2026, 3, 4, 9, 5, 7, 0, 3, 60}; }

struct ClockGuard {
    ClockGuard() { plat_set_time_source(&fixed_time); }
    ~ClockGuard() { plat_set_time_source(nullptr); }
};

// A one-page PDF whose page shows image 6; the image object's text from its
// dictionary through "endobj" is `image` (object 7 holds `seven`).  Pieces
// 16 KB large are filled as asked, so the objects before the image are
// padded past a piece.
std::string image_pdf(const std::string& image, const std::string& seven = "0") {
    std::string data = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::map<int, size_t> off;
    auto add = [&](int n, const std::string& body) {
        off[n] = data.size();
        data += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
           "/Resources << /XObject << /Im1 6 0 R >> >> >>");
    add(4, "<< /Length 33 >>\nstream\nq 100 0 0 100 50 50 cm /Im1 Do Q\nendstream");
    add(5, "(" + std::string(20000, 'p') + ")");
    off[6] = data.size();
    data += "6 0 obj\n" + image;
    add(7, seven);
    const size_t xref = data.size();
    data += "xref\n0 8\n0000000000 65535 f \n";
    for (int n = 1; n <= 7; ++n) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off[n]);
        data += line;
    }
    data += "trailer\n<< /Size 8 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return data;
}

const char* kImageDict = "/Type /XObject /Subtype /Image /Width 128 /Height 128 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8";

// Copies every page of the source into a new file, the source opened whole
// in memory or in pieces.  The output's bytes, or "" on failure; *present
// (when given) receives the source's table of filled pieces.
std::string copy_all(const std::string& in, const std::string& out, bool pieces,
                     std::vector<uint8_t>* present = nullptr) {
    int result = 0;
    DocContext* src = pieces ? reader_new_source_piecewise(in.c_str(), nullptr, &result)
                             : reader_new_source(in.c_str(), nullptr, 0, &result);
    if (!src) return "";
    DocContext* dst = doc_new_file(out.c_str());
    PageCopy pc;
    bool ok = dst && page_copy_begin(&pc, src) && page_copy_output(&pc, dst, 1, 1);
    for (int p = 1; ok && p <= src->rd.page_count; ++p) ok = page_copy_page(&pc, p) > 0;
    page_copy_end(&pc);
    if (present && src->rd.piece_present) {
        const int64_t count = (src->rd.file_size + READER_PIECE_BYTES - 1) / READER_PIECE_BYTES;
        present->assign(src->rd.piece_present, src->rd.piece_present + count);
    }
    ok = ok && reader_source_changed(src) == 0;
    doc_close_delete(src);
    ok = dst && doc_close_delete(dst) == 1 && ok;
    return ok ? read_file(out) : "";
}

std::string without_id(const std::string& pdf) {
    return std::regex_replace(pdf, std::regex(R"(/ID\s*\[[^\]]*\])"), "/ID []");
}

}  // namespace

// Every shape of stream: copied as from memory, byte for byte; the data of
// a large stream whose /Length leads to its "endstream" is never read.
TEST(PieceCopy, StreamsOfEveryShapeAreCopiedAsFromMemory) {
    ClockGuard clock;
    const std::string data = noise(49152, 7);  // 128 x 128 RGB
    const std::string len = std::to_string(data.size());
    const std::string d = std::string("<< ") + kImageDict;
    struct Case {
        const char* name;
        std::string image;      // object 6 from its dictionary on
        std::string seven;      // object 7
        bool sent;              // its data goes from file to file, unread
        bool clean;             // qpdf --check accepts the output (a /Length the copy mends included)
    } cases[] = {
        {"direct length", d + " /Length " + len + " >>\nstream\n" + data + "\nendstream\nendobj\n", "0", true, true},
        {"CR LF after the keyword", d + " /Length " + len + " >>\nstream\r\n" + data + "\r\nendstream\nendobj\n", "0",
         true, true},
        {"indirect length", d + " /Length 7 0 R >>\nstream\n" + data + "\nendstream\nendobj\n", len, true, true},
        {"blanks before endstream", d + " /Length " + len + " >>\nstream\n" + data + "  \n\n endstream endobj\n", "0",
         true, true},
        {"no endobj", d + " /Length " + len + " >>\nstream\n" + data + "\nendstream\n", "0", true, true},
        {"length too short", d + " /Length 40000 >>\nstream\n" + data + "\nendstream\nendobj\n", "0", false, true},
        {"length past the end of the file", d + " /Length 900000 >>\nstream\n" + data + "\nendstream\nendobj\n", "0",
         false, true},
        {"no length", d + " >>\nstream\n" + data + "\nendstream\nendobj\n", "0", false, true},
        {"indirect length that is no number", d + " /Length 7 0 R >>\nstream\n" + data + "\nendstream\nendobj\n",
         "(x)", false, true},
        {"small stream", d + " /Length 20000 >>\nstream\n" + data.substr(0, 20000) + "\nendstream\nendobj\n", "0",
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir.file("in.pdf");
        write_file(in, image_pdf(c.image, c.seven));
        std::vector<uint8_t> present;
        const std::string whole = copy_all(in, dir.file("whole.pdf"), false);
        const std::string pieces = copy_all(in, dir.file("pieces.pdf"), true, &present);
        ASSERT_FALSE(whole.empty());
        ASSERT_FALSE(pieces.empty());
        EXPECT_TRUE(without_id(pieces) == without_id(whole));
        EXPECT_NE(pieces.find(data.substr(0, 20000)), std::string::npos);
        // A piece in the middle of the data was read or not.
        const size_t from = read_file(in).find(data.substr(0, 20000));
        ASSERT_NE(from, std::string::npos);
        const size_t at = from + (c.sent ? data.size() / 2 : 10000);
        ASSERT_LT(at / READER_PIECE_BYTES, present.size());
        EXPECT_EQ(present[at / READER_PIECE_BYTES] == 0, c.sent);
        if (c.clean) {
            std::string message;
            EXPECT_TRUE(qpdf_check(dir.file("pieces.pdf"), &message)) << message;
            EXPECT_NE(pieces.find(data), std::string::npos);
        }
    }
}

// The copier's object fetch reads the same text from a source read in
// pieces as from one held in memory, wherever the object lies.
TEST(PieceCopy, FetchedObjectsAreTheSameAsFromMemory) {
    TempDir dir;
    const std::string data = noise(49152, 9);
    const std::string in = dir.file("in.pdf");
    write_file(in, image_pdf(std::string("<< ") + kImageDict + " /Length 7 0 R >>\nstream\n" + data +
                             "\nendstream\nendobj\n", std::to_string(data.size())));
    int result = 0;
    DocContext* whole = reader_new_source(in.c_str(), nullptr, 0, &result);
    DocContext* pieces = reader_new_source_piecewise(in.c_str(), nullptr, &result);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(pieces, nullptr);
    EXPECT_EQ(pieces->rd.image, nullptr);
    JobCopyBuffer a, b;
    ASSERT_EQ(job_copy_buffer_init(whole, &a), 1);
    ASSERT_EQ(job_copy_buffer_init(pieces, &b), 1);
    for (int32_t number = 1; number <= 7; ++number) {
        SCOPED_TRACE(number);
        ASSERT_EQ(job_fetch_source_object_window(whole, &a, number), 1);
        ASSERT_EQ(job_fetch_source_object_window(pieces, &b, number), 1);
        EXPECT_EQ(std::string(b.text, b.length), std::string(a.text, a.length));
        EXPECT_EQ(job_window_holds_object(pieces, number), job_window_holds_object(whole, number));
    }
    job_copy_buffer_free(&a);
    job_copy_buffer_free(&b);
    doc_close_delete(whole);
    doc_close_delete(pieces);
}

// Stream data that holds "endstream", a reference and "endobj" is copied
// whole by its confirmed length: nothing in it is renumbered or cut.
TEST(PieceCopy, DataThatHoldsKeywordsIsCopiedWhole) {
    ClockGuard clock;
    TempDir dir;
    const std::string data = noise(20000, 3) + "\nendstream\n3 0 R endobj 2 0 obj\n" + noise(29152, 4);
    const std::string image = std::string("<< ") + kImageDict + " /Length " + std::to_string(data.size()) +
                              " >>\nstream\n" + data + "\nendstream\nendobj\n";
    const std::string in = dir.file("in.pdf");
    write_file(in, image_pdf(image));
    const std::string out = dir.file("m.pdf");
    const int h = merge_create_document(out.c_str());
    ASSERT_GT(h, 0);
    ASSERT_EQ(job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, in.c_str(), nullptr), 1);
    ASSERT_EQ(job_run_report(h, nullptr), 1);
    const std::string merged = read_file(out);
    EXPECT_NE(merged.find(data), std::string::npos);
    std::string message;
    EXPECT_TRUE(qpdf_check(out, &message)) << message;
    EXPECT_EQ(render_page_ppm(out, 1), render_page_ppm(in, 1));
}

namespace {

// A source of `pages` pages, each with its own image of 48 KB, written
// after all the small objects so that a page's image is read (or sent)
// only when the page is copied.
std::string many_images_pdf(int pages) {
    std::string data = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> off(static_cast<size_t>(3 + 3 * pages), 0);
    auto add = [&](int n, const std::string& body) {
        off[static_cast<size_t>(n)] = data.size();
        data += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    std::string kids;
    for (int p = 0; p < pages; ++p) kids += std::to_string(3 + 3 * p) + " 0 R ";
    add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int p = 0; p < pages; ++p) {
        const int page = 3 + 3 * p;
        add(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + std::to_string(page + 1) +
                      " 0 R /Resources << /XObject << /Im1 " + std::to_string(page + 2) + " 0 R >> >> >>");
        add(page + 1, "<< /Length 33 >>\nstream\nq 100 0 0 100 50 50 cm /Im1 Do Q\nendstream");
    }
    for (int p = 0; p < pages; ++p) {
        const std::string pixels = noise(49152, static_cast<uint32_t>(p + 1));
        add(3 + 3 * p + 2, std::string("<< ") + kImageDict + " /Length 49152 >>\nstream\n" + pixels + "\nendstream");
    }
    const size_t xref = data.size();
    data += "xref\n0 " + std::to_string(off.size()) + "\n0000000000 65535 f \n";
    for (size_t n = 1; n < off.size(); ++n) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off[n]);
        data += line;
    }
    data += "trailer\n<< /Size " + std::to_string(off.size()) + " /Root 1 0 R >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    return data;
}

struct Failure {
    std::string path;
    int code = 0;
    std::string detail;
};

struct Failures {
    std::vector<Failure> items;
    JobRunReport report() {
        JobRunReport r;
        r.user = this;
        r.on_failure = [](void* user, const char* path, int code) {
            static_cast<Failures*>(user)->items.push_back({path, code, ""});
        };
        r.on_failure_detail = [](void* user, const char*, int, const char* detail) {
            auto& items = static_cast<Failures*>(user)->items;
            if (!items.empty()) items.back().detail = detail ? detail : "";
        };
        return r;
    }
};

}  // namespace

// A source cut short while its pages are copied: no crash, the input is
// reported, and the merged file stays well formed (what could not be read
// is written as zeros or null objects, never as bytes of another file).
TEST(PieceCopy, SourceShortenedDuringTheMergeIsReported) {
    const int kPages = 30;
    struct Case {
        const char* name;
        double keep;    // part of the file left
    } cases[] = {
        {"cut in the images", 0.6},
        {"cut to its first bytes", 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir.file("in.pdf");
        const std::string bytes = many_images_pdf(kPages);
        write_file(in, bytes);
        const std::string out = dir.file("m.pdf");
        const int h = merge_create_document(out.c_str());
        ASSERT_GT(h, 0);
        ASSERT_EQ(job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, in.c_str(), nullptr), 1);
        struct Cut {
            std::string path;
            off_t size;
            bool done;
        } cut{in, static_cast<off_t>(static_cast<double>(bytes.size()) * c.keep), false};
        JobProgressFn progress = [](intptr_t user, int a, int, const char*, const char*) {
            auto* k = reinterpret_cast<Cut*>(user);
            if (a == -2 && !k->done) {  // a page was copied: shorten the file under the merge
                k->done = true;
                ASSERT_EQ(::truncate(k->path.c_str(), k->size), 0);
            }
        };
        ASSERT_EQ(job_set_option(h, JOB_OPT_PROGRESS, reinterpret_cast<intptr_t>(progress),
                                 reinterpret_cast<intptr_t>(&cut), nullptr, nullptr), 1);
        Failures f;
        JobRunReport report = f.report();
        job_run_report(h, &report);
        ASSERT_TRUE(cut.done);
        ASSERT_EQ(f.items.size(), 1u);
        EXPECT_EQ(f.items[0].path, in);
        EXPECT_EQ(f.items[0].code, JOB_OPEN_FAILED);
        EXPECT_EQ(f.items[0].detail, "the source changed while it was read");
        if (file_exists(out)) {
            std::string message;
            EXPECT_TRUE(qpdf_check(out, &message)) << message;
            EXPECT_EQ(qpdf_npages(out), kPages);
        }
    }
}

namespace {

// Runs fn in a child process; its exit code, or 100 + the signal that ended it.
template <class Fn>
int in_child(Fn fn) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Merges `in` into `out` and reports through the exit code: 1 success,
// 2 the output's write failure reported, 3 anything else.
int merge_code(const std::string& in, const std::string& out) {
    const int h = merge_create_document(out.c_str());
    if (h <= 0) return 3;
    job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, in.c_str(), nullptr);
    Failures f;
    JobRunReport report = f.report();
    const int r = job_run_report(h, &report);
    if (r == 1 && f.items.empty()) return 1;
    if (f.items.size() == 1 && f.items[0].path == out && f.items[0].code == JOB_WRITE_FAILED) return 2;
    return 3;
}

}  // namespace

// An output that cannot be written whole (the file-size limit inside the
// sent data, a full file system on another device, where the kernel copy
// is refused and the data is read and written) is a reported failure,
// never a success, and leaves no file behind.
TEST(PieceCopy, OutputThatCannotBeWrittenIsReported) {
    TempDir dir;
    const std::string in = dir.file("in.pdf");
    const std::string bytes = many_images_pdf(20);
    write_file(in, bytes);
    const long long size = static_cast<long long>(bytes.size());
    struct Case {
        const char* name;
        bool tmpfs;
        long long room;   // file-size limit, or size of the file system
    } cases[] = {
        {"file-size limit", false, size / 2},
        {"full file system", true, size / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mnt = dir.file(std::string("mnt-") + (c.tmpfs ? "t" : "r"));
        ::mkdir(mnt.c_str(), 0755);
        const std::string out = mnt + "/m.pdf";
        const int code = in_child([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            if (c.tmpfs) {
                if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                    return 50;
                const std::string opts = "size=" + std::to_string(c.room);
                if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, opts.c_str()) != 0) return 50;
            } else {
                struct rlimit lim {static_cast<rlim_t>(c.room), static_cast<rlim_t>(c.room)};
                if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 50;
            }
            const int r = merge_code(in, out);
            const bool left = file_exists(out) || !folder_names(mnt).empty();
            return left ? 4 : r;
        });
        if (code == 50) GTEST_SKIP() << "no tmpfs can be mounted here";
        EXPECT_EQ(code, 2) << "1 success, 3 another report, 4 a file left, 100 + n signal n";
    }
    // With room the same merge succeeds.
    EXPECT_EQ(in_child([&] { return merge_code(in, dir.file("ok.pdf")); }), 1);
    std::string message;
    EXPECT_TRUE(qpdf_check(dir.file("ok.pdf"), &message)) << message;
}
