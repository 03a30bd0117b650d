// Records attached to a document: their life cycle and the page and file
// events through which a module writes its part of each page and file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/doc.h"
#include "engine/core/obj.h"
#include "engine/core/out.h"
#include "support/test_support.h"
#include "writer_test_util.h"

namespace {

// A stand-in module that counts its events and writes one key, one resource
// and one file object.
struct FakeModule {
    // The hooks record each event's name here, by reference, so the order can still be read after
    // release has deleted the record.
    std::vector<std::string>& events;   // the test's, outlives the record
    // Zero until the first page_resources hook draws an id; every later page reuses it, and
    // file_objects writes that object.
    int32_t font_id = 0;
    // The test's counter, incremented by the release hook.
    int* released = nullptr;
};

FakeModule* fake(void* r) { return static_cast<FakeModule*>(r); }

// Each hook logs its name. release deletes the record, so only records made with new may be
// attached with these hooks.
const DocAttachHooks kHooks = {
    .reset = [](DocContext*, void* r) { fake(r)->events.push_back("reset"); },
    .release = [](DocContext*, void* r) {
        ++*fake(r)->released;
        delete fake(r);
    },
    .page_begin = [](DocContext*, void* r) { fake(r)->events.push_back("page"); },
    .content_end = [](DocContext*, void* r) { fake(r)->events.push_back("content"); },
    .page_keys = [](DocContext*, void* r, std::string& t) {
        fake(r)->events.push_back("keys");
        t += "/UserUnit 1 ";
    },
    .page_objects = [](DocContext*, void* r) { fake(r)->events.push_back("objects"); },
    .page_resources = [](DocContext* ctx, void* r) {
        FakeModule* m = fake(r);
        m->events.push_back("resources");
        // The id is drawn once, so every page's /F1 refers to the single font object written at
        // file end.
        if (!m->font_id) m->font_id = obj_new_id(ctx);
        out_printf(ctx, "/Font<</F1 %ld 0 R>> ", static_cast<long>(m->font_id));
    },
    .file_objects = [](DocContext* ctx, void* r) {
        FakeModule* m = fake(r);
        m->events.push_back("file");
        obj_begin(ctx, m->font_id);
        out_puts(ctx, "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>> endobj ");
    },
};

// One record per slot. A refused attach returns 0 and does not take the record: other lives on the
// stack, and released still counts one after doc_delete.
TEST(Attach, SlotsTakeOneRecordAndReleaseItOnce) {
    DocContext* ctx = doc_new();
    ASSERT_NE(ctx, nullptr);
    int released = 0;
    std::vector<std::string> events;
    auto* m = new FakeModule{events};
    m->released = &released;
    EXPECT_EQ(doc_attach(ctx, DOC_SLOT_FONTS, m, &kHooks), 1);
    EXPECT_EQ(doc_attached(ctx, DOC_SLOT_FONTS), m);
    FakeModule other{events};
    EXPECT_EQ(doc_attach(ctx, DOC_SLOT_FONTS, &other, &kHooks), 0);   // slot taken
    EXPECT_EQ(doc_attach(ctx, DOC_SLOT_COUNT, &other, &kHooks), 0);   // no such slot
    // A null record is refused even for a free slot.
    EXPECT_EQ(doc_attach(ctx, DOC_SLOT_CONTENT, nullptr, &kHooks), 0);
    // A negative slot gives no record.
    EXPECT_EQ(doc_attached(ctx, -1), nullptr);
    doc_delete(ctx);
    EXPECT_EQ(released, 1);
}

TEST(Attach, AModuleWritesItsPartOfEachPageAndOfTheFile) {
    folio_test::TempDir dir;
    const std::string path = dir.file("attached.pdf");
    DocContext* ctx = doc_new_file(path.c_str());
    ASSERT_NE(ctx, nullptr);
    int released = 0;
    std::vector<std::string> events;
    auto* m = new FakeModule{events};
    m->released = &released;
    ASSERT_EQ(doc_attach(ctx, DOC_SLOT_FONTS, m, &kHooks), 1);
    // Two pages give two rounds of page events; the file event comes once, at close.
    for (int i = 0; i < 2; ++i) {
        doc_begin_page(ctx, 200, 200);
        out_puts(ctx, "BT /F1 12 Tf 10 10 Td (Hi) Tj ET ");
        doc_end_page(ctx);
    }
    // Per page: page_begin, then content_end, page_keys, page_objects and page_resources;
    // file_objects comes only at close.
    const std::vector<std::string> want = {"page", "content", "keys", "objects", "resources",
                                           "page", "content", "keys", "objects", "resources", "file"};
    ASSERT_EQ(doc_close(ctx), 1);
    EXPECT_EQ(events, want);
    // Closing already released the record, and doc_delete does not release it a second time.
    EXPECT_EQ(released, 1);  // closing the file released the record
    doc_delete(ctx);
    EXPECT_EQ(released, 1);
    std::string message;
    // The key written by page_keys and the font object written by file_objects must both reach a
    // file that qpdf accepts.
    EXPECT_TRUE(folio_test::qpdf_check(path, &message)) << message;
    const std::string bytes = folio_test::read_file(path);
    EXPECT_NE(bytes.find("/UserUnit 1 "), std::string::npos);
    EXPECT_NE(bytes.find("/BaseFont/Helvetica"), std::string::npos);
}

}  // namespace
