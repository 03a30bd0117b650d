// Adding files and folders: the probe, passwords, new-row defaults, folder
// walks and the refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/core/adder.h"
#include "desktop/core/protected_store.h"
#include "fakes.h"
#include "support/test_support.h"

using namespace folio_desktop;

namespace {

// Each test gets a fresh temporary folder, fake documents and dialogs, a settings file inside that
// folder and an adder wired to them. The adder holds split_word by pointer, so a test that changes
// it changes what the adder refuses.
class AdderTest : public ::testing::Test {
protected:
    // Keys for the protected store live under this test's temporary folder; TearDown clears the
    // setting again so no later test uses a folder that is already gone.
    void SetUp() override { protected_set_key_dir(dir.file("keys")); }
    void TearDown() override { protected_set_key_dir(""); }
    // A file on disk the fake knows as a source.
    std::string source(const std::string& name, int pages = 3, const std::string& password = "")
    {
        std::string path = dir.file(name);
        // Only the immediate parent folder is made, and mkdir's result is ignored: nested names
        // need their parents made by earlier calls, as the folder tests do in order.
        size_t slash = path.rfind('/');
        ::mkdir(path.substr(0, slash).c_str(), 0755);
        // The file must exist on disk, because the adder refuses missing paths before it ever asks
        // the fake.
        folio_test::write_file(path, "%PDF-1.4\n");
        fake::Source s;
        s.pages = pages;
        s.password = password;
        docs.AddSource(path, s);
        return path;
    }
    folio_test::TempDir dir;
    fake::Docs docs;
    fake::Dialogs dialogs;
    Settings settings{dir.file("zorvoset.ini")};
    RunWord split_word{rsIdle};
    // adder is declared after every object it is given, so they are built before it and destroyed
    // after it.
    ListAdder adder{&docs, &settings, &dialogs, &split_word};
    SortState sort;
};

// The cases expect IsPdfFile to look only at the last three letters, without case: "/a/xpdf" and a
// bare "pdf" pass, while "", "df" and "x.pdf.bak" fail.
TEST_F(AdderTest, PdfNames)
{
    struct {
        const char* path;
        bool want;
    } cases[] = {{"/a/x.pdf", true}, {"/a/X.PDF", true}, {"/a/x.pdf.bak", false}, {"pdf", true},
                 {"df", false},      {"/a/xpdf", true},  {"", false}};
    for (auto& c : cases) EXPECT_EQ(IsPdfFile(c.path), c.want) << c.path;
}

// Split rows default to a folder named after the file beside it, with a trailing slash, and the
// file's name without ".pdf" as base; merge rows default to merge.pdf in the source's folder.
TEST_F(AdderTest, NewRowDefaultsBesideTheFile)
{
    std::string path = source("docs/report.pdf", 7);
    JobList split(ListKind::Split), merge(ListKind::Merge);
    sort.Click(1);
    ASSERT_EQ(adder.AddFile(path, &split, &sort), AddOutcome::Added);
    EXPECT_EQ(sort.column, -1);   // an add removes the sort arrows
    ASSERT_EQ(adder.AddFile(path, &merge, &sort), AddOutcome::Added);
    const JobRow& s = split.row(0);
    EXPECT_EQ(s.source, path);
    EXPECT_EQ(s.pages, "7");
    EXPECT_EQ(s.params, "Into Single Page");
    EXPECT_EQ(s.dest, dir.file("docs/report/"));
    EXPECT_EQ(s.base, "report");
    EXPECT_FALSE(s.password.has());
    EXPECT_EQ(merge.row(0).params, "All Pages");
    EXPECT_EQ(merge.row(0).dest, dir.file("docs/merge.pdf"));
}

// Range choice 3 with an empty DefaultSplitPage3 is expected to give "Per  page" with two spaces;
// merge choice 2 takes DefaultMergePage2, "2-3", as the text.
TEST_F(AdderTest, NewRowDefaultsFromTheSettings)
{
    std::string path = source("a.pdf");
    settings.Write(key::DefaultDestinationFolder, "/out/");
    settings.Write(key::DefaultSplitOutputBase, "part");
    settings.Write(key::DefaultSplitPageRange, "3");
    settings.Write(key::DefaultSplitPage3, "");
    settings.Write(key::DefaultMergeDestinationFile, "/out/all.pdf");
    settings.Write(key::DefaultMergePageRange, "2");
    settings.Write(key::DefaultMergePage2, "2-3");
    JobList split(ListKind::Split), merge(ListKind::Merge);
    adder.AddFile(path, &split, &sort);
    adder.AddFile(path, &merge, &sort);
    EXPECT_EQ(split.row(0).dest, "/out/");
    EXPECT_EQ(split.row(0).base, "part");
    EXPECT_EQ(split.row(0).params, "Per  page");
    EXPECT_EQ(merge.row(0).dest, "/out/all.pdf");
    EXPECT_EQ(merge.row(0).params, "2-3");
}

// Paths in the settings are taken whole, never cut to a text limit: a cut
// merge destination would write a different file and report success.
TEST_F(AdderTest, LongPathDefaultsAreNotCut)
{
    // Each path here is 250 characters or more, so any cut to a fixed text limit would show up as
    // a mismatch.
    std::string path = source("a.pdf");
    const std::string folder = "/out/" + std::string(300, 'f') + "/";
    const std::string base(250, 'b');
    const std::string dest = "/out/" + std::string(250, 'm') + ".pdf";
    settings.Write(key::DefaultDestinationFolder, folder);
    settings.Write(key::DefaultSplitOutputBase, base);
    settings.Write(key::DefaultMergeDestinationFile, dest);
    JobList split(ListKind::Split), merge(ListKind::Merge);
    adder.AddFile(path, &split, &sort);
    adder.AddFile(path, &merge, &sort);
    EXPECT_EQ(split.row(0).dest, folder);
    EXPECT_EQ(split.row(0).base, base);
    EXPECT_EQ(merge.row(0).dest, dest);
}

TEST_F(AdderTest, SilentRefusals)
{
    JobList l(ListKind::Split);
    std::string ok = source("ok.pdf");
    folio_test::write_file(dir.file("x.pdf.bak"), "%PDF");
    ::mkdir(dir.file("folder.pdf").c_str(), 0755);
    // A FIFO named like a PDF must not hold the caller.
    ASSERT_EQ(::mkfifo(dir.file("pipe.pdf").c_str(), 0600), 0);
    // An empty path, a missing file, a name not ending in pdf, a folder and a FIFO are all ignored
    // quietly.
    const std::string refused[] = {"", dir.file("missing.pdf"), dir.file("x.pdf.bak"), dir.file("folder.pdf"),
                                   dir.file("pipe.pdf")};
    for (const std::string& p : refused) EXPECT_EQ(adder.AddFile(p, &l, &sort), AddOutcome::Ignored) << p;
    // Everything is refused while the split run goes, for either list.
    split_word = rsRunning;
    EXPECT_EQ(adder.AddFile(ok, &l, &sort), AddOutcome::Ignored);
    JobList m(ListKind::Merge);
    EXPECT_EQ(adder.AddFile(ok, &m, &sort), AddOutcome::Ignored);
    split_word = rsIdle;
    EXPECT_TRUE(l.empty());
    // Ignored means no refusal message is queued, and zero opens shows none of these paths reached
    // the document probe.
    EXPECT_TRUE(adder.refusals().empty());
    EXPECT_EQ(docs.opens(), 0);
}

TEST_F(AdderTest, AFileLockedByAnotherProgramIsRefused)
{
    std::string p = source("locked.pdf");
    // This descriptor only probes the child's lock: a non-blocking shared lock succeeds until the
    // child holds its exclusive one. The loop gives up after 10000 tries of 1 ms, about ten
    // seconds.
    int fd = ::open(p.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The exclusive lock is held by a forked child that pauses until killed; killing it drops the
    // lock, so the later AddFile must succeed.
    pid_t child = ::fork();
    if (child == 0) {
        int cfd = ::open(p.c_str(), O_RDONLY);
        ::flock(cfd, LOCK_EX);
        ::pause();
        ::_exit(0);
    }
    // Wait until the child holds the lock.
    for (int i = 0; i < 10000 && ::flock(fd, LOCK_SH | LOCK_NB) == 0; ++i) {
        ::flock(fd, LOCK_UN);
        ::usleep(1000);
    }
    JobList l(ListKind::Split);
    EXPECT_EQ(adder.AddFile(p, &l, &sort), AddOutcome::Ignored);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(fd);
    EXPECT_EQ(adder.AddFile(p, &l, &sort), AddOutcome::Added);
}

TEST_F(AdderTest, UnsafeNamesAreRefusedWithAMessage)
{
    JobList l(ListKind::Split);
    std::string p = source("bad\nname.pdf");
    EXPECT_EQ(adder.AddFile(p, &l, &sort), AddOutcome::Refused);
    EXPECT_EQ(adder.AddFile("/" + std::string(5000, 'a') + ".pdf", &l, &sort), AddOutcome::Refused);
    EXPECT_TRUE(l.empty());
    ASSERT_EQ(adder.refusals().size(), 2u);
    // Both refusals come out in a single message, with the newline in the name shown as '?', and
    // the queue is emptied afterwards.
    adder.ShowRefusals();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].find("bad?name.pdf"), std::string::npos);
    EXPECT_TRUE(adder.refusals().empty());
}

