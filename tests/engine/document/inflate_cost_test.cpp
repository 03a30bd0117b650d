// The inflate test of page import (Flate data whose end was searched for
// must inflate without an error) on a form every page of a source draws:
// its verdict is made once per source, and it inflates no more than a
// bounded multiple of the data's stored bytes, however far they would
// inflate.  Counted in bytes inflated, never timed.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "engine/document/import_stream.h"
#include "engine/document/zorvo_document.h"
#include "support/test_support.h"

using namespace folio_test;

namespace {

constexpr int kPages = 20;
constexpr int64_t kOutBuffer = 256 * 1024;  // the test's output buffer: what it may inflate past its budget

// `zeros` zero bytes deflated; with `broken`, the data ends at a byte
// boundary after them with a block of a type Flate does not have (a data
// error once the zeros are inflated).
std::string deflated_zeros(size_t zeros, bool broken) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    std::string out;
    std::vector<unsigned char> in(64 * 1024, 0), buf(64 * 1024);
    size_t left = zeros;
    const int last = broken ? Z_FULL_FLUSH : Z_FINISH;
    for (;;) {
        const size_t n = left < in.size() ? left : in.size();
        left -= n;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
        const int flush = left ? Z_NO_FLUSH : last;
        do {
            z.next_out = buf.data();
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
        if (!left) break;
    }
    deflateEnd(&z);
    if (broken) out += '\x07';  // final block, type 3: "invalid block type"
    return out;
}

struct Split {
    int copied = 0;
    std::string first_text;
    int64_t inflated = 0;
    size_t verdicts = 0;
};

// kPages pages that each draw form 4, whose /Length is wrong (so its end
// is searched for) and whose Flate data is `data`; every page is split
// into an output of its own.
Split split_pages_drawing(const std::string& data) {
    std::string kids;
    for (int k = 0; k < kPages; ++k) kids += std::to_string(6 + 2 * k) + " 0 R ";
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(kPages) + " >>",
        "<< /Font << /F1 5 0 R >> /XObject << /X 4 0 R >> >>",
        "<< /Type /XObject /Subtype /Form /BBox [ 0 0 10 10 ] /Length 4 /Filter /FlateDecode >>\nstream\n" + data +
            "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    for (int k = 1; k <= kPages; ++k) {
        const std::string content = "q /X Do Q BT /F1 20 Tf 20 50 Td (Page " + std::to_string(k) + ") Tj ET";
        objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 100 ] /Resources 3 0 R /Contents " +
                       std::to_string(7 + 2 * (k - 1)) + " 0 R >>");
        objs.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    Split r;
    TempDir dir;
    const std::string source = dir.file("source.pdf");
    write_file(source, classic_pdf(objs, " /Root 1 0 R "));
    ZorvoPdfDocument in(0);
    EXPECT_EQ(in.OpenInput(source.c_str(), nullptr, nullptr, 0), 1);
    for (int p = 1; p <= in.PageCount(); ++p) {
        const std::string path = dir.file("s" + std::to_string(p) + ".pdf");
        ZorvoPdfDocument out(0);
        EXPECT_EQ(out.CreateOutput(path.c_str()), 1);
        if (out.AddPage(in.GetPage(p), -1, -1) != 1) {
            out.Abandon();
            continue;
        }
        out.Close();
        if (++r.copied == 1) {
            std::string message;
            EXPECT_TRUE(qpdf_check(path, &message)) << message;
            r.first_text = page_text(path, 1);
        }
    }
    if (const ImportStreamMemo* memo = in.StreamMemo()) {
        r.inflated = memo->bytes_inflated;
        r.verdicts = memo->inflate_verdicts.size();
    }
    return r;
}

}  // namespace

// Data that inflates whole is tested whole below the floor of 1 MiB; a
// bomb is tested up to its budget (64 times its stored bytes, at least
// 1 MiB), and an error past the budget is not looked for: data that
// inflated that far without one is taken as whole, as readers show what it
// inflates to.  Either way the test runs once for all the pages.
TEST(DocumentInflateTest, MadeOncePerSourceAndBoundedByTheStoredBytes) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    constexpr int64_t kFloor = int64_t(1) << 20;
    const struct {
        const char* name;
        size_t zeros;
        bool broken;
        bool copied;
        bool whole;  // tested to its end
    } cases[] = {
        {"small data that inflates", 5000, false, true, true},
        {"small data with a data error", 5000, true, false, true},
        {"a bomb of 16 MiB", size_t(16) << 20, false, true, false},
        {"a bomb with a data error before the budget", 300 * 1024, true, false, true},
        {"a bomb with a data error past the budget", size_t(16) << 20, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = deflated_zeros(c.zeros, c.broken);
        const Split r = split_pages_drawing(data);
        EXPECT_EQ(r.copied, c.copied ? kPages : 0);
        if (c.copied) {
            EXPECT_NE(r.first_text.find("Page 1"), std::string::npos) << r.first_text;
        }
        EXPECT_EQ(r.verdicts, 1u);
        const int64_t budget = std::max<int64_t>(kFloor, 64 * static_cast<int64_t>(data.size()));
        if (c.whole) {
            EXPECT_EQ(r.inflated, static_cast<int64_t>(c.zeros));
        } else {
            EXPECT_GE(r.inflated, budget);
            EXPECT_LE(r.inflated, budget + kOutBuffer);
        }
    }
}
