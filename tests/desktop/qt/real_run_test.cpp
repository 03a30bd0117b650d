// Runs from the window with the real document class: a split and a merge of
// the bundled sample and of an AES-encrypted copy opened with the Options
// page's default password.  Every output must pass qpdf --check with the
// right page count, and the result log must hold the runs' records.
#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <functional>

#include <gtest/gtest.h>

#include "desktop/core/document_real.h"
#include "desktop/qt/job_list_view.h"
#include "desktop/qt/main_window.h"
#include "fakes.h"
#include "platform/ini.h"
#include "support/test_support.h"

using folio_desktop::ListKind;
using namespace folio_qt;

namespace {

// Processes events for at most 5 ms at a time and sleeps 0.5 ms between checks, for up to 60000
// rounds. It then returns the condition's last value, so a run that never finishes fails after a
// bounded wait.
bool pumpUntil(const std::function<bool()>& cond) {
    for (int i = 0; i < 60000; ++i) {
        if (cond()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return cond();
}

// Each search resumes one past the last hit, so overlapping matches are counted.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Skipped when the factory comes back null or qpdf cannot be found.
TEST(RealRun, SplitAndMergeFromTheWindowWithAnEncryptedSource) {
    auto docs = folio_desktop::MakeZorvoDocumentFactory();
    if (!docs) GTEST_SKIP() << "built without the document class";
    if (!folio_test::have_program("qpdf")) GTEST_SKIP() << "qpdf missing";

    folio_test::TempDir dir;
    const std::string plain = dir.file("sample.pdf");
    const std::string secret = dir.file("secret.pdf");
    folio_test::write_file(plain, folio_test::read_file(std::string(FOLIO_FIXTURES) + "/sample/sample.pdf"));
    // Encrypts with user password "pw" and 128-bit AES; the same "pw" is typed as the default
    // password below.
    ASSERT_EQ(folio_test::run({"qpdf", "--encrypt", "pw", "owner", "128", "--use-aes=y", "--", plain, secret})
                  .exit_code, 0);
    // Five pages is what makes the 2 + 3 split outputs and the 10-page merge below.
    ASSERT_EQ(folio_test::qpdf_npages(plain), 5);

    const std::string ini = dir.file("zorvoset.ini");
    // New split rows take the range text "1-2;3-5": two outputs per source.
    ASSERT_TRUE(ini_write_string(ini, "splitPublic", "DefaultSplitPageRange", "2"));
    ASSERT_TRUE(ini_write_string(ini, "splitPublic", "DefaultSplitPage2", "1-2;3-5"));
    ASSERT_TRUE(ini_write_string(ini, "splitPublic", "AutoView", "0"));

    folio_qt_test::FakeDialogs dialogs;
    folio_qt_test::FakeOpener opener;
    WindowServices s;
    s.settings_path = ini;
    s.log_path = dir.file("Result.log");
    s.help_path = dir.file("help.html");
    s.docs = docs.get();
    s.dialogs = &dialogs;
    s.opener = &opener;
    MainWindow w(s);
    w.show();

    // "Default" password, typed into the Options page.
    QWidget* options = w.findChild<QWidget*>("TabSheet5");
    ASSERT_NE(options, nullptr);
    options->findChild<QRadioButton*>("rb_password_default")->click();
    auto* pw = options->findChild<QLineEdit*>("edit_password");
    pw->setFocus();
    QTest::keyClicks(pw, "pw");
    // Stored sealed, never in clear.
    EXPECT_EQ(folio_test::read_file(ini).find("=pw\n"), std::string::npos);

    w.addPaths(ListKind::Split, {toQ(plain), toQ(secret)});
    w.addPaths(ListKind::Merge, {toQ(plain), toQ(secret)});
    auto* split = w.findChild<JobListView*>("ListView1");
    auto* merge = w.findChild<JobListView*>("ListView2");
    ASSERT_EQ(split->rowCount(), 2);
    ASSERT_EQ(merge->rowCount(), 2);
    // Column 1 shows 5 pages for the encrypted source as well, and the dialogs were never asked
    // for a password, so the default password was used.
    EXPECT_EQ(split->item(1, 1)->text(), "5");   // the encrypted file opened with the password
    EXPECT_EQ(merge->item(1, 1)->text(), "5");
    EXPECT_TRUE(dialogs.password_paths.empty());

    // Both runs start together; pumpUntil keeps the UI thread serving events until both report
    // idle.
    w.findChild<QToolButton*>("ToolsStart")->click();
    w.findChild<QToolButton*>("MergeStart")->click();
    ASSERT_TRUE(pumpUntil([&] {
        return w.runState(ListKind::Split) == folio_desktop::rsIdle &&
               w.runState(ListKind::Merge) == folio_desktop::rsIdle;
    }));

    // Each source splits into a folder named after it, with files numbered from 00001. The first
    // file holds pages 1-2 and the second pages 3-5, and no third file may exist.
    for (const std::string base : {"sample", "secret"}) {
        const std::string first = dir.file(base + "/" + base + "00001.pdf");
        const std::string second = dir.file(base + "/" + base + "00002.pdf");
        std::string msg;
        EXPECT_TRUE(folio_test::qpdf_check(first, &msg)) << first << "\n" << msg;
        EXPECT_TRUE(folio_test::qpdf_check(second, &msg)) << second << "\n" << msg;
        EXPECT_EQ(folio_test::qpdf_npages(first), 2) << first;
        EXPECT_EQ(folio_test::qpdf_npages(second), 3) << second;
        EXPECT_FALSE(folio_test::file_exists(dir.file(base + "/" + base + "00003.pdf")));
    }
    const std::string merged = dir.file("merge.pdf");
    std::string msg;
    EXPECT_TRUE(folio_test::qpdf_check(merged, &msg)) << msg;
    // The merge holds both five-page sources, 5 + 5 = 10.
    EXPECT_EQ(folio_test::qpdf_npages(merged), 10);

    const std::string log = folio_test::read_file(s.log_path);
    // Log lines end in CRLF. There are two split records, one per source, and each ends with
    // "Result= OK" and a blank line.
    EXPECT_EQ(count(log, "[Split]\r\nTime= "), 2u) << log;
    EXPECT_EQ(count(log, "Result= OK\r\n\r\n"), 2u) << log;
    // The split record names its output as the folder and base followed by "***.pdf", not each
    // numbered file.
    EXPECT_NE(log.find("Input= " + secret + "\r\nOutput= " + dir.file("secret/secret") + "***.pdf\r\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("[Merge]\r\nTime= "), std::string::npos) << log;
    // The merge record lists its inputs in list order, then the output, then "Finish." and a blank
    // line.
    EXPECT_NE(log.find("Input= " + plain + "\r\nInput= " + secret + "\r\nOutput= " + merged + "\r\nFinish.\r\n\r\n"),
              std::string::npos) << log;
    EXPECT_EQ(log.find("pw\r\n"), std::string::npos);   // no password in the log
    EXPECT_TRUE(opener.opened.empty());                 // AutoView 0, ShowLog 0
}

}  // namespace
