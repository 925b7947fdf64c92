/*
 * Tests how CSettings reads, repairs and saves the updater's settings XML, each test working on a
 * fixture copied into a fresh temporary directory. ReadFile parses the file and fills in missing
 * elements with defaults. It writes the repaired document back only when an element was missing
 * and the file can be written, so a complete file keeps both its bytes and its modification time.
 * A refused file leaves the object's earlier values in place and makes SaveFile fail. Compare,
 * CXmlFile::RemoveLeftovers and ReplaceConstants are checked at the end.
 */
#include "CSettings.h"
#include "CUpdateDirectory.h"
#include "CXmlFile.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// A fixture copied into a temporary directory, so that repairs never touch the original.
class SettingsTest : public testing::Test
{
protected:
    // Copies the named fixture into the temporary directory under name and returns the copy's
    // path; the default name lets most tests use settings.xml.
    std::string Copy(const std::string& fixture, const std::string& name = "settings.xml")
    {
        const std::string path = m_dir / name;
        TestFiles::Write(path, TestFiles::Read(TestFiles::Fixture("settings/" + fixture)));
        return path;
    }

    // Converts a UTF-8 std::string path to the wxString the CSettings API takes.
    static wxString W(const std::string& path) { return wxString::FromUTF8(path.c_str()); }

    TempDir m_dir;
};

// The exact bytes expected after repairing an empty root: defaults appended in document order, one
// space of indent per level and a trailing newline.
const char REPAIRED_EMPTY_ROOT[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<update-settings>\n"
                                   " <updateinfo>\n"
                                   "  <servertimeout>5000</servertimeout>\n"
                                   " </updateinfo>\n"
                                   " <application>\n"
                                   "  <name>vaskor</name>\n"
                                   "  <version>0.0.0.0</version>\n"
                                   " </application>\n"
                                   "</update-settings>\n";
} // namespace

TEST_F(SettingsTest, ACompleteFileIsReadWithoutBeingRewritten)
{
    const std::string path = Copy("complete.xml");
    const std::string before = TestFiles::Read(path);
    // The modification time in nanoseconds shows that the file was not rewritten, even with
    // identical content.
    const long long modified = TestFiles::ModifiedNanos(path);
    CSettings settings;
    ASSERT_TRUE(settings.ReadFile(W(path)));
    EXPECT_EQ("vaskor", settings.GetAppName());
    EXPECT_EQ("2.0.0.1", settings.GetAppVersion());
    EXPECT_EQ(before, TestFiles::Read(path));
    EXPECT_EQ(modified, TestFiles::ModifiedNanos(path));
}

// Regression: the XML node constructor that takes a parent prepends, so repaired elements
// were written first instead of last.
TEST_F(SettingsTest, AnEmptyRootIsRepairedIntoTheDefaultShape)
{
    const std::string path = Copy("empty-root.xml");
    CSettings settings;
    ASSERT_TRUE(settings.ReadFile(W(path)));
    EXPECT_EQ("vaskor", settings.GetAppName());
    EXPECT_EQ("0.0.0.0", settings.GetAppVersion());
    EXPECT_EQ(REPAIRED_EMPTY_ROOT, TestFiles::Read(path));
    // Nothing is left beside the file by the atomic write.
    EXPECT_EQ("settings.xml\n", TestFiles::Tree(m_dir.Path()));
}

TEST_F(SettingsTest, AMissingVersionIsAddedOnceAndUnknownElementsSurvive)
{
    const std::string path = Copy("missing-version.xml");
    CSettings settings;
    ASSERT_TRUE(settings.ReadFile(W(path)));
    EXPECT_EQ("0.0.0.0", settings.GetAppVersion());
    const std::string text = TestFiles::Read(path);
    // The version is appended last inside application, just before its closing tag, and unknown
    // elements and attributes are kept.
    EXPECT_NE(std::string::npos, text.find("<version>0.0.0.0</version>\n </application>"));
    EXPECT_NE(std::string::npos, text.find("<extra keep=\"1\">x</extra>"));
    EXPECT_NE(std::string::npos, text.find("<custom>kept</custom>"));
    EXPECT_NE(std::string::npos, text.find("<servertimeout>7000</servertimeout>"));

    // Read again: complete now, so not written a second time.
    const long long modified = TestFiles::ModifiedNanos(path);
    CSettings again;
    ASSERT_TRUE(again.ReadFile(W(path)));
    EXPECT_EQ(modified, TestFiles::ModifiedNanos(path));
}

