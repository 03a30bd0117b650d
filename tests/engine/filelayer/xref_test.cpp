// Cross-reference: tables, streams, chains, the rebuild and their limits,
// on small files built in memory.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <string>

#include "engine/filelayer/array.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/fl_support.h"
#include "engine/filelayer/parser.h"
#include "support/cut_streams.h"

using fl_test::classic_pdf;
using fl_test::MemDoc;
using fl_test::pages_doc;
using fl_test::stream_obj;

namespace {

std::string off10(size_t off) {
    char b[16];
    std::snprintf(b, sizeof b, "%010zu", off);
    return b;
}

std::string deflate_bytes(const std::string& in) {
    uLongf n = compressBound(in.size());
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.data()), in.size());
    out.resize(n);
    return out;
}

// Objects written one after the other; offsets noted.
struct Body {
    std::string text = "%PDF-1.5\n";
    std::map<int, size_t> off;
    void add(int num, const std::string& obj, int gen = 0) {
        off[num] = text.size();
        text += std::to_string(num) + " " + std::to_string(gen) + " obj\n" + obj + "\nendobj\n";
    }
};

}  // namespace

TEST(XRef, SubsectionStartingAtOneWithTheFreeListHeadStartsAtZero) {
    Body b;
    for (auto& [n, o] : pages_doc(2)) b.add(n, o);
    size_t xref = b.text.size();
    b.text += "xref\n1 5\n0000000000 65535 f \n";
    for (int n = 1; n <= 4; ++n) b.text += off10(b.off[n]) + " 00000 n \n";
    b.text += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    MemDoc d(b.text);
    ASSERT_TRUE(d.doc->isOk()) << d.doc->getErrorCode();
    XRef* x = d.doc->getXRef();
    EXPECT_FALSE(x->wasReconstructed());
    EXPECT_EQ(x->getEntry(0)->type, xrefEntryFree);
    EXPECT_EQ(x->getEntry(0)->gen, 65535);
    EXPECT_EQ(d.doc->getNumPages(), 2);
    Object o;
    EXPECT_TRUE(x->fetch(4, 0, &o)->isDict("Page"));
}

TEST(XRef, ListedSizeIsOneMoreThanTheHighestListedNumber) {
    Body b;
    for (auto& [n, o] : pages_doc(1)) b.add(n, o);
    size_t xref = b.text.size();
    b.text += "xref\n0 5\n0000000000 65535 f \n";
    for (int n = 1; n <= 3; ++n) b.text += off10(b.off[n]) + " 00000 n \n";
    b.text += "0000000000 00000 f \n10 3\n";
    for (int i = 0; i < 3; ++i) b.text += "0000000000 00000 f \n";
    b.text += "6 2\n0000000000 00000 f \n0000000000 00000 f \n";
    b.text += "trailer\n<< /Size 13 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    MemDoc d(b.text);
    ASSERT_TRUE(d.doc->isOk());
    EXPECT_EQ(d.doc->getXRef()->getListedSize(), 13);
    EXPECT_EQ(d.doc->getPageObjectTableSize(), 13);
    EXPECT_TRUE(d.doc->isPageObject(3));
    EXPECT_FALSE(d.doc->isPageObject(2));
}

TEST(XRef, IncrementalUpdateNewestSectionWins) {
    std::string base = classic_pdf(pages_doc(1));
    size_t firstXref = std::stoul(base.substr(base.rfind("startxref") + 10));
    // Update: object 3 redefined with another media box.
    size_t off = base.size();
    std::string upd = "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 60] >>\nendobj\n";
    size_t xref = off + upd.size();
    upd += "xref\n3 1\n" + off10(off) + " 00000 n \ntrailer\n<< /Size 4 /Root 1 0 R /Prev " +
           std::to_string(firstXref) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    MemDoc d(base + upd);
    ASSERT_TRUE(d.doc->isOk());
    const PDFRectangle* box = d.doc->getCatalog()->getPage(1)->getMediaBox();
    EXPECT_EQ(box->x2, 50);
    EXPECT_EQ(box->y2, 60);
}

TEST(XRef, PrevChainThatLoopsIsReadOnce) {
    std::string base = classic_pdf(pages_doc(2));
    size_t xref = std::stoul(base.substr(base.rfind("startxref") + 10));
    size_t tr = base.rfind("/Root 1 0 R ");
    base.insert(tr, "/Prev " + std::to_string(xref) + " ");
    MemDoc d(base);
    ASSERT_TRUE(d.doc->isOk());
    EXPECT_FALSE(d.doc->getXRef()->wasReconstructed());
    EXPECT_EQ(d.doc->getNumPages(), 2);
}

TEST(XRef, StartxrefPointingNowhereRebuildsAndTheLaterDefinitionWins) {
    Body b;
    auto objs = pages_doc(2);
    for (auto& [n, o] : objs) b.add(n, o);
    b.add(9, "(old)");
    b.add(9, "(new)");
    b.text += "trailer\n<< /Size 10 /Root 1 0 R >>\nstartxref\n999999\n%%EOF\n";
    MemDoc d(b.text);
    ASSERT_TRUE(d.doc->isOk());
    XRef* x = d.doc->getXRef();
    EXPECT_TRUE(x->wasReconstructed());
    EXPECT_EQ(x->getListedSize(), 10);
    Object o;
    x->fetch(9, 0, &o);
    ASSERT_TRUE(o.isString());
    EXPECT_EQ(o.getString()->str(), "new");
    EXPECT_EQ(d.doc->getNumPages(), 2);
}

