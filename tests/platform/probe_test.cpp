// Making the folders of an output path: the folders made, and the system's
// reason when the output's folder is not there afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/probe.h"
#include "support/test_support.h"
#include "support/unprivileged.h"

namespace {

using folio_test::TempDir;

bool is_folder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The reason of each kind of folder that cannot be made (or is there), and
// the folders made on the way.
TEST(PlatformOutputDirs, ReasonOfAFolderThatIsNotThere)
{
    TempDir dir;
    folio_test::write_file(dir.file("file"), "x");
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("dangling").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("there").c_str(), 0755), 0);
    const std::string long_name(300, 'n');
    const struct {
        std::string path;
        int error;
        std::vector<std::string> made;
    } cases[] = {
        {dir.file("a/b/p"), 0, {dir.file("a"), dir.file("a/b")}},
        {dir.file("there/p"), 0, {}},                    // an existing folder is no error
        {dir.file("there/"), 0, {}},                     // a prefix that is a folder
        {"p", 0, {}},                                    // no folder in the path
        {dir.file("file/sub/p"), ENOTDIR, {}},           // a file on the way
        {dir.file("file/p"), ENOTDIR, {}},               // a file in the folder's place
        {dir.file("dangling/p"), ENOENT, {}},            // a link that leads nowhere
        {dir.file(long_name + "/p"), ENAMETOOLONG, {}},  // a name over the folder's limit
        {dir.file("c/" + long_name + "/d/p"), ENAMETOOLONG, {dir.file("c")}},
    };
    for (const auto& c : cases) {
        int error = -1;
        EXPECT_EQ(plat_make_output_dirs(c.path, &error), c.made) << c.path;
        EXPECT_EQ(error, c.error) << c.path << ": " << std::strerror(error);
    }
    EXPECT_TRUE(is_folder(dir.file("a/b")));
    EXPECT_FALSE(folio_test::file_exists(dir.file("a/b/p")));
    EXPECT_TRUE(plat_make_output_dirs(dir.file("x/y"), nullptr).size() == 1);  // the reason is optional
}

// Under a folder the user may not write, mkdir's own EACCES is given, not
// the ENOENT an open in the folder that was never made would give.
TEST(PlatformOutputDirs, AFolderUnderAReadOnlyParentGivesPermissionDenied)
{
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string ro = dir.file("ro");
    ASSERT_EQ(::mkdir(ro.c_str(), 0555), 0);
    std::optional<std::string> got = folio_test::run_without_write_right(ro, [&] {
        int error = 0;
        std::vector<std::string> made = plat_make_output_dirs(ro + "/sub/deeper/p", &error);
        return std::to_string(made.size()) + " " + std::strerror(error);
    });
    if (!got) GTEST_SKIP() << "the tests cannot run as a user who may not write a read-only folder";
    EXPECT_EQ(*got, std::string("0 ") + std::strerror(EACCES));
    EXPECT_FALSE(folio_test::file_exists(ro + "/sub"));
}

}  // namespace