TEST_F(AdderTest, Passwords)
{
    std::string enc = source("enc.pdf", 4, "right");
    // Traced rows: without inquiry the default "right" gives 4 pages and a stored password,
    // "wrong" gives "0" pages and none, both without a dialog. With inquiry the dialog is shown
    // once; typing "right" gives 4 pages, while a wrong entry or Cancel gives "0". Every row is
    // still Added.
    struct Case {
        bool inquire;
        std::string default_pw;
        bool dialog_ok;
        std::string typed;
        const char* pages;
        bool has_password;
        int dialogs_shown;
    } cases[] = {
        {false, "right", true, "", "4", true, 0},
        {false, "wrong", true, "", "0", false, 0},
        {true, "right", true, "right", "4", true, 1},
        {true, "", true, "wrong", "0", false, 1},
        {true, "", false, "right", "0", false, 1},   // Cancel
    };
    for (const Case& c : cases) {
        fake::Dialogs d;
        d.password_ok = c.dialog_ok;
        d.password_typed = c.typed;
        // A fresh dialog fake and adder per case keep each case's dialog count separate.
        ListAdder a(&docs, &settings, &d, &split_word);
        a.SetPasswordChoice(c.inquire, c.default_pw);
        JobList l(ListKind::Merge);
        ASSERT_EQ(a.AddFile(enc, &l, &sort), AddOutcome::Added);
        EXPECT_EQ(l.row(0).pages, c.pages);
        EXPECT_EQ(l.row(0).password.has(), c.has_password);
        if (c.has_password) {
            EXPECT_EQ(l.row(0).password.text(), "right");
        }
        EXPECT_EQ(static_cast<int>(d.asked.size()), c.dialogs_shown);
    }
    // A file that does not open is listed with 0 pages.
    fake::Source damaged;
    damaged.damaged = true;
    std::string bad = source("bad.pdf");
    // AddSource overwrites by path, so this replaces the plain source that source() registered a
    // line above; the file on disk stays.
    docs.AddSource(bad, damaged);
    JobList l(ListKind::Split);
    ASSERT_EQ(adder.AddFile(bad, &l, &sort), AddOutcome::Added);
    EXPECT_EQ(l.row(0).pages, "0");
    EXPECT_EQ(docs.alive(), 0);   // every probe object is deleted
}

