// Profile files: the round trip of both lists, leftovers of a longer earlier
// profile, Num bounds, crafted rows refused, the save and load flows, the
// in-memory INI file agreeing with the settings reader, and saves of a
// profile and of the settings file killed midway.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>

#include "platform/ini_image.h"
#include "desktop/core/profile.h"
#include "desktop/core/settings.h"
#include "platform/unnamed_file.h"
#include "platform/ini.h"
#include "support/test_support.h"

using namespace folio_desktop;

namespace {

JobRow split_row(const std::string& src, const std::string& params, const std::string& dest, const std::string& base)
{
    JobRow r;
    r.source = src;
    r.pages = "12";
    r.params = params;
    r.dest = dest;
    r.base = base;
    r.password.set("secret-" + base);
    return r;
}

JobRow merge_row(const std::string& src, const std::string& params, const std::string& dest)
{
    JobRow r;
    r.source = src;
    r.pages = "3";
    r.params = params;
    r.dest = dest;
    return r;
}

std::string rows(const JobList& l)
{
    std::string s;
    for (const JobRow& r : l.rows()) {
        s += "[" + r.source + "|" + r.pages + "|" + r.params + "|" + r.dest;
        if (l.kind() == ListKind::Split) s += "|" + r.base;
        s += std::string(r.password.has() ? "|pw" : "") + "]";
    }
    return s;
}

JobList filled(ListKind kind, int n)
{
    JobList l(kind);
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        l.Append(kind == ListKind::Split ? split_row("/old/s" + k + ".pdf", "Into Single Page", "/old/", "s" + k)
                                         : merge_row("/old/m" + k + ".pdf", "All Pages", "/old/merge.pdf"));
    }
    return l;
}

TEST(Profile, RoundTripOfBothListsKeepsTextsDropsPasswords)
{
    folio_test::TempDir dir;
    const std::string path = dir.file("set.spf");
    JobList split(ListKind::Split), merge(ListKind::Merge);
    split.Append(split_row("/docs/a b.pdf", "1,3;5-10", "/out/a b/", "a b"));
    split.Append(split_row("/docs/Bericht.PDF", "Per 3 page", "/out/", "Bericht"));
    merge.Append(merge_row("/docs/c.pdf", "All Pages", "/out/merge.pdf"));
    std::string err;
    ASSERT_TRUE(SaveProfile(path, split, merge, &err)) << err;

    // The file as the settings reader sees it: the keys and values as written.
    EXPECT_EQ(ini_get_string(path, "Split", "Num", "", 100), "2");
    EXPECT_EQ(ini_get_string(path, "split2", "splitparameters", "", 100), "Per 3 page");
    EXPECT_EQ(ini_get_string(path, "Merge1", "DestinationFile", "", 100), "/out/merge.pdf");
    EXPECT_EQ(folio_test::read_file(path).find("secret"), std::string::npos);

    // Loaded into lists with other rows: exactly the saved rows, no passwords.
    JobList s2 = filled(ListKind::Split, 4), m2 = filled(ListKind::Merge, 2);
    ProfileLoad load = LoadProfile(path, &s2, &m2);
    EXPECT_TRUE(load.replaced);
    EXPECT_TRUE(load.notices.empty());
    EXPECT_EQ(rows(s2), "[/docs/a b.pdf|12|1,3;5-10|/out/a b/|a b][/docs/Bericht.PDF|12|Per 3 page|/out/|Bericht]");
    EXPECT_EQ(rows(m2), "[/docs/c.pdf|3|All Pages|/out/merge.pdf]");
}

TEST(Profile, SavingOverALongerProfileKeepsItsLeftoversButLoadsOnlyTheNewRows)
{
    folio_test::TempDir dir;
    const std::string path = dir.file("p.spf");
    ASSERT_TRUE(SaveProfile(path, filled(ListKind::Split, 7), filled(ListKind::Merge, 3), nullptr));
    JobList split(ListKind::Split), merge(ListKind::Merge);
    split.Append(split_row("/new/x.pdf", "Into Single Page", "/new/", "x"));
    ASSERT_TRUE(SaveProfile(path, split, merge, nullptr));
    EXPECT_EQ(ini_get_string(path, "Split7", "SourceFile", "", 100), "/old/s6.pdf");  // still in the file
    EXPECT_EQ(ini_get_string(path, "Merge", "Num", "", 100), "0");

    JobList s2 = filled(ListKind::Split, 2), m2 = filled(ListKind::Merge, 2);
    ProfileLoad load = LoadProfile(path, &s2, &m2);
    EXPECT_TRUE(load.replaced);
    EXPECT_EQ(rows(s2), "[/new/x.pdf|12|Into Single Page|/new/|x]");
    EXPECT_EQ(rows(m2), "");   // split rows only: the merge list is emptied
}

