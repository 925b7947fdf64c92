/*
 * Checks how CUpdateDirectory derives its directories from the updater's start path and a home
 * directory. It also checks how ReplaceDirectoryConstants expands %...% placeholders and collapses
 * doubled backslashes, how the path splitters behave, and when CreateUpdateDirectory succeeds.
 * Init fixes the executable, host application and resource directories. The temporary directory
 * stays empty until CreateUpdateDirectory has made or found the update directory under the user's
 * Application Support.
 */
#include "CUpdateDirectory.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

namespace
{
// One start path and the three directories Init should derive from it.
struct DirectoryCase
{
    const char* startPath;
    const char* executable;
    const char* hostApp;
    const char* resources;
};

// The executable directory is the start path up to its last '/', or "/" when there is none or the
// path is empty. The host directory is the one holding the last .app bundle when a '/' comes
// before it, and otherwise equals the executable directory. Resources replace a trailing MacOS/
// with Resources/update/res/, or append Contents/Resources/update/res/ when there is no such step.
const DirectoryCase DIRECTORY_CASES[] = {
    {"/Applications/Vaskor.app/Contents/MacOS/updater", "/Applications/Vaskor.app/Contents/MacOS/",
     "/Applications/", "/Applications/Vaskor.app/Contents/Resources/update/res/"},
    {"/opt/tools/updater", "/opt/tools/", "/opt/tools/",
     "/opt/tools/Contents/Resources/update/res/"},
    {"/A.app/Contents/B.app/Contents/MacOS/updater", "/A.app/Contents/B.app/Contents/MacOS/",
     "/A.app/Contents/", "/A.app/Contents/B.app/Contents/Resources/update/res/"},
    {"Vaskor.app/Contents/MacOS/updater", "Vaskor.app/Contents/MacOS/",
     "Vaskor.app/Contents/MacOS/", "Vaskor.app/Contents/Resources/update/res/"},
    {"updater", "/", "/", "/Contents/Resources/update/res/"},
    {"/updater", "/", "/", "/Contents/Resources/update/res/"},
    {"./bin/updater", "./bin/", "./bin/", "./bin/Contents/Resources/update/res/"},
    {"", "/", "/", "/Contents/Resources/update/res/"},
};

// Names each case by its start path in gtest output.
void PrintTo(const DirectoryCase& c, std::ostream* os)
{
    *os << '"' << c.startPath << '"';
}

class DirectoryDerivationTest : public testing::TestWithParam<DirectoryCase>
{
};
} // namespace

TEST_P(DirectoryDerivationTest, DerivesFromTheStartPath)
{
    const DirectoryCase& c = GetParam();
    CUpdateDirectory directory;
    ASSERT_TRUE(directory.Init(c.startPath, "/Users/example"));
    EXPECT_EQ(c.executable, directory.GetUpdaterExecutableDirectory());
    EXPECT_EQ(c.hostApp, directory.GetHostAppDirectory());
    EXPECT_EQ(c.resources, directory.GetUpdaterResDirectory());
    // The update directory depends only on the home path.
    EXPECT_EQ("/Users/example/Library/Application Support/Vaskor2/update/",
              directory.GetUpdateDirectory());
}

INSTANTIATE_TEST_SUITE_P(Table, DirectoryDerivationTest, testing::ValuesIn(DIRECTORY_CASES));