TEST(XRef, RebuildWithoutTrailerFailsAsDamaged) {
    Body b;
    for (auto& [n, o] : pages_doc(1)) b.add(n, o);
    MemDoc d(b.text);
    EXPECT_FALSE(d.doc->isOk());
    EXPECT_EQ(d.doc->getErrorCode(), errDamaged);
    EXPECT_FALSE(d.doc->getDiagnostics().empty());
}

TEST(XRef, RebuildTakesACrossReferenceStreamDictionaryAndObjectStreamMembers) {
    // Pages and catalog inside an object stream; no "trailer" line; the
    // cross-reference stream's offset is wrong.
    auto objs = pages_doc(2);
    std::string header, body;
    for (auto& [n, o] : objs) {
        header += std::to_string(n) + " " + std::to_string(body.size()) + " ";
        body += o + "\n";
    }
    Body b;
    b.add(10, stream_obj("/Type /ObjStm /N 4 /First " + std::to_string(header.size()), header + body));
    std::string rows;
    b.add(11, stream_obj("/Type /XRef /Size 12 /W [1 2 1] /Root 1 0 R", std::string(12 * 4, '\0')));
    b.text += "startxref\n5\n%%EOF\n";
    MemDoc d(b.text);
    ASSERT_TRUE(d.doc->isOk()) << d.doc->getErrorCode();
    EXPECT_TRUE(d.doc->getXRef()->wasReconstructed());
    EXPECT_EQ(d.doc->getNumPages(), 2);
    EXPECT_EQ(d.doc->getXRef()->getEntry(3)->type, xrefEntryCompressed);
}

TEST(XRef, CrossReferenceStreamWithObjectStreams) {
    auto objs = pages_doc(3);
    std::string header, body;
    int idx = 0;
    std::map<int, int> index;
    for (auto& [n, o] : objs) {
        header += std::to_string(n) + " " + std::to_string(body.size()) + " ";
        body += o + " ";
        index[n] = idx++;
    }
    Body b;
    std::string os = deflate_bytes(header + body);
    b.add(6, "<< /Type /ObjStm /N 5 /First " + std::to_string(header.size()) + " /Filter /FlateDecode /Length " +
                 std::to_string(os.size()) + " >>\nstream\n" + os + "\nendstream");
    size_t xs = b.text.size();
    // Rows of W [1 2 1]: 0 free, 1..5 in object stream 6, 6 and 7 in the file.
    std::string rows;
    auto row = [&](int t, int f2, int f3) {
        rows.push_back(static_cast<char>(t));
        rows.push_back(static_cast<char>(f2 >> 8));
        rows.push_back(static_cast<char>(f2 & 0xff));
        rows.push_back(static_cast<char>(f3));
    };
    row(0, 0, 255);
    for (int n = 1; n <= 5; ++n) row(2, 6, index[n]);
    row(1, static_cast<int>(b.off[6]), 0);
    row(1, static_cast<int>(xs), 0);
    std::string enc = deflate_bytes(rows);
    b.add(7, "<< /Type /XRef /Size 8 /W [1 2 1] /Root 1 0 R /Filter /FlateDecode /DecodeParms << /Columns 4 >> /Length " +
                 std::to_string(enc.size()) + " >>\nstream\n" + enc + "\nendstream");
    b.text += "startxref\n" + std::to_string(xs) + "\n%%EOF\n";
    MemDoc d(b.text);
    ASSERT_TRUE(d.doc->isOk()) << d.doc->getErrorCode();
    XRef* x = d.doc->getXRef();
    EXPECT_FALSE(x->wasReconstructed());
    EXPECT_EQ(x->getListedSize(), 8);
    EXPECT_EQ(d.doc->getNumPages(), 3);
    Object o;
    EXPECT_TRUE(x->fetch(5, 0, &o)->isDict("Page"));
    EXPECT_TRUE(x->fetch(5, 1, &o)->isNull());  // compressed objects have generation 0
    for (int p = 3; p <= 5; ++p) EXPECT_TRUE(d.doc->isPageObject(p));
}

TEST(XRef, CrossReferenceStreamOfSizeZero) {
    Body b;
    size_t xs = b.text.size();
    b.add(1, stream_obj("/Type /XRef /Size 0 /W [1 2 1] /Root 1 0 R", ""));
    b.text += "startxref\n" + std::to_string(xs) + "\n%%EOF\n";
    fl_test::MemFile f(b.text);
    Object none;
    FileStream s(f.get(), 0, false, 0, &none);
    XRef x(&s);
    EXPECT_TRUE(x.isOk());
    EXPECT_EQ(x.getListedSize(), 0);
    EXPECT_FALSE(x.wasReconstructed());
}

