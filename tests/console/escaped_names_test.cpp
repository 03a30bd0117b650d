// foliocli on names written with #xx escapes: a key or a value such as
// "/Res#6furces" or "/Pag#65" is the name it reads as (/Resources, /Page),
// as other readers take it, wherever the console program acts on it: in the
// trailer, the catalog, the nodes and pages of the tree (inherited or
// not), stream dictionaries and the keys the copier steps around.  Every
// page comes out whole with its text, boxes and rotation, or the job fails
// as it fails for the name written plainly.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "damaged_roads.h"
#include "support/test_support.h"

namespace {

using namespace damaged_roads;

using Objects = std::vector<std::string>;

// Replaces the first `from` in s (it must be there) by `to`.
void swap_in(std::string& s, const std::string& from, const std::string& to) {
    const size_t at = s.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << s;
    s.replace(at, from.size(), to);
}

// The boxes and rotation of every page, as pdfinfo reads them.
std::vector<std::string> geometry(const std::string& path) {
    const auto r = run({"pdfinfo", "-box", "-f", "1", "-l", "99", path});
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Page ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

// The five pages with `edit` applied to their objects (1 catalog, 2 the
// tree's root, 3 the font, 4-8 the pages, 9-13 their contents).
std::string edited(const std::function<void(Objects&)>& edit, const std::string& trailer = " /Root 1 0 R") {
    Objects o = five_page_objects();
    edit(o);
    return folio_test::classic_pdf(o, trailer);
}

// Moves the pages' boxes and resources up to the tree's root, each key
// written as `name` there.
void inherit(Objects& o, const std::string& key, const std::string& value, const std::string& name) {
    for (int k = 4; k <= 8; ++k) swap_in(o[static_cast<size_t>(k - 1)], key + " " + value, "");
    swap_in(o[1], "/Count 5", name + " " + value + " /Count 5");
}

// Every road gives the pages qpdf reads from `bytes`, and the merge their
// boxes and rotation.
void expect_read_as_qpdf_reads(const std::string& name, const std::string& bytes) {
    expect_roads(name, bytes, false);
    SCOPED_TRACE(name);
    TempDir dir;
    write_file(dir.file("in.pdf"), bytes);
    ASSERT_EQ(run({"qpdf", "--warning-exit-0", dir.file("in.pdf"), dir.file("q.pdf")}).exit_code, 0);
    ASSERT_EQ(run({kCli, "-MER", "-I", dir.file("in.pdf"), "-O", dir.file("m.pdf")}).exit_code, 0);
    EXPECT_EQ(geometry(dir.file("m.pdf")), geometry(dir.file("q.pdf")));
}

struct EditCase {
    const char* name;
    std::function<void(Objects&)> edit;
};

TEST(EscapedNames, KeysOfThePages) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const EditCase cases[] = {
        {"page 2's /Resources", [](Objects& o) { swap_in(o[4], "/Resources", "/Res#6furces"); }},
        {"page 4's /Resources, every letter escaped",
         [](Objects& o) { swap_in(o[6], "/Resources", "/#52#65#73#6F#75#72#63#65#73"); }},
        {"page 2's /Type value", [](Objects& o) { swap_in(o[4], "/Type /Page", "/Type /Pag#65"); }},
        {"a leaf typed /Pages with escapes", [](Objects& o) { swap_in(o[5], "/Type /Page", "/Type /Pag#65#73"); }},
        {"a content stream's /Length, with \"endstream\" in its data",
         [](Objects& o) {
             std::string& s = o[9];  // object 10, page 2's content
             swap_in(s, "<< /Length 15 0 R >>", "<< /L#65ngth 15 0 R >>");
             // A comment line holding "endstream" before the text is drawn.
             swap_in(s, "stream\nBT", "stream\n% endstream\nBT");
             o[14] = std::to_string(std::stoi(o[14]) + 12);
         }},
    };
    for (const auto& c : cases) expect_read_as_qpdf_reads(c.name, edited(c.edit));
}

TEST(EscapedNames, KeysOfTheTreeAndInherited) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const EditCase cases[] = {
        {"inherited /Resources",
         [](Objects& o) { inherit(o, "/Resources", "<< /Font << /F1 3 0 R >> >>", "/Res#6furces"); }},
        {"inherited /MediaBox",
         [](Objects& o) { inherit(o, "/MediaBox", "[0 0 300 200]", "/Med#69aBox"); }},
        {"inherited /CropBox",
         [](Objects& o) { swap_in(o[1], "/Count", "/Cr#6fpBox [10 20 250 180] /Count"); }},
        {"inherited /Rotate", [](Objects& o) { swap_in(o[1], "/Count", "/R#6ftate 90 /Count"); }},
        {"page 3's own /MediaBox under the root's",
         [](Objects& o) {
             swap_in(o[1], "/Count", "/MediaBox [0 0 612 792] /Count");
             swap_in(o[5], "/MediaBox [0 0 300 200]", "/M#65diaBox [0 0 400 100]");
         }},
        {"page 5's own /Rotate under the root's",
         [](Objects& o) {
             swap_in(o[1], "/Count", "/Rotate 90 /Count");
             swap_in(o[7], "/Contents", "/Ro#74ate 180 /Contents");
         }},
        {"the root's /Kids", [](Objects& o) { swap_in(o[1], "/Kids", "/K#69ds"); }},
        {"the root's /Count", [](Objects& o) { swap_in(o[1], "/Count", "/Co#75nt"); }},
        {"the catalog's /Pages", [](Objects& o) { swap_in(o[0], "/Pages", "/Pag#65s"); }},
    };
    for (const auto& c : cases) expect_read_as_qpdf_reads(c.name, edited(c.edit));
}

