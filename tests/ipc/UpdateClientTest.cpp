#include "CUpdateClient.h"

#include "ChildProcess.h"
#include "Expected.h"
#include "LocalServer.h"
#include "TestFiles.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <thread>

namespace
{
// Threads of this process; a first thread is started and joined before counting, since
// a sanitizer's runtime may add a helper thread of its own when the first thread starts.
int ThreadCount()
{
    std::thread([]() {}).join();
    int count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    while (const dirent* entry = ::readdir(tasks))
        count += entry->d_name[0] != '.';
    ::closedir(tasks);
    return count;
}

// The updater's client against the host stand-in, a real second process on a port the OS
// chose, over ACE's real shared-memory stream.
class UpdateClientTest : public testing::Test
{
protected:
    // The host keeps its shared-memory pool files in m_pools.
    void StartHost(std::vector<std::string> options = {})
    {
        std::vector<std::string> argv = {VASKOR_HOST_BIN, "--port",    "0", "--record",
                                         m_dir.Path(),    "--timeout", "30"};
        argv.insert(argv.end(), options.begin(), options.end());
        ASSERT_TRUE(m_host.StartAndReadPort(argv, {{"TMPDIR", m_pools.Path()}}));
    }

    // Waits for the host to end and returns everything it printed.
    std::string HostOutput()
    {
        int status = -1;
        EXPECT_TRUE(m_host.Process().Wait(status, std::chrono::seconds(20)));
        EXPECT_EQ(0, status);
        return m_host.Process().ReadAll(std::chrono::seconds(5));
    }

    // The end of the connection reaches the client's event loop shortly after the host ends.
    static bool SendsStopWorking(CUpdateClient& client)
    {
        return Wait::Until([&]() { return !client.Send("Request: Update ###"); },
                           std::chrono::seconds(2));
    }

    std::string Message(int number) const
    {
        return TestFiles::Read(m_dir / ("message-" + std::to_string(number) + ".bin"));
    }

    TempDir m_dir;
    TempDir m_pools;
    LocalServer m_host;
};
} // namespace

TEST_F(UpdateClientTest, EachSendArrivesAsOneMessageOfExactUtf8Bytes)
{
    StartHost();
    CUpdateClient client;
    ASSERT_TRUE(client.connect(m_host.Port()));
    EXPECT_TRUE(client.Send(Expected::ACTION));
    EXPECT_TRUE(
        client.Send(wxString::FromUTF8("Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC \xF0\x9F\x98\x80 ###")));
    wxString cut("before");
    cut += wxUniChar(0);
    cut += "after";
    EXPECT_TRUE(client.Send(cut));
    const std::string description(20 * 1024, 'd');
    EXPECT_TRUE(client.Send("Description:" + description + "###"));
    // A zero-byte message would end the connection at the host: it is never sent.
    EXPECT_FALSE(client.Send(""));
    EXPECT_FALSE(client.Send(wxString(wxUniChar(0))));
    EXPECT_TRUE(client.Send("last"));
    client.disconnect();
    client.disconnect();

    const std::string output = HostOutput();
    EXPECT_EQ(Expected::ACTION, Message(1));
    EXPECT_EQ("Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC \xF0\x9F\x98\x80 ###", Message(2));
    EXPECT_EQ("before", Message(3));
    EXPECT_EQ("Description:" + description + "###", Message(4));
    EXPECT_EQ("last", Message(5));
    EXPECT_FALSE(TestFiles::Exists(m_dir / "message-6.bin"));
    EXPECT_NE(std::string::npos, output.find("disconnected")) << output;
}

TEST_F(UpdateClientTest, DataFromTheHostIsReadAndIgnored)
{
    for (const char* size : {"10240", "10241"})
    {
        TempDir dir;
        LocalServer host;
        ASSERT_TRUE(host.StartAndReadPort(
            {VASKOR_HOST_BIN, "--port", "0", "--record", dir.Path(), "--send", size}));
        CUpdateClient client;
        ASSERT_TRUE(client.connect(host.Port()));
        std::string line;
        ASSERT_TRUE(host.Process().ReadLine(line, std::chrono::seconds(10)));
        EXPECT_EQ("connected", line);
        EXPECT_TRUE(client.Send("one"));
        EXPECT_TRUE(client.Send("two"));
        client.disconnect();
        int status = -1;
        EXPECT_TRUE(host.Process().Wait(status, std::chrono::seconds(20)));
        EXPECT_EQ(0, status);
        EXPECT_EQ("one", TestFiles::Read(dir / "message-1.bin")) << size;
        EXPECT_EQ("two", TestFiles::Read(dir / "message-2.bin")) << size;
    }
}

// The handshake is made by the client's own connector: it must speak to the stand-in and to
// ACE's acceptor left at its defaults (4 KiB pool, Nagle on).
TEST_F(UpdateClientTest, TheHandshakeSpeaksToTheStandInAndToAcesDefaults)
{
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--pool", "0", "--nagle"}})
    {
        TempDir dir;
        LocalServer host;
        std::vector<std::string> argv = {VASKOR_HOST_BIN, "--port", "0", "--record", dir.Path()};
        argv.insert(argv.end(), options.begin(), options.end());
        ASSERT_TRUE(host.StartAndReadPort(argv));
        CUpdateClient client;
        ASSERT_TRUE(client.connect(host.Port())) << options.size();
        EXPECT_TRUE(client.Send(Expected::ACTION));
        EXPECT_TRUE(client.Send("CheckUpdate: no ###"));
        client.disconnect();
        int status = -1;
        EXPECT_TRUE(host.Process().Wait(status, std::chrono::seconds(20)));
        EXPECT_EQ(0, status);
        EXPECT_EQ(Expected::ACTION, TestFiles::Read(dir / "message-1.bin")) << options.size();
        EXPECT_EQ("CheckUpdate: no ###", TestFiles::Read(dir / "message-2.bin")) << options.size();
    }
}

