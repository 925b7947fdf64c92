/*
 * Runs the check worker with trusted publisher keys, so each update file must come with a detached
 * signature. The signature's trusted comment carries a serial, an expiry and the file name. The
 * fixture generates three signing keys per test, copies the public halves of two into a key
 * directory and loads that directory as the worker's trusted keys. Tests serve signed files, run
 * the worker and inspect the trust store in the update directory, which records the highest serial
 * seen and the accepted offer. They also check that the signature travels over the file's
 * connection and that HTTPS is verified against the authority file named in the environment.
 */
#include "CHostMessage.h"
#include "CLog.h"
#include "CProxy.h"
#include "CTaskEvent.h"
#include "CTrustStore.h"
#include "CTrustedKeys.h"
#include "CUpdateDirectory.h"
#include "CUpdateInfo.h"

#include "Expected.h"
#include "ProxyServer.h"
#include "SigningKey.h"
#include "TestAuthority.h"
#include "WorkerTest.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <sstream>

namespace
{
// A package hash with the length of a hex SHA-256 digest. It is written into served files and then
// looked for in the trust store.
const std::string HASH(64, 'a');

// Publisher keys made at test time: two that the bundle trusts, one that it does not.
class SignedCheckTest : public WorkerTest
{
protected:
    void SetUp() override
    {
        WorkerTest::SetUp();
        // secrets holds all three key pairs, but keys holds only the public halves of first and
        // second, so stranger can sign without being trusted.
        const std::string secrets = m_dir / "secrets";
        const std::string bundleKeys = m_dir / "keys";
        TestFiles::MakeDirs(secrets);
        TestFiles::MakeDirs(bundleKeys);
        ASSERT_TRUE(m_first.Generate(secrets, "first"));
        ASSERT_TRUE(m_second.Generate(secrets, "second"));
        ASSERT_TRUE(m_stranger.Generate(secrets, "stranger"));
        TestFiles::Write(bundleKeys + "/first.pub", TestFiles::Read(m_first.PublicKeyFile()));
        TestFiles::Write(bundleKeys + "/second.pub", TestFiles::Read(m_second.PublicKeyFile()));
        ASSERT_TRUE(m_trusted.Load(W(bundleKeys)));
        // Run hands m_keys to each worker, so from here on every run checks signatures.
        m_keys = &m_trusted;
    }

    // A trusted comment with a serial and an expiry seconds from now.
    static std::string Comment(unsigned long long serial, long long expiresIn = 86400)
    {
        // The expiry is seconds since the epoch. With expiresIn 86400 it falls a day after now,
        // and with -60 a minute before, which makes it already expired.
        return "serial:" + std::to_string(serial) + " expires:" +
               std::to_string(static_cast<long long>(std::time(nullptr)) + expiresIn) +
               " file:CheckUpdate.xml";
    }

    // Serves content with a signature by key.
    void ServeSigned(const std::string& content, const SigningKey& key, const std::string& comment,
                     bool legacy = false)
    {
        Serve(content);
        // The signature is written beside the served file, so the server offers it at the file's
        // path plus ".minisig".
        ASSERT_TRUE(key.Sign(Served(), Signature(), comment, legacy));
    }

    std::string Signature() const { return Served() + ".minisig"; }
    std::string Store() const
    {
        return std::string(CUpdateDirectory::Get()->GetUpdateDirectory().utf8_str()) + "trust.xml";
    }
    CTrustStore LoadedStore() const
    {
        CTrustStore store(W(Store()));
        EXPECT_TRUE(store.Load());
        return store;
    }

    SigningKey m_first;
    SigningKey m_second;
    SigningKey m_stranger;
    CTrustedKeys m_trusted;
};

std::string Tail(const std::string& text, size_t size)
{
    // Returns the last size characters, or the whole text when it is shorter.
    return text.substr(text.size() - std::min(text.size(), size));
}

// The client port of each request a server logged, in order.
std::vector<std::string> ClientPorts(LocalServer& server)
{
    std::vector<std::string> ports;
    std::istringstream log(server.Process().Stderr());
    for (std::string line; std::getline(log, line);)
    {
        std::istringstream words(line);
        std::string who, port, number, method;
        // The fourth word of a request line is the quoted method. For a GET, the third word is
        // taken as the client port.
        if (words >> who >> port >> number >> method && method == "\"GET")
            ports.push_back(number);
    }
    return ports;
}
} // namespace

