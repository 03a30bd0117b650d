// Cross-reference rows that lead elsewhere, and the work of reading a
// rebuilt file: rows listed under another number, and objects read from
// their own bytes only once the table was rebuilt.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "engine/filelayer/catalog.h"
#include "engine/filelayer/dict.h"
#include "engine/filelayer/fl_support.h"

using fl_test::MemDoc;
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

// How the file lists its rows (see mislisted_pdf).
enum class Listing {
    Right,           // an update replaces object 30, listed as "30 1"
    UpdateUnused,    // the same update's "30 1" written "40 1" (40: a filler)
    UpdateBeyond,    // ... written "45 1" (beyond every number in use)
    UpdateUsed,      // ... written "12 1" (12: page 3's content)
    UpdateNew,       // the update adds object 41 (page 4's new content) as "44 1"
    UpdateStream,    // a cross-reference stream update whose /Index says 40 for 30
    FirstSection,    // no update; the table's subsection "30 11" written "31 11"
};

// Five pages whose contents say "Page k"; page 4's content is object 30
// (page 4 is object 6).  Objects 1 .. 40 stand in the file in order.
std::string mislisted_pdf(Listing how) {
    std::map<int, std::string> objs;
    objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    objs[2] = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>";
    const int contents[] = {10, 11, 12, 30, 13};
    for (int k = 1; k <= 5; ++k) {
        objs[2 + k] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents " +
                      std::to_string(contents[k - 1]) + " 0 R >>";
        objs[contents[k - 1]] = stream_obj("", "(Page " + std::to_string(k) + ") Tj");
    }
    for (int n = 1; n <= 40; ++n) {
        if (!objs.count(n)) objs[n] = "<< /Filler " + std::to_string(n) + " >>";
    }
    std::string out = "%PDF-1.5\n";
    std::map<int, size_t> off;
    for (auto& [n, text] : objs) {
        off[n] = out.size();
        out += std::to_string(n) + " 0 obj\n" + text + "\nendobj\n";
    }
    const size_t x1 = out.size();
    auto rows = [&](int from, int to) {
        std::string t;
        for (int n = from; n <= to; ++n) t += n == 0 ? "0000000000 65535 f \n" : off10(off[n]) + " 00000 n \n";
        return t;
    };
    if (how == Listing::FirstSection) {
        out += "xref\n0 30\n" + rows(0, 29) + "31 11\n" + rows(30, 40);
        out += "trailer\n<< /Size 42 /Root 1 0 R >>\nstartxref\n" + std::to_string(x1) + "\n%%EOF\n";
        return out;
    }
    out += "xref\n0 41\n" + rows(0, 40);
    out += "trailer\n<< /Size 41 /Root 1 0 R >>\nstartxref\n" + std::to_string(x1) + "\n%%EOF\n";
    // The update: page 4 gets new content.
    size_t added = out.size();
    int number = 30;
    if (how == Listing::UpdateNew) {
        out += "6 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 41 0 R >>\nendobj\n";
        const size_t page = added;
        added = out.size();
        number = 41;
        out += "41 0 obj\n" + stream_obj("", "(Page 4 new) Tj") + "\nendobj\n";
        const size_t x2 = out.size();
        out += "xref\n6 1\n" + off10(page) + " 00000 n \n44 1\n" + off10(added) + " 00000 n \n";
        out += "trailer\n<< /Size 45 /Root 1 0 R /Prev " + std::to_string(x1) + " >>\nstartxref\n" +
               std::to_string(x2) + "\n%%EOF\n";
        return out;
    }
    out += "30 0 obj\n" + stream_obj("", "(Page 4 new) Tj") + "\nendobj\n";
    const size_t x2 = out.size();
    if (how == Listing::UpdateStream) {
        std::string data;
        auto put = [&data](size_t at) {
            data += static_cast<char>(1);
            for (int i = 3; i >= 0; --i) data += static_cast<char>((at >> (8 * i)) & 0xff);
            data += std::string(2, '\0');
        };
        put(added);
        put(x2);
        data = deflate_bytes(data);
        out += "50 0 obj\n<< /Type /XRef /Size 51 /W [1 4 2] /Index [40 1 50 1] /Root 1 0 R /Prev " +
               std::to_string(x1) + " /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" +
               data + "\nendstream\nendobj\n";
        out += "startxref\n" + std::to_string(x2) + "\n%%EOF\n";
        return out;
    }
    const int label = how == Listing::UpdateUnused ? 40
                      : how == Listing::UpdateBeyond ? 45
                      : how == Listing::UpdateUsed   ? 12
                                                     : number;
    out += "xref\n" + std::to_string(label) + " 1\n" + off10(added) + " 00000 n \n";
    out += "trailer\n<< /Size 46 /Root 1 0 R /Prev " + std::to_string(x1) + " >>\nstartxref\n" + std::to_string(x2) +
           "\n%%EOF\n";
    return out;
}

// The content of page k, as the document reads it.
std::string page_content(PDFDoc* doc, int k) {
    Ref* ref = doc->getCatalog()->getPageRef(k);
    if (!ref) return "(no page)";
    Object page, contents;
    doc->getXRef()->fetch(ref->num, ref->gen, &page);
    if (!page.isDict()) return "(no page)";
    if (!page.dictLookup("Contents", &contents)->isStream()) return "(no content)";
    return fl_test::read_all(contents.getStream());
}

}  // namespace

