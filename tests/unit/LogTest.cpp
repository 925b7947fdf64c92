/*
 * Checks how CLog writes to its file. Entries are dropped before CreateLog opens a file and after
 * CloseLog. Each entry is written as CRLF followed by the UTF-8 text. CreateLog empties an
 * existing file, an unopenable path loses entries without creating anything, and Log calls from
 * several threads never interleave inside one entry.
 */
#include "CLog.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(LogTest, WritesCrLfBeforeEachEntryInUtf8)
{
    TempDir dir;
    const std::string path = dir / "update.txt";
    CLog log;
    log.Log("before create");
    // Logging before CreateLog neither creates the file nor holds the entry back for later, as the
    // empty read after CreateLog shows.
    EXPECT_FALSE(TestFiles::Exists(path));
    log.CreateLog(wxString::FromUTF8(path.c_str()), false);
    EXPECT_EQ("", TestFiles::Read(path));
    log.Log("UPDATER LOG FILE");
    log.Log("");
    log.Log(wxString::FromUTF8("Gr\xC3\xBC\xC3\x9F"
                               "e \xE2\x82\xAC"));
    // The separator comes before each entry, not after it, so the file starts with CRLF and has no
    // trailing one, and the empty entry shows up as two CRLFs in a row.
    EXPECT_EQ("\r\nUPDATER LOG FILE\r\n\r\nGr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC",
              TestFiles::Read(path));
    log.CloseLog();
    // After CloseLog the entry is dropped, and a second CloseLog leaves the file as it was.
    log.Log("after close");
    log.CloseLog();
    EXPECT_EQ("\r\nUPDATER LOG FILE\r\n\r\nGr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC",
              TestFiles::Read(path));
}

TEST(LogTest, ANewLogTruncatesThePreviousRun)
{
    TempDir dir;
    const std::string path = dir / "update.txt";
    TestFiles::Write(path, "an old run that was much longer than the new one");
    CLog log;
    log.CreateLog(wxString::FromUTF8(path.c_str()), false);
    log.Log("new");
    EXPECT_EQ("\r\nnew", TestFiles::Read(path));
}

TEST(LogTest, AMissingDirectoryLosesEntriesQuietly)
{
    TempDir dir;
    CLog log;
    log.CreateLog(wxString::FromUTF8((dir / "missing/update.txt").c_str()), false);
    log.Log("lost");
    EXPECT_EQ("", TestFiles::Tree(dir.Path()));
}

TEST(LogTest, EntriesFromSeveralThreadsStayWhole)
{
    TempDir dir;
    const std::string path = dir / "update.txt";
    CLog log;
    log.CreateLog(wxString::FromUTF8(path.c_str()), false);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back(
            [&log, t]()
            {
                for (int i = 0; i < 200; ++i)
                    log.Log(wxString::Format("thread %d entry %d", t, i));
            });
    for (std::thread& writer : writers)
        writer.join();
    const std::string text = TestFiles::Read(path);
    size_t entries = 0;
    // Each CRLF starts exactly one entry, so counting them counts entries; if two writes
    // interleaved, some CRLF would not be followed by "thread ".
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
    {
        ++entries;
        EXPECT_EQ(0u, text.compare(at + 2, 7, "thread ")) << "entry split at " << at;
    }
    // 4 threads times 200 entries gives 800 separators.
    EXPECT_EQ(800u, entries);
}