TEST(XRef, SizesBeyondTheLimitsAreRefused) {
    struct Case {
        const char* name;
        std::string section;
    };
    const Case cases[] = {
        {"huge subsection", "xref\n0 9000000\n0000000000 65535 f \ntrailer\n<< /Size 3 /Root 1 0 R >>\n"},
        {"count beyond the file", "xref\n0 400000\n0000000000 65535 f \ntrailer\n<< /Size 3 /Root 1 0 R >>\n"},
        {"negative first", "xref\n-5 2\n0000000000 65535 f \ntrailer\n<< /Size 3 /Root 1 0 R >>\n"},
        {"stream /Size too large", "99 0 obj\n<< /Type /XRef /Size 2000000000 /W [1 2 1] /Length 0 >>\nstream\n\nendstream\nendobj\n"},
        {"stream /W too wide", "99 0 obj\n<< /Type /XRef /Size 3 /W [1 9 1] /Length 0 >>\nstream\n\nendstream\nendobj\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Body b;
        for (auto& [n, o] : pages_doc(1)) b.add(n, o);
        size_t xref = b.text.size();
        b.text += c.section + "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
        MemDoc d(b.text);
        // The section is refused and the file rebuilt: it opens when the
        // scan finds a "trailer" line, else it is damaged.
        ASSERT_NE(d.doc->getXRef(), nullptr);
        EXPECT_TRUE(d.doc->getXRef()->wasReconstructed());
        bool hasTrailer = c.section.find("trailer") != std::string::npos;
        EXPECT_EQ(d.doc->isOk(), hasTrailer);
        if (!hasTrailer) {
            EXPECT_EQ(d.doc->getErrorCode(), errDamaged);
        }
    }
}

// A /Length naming its own stream reads as no length (the object is being
// read): the data ends at "endstream".
TEST(XRef, SelfReferentialLengthEndsAtEndstream) {
    auto objs = pages_doc(1);
    objs[5] = "<< /Length 5 0 R >>\nstream\nabc\nendstream";
    MemDoc d(classic_pdf(objs));
    ASSERT_TRUE(d.doc->isOk());
    Object o;
    d.doc->getXRef()->fetch(5, 0, &o);
    ASSERT_TRUE(o.isStream());
    EXPECT_EQ(fl_test::read_all(o.getStream()).substr(0, 3), "abc");
}

TEST(XRef, LengthsThatReferToEachOtherAndNestedStreamKeywordsStayCheap) {
    auto objs = pages_doc(1);
    // Each object's /Length needs the other; every dictionary nested in
    // them is followed by "stream" too.
    std::string nested;
    for (int i = 0; i < 20; ++i) nested += "/N" + std::to_string(i) + " << /Length 5 0 R >> stream ";
    objs[5] = "<< " + nested + "/Length 6 0 R >>\nstream\nabc\nendstream";
    objs[6] = "<< " + nested + "/Length 5 0 R >>\nstream\nabc\nendstream";
    MemDoc d(classic_pdf(objs));
    ASSERT_TRUE(d.doc->isOk());
    // Each length is no length where it is read while the other is being
    // read; both objects are read a bounded number of times.
    for (int num : {5, 6}) {
        Object o;
        d.doc->getXRef()->fetch(num, 0, &o);
        ASSERT_TRUE(o.isStream()) << num;
        EXPECT_EQ(fl_test::read_all(o.getStream()).substr(0, 3), "abc");
    }
    EXPECT_LE(d.doc->getXRef()->objectsRead(), 12);
}

TEST(XRef, WrongLengthWithoutEndstreamReadsLengthPlus5000) {
    auto objs = pages_doc(1);
    std::string data(6000, 'd');
    objs[5] = "<< /Length 10 >>\nstream\n" + data + "\n";  // no "endstream"
    objs[6] = "(after)";
    MemDoc d(classic_pdf(objs));
    ASSERT_TRUE(d.doc->isOk());
    Object o;
    d.doc->getXRef()->fetch(5, 0, &o);
    ASSERT_TRUE(o.isStream());
    EXPECT_EQ(fl_test::read_all(o.getStream()).size(), 5010u);
}

TEST(XRef, ObjectHeaderMismatchGivesNull) {
    auto objs = pages_doc(1);
    objs[4] = "<< /Unused 1 >>";
    std::string pdf = classic_pdf(objs);
    // Renumber object 4 in the body only: no object 4 is left in the file,
    // even after the rebuild this makes.
    size_t at = pdf.find("4 0 obj");
    pdf[at] = '7';
    MemDoc d(pdf);
    ASSERT_TRUE(d.doc->isOk());
    Object o;
    EXPECT_TRUE(d.doc->getXRef()->fetch(4, 0, &o)->isNull());
    EXPECT_TRUE(d.doc->getXRef()->isBroken(4));
    EXPECT_TRUE(d.doc->getXRef()->fetch(2, 1, &o)->isNull());  // wrong generation
    EXPECT_FALSE(d.doc->getXRef()->isBroken(2));
    EXPECT_TRUE(d.doc->getXRef()->fetch(-1, 0, &o)->isNull());
    EXPECT_TRUE(d.doc->getXRef()->fetch(1000, 0, &o)->isNull());
    EXPECT_TRUE(d.doc->getXRef()->fetch(3, 0, &o)->isDict("Page"));
}

TEST(XRef, TableWithWrongOffsetsIsRebuiltWhenTheCatalogDoesNotRead) {
    // Every offset of the table points early, by two bytes or by more than
    // a kilobyte: no object stands at its offset, so the table is rebuilt
    // by scanning the file, and every page reads.
    for (size_t shift : {size_t(2), size_t(3000)}) {
        std::string pdf = classic_pdf(pages_doc(2));
        pdf.insert(pdf.find("1 0 obj"), std::string(shift - 1, ' ') + "\n");
        size_t sx = pdf.rfind("startxref\n") + 10;
        size_t end = pdf.find('\n', sx);
        pdf.replace(sx, end - sx, std::to_string(std::stoul(pdf.substr(sx, end - sx)) + shift));
        MemDoc d(pdf);
        ASSERT_TRUE(d.doc->isOk()) << shift << ": " << d.doc->getErrorCode();
        EXPECT_TRUE(d.doc->getXRef()->wasReconstructed()) << shift;
        EXPECT_EQ(d.doc->getNumPages(), 2) << shift;
    }
}

TEST(XRef, ValuesFetchedAgainAreEqualAndTheirNotesComeAgain) {
    auto objs = pages_doc(1);
    objs[5] = "[ 1 2.5 (text) /Name << /K 3 0 R >> ]";
    // Nested past the parser's limit: read with a note every time.
    objs[6] = std::string(Parser::kMaxNesting + 20, '[') + std::string(Parser::kMaxNesting + 20, ']');
    MemDoc d(classic_pdf(objs));
    ASSERT_TRUE(d.doc->isOk());
    XRef* x = d.doc->getXRef();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Object a;
        ASSERT_TRUE(x->fetch(5, 0, &a)->isArray());
        ASSERT_EQ(a.arrayGetLength(), 5);
        Object e;
        EXPECT_EQ(a.arrayGetNF(0, &e)->getInt(), 1);
        EXPECT_EQ(a.arrayGetNF(1, &e)->getReal(), 2.5);
        EXPECT_EQ(a.arrayGetNF(2, &e)->getString()->str(), "text");
        EXPECT_TRUE(a.arrayGetNF(3, &e)->isName("Name"));
        ASSERT_TRUE(a.arrayGetNF(4, &e)->isDict());
        Object k;
        EXPECT_TRUE(e.dictLookupNF("K", &k)->isRef());
        EXPECT_TRUE(x->fetch(5, 1, &a)->isNull());  // another generation
        const size_t notes = x->diagnostics().list().size();
        x->fetch(6, 0, &a);
        EXPECT_EQ(x->diagnostics().list().size(), notes + 1);
    }
}

