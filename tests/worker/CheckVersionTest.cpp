/*
 * Runs the real check worker, through the WorkerTest fixture, against a loopback update server. It
 * checks the progress and outcome events the worker posts, its log, its local copy of the update
 * file and the update information it leaves behind. Each test first adjusts the setup through
 * Serve, Point or a CProxy, then calls Run once per case and compares events against Expect.
 * Expect lists the progress steps up to a percentage and then the outcome, so probe, transfer and
 * parse failures are told apart by stopping at 5, 35 or 70 percent. Parameterised tables cover the
 * connection probe and the forced-version list.
 */
#include "CCheckVersion.h"
#include "CConnectionTest.h"
#include "CHostMessage.h"
#include "CLog.h"
#include "CProxy.h"
#include "CSettings.h"
#include "CTaskEvent.h"
#include "CUpdateDirectory.h"
#include "CUpdateInfo.h"

#include "Expected.h"
#include "LocalServer.h"
#include "ProxyServer.h"
#include "RecordingApp.h"
#include "TestFiles.h"
#include "WorkerTest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

namespace
{
// The worker against the plain update server, with no publisher keys.
class CheckVersionTest : public WorkerTest
{
};

// The exact log contents after a successful transfer and after a failed one.
const char* const DOWNLOADED = Expected::LOG_DOWNLOADED;
const char* const DOWNLOAD_FAILED = Expected::LOG_DOWNLOAD_FAILED;
} // namespace

TEST_F(CheckVersionTest, ANewerVersionCompletesTheTaskAsANormalUpdate)
{
    // With the fixture's defaults, 2.1.0 is offered over an installed 2.0.1. All three progress
    // steps are posted, the task completes with value 0 and no local copy remains. The offer's
    // version and notes land in CUpdateInfo.
    ExpectEvents(Expect(70, EVT_TASK_COMPLETE, TASK_CHECKVERSION, 0), Run());
    EXPECT_EQ(std::string(DOWNLOADED) + "\r\nCheck Version Complete!", Log());
    EXPECT_FALSE(TestFiles::Exists(LocalCopy()));
    EXPECT_EQ("2.1.0", CUpdateInfo::Get()->m_version);
    EXPECT_EQ("Notes", CUpdateInfo::Get()->m_introduction);
}

TEST_F(CheckVersionTest, AForcedVersionCompletesAsForcedEvenWhenNotNewer)
{
    // 2.0.1 is not newer than the installed 2.0.1, but it lies in the inclusive range 2.0.0 to
    // 2.0.3. Completion therefore carries value 1, and the log stops after the download line.
    Serve(UpdateFile("2.0.1", "2.0.0-2.0.3"));
    ExpectEvents(Expect(70, EVT_TASK_COMPLETE, TASK_CHECKVERSION, 1), Run());
    EXPECT_EQ(DOWNLOADED, Log());
}

TEST_F(CheckVersionTest, NoNewerVersion)
{
    // The offers are equal to, older than, or empty against the installed 2.0.1. The log is
    // created again in each round so that Log() holds only that round's lines.
    const char* offered[] = {"2.0.1", "2.0.0", ""};
    for (const char* version : offered)
    {
        Serve(UpdateFile(version));
        CLog::Get()->CreateLog(W(m_temp + "update.txt"), false);
        ExpectEvents(Expect(70, EVT_TASK_ERROR, ERROR_NONEWVERSION, 0), Run());
        EXPECT_EQ(DOWNLOADED, Log()) << version;
        EXPECT_FALSE(TestFiles::Exists(LocalCopy())) << version;
    }
    // Both empty: nothing is newer than nothing.
    CSettings::Get()->SetAppVersion("");
    ExpectEvents(Expect(70, EVT_TASK_ERROR, ERROR_NONEWVERSION, 0), Run());
}

TEST_F(CheckVersionTest, NoConnectionPostsOneProgressEventAndLogsNothing)
{
    // The probe goes to a port where nothing listens. The run stops after the first progress step
    // with no connection, before any log line is written.
    Point(m_server.Url(Expected::UPDATE_PATH), LocalServer::FreePort());
    ExpectEvents(Expect(5, EVT_TASK_ERROR, ERROR_NOCONNECTION, 0), Run());
    EXPECT_EQ("", Log());
}