// A row listed under another number (a subsection's first number changed)
// leads to another object's header.  That object may have lost its newest
// row (an older revision's is used) or have no row at all: reading it, or
// the object the row is listed under, rebuilds the table once, and the
// rebuilt table gives the newest object of each number -- whether or not
// the wrong number is in use, in a table or a cross-reference stream, in
// an update or in the only section.  A file listed right reads without a
// rebuild.
TEST(XRefRows, RowListedUnderAnotherNumberRebuildsAndReadsTheNewestObject) {
    const struct {
        const char* name;
        Listing how;
        const char* page4;
    } cases[] = {
        {"listed right", Listing::Right, "(Page 4 new) Tj"},
        {"update, number of a filler", Listing::UpdateUnused, "(Page 4 new) Tj"},
        {"update, number beyond the table", Listing::UpdateBeyond, "(Page 4 new) Tj"},
        {"update, number of another page's content", Listing::UpdateUsed, "(Page 4 new) Tj"},
        {"update, a new object's number", Listing::UpdateNew, "(Page 4 new) Tj"},
        {"cross-reference stream update", Listing::UpdateStream, "(Page 4 new) Tj"},
        {"only section", Listing::FirstSection, "(Page 4) Tj"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemDoc d(mislisted_pdf(c.how));
        ASSERT_TRUE(d.doc->isOk());
        ASSERT_EQ(d.doc->getNumPages(), 5);
        for (int k = 1; k <= 5; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(page_content(d.doc.get(), k), k == 4 ? std::string(c.page4) : "(Page " + std::to_string(k) + ") Tj");
        }
        EXPECT_EQ(d.doc->getXRef()->wasReconstructed(), c.how != Listing::Right);
    }
}

namespace {

// A file without a usable table whose fonts each hold a string that never
// closes (every byte after it, to the end of the file, would be its text)
// and some padding; the trailer names the root.  One page, whose content
// stream is object 4.
std::string unclosed_strings_pdf(int fonts) {
    std::string out = "%PDF-1.4\n";
    auto add = [&out](int n, const std::string& text) {
        out += std::to_string(n) + " 0 obj\n" + text + "\nendobj\n";
    };
    add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    add(4, stream_obj("", "BT (Hello) Tj ET"));
    const std::string pad(200, 'x');
    for (int i = 0; i < fonts; ++i) {
        add(5 + i, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Pad /" + pad + " /Note (never closed\n>>");
    }
    out += "trailer\n<< /Root 1 0 R /Size " + std::to_string(5 + fonts) + " >>\n%%EOF\n";
    return out;
}

// A FILE over bytes in memory that counts the bytes read from it.
struct CountingFile {
    std::string bytes;
    size_t pos = 0;
    size_t read = 0;

    static ssize_t readFn(void* cookie, char* buf, size_t n) {
        auto* self = static_cast<CountingFile*>(cookie);
        const size_t k = std::min(n, self->bytes.size() - std::min(self->pos, self->bytes.size()));
        std::memcpy(buf, self->bytes.data() + self->pos, k);
        self->pos += k;
        self->read += k;
        return static_cast<ssize_t>(k);
    }
    static int seekFn(void* cookie, off64_t* at, int whence) {
        auto* self = static_cast<CountingFile*>(cookie);
        const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(self->pos)
                                                                         : static_cast<off64_t>(self->bytes.size());
        if (base + *at < 0) return -1;
        self->pos = static_cast<size_t>(base + *at);
        *at = static_cast<off64_t>(self->pos);
        return 0;
    }
    FILE* open() {
        cookie_io_functions_t io{};
        io.read = &CountingFile::readFn;
        io.seek = &CountingFile::seekFn;
        FILE* f = fopencookie(this, "rb", io);
        // Unbuffered: each read of the engine is counted as it asks.
        if (f) setvbuf(f, nullptr, _IONBF, 0);
        return f;
    }
};

}  // namespace

// Opening a rebuilt file reads each object found from its own bytes, and
// reads only what may be an object stream (or an encryption dictionary)
// to index it: strings that never close cost no more than the file's size,
// where each of them used to be read on to the end of the file (a cost
// quadratic in the size).  Such a string does not close inside its object:
// the object is not given whole.
TEST(XRefRows, RebuiltFileReadsEachObjectFromItsOwnBytes) {
    const int fonts = 400;
    CountingFile file;
    file.bytes = unclosed_strings_pdf(fonts);
    FILE* f = file.open();
    ASSERT_NE(f, nullptr);
    {
        PDFDoc doc(f, nullptr, nullptr);
        ASSERT_TRUE(doc.isOk());
        EXPECT_EQ(doc.getNumPages(), 1);
        XRef* x = doc.getXRef();
        ASSERT_TRUE(x->wasReconstructed());
        EXPECT_LT(file.read, 8 * file.bytes.size());
        // The page tree, the content stream: not every font.
        EXPECT_LT(x->objectsRead(), 20);
        EXPECT_LT(x->bytesRead(), static_cast<int64_t>(file.bytes.size()));

        // A font read later stops at its own "endobj" too.
        const size_t before = file.read;
        Object font, note;
        ASSERT_TRUE(x->fetch(5 + fonts / 2, 0, &font)->isDict("Font"));
        EXPECT_LT(file.read - before, size_t(4096));
        ASSERT_TRUE(font.dictLookup("Note", &note)->isString());
        EXPECT_EQ(std::string(note.getString()->getCString(), static_cast<size_t>(note.getString()->getLength())).find(
                      std::to_string(6 + fonts / 2) + " 0 obj"),
                  std::string::npos);
        EXPECT_TRUE(x->isLoose(5 + fonts / 2));
        ASSERT_TRUE(x->fetch(4, 0, &font)->isStream());
        EXPECT_EQ(fl_test::read_all(font.getStream()), "BT (Hello) Tj ET");
    }
}
