// The page-import fuzz entry on sound sources: every page is copied, streams
// included, in the split, the reversed merge and the copies again, and the
// merged output reads whole with each page's text.  The sources hold their
// streams behind right and wrong /Length values (the end of the data
// searched for), object streams (one whose /Type is damaged but which reads
// whole), and RC4 and AES encryption (opened with
// the entry's password).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/document_import_entry.h"
#include "support/test_support.h"

using namespace folio_test;

namespace {

struct Sound {
    const char* path;      // below the source folder
    const char* password;  // null: none
    int pages;
};

const Sound kSound[] = {
    {"fuzz/corpus/document_import/import-sound-classic.pdf", nullptr, 3},
    {"fuzz/corpus/document_import/import-sound-objstm.pdf", nullptr, 3},
    {"fuzz/corpus/document_import/import-length-short-classic.pdf", nullptr, 3},
    {"fuzz/corpus/document_import/import-length-long-objstm.pdf", nullptr, 3},
    {"fuzz/corpus/document_import/import-length-indirect-classic.pdf", nullptr, 3},
    {"fuzz/corpus/document_import/import-length-short-objstm.pdf", nullptr, 3},
    {"fuzz/corpus/document_import/import-length-indirect-objstm.pdf", nullptr, 3},
    {"fuzz/corpus/document_import/import-objstm-type.pdf", nullptr, 3},
    {"tests/fixtures/document/shared_objstm.pdf", nullptr, 5},
    {"tests/fixtures/document/shared_rc4.pdf", "userpw", 5},
    {"tests/fixtures/document/shared_aes.pdf", "userpw", 5},
    {"tests/fixtures/pdf/gs_pages.pdf", nullptr, 3},
};

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\f' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

TEST(DocumentImportEntry, SoundSourcesAreCopiedWholeInEveryOrder) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    for (const Sound& s : kSound) {
        SCOPED_TRACE(s.path);
        const std::string bytes = read_file(std::string(FOLIO_SOURCE_DIR) + "/" + s.path);
        ASSERT_FALSE(bytes.empty());
        TempDir dir;
        const std::string merged = dir.file("merged.pdf");
        DocumentImportRun run;
        folio_fuzz_document_import_run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), s.password,
                                       merged.c_str(), &run);
        ASSERT_EQ(run.opened, 1);
        EXPECT_EQ(run.pages, s.pages);
        EXPECT_EQ(run.split_copied, s.pages);
        EXPECT_EQ(run.merge_copied, s.pages);
        EXPECT_EQ(run.differences, 0);
        std::string message;
        EXPECT_TRUE(qpdf_check(merged, &message)) << message;
        // The pages last first, then pages 1 and 2 again, each with the
        // text the source's page shows.
        ASSERT_EQ(qpdf_npages(merged), s.pages + 2);
        const std::string source = dir.file("source.pdf");
        write_file(source, bytes);
        const std::string password = s.password ? s.password : "";
        for (int p = 1; p <= s.pages; ++p) {
            const std::string text = trimmed(page_text(source, p, password));
            EXPECT_FALSE(text.empty()) << "page " << p;
            EXPECT_EQ(trimmed(page_text(merged, s.pages + 1 - p)), text) << "page " << p;
            if (p <= 2) {
                EXPECT_EQ(trimmed(page_text(merged, s.pages + p)), text) << "page " << p << " again";
            }
        }
    }
}
