// The document class on hostile sources: encryption that damage hides,
// objects a few bytes from their recorded offsets, lost pages, object
// streams that inflate without end, special files and sources that change
// while pages are copied.  Every output is checked with qpdf and pdftotext.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/document/zorvo_document.h"
#include "support/stray_encryption.h"
#include "support/test_support.h"

using namespace folio_test;

namespace {

std::string hostile(const std::string& name) { return std::string(FOLIO_FIXTURES) + "/hostile/" + name; }
std::string document(const std::string& name) { return std::string(FOLIO_FIXTURES) + "/document/" + name; }

std::string replaced(std::string s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// Opens source with password, splits every page into dir; the texts of the
// outputs in page order (each output checked by qpdf).  -1 pages when the
// open fails, with the open result in *result.
std::vector<std::string> split_texts(const std::string& source, const char* password, const TempDir& dir,
                                     int* result) {
    std::vector<std::string> texts;
    ZorvoPdfDocument in(0);
    *result = in.OpenInput(source.c_str(), password, password, 0);
    if (*result != 1) return texts;
    for (int p = 1; p <= in.PageCount(); ++p) {
        const std::string path = dir.file("s" + std::to_string(p) + ".pdf");
        ZorvoPdfDocument out(0);
        if (out.CreateOutput(path.c_str()) != 1) break;
        EXPECT_EQ(out.AddPage(in.GetPage(p), -1, -1), 1) << source << " page " << p;
        out.Close();
        std::string msg;
        EXPECT_TRUE(qpdf_check(path, &msg)) << source << " page " << p << ": " << msg;
        texts.push_back(page_text(path, 1));
    }
    return texts;
}

// Opens source with password and merges all its pages into one output in
// dir; the texts of its pages (the output checked by qpdf).  Empty when the
// open fails.
std::vector<std::string> merge_texts(const std::string& source, const char* password, const TempDir& dir) {
    std::vector<std::string> texts;
    ZorvoPdfDocument in(0);
    if (in.OpenInput(source.c_str(), password, password, 0) != 1) return texts;
    const std::string path = dir.file("merged.pdf");
    ZorvoPdfDocument out(0);
    if (out.CreateOutput(path.c_str()) != 1) return texts;
    for (int p = 1; p <= in.PageCount(); ++p) EXPECT_EQ(out.AddPage(in.GetPage(p), -1, -1), 1) << source << " page " << p;
    out.Close();
    std::string msg;
    EXPECT_TRUE(qpdf_check(path, &msg)) << source << ": " << msg;
    for (int p = 1; p <= in.PageCount(); ++p) texts.push_back(page_text(path, p));
    return texts;
}

// Each text holds "Page k" for its place k (1, 2, ...).
void expect_page_texts(const std::vector<std::string>& texts, size_t pages) {
    ASSERT_EQ(texts.size(), pages);
    for (size_t k = 1; k <= pages; ++k) {
        EXPECT_NE(texts[k - 1].find("Page " + std::to_string(k)), std::string::npos) << "page " << k << ": " << texts[k - 1];
    }
}

}  // namespace

// An encrypted source whose encryption dictionary cannot be read where the
// table says (offsets one byte off), or whose trailer is cut, is decrypted
// with its password or refused: never read as if it were not encrypted.
TEST(DocumentHostile, EncryptionHiddenByDamageIsDecryptedOrRefused) {
    for (const char* file : {"rc4_xref_plus1.pdf", "aes_xref_plus1.pdf", "rc4_trailer_cut.pdf", "aes_trailer_cut.pdf"}) {
        SCOPED_TRACE(file);
        TempDir dir;
        int result = 0;
        std::vector<std::string> texts = split_texts(hostile(file), "user", dir, &result);
        ASSERT_EQ(result, 1);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find("Hello encrypted"), std::string::npos) << texts[0];
        for (const char* wrong : {"wrong", ""}) {
            ZorvoPdfDocument in(0);
            EXPECT_EQ(in.OpenInput(hostile(file).c_str(), wrong, wrong, 0), -2) << wrong;
        }
        ZorvoPdfDocument none(0);
        EXPECT_EQ(none.OpenInput(hostile(file).c_str(), nullptr, nullptr, 0), -2);
    }
}

