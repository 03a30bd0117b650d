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

using cut_streams::Source;
using folio_test::file_exists;
using folio_test::folder_names;
using folio_test::run;
using folio_test::TempDir;
using folio_test::write_file;

const std::string kCli = FOLIO_BINARY_DIR "/console/foliocli";
const char* const kDamaged = "damaged PDF file, or a structure the console program does not read";

Source cut(int page, size_t keep, std::string after = "\n") {
    Source s;
    s.cut = cut_streams::contents_of(page);
    s.keep = keep;
    s.after_data = std::move(after);
    return s;
}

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
    Source last_before_table = cut(5, 60);
    last_before_table.order = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 12};
    Source flate = cut(3, 40);
    flate.flate = true;
    Source no_line_end = cut(2, 30, " ");
    const struct {
        const char* name;
        Source source;
    } cases[] = {
        {"first page's content cut, page 2's content next", cut(1, 50)},
        {"middle page's content cut", cut(3, 100)},
        {"last page's content cut, the font all pages share next", cut(5, 30)},
        {"content cut a byte into its data", cut(4, 1)},
        {"content cut before its data", cut(4, 0)},
        {"content cut, the next header on the same line", no_line_end},
        {"content written last cut, the table next", last_before_table},
        {"compressed content cut", flate},
    };
    for (const auto& c : cases) expect_copies(c.name, c.source.pdf(), true);
}

TEST(CutStream, DataThatLengthEndsBeforeTheNextObjectIsCopied) {
    if (!folio_test::have_program("qpdf") || !folio_test::have_program("pdftotext"))
        GTEST_SKIP() << "qpdf and pdftotext are needed";
    const size_t whole = Source().data_of(3).size();
    Source flate = cut(5, 0, "\nendstr\n");
    flate.flate = true;
    flate.keep = flate.data_of(5).size();
    Source look_alikes;
    look_alikes.data_extra = "% endstream\n% 14 0 obj << >> stream endobj trailer xref\n";
    const struct {
        const char* name;
        Source source;
    } cases[] = {
        {"no damage", Source()},
        {"data holding look-alikes of its end and of headers, /Length right", look_alikes},
        {"\"endstream\" cut to \"endst\" and run into \"endobj\"", cut(3, whole, "\nendstendobj\n")},
        {"\"endstream\" missing, \"endobj\" there", cut(3, whole, "\nendobj\n")},
        {"both keywords lost", cut(1, Source().data_of(1).size(), "\n")},
        {"compressed, \"endstream\" cut to \"endstr\", the font next", flate},
    };
    for (const auto& c : cases) expect_copies(c.name, c.source.pdf(), false);
}
