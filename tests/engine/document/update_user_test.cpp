// Sources stamped through the document class the way a user runs it, with
// another program cutting or writing the file while it is open: every such
// case ends in a reported failure (AddPage 0 or LastCloseResult -1) and the
// file left exactly as the other program left it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "engine/core/doc.h"
#include "engine/core/out_append.h"
#include "engine/document/mirror.h"
#include "engine/document/overlay.h"
#include "engine/document/zorvo_document.h"
#include "engine/filelayer/pdfdoc.h"
#include "tests/engine/document/draw_test_util.h"

using namespace folio_test;
using namespace draw_test;

namespace {

// What the other program does to the file.
struct Change {
    const char* what;
    int64_t cut;            // truncate to this many bytes of the original
    const char* appended;   // then append this text (null: nothing)
};

const Change kCuts[] = {
    {"truncated to nothing", 0, nullptr},
    {"truncated to its first kilobyte", 1024, nullptr},
    {"truncated to its first kilobyte and written again", 1024, "% a new tail written by another program\n"},
};

void change_file(const std::string& path, const Change& c)
{
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.cut)), 0);
    if (c.appended) write_file(path, read_file(path) + c.appended);
}

std::string left_by(const std::string& original, const Change& c)
{
    return original.substr(0, static_cast<size_t>(c.cut)) + (c.appended ? c.appended : "");
}

// The change is made right after the update's first write reached the file.
struct Interference {
    std::string path;
    Change change{};
    int writes = 0;
};
Interference g_other;

size_t write_then_interfere(DocContext* ctx, const void* bytes, size_t n)
{
    // The update goes out in pieces, so that the change falls between them.
    size_t done = 0;
    while (done < n) {
        const size_t part = n - done < 512 ? n - done : 512;
        const size_t k = out_append_write(ctx, static_cast<const char*>(bytes) + done, part);
        done += k;
        if (++g_other.writes == 1) change_file(g_other.path, g_other.change);
        if (k < part) break;
    }
    return done;
}

}  // namespace

TEST(DocumentUpdateUser, ASourceCutWhileTheUpdateIsWrittenIsReportedAndLeftAsTheOtherProgramLeftIt)
{
    for (const Change& c : kCuts) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = copy_fixture("document/shared.pdf", dir);
        const std::string original = read_file(path);
        ASSERT_GT(original.size(), 2048u);
        g_other = Interference{path, c, 0};
        ZorvoPdfDocument doc(0);
        ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
        ZorvoPdfPage page;
        add_text(&page, "STAMPED", -9, -9, 24);
        for (int p = 1; p <= doc.PageCount(); ++p) ASSERT_EQ(doc.AddPage(&page, 1, p), 1);
        doc.EngineDocument()->write = write_then_interfere;
        doc.Close();
        EXPECT_EQ(doc.LastCloseResult(), -1);
        EXPECT_GE(g_other.writes, 2) << "the update went on after the change";
        EXPECT_TRUE(read_file(path) == left_by(original, c)) << read_file(path).size() << " bytes";
    }
}

// The object model has read the cross-reference, and the file is cut before
// the source's update record measures it (OpenInput between the two, as a
// truncating program can make it happen): nothing may be appended to what is
// left, since the update would point into bytes that are gone.
TEST(DocumentUpdateUser, ASourceCutBeforeItsMirrorMeasuresItIsNotDrawnOn)
{
    for (const Change& c : kCuts) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = copy_fixture("document/shared.pdf", dir);
        const std::string original = read_file(path);
        PDFDoc* doc = new PDFDoc(new GString(path.c_str()));
        ASSERT_TRUE(doc->isOk());
        change_file(path, c);
        DocContext* mirror = import_open_mirror(doc);
        ASSERT_NE(mirror, nullptr);
        MirrorRecord* r = mirror_record(mirror);
        ASSERT_NE(r, nullptr);
        // What AddPage does with where 1.
        if (import_begin_overlay(doc, mirror, 1)) {
            import_end_overlay(doc, mirror, 1);
            r->changed = 1;
        }
        EXPECT_EQ(import_close_mirror(mirror, doc), 1) << "nothing was drawn, nothing to write";
        delete doc;
        EXPECT_TRUE(read_file(path) == left_by(original, c)) << read_file(path).size() << " bytes";
    }
}

// Cut after OpenInput and before the drawing: the drawing or the update is
// refused and the file keeps what the other program left.
TEST(DocumentUpdateUser, ASourceCutAfterItWasOpenedKeepsWhatTheOtherProgramLeft)
{
    for (const Change& c : kCuts) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = copy_fixture("document/shared.pdf", dir);
        const std::string original = read_file(path);
        ZorvoPdfDocument doc(0);
        ASSERT_EQ(doc.OpenInput(path.c_str(), nullptr, nullptr, 0), 1);
        change_file(path, c);
        ZorvoPdfPage page;
        add_text(&page, "STAMPED", -9, -9, 24);
        const int added = doc.AddPage(&page, 1, 1);
        doc.Close();
        EXPECT_TRUE(added == 0 || doc.LastCloseResult() == -1);
        EXPECT_TRUE(read_file(path) == left_by(original, c)) << read_file(path).size() << " bytes";
    }
}