TEST_F(SettingsTest, ValuesAndTheirRepairs)
{
    const struct
    {
        const char* fixture;
        const char* name;
        const char* version;
        bool rewritten;
    } cases[] = {
        {"empty-values.xml", "Unknown application", "0.0.0.0", false},
        {"wrong-case-version.xml", "vaskor", "0.0.0.0", true},
        {"bom-cdata.xml", "V\xC3\xA4skor", "3.0", false},
        {"two-applications.xml", "second", "2.5", false},
        {"attribute-only.xml", "vaskor", "0.0.0.0", false},
        // The reader leaves entity references unexpanded: the bomb reads as an empty name.
        {"entity-bomb.xml", "Unknown application", "1.0", false},
    };
    for (const auto& c : cases)
    {
        const std::string path = Copy(c.fixture);
        const std::string before = TestFiles::Read(path);
        CSettings settings;
        EXPECT_TRUE(settings.ReadFile(W(path))) << c.fixture;
        EXPECT_EQ(wxString::FromUTF8(c.name), settings.GetAppName()) << c.fixture;
        EXPECT_EQ(c.version, settings.GetAppVersion()) << c.fixture;
        // Compares whole contents rather than modification times, so a rewrite that produced
        // identical bytes would count as unchanged.
        EXPECT_EQ(c.rewritten, before != TestFiles::Read(path)) << c.fixture;
    }
}

TEST_F(SettingsTest, BadFilesAreRefusedAndLeftAlone)
{
    const char* fixtures[] = {"wrong-root.xml", "truncated.xml", "empty-file.xml"};
    for (const char* fixture : fixtures)
    {
        const std::string path = Copy(fixture);
        const std::string before = TestFiles::Read(path);
        CSettings settings;
        // Set beforehand to show that a refused file does not overwrite a value already held.
        settings.SetAppVersion("7.7");
        EXPECT_FALSE(settings.ReadFile(W(path))) << fixture;
        EXPECT_EQ("7.7", settings.GetAppVersion()) << fixture;
        EXPECT_EQ(before, TestFiles::Read(path)) << fixture;
        // After a failed read SaveFile refuses to write, so the bad file stays as it was.
        EXPECT_FALSE(settings.SaveFile()) << fixture;
        EXPECT_EQ(before, TestFiles::Read(path)) << fixture;
    }
    CSettings settings;
    EXPECT_FALSE(settings.ReadFile(W(m_dir / "missing.xml")));
    // A missing file is refused and not created.
    EXPECT_FALSE(TestFiles::Exists(m_dir / "missing.xml"));
}

TEST_F(SettingsTest, AnOversizedFileIsRefusedUnread)
{
    const std::string path = m_dir / "settings.xml";
    std::string big = "<?xml version=\"1.0\"?>\n<update-settings>";
    // 17 MiB of padding inside an otherwise valid root puts the file above the size ReadFile
    // accepts, so it is refused even though it is well-formed.
    big += std::string(17 * 1024 * 1024, ' ');
    big += "</update-settings>\n";
    TestFiles::Write(path, big);
    CSettings settings;
    EXPECT_FALSE(settings.ReadFile(W(path)));
}

// Regression: run as root, a read-only file was rewritten, since root may write anyway.
TEST_F(SettingsTest, AReadOnlyFileIsRepairedInMemoryOnly)
{
    const std::string path = Copy("empty-root.xml");
    const std::string before = TestFiles::Read(path);
    // Both the file and its directory are made read-only; ReadFile still succeeds and holds the
    // repaired version in memory, but the file must stay unchanged.
    ASSERT_EQ(0, ::chmod(path.c_str(), 0444));
    ASSERT_EQ(0, ::chmod(m_dir.Path().c_str(), 0555));
    CSettings settings;
    EXPECT_TRUE(settings.ReadFile(W(path)));
    EXPECT_EQ("0.0.0.0", settings.GetAppVersion());
    EXPECT_EQ(before, TestFiles::Read(path));
}

