// Outputs that take over a source's encryption (SetOption key 177): splits
// and merges of RC4 sources made by qpdf open with the source's passwords in
// qpdf, poppler and mutool and show the source's pages; encryptions that
// cannot be written, and calls after a page was added, leave a clear output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/source_bound.h"
#include "engine/document/zorvo_document.h"
#include "support/test_support.h"

using namespace folio_test;

namespace {

constexpr int kCopyEncryption = 177;
constexpr char kUser[] = "usr-177";
constexpr char kOwner[] = "own-177";

std::string fixture(const std::string& name) { return std::string(FOLIO_FIXTURES) + "/document/" + name; }

// `source` encrypted by qpdf with the given arguments after the key length
// ("40", or "128" with --use-aes=...); empty when qpdf fails.
std::string qpdf_encrypt(const std::string& source, const std::string& target, const std::vector<std::string>& how,
                         const std::string& user = kUser, const std::string& owner = kOwner,
                         const std::vector<std::string>& write_options = {}) {
    std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", "--encrypt", user, owner};
    argv.insert(argv.end(), how.begin(), how.end());
    argv.push_back("--");
    argv.insert(argv.end(), write_options.begin(), write_options.end());
    argv.push_back(source);
    argv.push_back(target);
    RunResult r = run(argv);
    return r.exit_code == 0 ? target : std::string();
}

std::vector<std::string> source_texts(const std::string& path, const std::string& password) {
    std::vector<std::string> texts;
    int n = qpdf_npages(path, password);
    for (int p = 1; p <= n; ++p) texts.push_back(page_text(path, p, password));
    return texts;
}

std::string pdfinfo_with(const std::string& path, const std::string& option, const std::string& password,
                         const std::string& field) {
    RunResult r = run({"pdfinfo", option, password, path});
    size_t at = r.out.find(field + ":");
    if (r.exit_code != 0 || at == std::string::npos) return "(pdfinfo failed: " + r.err + ")";
    size_t from = r.out.find_first_not_of(' ', at + field.size() + 1);
    return r.out.substr(from, r.out.find('\n', from) - from);
}

// What an output sealed with the source's passwords must show: `texts` are
// its pages' texts, `revision` the /R of the source, `title` its Title.
void expect_sealed(const std::string& path, const std::vector<std::string>& texts, int revision,
                   const std::string& title, const std::string& user = kUser, const std::string& owner = kOwner) {
    SCOPED_TRACE(path);
    std::string why;
    EXPECT_TRUE(qpdf_check(path, &why, user)) << why;
    EXPECT_TRUE(qpdf_check(path, &why, owner)) << why;
    RunResult wrong = run({"qpdf", "--password=not-it", "--check", path});
    EXPECT_NE(wrong.exit_code, 0) << wrong.out;
    EXPECT_NE(wrong.err.find("invalid password"), std::string::npos) << wrong.err;
    RunResult shown = run({"qpdf", "--password=" + user, "--show-encryption", path});
    EXPECT_NE(shown.out.find("R = " + std::to_string(revision)), std::string::npos) << shown.out;

    // Nothing of the pages or the information in clear.
    std::string raw = read_file(path);
    for (const char* plain : {"Page two", "Page four", "Second A", "Second B", "Folio Tests"})
        EXPECT_EQ(raw.find(plain), std::string::npos) << plain;

    // Decrypted by qpdf, the pages read as the source's.
    std::string clear = path + ".clear.pdf";
    RunResult dec = run({"qpdf", "--password=" + owner, "--decrypt", path, clear});
    ASSERT_EQ(dec.exit_code, 0) << dec.err;
    EXPECT_TRUE(qpdf_check(clear, &why)) << why;
    ASSERT_EQ(qpdf_npages(clear), static_cast<int>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(page_text(clear, static_cast<int>(i) + 1), texts[i]) << "page " << i + 1;
        EXPECT_EQ(page_text(path, static_cast<int>(i) + 1, user), texts[i]) << "page " << i + 1;
    }

    // poppler with either password, mutool with the user password.
    EXPECT_EQ(pdfinfo_with(path, "-upw", user, "Pages"), std::to_string(texts.size()));
    EXPECT_EQ(pdfinfo_with(path, "-opw", owner, "Pages"), std::to_string(texts.size()));
    if (!title.empty()) {
        EXPECT_EQ(pdfinfo_with(path, "-upw", user, "Title"), title);
    }
    RunResult mu = run({"mutool", "draw", "-p", user, "-F", "txt", "-o", "-", path});
    EXPECT_EQ(mu.exit_code, 0) << mu.err;
    EXPECT_EQ(mu.err.find("error"), std::string::npos) << mu.err;
    for (const std::string& t : texts) {
        std::string first_line = t.substr(0, t.find('\n'));
        if (!first_line.empty()) {
            EXPECT_NE(mu.out.find(first_line), std::string::npos) << first_line;
        }
    }
}

// A clear output: checked without a password, pages as given.
void expect_clear(const std::string& path, const std::vector<std::string>& texts) {
    SCOPED_TRACE(path);
    std::string why;
    EXPECT_TRUE(qpdf_check(path, &why)) << why;
    RunResult shown = run({"qpdf", "--show-encryption", path});
    EXPECT_NE(shown.out.find("File is not encrypted"), std::string::npos) << shown.out;
    ASSERT_EQ(qpdf_npages(path), static_cast<int>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(page_text(path, static_cast<int>(i) + 1), texts[i]) << "page " << i + 1;
}

struct RcCase {
    const char* name;
    std::vector<std::string> how;
    int revision;
};

const RcCase kRc4Cases[] = {
    {"rc4-40", {"40"}, 2},
    {"rc4-128", {"128", "--use-aes=n"}, 3},
};

}  // namespace

// One output per page of a five-page source (shared font and resources,
// compressed and uncompressed content streams, a link annotation, a UTF-16
// Title); each output takes the source's encryption before its page.
TEST(EncryptCopy, SplitOfRc4SourcesOpensWithTheSourcePasswords) {
    for (const RcCase& c : kRc4Cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string src = qpdf_encrypt(fixture("shared.pdf"), dir.file("source.pdf"), c.how);
        ASSERT_FALSE(src.empty());
        std::vector<std::string> texts = source_texts(src, kUser);
        ASSERT_EQ(texts.size(), 5u);
        std::string title = pdfinfo_with(src, "-upw", kUser, "Title");

        ZorvoPdfDocument in(0);
        ASSERT_EQ(in.OpenInput(src.c_str(), kOwner, kOwner, 0), 1);
        char raw_title[260] = "";
        in.GetInfo(raw_title, nullptr, nullptr, nullptr, nullptr, nullptr);
        for (int p = 1; p <= in.PageCount(); ++p) {
            std::string path = dir.file("page" + std::to_string(p) + ".pdf");
            ZorvoPdfDocument out(0);
            ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
            EXPECT_EQ(out.SetOption(kCopyEncryption, &in, 1), 1);
            out.SetInfo(raw_title, nullptr, "Folio Tests", nullptr, nullptr, nullptr);
            ASSERT_EQ(out.AddPage(in.GetPage(p), -1, -1), 1);
            out.Close();
            ASSERT_EQ(out.LastCloseResult(), 1);
            expect_sealed(path, {texts[p - 1]}, c.revision, title);
            // Images and their masks too (the fourth page's image is stored
            // unfiltered, so only the picture shows its bytes).
            std::string picture = render_page_ppm(path, 1, 20, kUser);
            EXPECT_FALSE(picture.empty());
            EXPECT_EQ(picture, render_page_ppm(src, p, 20, kUser)) << "page " << p;
        }
    }
}

// One output of three sources: the first's encryption is taken; the pages
// of a second source with other passwords and of a clear one, and a blank
// page drawn by the engine, are encrypted with it.
TEST(EncryptCopy, MergeTakesTheFirstSourcesEncryptionForEveryPage) {
    for (const RcCase& c : kRc4Cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string first = qpdf_encrypt(fixture("shared.pdf"), dir.file("first.pdf"), c.how);
        std::string second =
            qpdf_encrypt(fixture("second.pdf"), dir.file("second.pdf"), {"128", "--use-aes=n"}, "u2", "o2");
        ASSERT_FALSE(first.empty());
        ASSERT_FALSE(second.empty());
        std::string third = fixture("second.pdf");
        std::vector<std::string> texts = source_texts(first, kUser);
        for (const std::string& t : source_texts(second, "u2")) texts.push_back(t);
        for (const std::string& t : source_texts(third, "")) texts.push_back(t);
        ASSERT_EQ(texts.size(), 9u);

        std::string path = dir.file("merged.pdf");
        ZorvoPdfDocument out(0);
        ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
        struct Input {
            std::string path;
            const char* password;
        };
        const Input inputs[] = {{first, kUser}, {second, "o2"}, {third, nullptr}};
        bool taken = false;
        for (const Input& input : inputs) {
            ZorvoPdfDocument in(0);
            ASSERT_EQ(in.OpenInput(input.path.c_str(), input.password, input.password, 0), 1);
            if (!taken) {
                EXPECT_EQ(out.SetOption(kCopyEncryption, &in, 1), 1);
                taken = true;
            }
            // Pages in reverse order: shared objects are met from another page
            // first.
            for (int p = in.PageCount(); p >= 1; --p) ASSERT_EQ(out.AddPage(in.GetPage(p), -1, -1), 1);
        }
        ZorvoPdfPage blank;
        ASSERT_EQ(out.AddPage(&blank, -1, -1), 1);
        out.SetInfo("Merged (sealed)", nullptr, "Folio Tests", nullptr, nullptr, nullptr);
        out.Close();
        ASSERT_EQ(out.LastCloseResult(), 1);

        std::vector<std::string> expected;
        for (int from : {0, 5, 7}) {
            int count = from == 0 ? 5 : 2;
            for (int p = count - 1; p >= 0; --p) expected.push_back(texts[from + p]);
        }
        expected.push_back(page_text(path, 10, kUser));
        EXPECT_EQ(expected.back().find_first_not_of("\n\f "), std::string::npos);
        expect_sealed(path, expected, c.revision, "Merged (sealed)");
    }
}

// Strings of copied objects (the page itself, an annotation, a string that
// holds a zero byte) come out of the sealed output as the source held them,
// also on a page copied a second time under another object number; so does
// a long unfiltered content stream.
// Forces the whole-read bound for one scope (0: the default).
struct WholeReadBound {
    explicit WholeReadBound(int64_t bound) { source_set_whole_limit(bound); }
    ~WholeReadBound() { source_set_whole_limit(0); }
};

TEST(EncryptCopy, StringsOfCopiedObjectsAreEncryptedWithTheirOutputNumbers) {
    TempDir dir;
    // The text comes after 100,000 bytes of content, so that it shows only
    // when the whole stream is encrypted as one keystream; with the
    // whole-read bound forced small the source is read through its file and
    // the stream is copied in chunks, each encrypted for the output.
    std::string content;
    for (int i = 0; i < 25000; ++i) content += "q Q ";
    content += "BT /F1 20 Tf 30 100 Td (Strings page) Tj ET";
    write_file(dir.file("strings.pdf"),
               classic_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
                            "/Resources << /Font << /F1 6 0 R >> >> /Annots [5 0 R "
                            "<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /Contents (inline\\000note) >>] "
                            "/PieceInfo << /Folio << /Private (page \\(own\\) string) >> >> >>",
                            "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                "\nendstream",
                            "<< /Type /Annot /Subtype /Text /Rect [20 20 60 60] /Contents (Annotation note) "
                            "/T (Reviewer) >>",
                            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                           " /Root 1 0 R"));
    for (int64_t bound : {int64_t(0), int64_t(4096)})
    for (const RcCase& c : kRc4Cases) {
        SCOPED_TRACE(std::string(c.name) + (bound ? ", read through the file" : ", held whole"));
        std::string src = qpdf_encrypt(dir.file("strings.pdf"), dir.file(std::string(c.name) + ".pdf"), c.how, kUser,
                                       kOwner, {"--stream-data=preserve"});
        ASSERT_FALSE(src.empty());
        std::string path = dir.file(std::string(c.name) + "-out.pdf");
        {
            WholeReadBound limit(bound);
            ZorvoPdfDocument in(0);
            ASSERT_EQ(in.OpenInput(src.c_str(), kUser, kUser, 0), 1);
            ZorvoPdfDocument out(0);
            ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
            ASSERT_EQ(out.SetOption(kCopyEncryption, &in, 1), 1);
            ASSERT_EQ(out.AddPage(in.GetPage(1), -1, -1), 1);
            ASSERT_EQ(out.AddPage(in.GetPage(1), -1, -1), 1);
            out.Close();
            ASSERT_EQ(out.LastCloseResult(), 1);
        }
        std::string text = page_text(src, 1, kUser);
        ASSERT_NE(text.find("Strings page"), std::string::npos);
        expect_sealed(path, {text, text}, c.revision, "");
        std::string raw = read_file(path);
        EXPECT_EQ(raw.find("Annotation note"), std::string::npos);
        EXPECT_EQ(raw.find("Reviewer"), std::string::npos);

        RunResult qdf = run({"qpdf", "--password=" + std::string(kUser), "--decrypt", "--qdf",
                             "--object-streams=disable", path, "-"});
        ASSERT_EQ(qdf.exit_code, 0) << qdf.err;
        auto count = [&](const std::string& needle) {
            int n = 0;
            for (size_t at = qdf.out.find(needle); at != std::string::npos; at = qdf.out.find(needle, at + 1)) ++n;
            return n;
        };
        // Shared by both copies: written once.
        EXPECT_EQ(count("(Annotation note)"), 1);
        EXPECT_EQ(count("(Reviewer)"), 1);
        // Part of each page object.
        EXPECT_EQ(count("(page \\(own\\) string)"), 2);
        EXPECT_EQ(count("<696e6c696e65006e6f7465>"), 2);
    }
}

