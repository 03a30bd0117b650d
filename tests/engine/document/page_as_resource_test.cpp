// The document class on sources whose resources name a page object (a
// font, an image, a graphics state, at any depth below the page's own or an
// inherited /Resources): readers show such a page without that resource,
// while a copy would point it at another page of the output, or at nothing
// (another page is never copied along).  The page fails with its reason, in
// split and merge alike; the other pages come out whole, and a page named
// from an annotation is copied as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/damaged_source.h"
#include "engine/document/zorvo_document.h"
#include "support/test_support.h"

using namespace folio_test;
using damaged_test::page_texts;
using damaged_test::Source;

namespace {

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \n\f\r\t");
    size_t b = s.find_last_not_of(" \n\f\r\t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

struct Outcome {
    std::vector<int> failed;           // pages AddPage refused, split and merge alike
    std::vector<std::string> split;    // text of each split output
    std::vector<std::string> merged;   // text of each page of the merge
};

// Splits every page of the source and merges them all; a page that fails
// must say `reason`.
Outcome split_and_merge(const std::string& bytes, const char* reason = "its resources name a page object") {
    TempDir dir;
    Outcome r;
    const std::string source = dir.file("source.pdf");
    write_file(source, bytes);
    ZorvoPdfDocument in(0);
    EXPECT_EQ(in.OpenInput(source.c_str(), nullptr, nullptr, 0), 1) << in.LastDiagnostic();
    const std::string merged = dir.file("merged.pdf");
    ZorvoPdfDocument all(0);
    EXPECT_EQ(all.CreateOutput(merged.c_str()), 1);
    for (int p = 1; p <= in.PageCount(); ++p) {
        const std::string path = dir.file("s" + std::to_string(p) + ".pdf");
        ZorvoPdfDocument out(0);
        EXPECT_EQ(out.CreateOutput(path.c_str()), 1);
        const int split = out.AddPage(in.GetPage(p), -1, -1);
        const int merge = all.AddPage(in.GetPage(p), -1, -1);
        EXPECT_EQ(split, merge) << "page " << p;
        if (split != 1) {
            r.failed.push_back(p);
            EXPECT_NE(out.LastDiagnostic().find(reason), std::string::npos) << out.LastDiagnostic();
            out.Abandon();
            continue;
        }
        out.Close();
        std::string msg;
        EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
        r.split.push_back(trimmed(page_text(path, 1)));
    }
    all.Close();
    std::string msg;
    EXPECT_TRUE(qpdf_check(merged, &msg)) << "merge: " << msg;
    for (int p = 1; p <= qpdf_npages(merged); ++p) r.merged.push_back(trimmed(page_text(merged, p)));
    return r;
}

// Page 2 (object 4) with `res` in place of its resources; objects 16 on
// from `extra`; the root node holding `node_extra`.
Source with_page2(const std::string& res, const std::vector<std::string>& extra = {},
                  const std::string& node_extra = "") {
    Source s = Source::five_pages();
    s.objs[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + res + " /Contents 9 0 R >>";
    for (size_t i = 0; i < extra.size(); ++i) s.objs[16 + static_cast<int>(i)] = extra[i];
    if (!node_extra.empty())
        s.objs[2] = "<< /Type /Pages " + node_extra + " /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>";
    return s;
}

}  // namespace

// A page object as a font, an XObject, inside an ExtGState, in an inherited
// node's resources, as a font's descriptor through indirect resources (a
// deeper object of the work), and the page itself as its font: page 2 fails
// in split and merge, with classic tables and cross-reference streams.
TEST(DocumentPageAsResource, PageObjectNamedFromResourcesFailsItsPage) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext missing";
    const std::string font = "/Resources << /Font << /F1 13 0 R >> >>";
    struct Case {
        const char* what;
        Source source;
    } cases[] = {
        {"another page as the font", with_page2("/Resources << /Font << /F1 6 0 R >> >>")},
        {"the page itself as the font", with_page2("/Resources << /Font << /F1 4 0 R >> >>")},
        {"a page as an XObject", with_page2("/Resources << /Font << /F1 13 0 R >> /XObject << /X1 3 0 R >> >>")},
        {"a page inside an ExtGState",
         with_page2("/Resources << /Font << /F1 13 0 R >> /ExtGState << /G1 << /Font [5 0 R 12] >> >> >>")},
        {"a page in an inherited node's resources", with_page2("", {}, "/Resources << /Font << /F1 7 0 R >> >>")},
        {"a page as a font's descriptor, through indirect resources",
         with_page2("/Resources 16 0 R",
                    {"<< /Font << /F1 17 0 R >> >>",
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 3 0 R >>"})},
    };
    for (const Case& c : cases) {
        for (bool xref_stream : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (xref_stream ? ", cross-reference stream" : ", classic table"));
            Source s = c.source;
            s.xref_stream = xref_stream;
            const Outcome r = split_and_merge(s.write());
            std::vector<std::string> others = page_texts(5);
            others.erase(others.begin() + 1);
            EXPECT_EQ(r.failed, std::vector<int>{2});
            EXPECT_EQ(r.split, others);
            EXPECT_EQ(r.merged, others);
        }
    }
}

// A page named from an annotation (its /P and a link's destination) is no
// resource: every page is copied, as before.
TEST(DocumentPageAsResource, PagesNamedFromAnnotationsAreCopied) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext missing";
    Source s = with_page2("/Resources << /Font << /F1 13 0 R >> >> /Annots [16 0 R]",
                          {"<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /P 4 0 R /Dest [6 0 R /Fit] "
                           "/Border [0 0 0] >>"});
    const Outcome r = split_and_merge(s.write());
    EXPECT_TRUE(r.failed.empty());
    EXPECT_EQ(r.split, page_texts(5));
    EXPECT_EQ(r.merged, page_texts(5));
}

// A stream whose /Filter is no name nor array of names, or whose
// /DecodeParms is no dictionary, null nor array of those (through a
// reference too): no reader decodes its data, and a /Filter naming a page
// would be renumbered or written as null, handing the data on undecoded.
// The page fails; null and empty arrays are no filter, and copy.
TEST(DocumentPageAsResource, StreamFilterOfTheWrongKindFailsItsPage) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext missing";
    struct Case {
        const char* entry;
        bool fails;
    } const cases[] = {
        {"/Filter 6 0 R", true},          {"/Filter [/ASCIIHexDecode 6 0 R]", true},
        {"/Filter 197", true},            {"/Filter (FlateDecode)", true},
        {"/Filter 16 0 R", true},         {"/Filter [/FlateDecode 3]", true},
        {"/DecodeParms 5", true},         {"/DecodeParms [/X]", true},
        {"/DecodeParms 6 0 R", true},     {"/DecodeParms 16 0 R", true},
        {"/Filter null", false},          {"/Filter []", false},
        {"/DecodeParms null", false},     {"/DecodeParms [null]", false},
        {"/DecodeParms << /Predictor 1 >>", false},
    };
    for (const Case& c : cases) {
        for (bool xref_stream : {false, true}) {
            SCOPED_TRACE(std::string(c.entry) + (xref_stream ? ", cross-reference stream" : ", classic table"));
            Source s = Source::five_pages();
            s.xref_stream = xref_stream;
            s.objs[16] = "12";
            std::string& contents = s.objs[9];
            ASSERT_EQ(contents.rfind("<< ", 0), 0u);
            contents.insert(3, std::string(c.entry) + " ");
            const Outcome r = split_and_merge(s.write(), "cannot be read whole");
            std::vector<std::string> want = page_texts(5);
            if (c.fails) {
                want.erase(want.begin() + 1);
                EXPECT_EQ(r.failed, std::vector<int>{2});
            } else {
                EXPECT_TRUE(r.failed.empty());
            }
            EXPECT_EQ(r.split, want);
            EXPECT_EQ(r.merged, want);
        }
    }
}