TEST_F(SignedCheckTest, AFileSignedByATrustedKeyIsTakenAndItsOfferRecorded)
{
    const struct
    {
        const char* name;
        const SigningKey& key;
        bool legacy;
    } cases[] = {
        {"prehashed, first key", m_first, false},
        {"second key", m_second, false},
        {"legacy format", m_first, true},
    };
    for (const auto& c : cases)
    {
        // Removing the store gives each case a fresh start, so serial 5 never counts as a replay
        // of the previous case.
        TestFiles::RemoveAll(Store());
        CLog::Get()->CreateLog(W(m_temp + "update.txt"), false);
        ServeSigned(UpdateFile("2.1.0", "", HASH), c.key, Comment(5), c.legacy);
        ExpectEvents(Expect(70, EVT_TASK_COMPLETE, TASK_CHECKVERSION, 0), Run());
        // The log is the one of an unsigned check.
        EXPECT_EQ(std::string(Expected::LOG_DOWNLOADED) + "\r\nCheck Version Complete!", Log())
            << c.name;
        const std::string store = TestFiles::Read(Store());
        EXPECT_NE(std::string::npos, store.find("<serial>5</serial>")) << c.name << store;
        EXPECT_NE(std::string::npos, store.find("<sha256>" + HASH + "</sha256>")) << c.name;
        EXPECT_NE(std::string::npos, store.find("<version>2.1.0</version>")) << c.name;
        // Afterwards the update directory holds only the temp directory with its log and the trust
        // store. Neither the downloaded copy nor its signature stays.
        EXPECT_EQ("temp/\ntemp/update.txt\ntrust.xml\n",
                  TestFiles::Tree(m_dir / "home/Library/Application Support/Vaskor2/update"))
            << c.name;
    }
}

// The signature is fetched over the connection that brought the file, over HTTP and HTTPS.
TEST_F(SignedCheckTest, TheSignatureComesOverTheFilesConnection)
{
    TempDir pki;
    TestAuthority authority(pki.Path());
    ASSERT_TRUE(authority.Create());
    ASSERT_TRUE(authority.Issue("loopback", "IP:127.0.0.1"));
    LocalServer secure;
    ASSERT_TRUE(secure.StartHttpsUpdateServer(m_dir / "www", authority.Certificate("loopback"),
                                              authority.Key("loopback")));
    ::setenv("VASKOR_CA_FILE", authority.CaFile().c_str(), 1);
    ServeSigned(UpdateFile("2.1.0", "", HASH), m_first, Comment(5));
    for (LocalServer* server : {&m_server, &secure})
    {
        Point(server->Url(Expected::UPDATE_PATH));
        ExpectEvents(Expect(70, EVT_TASK_COMPLETE, TASK_CHECKVERSION, 0), Run());
        const std::vector<std::string> ports = ClientPorts(*server);
        // Exactly two GETs, for the file and its signature, must come from the same client port,
        // which means one connection carried both.
        ASSERT_EQ(2u, ports.size()) << server->Process().Stderr();
        EXPECT_EQ(ports[0], ports[1]) << server->Process().Stderr();
    }
}

