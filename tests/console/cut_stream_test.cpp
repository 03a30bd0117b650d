// foliocli on sources with a stream cut short inside its own object: the
// data whose /Length runs past the next object's header is damage (the job
// fails with the damage message and leaves no output), never the next
// page's content or the table copied as this page's; a stream whose /Length
// ends its data before the next object keeps its page, whatever is left of
// its "endstream endobj", and a right /Length is trusted over whatever its
// data holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cut_streams.h"
#include "support/test_support.h"

namespace {

using folio_test::file_exists;
using folio_test::folder_names;
using folio_test::run;
using folio_test::TempDir;
using folio_test::write_file;

const std::string kCli = FOLIO_BINARY_DIR "/console/foliocli";
const char* const kDamaged = "damaged PDF file, or a structure the console program does not read";

// A merge and a split per page of the source: every page whole, or the job
// fails as damaged with nothing written.
void expect_copies(const std::string& name, const std::string& bytes, bool fails) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string in = dir.file("in.pdf");
    write_file(in, bytes);
    std::filesystem::create_directories(dir.file("m"));
    const struct {
        std::vector<std::string> args;
        std::string folder;
    } roads[] = {
        {{kCli, "-MER", "-I", in, "-O", dir.file("m/m.pdf")}, dir.file("m")},
        {{kCli, "-SPE", in, dir.file("s/p")}, dir.file("s")},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.args[1]);
        const auto r = run(road.args);
        std::vector<std::string> outputs;
        if (std::filesystem::is_directory(road.folder))
            for (const std::string& f : folder_names(road.folder)) outputs.push_back(road.folder + "/" + f);
        if (fails) {
            EXPECT_EQ(r.exit_code, 1) << r.err;
            EXPECT_NE(r.err.find(in + ": " + kDamaged), std::string::npos) << r.err;
            EXPECT_TRUE(outputs.empty()) << outputs.size() << " outputs left";
            continue;
        }
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> texts;
        for (const std::string& f : outputs) {
            std::string message;
            EXPECT_TRUE(folio_test::qpdf_check(f, &message)) << f << ": " << message;
            for (int p = 1; p <= folio_test::qpdf_npages(f); ++p) texts.push_back(cut_streams::trimmed(folio_test::page_text(f, p)));
        }
        std::vector<std::string> want;
        for (int k = 1; k <= 5; ++k) want.push_back(cut_streams::page_text(k));
        EXPECT_EQ(texts, want);
    }
}

}  // namespace

TEST(CutStream, DataThatRunsIntoTheNextObjectFailsTheJob) {
    if (!folio_test::have_program("qpdf") || !folio_test::have_program("pdftotext"))
        GTEST_SKIP() << "qpdf and pdftotext are needed";
    for (const auto& c : cut_streams::cut_short_cases()) expect_copies(c.name, c.source.pdf(), true);
}

TEST(CutStream, DataThatLengthEndsBeforeTheNextObjectIsCopied) {
    if (!folio_test::have_program("qpdf") || !folio_test::have_program("pdftotext"))
        GTEST_SKIP() << "qpdf and pdftotext are needed";
    for (const auto& c : cut_streams::length_ends_cases()) expect_copies(c.name, c.source.pdf(), false);
}