TEST_F(SettingsTest, SaveFileWritesTheVersionIntoEveryApplication)
{
    const std::string path = Copy("two-applications.xml");
    CSettings settings;
    ASSERT_TRUE(settings.ReadFile(W(path)));
    settings.SetAppVersion("3.1");
    ASSERT_TRUE(settings.SaveFile());
    const std::string text = TestFiles::Read(path);
    size_t count = 0;
    // Each search resumes one character after the last match; the fixture is expected to yield
    // three versions once every application has been written.
    for (size_t at = 0; (at = text.find("<version>3.1</version>", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(3u, count);
    EXPECT_NE(std::string::npos, text.find("<name>first</name>"));
    EXPECT_NE(std::string::npos, text.find("<name>second</name>"));

    const std::string attr = Copy("attribute-only.xml", "attr.xml");
    CSettings other;
    ASSERT_TRUE(other.ReadFile(W(attr)));
    other.SetAppVersion("3.1");
    ASSERT_TRUE(other.SaveFile());
    // Saving keeps the version element's attribute and replaces only its text.
    EXPECT_NE(std::string::npos,
              TestFiles::Read(attr).find("<version value=\"4.0\">3.1</version>"));
}

// Regression: a kill during a settings write left its temporary file for good (the fault
// test saw "settingsQ4JplU" beside settings.xml).
TEST_F(SettingsTest, LeftoversOfAnInterruptedWriteAreRemovedAndNothingElse)
{
    // Only the base name without its extension followed by exactly six letters or digits counts as
    // a leftover; a different length, a non-alphanumeric character or another prefix survives.
    for (const char* name : {"settings.xml", "settingsQ4JplU", "settingsAB12", "settings-1.xml",
                             "settingsQ4Jpl!", "other123456"})
        TestFiles::Write(m_dir / name, "x");
    CXmlFile::RemoveLeftovers(W(m_dir / "settings.xml"));
    EXPECT_EQ("other123456\nsettings-1.xml\nsettings.xml\nsettingsAB12\nsettingsQ4Jpl!\n",
              TestFiles::Tree(m_dir.Path()));
}

// Regression: SaveFile answered true when the file was not written.
TEST_F(SettingsTest, SaveFileReportsAWriteThatDidNotHappen)
{
    const std::string path = Copy("two-applications.xml");
    CSettings settings;
    ASSERT_TRUE(settings.ReadFile(W(path)));
    const std::string before = TestFiles::Read(path);
    // Only the file is read-only here, and SaveFile must report the failed write instead of
    // success.
    ASSERT_EQ(0, ::chmod(path.c_str(), 0444));
    settings.SetAppVersion("3.1");
    EXPECT_FALSE(settings.SaveFile());
    EXPECT_EQ(before, TestFiles::Read(path));
}

TEST_F(SettingsTest, CompareReadsBothVersionsInEveryDirection)
{
    const std::string older = Copy("complete.xml", "older.xml");
    const std::string newer = m_dir / "newer.xml";
    std::string text = TestFiles::Read(older);
    text.replace(text.find("2.0.0.1"), 7, "2.0.0.2");
    TestFiles::Write(newer, text);
    const std::string same = Copy("complete.xml", "same.xml");

    // Compare returns 1 when the first file's version is newer, 2 when the second's is newer, and
    // 0 when they are equal.
    EXPECT_EQ(1, CSettings::Compare(W(newer), W(older)));
    EXPECT_EQ(2, CSettings::Compare(W(older), W(newer)));
    EXPECT_EQ(0, CSettings::Compare(W(older), W(same)));

    // A missing file: 0, and the other file is not even read (so not repaired).
    const std::string repairable = Copy("empty-root.xml", "repairable.xml");
    const std::string before = TestFiles::Read(repairable);
    EXPECT_EQ(0, CSettings::Compare(W(repairable), W(m_dir / "missing.xml")));
    EXPECT_EQ(0, CSettings::Compare(W(m_dir / "missing.xml"), W(repairable)));
    EXPECT_EQ(before, TestFiles::Read(repairable));

    // An unreadable copy reads as version zero, so any real version is newer.
    const std::string broken = Copy("truncated.xml", "broken.xml");
    EXPECT_EQ(1, CSettings::Compare(W(older), W(broken)));
}

TEST_F(SettingsTest, ReplaceConstantsExpandsThroughTheDirectories)
{
    // Initialises the shared instance that ReplaceConstants expands through; %updater% becomes the
    // per-user update directory, while %approot% is not a known placeholder and stays as written.
    CUpdateDirectory::Get()->Init("/Applications/Vaskor.app/Contents/MacOS/updater", "/Users/u");
    CSettings settings;
    EXPECT_EQ("/Users/u/Library/Application Support/Vaskor2/update/settings.xml and %approot%",
              settings.ReplaceConstants("%updater%settings.xml and %approot%"));
    // %vaskor_app% expands to the directory that holds the .app bundle.
    EXPECT_EQ("/Applications/", settings.ReplaceConstants("%vaskor_app%"));
}