TEST_F(CheckVersionTest, ServerAnswersThatAreNotTheFile)
{
    const struct
    {
        const char* path;
        unsigned int error;
        bool kept;
    } cases[] = {
        // An HTTP error status still counts as a transfer; its page fails to parse and stays.
        {"/fault/404", ERROR_FILECORRUPT, true},
        {"/fault/empty", ERROR_FILECORRUPT, true},
        {"/fault/redirect", ERROR_FILECORRUPT, true},
        {"/fault/close-mid-body", ERROR_SERVERERROR, true},
        {"/fault/endless", ERROR_SERVERERROR, true},
    };
    // Each case points the transfer at a server path that answers with an error page, nothing, a
    // redirect, a cut-off body or a body without end. The probe still reaches the live server
    // because no probe port is given.
    for (const auto& c : cases)
    {
        Point(m_server.Url(c.path));
        CLog::Get()->CreateLog(W(m_temp + "update.txt"), false);
        // A parse failure gets as far as 70 percent, while a broken transfer stops at 35.
        const unsigned int last = c.error == ERROR_FILECORRUPT ? 70 : 35;
        ExpectEvents(Expect(last, EVT_TASK_ERROR, c.error, 0), Run());
        EXPECT_EQ(c.kept, TestFiles::Exists(LocalCopy())) << c.path;
        const std::string expectedEnd = c.error == ERROR_SERVERERROR
                                            ? "\r\ndownload CheckUpdate.xml failed!"
                                            : "\r\nanaly CheckUpdate.xml failed!";
        const std::string log = Log();
        // Only the end of the log is compared, since earlier lines differ by case. std::min keeps
        // substr in range when the log is shorter than the expected ending.
        EXPECT_EQ(expectedEnd, log.substr(log.size() - std::min(log.size(), expectedEnd.size())))
            << c.path;
    }
    // One more run on the 404 path shows that the kept copy is the server's error page itself.
    Point(m_server.Url("/fault/404"));
    Run();
    EXPECT_NE(std::string::npos, TestFiles::Read(LocalCopy()).find("404 Not Found"));
}

TEST_F(CheckVersionTest, AStalledTransferIsAbandonedAsAServerError)
{
    for (const char* path : {"/fault/stall-headers", "/fault/stall-body"})
    {
        Point(m_server.Url(path));
        CLog::Get()->CreateLog(W(m_temp + "update.txt"), false);
        // A stall limit of two seconds, passed through Run, keeps the wait short for a server that
        // stops sending its headers or its body.
        ExpectEvents(Expect(35, EVT_TASK_ERROR, ERROR_SERVERERROR, 0), Run(nullptr, 2));
        EXPECT_EQ(DOWNLOAD_FAILED, Log()) << path;
    }
}

TEST_F(CheckVersionTest, OnlyHttpAndHttpsInLowerCaseAreFetched)
{
    const std::string port = std::to_string(m_server.Port());
    // Upper-case or mixed-case schemes, other schemes, a missing scheme and an over-long address
    // must all fail at 35 percent. None of them may send a request, which the server's log of GET
    // lines confirms at the end.
    const std::string urls[] = {
        "HTTP://127.0.0.1:" + port + Expected::UPDATE_PATH,
        "HTTPS://127.0.0.1:" + port + Expected::UPDATE_PATH,
        "Https://127.0.0.1:" + port + Expected::UPDATE_PATH,
        "ftp://127.0.0.1:" + port + Expected::UPDATE_PATH,
        "127.0.0.1:" + port + Expected::UPDATE_PATH,
        "no scheme at all",
        // Longer than the 1023 bytes the narrow address may take.
        m_server.Url(Expected::UPDATE_PATH) + "?" + std::string(1100, 'a'),
    };
    for (const std::string& url : urls)
    {
        Point(url);
        CLog::Get()->CreateLog(W(m_temp + "update.txt"), false);
        ExpectEvents(Expect(35, EVT_TASK_ERROR, ERROR_SERVERERROR, 0), Run());
        EXPECT_EQ(DOWNLOAD_FAILED, Log()) << url;
    }
    EXPECT_EQ(std::string::npos, m_server.Process().Stderr().find("GET")) << "a request was made";
}

TEST_F(CheckVersionTest, AnUnwritableTemporaryDirectoryIsAServerError)
{
    // A directory created at the local copy's path keeps the worker from writing the file there.
    TestFiles::MakeDirs(LocalCopy());
    ExpectEvents(Expect(35, EVT_TASK_ERROR, ERROR_SERVERERROR, 0), Run());
}

