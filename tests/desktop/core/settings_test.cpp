// The settings file: INI rules, every key's default and normaliser, the
// Options page as data, and the protected default password.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "desktop/core/protected_store.h"
#include "desktop/core/settings.h"
#include "platform/ini.h"
#include "support/test_support.h"

using namespace folio_desktop;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { protected_set_key_dir(dir.file("keys")); }
    void TearDown() override { protected_set_key_dir(""); }
    std::string ini() const { return dir.file("zorvoset.ini"); }
    void write(const std::string& text) { folio_test::write_file(ini(), text); }
    folio_test::TempDir dir;
};

TEST_F(SettingsTest, IniReadsLikeTheWindowsProfileFunctions)
{
    write("; comment\r\n[Other]\r\nKey=other\r\n[SPLITPUBLIC]\r\n  defaultsplitstart =  12abc \r\n"
          "Quoted=\"  spaced  \"\r\nEmpty=\r\nNeg=-7\r\nBig=99999999999\r\nWord=abc\r\n[splitPublic]\r\nLater=x\r\n");
    const std::string s = "splitPublic";
    EXPECT_EQ(ini_get_int(ini(), s, "DefaultSplitStart", 1), 12);   // leading digits
    EXPECT_EQ(ini_get_int(ini(), s, "Missing", 5), 5);                // missing: default
    EXPECT_EQ(ini_get_int(ini(), s, "Empty", 5), 0);                  // present, blank: 0
    EXPECT_EQ(ini_get_int(ini(), s, "Word", 5), 0);                   // present, no number: 0
    EXPECT_EQ(ini_get_int(ini(), s, "Neg", 5), -7);
    EXPECT_EQ(ini_get_int(ini(), s, "Big", 5), 2147483647);           // saturated
    EXPECT_EQ(ini_get_string(ini(), s, "Quoted", "d", 259), "  spaced  ");
    EXPECT_EQ(ini_get_string(ini(), s, "Empty", "d", 259), "");
    EXPECT_EQ(ini_get_string(ini(), s, "Missing", "d", 259), "d");
    EXPECT_EQ(ini_get_string(ini(), s, "DefaultSplitStart", "d", 2), "12");  // cut to the buffer
    EXPECT_EQ(ini_get_string(ini(), "Other", "key", "d", 259), "other");
    // Only the first section of a name is read.
    EXPECT_EQ(ini_get_string(ini(), s, "Later", "d", 259), "d");
    // A missing file gives every default.
    EXPECT_EQ(ini_get_int(dir.file("none.ini"), s, "DefaultSplitStart", 1), 1);
}

TEST_F(SettingsTest, IniWriteReplacesInPlaceAndKeepsOtherLines)
{
    write("; keep me\n[Other]\nA=1\n[splitPublic]\nShowLog=0\n\n[Third]\nB=2\n");
    ASSERT_TRUE(ini_write_string(ini(), "SPLITPUBLIC", "showlog", "1"));
    ASSERT_TRUE(ini_write_string(ini(), "splitPublic", "AutoView", "1"));
    ASSERT_TRUE(ini_write_string(ini(), "New", "K", "v"));
    EXPECT_EQ(folio_test::read_file(ini()),
              "; keep me\n[Other]\nA=1\n[splitPublic]\nshowlog=1\nAutoView=1\n\n[Third]\nB=2\n\n[New]\nK=v\n");
}

