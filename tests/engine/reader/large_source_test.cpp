// Sources larger than the whole-read bound: read in pieces with reads at an
// offset, never whole.  The bound is made small here so that small files
// take that road; every split and merge must give the bytes a source read
// whole gives, and a source cut while it is read is reported, never a crash.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/source_bound.h"
#include "engine/reader/copy.h"
#include "engine/reader/driver.h"
#include "engine/reader/job.h"
#include "engine/reader/reader.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace folio_test;

namespace {

void fixed_time(PlatTime* t) { *t = PlatTime{2026, 5, 6, 7, 8, 9, 0, 3, 60}; }

// A fixed clock and, while it lives, a whole-read bound of `bound` bytes
// (0: the computed one).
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

constexpr int64_t kSmallBound = 4096;

// Pages each with a content stream, an image of `image` bytes (large ones go
// from file to file) and a small stream of 20,000 bytes (read through the
// pieces).  `skew` moves each cross-reference offset by (n % 4) bytes, as
// in a file edited by hand: every object is then found near its offset.
std::string images_pdf(int pages, size_t image, bool skew = false) {
    std::string data = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    const int total = 2 + 4 * pages;
    std::vector<size_t> off(static_cast<size_t>(total) + 1, 0);
    auto add = [&](int n, const std::string& body) {
        off[static_cast<size_t>(n)] = data.size();
        data += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    std::string kids;
    for (int p = 0; p < pages; ++p) kids += std::to_string(3 + 4 * p) + " 0 R ";
    add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    add(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    for (int p = 0; p < pages; ++p) {
        const int page = 3 + 4 * p;
        const std::string text = "q 100 0 0 100 50 50 cm /Im1 Do Q q /Im2 Do Q % page " + std::to_string(p + 1);
        add(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + std::to_string(page + 1) +
                      " 0 R /Resources << /XObject << /Im1 " + std::to_string(page + 2) + " 0 R /Im2 " +
                      std::to_string(page + 3) + " 0 R >> >> >>");
        add(page + 1, "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
        add(page + 2, "<< /Type /XObject /Subtype /Image /Width " + std::to_string(image / 3) +
                          " /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " + std::to_string(image) +
                          " >>\nstream\n" + noise(image, static_cast<uint32_t>(p + 1)) + "\nendstream");
        add(page + 3, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 20000 >>\nstream\n" +
                          noise(20000, static_cast<uint32_t>(p + 100)) + "\nendstream");
    }
    const size_t xref = data.size();
    data += "xref\n0 " + std::to_string(total + 1) + "\n0000000000 65535 f \n";
    for (int n = 1; n <= total; ++n) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off[static_cast<size_t>(n)] + (skew ? n % 4 : 0));
        data += line;
    }
    data += "trailer\n<< /Size " + std::to_string(total + 1) + " /Root 1 0 R >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
    return data;
}

std::string without_id(const std::string& pdf) {
    return std::regex_replace(pdf, std::regex(R"(/ID\s*\[[^\]]*\])"), "/ID []");
}

struct Failures {
    std::vector<std::pair<int, std::string>> items;
    JobRunReport report() {
        JobRunReport r;
        r.user = this;
        r.on_failure = [](void* user, const char*, int code) {
            static_cast<Failures*>(user)->items.push_back({code, ""});
        };
        r.on_failure_detail = [](void* user, const char*, int, const char* detail) {
            auto& items = static_cast<Failures*>(user)->items;
            if (!items.empty()) items.back().second = detail ? detail : "";
        };
        return r;
    }
};

// Splits `in` into one file per page under dir/prefix; the outputs' bytes
// in page order (empty when the split failed).
std::vector<std::string> split_all(const std::string& in, const TempDir& dir, const std::string& prefix) {
    const int h = split_open_source(in.c_str());
    if (h <= 0) return {};
    if (job_set_option(h, JOB_OPT_SPLIT, 1, 1, nullptr, dir.file(prefix).c_str()) != 1) return {};
    Failures f;
    JobRunReport report = f.report();
    if (job_run_report(h, &report) != 1 || !f.items.empty()) return {};
    std::vector<std::string> outs;
    for (const std::string& name : folder_names(dir.path())) {
        if (name.rfind(prefix, 0) == 0) outs.push_back(dir.file(name));
    }
    std::sort(outs.begin(), outs.end());
    for (std::string& o : outs) o = read_file(o);
    return outs;
}

std::string merge_one(const std::string& in, const std::string& out) {
    const int h = merge_create_document(out.c_str());
    if (h <= 0) return "";
    job_set_option(h, JOB_OPT_MERGE_INPUT, 0, 0, in.c_str(), nullptr);
    Failures f;
    JobRunReport report = f.report();
    if (job_run_report(h, &report) != 1 || !f.items.empty()) return "";
    return read_file(out);
}

}  // namespace

// Splits and merges of a source above the bound give the bytes of the same
// source read whole (the /ID aside), for large and small streams and text
// pages; offsets that miss their objects by a few bytes fail alike on both
// reads (pages 0: no output).
TEST(LargeSource, SplitAndMergeGiveTheBytesOfTheWholeRead) {
    struct Case {
        const char* name;
        std::string bytes;
        int pages;
    } cases[] = {
        {"image pages", images_pdf(6, 60000), 6},
        {"small images only", images_pdf(5, 3000), 5},
        {"offsets a few bytes off", images_pdf(4, 60000, true), 0},
        {"text pages", many_pages_pdf(40), 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir.file("in.pdf");
        write_file(in, c.bytes);
        std::vector<std::string> whole, bounded;
        std::string merged_whole, merged_bounded;
        {
            Setting s(0);
            whole = split_all(in, dir, "w");
            merged_whole = merge_one(in, dir.file("mw.pdf"));
        }
        {
            Setting s(kSmallBound);
            int result = 0;
            DocContext* src = reader_new_source(in.c_str(), nullptr, 0, &result);
            if (c.pages > 0) {
                ASSERT_NE(src, nullptr);
                EXPECT_EQ(src->rd.image, nullptr);  // not read whole
                EXPECT_EQ(src->rd.piece_bounded, 1);
            }
            if (src) doc_close_delete(src);
            bounded = split_all(in, dir, "b");
            merged_bounded = merge_one(in, dir.file("mb.pdf"));
        }
        ASSERT_EQ(whole.size(), static_cast<size_t>(c.pages));
        ASSERT_EQ(bounded.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i) EXPECT_TRUE(without_id(bounded[i]) == without_id(whole[i])) << i;
        if (c.pages == 0) {
            EXPECT_TRUE(merged_whole.empty());
            EXPECT_TRUE(merged_bounded.empty());
            EXPECT_FALSE(file_exists(dir.file("mb.pdf")));
            continue;
        }
        ASSERT_FALSE(merged_whole.empty());
        EXPECT_TRUE(without_id(merged_bounded) == without_id(merged_whole));
        std::string message;
        EXPECT_TRUE(qpdf_check(dir.file("mb.pdf"), &message)) << message;
        EXPECT_EQ(qpdf_npages(dir.file("mb.pdf")), c.pages);
        for (const std::string& name : folder_names(dir.path())) {
            if (name[0] == 'b') {
                EXPECT_TRUE(qpdf_check(dir.file(name), &message)) << name << ": " << message;
            }
        }
    }
}

// The pieces a bounded source holds are let go between pages: what a split
// keeps does not grow with the source, and the pieces read again give the
// same bytes.
TEST(LargeSource, PiecesAreLetGoBetweenPages) {
    TempDir dir;
    const std::string in = dir.file("in.pdf");
    write_file(in, images_pdf(40, 3000));  // about 1 MB of small streams
    Setting s(int64_t(64) << 10);          // keeps a quarter: 16 KB
    int result = 0;
    DocContext* src = reader_new_source(in.c_str(), nullptr, 0, &result);
    ASSERT_NE(src, nullptr);
    ASSERT_EQ(src->rd.piece_bounded, 1);
    PageCopy pc;
    ASSERT_EQ(page_copy_begin(&pc, src), 1);
    int64_t most = 0;
    for (int p = 1; p <= src->rd.page_count; ++p) {
        const std::string out = dir.file("p" + std::to_string(p) + ".pdf");
        DocContext* dst = doc_new_file(out.c_str());
        ASSERT_NE(dst, nullptr);
        ASSERT_EQ(page_copy_output(&pc, dst, 1, 0), 1);
        ASSERT_GT(page_copy_page(&pc, p), 0);
        page_copy_output_end(&pc);
        ASSERT_EQ(doc_close_delete(dst), 1);
        reader_piece_trim(src);
        most = std::max(most, src->rd.piece_held);
        // A page read after its pieces were let go is still whole.
        EXPECT_NE(read_file(out).find(noise(20000, static_cast<uint32_t>(p + 99))), std::string::npos) << p;
    }
    page_copy_end(&pc);
    EXPECT_LE(most, int64_t(16) << 10);
    EXPECT_EQ(reader_source_changed(src), 0);
    doc_close_delete(src);
    std::string message;
    EXPECT_TRUE(qpdf_check(dir.file("p40.pdf"), &message)) << message;
}

// A bounded source cut while it is split: the split is reported as made
// from a changed source, never a success and never a crash.
TEST(LargeSource, SourceCutDuringTheSplitIsReported) {
    struct Case {
        const char* name;
        double keep;
    } cases[] = {{"cut in the images", 0.7}, {"cut to its first bytes", 0.01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir.file("in.pdf");
        const std::string bytes = images_pdf(24, 60000);  // progress comes after page 10
        write_file(in, bytes);
        Setting s(kSmallBound);
        const int h = split_open_source(in.c_str());
        ASSERT_GT(h, 0);
        ASSERT_EQ(job_set_option(h, JOB_OPT_SPLIT, 1, 1, nullptr, dir.file("p").c_str()), 1);
        struct Cut {
            std::string path;
            off_t size;
            bool done;
        } cut{in, static_cast<off_t>(static_cast<double>(bytes.size()) * c.keep), false};
        JobProgressFn progress = [](intptr_t user, int, int, const char*, const char*) {
            auto* k = reinterpret_cast<Cut*>(user);
            if (!k->done) {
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
        bool changed = false;
        for (const auto& item : f.items) changed |= item.second == "the source changed while it was read";
        EXPECT_TRUE(changed);
    }
}