// Regression: the last buffered bytes are written when the file is closed, and a full disk
// at that moment counted as a good download.
TEST_F(CheckVersionTest, ADiskThatFillsUpAtTheLastWriteIsAServerError)
{
    // Every write to /dev/full reports no space. Data still buffered at close must therefore fail
    // the download rather than count as good.
    ASSERT_EQ(0, ::symlink("/dev/full", LocalCopy().c_str()));
    ExpectEvents(Expect(35, EVT_TASK_ERROR, ERROR_SERVERERROR, 0), Run());
    EXPECT_EQ(DOWNLOAD_FAILED, Log());
}

TEST_F(CheckVersionTest, DownloadsThroughEachKindOfProxy)
{
    const std::string target = "127.0.0.1:" + std::to_string(m_server.Port());
    const struct
    {
        ProxyServer::Kind kind;
        const char* user;
        const char* password;
    } cases[] = {
        {ProxyServer::TINYPROXY, "", ""},
        {ProxyServer::TINYPROXY, "ann", "s3cret-pw"},
        {ProxyServer::MICROSOCKS, "bob", "s0cks-pw"},
        {ProxyServer::DANTE, "", ""},
    };
    for (const auto& c : cases)
    {
        TempDir dir;
        ProxyServer proxy;
        const char* const name = ProxyServer::Type(c.kind);
        // Each proxy runs from its own temporary directory, with credentials when the case gives
        // them.
        ASSERT_TRUE(proxy.Start(c.kind, dir.Path(), c.user, c.password)) << name;
        // The direct probe would fail: with a proxy, the proxy itself is probed.
        Point(m_server.Url(Expected::UPDATE_PATH), LocalServer::FreePort());
        // The settings text takes the type name the proxy helper reports. It adds authentication
        // fields only when a user is given.
        wxString text = wxString::Format("ProxyHost=127.0.0.1,Port=%u,Type=%s", proxy.Port(), name);
        if (*c.user != '\0')
            text += wxString::Format(",Authentication=true,UserName=%s,Password=%s", c.user,
                                     c.password);
        CProxy settings;
        settings.Set(text);
        CLog::Get()->CreateLog(W(m_temp + "update.txt"), false);
        ExpectEvents(Expect(70, EVT_TASK_COMPLETE, TASK_CHECKVERSION, 0), Run(&settings));
        EXPECT_NE(std::string::npos, proxy.Log().find(std::to_string(m_server.Port())))
            << name << " did not carry the transfer:\n"
            << proxy.Log();
        // Whenever a password is used, it must not appear in the worker's log.
        if (*c.password != '\0')
        {
            EXPECT_EQ(std::string::npos, Log().find(c.password));
        }
    }
}

TEST_F(CheckVersionTest, WrongProxyCredentialsAreAServerError)
{
    // The proxies expect ann and right, but the worker offers x and wrong. The proxy is reachable,
    // so the run passes the probe and fails at the transfer.
    for (ProxyServer::Kind kind : {ProxyServer::TINYPROXY, ProxyServer::MICROSOCKS})
    {
        TempDir dir;
        ProxyServer proxy;
        ASSERT_TRUE(proxy.Start(kind, dir.Path(), "ann", "right"));
        CProxy settings;
        wxString text = wxString::Format(
            "ProxyHost=127.0.0.1,Port=%u,Type=%s,Authentication=true,UserName=x,Password=wrong",
            proxy.Port(), ProxyServer::Type(kind));
        settings.Set(text);
        ExpectEvents(Expect(35, EVT_TASK_ERROR, ERROR_SERVERERROR, 0), Run(&settings));
    }
}

TEST_F(CheckVersionTest, AProxyThatIsNotListeningIsNoConnection)
{
    // Nothing listens on the proxy's port, and with a proxy it is the proxy that is probed. The
    // run therefore ends at the first step with no connection.
    CProxy settings;
    wxString text =
        wxString::Format("ProxyHost=127.0.0.1,Port=%u,Type=HTTP", LocalServer::FreePort());
    settings.Set(text);
    ExpectEvents(Expect(5, EVT_TASK_ERROR, ERROR_NOCONNECTION, 0), Run(&settings));
}