// Encryption the trailer names in a form that does not read (a number, an
// array, a missing object): the encryption dictionary the file holds is
// used, so the right password decrypts and any other is refused.  When no
// readable encryption dictionary is left, or the trailer that names it is
// cut (AES-256 here, which is not decrypted), every password is refused.
TEST(DocumentHostile, EncryptionNamedUnreadablyIsDecryptedOrRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        bool opens;  // with the right password
    };
    const std::string rc4 = read_file(document("shared_rc4.pdf"));
    const std::string aes256 = read_file(document("second_aes256.pdf"));
    const std::string aes256_cut = aes256.substr(0, aes256.rfind("/Encrypt"));
    const std::vector<Case> cases = {
        {"/Encrypt as a number", replaced(rc4, "/Encrypt 21 0 R", "/Encrypt 21"), true},
        {"/Encrypt as an array", replaced(rc4, "/Encrypt 21 0 R", "/Encrypt [21 0 R]"), true},
        {"/Encrypt naming no object", replaced(rc4, "/Encrypt 21 0 R", "/Encrypt 99 0 R"), true},
        {"encryption dictionary destroyed", replaced(rc4, "\n21 0 obj", "\n21 0 xbj"), false},
        {"AES-256 with its trailer cut before /Encrypt", aes256_cut, false},
    };
    TempDir clean_dir;
    int clean_result = 0;
    const std::vector<std::string> clean = split_texts(document("shared_rc4.pdf"), "userpw", clean_dir, &clean_result);
    ASSERT_EQ(clean_result, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("enc.pdf");
        write_file(path, c.bytes);
        int result = 0;
        std::vector<std::string> texts = split_texts(path, "userpw", dir, &result);
        if (c.opens) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(texts, clean);
        } else {
            EXPECT_LT(result, 0);
        }
        for (const char* pw : {"wrong", static_cast<const char*>(nullptr)}) {
            ZorvoPdfDocument in(0);
            EXPECT_LT(in.OpenInput(path.c_str(), pw, pw, 0), 0) << (pw ? pw : "(none)");
        }
    }
}

// A clear source that holds an encryption dictionary no trailer names (left
// from an earlier encryption, with an empty user password and the file's
// /ID, so its password test succeeds) is split and merged with every page's
// text, whether its table reads or is rebuilt (a wrong "startxref", a page
// row that misses its object), wherever the dictionary stands, with a
// table or a cross-reference stream.  Written after "%%EOF", in no section,
// it reads as a newer revision cut off among its objects: the open fails.
TEST(DocumentHostile, AnEncryptionDictionaryNoTrailerNamesLeavesAClearSourceClear) {
    using stray_encryption::File;
    struct Layout {
        const char* what;
        File file;
        bool opens = true;
    };
    File bad_start, row_misses, after, after_misses, stream_bad_start, stream_row_misses;
    bad_start.bad_startxref = after.bad_startxref = stream_bad_start.bad_startxref = true;
    row_misses.page_row_misses = after_misses.page_row_misses = stream_row_misses.page_row_misses = true;
    after.after_end = after_misses.after_end = true;
    stream_bad_start.xref_stream = stream_row_misses.xref_stream = true;
    const std::vector<Layout> layouts = {
        {"table reads", File{}},
        {"wrong startxref", bad_start},
        {"page row misses", row_misses},
        {"after the end, wrong startxref", after, false},
        {"after the end, page row misses", after_misses, false},
        {"stream table, wrong startxref", stream_bad_start},
        {"stream table, page row misses", stream_row_misses},
    };
    for (const auto& [name, dict] : {std::pair<const char*, std::string>{"RC4", stray_encryption::kRc4},
                                     {"AES", stray_encryption::kAes}}) {
        for (Layout layout : layouts) {
            SCOPED_TRACE(std::string(name) + ", " + layout.what);
            layout.file.dict = dict;
            TempDir dir;
            const std::string path = dir.file("stray.pdf");
            write_file(path, layout.file.write());
            int result = 0;
            const std::vector<std::string> split = split_texts(path, nullptr, dir, &result);
            if (!layout.opens) {
                EXPECT_EQ(result, -1);
                continue;
            }
            ASSERT_EQ(result, 1);
            expect_page_texts(split, 2);
            expect_page_texts(merge_texts(path, nullptr, dir), 2);
        }
    }
}

// A truly encrypted source whose trailers are all cut or lost keeps its
// encryption: the encryption dictionary it holds decrypts it with the
// password, and without the password it is refused, never read as clear.
// So does a trailer whose /Encrypt key lost its value.
TEST(DocumentHostile, EncryptionWhoseTrailerIsCutOrLostIsDecryptedOrRefused) {
    struct Case {
        const char* what;
        std::string (*damage)(const std::string& bytes);
        bool opens;  // with the right password
    };
    const std::vector<Case> cases = {
        {"trailer cut before /Encrypt", [](const std::string& b) { return b.substr(0, b.rfind("/Encrypt")); }, true},
        {"/Encrypt without its value, wrong startxref",
         [](const std::string& b) {
             const size_t at = b.rfind("/Encrypt");
             std::string out = b.substr(0, at) + "/Encrypt >>\nstartxref\n9\n%%EOF\n";
             return out;
         },
         true},
        {"no trailer left",
         [](const std::string& b) { return b.substr(0, b.rfind("trailer")) + "startxref\n9\n%%EOF\n"; }, false},
    };
    TempDir dir;
    stray_encryption::File plain;
    plain.dict = stray_encryption::kRc4;
    const std::string clear = dir.file("clear.pdf");
    write_file(clear, plain.write());
    for (const char* aes : {"n", "y"}) {
        const std::string enc = dir.file(std::string("enc_") + aes + ".pdf");
        RunResult made = run({"qpdf", "--allow-weak-crypto", "--object-streams=disable", "--encrypt", "user", "owner",
                              "128", std::string("--use-aes=") + aes, "--", clear, enc});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        const std::string bytes = read_file(enc);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (aes[0] == 'y' ? ", AES" : ", RC4"));
            TempDir out;
            const std::string path = out.file("damaged.pdf");
            write_file(path, c.damage(bytes));
            int result = 0;
            const std::vector<std::string> split = split_texts(path, "user", out, &result);
            if (c.opens) {
                ASSERT_EQ(result, 1);
                expect_page_texts(split, 2);
                expect_page_texts(merge_texts(path, "user", out), 2);
            } else {
                EXPECT_EQ(result, -1);
            }
            for (const char* pw : {"wrong", static_cast<const char*>(nullptr)}) {
                ZorvoPdfDocument in(0);
                EXPECT_LT(in.OpenInput(path.c_str(), pw, pw, 0), 0) << (pw ? pw : "(none)");
            }
        }
    }
}

