// A page that cannot be copied whole (an object it needs is nowhere in the
// file) leaves the output exactly as it was before AddPage: no page, no
// object of it, no mapping that later pages would take for an object
// already written.  The pages added after it share what it met first (the
// font of every page) and must come out whole, with their text; the output
// holds the same bytes as one to which the failed page was never offered.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/core/source_bound.h"
#include "engine/document/damaged_source.h"
#include "engine/document/zorvo_document.h"
#include "support/test_support.h"

using namespace folio_test;
using damaged_test::contents_obj;
using damaged_test::kFont;
using damaged_test::page_obj;
using damaged_test::Source;

namespace {

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \n\f\r\t");
    size_t b = s.find_last_not_of(" \n\f\r\t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<std::string> file_texts(const std::string& path) {
    std::vector<std::string> texts;
    const std::string all = run({"pdftotext", path, "-"}).out;
    size_t from = 0;
    for (size_t ff; (ff = all.find('\f', from)) != std::string::npos; from = ff + 1)
        texts.push_back(trimmed(all.substr(from, ff - from)));
    return texts;
}

// The file's bytes without its /ID, which holds a random part, and without
// its dates.
std::string without_id(const std::string& bytes) {
    std::string s = std::regex_replace(bytes, std::regex("/ID *\\[[^\\]]*\\]"), "/ID");
    return std::regex_replace(s, std::regex("\\(D:[0-9+\\-']*\\)"), "(D:)");
}

// Damage that leaves an object nowhere: its header no longer reads.
Source contents_nowhere(Source s, std::initializer_list<int> pages) {
    for (int k : pages) s.header[contents_obj(k)] = std::to_string(contents_obj(k)) + " 0 ob";
    return s;
}

// Every page names a large form (200 KB, never drawn) besides the font,
// and lists /Contents before /Resources, so that the font and the form are
// written, the form straight to the file, before the contents are found
// missing.
Source with_large_form_first(Source s) {
    const int form = 16;
    const std::string data = "% " + std::string(200000, 'f') + "\n";
    s.objs[form] = "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length " + std::to_string(data.size()) +
                   " >>\nstream\n" + data + "\nendstream";
    for (int k = 1; k <= 5; ++k)
        s.objs[page_obj(k)] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                              std::to_string(contents_obj(k)) +
                              " 0 R /Resources << /Font << /F1 13 0 R >> /XObject << /X1 16 0 R >> >> >>";
    return s;
}

struct Case {
    std::string what;
    Source source;
    std::vector<int> order;   // source pages offered to the output, in order
    std::set<int> failing;    // those whose AddPage must give 0
    // A whole-read bound below the source's size: the source is read
    // through its file and large stream data is copied from file to file.
    int64_t bound = 0;
};

struct WholeLimit {
    explicit WholeLimit(int64_t bound) { source_set_whole_limit(bound); }
    ~WholeLimit() { source_set_whole_limit(0); }
};

// Offers `order` to one output: AddPage gives 0 for the failing pages (with
// a reason) and 1 for the others.  `skip_failing` leaves the failing pages
// out altogether (the reference output).
void merge(ZorvoPdfDocument& in, const Case& c, const std::string& path, bool skip_failing) {
    ZorvoPdfDocument out(0);
    ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
    for (size_t i = 0; i < c.order.size(); ++i) {
        const int p = c.order[i];
        const bool fails = c.failing.count(p) > 0;
        if (fails && skip_failing) continue;
        EXPECT_EQ(out.AddPage(in.GetPage(p), -1, -1), fails ? 0 : 1) << "page " << p << " at " << i;
        if (fails) {
            EXPECT_FALSE(out.LastDiagnostic().empty()) << "page " << p;
        }
    }
    out.Close();
    EXPECT_EQ(out.LastCloseResult(), 1);
}

void check(const Case& c) {
    SCOPED_TRACE(c.what);
    WholeLimit limit(c.bound);
    TempDir dir;
    const std::string source = dir.file("source.pdf");
    write_file(source, c.source.write());
    ZorvoPdfDocument in(0);
    ASSERT_EQ(in.OpenInput(source.c_str(), nullptr, nullptr, 0), 1) << in.LastDiagnostic();

    const std::string merged = dir.file("merged.pdf"), reference = dir.file("reference.pdf");
    merge(in, c, merged, false);
    merge(in, c, reference, true);
    std::vector<std::string> want;
    for (int p : c.order)
        if (!c.failing.count(p)) want.push_back("Page " + std::to_string(p));
    std::string msg;
    EXPECT_TRUE(qpdf_check(merged, &msg)) << msg;
    EXPECT_EQ(qpdf_npages(merged), static_cast<int>(want.size()));
    if (!want.empty()) {
        EXPECT_EQ(file_texts(merged), want);
    }
    // Object numbers, offsets and bytes as if the failed pages had never
    // been offered.
    const std::string got = without_id(read_file(merged)), ref = without_id(read_file(reference));
    EXPECT_TRUE(got == ref) << "the output differs from one to which the failed pages were never offered ("
                            << got.size() << " and " << ref.size() << " bytes)";

    // Split: the failed page's output is abandoned, the others are whole.
    for (int p = 1; p <= 5; ++p) {
        const std::string path = dir.file("s" + std::to_string(p) + ".pdf");
        ZorvoPdfDocument out(0);
        ASSERT_EQ(out.CreateOutput(path.c_str()), 1);
        const int added = out.AddPage(in.GetPage(p), -1, -1);
        EXPECT_EQ(added, c.failing.count(p) ? 0 : 1) << "split page " << p;
        if (!added) {
            out.Abandon();
            EXPECT_FALSE(file_exists(path));
            continue;
        }
        out.Close();
        EXPECT_TRUE(qpdf_check(path, &msg)) << path << ": " << msg;
        EXPECT_EQ(file_texts(path), std::vector<std::string>{"Page " + std::to_string(p)});
    }
}

}  // namespace

