// Documents created, filled and deleted on several threads at once, as the
// desktop program's two workers and its UI thread do.  Run under a
// ThreadSanitizer build to see races.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/document/zorvo_document.h"
#include "support/test_support.h"

using namespace folio_test;

// Runs two workers and a probe at once, each building and dropping its own documents, and counts
// any unexpected result in a shared atomic. Each round, a worker copies a fixture's title and
// pages into a new file, eight rounds each; the probe reopens the encrypted fixture without a
// password. Afterwards no document use or settings may remain.
TEST(DocumentThreads, WorkersAndProbesCreateFillAndDeleteDocumentsAtOnce) {
    TempDir dir;
    const std::string fixtures = std::string(FOLIO_FIXTURES) + "/document/";
    std::atomic<int> failures{0};
    auto worker = [&](int id) {
        for (int round = 0; round < 8; ++round) {
            ZorvoPdfDocument in(0);
            // Odd ids open the encrypted fixture with userpw as both passwords; even ids pass
            // none.
            const char* pw = id % 2 ? "userpw" : nullptr;
            std::string src = fixtures + (id % 2 ? "shared_aes.pdf" : "shared.pdf");
            // A failed open counts once and skips the round, since there is nothing to copy.
            if (in.OpenInput(src.c_str(), pw, pw, 0) != 1) {
                ++failures;
                continue;
            }
            std::string path = dir.file("t" + std::to_string(id) + "_" + std::to_string(round) + ".pdf");
            ZorvoPdfDocument out(0);
            if (out.CreateOutput(path.c_str()) != 1) ++failures;
            char title[260] = "";
            in.GetInfo(title, nullptr, nullptr, nullptr, nullptr, nullptr);
            out.SetInfo(title, nullptr, nullptr, nullptr, nullptr, nullptr);
            for (int p = 1; p <= in.PageCount(); ++p)
                if (out.AddPage(in.GetPage(p), -1, -1) != 1) ++failures;
        }
    };
    auto probe = [&] {
        for (int round = 0; round < 16; ++round) {
            ZorvoPdfDocument doc(0);
            // Any result but -2 from this password-less open counts as a failure.
            if (doc.OpenInput((fixtures + "shared_aes.pdf").c_str(), nullptr, nullptr, 0) != -2) ++failures;
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(worker, 0);
    threads.emplace_back(worker, 1);
    threads.emplace_back(probe);
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(zorvo_document_use_count(), 0);
    EXPECT_FALSE(zorvo_document_settings_exist());
    for (int id = 0; id < 2; ++id) {
        // Round 7 is each worker's last, so these are the final files it wrote.
        std::string path = dir.file("t" + std::to_string(id) + "_7.pdf");
        std::string msg;
        EXPECT_TRUE(qpdf_check(path, &msg)) << msg;
        EXPECT_EQ(qpdf_npages(path), 5);
    }
}
