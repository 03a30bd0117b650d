// foliocli on sources whose resources name a page object (a font, an image,
// a graphics state, at any depth below the page's own or an inherited
// /Resources), and on streams whose /Filter or /DecodeParms is of the
// wrong kind.  Readers show such a page without the resource, or cannot
// decode the stream; a copy would point the resource at another page of
// the output (or at nothing) or keep data no reader decodes.  Every road
// fails as a damaged source and leaves nothing; pages named from where
// pages belong (annotations, destinations) are copied as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "damaged_roads.h"
#include "support/test_support.h"

namespace {

using namespace damaged_roads;

// Three pages "Leaf k": 1 catalog, 2 the root (holding `node_extra`), 3 the
// font, 4-6 the pages (page 2, object 5, holds `page_res` in place of its
// font resources), 7-9 their contents (page 3's dictionary `content_dict`
// and data `content_data` when given), then `extra` from object 10 on.
std::string three_leaves(const std::string& page_res, const std::string& node_extra = "",
                         const std::vector<std::string>& extra = {}, const std::string& content_dict = "",
                         const std::string& content_data = "") {
    std::vector<std::string> o = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages " + node_extra + " /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    for (int k = 1; k <= 3; ++k) {
        const std::string res = k == 2 ? page_res : "/Resources << /Font << /F1 3 0 R >> >>";
        o.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] " + res + " /Contents " +
                    std::to_string(6 + k) + " 0 R >>");
    }
    for (int k = 1; k <= 3; ++k) {
        const std::string s = "BT /F1 20 Tf 30 80 Td (Leaf " + std::to_string(k) + ") Tj ET";
        if (k == 3 && !content_dict.empty())
            o.push_back("<< " + content_dict + " /Length " + std::to_string(content_data.size()) + " >>\nstream\n" +
                        content_data + "\nendstream");
        else
            o.push_back("<< /Length " + std::to_string(s.size()) + " >>\nstream\n" + s + "\nendstream");
    }
    for (const std::string& e : extra) o.push_back(e);
    return folio_test::classic_pdf(o, " /Root 1 0 R");
}

// Page 3's text as hexadecimal digits (for /ASCIIHexDecode).
std::string leaf3_hex() {
    const std::string s = "BT /F1 20 Tf 30 80 Td (Leaf 3) Tj ET";
    std::string h;
    for (unsigned char c : s) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", c);
        h += b;
    }
    return h + ">";
}

const std::string kFont = "/Resources << /Font << /F1 3 0 R >> >>";

}  // namespace

// A page object where a resource belongs, in the page's own resources, an
// inherited node's, or below an object they reach (a font's descriptor, an
// indirect resources dictionary): refused on every road, read whole or in
// pieces (the merge's inputs are read in pieces).
TEST(ConsolePageRefs, PageObjectNamedFromResourcesFailsAsDamaged) {
    if (!have_tools()) GTEST_SKIP() << "qpdf or pdftotext missing";
    struct Case {
        const char* what;
        std::string pdf;
    } cases[] = {
        {"another page as the font", three_leaves("/Resources << /Font << /F1 6 0 R >> >>")},
        {"the page itself as the font", three_leaves("/Resources << /Font << /F1 5 0 R >> >>")},
        {"a page as an XObject",
         three_leaves("/Resources << /Font << /F1 3 0 R >> /XObject << /X1 4 0 R >> >>")},
        {"a page inside an ExtGState",
         three_leaves("/Resources << /Font << /F1 3 0 R >> /ExtGState << /G1 << /Font [6 0 R 12] >> >> >>")},
        {"a page in an inherited node's resources",
         three_leaves("", "/Resources << /Font << /F1 6 0 R >> >>")},
        {"a page as a font's descriptor, through indirect resources",
         three_leaves("/Resources 10 0 R", "",
                      {"<< /Font << /F1 11 0 R >> >>",
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 4 0 R >>"})},
    };
    for (const Case& c : cases) expect_refused(c.what, c.pdf);
}

// Pages named from where pages belong are renumbered, not refused: a link's
// destination and an annotation's page, with the resources sound.
TEST(ConsolePageRefs, PagesNamedFromAnnotationsAreCopiedAsBefore) {
    if (!have_tools()) GTEST_SKIP() << "qpdf or pdftotext missing";
    const std::string pdf = three_leaves(
        kFont + " /Annots [10 0 R]", "",
        {"<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /P 5 0 R /Dest [6 0 R /Fit] /Border [0 0 0] >>"});
    expect_roads("a link to another page", pdf, false, "", true);
}

// A stream the copy reaches whose /Filter or /DecodeParms is of another
// kind than a filter chain (a number, a string, a name where parameters
// belong, a reference to a number) fails the job; the kinds the format
// allows (null, an empty array, arrays with nulls, a reference to a name,
// arrays of names and nulls) are copied and read.
TEST(ConsolePageRefs, StreamFilterOfTheWrongKindFailsAsDamaged) {
    if (!have_tools()) GTEST_SKIP() << "qpdf or pdftotext missing";
    const std::string plain = "BT /F1 20 Tf 30 80 Td (Leaf 3) Tj ET";
    const std::string hex = leaf3_hex();
    struct Case {
        const char* what;
        std::string dict, data;
        std::vector<std::string> extra;
        bool fails;
    } cases[] = {
        {"an integer filter", "/Filter 197", plain, {}, true},
        {"a string filter", "/Filter (ASCIIHexDecode)", hex, {}, true},
        {"an integer in the filter array", "/Filter [/ASCIIHexDecode 3]", hex, {}, true},
        {"a filter naming an integer", "/Filter 10 0 R", hex, {"197"}, true},
        {"integer parameters", "/Filter /ASCIIHexDecode /DecodeParms 5", hex, {}, true},
        {"a name as parameters", "/Filter /ASCIIHexDecode /DecodeParms /Foo", hex, {}, true},
        {"a null filter", "/Filter null", plain, {}, false},
        {"an empty filter array", "/Filter []", plain, {}, false},
        {"a filter naming a name", "/Filter 10 0 R /DecodeParms null", hex, {"/ASCIIHexDecode"}, false},
        {"arrays with null parameters", "/Filter [/ASCIIHexDecode] /DecodeParms [null]", hex, {}, false},
        {"a filter array naming a name", "/Filter [10 0 R] /DecodeParms [null]", hex, {"/ASCIIHexDecode"}, false},
    };
    for (const Case& c : cases) {
        const std::string pdf = three_leaves(kFont, "", c.extra, c.dict, c.data);
        if (c.fails) expect_refused(c.what, pdf);
        else expect_roads(c.what, pdf, false, "", true);
    }
}
