// Attributes a page may inherit (/Resources, /MediaBox, /CropBox, /Rotate)
// held of the wrong kind by the page itself or by the node above it.  A
// /Resources that is no dictionary is passed over and the nodes' taken, as
// every reader does; a box or /Rotate of the wrong kind is passed over by
// some readers and taken for the default by others: the copy shows what
// they show where they agree, and the page fails with the reason where
// they differ.  What a copied page shows is checked against poppler, and
// against mutool where it is installed, on the source.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/document/zorvo_document.h"
#include "support/test_support.h"
#include "tests/engine/document/inherited_tree.h"

using namespace folio_test;
using namespace inherited_tree;

namespace {

enum class Want { Copied, Fails };

struct Case {
    std::string what;
    std::string root, node, page;
    Want want;
    const char* reason = "";  // Fails: a part of the diagnostic
    bool root_resources = true;
};

void check(const Case& c) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string source = dir.file("source.pdf");
    write_file(source, tree(c.root, c.node, c.page, c.root_resources));
    ZorvoPdfDocument in(0);
    ASSERT_EQ(in.OpenInput(source.c_str(), nullptr, nullptr, 0), 1);
    // Page 4 holds or inherits the value; page 1 does not.
    for (int p : {4, 1}) {
        SCOPED_TRACE("page " + std::to_string(p));
        const std::string out = dir.file("p" + std::to_string(p) + ".pdf");
        ZorvoPdfDocument o(0);
        ASSERT_EQ(o.CreateOutput(out.c_str()), 1);
        const int added = o.AddPage(in.GetPage(p), -1, -1);
        if (p == 4 && c.want == Want::Fails) {
            EXPECT_EQ(added, 0);
            EXPECT_NE(o.LastDiagnostic().find(c.reason), std::string::npos) << o.LastDiagnostic();
            o.Abandon();
            continue;
        }
        ASSERT_EQ(added, 1) << o.LastDiagnostic();
        o.Close();
        std::string msg;
        EXPECT_TRUE(qpdf_check(out, &msg)) << msg;
        EXPECT_EQ(page_text(out, 1), page_text(source, p));
        if (c.root_resources) {
            EXPECT_NE(page_text(out, 1).find("Leaf " + std::to_string(p)), std::string::npos);
        }
        EXPECT_EQ(poppler_shows(out, 1), poppler_shows(source, p));
        EXPECT_EQ(mutool_size(out, 1, dir), mutool_size(source, p, dir));
    }
}

}  // namespace

TEST(DocumentInheritedKind, ResourcesThatAreNoDictionaryArePassedOver) {
    if (!have_program("qpdf") || !have_program("pdftotext") || !have_program("pdfinfo"))
        GTEST_SKIP() << "qpdf, pdftotext and pdfinfo are needed";
    std::vector<Case> cases;
    const std::pair<const char*, const char*> wrong[] = {
        {"an integer", "7"},          {"a real", "7.5"},           {"a name", "/Foo"},
        {"a string", "(abc)"},        {"a stream", "9 0 R"},       {"an array", "[ 6 0 R ]"},
        {"an array object", "13 0 R"}, {"a name object", "14 0 R"}, {"null", "null"},
        {"an object the file lacks", "99 0 R"}, {"a null object", "15 0 R"},  {"object 0", "0 0 R"},
    };
    for (const auto& [what, value] : wrong) {
        for (bool on_page : {true, false}) {
            const std::string entry = std::string("/Resources ") + value;
            cases.push_back({std::string(on_page ? "page: " : "node: ") + what, "", on_page ? "" : entry,
                             on_page ? entry : "", Want::Copied});
        }
    }
    // Right kinds: a dictionary, direct or through a reference.
    cases.push_back({"page: a dictionary", "", "", "/Resources << /Font << /T 2 0 R >> >>", Want::Copied});
    cases.push_back({"node: a dictionary object", "", "/Resources 10 0 R", "", Want::Copied});
    // Nothing above gives resources: the page has none, as with no entry
    // (each reader shows the copy as it shows the source).
    for (const auto& [what, value] : wrong) {
        for (bool on_page : {true, false}) {
            const std::string entry = std::string("/Resources ") + value;
            cases.push_back({std::string(on_page ? "page: " : "node: ") + what + ", no node above gives any", "",
                             on_page ? "" : entry, on_page ? entry : "", Want::Copied, "", false});
        }
    }
    for (const Case& c : cases) check(c);
}