TEST(XRef, KeptValuesGiveWayToTheRebuiltTable) {
    auto objs = pages_doc(1);
    objs[5] = "<< /V (old) >>";
    // A later definition that the table does not list, written before the
    // table (after the last "startxref" it would show a cut newer revision,
    // which the open rebuilds): only a rebuild takes it.
    std::string text = classic_pdf(objs);
    const std::string later = "5 0 obj\n<< /V (new) >>\nendobj\n";
    const size_t table = text.rfind("xref\n0 ");
    text.insert(table, later);
    const size_t number = text.rfind("startxref\n") + 10;
    text.replace(number, text.find('\n', number) - number, std::to_string(table + later.size()));
    MemDoc d(text);
    ASSERT_TRUE(d.doc->isOk());
    XRef* x = d.doc->getXRef();
    Object o, v;
    ASSERT_TRUE(x->fetch(5, 0, &o)->isDict());
    EXPECT_EQ(o.dictLookup("V", &v)->getString()->str(), "old");
    EXPECT_GE(x->parsedCount(), 1u);
    ASSERT_TRUE(x->reconstruct());
    ASSERT_TRUE(x->fetch(5, 0, &o)->isDict());
    EXPECT_EQ(o.dictLookup("V", &v)->getString()->str(), "new");
}

TEST(XRef, ObjectStreamMembersAreReadFromTheirWindowsAcrossManyStreams) {
    // Object streams 30 .. 49, each holding member 10 + i (a dictionary) and
    // member 50 + i (claims to be a stream, which no member can be), padded
    // with white space so that together they decode to more than the
    // streams kept at once: they are dropped and read again.
    constexpr int kStreams = 20;
    const std::string pad(300 * 1024, ' ');
    Body b;
    for (auto& [n, o] : pages_doc(1)) b.add(n, o);
    for (int i = 0; i < kStreams; ++i) {
        std::string first = "<< /I " + std::to_string(i) + " >> ";
        std::string second = "<< /Length 3 >> stream\nabc\nendstream" + pad;
        std::string header = std::to_string(10 + i) + " 0 " + std::to_string(50 + i) + " " +
                             std::to_string(first.size()) + " ";
        std::string os = deflate_bytes(header + first + second);
        b.add(30 + i, "<< /Type /ObjStm /N 2 /First " + std::to_string(header.size()) +
                          " /Filter /FlateDecode /Length " + std::to_string(os.size()) + " >>\nstream\n" + os +
                          "\nendstream");
    }
    const int xrefNum = 70;
    size_t xs = b.text.size();
    std::string rows;
    auto row = [&](int t, long f2, int f3) {
        rows.push_back(static_cast<char>(t));
        for (int k = 3; k >= 0; --k) rows.push_back(static_cast<char>((f2 >> (8 * k)) & 0xff));
        rows.push_back(static_cast<char>(f3 >> 8));
        rows.push_back(static_cast<char>(f3 & 0xff));
    };
    for (int n = 0; n <= xrefNum; ++n) {
        if (n >= 1 && n <= 3) row(1, static_cast<long>(b.off[n]), 0);
        else if (n >= 10 && n < 10 + kStreams) row(2, 30 + (n - 10), 0);
        else if (n >= 50 && n < 50 + kStreams) row(2, 30 + (n - 50), 1);
        else if (n >= 30 && n < 30 + kStreams) row(1, static_cast<long>(b.off[n]), 0);
        else if (n == xrefNum) row(1, static_cast<long>(xs), 0);
        else row(0, 0, 0);
    }
    std::string enc = deflate_bytes(rows);
    b.add(xrefNum, "<< /Type /XRef /Size " + std::to_string(xrefNum + 1) +
                       " /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /Length " + std::to_string(enc.size()) +
                       " >>\nstream\n" + enc + "\nendstream");
    b.text += "startxref\n" + std::to_string(xs) + "\n%%EOF\n";
    MemDoc d(b.text);
    ASSERT_TRUE(d.doc->isOk()) << d.doc->getErrorCode();
    XRef* x = d.doc->getXRef();
    ASSERT_FALSE(x->wasReconstructed());
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kStreams; ++i) {
            SCOPED_TRACE(i);
            Object o, v;
            ASSERT_TRUE(x->fetch(10 + i, 0, &o)->isDict());
            EXPECT_EQ(o.dictLookup("I", &v)->getInt(), i);
            EXPECT_FALSE(x->fetch(50 + i, 0, &o)->isStream());
            EXPECT_TRUE(x->fetch(10 + i, 0, &o)->isDict());
        }
    }
}

