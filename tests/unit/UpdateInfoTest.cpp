/*
 * Checks CUpdateInfo::ReadFile on CheckUpdate.xml fixtures. It covers the values ReadFile fills in
 * and how repeated general elements and the forced-version list are merged. It also covers the
 * exact lines ReadFile writes to the log on success and on each kind of failure. The fixture
 * points the shared CLog instance at a temporary update.txt for each test, so Log() returns only
 * that test's entries.
 */
#include "CLog.h"
#include "CUpdateInfo.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

namespace
{
// Reads one fixture into a fresh CUpdateInfo while the log writes to a temporary file.
class UpdateInfoTest : public testing::Test
{
protected:
    // CreateLog empties update.txt, so each test starts with an empty log; TearDown closes it
    // before the temporary directory is destroyed.
    void SetUp() override { CLog::Get()->CreateLog(W(m_dir / "update.txt"), false); }
    void TearDown() override { CLog::Get()->CloseLog(); }

    // Copies the fixture to CheckUpdate.xml in the temporary directory and reads it into the
    // shared m_info, so results build up across calls.
    bool Read(const std::string& fixture)
    {
        const std::string path = m_dir / "CheckUpdate.xml";
        TestFiles::Write(path, TestFiles::Read(TestFiles::Fixture("updateinfo/" + fixture)));
        return m_info.ReadFile(W(path));
    }

    std::string Log() const { return TestFiles::Read(m_dir / "update.txt"); }
    static wxString W(const std::string& path) { return wxString::FromUTF8(path.c_str()); }

    TempDir m_dir;
    CUpdateInfo m_info;
};
} // namespace

TEST_F(UpdateInfoTest, ACompleteFileGivesEveryValue)
{
    ASSERT_TRUE(Read("complete.xml"));
    EXPECT_EQ("2.1.0", m_info.m_version);
    EXPECT_EQ("Release notes", m_info.m_introduction);
    EXPECT_EQ("http://example.org/pkg.zip", m_info.m_downloadUri);
    ASSERT_EQ(2u, m_info.m_forceVersions.size());
    EXPECT_EQ("1.0.0", m_info.m_forceVersions[0]);
    EXPECT_EQ("2.0.0-2.0.5", m_info.m_forceVersions[1]);
    // A success logs exactly two entries: the start line and the success line.
    EXPECT_EQ("\r\nStart parsing CheckUpdate.xml\r\nCheckUpdate.xml succesfully parsed", Log());
}

TEST_F(UpdateInfoTest, LaterGeneralElementsReplaceOnlyWhatTheyCarry)
{
    ASSERT_TRUE(Read("two-general.xml"));
    EXPECT_EQ("2.1.0", m_info.m_version);
    EXPECT_EQ("From the second", m_info.m_introduction);
    EXPECT_EQ("http://example.org/a.zip", m_info.m_downloadUri);
}

TEST_F(UpdateInfoTest, TheForcedListKeepsDocumentOrderAndDuplicates)
{
    ASSERT_TRUE(Read("forced-list.xml"));
    // Empty entries, repeats and surrounding spaces are all kept as written, in document order.
    const char* expected[] = {"1.0", "", "", "1.0", "2.0-2.1", " 3.0 "};
    ASSERT_EQ(sizeof expected / sizeof expected[0], m_info.m_forceVersions.size());
    for (size_t i = 0; i < m_info.m_forceVersions.size(); ++i)
        EXPECT_EQ(expected[i], m_info.m_forceVersions[i]) << i;
    // This fixture carries no version, so the version stays empty.
    EXPECT_EQ("", m_info.m_version);
}

TEST_F(UpdateInfoTest, FailureTableLogLines)
{
    // A document that parses but lacks the updateinfo root logs an error line and the failure
    // line; one that does not parse logs only the start line; a missing version still counts as
    // success.
    const struct
    {
        const char* fixture;
        bool result;
        const char* log;
    } cases[] = {
        {"wrong-case-root.xml", false,
         "\r\nStart parsing CheckUpdate.xml\r\nUPDATEFILE PARSE ERROR: updateinfo node not "
         "found\r\nCheckUpdate.xml NOT succesfully parsed"},
        {"html-error-page.xml", false,
         "\r\nStart parsing CheckUpdate.xml\r\nUPDATEFILE PARSE ERROR: updateinfo node not "
         "found\r\nCheckUpdate.xml NOT succesfully parsed"},
        {"truncated.xml", false, "\r\nStart parsing CheckUpdate.xml"},
        {"empty.xml", false, "\r\nStart parsing CheckUpdate.xml"},
        {"no-version.xml", true,
         "\r\nStart parsing CheckUpdate.xml\r\nCheckUpdate.xml succesfully parsed"},
    };
    for (const auto& c : cases)
    {
        // Re-creating the log empties it, so each case sees only its own lines.
        CLog::Get()->CreateLog(W(m_dir / "update.txt"), false);
        CUpdateInfo info;
        const std::string path = m_dir / "CheckUpdate.xml";
        TestFiles::Write(
            path, TestFiles::Read(TestFiles::Fixture(std::string("updateinfo/") + c.fixture)));
        EXPECT_EQ(c.result, info.ReadFile(W(path))) << c.fixture;
        EXPECT_EQ(c.log, Log()) << c.fixture;
        // Each case uses a fresh info, so an empty version shows that no failing case filled it
        // in.
        EXPECT_EQ("", info.m_version) << c.fixture;
    }
}

TEST_F(UpdateInfoTest, AMissingFileLogsOnlyTheStart)
{
    // A missing file logs only the start line, the same as XML that does not parse.
    EXPECT_FALSE(m_info.ReadFile(W(m_dir / "gone/CheckUpdate.xml")));
    EXPECT_EQ("\r\nStart parsing CheckUpdate.xml", Log());
}

TEST_F(UpdateInfoTest, ParsingNeverClearsEarlierResults)
{
    ASSERT_TRUE(Read("complete.xml"));
    // Values the second file lacks, such as the version and the forced list, survive from the
    // first read, while the introduction it carries replaces the earlier one.
    ASSERT_TRUE(Read("no-version.xml"));
    EXPECT_EQ("2.1.0", m_info.m_version);
    EXPECT_EQ("No version here", m_info.m_introduction);
    EXPECT_EQ(2u, m_info.m_forceVersions.size());
}