// The catalog named by an escaped /Root, and an update's /Prev written with
// escapes: the older section lists the contents and the font.
TEST(EscapedNames, TrailerKeys) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    expect_read_as_qpdf_reads("/Root", edited([](Objects&) {}, " /R#6fot 1 0 R"));
    const std::string base = five_pages();
    const int64_t older = std::stoll(base.substr(base.rfind("startxref\n") + 10));
    std::string pdf = base;
    const size_t page = pdf.size();
    pdf += "4 0 obj\n" + five_page_objects()[3] + "\nendobj\n";
    const size_t xref = pdf.size();
    char row[32];
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", page);
    pdf += std::string("xref\n0 1\n0000000000 65535 f \n4 1\n") + row + "trailer\n<< /Size 20 /Root 1 0 R /Pr#65v " +
           std::to_string(older) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    expect_read_as_qpdf_reads("/Prev of an update", pdf);
}

// The copier keeps a page's /Parent for the output's own node: written with
// escapes it must not lead the copy into the source's tree (the source's
// root, with its /Count 5, copied into each one-page output).
TEST(EscapedNames, PageParentIsNotFollowed) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    for (const char* parent : {"/Par#65nt", "/P#61r#65nt"}) {
        const std::string pdf = edited([&](Objects& o) {
            for (int k = 4; k <= 8; ++k) swap_in(o[static_cast<size_t>(k - 1)], "/Parent", parent);
        });
        expect_read_as_qpdf_reads(parent, pdf);
        TempDir dir;
        write_file(dir.file("in.pdf"), pdf);
        ASSERT_EQ(run({kCli, "-SPE", dir.file("in.pdf"), dir.file("s/p")}).exit_code, 0);
        for (int k = 1; k <= 5; ++k) {
            const std::string out = read_file(dir.file("s/p" + std::to_string(k) + ".pdf"));
            EXPECT_EQ(out.find("/Count 5"), std::string::npos) << parent << ", page " << k;
        }
    }
}

// An encrypted file whose trailer writes /Encrypt with escapes is refused as
// encrypted, as the one written plainly is (never copied as a clear file).
TEST(EscapedNames, EncryptIsRefusedAsEncrypted) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    TempDir dir;
    write_file(dir.file("clear.pdf"), five_pages());
    ASSERT_EQ(run({"qpdf", "--encrypt", "", "", "128", "--use-aes=y", "--", dir.file("clear.pdf"),
                   dir.file("enc.pdf")})
                  .exit_code,
              0);
    const std::string plain = read_file(dir.file("enc.pdf"));
    const size_t trailer = plain.rfind("trailer");
    ASSERT_NE(trailer, std::string::npos) << "qpdf wrote no classic trailer";
    const size_t key = plain.find("/Encrypt", trailer);
    ASSERT_NE(key, std::string::npos);
    const char* const kEncrypted = "encrypted PDF files are not read by the console program";
    for (const char* name : {"/Encrypt", "/Encr#79pt", "/#45ncrypt"}) {
        std::string pdf = plain;
        pdf.replace(key, 8, name);
        write_file(dir.file("in.pdf"), pdf);
        EXPECT_EQ(qpdf_reading(dir, dir.file("in.pdf")).size(), 5u) << name;
        expect_refused(name, pdf, kEncrypted);
    }
}

}  // namespace