// The failed page at the start, in the middle, at the end, several of them,
// and one whose font (needed by every page) is nowhere; the font first met
// on a failed page, unwritten or already written with a large form that
// went to the file; a failed page that would have opened a new group of
// the page tree; a source read through its file; classic tables and
// cross-reference streams.
TEST(DocumentPageRollback, AFailedPageLeavesTheOutputAsItWas) {
    std::vector<Case> cases;
    const std::vector<int> all = {1, 2, 3, 4, 5};
    for (bool xs : {false, true}) {
        const std::string kind = xs ? "xref stream: " : "table: ";
        Source base = Source::five_pages();
        base.xref_stream = xs;
        cases.push_back({kind + "page 1's contents nowhere, the shared font first met on it",
                         contents_nowhere(base, {1}), all, {1}});
        cases.push_back({kind + "page 3's contents nowhere", contents_nowhere(base, {3}), all, {3}});
        cases.push_back({kind + "the last page's contents nowhere", contents_nowhere(base, {5}), all, {5}});
        cases.push_back({kind + "pages 1 and 4 fail", contents_nowhere(base, {1, 4}), all, {1, 4}});
        Source font = base;
        font.header[kFont] = std::to_string(kFont) + " 1 obj";
        cases.push_back({kind + "the font every page needs is nowhere", font, all, {1, 2, 3, 4, 5}});
        cases.push_back({kind + "font and a large form written before page 1's contents fail",
                         contents_nowhere(with_large_form_first(base), {1}), all, {1}});
        cases.push_back({kind + "a failed page as the eleventh page of the output", contents_nowhere(base, {1}),
                         {2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 1, 4, 5, 1}, {1}});
        cases.push_back({kind + "read through the file, the large form copied from file to file before page 1 fails",
                         contents_nowhere(with_large_form_first(base), {1}), all, {1}, 65536});
    }
    for (const Case& c : cases) check(c);
}
