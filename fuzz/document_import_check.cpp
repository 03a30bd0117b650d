// The page-import fuzz entry on sound sources: every page is copied, streams
// included, in the split, the reversed merge and the copies again, and the
// merged output reads whole with each page's text.  The sources hold their
// streams behind right and wrong /Length values (the end of the data
// searched for), object streams (one whose /Type is damaged but which reads
// whole), and RC4 and AES encryption (opened with
// the entry's password).  Sources the entry reads in pieces copy their large
// streams from file to file, to the same pages as when read whole.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "fuzz/document_import_entry.h"
#include "platform/platform.h"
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

void fixed_time(PlatTime* t) { *t = PlatTime{2026, 5, 6, 7, 8, 9, 0, 3, 60}; }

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

// The seeds the entry reads in pieces: the source is read through its file
// and its image (67,200 bytes, above the size copied in chunks) is copied
// from file to file, decrypted on the way for the AES one; the merge is the
// same file as when the source is read whole (at the same time), and
// the whole road copies nothing in chunks.
TEST(DocumentImportEntry, LargeStreamsOfASourceReadInPiecesAreCopiedFromTheFile) {
    if (!have_program("qpdf") || !have_program("pdftotext")) GTEST_SKIP() << "qpdf and pdftotext are needed";
    const Sound pieces[] = {
        {"fuzz/corpus/document_import/import-pieces-classic.pdf", nullptr, 3},
        {"fuzz/corpus/document_import/import-pieces-aes.pdf", "userpw", 3},
    };
    plat_set_time_source(&fixed_time);
    for (const Sound& s : pieces) {
        SCOPED_TRACE(s.path);
        const std::string bytes = read_file(std::string(FOLIO_SOURCE_DIR) + "/" + s.path);
        ASSERT_FALSE(bytes.empty());
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        EXPECT_TRUE(folio_fuzz_document_import_in_pieces(data, bytes.size()));
        TempDir dir;
        std::string merged[2];
        for (bool in_pieces : {false, true}) {
            SCOPED_TRACE(in_pieces ? "in pieces" : "whole");
            const std::string path = dir.file(in_pieces ? "pieces.pdf" : "whole.pdf");
            DocumentImportRun run;
            folio_fuzz_document_import_run(data, bytes.size(), s.password, path.c_str(), &run, in_pieces);
            ASSERT_EQ(run.opened, 1);
            EXPECT_EQ(run.pieces, in_pieces);
            EXPECT_EQ(run.split_copied, s.pages);
            EXPECT_EQ(run.merge_copied, s.pages);
            EXPECT_EQ(run.differences, 0);
            // Two split outputs and the merge hold the image once each.
            EXPECT_EQ(run.streams_copied_from_file, in_pieces ? 3 : 0);
            std::string message;
            EXPECT_TRUE(qpdf_check(path, &message)) << message;
            ASSERT_EQ(qpdf_npages(path), s.pages + 2);
            EXPECT_EQ(trimmed(page_text(path, s.pages)), "Leaf 1");
            // The /ID is made from the output's name.
            merged[in_pieces] = std::regex_replace(read_file(path), std::regex(R"(/ID\s*\[[^\]]*\])"), "/ID []");
        }
        // Compared without printing 70 KB of image on a failure.
        EXPECT_TRUE(merged[0] == merged[1]);
    }
    plat_set_time_source(nullptr);
}