// A file of two pages whose page 1 contents (object 5) and /Length object
// (object 6) are separate objects; `pad` bytes of comment are written
// before object n, and n's row is moved by `row` bytes from where it is
// written.  `past` puts n's row past the end of the file instead.
std::string moved_object_pdf(int n, size_t pad, long long row, bool past = false) {
    auto objs = pages_doc(2);
    objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 5 0 R >>";
    objs[5] = "<< /Length 6 0 R >>\nstream\nBT (one) Tj ET\nendstream";
    objs[6] = "14";
    objs[7] = "<< /Filler (" + std::string(9000, 'f') + ") >>";
    std::string pdf = classic_pdf(objs);
    const std::string header = "\n" + std::to_string(n) + " 0 obj";
    const size_t at = pdf.find(header) + 1;
    // Bytes that are no comment and no white space: the row does not lead
    // to the header through them.
    if (pad) pdf.insert(at, std::string(pad - 1, 'p') + "\n");
    // The table's row of n, rewritten; the other rows after it move with
    // the inserted bytes.
    const size_t table = pdf.rfind("\nxref\n") + 1;
    const size_t rows = pdf.find('\n', pdf.find('\n', table + 5) + 1) + 1;
    for (int k = 1; k <= 7; ++k) {
        const size_t line = rows + static_cast<size_t>(k - 1) * 20;
        long long v = std::stoll(pdf.substr(line, 10));
        if (k == n) v = past ? static_cast<long long>(pdf.size()) + 50 : v + row;
        else if (static_cast<size_t>(v) >= at) v += static_cast<long long>(pad);
        pdf.replace(line, 10, off10(static_cast<size_t>(v)));
    }
    const size_t sx = pdf.rfind("startxref\n") + 10;
    pdf.replace(sx, pdf.find('\n', sx) - sx, std::to_string(table));
    return pdf;
}

// An object more than a kilobyte from its row (either way), or whose row
// points past the end of the file, is read from the table rebuilt by
// scanning the file; the fast road (a right table) scans nothing.
TEST(XRef, ObjectsFarFromTheirRowsAreReadFromTheRebuiltTable) {
    struct Case {
        int n;
        size_t pad;
        long long row;
        bool past;
    };
    const Case cases[] = {
        {5, 1025, 0, false}, {5, 3000, 0, false}, {5, 8000, 0, false}, {6, 1030, 0, false},
        {6, 0, -1500, false}, {5, 0, 2500, false}, {5, 0, 0, true},      {3, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " pad " + std::to_string(c.pad) + " row " + std::to_string(c.row));
        MemDoc d(moved_object_pdf(c.n, c.pad, c.row, c.past));
        ASSERT_TRUE(d.doc->isOk()) << d.doc->getErrorCode();
        EXPECT_EQ(d.doc->getNumPages(), 2);
        XRef* x = d.doc->getXRef();
        Object o;
        ASSERT_TRUE(x->fetch(5, 0, &o)->isStream());
        EXPECT_EQ(fl_test::read_all(o.getStream()), "BT (one) Tj ET");
        EXPECT_TRUE(x->wasReconstructed());
        EXPECT_FALSE(x->isBroken(5));
    }
    MemDoc right(moved_object_pdf(5, 0, 0));
    Object o;
    ASSERT_TRUE(right.doc->getXRef()->fetch(5, 0, &o)->isStream());
    EXPECT_FALSE(right.doc->getXRef()->wasReconstructed());
}

// The rebuild takes an object where a new object may begin: a header
// written inside another object's stream data (even at the start of a line
// and later in the file) or inside a string is not an object; of two real
// definitions the later wins.
// A row that leads to another object's header makes the table be rebuilt
// while the document is in use; the rows that lead to their own object
// whole keep it, even where the file holds a later definition of the same
// number: a page already read stays that page.
TEST(XRef, RebuildWhileInUseKeepsTheRowsThatLeadToTheirObjectWhole) {
    auto objs = pages_doc(2);
    objs[5] = "<< /Kind (later definition) >>";
    std::string pdf = classic_pdf(objs);
    // Object 5's header says 4: row 5 leads to another object, and the
    // file's last definition of 4 is no page.
    pdf[pdf.find("5 0 obj")] = '4';
    MemDoc d(pdf);
    ASSERT_TRUE(d.doc->isOk());
    ASSERT_EQ(d.doc->getNumPages(), 2);
    XRef* x = d.doc->getXRef();
    Object o;
    ASSERT_TRUE(x->fetch(4, 0, &o)->isDict("Page"));
    EXPECT_TRUE(x->fetch(5, 0, &o)->isNull());
    EXPECT_TRUE(x->wasReconstructed());
    EXPECT_TRUE(x->isBroken(5));
    EXPECT_TRUE(x->fetch(4, 0, &o)->isDict("Page"));
    EXPECT_FALSE(x->isBroken(4));
    EXPECT_TRUE(x->fetch(3, 0, &o)->isDict("Page"));
}