TEST_F(AdderTest, FolderTreeOwnFilesFirstLinksNotFollowed)
{
    source("t/a.pdf");
    source("t/b.PDF");
    folio_test::write_file(dir.file("t/notes.txt"), "x");
    source("t/sub/c.pdf");
    source("t/sub/deeper/d.pdf");
    // A link back up the tree would loop; a link to a file outside is a file.
    ASSERT_EQ(::symlink(dir.file("t").c_str(), dir.file("t/sub/loop").c_str()), 0);
    std::string outside = source("outside.pdf");
    ASSERT_EQ(::symlink(outside.c_str(), dir.file("t/link.pdf").c_str()), 0);

    JobList files(ListKind::Split);
    // Only a.pdf, b.PDF and link.pdf count: notes.txt is not a PDF, subfolder files are not
    // walked, and a link to a file outside counts as a file.
    EXPECT_EQ(adder.AddFolderFiles(dir.file("t"), &files, &sort), 3);   // a, b, link
    JobList tree(ListKind::Split);
    // Two subfolder files join the three above; 5 also shows the link back to t was not followed.
    EXPECT_EQ(adder.AddFolderTree(dir.file("t"), &tree, &sort), 5);
    std::vector<std::string> names;
    for (const JobRow& r : tree.rows()) names.push_back(r.source.substr(dir.path().size()));
    // The folder's own files come before its subfolders' files.
    auto pos = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_LT(pos("/t/a.pdf"), pos("/t/sub/c.pdf"));
    EXPECT_LT(pos("/t/link.pdf"), pos("/t/sub/c.pdf"));
    EXPECT_LT(pos("/t/sub/c.pdf"), pos("/t/sub/deeper/d.pdf"));
    // Dropped on a list: a folder adds its tree, a file itself, a missing
    // path is skipped.
    JobList dropped(ListKind::Merge);
    // t/sub gives c.pdf and deeper/d.pdf, outside.pdf gives one more, and gone.pdf is skipped: 3.
    EXPECT_EQ(adder.AddDropped({dir.file("t/sub"), outside, dir.file("gone.pdf")}, &dropped, &sort), 3);
}