TEST(Profile, LoadsThatChangeNothing)
{
    folio_test::TempDir dir;
    struct Case {
        const char* name;
        const char* text;      // null: no file
    } cases[] = {
        {"missing file", nullptr},
        {"neither section", "[Other]\nNum=3\n"},
        {"both Num 0", "[Split]\nNum=0\n[Merge]\nNum=0\n[Split1]\nSourceFile=/x.pdf\n"},
        {"negative Num", "[Split]\nNum=-5\n[Merge]\nNum=-2147483648\n"},
        {"Num not a number", "[Split]\nNum=many\n"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".spf");
        if (c.text) folio_test::write_file(path, c.text);
        JobList s = filled(ListKind::Split, 2), m = filled(ListKind::Merge, 1);
        ProfileLoad load = LoadProfile(path, &s, &m);
        EXPECT_TRUE(load.read) << c.name;
        EXPECT_FALSE(load.replaced) << c.name;
        EXPECT_EQ(s.size(), 2u) << c.name;
        EXPECT_EQ(m.size(), 1u) << c.name;
    }
}

TEST(Profile, AFileThatCannotBeReadChangesNothingAndSaysWhy)
{
    folio_test::TempDir dir;
    // A FIFO named like a profile must not block the window; a folder is no
    // profile either.
    const std::string fifo = dir.file("pipe.spf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, dir.path()}) {
        JobList s = filled(ListKind::Split, 2), m(ListKind::Merge);
        ProfileLoad load = LoadProfile(path, &s, &m);
        EXPECT_FALSE(load.read) << path;
        EXPECT_FALSE(load.replaced) << path;
        ASSERT_EQ(load.notices.size(), 1u) << path;
        EXPECT_NE(load.notices[0].find(path), std::string::npos) << load.notices[0];
        EXPECT_EQ(s.size(), 2u);
    }
}

TEST(Profile, MissingValuesReadAsOneBlankAndValuesAreNeverCut)
{
    folio_test::TempDir dir;
    const std::string path = dir.file("p.spf");
    const std::string long_dest = "/" + std::string(3000, 'd') + "/";
    folio_test::write_file(path, "[Split]\nNum=3\n[Split1]\nSourceFile=/a.pdf\nDestinationFolder=" + long_dest +
                                     "\n[Split3]\nsourcefile = \"/c.pdf\" \n[Merge]\nNum=1\n");
    JobList s(ListKind::Split), m = filled(ListKind::Merge, 2);
    ProfileLoad load = LoadProfile(path, &s, &m);
    ASSERT_TRUE(load.replaced);
    EXPECT_EQ(rows(s), "[/a.pdf| | |" + long_dest + "| ][ | | | | ][/c.pdf| | | | ]");
    EXPECT_EQ(rows(m), "[ | | | ]");
}

TEST(Profile, NumIsBoundedAndAHugeNumDoesNotExhaustMemory)
{
    folio_test::TempDir dir;
    const std::string path = dir.file("huge.spf");
    folio_test::write_file(path, "[Split]\nNum=2000000000\n[Merge]\nNum=99999999999999999999999\n");
    JobList s(ListKind::Split), m(ListKind::Merge);
    ProfileLoad load = LoadProfile(path, &s, &m);
    EXPECT_TRUE(load.replaced);
    EXPECT_EQ(s.size(), size_t(kProfileMaxRows));
    EXPECT_EQ(m.size(), size_t(kProfileMaxRows));
    ASSERT_EQ(load.notices.size(), 2u);
    EXPECT_NE(load.notices[0].find("2000000000"), std::string::npos);
    EXPECT_NE(load.notices[0].find("100000"), std::string::npos);
    // The number as the file writes it, not as it saturates.
    EXPECT_EQ(load.notices[1], "Merge: the profile names 99999999999999999999999 rows; only the first 100000 are loaded.");
    EXPECT_EQ(s.row(0).source, " ");
}

