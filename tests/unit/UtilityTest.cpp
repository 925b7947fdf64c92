/*
 * Checks CUtility's string and file helpers. A table of version pairs runs through CompareVersions
 * in both argument orders, and separate tests cover picking a version separator, reading 64-bit
 * file sizes and cutting a path at its last separator.
 */
#include "CUtility.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

namespace
{
// One comparison case. Expected is 0 when the two versions are equal, 1 when first is the greater
// and 2 when second is, so "2.0.10" against "2.0.9" gives 1.
struct VersionCase
{
    const char* first;
    const char* second;
    int expected;
};

const VersionCase VERSION_CASES[] = {
    {"2.0.1", "2.0.1", 0},
    {"2.0.10", "2.0.9", 1},
    {"2.0", "2.0.0.1", 2},
    {"", "0", 0},
    {"", "0.0", 0},
    {"", "0.1", 2},
    {"1.2b", "1.2", 0},
    {" 1.5", "1.5", 0},
    {"2.1-beta", "2.1", 0},
    {"1.10", "1.9", 1},
    {"2.0", "10.0", 2},
    {"01.2", "1.2", 0},
    {"1.2", "1.2.0.0", 0},
    {"beta", "0", 0},
    {"1.2.3.4.5.6.7.8.9.1", "1.2.3.4.5.6.7.8.9.2", 2},
    // Past ten components every component still counts, and the tenth is never read
    // together with the rest as one number ("10.2" against "10.10").
    {"1.2.3.4.5.6.7.8.9.10.2", "1.2.3.4.5.6.7.8.9.10.10", 2},
    {"1.1.1.1.1.1.1.1.1.1.1.1", "1.1.1.1.1.1.1.1.1.1.1", 1},
    {"1.1.1.1.1.1.1.1.1.1.0.0", "1.1.1.1.1.1.1.1.1.1", 0},
};

// Lets gtest name a failing parameter by its two strings instead of printing the struct's raw
// bytes.
void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << '"' << c.first << "\" vs \"" << c.second << '"';
}

class CompareVersionsTest : public testing::TestWithParam<VersionCase>
{
};
} // namespace

TEST_P(CompareVersionsTest, OrdersNumericallyPerComponent)
{
    const VersionCase& c = GetParam();
    CUtility utility;
    EXPECT_EQ(c.expected, utility.CompareVersions(c.first, c.second))
        << "\"" << c.first << "\" vs \"" << c.second << "\"";
    // Swapping the arguments must swap 1 and 2 and keep 0. For an expected 2, 3 - 2 gives 1 for
    // the reversed call.
    const int mirrored = c.expected == 0 ? 0 : 3 - c.expected;
    EXPECT_EQ(mirrored, utility.CompareVersions(c.second, c.first));
}

INSTANTIATE_TEST_SUITE_P(Table, CompareVersionsTest, testing::ValuesIn(VERSION_CASES));

TEST(UtilityTest, FindVersionSeperatorTakesTheFirstCandidatePresent)
{
    CUtility utility;
    // "." wins over "_" here even though "_" comes first in the text, so candidates are tried in a
    // fixed order rather than by position. A string with none of them gives an empty result.
    EXPECT_EQ(".", utility.FindVersionSeperator("2_1.3"));
    EXPECT_EQ("_", utility.FindVersionSeperator("2_1"));
    EXPECT_EQ(" ", utility.FindVersionSeperator("2 1"));
    EXPECT_EQ("", utility.FindVersionSeperator("213"));
}

TEST(UtilityTest, GetFileSizeIsSixtyFourBitAndMinusOneForMissing)
{
    TempDir dir;
    CUtility utility;
    EXPECT_EQ(-1, utility.GetFileSize(dir / "missing"));
    TestFiles::Write(dir / "empty", "");
    EXPECT_EQ(0, utility.GetFileSize(dir / "empty"));
    TestFiles::Write(dir / "sparse", "");
    // A sparse file of 3 GiB: its length must not wrap into a negative 32-bit number.
    ASSERT_EQ(0, ::truncate((dir / "sparse").c_str(), 3LL * 1024 * 1024 * 1024));
    EXPECT_EQ(3LL * 1024 * 1024 * 1024, utility.GetFileSize(dir / "sparse"));
}

TEST(UtilityTest, ExtractFilePathCutsBeforeTheLastSeparator)
{
    CUtility utility;
    // The result drops the separator and everything after it. With no separator found, or an empty
    // one, the whole input comes back, and a trailing separator yields the directory without it.
    EXPECT_EQ("/a/b", utility.ExtractFilePath("/a/b/c.txt", "/"));
    EXPECT_EQ("c.txt", utility.ExtractFilePath("c.txt", "/"));
    EXPECT_EQ("/a/b/c.txt", utility.ExtractFilePath("/a/b/c.txt", ""));
    EXPECT_EQ("/a/b", utility.ExtractFilePath("/a/b/", "/"));
}