TEST_F(UpdateClientTest, SendFailsWithoutAConnection)
{
    CUpdateClient client;
    EXPECT_FALSE(client.Send("before connect"));
    client.disconnect();
    const int threads = ThreadCount();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.connect(LocalServer::FreePort()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(threads, ThreadCount());
    EXPECT_FALSE(client.Send("after a failed connect"));
    client.disconnect();
    client.disconnect();
}

// Regression: the connect hung without end; once bounded, the connector's send on the cut
// socket killed a process that did not ignore SIGPIPE.
TEST_F(UpdateClientTest, AListenerThatNeverCompletesTheHandshakeFailsInAboutThreeSeconds)
{
    StartHost({"--no-handshake"});
    CUpdateClient client;
    const int threads = ThreadCount();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.connect(m_host.Port()));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(6));
    EXPECT_EQ(threads, ThreadCount());
    EXPECT_FALSE(client.Send("nothing"));
    client.disconnect();
}

TEST_F(UpdateClientTest, AVanishedHostLeavesTheClientAbleToFinish)
{
    StartHost();
    CUpdateClient client;
    ASSERT_TRUE(client.connect(m_host.Port()));
    EXPECT_TRUE(client.Send(Expected::ACTION));
    std::string line;
    while (line.compare(0, 9, "message 1") != 0)
        ASSERT_TRUE(m_host.Process().ReadLine(line, std::chrono::seconds(10)));
    m_host.Process().Kill(9);
    int status = 0;
    ASSERT_TRUE(m_host.Process().Wait(status, std::chrono::seconds(10)));
    EXPECT_TRUE(SendsStopWorking(client));
    client.disconnect();
    client.disconnect();
}

TEST_F(UpdateClientTest, TheHostClosingTheChannelMakesLaterSendsFail)
{
    StartHost({"--close-after", "1"});
    CUpdateClient client;
    ASSERT_TRUE(client.connect(m_host.Port()));
    EXPECT_TRUE(client.Send(Expected::ACTION));
    HostOutput();
    EXPECT_TRUE(SendsStopWorking(client));
    client.disconnect();
}

// Regression: the failed send was reported as sent, and the host's pool file stayed in its
// temporary folder for good, since the broken stream is never closed.
TEST_F(UpdateClientTest, AHostWithTheDefaultPoolDoesNotBringTheClientDown)
{
    StartHost({"--pool", "0"});
    CUpdateClient client;
    ASSERT_TRUE(client.connect(m_host.Port()));
    EXPECT_TRUE(client.Send(Expected::ACTION));
    EXPECT_NE("", TestFiles::Tree(m_pools.Path()));
    // Too large for a 4 KiB pool: the send fails inside the stream, which is then dead.
    EXPECT_FALSE(client.Send("Description:" + std::string(20 * 1024, 'd') + "###"));
    EXPECT_FALSE(client.Send("after the failure"));
    client.disconnect();
    client.disconnect();
    const std::string output = HostOutput();
    EXPECT_NE(std::string::npos, output.find("disconnected")) << output;
    EXPECT_EQ(Expected::ACTION, Message(1));
    EXPECT_EQ("", TestFiles::Tree(m_pools.Path()));
}

// Regression: a handler whose first connect failed kept ACE's closing mark, so after a later
// connect it was deleted without leaving the reactor, which then read freed memory.
TEST_F(UpdateClientTest, AClientConnectsAfterAFailedAttempt)
{
    CUpdateClient client;
    EXPECT_FALSE(client.connect(LocalServer::FreePort()));
    StartHost();
    ASSERT_TRUE(client.connect(m_host.Port()));
    EXPECT_TRUE(client.Send("second attempt"));
    client.disconnect();
    HostOutput();
    EXPECT_EQ("second attempt", Message(1));
    EXPECT_EQ("", TestFiles::Tree(m_pools.Path()));
}

// A listener that answers the handshake with a pool file name the stream cannot take: the
// attempt fails at once instead of overrunning the name's buffer or reading past its end.
TEST_F(UpdateClientTest, AMalformedPoolFileNameFailsTheConnect)
{
    const char* const script = R"(
import socket, struct, sys
length, name = int(sys.argv[1]), sys.argv[2].encode()
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print("port", listener.getsockname()[1], flush=True)
peer, _ = listener.accept()
peer.sendall(struct.pack("=h", 0))
peer.recv(2)
peer.sendall(struct.pack("=h", length) + name)
peer.recv(1)
)";
    const struct
    {
        const char* length;
        std::string name;
    } cases[] = {
        {"8192", std::string(8192, 'n')},
        {"-2", "xx"},
        {"4", "abcd"},
    };
    for (const auto& c : cases)
    {
        LocalServer listener;
        ASSERT_TRUE(listener.StartAndReadPort({"python3", "-c", script, c.length, c.name}));
        CUpdateClient client;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(client.connect(listener.Port())) << c.length;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.length;
        client.disconnect();
    }
}