// Regression: a proxy text without a port probed port 0, and one without a host probed no
// host, so both failed at once with no connection although the transfer could go through.
TEST_F(CheckVersionTest, AProxyTextWithoutHostOrPortIsProbedWhereTheTransferGoes)
{
    wxString typeOnly = "Type=HTTP";
    CProxy noHost;
    noHost.Set(typeOnly);
    // With no host in the proxy text, the probe goes where the transfer goes, which is the live
    // server, and the run completes.
    Point(m_server.Url(Expected::UPDATE_PATH));
    ExpectEvents(Expect(70, EVT_TASK_COMPLETE, TASK_CHECKVERSION, 0), Run(&noHost));

    // Without a port, the proxy is reached on libcurl's default proxy port.
    TempDir dir;
    ProxyServer proxy;
    // The proxy must listen on the default port probed when the text names none. If another
    // process holds that port, the rest of the test is skipped.
    if (!proxy.StartMicrosocks(dir.Path(), "", "", CConnectionTest::DEFAULT_PROXY_PORT))
        GTEST_SKIP() << "port " << CConnectionTest::DEFAULT_PROXY_PORT << " is taken";
    // The direct probe target is made dead, so success shows that the probe reached the proxy on
    // the default port.
    Point(m_server.Url(Expected::UPDATE_PATH), LocalServer::FreePort());
    wxString noPortText = "ProxyHost=127.0.0.1,Type=SOCKET5";
    CProxy noPort;
    noPort.Set(noPortText);
    ExpectEvents(Expect(70, EVT_TASK_COMPLETE, TASK_CHECKVERSION, 0), Run(&noPort));
}

TEST(ConnectionTest, ProbesListeningClosedAndUnresolvedEndpoints)
{
    LocalServer server;
    TempDir root;
    ASSERT_TRUE(server.StartUpdateServer(root.Path()));
    // Both the numeric address and localhost must reach the listening server, while a free port
    // with nothing on it must not.
    EXPECT_TRUE(CConnectionTest::TestConnection("127.0.0.1", server.Port()));
    EXPECT_TRUE(CConnectionTest::TestConnection("localhost", server.Port()));
    EXPECT_FALSE(CConnectionTest::TestConnection("127.0.0.1", LocalServer::FreePort()));
    // Must fail, never fall back to this machine where something does listen.
    EXPECT_FALSE(CConnectionTest::TestConnection("no-such-host.invalid", server.Port()));
    // An empty host fails just as an unresolvable one does.
    EXPECT_FALSE(CConnectionTest::TestConnection("", server.Port()));
}

namespace
{
// One IsForced case: the forced-list entries, the installed version, and whether that version
// counts as forced.
struct ForcedCase
{
    std::vector<const char*> list;
    const char* installed;
    bool forced;
};

void PrintTo(const ForcedCase& c, std::ostream* os)
{
    *os << c.installed << " in [";
    for (const char* entry : c.list)
        *os << entry << ' ';
    *os << ']';
}

// Entries are single versions or low-high ranges with both ends included. An empty low end is
// open, and a suffix on the high end still reads as that end, so "2.0-beta" covers 2.0. A reversed
// range matches nothing, an empty list forces nothing, and an empty entry matches an empty
// installed version.
const ForcedCase FORCED_CASES[] = {
    {{"2.0.0-2.0.3"}, "2.0.1", true},
    {{"2.0.0-2.0.3"}, "2.0.0", true},
    {{"2.0.0-2.0.3"}, "2.0.3", true},
    {{"2.0.0-2.0.3"}, "2.0.4", false},
    {{"2.0.0-2.0.3"}, "1.9.9", false},
    {{"1.0", "2.0.1"}, "2.0.1", true},
    {{"1.0"}, "2.0.1", false},
    {{"-2.0"}, "1.5", true},
    {{"-2.0"}, "2.0.1", false},
    {{"1.0-2.0-beta"}, "1.5", true},
    {{"1.0-2.0-beta"}, "2.0", true},
    {{"2.0-1.0"}, "1.5", false},
    {{}, "2.0.1", false},
    {{""}, "", true},
};

class ForcedListTest : public testing::TestWithParam<ForcedCase>
{
};
} // namespace

TEST_P(ForcedListTest, MatchesSingleVersionsAndInclusiveRanges)
{
    const ForcedCase& c = GetParam();
    wxArrayString list;
    for (const char* entry : c.list)
        list.Add(entry);
    // The worker is built only to call IsForced; its thread is never created.
    CCheckVersion worker(false);
    EXPECT_EQ(c.forced, worker.IsForced(list, c.installed));
}

INSTANTIATE_TEST_SUITE_P(Table, ForcedListTest, testing::ValuesIn(FORCED_CASES));
