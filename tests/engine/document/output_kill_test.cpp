// A split or merge through the document class whose process is killed
// while an output is written, before its close, or when the output has its
// temporary name: the outputs finished before stay whole, the one being
// written leaves nothing (where the folder takes unnamed files; else the
// named temporary of before), and a file already under its name keeps its
// bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/document/zorvo_document.h"
#include "platform/unnamed_file.h"
#include "support/test_support.h"
#include "tests/engine/core/update_kill_util.h"

using folio_test::TempDir;
using update_kill::Kind;
using update_kill::KillPoint;

namespace {

constexpr int kPages = 90;

const std::string& source_pdf() {
    static const std::string pdf = folio_test::many_pages_pdf(kPages, 12000);
    return pdf;
}

// Copies pages [first, last] of each input into a new output at path,
// killed where p says.  0 when it closed whole.
int copy_pages(const std::vector<std::string>& inputs, int first, int last, const std::string& path,
               const KillPoint& p) {
    update_kill::arm_stages(p);
    ZorvoPdfDocument out(0);
    if (out.CreateOutput(path.c_str()) != 1) return 2;
    update_kill::arm(out.EngineDocument(), p);
    for (const std::string& in : inputs) {
        ZorvoPdfDocument src(0);
        if (src.OpenInput(in.c_str(), nullptr, nullptr, 0) != 1) return 3;
        for (int n = first; n <= last; ++n)
            if (out.AddPage(src.GetPage(n), -1, -1) != 1) return 4;
    }
    update_kill::before_close(p);
    out.Close();
    update_kill::arm_stages(KillPoint{});
    return out.LastCloseResult() == 1 ? 0 : 1;
}

// A split of the source into three files of 30 pages; the second is killed
// where p says.
int split_three(const TempDir& dir, const KillPoint& p) {
    for (int part = 0; part < 3; ++part) {
        const std::string out = dir.file("part" + std::to_string(part + 1) + ".pdf");
        const int r = copy_pages({dir.file("src.pdf")}, part * 30 + 1, part * 30 + 30, out, part == 1 ? p : KillPoint{});
        if (r != 0) return r;
    }
    return 0;
}

int merge_two(const TempDir& dir, const KillPoint& p) {
    return copy_pages({dir.file("src.pdf"), dir.file("src2.pdf")}, 1, kPages, dir.file("m.pdf"), p);
}

}  // namespace

TEST(DocumentOutputKill, AKilledSplitOrMergeLeavesNothingBesideItsFiles) {
    if (!folio_test::have_program("qpdf")) GTEST_SKIP();
    TempDir dir;
    folio_test::write_file(dir.file("src.pdf"), source_pdf());
    folio_test::write_file(dir.file("src2.pdf"), source_pdf());
    const bool unnamed_possible = update_kill::unnamed_files_possible(dir.path());
    const std::string before = "the user's old file";
    struct Job {
        const char* name;
        std::function<int(const TempDir&, const KillPoint&)> run;
        std::string killed;                 // the output a kill interrupts
        std::vector<std::string> finished;  // outputs complete before it
        int killed_pages;
    } jobs[] = {
        {"split", split_three, "part2.pdf", {"part1.pdf"}, 30},
        {"merge", merge_two, "m.pdf", {}, 2 * kPages},
    };
    for (const bool force_named : {false, true}) {
        plat_unnamed_force_named(force_named ? 1 : 0);
        for (const Job& job : jobs) {
            SCOPED_TRACE(std::string(job.name) + (force_named ? ", named temporary" : ", unnamed"));
            // Once through: the outputs are whole, and the writes of the one
            // to be killed are counted.
            ASSERT_EQ(job.run(dir, KillPoint{}), 0);
            const long writes = update_kill::g_writes;
            ASSERT_GE(writes, 3) << "the output is written in several pieces";
            std::string msg;
            EXPECT_TRUE(folio_test::qpdf_check(dir.file(job.killed), &msg)) << msg;
            EXPECT_EQ(folio_test::qpdf_npages(dir.file(job.killed)), job.killed_pages);
            const KillPoint points[] = {
                {"at the first write", Kind::AtWrite, 1},
                {"in the middle of the writes", Kind::AtWrite, writes / 2},
                {"at the last write", Kind::AtWrite, writes},
                {"before the close", Kind::BeforeClose},
                {"named, before the rename", Kind::AtStage, 0, "named"},
            };
            std::vector<std::string> others = job.finished;
            others.insert(others.end(), {"src.pdf", "src2.pdf"});
            for (const bool existed : {false, true}) {
                for (const KillPoint& p : points) {
                    SCOPED_TRACE(std::string(p.name) + (existed ? ", over a file" : ", new file"));
                    for (const std::string& n : folio_test::folder_names(dir.path()))
                        if (n != "src.pdf" && n != "src2.pdf") ::unlink(dir.file(n).c_str());
                    if (existed) folio_test::write_file(dir.file(job.killed), before);
                    const int ended = update_kill::run_child([&] { return job.run(dir, p); }, p);
                    if (p.kind == Kind::AtStage && force_named) continue;  // no naming step on this road
                    EXPECT_EQ(ended, -SIGKILL);
                    const bool stray_allowed = force_named || !unnamed_possible || p.kind == Kind::AtStage;
                    EXPECT_EQ(update_kill::wrong_after_kill(dir.path(), others, job.killed, existed, before,
                                                            stray_allowed),
                              "");
                    for (const std::string& f : job.finished) {
                        EXPECT_TRUE(folio_test::qpdf_check(dir.file(f), &msg)) << f << ": " << msg;
                    }
                }
            }
        }
    }
    plat_unnamed_force_named(0);
}