TEST_F(AdderTest, FoldersAreListedSortedByName)
{
    // Made out of order: the file system's own order is not the list's.
    for (const char* n : {"s/f10.pdf", "s/b.pdf", "s/f2.pdf", "s/B.pdf", "s/a.pdf", "s/z/y.pdf", "s/m/x.pdf",
                          "s/m/c.pdf", "s/f1.pdf"})
        source(n);
    JobList l(ListKind::Merge);
    int steps = 0;
    adder.SetStepHook([&] { ++steps; });
    EXPECT_EQ(adder.AddFolderTree(dir.file("s"), &l, &sort), 9);
    std::vector<std::string> names;
    for (const JobRow& r : l.rows()) names.push_back(r.source.substr(dir.file("s/").size()));
    // The expected order is plain character order: "B.pdf" before "a.pdf", "f10.pdf" before
    // "f2.pdf". A folder's own files come before its subfolders, which also go by name.
    EXPECT_EQ(names, (std::vector<std::string>{"B.pdf", "a.pdf", "b.pdf", "f1.pdf", "f10.pdf", "f2.pdf", "m/c.pdf",
                                               "m/x.pdf", "z/y.pdf"}));
    EXPECT_EQ(steps, 9);   // one step after every file
}

TEST_F(AdderTest, DeepTreesStopAtTheDepthLimit)
{
    std::string path = dir.file("deep");
    ::mkdir(path.c_str(), 0755);
    // The only PDF sits kFolderTreeMaxDepth + 5 folders down, so a count of 0 shows the walk
    // stopped before reaching it.
    for (int i = 0; i < kFolderTreeMaxDepth + 5; ++i) {
        path += "/d";
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    }
    std::string leaf = path + "/x.pdf";
    folio_test::write_file(leaf, "%PDF");
    docs.AddSource(leaf, fake::Source());
    JobList l(ListKind::Split);
    EXPECT_EQ(adder.AddFolderTree(dir.file("deep"), &l, &sort), 0);
}

}  // namespace
