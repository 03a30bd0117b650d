// The document class on objects a page needs whose table row leads into
// other data: the bytes at the row's offset overwritten (with binary junk,
// or by a block swap that puts the object's text inside an image's data).
// The table is rebuilt once; an object still not found whole fails every
// page that needs it, which leaves nothing of itself in the output.  Only a
// table that says the object is absent (a free row) lets a reference to it
// be written as null.  Pages that do not need the lost object are copied.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/document/zorvo_document.h"
#include "support/test_support.h"

using namespace folio_test;

namespace {

constexpr int kPagesNode = 2, kResources = 3, kFont = 4, kImage = 5, kFirstPage = 10, kFirstContent = 20;
constexpr int kPages = 4;

struct Source {
    std::map<int, std::string> objs;
    std::map<int, size_t> at;  // where each object's header is
    std::string bytes;

    // Four pages sharing one resource dictionary (object 3: the font and an
    // image of binary data).  inherited: the pages take /Resources from
    // their /Pages node instead of naming it.
    static Source make(bool inherited = false, const std::string& page_extra = "") {
        Source s;
        std::string kids;
        for (int k = 0; k < kPages; ++k) kids += std::to_string(kFirstPage + k) + " 0 R ";
        s.objs[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        s.objs[kPagesNode] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) +
                             (inherited ? " /Resources 3 0 R" : "") + " >>";
        s.objs[kResources] = "<< /Font << /F1 4 0 R >> /XObject << /Im1 5 0 R >> >>";
        s.objs[kFont] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        const std::string data = noise(4000, 7);
        s.objs[kImage] = "<< /Type /XObject /Subtype /Image /Width 40 /Height 100 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8 /Length 4000 >>\nstream\n" + data + "\nendstream";
        for (int k = 0; k < kPages; ++k) {
            s.objs[kFirstPage + k] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] " +
                                     std::string(inherited ? "" : "/Resources 3 0 R ") + page_extra + "/Contents " +
                                     std::to_string(kFirstContent + k) + " 0 R >>";
            const std::string c = "BT /F1 24 Tf 20 100 Td (Page " + std::to_string(k + 1) + ") Tj ET";
            s.objs[kFirstContent + k] = "<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "\nendstream";
        }
        s.write();
        return s;
    }

    void write() {
        bytes = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
        for (const auto& [n, text] : objs) {
            at[n] = bytes.size();
            bytes += std::to_string(n) + " 0 obj\n" + text + "\nendobj\n";
        }
        const int size = objs.rbegin()->first + 1;
        const size_t xref = bytes.size();
        bytes += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
        for (int n = 1; n < size; ++n) {
            char line[32];
            if (at.count(n))
                std::snprintf(line, sizeof line, "%010zu 00000 n \n", at[n]);
            else
                std::snprintf(line, sizeof line, "0000000000 65535 f \n");
            bytes += line;
        }
        bytes += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
                 "\n%%EOF\n";
    }

    // Object n's text, from its header to the end of its "endobj".
    std::pair<size_t, size_t> span(int n) const {
        const size_t from = at.at(n);
        return {from, bytes.find("endobj", from) + 6};
    }
};

enum class Damage {
    Junk,      // the object's bytes overwritten with binary junk
    Swap,      // swapped with as many bytes of the image's data
    Move,      // junk where it was, its text written again before the table
};

std::string damage(const Source& s, int n, Damage how) {
    std::string b = s.bytes;
    const auto [from, to] = s.span(n);
    const std::string text = b.substr(from, to - from);
    if (how == Damage::Swap) {
        const size_t data = b.find("stream\n", s.at.at(kImage)) + 7 + 1000;
        const std::string other = b.substr(data, text.size());
        b.replace(from, text.size(), other);
        b.replace(data, text.size(), text);
        return b;
    }
    b.replace(from, text.size(), noise(text.size(), 11));
    if (how == Damage::Move) {
        // Rows after it move on; the table is still where startxref says.
        const size_t xref = b.rfind("xref\n0 ");
        b.insert(xref, text + "\n");
        const size_t sx = b.rfind("startxref\n") + 10;
        b.replace(sx, b.find('\n', sx) - sx, std::to_string(xref + text.size() + 1));
    }
    return b;
}