// A load reads the file in one pass and keeps only what it takes; the rows
// are what the per-key reads of the format would give (first section of a
// name, first key of a name, any case, quotes and blanks, padding between).
TEST(Profile, OnePassReadsLikeThePerKeyReader)
{
    folio_test::TempDir dir;
    const std::string text =
        "SourceFile=/before-any-section.pdf\n[split]\n\n\n  num = 4 \n[Split2]\nSOURCEFILE=/two.pdf\n"
        "sourcefile=/second-key.pdf\npages=5\n[ Split1 ]\nSourceFile = \"/one.pdf\" \n;Pages=9\n"
        "OutputBase=b\n\n\n\n[Split2]\nSourceFile=/second-section.pdf\n[Split02]\nSourceFile=/zero.pdf\n"
        "[Split4]\nDestinationFolder='/d/'\r\n[Split5]\nSourceFile=/beyond-num.pdf\n[Merge]\nNum=1\nNum=3\n"
        "[Merge1]\nMergeParameters=1-2\nDestinationFile=/m.pdf\n[MERGE1]\nSourceFile=/ignored.pdf\n";
    const std::string path = dir.file("p.spf");
    folio_test::write_file(path, text);
    JobList s(ListKind::Split), m(ListKind::Merge);
    ProfileLoad load = LoadProfile(path, &s, &m);
    ASSERT_TRUE(load.replaced);
    EXPECT_TRUE(load.notices.empty());
    IniImage image;
    image.Parse(text);
    auto expected = [&](const char* list, int count, std::vector<const char*> keys) {
        std::string out;
        for (int k = 1; k <= count; ++k) {
            out += "[";
            for (size_t i = 0; i < keys.size(); ++i)
                out += (i ? "|" : "") + image.Get(list + std::to_string(k), keys[i], " ");
            out += "]";
        }
        return out;
    };
    EXPECT_EQ(rows(s), expected("Split", 4, {"SourceFile", "Pages", "SplitParameters", "DestinationFolder", "OutputBase"}));
    EXPECT_EQ(rows(s), "[/one.pdf| | | |b][/two.pdf|5| | | ][ | | | | ][ | | |/d/| ]");
    EXPECT_EQ(rows(m), expected("Merge", 1, {"SourceFile", "Pages", "MergeParameters", "DestinationFile"}));
}

// A line longer than a profile value may be leaves its row out; the rest of
// the file is read on.
TEST(Profile, AnOverlongValueLeavesItsRowOut)
{
    folio_test::TempDir dir;
    const std::string path = dir.file("p.spf");
    folio_test::write_file(path, "[Split]\nNum=2\n[Split1]\nSourceFile=/a.pdf\nSplitParameters=" +
                                     std::string(70000, '1') + "\n[Split2]\nSourceFile=/b.pdf\n");
    JobList s(ListKind::Split), m(ListKind::Merge);
    ProfileLoad load = LoadProfile(path, &s, &m);
    ASSERT_TRUE(load.replaced);
    EXPECT_EQ(rows(s), "[/b.pdf| | | | ]");
    EXPECT_EQ(load.notices, std::vector<std::string>{"Split1 is left out: a value is longer than 65536 bytes."});
}