// Object numbers may skip far beyond a small file's size (an update
// numbers its objects above the numbers its source names): the table is
// read as it stands, without a rebuild.
TEST(XRef, SmallFileWithHighObjectNumbersReadsWithoutARebuild) {
    for (int high : {5000, 60000}) {
        SCOPED_TRACE(high);
        Body b;
        for (auto& [n, o] : pages_doc(1)) b.add(n, o);
        b.add(high, "<< /High true >>");
        const size_t xref = b.text.size();
        b.text += "xref\n0 4\n0000000000 65535 f \n";
        for (int n = 1; n <= 3; ++n) b.text += off10(b.off[n]) + " 00000 n \n";
        b.text += std::to_string(high) + " 1\n" + off10(b.off[high]) + " 00000 n \n";
        b.text += "trailer\n<< /Size " + std::to_string(high + 1) + " /Root 1 0 R >>\nstartxref\n" +
                  std::to_string(xref) + "\n%%EOF\n";
        MemDoc d(b.text);
        ASSERT_TRUE(d.doc->isOk());
        XRef* x = d.doc->getXRef();
        Object o;
        EXPECT_TRUE(x->fetch(high, 0, &o)->isDict());
        EXPECT_FALSE(x->wasReconstructed());
        EXPECT_EQ(d.doc->getNumPages(), 1);
    }
}

TEST(XRef, RebuildSkipsStreamDataAndStringsAndTakesTheLastRealDefinition) {
    for (bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct /Length" : "/Length in another object");
        auto objs = pages_doc(1);
        objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Note (\n3 0 obj << /Fake 1 >> endobj\n) >>";
        const std::string data = "q Q\n3 0 obj\n<< /Fake 2 >>\nendobj\n4 0 obj\n<< /Fake 3 >>\nendobj\n";
        objs[5] = "<< /Length " + (direct ? std::to_string(data.size()) : std::string("6 0 R")) + " >>\nstream\n" + data +
                  "endstream";
        objs[6] = std::to_string(data.size());
        objs[4] = "<< /Old true >>";
        std::string pdf = classic_pdf(objs);
        pdf.insert(pdf.rfind("\nxref\n") + 1, "4 0 obj\n<< /New true >>\nendobj\n");
        pdf.replace(pdf.rfind("startxref\n"), std::string::npos, "startxref\n0\n%%EOF\n");
        MemDoc d(pdf);
        ASSERT_TRUE(d.doc->isOk()) << d.doc->getErrorCode();
        XRef* x = d.doc->getXRef();
        ASSERT_TRUE(x->wasReconstructed());
        Object o, v;
        ASSERT_TRUE(x->fetch(3, 0, &o)->isDict("Page"));
        EXPECT_TRUE(x->fetch(4, 0, &o)->isDict());
        EXPECT_TRUE(o.dictLookup("New", &v)->isBool());
        ASSERT_TRUE(x->fetch(5, 0, &o)->isStream());
        EXPECT_EQ(fl_test::read_all(o.getStream()), data);
    }
}

// A string that never closes (parentheses lost or inserted, an escaped end
// of line before "endobj") ends, in the rebuild, at the first line inside it
// that begins another object's header: the objects after it are found
// (before, the string took them in up to the next line beginning "endobj").
TEST(XRef, RebuildEndsAStringThatNeverClosesAtTheNextHeader) {
    for (const char* tail : {"\n2((028]>\n(([0)R\\", " (open ( \\"}) {
        SCOPED_TRACE(tail);
        auto objs = pages_doc(1);
        objs[3] += tail;
        objs[4] = "<< /Kept true >>";
        objs[5] = "<< /Also true >>";
        std::string pdf = classic_pdf(objs);
        pdf.replace(pdf.rfind("startxref\n"), std::string::npos, "startxref\n0\n%%EOF\n");
        MemDoc d(pdf);
        ASSERT_TRUE(d.doc->isOk());
        XRef* x = d.doc->getXRef();
        ASSERT_TRUE(x->wasReconstructed());
        Object o, v;
        ASSERT_TRUE(x->fetch(4, 0, &o)->isDict());
        EXPECT_TRUE(o.dictLookup("Kept", &v)->isBool());
        ASSERT_TRUE(x->fetch(5, 0, &o)->isDict());
        EXPECT_TRUE(o.dictLookup("Also", &v)->isBool());
        EXPECT_EQ(d.doc->getNumPages(), 1);
    }
}