TEST_F(SettingsTest, IniWriteRefusesLineBreaksAndNul)
{
    const std::string bad[] = {"a\nInjected=1", "a\rb", std::string("a\0b", 3)};
    for (const std::string& v : bad) {
        std::string error;
        EXPECT_FALSE(ini_write_string(ini(), "splitPublic", "K", v, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(ini_write_string(ini(), "splitPublic", v, "x"));
        EXPECT_FALSE(ini_write_string(ini(), v, "K", "x"));
    }
    EXPECT_FALSE(ini_write_string(ini(), "splitPublic", "A=B", "x"));
    EXPECT_FALSE(folio_test::file_exists(ini()));
}

TEST_F(SettingsTest, FirstWriteMakesAPrivateFile)
{
    Settings s(ini());
    ASSERT_TRUE(s.Write(key::ShowLog, "1"));
    struct stat st;
    ASSERT_EQ(::stat(ini().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, RunValuesDefaultsAndLimits)
{
    Settings s(ini());
    EXPECT_EQ(s.SplitStart(), 1);
    EXPECT_EQ(s.SplitNumbers(), 5);
    EXPECT_FALSE(s.AutoViewAtRunEnd());   // a run reads AutoView with default 0
    EXPECT_FALSE(s.ShowLogAtRunEnd());
    EXPECT_TRUE(s.InquirePassword());
    struct {
        const char* start;
        const char* numbers;
        int want_start;
        int want_numbers;
    } cases[] = {
        {"-5", "0", 0, 1}, {"", "", 0, 1}, {"7", "3", 7, 3}, {"x", "-2", 0, 1},
    };
    for (auto& c : cases) {
        s.Write(key::DefaultSplitStart, c.start);
        s.Write(key::DefaultSplitNumbers, c.numbers);
        EXPECT_EQ(s.SplitStart(), c.want_start) << c.start;
        EXPECT_EQ(s.SplitNumbers(), c.want_numbers) << c.numbers;
    }
    s.Write(key::DefaultDocTitle, std::string(300, 't'));
    EXPECT_EQ(s.DocDefaults().title.size(), 259u);
}

TEST_F(SettingsTest, NewRowParameters)
{
    Settings s(ini());
    struct {
        const char* range;
        const char* page2;   // null: key missing
        const char* page3;
        const char* want;
    } cases[] = {
        {nullptr, nullptr, nullptr, "Into Single Page"},
        {"1", "3-4", "5", "Into Single Page"},
        {"2", nullptr, nullptr, "1"},
        {"2", "", nullptr, "Into Single Page"},
        {"2", "1,3;5-", nullptr, "1,3;5-"},
        {"3", nullptr, nullptr, "Per 2 page"},
        {"3", nullptr, "", "Per  page"},
        {"3", nullptr, "4", "Per 4 page"},
        {"9", nullptr, nullptr, "Into Single Page"},
    };
    for (auto& c : cases) {
        std::remove(ini().c_str());
        if (c.range) s.Write(key::DefaultSplitPageRange, c.range);
        if (c.page2) s.Write(key::DefaultSplitPage2, c.page2);
        if (c.page3) s.Write(key::DefaultSplitPage3, c.page3);
        EXPECT_EQ(NewSplitParameters(s), c.want) << (c.range ? c.range : "-");
    }
    std::remove(ini().c_str());
    EXPECT_EQ(NewMergeParameters(s), "All Pages");
    s.Write(key::DefaultMergePageRange, "2");
    EXPECT_EQ(NewMergeParameters(s), "All Pages");   // empty text
    s.Write(key::DefaultMergePage2, "2-3");
    EXPECT_EQ(NewMergeParameters(s), "2-3");
    s.Write(key::DefaultMergePageRange, "1");
    EXPECT_EQ(NewMergeParameters(s), "All Pages");
}

TEST_F(SettingsTest, Normalisers)
{
    struct {
        const char* in;
        const char* folder;
        const char* merge;
    } cases[] = {
        {"", "", ""},
        {"/out", "/out/", "/out.pdf"},
        {"/out/", "/out/", "/out/merge.pdf"},
        {"/out/all.", "/out/all./", "/out/all.pdf"},
        {"/out/all.PDF", "/out/all.PDF/", "/out/all.PDF"},
        {"/out/all", "/out/all/", "/out/all.pdf"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(NormaliseDestinationFolder(c.in), c.folder) << c.in;
        EXPECT_EQ(NormaliseMergeDestination(c.in), c.merge) << c.in;
    }
}

TEST_F(SettingsTest, TypingFilters)
{
    for (char c : std::string("0123456789,-;")) EXPECT_TRUE(RangeBoxAccepts(c)) << c;
    for (char c : std::string("a .")) EXPECT_FALSE(RangeBoxAccepts(c)) << c;
    EXPECT_TRUE(DigitBoxAccepts('7'));
    EXPECT_FALSE(DigitBoxAccepts('-'));
    for (char c : std::string("\\/:*?\"<>|")) EXPECT_FALSE(OutputBaseAccepts(c)) << c;
    EXPECT_TRUE(OutputBaseAccepts('a'));
    EXPECT_TRUE(OutputBaseAccepts(' '));
}

// Whatever way a text reaches a box (typed, pasted, dropped), a text with
// a character the box does not take is not stored: the key and the page
// keep what they held.
TEST_F(SettingsTest, TextsTheBoxesDoNotTakeAreNotStored)
{
    Settings s(ini());
    OptionsPage p = LoadSettings(s);
    const struct {
        const char* key;
        const char* good;
        const char* bad;
        std::string OptionsPage::*field;
    } cases[] = {
        {key::DefaultSplitPage3, "7", "Q7b", &OptionsPage::split_page3},
        {key::DefaultSplitStart, "12", "1e3", &OptionsPage::split_start},
        {key::DefaultSplitNumbers, "", "-4", &OptionsPage::split_numbers},
        {key::DefaultSplitPage2, "1,3;5-7", "1-3 x", &OptionsPage::split_page2},
        {key::DefaultMergePage2, "2-3", "2\xC2\xB2", &OptionsPage::merge_page2},
        {key::DefaultSplitOutputBase, "part one", "a/b", &OptionsPage::output_base},
    };
    for (const auto& c : cases) {
        std::string err;
        ASSERT_TRUE(OnTextChanged(s, &p, c.key, c.good, &err)) << c.key << ": " << err;
        EXPECT_FALSE(OnTextChanged(s, &p, c.key, c.bad, &err)) << c.key;
        EXPECT_FALSE(err.empty()) << c.key;
        EXPECT_EQ(s.Text(c.key, "<none>"), c.good) << c.key;
        EXPECT_EQ(p.*c.field, c.good) << c.key;
        EXPECT_FALSE(BoxTextAccepted(c.key, c.bad)) << c.key;
    }
    // Boxes without a filter take any text.
    EXPECT_TRUE(OnTextChanged(s, &p, key::DefaultMergeDestinationFile, "/o/Q7b?.pdf"));
    EXPECT_TRUE(BoxTextAccepted(key::DefaultDestinationFolder, "Q7b:"));
}

TEST_F(SettingsTest, OptionsPageWithoutAFile)
{
    Settings s(ini());
    OptionsPage p = LoadSettings(s);
    EXPECT_EQ(p.split_range, 1);
    EXPECT_FALSE(p.split_page2_enabled);
    EXPECT_FALSE(p.split_page3_enabled);
    EXPECT_EQ(p.merge_range, 1);
    EXPECT_FALSE(p.merge_page2_enabled);
    EXPECT_EQ(p.split_start, "1");
    EXPECT_EQ(p.split_numbers, "5");
    EXPECT_EQ(p.split_page2, "1");
    EXPECT_EQ(p.split_page3, "2");
    EXPECT_TRUE(p.auto_view);
    EXPECT_FALSE(p.show_log);
    EXPECT_EQ(p.tab, 1);
    EXPECT_EQ(p.password_type, 0);    // "Inquire": a fresh install asks for passwords
    EXPECT_FALSE(p.password_enabled);
    // Nothing changed from the form's design, so nothing was written: a run
    // then reads AutoView as 0 and opens no result.
    EXPECT_FALSE(s.AutoViewAtRunEnd());
    EXPECT_FALSE(folio_test::file_exists(ini()));
}

TEST_F(SettingsTest, OptionsPageFromAFileAndHandlers)
{
    write("[splitPublic]\nDefaultSplitPageRange=2\nDefaultSplitPage2=\nDefaultMergePageRange=2\nTabSheet=5\n"
          "ShowLog=1\nAutoView=0\nDefaultPasswordType=1\n");
    Settings s(ini());
    OptionsPage p = LoadSettings(s);
    EXPECT_EQ(p.split_range, 2);
    EXPECT_TRUE(p.split_page2_enabled);
    EXPECT_EQ(p.split_page2, "1");                       // an empty range box gets "1"
    EXPECT_EQ(s.Text(key::DefaultSplitPage2, "?"), "1");
    EXPECT_EQ(p.merge_range, 2);
    EXPECT_TRUE(p.merge_page2_enabled);
    EXPECT_EQ(p.tab, 5);
    EXPECT_FALSE(FileCommandsEnabled(p.tab));
    EXPECT_TRUE(p.show_log);
    EXPECT_FALSE(p.auto_view);
    EXPECT_EQ(p.password_type, 1);
    EXPECT_TRUE(p.password_enabled);

    ASSERT_TRUE(OnSplitRangePer(s, &p));
    EXPECT_EQ(s.Int(key::DefaultSplitPageRange, 0), 3);
    EXPECT_TRUE(p.split_page3_enabled);
    EXPECT_FALSE(p.split_page2_enabled);
    ASSERT_TRUE(OnPasswordInquire(s, &p));
    EXPECT_EQ(s.Int(key::DefaultPasswordType, 9), 0);
    EXPECT_FALSE(p.password_enabled);
    ASSERT_TRUE(OnDestinationFolderExit(s, &p, "/out"));
    EXPECT_EQ(s.Text(key::DefaultDestinationFolder, "?"), "/out/");
    ASSERT_TRUE(OnDestinationFolderExit(s, &p, ""));
    EXPECT_EQ(s.Text(key::DefaultDestinationFolder, "?"), "");
    ASSERT_TRUE(OnMergeDestinationExit(s, &p, "/out/"));
    EXPECT_EQ(p.merge_dest, "/out/merge.pdf");
    // A long path is shown and kept whole, never cut to a text limit.
    const std::string long_dest = "/out/" + std::string(600, 'm') + ".pdf";
    ASSERT_TRUE(OnMergeDestinationExit(s, &p, long_dest));
    EXPECT_EQ(LoadSettings(s).merge_dest, long_dest);
    ASSERT_TRUE(OnTextChanged(s, &p, key::DefaultSplitStart, ""));
    EXPECT_EQ(s.SplitStart(), 0);   // a cleared start box numbers from 0
    ASSERT_TRUE(OnPageChanged(s, 2));
    EXPECT_EQ(LoadSettings(s).tab, 2);
    EXPECT_FALSE(OnPageChanged(s, 3));
    // A text box value that holds a line break is refused, not stored.
    std::string error;
    EXPECT_FALSE(OnTextChanged(s, &p, key::DefaultSplitOutputBase, "a\nTabSheet=5", &error));
    EXPECT_EQ(LoadSettings(s).tab, 2);
}

TEST_F(SettingsTest, TabValuesOtherThanThePagesStartOnTheSplitPage)
{
    Settings s(ini());
    for (const char* v : {"0", "3", "x", "-1"}) {
        s.Write(key::TabSheet, v);
        EXPECT_EQ(LoadSettings(s).tab, 1) << v;
    }
}

TEST_F(SettingsTest, DefaultPasswordIsStoredSealed)
{
    Settings s(ini());
    ASSERT_TRUE(s.WriteDefaultPassword("s3cret pass"));
    std::string stored = s.Text(key::DefaultPassword, "", 4096);
    EXPECT_TRUE(protected_is_sealed(stored));
    EXPECT_EQ(folio_test::read_file(ini()).find("s3cret"), std::string::npos);
    SecretString pw = s.DefaultPassword();
    ASSERT_TRUE(pw.has());
    EXPECT_EQ(pw.text(), "s3cret pass");
    // Key folder 0700, key file 0600.
    struct stat st;
    ASSERT_EQ(::stat(dir.file("keys").c_str(), &st), 0);
    ASSERT_EQ(::stat((dir.file("keys") + "/protected.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Two seals of one text differ (fresh nonce).
    std::string a, b;
    ASSERT_TRUE(protected_seal("x", &a));
    ASSERT_TRUE(protected_seal("x", &b));
    EXPECT_NE(a, b);
}

// A password of any length the settings file can hold comes back whole,
// through the getter and the Options page; one too long for the file is
// refused with the reason and leaves the stored one as it was.
TEST_F(SettingsTest, DefaultPasswordsOfAnyLengthRoundTrip)
{
    Settings s(ini());
    for (size_t length : {size_t(1), size_t(259), size_t(3100), size_t(100000)}) {
        SCOPED_TRACE(length);
        std::string password(length, 'p');
        password.back() = 'z';
        std::string error;
        ASSERT_TRUE(s.WriteDefaultPassword(password, &error)) << error;
        EXPECT_EQ(s.DefaultPassword().text(), password);
        EXPECT_EQ(LoadSettings(s).password, password);
    }
    std::string error;
    EXPECT_FALSE(s.WriteDefaultPassword(std::string(1u << 20, 'q'), &error));
    EXPECT_EQ(error, ini() + ": the settings file would grow too large");
    EXPECT_EQ(s.DefaultPassword().text(), std::string(99999, 'p') + "z");
}

// The settings file lies where others may write: a link planted under its
// name is neither read (the defaults stand) nor written through, and the
// file behind it stays as it was.
TEST_F(SettingsTest, ALinkedSettingsFileIsNotUsed)
{
    const std::string other = dir.file("other.ini");
    folio_test::write_file(other, "[splitPublic]\nDefaultSplitStart=7\nTabSheet=5\n");
    ASSERT_EQ(::symlink(other.c_str(), ini().c_str()), 0);
    Settings s(ini());
    EXPECT_EQ(s.SplitStart(), 1);
    EXPECT_EQ(LoadSettings(s).tab, 1);
    std::string error;
    EXPECT_FALSE(s.Write(key::DefaultSplitStart, "9", &error));
    EXPECT_EQ(error, ini() + ": is a symbolic link; it is not read through links (the setting was not saved)");
    EXPECT_EQ(folio_test::read_file(other), "[splitPublic]\nDefaultSplitStart=7\nTabSheet=5\n");
    struct stat st;
    ASSERT_EQ(::lstat(ini().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Loading the page reads the file once and writes back only what changes:
// a file whose keys already hold what the handlers would write is left
// byte for byte as it was.
TEST_F(SettingsTest, LoadingThePageRewritesOnlyChangedKeys)
{
    const std::string text = "[splitPublic]\n; kept\nDefaultSplitPageRange = 2\nDefaultSplitPage2=3-4\n"
                             "AutoView=0\nShowLog=1\nDefaultMergePageRange=2\nDefaultPasswordType=1\n";
    write(text);
    Settings s(ini());
    OptionsPage p = LoadSettings(s);
    EXPECT_EQ(p.split_range, 2);
    EXPECT_EQ(p.split_page2, "3-4");
    EXPECT_FALSE(p.auto_view);
    EXPECT_TRUE(p.show_log);
    EXPECT_EQ(folio_test::read_file(ini()), text);
    // A key holding something else than its handler writes is rewritten.
    write("[splitPublic]\nDefaultSplitPageRange=3x\nDefaultSplitPage3=\n");
    p = LoadSettings(s);
    EXPECT_EQ(p.split_page3, "2");
    EXPECT_EQ(folio_test::read_file(ini()), "[splitPublic]\nDefaultSplitPageRange=3\nDefaultSplitPage3=2\n");
}

TEST_F(SettingsTest, ClearTextPasswordIsReadThenSealed)
{
    write("[splitPublic]\nDefaultPassword=oldclear\n");
    Settings s(ini());
    EXPECT_EQ(s.DefaultPassword().text(), "oldclear");
    EXPECT_EQ(LoadSettings(s).password, "oldclear");
    EXPECT_TRUE(protected_is_sealed(s.Text(key::DefaultPassword, "", 4096)));
    EXPECT_EQ(folio_test::read_file(ini()).find("oldclear"), std::string::npos);
    EXPECT_EQ(s.DefaultPassword().text(), "oldclear");
}

TEST_F(SettingsTest, DamagedOrForeignSealedValuesOpenNothing)
{
    Settings s(ini());
    ASSERT_TRUE(s.WriteDefaultPassword("pw"));
    std::string sealed = s.Text(key::DefaultPassword, "", 4096);
    std::string flipped = sealed;
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
    std::string plain;
    EXPECT_FALSE(protected_open(flipped, &plain));
    EXPECT_FALSE(protected_open(std::string(kProtectedTag) + "!!!", &plain));
    // Another key (another user's folder) does not open it.
    protected_set_key_dir(dir.file("other-keys"));
    EXPECT_FALSE(protected_open(sealed, &plain));
    EXPECT_FALSE(s.DefaultPassword().has());
}

}  // namespace

namespace {

TEST(IniFiles, ReadersNeverSeeHalfAWrite)
{
    folio_test::TempDir dir;
    const std::string path = dir.file("s.ini");
    // A long value makes a torn file likely if writes were not atomic.
    const std::string a(20000, 'a'), b(20000, 'b');
    ASSERT_TRUE(ini_write_string(path, "splitPublic", "K", a));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) ini_write_string(path, "splitPublic", "K", i % 2 ? a : b);
        done = true;
    });
    int reads = 0;
    while (!done || reads < 10) {
        std::string v = ini_get_string(path, "splitPublic", "K", "missing", 100000);
        ASSERT_TRUE(v == a || v == b) << "read " << v.size() << " bytes";
        ++reads;
    }
    writer.join();
}

}  // namespace