TEST(Profile, CraftedRowsAreLeftOutWithANotice)
{
    folio_test::TempDir dir;
    struct Case {
        const char* name;
        std::string row;       // the keys of section Split2
        bool taken;
    } cases[] = {
        {"plain", "SourceFile=/b.pdf\nOutputBase=b\n", true},
        {"base with a slash", "SourceFile=/b.pdf\nOutputBase=../../etc/x\n", false},
        {"base is ..", "SourceFile=/b.pdf\nOutputBase=..\n", false},
        {"base is .. quoted", "SourceFile=/b.pdf\nOutputBase=\"..\"\n", false},
        {"base holding .. inside", "SourceFile=/b.pdf\nOutputBase=a..b\n", true},
        {"CR inside a value", "SourceFile=/b\r.pdf\nOutputBase=b\n", false},
        {"CR LF line ends", "SourceFile=/b.pdf\r\nOutputBase=b\r\n", true},
        {"NUL inside a value", std::string("SourceFile=/b\0.pdf\nOutputBase=b\n", sizeof "SourceFile=/b\0.pdf\nOutputBase=b\n" - 1), false},
        {"source too long", "SourceFile=/" + std::string(5000, 's') + ".pdf\n", false},
        {"destination too long", "SourceFile=/b.pdf\nDestinationFolder=/" + std::string(5000, 'd') + "/\n", false},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("crafted.spf");
        folio_test::write_file(path, "[Split]\nNum=3\n[Split1]\nSourceFile=/a.pdf\n[Split2]\n" + c.row +
                                         "[Split3]\nSourceFile=/c.pdf\n");
        JobList s(ListKind::Split), m(ListKind::Merge);
        ProfileLoad load = LoadProfile(path, &s, &m);
        EXPECT_TRUE(load.replaced) << c.name;
        EXPECT_EQ(s.size(), c.taken ? 3u : 2u) << c.name;
        EXPECT_EQ(load.notices.size(), c.taken ? 0u : 1u) << c.name;
        if (!c.taken && !load.notices.empty()) {
            EXPECT_EQ(load.notices[0].rfind("Split2 is left out", 0), 0u) << c.name;
        }
        EXPECT_EQ(s.row(s.size() - 1).source, "/c.pdf") << c.name;
    }
}

TEST(Profile, SaveRefusals)
{
    folio_test::TempDir dir;
    JobList split(ListKind::Split), merge(ListKind::Merge);
    split.Append(split_row("/a.pdf", "Into Single Page", "/o/", "a"));
    // A file that is not a regular file, a path that is too long, a folder
    // that does not exist: nothing is written and the reason is given.
    const std::string fifo = dir.file("fifo.spf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, "/" + std::string(5000, 'p') + ".spf", dir.file("no/such/p.spf")}) {
        std::string err;
        EXPECT_FALSE(SaveProfile(path, split, merge, &err)) << path.substr(0, 60);
        EXPECT_FALSE(err.empty());
    }
    // A row text holding a line break would inject keys: refused whole.
    const std::string path = dir.file("p.spf");
    merge.Append(merge_row("/m.pdf", "All Pages", "/o/merge.pdf\n[Split1]\nSourceFile=/etc/passwd"));
    std::string err;
    EXPECT_FALSE(SaveProfile(path, split, merge, &err));
    EXPECT_NE(err.find("merge list"), std::string::npos) << err;
    EXPECT_FALSE(folio_test::file_exists(path));
}