TEST_F(SignedCheckTest, ASerialMayRepeatButNeverGoBack)
{
    const std::string file = UpdateFile("2.0.1", "", HASH);
    // A repeated serial 5, and then a rise to 9, are both recorded even though 2.0.1 offers
    // nothing newer.
    for (unsigned long long serial : {5ULL, 5ULL, 9ULL})
    {
        ServeSigned(file, m_first, Comment(serial));
        ExpectEvents(Expect(70, EVT_TASK_ERROR, ERROR_NONEWVERSION, 0), Run());
        EXPECT_EQ(serial, LoadedStore().GetSerial());
    }
    // No update was offered, so nothing may be installed.
    EXPECT_EQ(std::string::npos, TestFiles::Read(Store()).find("<offer>"));
    // Serial 8 is below the recorded 9, so the file is refused as corrupt and the store keeps 9.
    ServeSigned(file, m_first, Comment(8));
    ExpectEvents(Expect(70, EVT_TASK_ERROR, ERROR_FILECORRUPT, 0), Run());
    EXPECT_EQ(9u, LoadedStore().GetSerial());
}

TEST_F(SignedCheckTest, RefusedFilesAreNotTakenAndChangeNothing)
{
    const std::string file = UpdateFile("2.1.0", "", HASH);
    // The same file with another version. It is served after the original has been signed, so the
    // signature no longer matches.
    std::string changed = file;
    changed.replace(changed.find("2.1.0"), 5, "2.1.9");
    // Edits the served signature in place, replacing the first occurrence of from with to.
    const auto rewriteSignature = [&](const std::string& from, const std::string& to)
    {
        std::string signature = TestFiles::Read(Signature());
        signature.replace(signature.find(from), from.size(), to);
        TestFiles::Write(Signature(), signature);
    };
    const struct
    {
        const char* reason;
        std::function<void()> serve;
    } cases[] = {
        {"bad signature",
         [&]()
         {
             ServeSigned(file, m_first, Comment(5));
             Serve(changed);
         }},
        {"unknown key", [&]() { ServeSigned(file, m_stranger, Comment(5)); }},
        {"malformed signature",
         [&]()
         {
             Serve(file);
             TestFiles::Write(Signature(), "untrusted comment: x\nnot a signature\n");
         }},
        {"malformed signature",
         [&]()
         {
             // A signature file with a 5000-character untrusted comment must be refused as
             // malformed.
             ServeSigned(file, m_first, Comment(5));
             rewriteSignature("untrusted comment: ",
                              "untrusted comment: " + std::string(5000, 'x'));
         }},
        {"bad trusted comment",
         [&]()
         {
             ServeSigned(file, m_first, Comment(5));
             // Changing the trusted comment after signing breaks the signature that covers it.
             rewriteSignature("serial:5", "serial:6");
         }},
        {"expired", [&]() { ServeSigned(file, m_first, Comment(5, -60)); }},
        {"no serial or expiry", [&]() { ServeSigned(file, m_first, "file:CheckUpdate.xml"); }},
        {"replayed serial",
         [&]()
         {
             CTrustStore store(W(Store()));
             // The store already holds serial 7, so a signature with serial 6 is a replay.
             ASSERT_TRUE(store.RaiseSerial(7));
             ServeSigned(file, m_first, Comment(6));
         }},
        {"no signature",
         [&]()
         {
             Serve(file);
             TestFiles::RemoveAll(Signature());
         }},
        {"no package hash", [&]() { ServeSigned(UpdateFile("2.1.0"), m_first, Comment(5)); }},
    };
    for (const auto& c : cases)
    {
        TestFiles::RemoveAll(Store());
        // Clearing the version lets the checks below see whether the refused file was parsed into
        // CUpdateInfo.
        CUpdateInfo::Get()->m_version.clear();
        CLog::Get()->CreateLog(W(m_temp + "update.txt"), false);
        c.serve();
        // The store is read after serving because the replayed-serial case writes it. The check is
        // then that the run itself changes nothing.
        const std::string before = TestFiles::Read(Store());
        ExpectEvents(Expect(70, EVT_TASK_ERROR, ERROR_FILECORRUPT, 0), Run());
        // Each refusal logs its reason on one line, followed by the parse failure line.
        const std::string expected = "\r\nCheckUpdate.xml rejected: " + std::string(c.reason) +
                                     "\r\nanaly CheckUpdate.xml failed!";
        const std::string log = Log();
        EXPECT_EQ(expected, Tail(log, expected.size())) << c.reason << log;
        EXPECT_EQ(before, TestFiles::Read(Store())) << c.reason;
        // Refused before it is read, but for the hash that only reading can find missing.
        if (std::string(c.reason) != "no package hash")
        {
            EXPECT_EQ(std::string::npos, log.find("Start parsing")) << c.reason;
            EXPECT_EQ("", CUpdateInfo::Get()->m_version) << c.reason;
        }
    }
}