// After a rebuild, a stream whose direct /Length is right keeps every byte
// of its data, a final CR or LF included; a wrong /Length still ends at the
// "endstream" line, without its end of line.
TEST(XRef, RebuiltTableKeepsARightLengthWhateverTheDataEndsWith) {
    struct Case {
        std::string data;
        std::string length;
        std::string eol;
        std::string expect;
    };
    const Case cases[] = {
        {"abc\r", "4", "\n", "abc\r"},   {"abc\r", "4", "\r\n", "abc\r"}, {"abc\n", "4", "\r\n", "abc\n"},
        {"abc\r\n", "5", "\n", "abc\r\n"}, {"abc", "3", "", "abc"},       {"abc\r", "90", "\n", "abc"},
        {"abc", "1", "\r\n", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        auto objs = pages_doc(1);
        objs[5] = "<< /Length " + c.length + " >>\nstream\n" + c.data + c.eol + "endstream";
        std::string pdf = classic_pdf(objs);
        pdf.replace(pdf.rfind("startxref\n"), std::string::npos, "startxref\n0\n%%EOF\n");
        MemDoc d(pdf);
        ASSERT_TRUE(d.doc->isOk());
        ASSERT_TRUE(d.doc->getXRef()->wasReconstructed());
        Object o;
        ASSERT_TRUE(d.doc->getXRef()->fetch(5, 0, &o)->isStream());
        EXPECT_EQ(fl_test::read_all(o.getStream()), c.expect);
    }
}

// An object stream whose /First does not point just past its header (too
// small, into the header, or too large, into the first member): the members
// are read from just past the header.
TEST(XRef, ObjectStreamWithAWrongFirstIsReadFromItsHeader) {
    for (int delta : {-9, -4, -1, 0, 1, 3, 12}) {
        SCOPED_TRACE(delta);
        auto objs = pages_doc(2);
        std::string header, body;
        for (int n : {2, 3, 4}) {
            header += std::to_string(n) + " " + std::to_string(body.size()) + " ";
            body += objs[n] + "\n";
        }
        Body b;
        b.add(1, objs[1]);
        b.add(10, stream_obj("/Type /ObjStm /N 3 /First " + std::to_string(static_cast<int>(header.size()) + delta),
                             header + body));
        const size_t xs = b.text.size();
        std::string rows;
        auto row = [&](int t, size_t f2, int f3) {
            rows += static_cast<char>(t);
            rows += static_cast<char>((f2 >> 8) & 0xff);
            rows += static_cast<char>(f2 & 0xff);
            rows += static_cast<char>(f3);
        };
        row(0, 0, 0);
        row(1, b.off[1], 0);
        for (int k = 0; k < 3; ++k) row(2, 10, k);
        for (int n = 5; n < 10; ++n) row(0, 0, 0);
        row(1, b.off[10], 0);
        row(1, xs, 0);
        b.add(11, stream_obj("/Type /XRef /Size 12 /W [1 2 1] /Root 1 0 R", rows));
        b.text += "startxref\n" + std::to_string(xs) + "\n%%EOF\n";
        MemDoc d(b.text);
        ASSERT_TRUE(d.doc->isOk()) << d.doc->getErrorCode();
        EXPECT_EQ(d.doc->getNumPages(), 2);
        Object o;
        EXPECT_TRUE(d.doc->getXRef()->fetch(3, 0, &o)->isDict("Page"));
        EXPECT_TRUE(d.doc->getXRef()->fetch(4, 0, &o)->isDict("Page"));
    }
}

// A rebuild walks past a stream that lost its end: the objects after it are
// found where they stand, never taken for its data (before, the font and
// the next page's content after a cut "endstream" were lost).
TEST(XRef, RebuildGoesOnAtTheObjectAfterAStreamCutShort) {
    cut_streams::Source font_next;  // page 1's content, then the font
    font_next.order = {1, 2, 3, 4, 5, 6, 7, 8, 13, 9, 10, 11, 12};
    std::string table_lost = cut_streams::cut(1, 50).pdf();  // page 1's content cut after 50 bytes
    table_lost.replace(table_lost.rfind("startxref\n"), std::string::npos, "startxref\n0\n%%EOF\n");
    const struct {
        const char* name;
        std::string pdf;
    } cases[] = {
        {"five bytes cut from \"endstream endobj\"", cut_streams::cut_from_endstream(font_next.pdf(), 8, 5, 5)},
        {"\"endstream\" cut to \"endst\"", cut_streams::cut_from_endstream(font_next.pdf(), 8, 5, 4)},
        {"data cut short, no \"endstream\"", table_lost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemDoc d(c.pdf);
        ASSERT_TRUE(d.doc->isOk()) << d.doc->getErrorCode();
        XRef* x = d.doc->getXRef();
        ASSERT_TRUE(x->wasReconstructed());
        Object o;
        EXPECT_TRUE(x->fetch(cut_streams::kFont, 0, &o)->isDict("Font"));
        ASSERT_TRUE(x->fetch(9, 0, &o)->isStream());
        EXPECT_EQ(fl_test::read_all(o.getStream()), cut_streams::Source().data_of(2));
    }
}

namespace {

// The row of object n in the (only) table of a classic file, given
// generation gen.
void set_row_gen(std::string& pdf, int n, int gen) {
    const size_t table = pdf.rfind("\nxref\n") + 1;
    const size_t rows = pdf.find('\n', pdf.find('\n', table + 5) + 1) + 1;
    char g[8];
    std::snprintf(g, sizeof g, "%05d", gen);
    pdf.replace(rows + static_cast<size_t>(n - 1) * 20 + 11, 5, g);  // rows from object 1
}

}  // namespace

// A row whose generation is not that of the object at its offset: the
// object is read when its header is the reference's, whatever was read
// before on the document (another object, a rebuild); a header of the
// row's generation means the reference names an older use of the number
// (absent), and a header matching neither is damage.
TEST(XRef, RowOfAnotherGenerationReadsTheObjectItsOffsetHolds) {
    auto objs = pages_doc(2);
    objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 5 0 R /Resources 6 0 R >>";
    objs[5] = "<< /Length 14 >>\nstream\nBT (one) Tj ET\nendstream";
    objs[6] = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    objs[7] = "<< /Other 1 >>";
    // What is fetched before object 5 (7 is renumbered in the body: its
    // fetch rebuilds the table).
    enum Before { Nothing, Resources, Page, Rebuild, Itself };
    for (Before before : {Nothing, Resources, Page, Rebuild, Itself}) {
        for (int rowGen : {1, 7}) {
            SCOPED_TRACE(std::to_string(before) + " row " + std::to_string(rowGen));
            std::string pdf = classic_pdf(objs);
            pdf[pdf.find("7 0 obj")] = '8';
            set_row_gen(pdf, 5, rowGen);
            MemDoc d(pdf);
            ASSERT_TRUE(d.doc->isOk());
            XRef* x = d.doc->getXRef();
            Object o;
            if (before == Resources) {
                EXPECT_TRUE(x->fetch(6, 0, &o)->isDict());
            } else if (before == Page) {
                EXPECT_TRUE(x->fetch(3, 0, &o)->isDict("Page"));
            } else if (before == Rebuild) {
                EXPECT_TRUE(x->fetch(7, 0, &o)->isNull());
            } else if (before == Itself) {
                x->fetch(5, 0, &o);
            }
            ASSERT_TRUE(x->fetch(5, 0, &o)->isStream());
            EXPECT_EQ(fl_test::read_all(o.getStream()), "BT (one) Tj ET");
            EXPECT_EQ(x->wasReconstructed(), before == Rebuild);
        }
    }
    struct Header {
        const char* header;
        bool broken;
    };
    for (const Header& h : {Header{"5 7 obj", false}, Header{"5 3 obj", true}}) {
        SCOPED_TRACE(h.header);
        std::string pdf = classic_pdf(objs);
        pdf.replace(pdf.find("5 0 obj"), 7, h.header);
        set_row_gen(pdf, 5, 7);
        MemDoc d(pdf);
        ASSERT_TRUE(d.doc->isOk());
        Object o;
        EXPECT_TRUE(d.doc->getXRef()->fetch(5, 0, &o)->isNull());
        EXPECT_EQ(d.doc->getXRef()->isBroken(5), h.broken);
        EXPECT_EQ(d.doc->getXRef()->fetch(5, 7, &o)->isStream(), !h.broken);
    }
}

namespace {

// Three pages (objects 3, 4, 5; font 6) and an update appended whose
// section frees object `freed` under generation `freeGen` and adds object
// 10.  The update's section is a table or a cross-reference stream; its
// /Prev may point a few bytes off (the older table no longer reads).
std::string freed_by_update_pdf(int freed, int freeGen, bool stream, bool badPrev) {
    Body b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    for (int k = 3; k <= 5; ++k) b.add(k, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Resources << /Font << /F1 6 0 R >> >> >>");
    b.add(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const size_t x1 = b.text.size();
    b.text += "xref\n0 7\n0000000000 65535 f \n";
    for (int n = 1; n <= 6; ++n) b.text += off10(b.off[n]) + " 00000 n \n";
    b.text += "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + std::to_string(x1) + "\n%%EOF\n";
    b.add(10, "<< /Title (update) >>");
    const size_t x2 = b.text.size();
    const std::string prev = std::to_string(badPrev ? x1 + 7 : x1);
    if (!stream) {
        char row[32];
        std::snprintf(row, sizeof row, "0000000000 %05d f \n", freeGen);
        b.text += "xref\n" + std::to_string(freed) + " 1\n" + row + "10 1\n" + off10(b.off[10]) + " 00000 n \n";
        b.text += "trailer\n<< /Size 11 /Root 1 0 R /Prev " + prev + " >>\n";
    } else {
        std::string rows;
        auto put = [&rows](int type, size_t a, int g) {
            rows += static_cast<char>(type);
            for (int i = 3; i >= 0; --i) rows += static_cast<char>((a >> (8 * i)) & 0xff);
            rows += static_cast<char>((g >> 8) & 0xff);
            rows += static_cast<char>(g & 0xff);
        };
        put(0, 0, freeGen);
        put(1, b.off[10], 0);
        put(1, x2, 0);
        b.text += "11 0 obj\n<< /Type /XRef /Size 12 /W [1 4 2] /Index [" + std::to_string(freed) +
                  " 1 10 2] /Root 1 0 R /Prev " + prev + " /Length " + std::to_string(rows.size()) + " >>\nstream\n" +
                  rows + "\nendstream\nendobj\n";
    }
    b.text += "startxref\n" + std::to_string(x2) + "\n%%EOF\n";
    return b.text;
}

}  // namespace

// A rebuild does not bring back an object that the newest section read
// frees under the generation found in the older bytes or a higher one:
// the page the update deleted is missing (the tree still names it), so the
// file is refused, whether the rebuild comes from the missing page itself
// or from an older table that no longer reads; a font so freed reads as
// null.  A free row of the generation found says the number is not in use
// as much as one of the next generation does.
TEST(XRef, RebuildKeepsWhatTheNewestSectionFrees) {
    const struct {
        const char* name;
        int freed;
        int gen;
        bool badPrev;
        int pages;  // -1: refused
    } cases[] = {
        {"page freed", 4, 1, false, -1},
        {"page freed, older table lost", 4, 1, true, -1},
        {"page freed under 65535, older table lost", 4, 65535, true, -1},
        {"font freed, older table lost", 6, 1, true, 3},
        {"page freed under its own generation", 4, 0, false, -1},
        {"page freed under its own generation, older table lost", 4, 0, true, -1},
        {"font freed under its own generation, older table lost", 6, 0, true, 3},
    };
    for (bool stream : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(stream ? "stream: " : "table: ") + c.name);
            MemDoc d(freed_by_update_pdf(c.freed, c.gen, stream, c.badPrev));
            if (c.pages < 0) {
                EXPECT_FALSE(d.doc->isOk());
                continue;
            }
            ASSERT_TRUE(d.doc->isOk());
            EXPECT_EQ(d.doc->getNumPages(), c.pages);
            XRef* x = d.doc->getXRef();
            // A page missing from the table rebuilds it too.
            EXPECT_EQ(x->wasReconstructed(), c.badPrev || c.freed == 4);
            Object o;
            EXPECT_TRUE(x->fetch(c.freed, 0, &o)->isNull());
            EXPECT_TRUE(x->fetch(10, 0, &o)->isDict());
        }
    }
}
