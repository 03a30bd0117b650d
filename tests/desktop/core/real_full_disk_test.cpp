// A full disk under the engine's document class (the output writer's fault
// hook fills the file system after a set number of bytes): the split row
// stops at the output that cannot be written and keeps the checked files
// before it, the merge says its output could not be written, both with the
// system's reason, and every source of the merge says it was not merged.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "desktop/core/document_real.h"
#include "desktop/core/run.h"
#include "engine/core/out_fault.h"
#include "engine/document/damaged_source.h"
#include "platform/platform.h"
#include "support/test_support.h"

using namespace folio_desktop;

namespace {

struct FaultGuard {
    FaultGuard(int64_t room, int err) { out_fault_arm(room, err); }
    ~FaultGuard() { out_fault_disarm(); }
};

TEST(RealFullDisk, TheRowStopsAndTheRecordGivesTheSystemsReason)
{
    std::unique_ptr<PdfDocumentFactory> docs = MakeZorvoDocumentFactory();
    if (!docs) GTEST_SKIP() << "built without the document class";
    folio_test::TempDir dir;
    const std::string src = dir.file("sample.pdf");
    folio_test::write_file(src, folio_test::read_file(std::string(FOLIO_FIXTURES) + "/sample/sample.pdf"));
    RunWord word{rsRunning};
    RunContext ctx;
    ctx.docs = docs.get();
    ctx.word = &word;
    auto split = [&](const std::string& prefix) {
        JobRecord j;
        j.kind = kJobSplitSingle;
        j.source = src;
        j.destination = prefix;
        std::vector<JobRecord> jobs{j};
        std::vector<std::string> records;
        RunSummary sum = RunJobs(ctx, &jobs, RunValues{1, 5, {}}, &records);
        return std::make_pair(sum.failed, records.empty() ? std::string() : records[0]);
    };
    // The room of the first two outputs, as a disk with room for no more.
    ASSERT_EQ(split(dir.file("ref/p")).first, 0);
    struct stat a, b;
    ASSERT_EQ(::stat(dir.file("ref/p00001.pdf").c_str(), &a), 0);
    ASSERT_EQ(::stat(dir.file("ref/p00002.pdf").c_str(), &b), 0);
    const int64_t room = a.st_size + b.st_size + 100;

    std::pair<int, std::string> full;
    {
        FaultGuard fault(room, ENOSPC);
        full = split(dir.file("out/p"));
    }
    EXPECT_EQ(full.first, 1);
    EXPECT_NE(full.second.find("Result= Error\nDetail= The output file could not be written: " +
                               dir.file("out/p00003.pdf") +
                               " Reason: No space left on device. The job was ended there: 2 of 5 output files "
                               "were written.\n\n"),
              std::string::npos)
        << full.second;
    for (int n = 1; n <= 2; ++n) {
        std::string msg;
        const std::string name = dir.file("out/p0000" + std::to_string(n) + ".pdf");
        EXPECT_TRUE(folio_test::qpdf_check(name, &msg)) << name << ": " << msg;
    }
    EXPECT_EQ(folio_test::folder_names(dir.file("out")).size(), 2u);   // no work file left

    const std::string dest = dir.file("m.pdf");
    JobRecord m;
    m.kind = kJobMerge;
    m.source = src;
    m.destination = dest;
    m.parameters = "All Pages";
    std::vector<JobRecord> jobs{m, m};
    std::vector<std::string> records;
    {
        FaultGuard fault(room, EDQUOT);
        RunJobs(ctx, &jobs, RunValues{}, &records);
    }
    const std::string not_merged = " ...Error:Not merged: the output file could not be written.";
    EXPECT_EQ(records, (std::vector<std::string>{
                           records[0], "Input= " + src + not_merged + "\n", "Input= " + src + not_merged + "\n",
                           "Output= " + dest + " ...Error:Write the PDF file failed. Reason: Disk quota exceeded.\n\n"}));
    EXPECT_FALSE(folio_test::file_exists(dest));
    EXPECT_EQ(folio_test::folder_names(dir.path()).size(), 3u);   // sample.pdf, ref, out

    // A damaged source (its page 1's contents are nowhere in the file)
    // before a good one: its line names the page it could not give, and no
    // output file it was "left out of".
    damaged_test::Source s = damaged_test::Source::five_pages();
    s.header[damaged_test::contents_obj(1)] = std::to_string(damaged_test::contents_obj(1)) + " 0 ob";
    const std::string bad = dir.file("bad.pdf");
    folio_test::write_file(bad, s.write());
    jobs = {m, m};
    jobs[0].source = bad;
    records.clear();
    {
        FaultGuard fault(room, ENOSPC);
        RunJobs(ctx, &jobs, RunValues{}, &records);
    }
    EXPECT_EQ(records, (std::vector<std::string>{
                           records[0],
                           "Input= " + bad + not_merged +
                               " Page 1 could not be copied from the source. Reason: page 1 of the source cannot be "
                               "read whole (the file is damaged).\n",
                           "Input= " + src + not_merged + "\n",
                           "Output= " + dest + " ...Error:Write the PDF file failed. Reason: No space left on device.\n\n"}));
    EXPECT_FALSE(folio_test::file_exists(dest));
}

}  // namespace