// Pages: an object two bytes from its recorded offset is found by its
// header; a page whose dictionary does not close fails the open rather than
// leave the page out; a tree deeper than 256 levels is read.
TEST(DocumentHostile, PagesAreReadWholeOrTheOpenFails) {
    struct Case {
        const char* file;
        int result;
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {"page_offset_off_by_2.pdf", 1, {"Page one", "Page two"}},
        {"page_dict_one_byte.pdf", -1, {}},
        {"pagetree_257_levels.pdf", 1, {"Hello"}},
        {"objstm_bomb_1g.pdf", 1, {"Hello"}},  // inflates to 1 GB: read no further than needed
        {"objstm_bomb_4g.pdf", 1, {"Hello"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        int result = 0;
        std::vector<std::string> texts = split_texts(hostile(c.file), nullptr, dir, &result);
        ASSERT_EQ(result, c.result);
        ASSERT_EQ(texts.size(), c.texts.size());
        for (size_t i = 0; i < texts.size(); ++i) EXPECT_NE(texts[i].find(c.texts[i]), std::string::npos) << texts[i];
    }
}

// A FIFO (which would block an open for ever) and a device (which never
// ends) are refused at once.
TEST(DocumentHostile, OnlyRegularFilesAreOpened) {
    TempDir dir;
    const std::string fifo = dir.file("fifo.pdf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), dir.path()}) {
        ZorvoPdfDocument in(0);
        EXPECT_EQ(in.OpenInput(path.c_str(), nullptr, nullptr, 0), -1) << path;
        EXPECT_EQ(in.LastDiagnostic(), "not a regular file") << path;
    }
}

// A source changed after it was opened (appended to, cut, or replaced under
// its name): pages copied after the change are refused with the reason.
TEST(DocumentHostile, PagesOfASourceChangedWhileItIsReadAreRefused) {
    struct Case {
        const char* what;
        void (*change)(const std::string& path, const std::string& bytes);
    };
    const std::vector<Case> cases = {
        {"appended to", [](const std::string& p, const std::string& b) { write_file(p, b + "\n% more\n"); }},
        {"cut", [](const std::string& p, const std::string& b) { write_file(p, b.substr(0, b.size() / 2)); }},
        {"replaced by a copy",
         [](const std::string& p, const std::string& b) {
             write_file(p + ".new", b);
             ASSERT_EQ(std::rename((p + ".new").c_str(), p.c_str()), 0);
         }},
        // Same bytes, same length, same inode, the modification time put
        // back: only the status-change time tells (written again until the
        // clock has moved past the time of the open).
        {"rewritten in place with its modification time put back",
         [](const std::string& p, const std::string& b) {
             struct stat before {};
             ASSERT_EQ(::stat(p.c_str(), &before), 0);
             struct stat now = before;
             for (int i = 0; i < 1000 && now.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                             now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
                  ++i) {
                 ::usleep(1000);
                 int fd = ::open(p.c_str(), O_WRONLY);
                 ASSERT_GE(fd, 0);
                 ASSERT_EQ(::pwrite(fd, b.data(), b.size(), 0), static_cast<ssize_t>(b.size()));
                 ::close(fd);
                 const struct timespec times[2] = {before.st_atim, before.st_mtim};
                 ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
                 ASSERT_EQ(::stat(p.c_str(), &now), 0);
             }
             EXPECT_EQ(now.st_size, before.st_size);
             EXPECT_EQ(now.st_ino, before.st_ino);
             EXPECT_EQ(now.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
         }},
    };
    const std::string bytes = read_file(document("shared.pdf"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("source.pdf");
        write_file(path, bytes);
        ZorvoPdfDocument in(0);
        ASSERT_EQ(in.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
        ASSERT_GE(in.PageCount(), 2);
        ZorvoPdfDocument out(0);
        ASSERT_EQ(out.CreateOutput(dir.file("out.pdf").c_str()), 1);
        EXPECT_EQ(out.AddPage(in.GetPage(1), -1, -1), 1);
        c.change(path, bytes);
        EXPECT_EQ(out.AddPage(in.GetPage(2), -1, -1), 0);
        EXPECT_EQ(out.LastDiagnostic(), "the source changed while it was read");
    }
}