// The table unreadable ("startxref" names nothing): rebuilt at open.
std::string without_table(std::string b) {
    const size_t sx = b.rfind("startxref\n") + 10;
    b.replace(sx, b.find('\n', sx) - sx, "99999");
    return b;
}

struct Copies {
    int open = 0;
    std::set<int> failed;
    std::vector<std::string> texts;  // of the pages copied, in order
};

Copies split(const std::string& bytes) {
    Copies c;
    TempDir dir;
    const std::string source = dir.file("source.pdf");
    write_file(source, bytes);
    ZorvoPdfDocument in(0);
    c.open = in.OpenInput(source.c_str(), nullptr, nullptr, 0);
    if (c.open != 1) return c;
    for (int p = 1; p <= in.PageCount(); ++p) {
        const std::string path = dir.file("s" + std::to_string(p) + ".pdf");
        ZorvoPdfDocument out(0);
        EXPECT_EQ(out.CreateOutput(path.c_str()), 1);
        if (out.AddPage(in.GetPage(p), -1, -1) != 1) {
            EXPECT_FALSE(out.LastDiagnostic().empty());
            c.failed.insert(p);
            out.Abandon();
            EXPECT_FALSE(file_exists(path));
            continue;
        }
        out.Close();
        std::string message;
        EXPECT_TRUE(qpdf_check(path, &message)) << "page " << p << ": " << message;
        std::string t = page_text(path, 1);
        while (!t.empty() && (t.back() == '\n' || t.back() == '\f' || t.back() == ' ')) t.pop_back();
        c.texts.push_back(t);
    }
    return c;
}

std::vector<std::string> texts_of(const std::set<int>& failed) {
    std::vector<std::string> t;
    for (int p = 1; p <= kPages; ++p)
        if (!failed.count(p)) t.push_back("Page " + std::to_string(p));
    return t;
}

}  // namespace

TEST(DocumentLostObject, ObjectNotFoundWholeFailsThePagesThatNeedIt) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const std::set<int> all = {1, 2, 3, 4}, none;
    const struct {
        const char* name;
        bool inherited;
        int object;
        Damage how;
        bool table_lost;
        std::set<int> failed;
    } cases[] = {
        {"shared resources swapped into the image's data", false, kResources, Damage::Swap, false, all},
        {"shared resources junk", false, kResources, Damage::Junk, false, all},
        {"shared resources swapped, table rebuilt at open", false, kResources, Damage::Swap, true, all},
        {"shared resources junk, table rebuilt at open", false, kResources, Damage::Junk, true, all},
        {"inherited resources swapped into the image's data", true, kResources, Damage::Swap, false, all},
        {"inherited resources junk, table rebuilt at open", true, kResources, Damage::Junk, true, all},
        {"font swapped, table rebuilt at open", false, kFont, Damage::Swap, true, all},
        {"font junk", false, kFont, Damage::Junk, false, all},
        {"page 2's content swapped, table rebuilt at open", false, kFirstContent + 1, Damage::Swap, true, {2}},
        {"page 3's content junk", false, kFirstContent + 2, Damage::Junk, false, {3}},
        // Found whole elsewhere by the rebuild: every page is whole.
        {"shared resources moved before the table", false, kResources, Damage::Move, false, none},
        {"inherited resources moved before the table", true, kResources, Damage::Move, false, none},
        {"font moved, table rebuilt at open", false, kFont, Damage::Move, true, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Source s = Source::make(c.inherited);
        std::string bytes = damage(s, c.object, c.how);
        if (c.table_lost) bytes = without_table(bytes);
        const Copies r = split(bytes);
        ASSERT_EQ(r.open, 1);
        EXPECT_EQ(r.failed, c.failed);
        EXPECT_EQ(r.texts, texts_of(c.failed));
    }
}

// A reference to an object the table frees (or never lists) is what the file
// says: it is written as null and the page is copied.
TEST(DocumentLostObject, ObjectTheTableSaysIsAbsentStaysNull) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    for (const char* extra : {"/Thumb 30 0 R ", "/Thumb 6 0 R "}) {
        SCOPED_TRACE(extra);
        Source s = Source::make(false, extra);
        const Copies r = split(s.bytes);
        ASSERT_EQ(r.open, 1);
        EXPECT_EQ(r.failed, std::set<int>{});
        EXPECT_EQ(r.texts, texts_of({}));
    }
}
