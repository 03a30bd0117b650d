// The document class on what an object stream serves: a stream the table is
// read through (an object stream, a cross-reference stream) reached as a
// page's content or resource, because two headers were written with each
// other's numbers; members of an object stream whose data does not inflate
// whole (a data error, a wrong check value, data cut short); and an object
// that does not read, shared by many pages, whose verdict is read once per
// source.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/document/zorvo_document.h"
#include "engine/filelayer/pdfdoc.h"
#include "engine/filelayer/xref.h"
#include "support/test_support.h"

using namespace folio_test;

namespace {

// Two-digit numbers, so that any two headers swap without moving a byte.
constexpr int kCatalog = 10, kPagesNode = 11, kFirstPage = 12, kFirstContent = 20, kFont = 30, kSharedFont = 31,
              kDescriptor = 32, kFontFile = 33, kForm = 34, kImage = 35, kObjStm = 40, kXRefStm = 41;
constexpr int kPages = 5;

std::string page_text(int k) { return "Page " + std::to_string(k); }

// Deflated with the given level (0: stored blocks), flushed whole after the
// first `flush_at` bytes when that is given, so that a new block starts at
// a byte the caller can find (*block).
std::string deflated(const std::string& in, int level, size_t flush_at = 0, size_t* block = nullptr) {
    z_stream zs{};
    deflateInit(&zs, level);
    std::string out(compressBound(in.size()) + 64, '\0');
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    if (flush_at) {
        zs.avail_in = static_cast<uInt>(flush_at);
        deflate(&zs, Z_FULL_FLUSH);
        if (block) *block = zs.total_out;
    }
    zs.avail_in = static_cast<uInt>(in.size() - flush_at);
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// How the object stream's data is written.
enum class Data {
    Sound,         // compressed
    StoredByte,    // stored blocks, one byte of the font changed: the check value is wrong
    EarlyError,    // compressed, the first block's type made invalid
    LateError,     // compressed in two blocks, the second's type made invalid
    WrongCheck,    // compressed, the last byte of the check value changed
    Cut,           // compressed, its last 8 bytes cut off (/Length says so)
    CheckMissing,  // compressed, without its 4-byte check value
};

std::string object_stream_data(const std::string& plain, Data how) {
    size_t block = 0;
    std::string d;
    switch (how) {
    case Data::Sound:
        return deflated(plain, 9);
    case Data::StoredByte: {
        d = deflated(plain, 0);
        const size_t at = d.find("Helvetica-Bold");
        d[at + 2] = 'X';
        return d;
    }
    case Data::EarlyError:
        d = deflated(plain, 9);
        d[2] = static_cast<char>(d[2] | 0x06);
        return d;
    case Data::LateError:
        d = deflated(plain, 9, plain.size() / 2, &block);
        d[block] = static_cast<char>(d[block] | 0x06);
        return d;
    case Data::WrongCheck:
        d = deflated(plain, 9);
        d.back() = static_cast<char>(d.back() ^ 0x01);
        return d;
    case Data::Cut:
        d = deflated(plain, 9);
        return d.substr(0, d.size() - 8);
    case Data::CheckMissing:
        d = deflated(plain, 9);
        return d.substr(0, d.size() - 4);
    }
    return d;
}

struct Source {
    std::map<int, std::string> objs;  // written as objects of their own
    std::map<int, std::string> packed;  // members of object stream 40
    Data data = Data::Sound;
    bool classic = false;   // a classic table ("startxref" leads nowhere: the table is rebuilt)
    int swap_objstm = 0;    // the object whose header is written with the object stream's number
    int swap_xref = 0;      // the object whose header is written with the cross-reference stream's

    // Five pages "Page k"; page 2 draws a form, page 3 an image, page 4 has a
    // font with an embedded program; pages 2 and 3 show their text in the
    // font kept in the object stream (with the page tree, when tree_packed).
    static Source make(bool tree_packed = false) {
        Source s;
        std::string kids;
        for (int k = 0; k < kPages; ++k) kids += std::to_string(kFirstPage + k) + " 0 R ";
        auto& tree = tree_packed ? s.packed : s.objs;
        tree[kCatalog] = "<< /Type /Catalog /Pages 11 0 R >>";
        tree[kPagesNode] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
        s.objs[kFont] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        s.packed[kSharedFont] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>";
        s.objs[kDescriptor] = "<< /Type /FontDescriptor /FontName /Embedded /Flags 32 /FontBBox [0 0 1000 1000] "
                              "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile3 33 0 R >>";
        s.objs[kFontFile] = "<< /Subtype /Type1C /Length 16 >>\nstream\n" + std::string(16, '\x01') + "\nendstream";
        const std::string form = "BT /F1 10 Tf 5 5 Td (form) Tj ET";
        s.objs[kForm] = "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F1 30 0 R >> >> "
                        "/Length " + std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream";
        s.objs[kImage] = "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8 /Length 16 >>\nstream\n" + std::string(16, '\x80') + "\nendstream";
        for (int k = 1; k <= kPages; ++k) {
            std::string res = "/Font << /F1 " + std::string(k == 2 || k == 3 ? "31" : "30") + " 0 R";
            if (k == 4) res += " /F2 << /Type /Font /Subtype /Type1 /BaseFont /Embedded /FontDescriptor 32 0 R >>";
            res += " >>";
            if (k == 2) res += " /XObject << /Fm 34 0 R >>";
            if (k == 3) res += " /XObject << /Im 35 0 R >>";
            s.objs[kFirstPage + k - 1] = "<< /Type /Page /Parent 11 0 R /MediaBox [0 0 300 200] /Resources << " + res +
                                         " >> /Contents " + std::to_string(kFirstContent + k - 1) + " 0 R >>";
            std::string c = "BT /F1 24 Tf 20 100 Td (" + page_text(k) + ") Tj ET";
            if (k == 2) c += " q 1 0 0 1 150 20 cm /Fm Do Q";
            if (k == 3) c += " q 40 0 0 40 200 20 cm /Im Do Q";
            s.objs[kFirstContent + k - 1] = "<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "\nendstream";
        }
        return s;
    }

    std::string header(int n) const {
        int shown = n;
        if (swap_objstm && n == swap_objstm) shown = kObjStm;
        if (swap_objstm && n == kObjStm) shown = swap_objstm;
        if (swap_xref && n == swap_xref) shown = kXRefStm;
        if (swap_xref && n == kXRefStm) shown = swap_xref;
        return std::to_string(shown) + " 0 obj\n";
    }

    std::string write() const {
        std::string pdf = "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n";
        std::map<int, size_t> at;
        for (const auto& [n, text] : objs) {
            at[n] = pdf.size();
            pdf += header(n) + text + "\nendobj\n";
        }
        std::string head, body;
        std::map<int, int> index;
        for (const auto& [n, text] : packed) {
            index[n] = static_cast<int>(index.size());
            head += std::to_string(n) + " " + std::to_string(body.size()) + " ";
            body += text + "\n";
        }
        const std::string z = object_stream_data(head + body, data);
        at[kObjStm] = pdf.size();
        pdf += header(kObjStm) + "<< /Type /ObjStm /N " + std::to_string(packed.size()) + " /First " +
               std::to_string(head.size()) + " /Filter /FlateDecode /Length " + std::to_string(z.size()) +
               " >>\nstream\n" + z + "\nendstream\nendobj\n";
        const size_t xref = pdf.size();
        if (classic) {
            // No table the reader can use: the file is read through a rebuild.
            pdf += "trailer\n<< /Size 42 /Root 10 0 R >>\nstartxref\n99999\n%%EOF\n";
            return pdf;
        }
        std::string rows;
        auto row = [&](int type, size_t a, int b) {
            rows += static_cast<char>(type);
            for (int i = 3; i >= 0; --i) rows += static_cast<char>((a >> (8 * i)) & 0xff);
            rows += static_cast<char>((b >> 8) & 0xff);
            rows += static_cast<char>(b & 0xff);
        };
        for (int n = 0; n <= kXRefStm; ++n) {
            if (index.count(n)) row(2, kObjStm, index[n]);
            else if (n == kXRefStm) row(1, xref, 0);
            else if (at.count(n)) row(1, at[n], 0);
            else row(0, 0, n == 0 ? 65535 : 0);
        }
        pdf += header(kXRefStm) + "<< /Type /XRef /Size 42 /W [1 4 2] /Root 10 0 R /Length " +
               std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n";
        return pdf;
    }
};

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \n\f\r\t");
    const size_t b = s.find_last_not_of(" \n\f\r\t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

struct Split {
    int open = 0;
    std::set<int> failed;
    std::vector<std::string> texts;  // first line of each page copied
    int64_t objects_read = 0;        // parses of the source's objects over the split
};

Split split(const std::string& bytes, bool judge = true) {
    Split r;
    TempDir dir;
    const std::string source = dir.file("source.pdf");
    write_file(source, bytes);
    ZorvoPdfDocument in(0);
    r.open = in.OpenInput(source.c_str(), nullptr, nullptr, 0);
    if (r.open != 1) return r;
    XRef* xref = in.XpdfDocument()->getXRef();
    const int64_t before = xref->objectsRead();
    for (int p = 1; p <= in.PageCount(); ++p) {
        const std::string path = dir.file("s" + std::to_string(p) + ".pdf");
        ZorvoPdfDocument out(0);
        EXPECT_EQ(out.CreateOutput(path.c_str()), 1);
        if (out.AddPage(in.GetPage(p), -1, -1) != 1) {
            EXPECT_FALSE(out.LastDiagnostic().empty());
            r.failed.insert(p);
            out.Abandon();
            EXPECT_FALSE(file_exists(path));
            continue;
        }
        out.Close();
        if (!judge) continue;
        std::string message;
        EXPECT_TRUE(qpdf_check(path, &message)) << "page " << p << ": " << message;
        const std::string t = trimmed(folio_test::page_text(path, 1));
        r.texts.push_back(t.substr(0, t.find('\n')));
    }
    r.objects_read = xref->objectsRead() - before;
    return r;
}

std::vector<std::string> texts_but(const std::set<int>& failed) {
    std::vector<std::string> t;
    for (int k = 1; k <= kPages; ++k)
        if (!failed.count(k)) t.push_back(page_text(k));
    return t;
}

bool have_tools() { return have_program("qpdf") && have_program("pdftotext"); }

}  // namespace

// A stream the table is read through is never copied as a page's content,
// form, image or font program: the page that names it fails; the others
// are copied whole.
TEST(DocumentObjectStream, StreamTheTableIsReadThroughIsNeverAPagesContentOrResource) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const struct {
        const char* name;
        bool classic;
        int swap_objstm;
        int swap_xref;
        std::set<int> failed;
    } cases[] = {
        {"sound, stream table", false, 0, 0, {}},
        {"sound, table rebuilt", true, 0, 0, {}},
        {"page 1's content and the object stream", false, kFirstContent, 0, {1}},
        {"page 1's content and the object stream, table rebuilt", true, kFirstContent, 0, {1}},
        {"page 2's form and the object stream", false, kForm, 0, {2}},
        {"page 2's form and the object stream, table rebuilt", true, kForm, 0, {2}},
        {"page 3's image and the object stream", false, kImage, 0, {3}},
        {"page 4's font program and the object stream", false, kFontFile, 0, {4}},
        {"page 4's font program and the object stream, table rebuilt", true, kFontFile, 0, {4}},
        {"page 5's content and the cross-reference stream", false, 0, kFirstContent + 4, {5}},
        {"page 3's image and the cross-reference stream", false, 0, kImage, {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Source s = Source::make();
        s.classic = c.classic;
        s.swap_objstm = c.swap_objstm;
        s.swap_xref = c.swap_xref;
        const Split r = split(s.write());
        ASSERT_EQ(r.open, 1);
        EXPECT_EQ(r.failed, c.failed);
        EXPECT_EQ(r.texts, texts_but(c.failed));
    }
}

// Members of an object stream whose data does not inflate whole are broken:
// every page that needs one fails (the open, when the page tree is one),
// and the pages that need none are copied whole.
TEST(DocumentObjectStream, MembersOfDataThatDoesNotInflateWholeAreBroken) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const struct {
        const char* name;
        Data data;
        bool tree_packed;
        bool classic;
        int open;
        std::set<int> failed;
    } cases[] = {
        {"sound", Data::Sound, false, false, 1, {}},
        {"sound, tree in the stream, table rebuilt", Data::Sound, true, true, 1, {}},
        {"stored, a byte changed", Data::StoredByte, false, false, 1, {2, 3}},
        {"stored, a byte changed, table rebuilt", Data::StoredByte, false, true, 1, {2, 3}},
        {"data error in the first block", Data::EarlyError, false, false, 1, {2, 3}},
        {"data error in the last block", Data::LateError, false, false, 1, {2, 3}},
        {"data error in the last block, table rebuilt", Data::LateError, false, true, 1, {2, 3}},
        {"wrong check value", Data::WrongCheck, false, false, 1, {2, 3}},
        {"cut short", Data::Cut, false, false, 1, {2, 3}},
        {"check value missing", Data::CheckMissing, false, false, 1, {2, 3}},
        {"wrong check value, page tree in the stream", Data::WrongCheck, true, false, -1, {}},
        {"stored, a byte changed, page tree in the stream, table rebuilt", Data::StoredByte, true, true, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Source s = Source::make(c.tree_packed);
        s.data = c.data;
        s.classic = c.classic;
        const Split r = split(s.write());
        ASSERT_EQ(r.open, c.open);
        if (c.open != 1) continue;
        EXPECT_EQ(r.failed, c.failed);
        EXPECT_EQ(r.texts, texts_but(c.failed));
    }
}

// A member of a sound object stream that does not read as one value (its
// dictionary still open where its window ends, closed in the other kind, a
// reference whose "R" became another dictionary's start) is damaged like a
// top-level object: the pages that need it fail, the others are copied.
TEST(DocumentObjectStream, MemberThatDoesNotReadAsOneValueFailsThePagesThatNeedIt) {
    if (!have_tools()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const struct {
        const char* name;
        std::string font;  // the shared font kept in the object stream
        bool classic;
        std::set<int> failed;
    } cases[] = {
        {"sound", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>", false, {}},
        {"left open", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold", false, {2, 3}},
        {"left open, table rebuilt", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold", true, {2, 3}},
        {"closed by ]", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold ]", false, {2, 3}},
        {"a dictionary opened where a value was", "<< /Type /Font /Subtype << /Type1 /BaseFont /Helvetica-Bold >>",
         false, {2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Source s = Source::make();
        s.packed[kSharedFont] = c.font;
        s.classic = c.classic;
        const Split r = split(s.write());
        ASSERT_EQ(r.open, 1);
        EXPECT_EQ(r.failed, c.failed);
        EXPECT_EQ(r.texts, texts_but(c.failed));
    }
}

// One byte changed in an object stream of a real manual: the pages that need
// its members fail (or the open, when the page tree lives there), and no
// page is copied with one of them.
TEST(DocumentObjectStream, RealManualWithAByteChangedInAnObjectStream) {
    const std::string manual = "/usr/share/doc/octave/refcard-letter.pdf";
    if (!file_exists(manual)) GTEST_SKIP() << "octave-doc is not installed";
    const std::string pdf = read_file(manual);
    int streams = 0;
    for (size_t at = pdf.find("/ObjStm"); at != std::string::npos; at = pdf.find("/ObjStm", at + 1)) {
        // The middle byte of the stream's data.
        const size_t data = pdf.find("stream", at) + 7;
        const size_t end = pdf.find("endstream", data);
        ASSERT_NE(end, std::string::npos);
        std::string damaged = pdf;
        damaged[data + (end - data) / 2] = static_cast<char>(damaged[data + (end - data) / 2] ^ 0x20);
        const Split r = split(damaged, false);
        SCOPED_TRACE("object stream at " + std::to_string(at));
        EXPECT_TRUE(r.open == -1 || !r.failed.empty());
        ++streams;
    }
    EXPECT_GT(streams, 0);
}

// An object that does not read (an array that never closes, 20,000 levels
// deep), shared by every page of a 40-page source: its verdict is read once
// per source, so the split parses it a bounded number of times however many
// pages need it.
TEST(DocumentDamaged, ObjectThatDoesNotReadIsReadOncePerSource) {
    constexpr int kMany = 40;
    auto source = [](int pages) {
        std::vector<std::string> objs;  // object k + 1
        std::string kids;
        for (int k = 0; k < pages; ++k) kids += std::to_string(5 + 2 * k) + " 0 R ";
        objs.push_back("<< /Type /Catalog /Pages 2 0 R >>");
        objs.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
        objs.push_back("<< /Font << /F1 4 0 R >> /Extra " + std::string(20000, '[') + " >>");
        objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        for (int k = 0; k < pages; ++k) {
            objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources 3 0 R /Contents " +
                           std::to_string(6 + 2 * k) + " 0 R >>");
            const std::string c = "BT /F1 24 Tf 20 100 Td (" + page_text(k + 1) + ") Tj ET";
            objs.push_back("<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "\nendstream");
        }
        return classic_pdf(objs, " /Root 1 0 R ");
    };
    const Split one = split(source(1), false);
    const Split many = split(source(kMany), false);
    ASSERT_EQ(one.open, 1);
    ASSERT_EQ(many.open, 1);
    EXPECT_EQ(one.failed, std::set<int>{1});
    EXPECT_EQ(many.failed.size(), static_cast<size_t>(kMany));
    // Each page after the first reads its own content stream (streams are
    // not kept), never the shared object again.
    EXPECT_LE(many.objects_read - one.objects_read, kMany - 1);
}