// The result of SetOption and what the output then is, for every kind of
// call: taken encryptions give a sealed output, refused ones a clear output.
TEST(EncryptCopy, ResultsAndRefusals) {
    TempDir dir;
    std::string rc4 = qpdf_encrypt(fixture("second.pdf"), dir.file("rc4.pdf"), {"128", "--use-aes=n"});
    std::string aes = qpdf_encrypt(fixture("second.pdf"), dir.file("aes.pdf"), {"128", "--use-aes=y"});
    std::string v4 =
        qpdf_encrypt(fixture("second.pdf"), dir.file("v4.pdf"), {"128", "--use-aes=n", "--force-V4"});
    ASSERT_FALSE(rc4.empty());
    ASSERT_FALSE(aes.empty());
    ASSERT_FALSE(v4.empty());
    const std::vector<std::string> texts = source_texts(fixture("second.pdf"), "");

    enum class When { BeforePages, AfterFirstPage };
    struct Case {
        const char* name;
        std::string source;   // empty: a null value
        int key;
        int flag;
        When when;
        int expected;
        bool sealed;
    };
    const Case cases[] = {
        {"rc4-128", rc4, kCopyEncryption, 1, When::BeforePages, 1, true},
        {"rc4-128, flag 0", rc4, kCopyEncryption, 0, When::BeforePages, 1, true},
        {"null value", "", kCopyEncryption, 1, When::BeforePages, 1, false},
        {"clear source", fixture("second.pdf"), kCopyEncryption, 1, When::BeforePages, 1, false},
        {"another key", rc4, 176, 1, When::BeforePages, 0, false},
        {"aes-128", aes, kCopyEncryption, 1, When::BeforePages, 0, false},
        {"rc4 through /V 4 crypt filters", v4, kCopyEncryption, 1, When::BeforePages, 0, false},
        {"rc4-128 after a page", rc4, kCopyEncryption, 1, When::AfterFirstPage, 0, false},
        {"rc4-128 after a page, flag 0", rc4, kCopyEncryption, 0, When::AfterFirstPage, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(std::string("out-") + std::to_string(&c - cases) + ".pdf");
        ZorvoPdfDocument option_source(0);
        if (!c.source.empty()) {
            ASSERT_EQ(option_source.OpenInput(c.source.c_str(), kUser, kUser, 0), 1);
        }
        ZorvoPdfDocument pages(0);
        ASSERT_EQ(pages.OpenInput(fixture("second.pdf").c_str(), nullptr, nullptr, 0), 1);
        ZorvoPdfDocument out(0);
        ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
        void* value = c.source.empty() ? nullptr : &option_source;
        int first_page = 1;
        if (c.when == When::AfterFirstPage) {
            ASSERT_EQ(out.AddPage(pages.GetPage(1), -1, -1), 1);
            first_page = 2;
        }
        EXPECT_EQ(out.SetOption(c.key, value, c.flag), c.expected);
        for (int p = first_page; p <= 2; ++p) ASSERT_EQ(out.AddPage(pages.GetPage(p), -1, -1), 1);
        out.Close();
        ASSERT_EQ(out.LastCloseResult(), 1);
        if (c.sealed)
            expect_sealed(path, texts, 3, "");
        else
            expect_clear(path, texts);
    }

    // Neither an input nor a value that is not an open input takes it.
    ZorvoPdfDocument in(0), closed(0), rc4_in(0);
    ASSERT_EQ(in.OpenInput(fixture("second.pdf").c_str(), nullptr, nullptr, 0), 1);
    ASSERT_EQ(rc4_in.OpenInput(rc4.c_str(), kUser, kUser, 0), 1);
    EXPECT_EQ(in.SetOption(kCopyEncryption, &rc4_in, 1), 0);
    ZorvoPdfDocument out(0);
    ASSERT_EQ(out.CreateOutput(dir.file("closed.pdf").c_str()), 1);
    EXPECT_EQ(out.SetOption(kCopyEncryption, &closed, 1), 0);
    EXPECT_EQ(ZorvoPdfDocument(0).SetOption(kCopyEncryption, &rc4_in, 1), 0);
}

// The flag: non-zero makes the output as encrypted as the latest source,
// 0 never turns an encryption off; a later source's encryption replaces an
// earlier one.
TEST(EncryptCopy, FlagDecidesWhetherAClearSourceTurnsEncryptionOff) {
    TempDir dir;
    std::string r128 = qpdf_encrypt(fixture("second.pdf"), dir.file("r128.pdf"), {"128", "--use-aes=n"});
    std::string r40 = qpdf_encrypt(fixture("second.pdf"), dir.file("r40.pdf"), {"40"}, "u40", "o40");
    ASSERT_FALSE(r128.empty());
    ASSERT_FALSE(r40.empty());
    const std::string clear = fixture("second.pdf");
    const std::vector<std::string> texts = source_texts(clear, "");
    struct Step {
        std::string source;
        const char* password;
        int flag;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int revision;   // 0: clear
        const char* user;
        const char* owner;
    };
    const Case cases[] = {
        {"encrypted, then clear with flag 1", {{r128, kUser, 1}, {clear, nullptr, 1}}, 0, "", ""},
        {"encrypted, then clear with flag 0", {{r128, kUser, 1}, {clear, nullptr, 0}}, 3, kUser, kOwner},
        {"clear with flag 0, then encrypted with flag 0", {{clear, nullptr, 0}, {r128, kUser, 0}}, 3, kUser, kOwner},
        {"128-bit, then 40-bit with flag 0", {{r128, kUser, 1}, {r40, "u40", 0}}, 2, "u40", "o40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(std::string("flag-") + std::to_string(&c - cases) + ".pdf");
        ZorvoPdfDocument out(0);
        ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
        for (const Step& s : c.steps) {
            ZorvoPdfDocument in(0);
            ASSERT_EQ(in.OpenInput(s.source.c_str(), s.password, s.password, 0), 1);
            EXPECT_EQ(out.SetOption(kCopyEncryption, &in, s.flag), 1);
        }
        ZorvoPdfDocument pages(0);
        ASSERT_EQ(pages.OpenInput(clear.c_str(), nullptr, nullptr, 0), 1);
        for (int p = 1; p <= 2; ++p) ASSERT_EQ(out.AddPage(pages.GetPage(p), -1, -1), 1);
        out.Close();
        if (c.revision == 0)
            expect_clear(path, texts);
        else
            expect_sealed(path, texts, c.revision, "", c.user, c.owner);
    }
}
