// Annotations and links: the /Annots array of the page, each annotation
// object's exact text, border settings, and the embedded file of an
// attachment.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "content_test_util.h"
#include "engine/content/annot.h"
#include "engine/core/crypt.h"
#include "support/test_support.h"

namespace {

// The annotation objects of the first page, in /Annots order, each without
// its "N 0 obj " head.
struct Annots {
    // The whole output file as text, as returned by writer_test::build.
    std::string pdf;
    writer_test::Parsed parsed;
    // The references refs_after finds after "/Annots[", in the order it returns them; each body
    // below is the parsed object of the number at the same index.
    std::vector<long> numbers;
    std::vector<std::string> bodies;
};

// Builds a document whose first page is 200 by 200 with body run while it is open. It then appends
// pages - 1 plain pages and parses the result. Each annotation object's text is kept with its "N 0
// obj " head cut off.
Annots first_page_annots(const std::function<void(DocContext*)>& body, int pages = 1) {
    Annots a;
    a.pdf = writer_test::build([&](DocContext* ctx) {
        doc_begin_page(ctx, 200, 200);
        body(ctx);
        doc_end_page(ctx);
        // With the default pages = 1 this adds none; the golden tests pass 3 so that pages 2 and 3
        // exist as link targets.
        writer_test::add_pages(ctx, pages - 1);
    });
    a.parsed = writer_test::parse(a.pdf);
    a.numbers = writer_test::refs_after(a.pdf, "/Annots[");
    for (long n : a.numbers) {
        const std::string& o = a.parsed.obj(n);
        const std::string head = std::to_string(n) + " 0 obj ";
        // compare(0, size, head) == 0 is a starts-with test. An object without the expected head
        // is kept whole, so the golden comparison fails and shows all of it.
        a.bodies.push_back(o.compare(0, head.size(), head) == 0 ? o.substr(head.size()) : o);
    }
    return a;
}

// One golden case: name also becomes the test name, body runs on the open first page, and want is
// the expected text of the single annotation object.
struct Case {
    const char* name;
    std::function<void(DocContext*)> body;
    const char* want;   // the annotation object after "N 0 obj "
};

class AnnotGolden : public ::testing::TestWithParam<Case> {};

// Each case must parse, must give exactly one annotation on the first page, and must match want
// byte for byte.
TEST_P(AnnotGolden, WritesExactly) {
    const Case& c = GetParam();
    Annots a = first_page_annots(c.body, 3);
    ASSERT_TRUE(a.parsed.ok) << a.parsed.error;
    ASSERT_EQ(a.bodies.size(), 1u) << a.pdf;
    EXPECT_EQ(a.bodies[0], c.want);
}

// From these cases: '(' and ')' in strings are written as "\(" and "\)"; null contents give
// "/Contents()". The icon "help" writes /Name/Help while "note" writes no /Name. Remote page 4
// becomes /D[3 ...], so the page index starts at zero. "fitwidth" gives /FitH 2000 and a null fit
// gives /Fit.
const Case kCases[] = {
    {"NoteDefaultIconNoBorder",
     [](DocContext* ctx) { annot_add_text_note(ctx, 10, 20, 30, 40, "Hello (world)", "Me", nullptr, 0); },
     " <</Subtype /Text /Rect[10 20 30 40] /Contents(Hello \\(world\\)) /T(Me) /Type /Annot >> endobj"},
    {"NoteNoContentsOpenIcon",
     [](DocContext* ctx) { annot_add_text_note(ctx, 0, 0, 1, 1, nullptr, nullptr, "help", 1); },
     " <</Subtype /Text /Rect[0 0 1 1] /Open true /Name/Help /Contents() /Type /Annot >> endobj"},
    {"NoteIconNoteWritesNoName",
     [](DocContext* ctx) { annot_add_text_note(ctx, 0, 0, 1, 1, "x", nullptr, "note", 0); },
     " <</Subtype /Text /Rect[0 0 1 1] /Contents(x) /Type /Annot >> endobj"},
    {"RemoteLinkFitWidth", [](DocContext* ctx) { link_add_remote_pdf(ctx, 0, 0, 9, 9, "other.pdf", 4, "fitwidth"); },
     " <</Rect[0 0 9 9] /A <</Type/Action/S/GoToR /D[3 /FitH 2000] /F <</Type/FileSpec /F(other.pdf) "
     "/A<</S/URI/URI(other.pdf)>> >> >> /Subtype/Link /Type /Annot >> endobj"},
    {"RemoteLinkDefaultFit", [](DocContext* ctx) { link_add_remote_pdf(ctx, 0, 0, 9, 9, "a b.pdf", 1, nullptr); },
     " <</Rect[0 0 9 9] /A <</Type/Action/S/GoToR /D[0 /Fit] /F <</Type/FileSpec /F(a b.pdf) "
     "/A<</S/URI/URI(a b.pdf)>> >> >> /Subtype/Link /Type /Annot >> endobj"},
    {"UriLink", [](DocContext* ctx) { link_add_uri(ctx, 5, 5, 6, 6, "https://example.org/a(b)"); },
     " <</Rect[5 5 6 6] /A<</S/URI/URI(https://example.org/a\\(b\\))>> /Subtype /Link /Type /Annot >> endobj"},
    {"LaunchLink", [](DocContext* ctx) { link_add_launch(ctx, 5, 5, 6, 6, "run.sh"); },
     " <</Rect[5 5 6 6] /A <</Type /Action /S /Launch /F <</Type /FileSpec /F(run.sh) >> >> /Subtype /Link "
     "/Type /Annot >> endobj"},
    {"RedBorder",
     [](DocContext* ctx) {
         // The border colour current when the link is added is stored in it, giving /C[1 0 0]. The
         // link also gets the border width 1 as /Border[0 0 1].
         annot_set_border_color(ctx, 1, 0, 0);
         link_add_uri(ctx, 0, 0, 1, 1, "u");
         annot_set_border_color(ctx, 0, 0, 0);  // later settings leave the link alone
     },
     " <</Rect[0 0 1 1] /BS <</Type/Border >> /Border[0 0 1] /C[1 0 0] /A<</S/URI/URI(u)>> /Subtype /Link "
     "/Type /Annot >> endobj"},
    {"DashedBorder",
     [](DocContext* ctx) {
         // Style "dashed" with width 2 and dash 4 1 writes /S/D /D[4 1] into /BS, and width 2 with
         // the dash array into /Border.
         annot_set_border_style(ctx, "dashed", 2);
         annot_set_border_dash(ctx, 4, 1);
         link_add_uri(ctx, 0, 0, 1, 1, "u");
         // Resetting after the link is added does not change what the link already holds.
         annot_border_defaults(ctx);
     },
     " <</Rect[0 0 1 1] /BS <</Type/Border /S/D /D[4 1] >> /Border[0 0 2[4 1]] /C[0 0 0] "
     "/A<</S/URI/URI(u)>> /Subtype /Link /Type /Annot >> endobj"},
    {"DashedBorderZeroDash",
     [](DocContext* ctx) {
         // A 0 0 dash still appears as /D[0 0] in /BS, but /Border then carries only the width, [0
         // 0 1], with no dash array.
         annot_set_border_style(ctx, "dashed", 1);
         annot_set_border_dash(ctx, 0, 0);
         link_add_uri(ctx, 0, 0, 1, 1, "u");
         annot_border_defaults(ctx);
     },
     " <</Rect[0 0 1 1] /BS <</Type/Border /S/D /D[0 0] >> /Border[0 0 1] /C[0 0 0] "
     "/A<</S/URI/URI(u)>> /Subtype /Link /Type /Annot >> endobj"},
};

// Test names come from Case::name, so each name must be unique and a valid test-name identifier.
INSTANTIATE_TEST_SUITE_P(Objects, AnnotGolden, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// "@N" in a golden text stands for the object number of page N.
std::string with_pages(const std::string& want, const std::string& pdf) {
    // Replaces each "@" and the one digit after it with the object number of that page. For
    // example, with /Kids[4 0 R 7 0 R 9 0 R], "@2" becomes "7".
    std::string out = want;
    const std::vector<long> kids = writer_test::refs_after(pdf, "/Kids[");
    // The search starts again from the front after each replacement; this ends because the
    // inserted digits contain no '@'.
    for (size_t at = out.find('@'); at != std::string::npos; at = out.find('@')) {
        // Only a single digit is read, so a golden text can name pages 1 to 9 only.
        const int page = out[at + 1] - '0';
        // A page digit outside the /Kids list becomes -1, which makes the golden comparison fail
        // instead of indexing out of range.
        const long num = page >= 1 && size_t(page) <= kids.size() ? kids[page - 1] : -1;
        out.replace(at, 2, std::to_string(num));
    }
    return out;
}

// Local links: "@N" stands for the object number of page N of the file.
const Case kLocalCases[] = {
    {"LocalLinkFitPage", [](DocContext* ctx) { link_add_local_page(ctx, 1, 2, 3, 4, 2, "fitpage"); },
     " <</Subtype/Link /Rect[1 2 3 4] /Dest[@2 0 R /Fit] /Type /Annot >> endobj"},
    {"LocalLinkRetain", [](DocContext* ctx) { link_add_local_page(ctx, 1, 2, 3, 4, 3, nullptr); },
     " <</Subtype/Link /Rect[1 2 3 4] /Dest[@3 0 R /XYZ null null 0] /Type /Annot >> endobj"},
    {"LocalLinkFitWidth", [](DocContext* ctx) { link_add_local_page(ctx, 0, 0, 1, 1, 1, "fitwidth"); },
     " <</Subtype/Link /Rect[0 0 1 1] /Dest[@1 0 R /FitH 0] /Type /Annot >> endobj"},
    {"LocalLinkFitHeight", [](DocContext* ctx) { link_add_local_page(ctx, 0, 0, 1, 1, 2, "fitheight"); },
     " <</Subtype/Link /Rect[0 0 1 1] /Dest[@2 0 R /FitV 0] /Type /Annot >> endobj"},
    {"LocalLinkFitBbox", [](DocContext* ctx) { link_add_local_page(ctx, 0, 0, 1, 1, 3, "fitbbox"); },
     " <</Subtype/Link /Rect[0 0 1 1] /Dest[@3 0 R /FitB] /Type /Annot >> endobj"},
};

// Two plain pages give no /Annots key anywhere in the file, not even an empty array.
TEST(Annot, PageWithoutAnnotationsHasNoAnnotsKey) {
    const std::string pdf = writer_test::build([](DocContext* ctx) { writer_test::add_pages(ctx, 2); });
    EXPECT_EQ(pdf.find("/Annots"), std::string::npos);
}

// Two annotations on page 1 of two pages. Their numbers rise in the order they were added, and
// only the first page carries /Annots.
TEST(Annot, AnnotationsFollowTheirPageAndAreFreedWithIt) {
    Annots a = first_page_annots([](DocContext* ctx) {
        link_add_uri(ctx, 0, 0, 1, 1, "one");
        annot_add_text_note(ctx, 0, 0, 1, 1, "two", nullptr, nullptr, 0);
    }, 2);
    ASSERT_TRUE(a.parsed.ok) << a.parsed.error;
    ASSERT_EQ(a.numbers.size(), 2u);
    EXPECT_LT(a.numbers[0], a.numbers[1]);
    EXPECT_NE(a.bodies[0].find("(one)"), std::string::npos);
    EXPECT_NE(a.bodies[1].find("(two)"), std::string::npos);
    // The first and last occurrence are the same only if there is a single one; the earlier assert
    // already showed that one exists.
    EXPECT_EQ(a.pdf.find("/Annots"), a.pdf.rfind("/Annots")) << "the second page got annotations too";
}

// The core entry frees the annotations gathered so far on the open page;
// those added afterwards are still written.
TEST(Annot, FreeingThePageAnnotationsDropsThoseAddedBefore) {
    // Both annotations added before doc_free_annotations are gone from the whole file, not just
    // from /Annots; the one added afterwards is the only entry.
    Annots a = first_page_annots([](DocContext* ctx) {
        link_add_uri(ctx, 0, 0, 1, 1, "dropped");
        annot_add_text_note(ctx, 0, 0, 1, 1, "dropped too", nullptr, nullptr, 0);
        doc_free_annotations(ctx);
        link_add_uri(ctx, 0, 0, 1, 1, "kept");
    });
    ASSERT_TRUE(a.parsed.ok) << a.parsed.error;
    ASSERT_EQ(a.numbers.size(), 1u);
    EXPECT_NE(a.bodies[0].find("(kept)"), std::string::npos);
    EXPECT_EQ(a.pdf.find("dropped"), std::string::npos);
    // Without a page or a document it does nothing.
    doc_free_annotations(nullptr);
    // Freeing in document scope, before any page is begun, leaves the later page without /Annots.
    const std::string empty = writer_test::build([](DocContext* ctx) {
        doc_free_annotations(ctx);
        writer_test::add_pages(ctx, 1);
    });
    EXPECT_EQ(empty.find("/Annots"), std::string::npos);
}

// A loop instead of a parameterized suite, because each expected text is only complete once the
// page numbers of the built file are known; failures are labelled with c.name.
TEST(Annot, LocalLinkGoldenWithPageNumbers) {
    for (const Case& c : kLocalCases) {
        Annots a = first_page_annots(c.body, 3);
        ASSERT_TRUE(a.parsed.ok) << a.parsed.error;
        ASSERT_EQ(a.bodies.size(), 1u) << c.name;
        EXPECT_EQ(a.bodies[0], with_pages(c.want, a.pdf)) << c.name;
    }
}

// A link from page 2 to page 5, which does not yet exist, succeeds and already fixes page 5's
// object number in ctx->page_ids. The later fifth /Kids entry must reuse that number.
TEST(Annot, LinkToALaterPageReservesItsObject) {
    long target = -1;
    const std::string pdf = writer_test::build([&](DocContext* ctx) {
        writer_test::add_pages(ctx, 1);
        doc_begin_page(ctx, 100, 100);
        EXPECT_EQ(link_add_local_page(ctx, 0, 0, 1, 1, 5, nullptr), 1);
        doc_end_page(ctx);
        // page_ids is indexed by the one-based page number here: page_ids[5] is compared with
        // kids[4].
        target = ctx->page_ids[5];
        writer_test::add_pages(ctx, 3);
    });
    writer_test::Parsed p = writer_test::parse(pdf);
    ASSERT_TRUE(p.ok) << p.error;
    const std::vector<long> kids = writer_test::refs_after(pdf, "/Kids[");
    ASSERT_EQ(kids.size(), 5u);
    EXPECT_EQ(kids[4], target);
    // A null fit mode gives the /XYZ null null 0 destination with the reserved number.
    EXPECT_NE(pdf.find("/Dest[" + std::to_string(target) + " 0 R /XYZ null null 0] "), std::string::npos);
}

// Links to pages 7 and 2000000000 in a one-page document are both accepted. The second is capped
// at ANNOT_MAX_LINK_PAGE, and page_ids gets an entry up to that index. The file must still pass
// qpdf's check and count one page.
TEST(Annot, LinkBeyondTheDocumentPointsAtANullObject) {
    folio_test::TempDir dir;
    const std::string path = dir.file("beyond.pdf");
    const std::string pdf = writer_test::build([&](DocContext* ctx) {
        doc_begin_page(ctx, 100, 100);
        EXPECT_EQ(link_add_local_page(ctx, 0, 0, 1, 1, 7, nullptr), 1);
        EXPECT_EQ(link_add_local_page(ctx, 0, 0, 1, 1, 2000000000, nullptr), 1);  // capped
        doc_end_page(ctx);
        // The capacity must reach index ANNOT_MAX_LINK_PAGE, which needs ANNOT_MAX_LINK_PAGE + 1
        // slots.
        EXPECT_GE(ctx->page_capacity, ANNOT_MAX_LINK_PAGE + 1);
        EXPECT_NE(ctx->page_ids[ANNOT_MAX_LINK_PAGE], -1);
    });
    folio_test::write_file(path, pdf);
    std::string message;
    EXPECT_TRUE(folio_test::qpdf_check(path, &message)) << message;
    EXPECT_EQ(folio_test::qpdf_npages(path), 1);
}

// Every call here returns 0. Refused inputs include page 0 and negative pages, the fit name
// "FitPage" (lowercase "fitpage" is accepted above), and a remote link with no file or page 0.
// Also refused: an empty or null URI, a null launch target, and the text-note icon "pushpin". For
// attachments, a null path, a missing file and a folder are refused, as is a call whose icon is
// "note", which text notes accept.
TEST(Annot, RefusedAdditionsAddNothing) {
    folio_test::TempDir dir;
    const std::string missing = dir.file("missing.bin");
    Annots a = first_page_annots([&](DocContext* ctx) {
        EXPECT_EQ(link_add_local_page(ctx, 0, 0, 1, 1, 0, nullptr), 0);
        EXPECT_EQ(link_add_local_page(ctx, 0, 0, 1, 1, -3, nullptr), 0);
        EXPECT_EQ(link_add_local_page(ctx, 0, 0, 1, 1, 1, "FitPage"), 0);
        EXPECT_EQ(link_add_remote_pdf(ctx, 0, 0, 1, 1, nullptr, 1, nullptr), 0);
        EXPECT_EQ(link_add_remote_pdf(ctx, 0, 0, 1, 1, "x.pdf", 0, nullptr), 0);
        EXPECT_EQ(link_add_uri(ctx, 0, 0, 1, 1, ""), 0);
        EXPECT_EQ(link_add_uri(ctx, 0, 0, 1, 1, nullptr), 0);
        EXPECT_EQ(link_add_launch(ctx, 0, 0, 1, 1, nullptr), 0);
        EXPECT_EQ(annot_add_text_note(ctx, 0, 0, 1, 1, "x", nullptr, "pushpin", 0), 0);
        EXPECT_EQ(annot_add_file_attachment(ctx, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(annot_add_file_attachment(ctx, 0, 0, 1, 1, missing.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(annot_add_file_attachment(ctx, 0, 0, 1, 1, dir.path().c_str(), nullptr, nullptr, nullptr, nullptr),
                  0);  // a folder
        EXPECT_EQ(annot_add_file_attachment(ctx, 0, 0, 1, 1, "/etc/hostname", nullptr, nullptr, nullptr, "note"), 0);
    });
    // A refused call leaves no /Annots at all, not even an empty list.
    EXPECT_TRUE(a.numbers.empty());
    EXPECT_EQ(a.pdf.find("/Annots"), std::string::npos);
}

// The embedded bytes hold a leading newline, parentheses, CR LF and zero bytes, and must come back
// unchanged. Building std::string from a literal stops at its first zero, so push_back adds the
// trailing zero byte.
TEST(Annot, AttachmentObjectAndItsEmbeddedFileAfterAllAnnotations) {
    folio_test::TempDir dir;
    const std::string file = dir.file("data.bin");
    std::string bytes = "\nleading newline, (parens) and \r\n a zero \0 byte";
    bytes.push_back('\0');
    folio_test::write_file(file, bytes);
    Annots a = first_page_annots([&](DocContext* ctx) {
        // Blue is set before the attachment so that it is stored as /C[0 0 1]; the reset comes
        // afterwards so the following URI link does not get it.
        annot_set_border_color(ctx, 0, 0, 1);
        EXPECT_EQ(annot_add_file_attachment(ctx, 0, 0, 10, 10, file.c_str(), "the data", "Ann", "text/plain",
                                            "paperclip"),
                  1);
        annot_border_defaults(ctx);
        link_add_uri(ctx, 0, 0, 1, 1, "u");
    });
    ASSERT_TRUE(a.parsed.ok) << a.parsed.error;
    ASSERT_EQ(a.bodies.size(), 2u);
    // The embedded file's object number is not known in advance, so it is read from the
    // attachment's /EF entry and put into the expected text.
    const long ef = writer_test::number_after(a.bodies[0], "/EF<</F ");
    ASSERT_GT(ef, 0);
    // The file path is written as given, and "paperclip" becomes /Name/Paperclip.
    const std::string want = " <</Subtype/FileAttachment /Rect[0 0 10 10] /C[0 0 1] /Name/Paperclip /T(Ann) "
                             "/Contents(the data) /F 28 /FS <</Type /FileSpec /F(" +
                             file + ") /EF<</F " + std::to_string(ef) + " 0 R>> >> /Type /Annot >> endobj";
    EXPECT_EQ(a.bodies[0], want);
    // The embedded file follows the last annotation object.
    const std::string ef_head = std::to_string(ef) + " 0 obj ";
    // Comparing text positions shows that the embedded-file object is written after the page's
    // last annotation object, the URI link.
    const size_t ef_at = a.pdf.find(ef_head);
    const size_t uri_at = a.pdf.find(std::to_string(a.numbers[1]) + " 0 obj ");
    EXPECT_GT(ef_at, uri_at);
    const std::string& stream = a.parsed.obj(ef);
    // rfind(x, 0) == 0 is a starts-with test; the '/' in "text/plain" is written as #2F inside the
    // /Subtype name.
    EXPECT_EQ(stream.rfind(ef_head + "<</Type/EmbeddedFile /Subtype /text#2Fplain /Length ", 0), 0u) << stream;
    // Adding 9 skips the nine characters of " stream\r\n", so data is the offset of the first raw
    // byte.
    const size_t data = a.pdf.find(" stream\r\n", ef_at) + 9;
    EXPECT_EQ(a.pdf.substr(data, bytes.size()), bytes);
    // Exactly "\rendstream", 10 characters, must follow the data, so no other byte sits between
    // them.
    EXPECT_EQ(a.pdf.compare(data + bytes.size(), 10, "\rendstream"), 0);
    // /Length is an indirect reference; its object must hold just the byte count.
    const long length_obj = writer_test::number_after(stream, "/Length ");
    EXPECT_EQ(a.parsed.obj(length_obj), std::to_string(length_obj) + " 0 obj " + std::to_string(bytes.size()) +
                                            " endobj");
}

// With encryption on, string values are written in hex, so the plain URI and file name never
// appear. The page number and fit mode are not strings and stay readable.
TEST(Annot, EncryptedOutputWritesNamesInHex) {
    const std::string pdf = writer_test::build([](DocContext* ctx) {
        ASSERT_EQ(crypt_enable(ctx, 1, -4, 16, "owner", ""), 1);
        doc_begin_page(ctx, 100, 100);
        link_add_uri(ctx, 0, 0, 1, 1, "https://example.org/");
        link_add_launch(ctx, 0, 0, 1, 1, "run.sh");
        link_add_remote_pdf(ctx, 0, 0, 1, 1, "other.pdf", 2, "retain");
        doc_end_page(ctx);
    });
    EXPECT_EQ(pdf.find("example.org"), std::string::npos);
    EXPECT_EQ(pdf.find("run.sh"), std::string::npos);
    EXPECT_NE(pdf.find("/A<</S/URI/URI<"), std::string::npos);
    EXPECT_NE(pdf.find("/Type /FileSpec /F<"), std::string::npos);
    // Remote page 2 with "retain" gives /D[1 /XYZ null null 0], the same zero-based index as the
    // unencrypted case.
    EXPECT_NE(pdf.find("/D[1 /XYZ null null 0] "), std::string::npos);
    folio_test::TempDir dir;
    const std::string path = dir.file("enc.pdf");
    folio_test::write_file(path, pdf);
    std::string message;
    EXPECT_TRUE(folio_test::qpdf_check(path, &message)) << message;
    // qpdf's JSON output shows strings after decryption, so finding the plain URI and file name
    // there shows they were encrypted correctly.
    const folio_test::RunResult r = folio_test::run({"qpdf", "--json=2", "--json-key=qpdf", path});
    EXPECT_NE(r.out.find("https://example.org/"), std::string::npos) << r.out.substr(0, 3000) << r.err;
    EXPECT_NE(r.out.find("run.sh"), std::string::npos);
}

}  // namespace