TEST(DocumentInheritedKind, BoxesAndRotationOfTheWrongKindCopyWhereReadersAgree) {
    if (!have_program("qpdf") || !have_program("pdftotext") || !have_program("pdfinfo"))
        GTEST_SKIP() << "qpdf, pdftotext and pdfinfo are needed";
    const char* const kBox = "readers differ on the page's size";
    const char* const kCrop = "readers differ on what the page shows";
    const char* const kRot = "readers differ on the page's rotation";
    const std::string crop = "/CropBox [10 10 200 140]";
    const std::vector<Case> cases = {
        // The right kinds, direct and through references.
        {"page: a box", "", "", "/MediaBox [0 0 120 90]", Want::Copied},
        {"node: a box object", "", "/MediaBox 11 0 R", "", Want::Copied},
        {"page: a crop box object", crop, "", "/CropBox 11 0 R", Want::Copied},
        {"page: /Rotate 180", "/Rotate 90", "", "/Rotate 180", Want::Copied},
        {"node: /Rotate an integer object", "/Rotate 90", "/Rotate 12 0 R", "", Want::Copied},
        // null is no entry, for every reader.
        {"page: /MediaBox null", "", "", "/MediaBox null", Want::Copied},
        {"node: /CropBox null", crop, "/CropBox null", "", Want::Copied},
        {"page: /Rotate null", "/Rotate 90", "", "/Rotate null", Want::Copied},
        // Of the wrong kind under a node that gives the attribute: readers
        // differ (one inherits, one takes the default or the array's first
        // four elements).
        {"page: a box of three numbers", "", "", "/MediaBox [0 0 120]", Want::Fails, kBox},
        {"page: a box of five numbers", "", "", "/MediaBox [0 0 120 90 5]", Want::Fails, kBox},
        {"node: a box holding a name", "", "/MediaBox [0 0 /a 90]", "", Want::Fails, kBox},
        {"page: a box that is a string", "", "", "/MediaBox (0 0 120 90)", Want::Fails, kBox},
        {"node: a box that is a stream", "", "/MediaBox 9 0 R", "", Want::Fails, kBox},
        {"page: a box the file lacks", "", "", "/MediaBox 99 0 R", Want::Fails, kBox},
        {"page: a crop box that is an integer", crop, "", "/CropBox 7", Want::Fails, kCrop},
        {"node: a crop box that is empty", crop, "/CropBox []", "", Want::Fails, kCrop},
        {"page: /Rotate 180.0", "/Rotate 90", "", "/Rotate 180.0", Want::Fails, kRot},
        {"node: /Rotate a name", "/Rotate 90", "/Rotate /R180", "", Want::Fails, kRot},
        {"page: /Rotate an array", "/Rotate 90", "", "/Rotate [180]", Want::Fails, kRot},
        {"page: /Rotate an object the file lacks", "/Rotate 90", "", "/Rotate 99 0 R", Want::Fails, kRot},
        // Of the wrong kind where what is above gives the default anyway:
        // readers agree, and the copy shows it.
        {"page: a crop box that is a dictionary, no crop box above", "", "", "/CropBox << >>", Want::Copied},
        {"node: a crop box of three numbers, no crop box above", "", "/CropBox [0 0 100]", "", Want::Copied},
        {"page: /Rotate a string, no rotation above", "", "", "/Rotate (90)", Want::Copied},
        {"node: /Rotate 90.0 under /Rotate 90", "/Rotate 90", "/Rotate 90.0", "", Want::Copied},
        {"page: /Rotate 0.0, no rotation above", "", "", "/Rotate 0.0", Want::Copied},
        // A token readers read differently fails the page whatever it is.
        {"page: a box holding --90", "", "", "/MediaBox [0 0 120 --90]", Want::Fails, "read differently"},
    };
    for (const Case& c : cases) check(c);
}