TEST_F(SignedCheckTest, HttpsIsVerifiedAgainstTheGivenAuthorities)
{
    TempDir pki;
    TestAuthority authority(pki / "good");
    TestAuthority stranger(pki / "stranger");
    TestFiles::MakeDirs(pki / "good");
    TestFiles::MakeDirs(pki / "stranger");
    ASSERT_TRUE(authority.Create());
    ASSERT_TRUE(stranger.Create());
    ASSERT_TRUE(authority.Issue("loopback", "IP:127.0.0.1"));
    ASSERT_TRUE(authority.Issue("elsewhere", "DNS:update.elsewhere.example"));
    ServeSigned(UpdateFile("2.1.0", "", HASH), m_first, Comment(5));

    LocalServer right;
    LocalServer wrongName;
    ASSERT_TRUE(right.StartHttpsUpdateServer(m_dir / "www", authority.Certificate("loopback"),
                                             authority.Key("loopback")));
    ASSERT_TRUE(wrongName.StartHttpsUpdateServer(m_dir / "www", authority.Certificate("elsewhere"),
                                                 authority.Key("elsewhere")));
    TempDir proxyDir;
    ProxyServer proxy;
    ASSERT_TRUE(proxy.Start(ProxyServer::TINYPROXY, proxyDir.Path()));
    wxString proxyText = wxString::Format("ProxyHost=127.0.0.1,Port=%u,Type=HTTP", proxy.Port());
    CProxy throughProxy;
    throughProxy.Set(proxyText);

    const struct
    {
        const char* name;
        const LocalServer& server;
        const TestAuthority& trusted;
        const CProxy* proxy;
        bool taken;
    } cases[] = {
        {"trusted authority", right, authority, nullptr, true},
        {"through an HTTP proxy", right, authority, &throughProxy, true},
        {"another authority", right, stranger, nullptr, false},
        {"another host name", wrongName, authority, nullptr, false},
    };
    for (const auto& c : cases)
    {
        TestFiles::RemoveAll(Store());
        CLog::Get()->CreateLog(W(m_temp + "update.txt"), false);
        ::setenv("VASKOR_CA_FILE", c.trusted.CaFile().c_str(), 1);
        // In the proxy case the probe goes to the proxy's port. Otherwise 0 sends it to the
        // fixture's plain server, which is listening.
        Point(c.server.Url(Expected::UPDATE_PATH), c.proxy != nullptr ? proxy.Port() : 0);
        // Events and log are both captured first, so either branch checks the same run.
        const auto events = Run(c.proxy);
        const std::string log = Log();
        if (c.taken)
        {
            ExpectEvents(Expect(70, EVT_TASK_COMPLETE, TASK_CHECKVERSION, 0), events);
            continue;
        }
        ExpectEvents(Expect(35, EVT_TASK_ERROR, ERROR_SERVERERROR, 0), events);
        // The failed download, then libcurl's reason on a line of its own.
        const std::string failed = Expected::LOG_DOWNLOAD_FAILED;
        ASSERT_EQ(0u, log.find(failed)) << c.name << log;
        const std::string reason = log.substr(failed.size());
        EXPECT_EQ(0u, reason.find("\r\n")) << c.name << log;
        EXPECT_GT(reason.size(), 10u) << c.name << log;
        // Searching from offset 2 skips the line break that opens the reason, so any later break
        // would mean more than one line.
        EXPECT_EQ(std::string::npos, reason.find("\r\n", 2)) << c.name << log;
    }
    // The HTTPS transfer through the proxy must have gone as a CONNECT tunnel.
    EXPECT_NE(std::string::npos, proxy.Log().find("CONNECT")) << proxy.Log();
}
