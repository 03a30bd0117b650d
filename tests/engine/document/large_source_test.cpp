// The document class over sources larger than the whole-read bound: the
// object model reads them through the file, page import copies their large
// stream data from file to file.  The bound is made small here so that
// small files take that road.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/core/source_bound.h"
#include "engine/document/zorvo_document.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace folio_test;

namespace {

void fixed_time(PlatTime* t) { *t = PlatTime{2026, 5, 6, 7, 8, 9, 0, 3, 60}; }

struct Setting {
    explicit Setting(int64_t bound) {
        plat_set_time_source(&fixed_time);
        source_set_whole_limit(bound);
    }
    ~Setting() {
        source_set_whole_limit(0);
        plat_set_time_source(nullptr);
    }
};

// Pages that show "Page k" and an image of `image` bytes.
std::string images_pdf(int pages, size_t image) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int p = 0; p < pages; ++p) {
        const int page = 4 + 3 * p;
        kids += std::to_string(page) + " 0 R ";
        const std::string text = "q 100 0 0 100 50 50 cm /Im1 Do Q BT /F1 20 Tf 20 20 Td (Page " + std::to_string(p + 1) + ") Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + std::to_string(page + 1) +
                          " 0 R /Resources << /Font << /F1 3 0 R >> /XObject << /Im1 " + std::to_string(page + 2) +
                          " 0 R >> >> >>");
        objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
        objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(image / 3) +
                          " /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " + std::to_string(image) +
                          " >>\nstream\n" + noise(image, static_cast<uint32_t>(p + 1)) + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return classic_pdf(objects, "/Root 1 0 R");
}

std::string without_id(const std::string& pdf) {
    return std::regex_replace(pdf, std::regex(R"(/ID\s*\[[^\]]*\])"), "/ID []");
}

// Splits `in` through the document class, one output per page; their
// bytes, or an empty list when a page failed.
std::vector<std::string> split_all(const std::string& in, const TempDir& dir, const std::string& prefix,
                                   const char* password = nullptr) {
    ZorvoPdfDocument src(0);
    if (src.OpenInput(in.c_str(), password, password, 0) != 1) return {};
    std::vector<std::string> outs;
    for (int p = 1; p <= src.PageCount(); ++p) {
        const std::string path = dir.file(prefix + std::to_string(p) + ".pdf");
        ZorvoPdfDocument out(0);
        if (out.CreateOutput(path.c_str()) != 1 || out.AddPage(src.GetPage(p), -1, -1) != 1) return {};
        out.Close();
        if (out.LastCloseResult() != 1) return {};
        outs.push_back(read_file(path));
    }
    return outs;
}

}  // namespace

// Pages of a source read through its file are the pages of the same source
// read whole, byte for byte (the /ID aside): large and small streams, a
// damaged table (rebuilt), RC4 and AES encryption.
TEST(DocumentLargeSource, PagesAreTheBytesOfTheWholeRead) {
    TempDir dir;
    const std::string plain = dir.file("plain.pdf");
    write_file(plain, images_pdf(3, 1200000));  // larger than one chunk of the copy
    std::string damaged = read_file(plain);
    damaged.replace(damaged.rfind("startxref") + 10, 3, "999");  // the table is not found: rebuilt
    write_file(dir.file("damaged.pdf"), damaged);
    struct Case {
        const char* name;
        std::string file;
        const char* password;
        std::vector<std::string> make;  // qpdf arguments that write it from plain.pdf
    } cases[] = {
        {"large streams", plain, nullptr, {}},
        {"small streams", dir.file("small.pdf"), nullptr, {}},
        {"damaged table", dir.file("damaged.pdf"), nullptr, {}},
        {"RC4", dir.file("rc4.pdf"), "u", {"qpdf", "--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--", plain, dir.file("rc4.pdf")}},
        {"AES", dir.file("aes.pdf"), "u", {"qpdf", "--encrypt", "u", "o", "128", "--use-aes=y", "--", plain, dir.file("aes.pdf")}},
    };
    write_file(dir.file("small.pdf"), images_pdf(3, 3000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.make.empty()) {
            ASSERT_EQ(run(c.make).exit_code, 0);
        }
        std::vector<std::string> whole, bounded;
        {
            Setting s(0);
            whole = split_all(c.file, dir, "w", c.password);
        }
        {
            Setting s(4096);
            bounded = split_all(c.file, dir, "b", c.password);
        }
        ASSERT_FALSE(whole.empty());
        ASSERT_EQ(bounded.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_TRUE(without_id(bounded[i]) == without_id(whole[i])) << i;
            const std::string path = dir.file("b" + std::to_string(i + 1) + ".pdf");
            std::string message;
            EXPECT_TRUE(qpdf_check(path, &message)) << message;
            EXPECT_EQ(page_text(path, 1).find("Page " + std::to_string(i + 1)), 0u);
        }
    }
}

// A source rewritten in place while it is open (same length, modification
// time put back), or cut: its pages are refused, never copied from a mix of
// two versions, and nothing crashes.
TEST(DocumentLargeSource, SourceChangedWhileOpenIsRefused) {
    struct Case {
        const char* name;
        bool cut;
    } cases[] = {{"rewritten in place", false}, {"cut", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir.file("in.pdf");
        const std::string bytes = images_pdf(3, 90000);
        write_file(in, bytes);
        Setting s(4096);
        ZorvoPdfDocument src(0);
        ASSERT_EQ(src.OpenInput(in.c_str(), nullptr, nullptr, 0), 1);
        struct stat before {};
        ASSERT_EQ(::stat(in.c_str(), &before), 0);
        if (c.cut) {
            ASSERT_EQ(::truncate(in.c_str(), static_cast<off_t>(bytes.size() / 2)), 0);
        } else {
            std::string other = bytes;
            other.replace(other.find("(Page 2)"), 8, "(Xage 2)");
            const int fd = ::open(in.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::futimens(fd, times), 0);
            ::close(fd);
        }
        ZorvoPdfDocument out(0);
        ASSERT_EQ(out.CreateOutput(dir.file("p2.pdf").c_str()), 1);
        EXPECT_NE(out.AddPage(src.GetPage(2), -1, -1), 1);
        out.Abandon();
    }
}
