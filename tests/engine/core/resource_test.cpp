// Resource entries: adding with and without folders, lookups, and the
// resource file's header, comment, continuation, folder and "==" rules.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/doc.h"
#include "engine/core/param.h"
#include "engine/core/resource.h"
#include "support/test_support.h"

using folio_test::TempDir;

namespace {

// The document is never opened, so the destructor deletes it without closing.
struct Doc {
    DocContext* d = doc_new();
    ~Doc() { doc_delete(d); }
};

// may_read defaults to 1, so a lookup through this helper may read the resource file; a miss reads
// "(null)".
std::string find(DocContext* d, const char* cat, const char* name, int may_read = 1) {
    const char* v = res_find(d, cat, name, may_read);
    return v ? v : "(null)";
}

// A folder's leading "//" becomes one "/" and "./" at the start is dropped. "/./fonts" gives
// "fonts/", and a folder of "/" adds nothing. A value that begins with "/" still has the folder
// put in front of it. A backslash path with no folder stays as written.
TEST(Resource, AddWithFolders) {
    struct Case {
        const char* value;
        const char* folder;
        const char* expect;
    } cases[] = {
        {"cour.afm", "//fonts", "/fonts/cour.afm"},
        {"cour.afm", nullptr, "cour.afm"},
        {"./cour.afm", nullptr, "cour.afm"},
        {"cour.afm", "/./fonts", "fonts/cour.afm"},
        {"cour.afm", "/", "cour.afm"},
        {"/fonts/cour.pfa", "//opt", "/opt//fonts/cour.pfa"},
        {"C:\\fonts\\cour.afm", nullptr, "C:\\fonts\\cour.afm"},
    };
    for (const Case& c : cases) {
        Doc doc;
        res_add(doc.d, "FontAFM", "Courier", c.value, c.folder);
        EXPECT_EQ(find(doc.d, "FontAFM", "Courier", 0), c.expect) << c.value;
    }
    Doc doc;
    // An unknown category adds no entry, so the list below holds a single node.
    res_add(doc.d, "Fonts", "Courier", "x", nullptr);      // not a category
    res_add(doc.d, "Encoding", "e", "first", nullptr);
    // A repeated name in the same category keeps the first value.
    res_add(doc.d, "Encoding", "e", "second", nullptr);    // the first wins
    // The list holds only the first Encoding entry, since the unknown category and the duplicate
    // added none.
    EXPECT_EQ(doc.d->resources->next, nullptr);
    EXPECT_EQ(find(doc.d, "Fonts", "Courier", 0), "(null)");
    EXPECT_EQ(find(doc.d, "Encoding", "e", 0), "first");
    EXPECT_EQ(find(doc.d, "encoding", "e", 0), "(null)");  // case-sensitive
}

// The comment is cut at an unescaped "%" and trailing blanks, tabs and line ends go with it. An
// escaped "\%" stays with its backslash.
TEST(Resource, StripComment) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a=b % note", "a=b"},
        {"%whole line", ""},
        {"a=100\\%.afm", "a=100\\%.afm"},
        {"a=b \t\r\n", "a=b"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        // The text is changed in place by writing a terminator inside the buffer, while s.size()
        // stays the same.
        res_strip_comment(s.data());
        // Reading through c_str() stops at that terminator; comparing s itself would include the
        // cut bytes.
        EXPECT_EQ(std::string(s.c_str()), c.out) << c.in;
    }
}

// A resource file's text and one lookup with its expected result.
struct FileCase {
    const char* what;
    const char* text;
    const char* prefix;          // "prefix" parameter or null
    const char* category;
    const char* name;
    const char* expect;
};

