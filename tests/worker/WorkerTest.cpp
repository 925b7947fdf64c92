/*
 * Implements the WorkerTest fixture. SetUp points the updater's singletons at a fresh temporary
 * home, clears the shared update information, sets the installed version to 2.0.1 and starts a
 * loopback server offering 2.1.0. Point hands the update URL and probe address to the worker
 * through environment variables, which TearDown removes. Run builds, runs and joins one
 * CCheckVersion thread and returns what it posted, which Expect and ExpectEvents then compare in
 * order.
 */
#include "WorkerTest.h"

#include "CLog.h"
#include "CSettings.h"
#include "CUpdateDirectory.h"
#include "CUpdateInfo.h"

#include "Expected.h"
#include "UpdateInfoFile.h"

#include <cstdlib>

void WorkerTest::SetUp()
{
    TestFiles::MakeDirs(m_dir / "home/Library/Application Support/Vaskor2");
    CUpdateDirectory* directory = CUpdateDirectory::Get();
    directory->Init(W(m_dir / "Vaskor.app/Contents/MacOS/updater"), W(m_dir / "home"));
    ASSERT_TRUE(directory->CreateUpdateDirectory());
    m_temp = std::string(directory->GetUpdaterTempDirectory().utf8_str());
    CLog::Get()->CreateLog(W(m_temp + "update.txt"), false);
    CUpdateInfo* info = CUpdateInfo::Get();
    // CUpdateInfo is a singleton that outlives each test, so every field a worker fills is cleared
    // here.
    info->m_version.clear();
    info->m_introduction.clear();
    info->m_downloadUri.clear();
    info->m_sha256.clear();
    info->m_forceVersions.clear();
    CSettings::Get()->SetAppVersion("2.0.1");
    ASSERT_TRUE(m_server.StartUpdateServer(m_dir / "www"));
    Serve(UpdateFile("2.1.0"));
    Point(m_server.Url(Expected::UPDATE_PATH));
    // Drops any events already recorded, so the first Run returns only its own.
    RecordingApp::Get().Take();
}

void WorkerTest::TearDown()
{
    CLog::Get()->CloseLog();
    ::unsetenv("VASKOR_UPDATE_URL");
    ::unsetenv("VASKOR_PROBE_HOST");
    ::unsetenv("VASKOR_CA_FILE");
}

std::string WorkerTest::UpdateFile(const std::string& offered, const std::string& forced,
                                   const std::string& sha256)
{
    return UpdateInfoFile::Text(offered, "Notes", "http://127.0.0.1/p.zip", forced, sha256);
}

std::string WorkerTest::Served() const
{
    return m_dir / ("www" + std::string(Expected::UPDATE_PATH));
}

void WorkerTest::Serve(const std::string& content)
{
    TestFiles::Write(Served(), content);
}

void WorkerTest::Point(const std::string& url, unsigned short probePort)
{
    ::setenv("VASKOR_UPDATE_URL", url.c_str(), 1);
    const std::string probe =
        "127.0.0.1:" + std::to_string(probePort != 0 ? probePort : m_server.Port());
    ::setenv("VASKOR_PROBE_HOST", probe.c_str(), 1);
}

std::vector<RecordingApp::Posted> WorkerTest::Run(const CProxy* proxy, long stallSeconds)
{
    CCheckVersion* worker = new CCheckVersion(false);
    worker->m_proxy = proxy;
    worker->m_keys = m_keys;
    if (stallSeconds > 0)
        worker->m_stallSeconds = stallSeconds;
    EXPECT_EQ(wxTHREAD_NO_ERROR, worker->Create());
    worker->Run();
    // Wait blocks until the worker's thread ends, so all its events are recorded before Take
    // collects them.
    worker->Wait();
    delete worker;
    return RecordingApp::Get().Take();
}

std::vector<RecordingApp::Posted> WorkerTest::Expect(unsigned int lastPercent, wxEventType type,
                                                     unsigned int code, unsigned long long value)
{
    std::vector<RecordingApp::Posted> events;
    // Progress steps sit at 5, 35 and 70 percent. For a lastPercent of 35, the list is 5, then 35,
    // then the outcome.
    for (unsigned int percent : {5u, 35u, 70u})
    {
        if (percent <= lastPercent)
            events.push_back({EVT_UPDATE_FILEPROGRESS, percent, ANY});
    }
    events.push_back({type, code, value});
    return events;
}

void WorkerTest::ExpectEvents(const std::vector<RecordingApp::Posted>& expected,
                              const std::vector<RecordingApp::Posted>& actual)
{
    // Count and order must match exactly. An expected value of ANY accepts any nonzero value, so
    // progress values only have to be present.
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(expected[i].type, actual[i].type) << i;
        EXPECT_EQ(expected[i].code, actual[i].code) << i;
        if (expected[i].value == ANY)
            EXPECT_NE(0u, actual[i].value) << i;
        else
            EXPECT_EQ(expected[i].value, actual[i].value) << i;
    }
}