TEST(UpdateDirectoryTest, WorkedExampleExpandsEveryPlaceholder)
{
    TempDir home;
    TestFiles::MakeDirs(home / "Library/Application Support/Vaskor2");
    CUpdateDirectory directory;
    directory.Init("/Applications/Vaskor.app/Contents/MacOS/updater", home.Path());
    // Before CreateUpdateDirectory, both the temporary directory and %updatertemp% expand to empty
    // text.
    EXPECT_EQ("", directory.GetUpdaterTempDirectory());
    EXPECT_EQ("", directory.ReplaceDirectoryConstants("%updatertemp%"));
    ASSERT_TRUE(directory.CreateUpdateDirectory());

    const std::string update = home / "Library/Application Support/Vaskor2/update/";
    EXPECT_EQ(update + "temp/", directory.GetUpdaterTempDirectory());
    EXPECT_EQ("/Applications/Vaskor.app/Contents/MacOS/", directory.GetAppDirectory());
    // The full path is the app directory plus the application's executable name.
    EXPECT_EQ("/Applications/Vaskor.app/Contents/MacOS/Vaskor", directory.GetAppFullPath());
    EXPECT_EQ("/Applications/Vaskor.app/Contents/Resources/update/lang/",
              directory.GetUpdaterLangDirectory());
    EXPECT_EQ(update + "temp/CheckUpdate.xml",
              directory.ReplaceDirectoryConstants("%updatertemp%CheckUpdate.xml"));
    // %updater% already ends in '/', so a following '/' doubles it; only backslash pairs are
    // collapsed, never forward slashes.
    EXPECT_EQ(update + "/settings.xml",
              directory.ReplaceDirectoryConstants("%updater%/settings.xml"));
    EXPECT_EQ("/Applications/ and /Applications/",
              directory.ReplaceDirectoryConstants("%vaskor_app% and %vaskor_app%"));
    // %approot% is not a known placeholder and is left as written.
    EXPECT_EQ("%approot%/x", directory.ReplaceDirectoryConstants("%approot%/x"));
    EXPECT_EQ("/Applications/Vaskor.app/Contents/Resources/update/res/a",
              directory.ReplaceDirectoryConstants("%updaterres%a"));
    EXPECT_EQ("/Applications/Vaskor.app/Contents/MacOS/x",
              directory.ReplaceDirectoryConstants("%app%x"));
}

TEST(UpdateDirectoryTest, CollapsesDoubledBackslashesExceptALeadingPair)
{
    CUpdateDirectory directory;
    // Text that starts with a backslash pair, or has one right after its first character, comes
    // back unchanged; in the third case a run of two and a run of three backslashes each shrink to
    // one.
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"\\\\server\\\\share", "\\\\server\\\\share"},
        {"x\\\\server\\\\share", "x\\\\server\\\\share"},
        {"ab\\\\c\\\\\\d", "ab\\c\\d"},
        {"a/b//c", "a/b//c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, directory.ReplaceDirectoryConstants(c.text)) << c.text;
}

TEST(UpdateDirectoryTest, SplitsPaths)
{
    // ExtractFileName takes the text after the last '/' or backslash, which is empty when the path
    // ends in a separator.
    EXPECT_EQ("", CUpdateDirectory::ExtractFileName("/a/b/"));
    EXPECT_EQ("c.txt", CUpdateDirectory::ExtractFileName("a\\b/x\\c.txt"));
    EXPECT_EQ("c.txt", CUpdateDirectory::ExtractFileName("c.txt"));
    // ExtractFilePath keeps the text up to and including the last occurrence of the given
    // separator, and returns a name that has none unchanged.
    EXPECT_EQ("/a/b/", CUpdateDirectory::ExtractFilePath("/a/b/c.txt", "/"));
    EXPECT_EQ("c.txt", CUpdateDirectory::ExtractFilePath("c.txt", "/"));
}

TEST(UpdateDirectoryTest, CreateNeedsTheVaskor2ParentAndAcceptsExistingDirectories)
{
    TempDir home;
    CUpdateDirectory directory;
    directory.Init("/x/updater", home.Path());
    // Without the parent directory under Application Support, creation fails, makes nothing and
    // leaves the temporary directory unset.
    EXPECT_FALSE(directory.CreateUpdateDirectory());
    EXPECT_EQ("", TestFiles::Tree(home.Path()));
    EXPECT_EQ("", directory.GetUpdaterTempDirectory());

    TestFiles::MakeDirs(home / "Library/Application Support/Vaskor2/update/temp");
    const long long before =
        TestFiles::ModifiedNanos(home / "Library/Application Support/Vaskor2/update");
    // Directories that already exist count as success and are not recreated, as the unchanged
    // modification time shows.
    EXPECT_TRUE(directory.CreateUpdateDirectory());
    EXPECT_EQ(before,
              TestFiles::ModifiedNanos(home / "Library/Application Support/Vaskor2/update"));
}