// The first line and everything up to the first "." is the header, and it is skipped. A "//" line
// sets the folder for later sections, and with no folder line the prefix is used. A section is a
// category line followed by entries up to "." or the end of the file. Unknown categories are
// passed over. A backslash at a line end joins the next line. An entry's name ends at the first
// unescaped "=", and a header with no "." yields nothing.
const FileCase kFiles[] = {
    {"folder line", "KIND\n.\n//fonts\nFontAFM\nCourier=cour.afm\n.\n", nullptr, "FontAFM", "Courier",
     "/fonts/cour.afm"},
    {"double equals", "KIND\n.\n//fonts\nFontAFM\nCourier==C:\\fonts\\cour.afm\n.\n", nullptr, "FontAFM",
     "Courier", "C:\\fonts\\cour.afm"},
    {"no folder", "KIND\n.\nFontAFM\nCourier=cour.afm\n.\n", nullptr, "FontAFM", "Courier", "cour.afm"},
    {"prefix as folder", "KIND\n.\nFontAFM\nCourier=cour.afm\n.\n", "//opt", "FontAFM", "Courier",
     "/opt/cour.afm"},
    {"comment in value", "KIND\n.\nFontPFM\nA=a.pfm % note\nB=b\\%.pfm\n.\n", nullptr, "FontPFM", "B",
     "b\\%.pfm"},
    {"comment cut", "KIND\n.\nFontPFM\nA=a.pfm % note\n.\n", nullptr, "FontPFM", "A", "a.pfm"},
    {"continuation", "KIND\n.\nFontOutline\nTimes=/very/long/\\\npath/times.pfa\n.\n", nullptr,
     "FontOutline", "Times", "/very/long/path/times.pfa"},
    {"other category", "KIND\n.\nColors\nRed=red.txt\n.\nEncoding\nX=x.enc\n.\n", nullptr, "Colors", "Red",
     "(null)"},
    {"after other category", "KIND\n.\nColors\nRed=red.txt\n.\nEncoding\nX=x.enc\n.\n", nullptr, "Encoding",
     "X", "x.enc"},
    {"header skipped", "KIND\nFontAFM\nH=header.afm\n.\nFontAFM\nH=body.afm\n.\n", nullptr, "FontAFM", "H",
     "body.afm"},
    {"escaped equals", "KIND\n.\nFontAFM\nA\\=B=ab.afm\n.\n", nullptr, "FontAFM", "A\\=B", "ab.afm"},
    {"leading equals", "KIND\n.\nFontAFM\n=x=y.afm\n.\n", nullptr, "FontAFM", "=x", "y.afm"},
    {"no equals", "KIND\n.\nFontAFM\nnothing here\n.\n", nullptr, "FontAFM", "nothing here", "(null)"},
    {"unterminated section", "KIND\n.\nFontAFM\nLast=last.afm\n", nullptr, "FontAFM", "Last", "last.afm"},
    {"first of two", "KIND\n.\nFontAFM\nD=one.afm\nD=two.afm\n.\n", nullptr, "FontAFM", "D", "one.afm"},
    {"no header end", "KIND\nFontAFM\nA=a.afm\n", nullptr, "FontAFM", "A", "(null)"},
    {"second folder", "KIND\n.\n//a\nFontAFM\nA=a.afm\n.\n//b\nFontAFM\nB=b.afm\n.\n", nullptr, "FontAFM",
     "B", "/b/b.afm"},
};

// The same path is rewritten for each case, and a fresh Doc reads it.
TEST(Resource, FileRules) {
    TempDir dir;
    for (const FileCase& c : kFiles) {
        std::string path = dir.file("res.upr");
        folio_test::write_file(path, c.text);
        Doc doc;
        param_set(doc.d, "resourcefile", path.c_str());
        if (c.prefix) param_set(doc.d, "prefix", c.prefix);
        EXPECT_EQ(find(doc.d, c.category, c.name), c.expect) << c.what;
        // After a lookup that may read, the file counts as read, whether or not the name was
        // found.
        EXPECT_EQ(doc.d->resource_file_read, 1) << c.what;
    }
}

TEST(Resource, FileIsReadOnce) {
    TempDir dir;
    Doc doc;
    // No resource file: nothing read, and a second lookup does not try again.
    EXPECT_EQ(find(doc.d, "FontAFM", "Courier"), "(null)");
    EXPECT_EQ(doc.d->resource_file_read, 1);
    std::string path = dir.file("late.upr");
    folio_test::write_file(path, "KIND\n.\nFontAFM\nCourier=cour.afm\n.\n");
    param_set(doc.d, "resourcefile", path.c_str());
    // A file set after that is never read, so the entry in it stays unfound.
    EXPECT_EQ(find(doc.d, "FontAFM", "Courier"), "(null)");

    // A parameter entry does not stop the file from being read for other names.
    Doc other;
    param_set(other.d, "resourcefile", path.c_str());
    param_set(other.d, "FontAFM", "Helvetica==helv.afm");
    // With may_read 0 the file is not read and the flag stays 0.
    EXPECT_EQ(find(other.d, "FontAFM", "Courier", 0), "(null)");
    EXPECT_EQ(other.d->resource_file_read, 0);
    // The first lookup that may read loads the file and leaves the entry added through the
    // parameter in place.
    EXPECT_EQ(find(other.d, "FontAFM", "Courier"), "cour.afm");
    EXPECT_EQ(find(other.d, "FontAFM", "Helvetica"), "helv.afm");

    // A file that cannot be opened counts as read.
    Doc missing;
    // A path that cannot be opened sets the flag to 1 as well, so lookups do not keep trying it.
    param_set(missing.d, "resourcefile", dir.file("absent.upr").c_str());
    EXPECT_EQ(find(missing.d, "FontAFM", "Courier"), "(null)");
    EXPECT_EQ(missing.d->resource_file_read, 1);
}

}  // namespace