TEST(Profile, ExistingFileKeepsItsModeAndOtherKeys)
{
    folio_test::TempDir dir;
    const std::string path = dir.file("p.spf");
    folio_test::write_file(path, "; made by hand\n[Notes]\nwho=me\n[split]\nnum=9\nExtra=1\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    JobList split = filled(ListKind::Split, 1), merge(ListKind::Merge);
    ASSERT_TRUE(SaveProfile(path, split, merge, nullptr));
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    const std::string text = folio_test::read_file(path);
    EXPECT_EQ(text.rfind("; made by hand\n[Notes]\nwho=me\n[split]\nNum=1\nExtra=1\n", 0), 0u) << text;
    EXPECT_EQ(ini_get_string(path, "Notes", "who", "", 10), "me");
}

// The in-memory file reads what the settings reader reads and writes what
// it writes, key by key.
TEST(IniImage, AgreesWithTheSettingsReaderAndWriter)
{
    folio_test::TempDir dir;
    const std::string text =
        "top=1\n[A]\n key = v1 \n;c=2\n#d=3\nQ='quoted'\nE=\n\n[b]\nx=1\n[a]\nlate=2\n[ C ]\ny = \"two words\"\r\nnoeq\n";
    const std::string path = dir.file("x.ini");
    folio_test::write_file(path, text);
    IniImage img;
    img.Parse(text);
    const std::pair<const char*, const char*> keys[] = {{"A", "key"}, {"a", "KEY"}, {"A", "c"}, {"A", "d"},
                                                        {"A", "q"},   {"A", "e"},   {"B", "x"}, {"A", "late"},
                                                        {"C", "y"},   {"C", "noeq"}, {"", "top"}};
    for (const auto& [sec, key] : keys) {
        EXPECT_EQ(img.Get(sec, key, "<none>"), ini_get_string(path, sec, key, "<none>", 1u << 20)) << sec << "/" << key;
        EXPECT_EQ(img.GetInt(sec, key, -7), ini_get_int(path, sec, key, -7)) << sec << "/" << key;
    }
    // The same writes give the same file.
    const std::string written = dir.file("w.ini");
    folio_test::write_file(written, text);
    const std::tuple<const char*, const char*, const char*> sets[] = {
        {"A", "KEY", "new"}, {"a", "added", "z"}, {"New", "k", "v"}, {"b", "x", "2"}, {"Newer", "k", "v"}};
    for (const auto& [sec, key, value] : sets) {
        ASSERT_TRUE(img.Set(sec, key, value));
        ASSERT_TRUE(ini_write_string(written, sec, key, value));
    }
    EXPECT_EQ(img.Text(), folio_test::read_file(written));
    // Values that would break the file are refused, as by the writer.
    for (const char* bad : {"a\nb", "a\rb"}) EXPECT_FALSE(img.Set("A", "k", bad));
    EXPECT_FALSE(img.Set("A", "k=v", "1"));
    EXPECT_FALSE(img.Set("A]", "k", "1"));
    EXPECT_FALSE(img.Set("A", "", "1"));
}

// The save and load commands: what they ask and when they stop.
class FakePrompts : public ProfilePrompts {
public:
    void Warn(const std::string& caption, const std::string& text) override { log.push_back("warn " + caption + ": " + text); }
    bool AskYesNo(const std::string& caption, const std::string& text) override {
        log.push_back("ask " + caption + ": " + text);
        return yes;
    }
    std::string PickSaveFile() override { log.push_back("save dialog"); return file; }
    std::string PickOpenFile() override { log.push_back("open dialog"); return file; }
    bool yes = true;
    std::string file;
    std::vector<std::string> log;
};

TEST(ProfileCommands, SaveFlow)
{
    folio_test::TempDir dir;
    JobList empty_split(ListKind::Split), empty_merge(ListKind::Merge);
    FakePrompts p;
    p.file = dir.file("s.spf");
    EXPECT_FALSE(SaveProfileCommand(p, empty_split, empty_merge));
    EXPECT_EQ(p.log, std::vector<std::string>{"warn Save Profile: List is empty!"});
    EXPECT_FALSE(folio_test::file_exists(p.file));

    p.log.clear();
    p.file.clear();   // the dialog cancelled
    JobList merge = filled(ListKind::Merge, 1);
    EXPECT_FALSE(SaveProfileCommand(p, empty_split, merge));
    EXPECT_EQ(p.log, std::vector<std::string>{"save dialog"});

    p.log.clear();
    p.file = dir.file("s.spf");
    EXPECT_TRUE(SaveProfileCommand(p, empty_split, merge));
    EXPECT_EQ(ini_get_string(p.file, "Merge", "Num", "", 10), "1");

    p.log.clear();
    p.file = dir.file("missing/s.spf");
    EXPECT_FALSE(SaveProfileCommand(p, empty_split, merge));
    ASSERT_EQ(p.log.size(), 2u);
    EXPECT_EQ(p.log[1].rfind("warn Save Profile: ", 0), 0u);
}

TEST(ProfileCommands, LoadFlow)
{
    folio_test::TempDir dir;
    const std::string path = dir.file("l.spf");
    ASSERT_TRUE(SaveProfile(path, filled(ListKind::Split, 2), filled(ListKind::Merge, 1), nullptr));
    const std::string question = "ask Load Profile: List already exist.\nAre you sure to replace it?";

    // Both lists empty: no question.
    FakePrompts p;
    p.file = path;
    JobList s(ListKind::Split), m(ListKind::Merge);
    EXPECT_TRUE(LoadProfileCommand(p, &s, &m));
    EXPECT_EQ(p.log, std::vector<std::string>{"open dialog"});
    EXPECT_EQ(s.size(), 2u);

    // Rows in either list: asked first; No ends the command.
    JobList s2(ListKind::Split), m2 = filled(ListKind::Merge, 5);
    p.log.clear();
    p.yes = false;
    EXPECT_FALSE(LoadProfileCommand(p, &s2, &m2));
    EXPECT_EQ(p.log, std::vector<std::string>{question});
    EXPECT_EQ(m2.size(), 5u);

    // Yes, then the dialog cancelled: nothing changes.
    p.log.clear();
    p.yes = true;
    p.file.clear();
    EXPECT_FALSE(LoadProfileCommand(p, &s2, &m2));
    EXPECT_EQ(p.log, (std::vector<std::string>{question, "open dialog"}));
    EXPECT_EQ(m2.size(), 5u);

    // A profile with a refused row: loaded, and the notice shown once.
    folio_test::write_file(path, "[Split]\nNum=2\n[Split1]\nSourceFile=/a.pdf\n[Split2]\nOutputBase=..\n");
    p.log.clear();
    p.file = path;
    EXPECT_TRUE(LoadProfileCommand(p, &s2, &m2));
    ASSERT_EQ(p.log.size(), 3u);
    EXPECT_EQ(p.log[2].rfind("warn Load Profile: Split2 is left out", 0), 0u) << p.log[2];
    EXPECT_EQ(s2.size(), 1u);
    EXPECT_EQ(m2.size(), 0u);
}

}  // namespace

