// foliocli on page trees whose inherited attributes (/Resources, /MediaBox,
// /CropBox, /Rotate) hold a value of the wrong kind, on a node or on a page,
// or whose page has a /Parent that reads as none: every page comes out as
// the readers show it (resources that are no dictionary, a stream's
// included, and null values are skipped, and what lies above is inherited),
// or, where readers show the page differently (a box or rotation of the
// wrong kind that some pass over for what lies above and others take as
// they can; a page without a parent that needs something from above), the
// job fails as a damaged source and leaves nothing.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "damaged_roads.h"
#include "support/test_support.h"

namespace {

using namespace damaged_roads;

// Six pages "Leaf k" under two nodes: 1 catalog, 2 font, 3 root (its
// resources 4, a media box and `root_extra`), 5 and 6 the nodes (6 holds
// `node_extra`), 7-12 the pages (pages 4-6, objects 10-12, hold
// `leaves_extra`, page 4 `page_extra` and the /Parent `page4_parent`, none
// when empty), 13-18 their contents; 19 a stream that draws a line, 20 the
// integer 90, 21 null, 22 the array [0 0 300 200], 23 the name /Foo, 24 a
// dictionary of resources, 25 the real 90.0.
std::string six_leaves(const std::string& node_extra, const std::string& page_extra,
                       const std::string& root_extra = "", const std::string& leaves_extra = "",
                       const std::string& page4_parent = "6 0 R") {
    std::vector<std::string> o = {
        "<< /Type /Catalog /Pages 3 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
        "<< /Type /Pages /Resources 4 0 R /MediaBox [0 0 250 150] " + root_extra +
            " /Kids [5 0 R 6 0 R] /Count 6 >>",
        "<< /Font << /T 2 0 R >> >>",
        "<< /Type /Pages /Parent 3 0 R /Kids [7 0 R 8 0 R 9 0 R] /Count 3 >>",
        "<< /Type /Pages /Parent 3 0 R " + node_extra + " /Kids [10 0 R 11 0 R 12 0 R] /Count 3 >>",
    };
    for (int k = 1; k <= 6; ++k) {
        const std::string parent = k <= 3 ? "5 0 R" : k == 4 ? page4_parent : "6 0 R";
        o.push_back("<< /Type /Page " + (parent.empty() ? "" : "/Parent " + parent + " ") +
                    (k >= 4 ? leaves_extra + " " : "") + (k == 4 ? page_extra : "") + " /Contents " +
                    std::to_string(12 + k) + " 0 R >>");
    }
    for (int k = 1; k <= 6; ++k) {
        const std::string s = "BT /T 20 Tf 30 80 Td (Leaf " + std::to_string(k) + ") Tj ET";
        o.push_back("<< /Length " + std::to_string(s.size()) + " >>\nstream\n" + s + "\nendstream");
    }
    o.push_back("<< /Length 15 >>\nstream\n0 0 m 10 10 l S\nendstream");
    o.push_back("90");
    o.push_back("null");
    o.push_back("[0 0 300 200]");
    o.push_back("/Foo");
    o.push_back("<< /Font << /T 2 0 R >> >>");
    o.push_back("90.0");
    return folio_test::classic_pdf(o, " /Root 1 0 R");
}

// What a page shows: its text, its size as pdfinfo gives it, its rotation.
struct Shown {
    std::string text, size, rotation;
    bool operator==(const Shown&) const = default;
};

// Every /Parent of an output names an object of it (qpdf's check does not
// tell a page whose /Parent is null or names object 0).
bool parents_are_references(const std::string& pdf) {
    for (size_t at = pdf.find("/Parent"); at != std::string::npos; at = pdf.find("/Parent", at + 1)) {
        size_t i = at + 7;
        while (i < pdf.size() && pdf[i] == ' ') ++i;
        const size_t digits = i;
        while (i < pdf.size() && std::isdigit(static_cast<unsigned char>(pdf[i]))) ++i;
        if (i == digits || pdf[digits] == '0') return false;
        while (i < pdf.size() && pdf[i] == ' ') ++i;  // a shorter number is padded with blanks
        if (pdf.compare(i, 4, "0 R ") != 0) return false;
    }
    return true;
}

std::vector<Shown> split_pages(const std::string& pdf, int& exit_code, std::string& err, size_t& outputs) {
    TempDir dir;
    const std::string in = dir.file("in.pdf");
    write_file(in, pdf);
    std::filesystem::create_directories(dir.file("s"));
    const auto r = run({kCli, "-SPE", in, dir.file("s/p")});
    exit_code = r.exit_code;
    err = r.err;
    std::vector<Shown> pages;
    outputs = folder_names(dir.file("s")).size();
    if (r.exit_code != 0) return pages;
    for (int p = 1; p <= 6; ++p) {
        const std::string f = dir.file("s/p" + std::to_string(p) + ".pdf");
        std::string message;
        EXPECT_TRUE(folio_test::qpdf_check(f, &message)) << f << ": " << message;
        EXPECT_TRUE(parents_are_references(folio_test::read_file(f))) << f;
        std::string text = folio_test::page_text(f, 1);
        text.erase(text.find_last_not_of(" \n\f") + 1);
        pages.push_back({text, folio_test::pdfinfo_field(f, "Page size"),
                         folio_test::pdfinfo_field(f, "Page rot")});
    }
    return pages;
}

bool have_tools() { return folio_test::have_program("qpdf") && folio_test::have_program("pdftotext") &&
                           folio_test::have_program("pdfinfo"); }

const char* const kWide = "250 x 150 pts";
const char* const kLarge = "300 x 200 pts";
const char* const kCrop = "190 x 90 pts";

// Splits the six leaves: the job fails as damaged and leaves nothing, or
// every page shows its text and page 4 shows `page4`.
void expect_split(const std::string& pdf, bool fails, const Shown& page4) {
    int code = 0;
    std::string err;
    size_t outputs = 0;
    const std::vector<Shown> pages = split_pages(pdf, code, err, outputs);
    if (fails) {
        EXPECT_EQ(code, 1) << err;
        EXPECT_NE(err.find(kDamaged), std::string::npos) << err;
        EXPECT_EQ(outputs, 0u);
        return;
    }
    ASSERT_EQ(code, 0) << err;
    ASSERT_EQ(pages.size(), 6u);
    EXPECT_EQ(pages[3], page4) << pages[3].text << " | " << pages[3].size << " | " << pages[3].rotation;
    for (int k = 0; k < 6; ++k) EXPECT_EQ(pages[k].text, "Leaf " + std::to_string(k + 1));
}

// Resources that are no dictionary, on the second node or on page 4, are
// skipped and the root's inherited: every page shows its text.  Before,
// a node's stream was taken for its resources and a page's own array,
// stream, name or null kept, and those pages came out blank.
TEST(WrongKind, ResourcesThatAreNoDictionaryAreInherited) {
    if (!have_tools()) GTEST_SKIP() << "qpdf, pdftotext and pdfinfo are needed";
    const std::vector<std::string> values = {"19 0 R", "[4 0 R]", "/Foo", "(x)", "7", "null", "21 0 R", "20 0 R",
                                             "22 0 R", "23 0 R", "99 0 R"};
    for (const std::string& v : values) {
        for (int on_page = 0; on_page < 2; ++on_page) {
            SCOPED_TRACE((on_page ? "page: /Resources " : "node: /Resources ") + v);
            const std::string pdf =
                on_page ? six_leaves("", "/Resources " + v) : six_leaves("/Resources " + v, "");
            int code = 0;
            std::string err;
            size_t outputs = 0;
            const std::vector<Shown> pages = split_pages(pdf, code, err, outputs);
            ASSERT_EQ(code, 0) << err;
            ASSERT_EQ(pages.size(), 6u);
            for (int k = 0; k < 6; ++k) EXPECT_EQ(pages[k].text, "Leaf " + std::to_string(k + 1));
        }
    }
    // The same through the merge and the range split.
    expect_roads("a node's resources naming a stream", six_leaves("/Resources 19 0 R", ""), false,
                 six_leaves("", ""));
    expect_roads("a page's resources naming a stream", six_leaves("", "/Resources 19 0 R"), false,
                 six_leaves("", ""));
}

// Boxes and rotations: a value of their kind (also through a reference),
// or null, is read as readers read it; one of another kind is skipped where
// nothing of its kind lies above (readers all take the default) and fails
// the job where something does (readers differ: some inherit it, others
// take the default), as do values readers take differently whatever lies
// above (a real or a rotation that is no multiple of 90, a box of five
// numbers).  Page 4's size and rotation are checked.
TEST(WrongKind, BoxesAndRotationsOfTheWrongKindGiveWhatReadersAgreeOnOrFail) {
    if (!have_tools()) GTEST_SKIP() << "qpdf, pdftotext and pdfinfo are needed";
    const std::string rot = "/Rotate 90";
    const std::string crop = "/CropBox [10 10 200 100]";
    const struct {
        const char* name;
        std::string node, page, root;
        bool fails;
        Shown page4;
        std::string leaves = "";  // pages 4-6, node 6's
    } cases[] = {
        // Media boxes: the root gives one.
        {"node: a box through a reference", "/MediaBox 22 0 R", "", "", false, {"Leaf 4", kLarge, "0"}},
        {"page: a box through a reference", "", "/MediaBox 22 0 R", "", false, {"Leaf 4", kLarge, "0"}},
        {"node: a box whose numbers are references", "/MediaBox [0 0 20 0 R 200]", "", "", false,
         {"Leaf 4", "90 x 200 pts", "0"}},
        {"node: a box with its corners swapped", "/MediaBox [300 200 0 0]", "", "", false, {"Leaf 4", kLarge, "0"}},
        {"node: a null box", "/MediaBox null", "", "", false, {"Leaf 4", kWide, "0"}},
        {"page: a null box", "", "/MediaBox null", "", false, {"Leaf 4", kWide, "0"}},
        {"node: a box of three numbers", "/MediaBox [0 0 300]", "", "", true, {}},
        {"page: a box that is a name", "", "/MediaBox /Foo", "", true, {}},
        {"page: a box naming a stream", "", "/MediaBox 19 0 R", "", true, {}},
        {"page: a box naming null", "", "/MediaBox 21 0 R", "", true, {}},
        {"node: a box of five numbers", "/MediaBox [0 0 300 200 5]", "", "", true, {}},
        // ... where both readings give the page the same box: the one above,
        // or the page's own.
        {"node: a box of five numbers beginning with the root's", "/MediaBox [0 0 250 150 5]", "", "", false,
         {"Leaf 4", kWide, "0"}},
        {"page: a box of five numbers beginning with the root's", "", "/MediaBox [0 0 250 150 5]", "", false,
         {"Leaf 4", kWide, "0"}},
        {"page: a box of three numbers and a name, the root's", "", "/MediaBox [0 0 250 150 /X]", "", false,
         {"Leaf 4", kWide, "0"}},
        {"node: a box of five numbers, every page below with its own", "/MediaBox [0 0 300 200 5]", "", "", false,
         {"Leaf 4", kLarge, "0"}, "/MediaBox [0 0 300 200]"},
        {"node: a box naming null, every page below with its own", "/MediaBox 21 0 R", "", "", false,
         {"Leaf 4", kLarge, "0"}, "/MediaBox 22 0 R"},
        // Crop boxes: with none above, one of the wrong kind is the media box.
        {"page: a crop box that is an integer, none above", "", "/CropBox 7", "", false, {"Leaf 4", kWide, "0"}},
        {"node: a crop box that is a string, none above", "/CropBox (x)", "", "", false, {"Leaf 4", kWide, "0"}},
        {"page: a null crop box under one", "", "/CropBox null", crop, false, {"Leaf 4", kCrop, "0"}},
        {"node: a null crop box under one", "/CropBox null", "", crop, false, {"Leaf 4", kCrop, "0"}},
        {"page: a crop box that is an integer under one", "", "/CropBox 7", crop, true, {}},
        {"node: a crop box that is a dictionary under one", "/CropBox << >>", "", crop, true, {}},
        // A crop box of more than four numbers: some readers take the first
        // four, clipped to the media box (the media box where they lie
        // outside it), others pass it over.
        {"page: a crop box of five numbers, its first four the one above", "", "/CropBox [10 10 200 100 1]", crop,
         false, {"Leaf 4", kCrop, "0"}},
        {"page: a crop box of five numbers past the media box, none above", "", "/CropBox [0 0 900 900 1]", "", false,
         {"Leaf 4", kWide, "0"}},
        {"page: a crop box of five numbers outside the media box, none above", "", "/CropBox [300 300 400 400 1]", "",
         false, {"Leaf 4", kWide, "0"}},
        {"page: a crop box of five numbers inside the media box, none above", "", "/CropBox [10 10 200 100 1]", "",
         true, {}},
        {"node: a crop box that is a name under one as large as the media box", "/CropBox /Foo", "",
         "/CropBox [0 0 250 150]", false, {"Leaf 4", kWide, "0"}},
        {"page: a crop box of five numbers under one it differs from", "", "/CropBox [0 0 100 100 1]", crop, true, {}},
        // Rotations.
        {"node: a rotation through a reference", "/Rotate 20 0 R", "", "", false, {"Leaf 4", kWide, "90"}},
        {"page: a rotation through a reference", "", "/Rotate 20 0 R", "", false, {"Leaf 4", kWide, "90"}},
        {"node: a rotation that is a name, none above", "/Rotate /Foo", "", "", false, {"Leaf 4", kWide, "0"}},
        {"page: a rotation naming a stream, none above", "", "/Rotate 19 0 R", "", false, {"Leaf 4", kWide, "0"}},
        {"node: a null rotation under one", "/Rotate null", "", rot, false, {"Leaf 4", kWide, "90"}},
        {"page: a null rotation under one", "", "/Rotate null", rot, false, {"Leaf 4", kWide, "90"}},
        {"node: a rotation that is a name under one", "/Rotate /Foo", "", rot, true, {}},
        {"page: a rotation that is a string under one", "", "/Rotate (x)", rot, true, {}},
        {"page: a rotation naming null under one", "", "/Rotate 21 0 R", rot, true, {}},
        {"node: a real rotation", "/Rotate 90.0", "", "", true, {}},
        {"page: a real rotation through a reference", "", "/Rotate 25 0 R", "", true, {}},
        {"page: a rotation of 45 degrees", "", "/Rotate 45", "", true, {}},
        // ... where both readings give the page no rotation, or the page's
        // own stands for them.
        {"node: a rotation that is a name under /Rotate 0", "/Rotate /Foo", "", "/Rotate 0", false,
         {"Leaf 4", kWide, "0"}},
        {"page: a rotation naming null under /Rotate 360", "", "/Rotate 21 0 R", "/Rotate 360", false,
         {"Leaf 4", kWide, "0"}},
        {"node: a real rotation, every page below with its own", "/Rotate 90.0", "", "", false,
         {"Leaf 4", kWide, "180"}, "/Rotate 180"},
        {"node: a rotation of 45 degrees, every page below with its own", "/Rotate 45", "", "", false,
         {"Leaf 4", kWide, "90"}, "/Rotate 90"},
        {"node: a rotation of 45 degrees over a page's name", "/Rotate 45", "/Rotate /Foo", "", true, {}},
        {"node: a real rotation over a page's name", "/Rotate 90.0", "/Rotate /Foo", "", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_split(six_leaves(c.node, c.page, c.root, c.leaves), c.fails, c.page4);
    }
}

// A page whose /Parent reads as no entry (null, a reference to object 0,
// to a number the file does not hold or to a null object, or no /Parent at
// all): readers that go up /Parent see nothing above it, readers that go
// down the tree give it what its path gives.  It is copied, under the
// output's own node, where it needs nothing from above (each of its
// resources, boxes and rotation its own, or given by no node on its path),
// and fails the job as damaged where it does.  A /Parent of another kind
// stays refused.
TEST(WrongKind, APageWhoseParentReadsAsNoneCopiesWhereItNeedsNothingFromAbove) {
    if (!have_tools()) GTEST_SKIP() << "qpdf, pdftotext and pdfinfo are needed";
    const std::string own = "/MediaBox [0 0 300 200] /Resources 24 0 R";
    const struct {
        const char* name;
        std::string page, root, node;
        bool fails;
        Shown page4;
    } cases[] = {
        {"its own box and resources", own, "", "", false, {"Leaf 4", kLarge, "0"}},
        {"its own box and resources through references", "/MediaBox 22 0 R /Resources 24 0 R", "", "", false,
         {"Leaf 4", kLarge, "0"}},
        {"its own box, crop box, rotation and resources under those of the root and node",
         own + " /CropBox [10 10 200 100] /Rotate 90", "/CropBox [0 0 100 100] /Rotate 180", "/Rotate 270", false,
         {"Leaf 4", kCrop, "90"}},
        {"resources of its own, the box the root's", "/Resources 24 0 R", "", "", true, {}},
        {"a box of its own, the resources the root's", "/MediaBox [0 0 300 200]", "", "", true, {}},
        {"nothing of its own", "", "", "", true, {}},
        {"a rotation above it (shallow)", own, "/Rotate 90", "", true, {}},
        {"a crop box on its node (deep)", own, "", "/CropBox [10 10 200 100]", true, {}},
        {"a null rotation on its node", own, "", "/Rotate null", false, {"Leaf 4", kLarge, "0"}},
        {"a rotation of the wrong kind on its node", own, "", "/Rotate /Foo", true, {}},
        {"a rotation of the wrong kind on its node, its own rotation", own + " /Rotate 90", "", "/Rotate /Foo", false,
         {"Leaf 4", kLarge, "90"}},
        {"its own resources of the wrong kind", "/MediaBox [0 0 300 200] /Resources 23 0 R", "", "", true, {}},
    };
    const std::vector<std::string> none = {"null", "0 0 R", "99 0 R", "21 0 R", ""};
    for (const std::string& parent : none) {
        for (const auto& c : cases) {
            SCOPED_TRACE("/Parent " + (parent.empty() ? std::string("absent") : parent) + ": " + c.name);
            expect_split(six_leaves(c.node, c.page, c.root, "", parent), c.fails, c.page4);
        }
    }
    // Its parent node named, the page takes what lies above; a /Parent of
    // another kind than a reference or null is refused whatever the page holds.
    const struct {
        std::string parent;
        bool fails;
    } others[] = {{"6 0 R", false}, {"/Foo", true}, {"(x)", true}, {"7", true}, {"6 0", true}, {"[6 0 R]", true}};
    for (const auto& o : others) {
        SCOPED_TRACE("/Parent " + o.parent);
        int code = 0;
        std::string err;
        size_t outputs = 0;
        const std::vector<Shown> pages = split_pages(six_leaves("", own, "", "", o.parent), code, err, outputs);
        EXPECT_EQ(code, o.fails ? 1 : 0) << err;
        EXPECT_EQ(outputs, o.fails ? 0u : 6u);
    }
    // The same through the merge and the range split.
    expect_roads("a page whose /Parent is null", six_leaves("", own, "", "", "null"), false, six_leaves("", own));
}


// Pages that share one large value of the wrong kind as their own crop or
// media box, which both readings take alike (its first four numbers are
// the box that applies): the entry is taken out of every output, which
// shows the box that applied; before, each output carried the whole value.
TEST(WrongKind, AnEntryOfTheWrongKindTheReadingsAgreeOnIsNotCopied) {
    if (!have_tools()) GTEST_SKIP() << "qpdf, pdftotext and pdfinfo are needed";
    constexpr int kPages = 12;
    std::string big = "[0 0 250 150";
    for (int i = 0; i < 4000; ++i) big += " " + std::to_string(i % 977);
    big += "]";
    for (const char* key : {"/CropBox", "/MediaBox"}) {
        SCOPED_TRACE(key);
        std::vector<std::string> o = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /MediaBox [0 0 250 150] /Resources << /Font << /T 3 0 R >> >> "
                                      "/Kids [" + [&] {
                                          std::string kids;
                                          for (int k = 0; k < kPages; ++k) kids += std::to_string(5 + 2 * k) + " 0 R ";
                                          return kids;
                                      }() + "] /Count " + std::to_string(kPages) + " >>",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>", big};
        for (int k = 1; k <= kPages; ++k) {
            const std::string s = "BT /T 20 Tf 30 80 Td (Leaf " + std::to_string(k) + ") Tj ET";
            o.push_back("<< /Type /Page /Parent 2 0 R " + std::string(key) + " 4 0 R /Contents " +
                        std::to_string(5 + 2 * (k - 1) + 1) + " 0 R >>");
            o.push_back("<< /Length " + std::to_string(s.size()) + " >>\nstream\n" + s + "\nendstream");
        }
        TempDir dir;
        const std::string in = dir.file("in.pdf");
        write_file(in, folio_test::classic_pdf(o, " /Root 1 0 R"));
        std::filesystem::create_directories(dir.file("s"));
        const auto r = run({kCli, "-SPE", in, dir.file("s/p")});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        for (int k = 1; k <= kPages; ++k) {
            const std::string f = dir.file(std::string(k < 10 ? "s/p0" : "s/p") + std::to_string(k) + ".pdf");
            std::string message;
            EXPECT_TRUE(folio_test::qpdf_check(f, &message)) << message;
            EXPECT_LT(folio_test::read_file(f).size(), big.size()) << f;
            EXPECT_EQ(folio_test::pdfinfo_field(f, "Page size"), kWide);
            EXPECT_NE(folio_test::page_text(f, 1).find("Leaf " + std::to_string(k)), std::string::npos);
        }
    }
}

}  // namespace