namespace {

const char* g_kill_stage = nullptr;

void kill_at_stage(const char* stage)
{
    if (g_kill_stage && std::strcmp(stage, g_kill_stage) == 0) ::raise(SIGKILL);
}

// True when the kernel and the folder's file system make unnamed files.
bool unnamed_possible(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

}  // namespace

// The settings file and a profile, saved by a process killed when the new
// text is written but not yet named, or named but not yet in the file's
// place: the file keeps what it held (or stays absent), and where the
// folder takes unnamed files a kill before the naming leaves nothing beside
// it.  Without unnamed files (forced) the named temporary of before is
// used, which such a kill leaves.
TEST(SavedFiles, AKilledSaveLeavesTheFileAsItWas)
{
    folio_test::TempDir dir;
    const bool unnamed = unnamed_possible(dir.path());
    struct Writer {
        const char* name;
        std::string file;
        std::function<bool(const std::string&)> save;
    } writers[] = {
        {"settings", "zorvoset.ini",
         [](const std::string& p) { return Settings(p).Write(key::DefaultDestinationFolder, "/new/out/"); }},
        {"profile", "p.spf",
         [](const std::string& p) {
             return SaveProfile(p, filled(ListKind::Split, 5), filled(ListKind::Merge, 2), nullptr);
         }},
    };
    const std::string before = "[splitPublic]\nShowLog=1\n";
    for (const Writer& w : writers) {
        const std::string path = dir.file(w.file);
        for (const bool force_named : {false, true}) {
            for (const char* stage : {"written", "named"}) {
                for (const bool existed : {true, false}) {
                    SCOPED_TRACE(std::string(w.name) + ", " + stage + (force_named ? ", named temporary" : ", unnamed") +
                                 (existed ? ", over a file" : ", new file"));
                    ::unlink(path.c_str());
                    if (existed) folio_test::write_file(path, before);
                    const pid_t pid = ::fork();
                    ASSERT_GE(pid, 0);
                    if (pid == 0) {
                        plat_unnamed_force_named(force_named ? 1 : 0);
                        g_kill_stage = stage;
                        plat_file_set_stage_hook(kill_at_stage);
                        ::_exit(w.save(path) ? 0 : 1);
                    }
                    int status = 0;
                    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
                    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
                    const bool stray_allowed = force_named || !unnamed || std::strcmp(stage, "named") == 0;
                    for (const std::string& n : folio_test::folder_names(dir.path())) {
                        if (n == w.file) continue;
                        EXPECT_TRUE(stray_allowed && n.rfind(w.file + ".tmp-", 0) == 0) << "left behind: " << n;
                        ::unlink(dir.file(n).c_str());
                    }
                    EXPECT_EQ(folio_test::file_exists(path), existed);
                    if (existed) {
                        EXPECT_EQ(folio_test::read_file(path), before);
                    }
                }
            }
        }
        // Not killed, the save writes the whole file and nothing else.
        ::unlink(path.c_str());
        ASSERT_TRUE(w.save(path));
        EXPECT_EQ(folio_test::folder_names(dir.path()), std::vector<std::string>{w.file});
        ::unlink(path.c_str());
    }
}
