#include "Sandbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>
#include <tuple>

namespace
{
const std::string HEADER = "\r\nUPDATER LOG FILE\r\n================\r\n\r\n" +
                           std::string(53, '*') + "\r\nstarting task: TASK_CHECKVERSION";
const std::string DOWNLOADED = Expected::LOG_DOWNLOADED;
const std::string ACTION = Expected::ACTION;

std::string Request(const std::string& version, const std::string& install)
{
    return "Request: Update ###NewVersion:" + version +
           "###Description:Faster transfers.\nNew sharing "
           "panel.###DownloadURI:http://127.0.0.1/Vaskor-" +
           version + ".zip###Install:" + install + "###";
}

struct Outcome
{
    const char* name;
    const char* offered;
    const char* forced;
    std::vector<std::string> messages;
    std::string log;
};

void PrintTo(const Outcome& c, std::ostream* os)
{
    *os << c.name;
}

// Every outcome of a check, as the host and the log see it.
const Outcome OUTCOMES[] = {
    {"newer",
     "2.1.0",
     "",
     {ACTION, Request("2.1.0", "normal")},
     HEADER + DOWNLOADED + "\r\nCheck Version Complete!\r\ntask complete: TASK_CHECKVERSION"},
    {"forced single",
     "2.0.1",
     "2.0.1",
     {ACTION, Request("2.0.1", "force")},
     HEADER + DOWNLOADED + "\r\ntask complete: TASK_CHECKVERSION"},
    {"forced range",
     "2.0.0",
     "2.0.0-2.0.3",
     {ACTION, Request("2.0.0", "force")},
     HEADER + DOWNLOADED + "\r\ntask complete: TASK_CHECKVERSION"},
    {"none",
     "2.0.1",
     "",
     {ACTION, "CheckUpdate: no ###"},
     HEADER + DOWNLOADED + "\r\nERROR: No new version is found"},
};

class CheckOutcomeTest : public testing::TestWithParam<std::tuple<Outcome, Screen>>
{
};

// The end-to-end runs that must end the same with and without a display.
class CheckRunOnScreenTest : public testing::TestWithParam<Screen>
{
protected:
    // A check whose updater ends within a few seconds and leaves the lock free: a normal
    // check right after it runs to its end.
    static void ExpectTheLockFreeAfter(Sandbox& box)
    {
        box.SetUpdateUrl(box.ServerUrl(Expected::UPDATE_PATH));
        const Sandbox::Run next = box.CheckWithHost({});
        EXPECT_EQ((std::vector<std::string>{ACTION, Request("2.1.0", "normal")}), next.messages)
            << next.host << next.err;
    }
};

// A run of the updater under the host stand-in that must end on its own within seconds.
Sandbox::Run CheckWithin(Sandbox& box, const std::vector<std::string>& hostOptions,
                         const ChildProcess::Environment& extra = {})
{
    const auto start = std::chrono::steady_clock::now();
    const Sandbox::Run run = box.CheckWithHost({}, hostOptions, extra);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << run.host;
    return run;
}

// Threads of the updater that cannot start: the environment of a run that preloads a
// library whose pthread_create fails for them.
ChildProcess::Environment FailingThreads(const char* which)
{
    return Sandbox::Preloading(VASKOR_FAILING_THREADS, {{"VASKOR_FAILING_THREADS", which}});
}
} // namespace

// Under ThreadSanitizer this is also the regression for the worker waking a main loop that
// the toolkit was still creating (the worker starts before the loop runs).
TEST_P(CheckOutcomeTest, HostMessagesLogAndExit)
{
    const Outcome& c = std::get<0>(GetParam());
    Sandbox box;
    ASSERT_TRUE(box.Use(std::get<1>(GetParam())));
    box.Serve(Sandbox::UpdateInfo(c.offered, c.forced));
    const Sandbox::Run run = CheckWithin(box, {});
    EXPECT_EQ(0, run.status) << run.host << run.err;
    EXPECT_EQ(c.messages, run.messages);
    EXPECT_EQ(c.log, box.Log());
    EXPECT_EQ("update init", run.out);
    EXPECT_EQ("settings.xml\ntemp/\ntemp/update.txt\n", TestFiles::Tree(box.UpdateDir()));
    EXPECT_EQ(TestFiles::Read(box.BundleSettings()), TestFiles::Read(box.UserSettings()));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, CheckOutcomeTest,
                         testing::Combine(testing::ValuesIn(OUTCOMES),
                                          testing::Values(Screen::Headless, Screen::Xvfb)));

TEST_P(CheckRunOnScreenTest, FailedChecksReportTheirErrors)
{
    const struct
    {
        const char* name;
        std::function<void(Sandbox&)> setUp;
        std::string message;
        std::string logTail;
        bool localCopyLeft;
    } cases[] = {
        {"no connection",
         [](Sandbox& box) { box.SetProbe("127.0.0.1:" + std::to_string(LocalServer::FreePort())); },
         "Error: NoConnection ###", "\r\nERROR: no connection", false},
        {"server error",
         [](Sandbox& box)
         {
             box.SetUpdateUrl("http://127.0.0.1:" + std::to_string(LocalServer::FreePort()) +
                              Expected::UPDATE_PATH);
         },
         "Error: ServerError ###",
         "\r\nnow downloading CheckUpdate.xml!\r\ndownload CheckUpdate.xml failed!\r\nERROR: "
         "server error",
         true},
        {"corrupt", [](Sandbox& box) { box.SetUpdateUrl(box.ServerUrl("/fault/404")); },
         "Error: FileCorrupt ###",
         "\r\nStart parsing CheckUpdate.xml\r\nUPDATEFILE PARSE ERROR: updateinfo node not found"
         "\r\nCheckUpdate.xml NOT succesfully parsed\r\nanaly CheckUpdate.xml failed!\r\nERROR: "
         "file corrupt",
         true},
    };
    for (const auto& c : cases)
    {
        Sandbox box;
        ASSERT_TRUE(box.Use(GetParam()));
        c.setUp(box);
        const Sandbox::Run run = CheckWithin(box, {});
        EXPECT_EQ(0, run.status) << c.name << run.host;
        EXPECT_EQ((std::vector<std::string>{ACTION, c.message}), run.messages) << c.name;
        const std::string log = box.Log();
        EXPECT_EQ(0u, log.find(HEADER)) << c.name;
        EXPECT_EQ(c.logTail, log.substr(log.size() - std::min(log.size(), c.logTail.size())))
            << c.name;
        EXPECT_EQ(c.localCopyLeft, TestFiles::Exists(box.UpdateDir() + "temp/CheckUpdate.xml"))
            << c.name;
        EXPECT_EQ("update init", run.out) << c.name;
    }
}

TEST_P(CheckRunOnScreenTest, WithoutAHostTheUpdaterEndsSilentlyBeforeSettingsAndLog)
{
    Sandbox box;
    ASSERT_TRUE(box.Use(GetParam()));
    ChildProcess updater;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(box.StartUpdater(updater, {},
                                 {{"VASKOR_IPC_PORT", std::to_string(LocalServer::FreePort())}}));
    int status = 0;
    ASSERT_TRUE(updater.Wait(status, std::chrono::seconds(10)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(0, status);
    EXPECT_EQ("", updater.ReadAll(std::chrono::seconds(1)));
    EXPECT_EQ("temp/\n", TestFiles::Tree(box.UpdateDir()));
}

TEST_P(CheckRunOnScreenTest, AHostThatClosesAfterTheFirstMessageDoesNotStopTheCheck)
{
    Sandbox box;
    ASSERT_TRUE(box.Use(GetParam()));
    const Sandbox::Run run = CheckWithin(box, {"--close-after", "1"});
    EXPECT_EQ(0, run.status) << run.host;
    EXPECT_EQ(std::vector<std::string>{ACTION}, run.messages);
    EXPECT_EQ(HEADER + DOWNLOADED +
                  "\r\nCheck Version Complete!\r\ntask complete: TASK_CHECKVERSION",
              box.Log());
    ExpectTheLockFreeAfter(box);
}

// Regression: a host that closed right after the handshake crashed the updater in ACE's
// reader (SIGSEGV, 12 runs of 12): the pool it mapped was a new file ACE made after the host
// had removed its own. Depending on when the host lets go, the connection now fails (the
// failure status, as without a host) or the check runs with nobody to tell. A host that lets
// go within microseconds of the handshake can still race ACE's own count of the pool's users
// and have the file cut from under the updater (SIGBUS, about one run in thirty); the run ends
// and the lock is free all the same.
TEST_P(CheckRunOnScreenTest, AHostThatClosesAtOnceEndsTheRun)
{
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        Sandbox box;
        ASSERT_TRUE(box.Use(GetParam()));
        const Sandbox::Run run = CheckWithin(box, {"--close-after", "0"});
        EXPECT_NE(128 + SIGSEGV, run.status) << run.host << run.err;
        EXPECT_TRUE(run.messages.empty());
        ExpectTheLockFreeAfter(box);
    }
}

// Regression: under a display the updater never ended when its worker could not start,
// and kept the lock, so no later updater on the machine ever checked again.
TEST_P(CheckRunOnScreenTest, AWorkerThatCannotStartIsReportedAndTheRunEnds)
{
    Sandbox box;
    ASSERT_TRUE(box.Use(GetParam()));
    const Sandbox::Run run = CheckWithin(box, {}, FailingThreads("worker"));
    EXPECT_EQ(0, run.status) << run.host << run.err;
    EXPECT_EQ((std::vector<std::string>{ACTION, "Error: Unknown ###"}), run.messages);
    EXPECT_EQ(HEADER + "\r\nCan't create thread!\r\nERROR: unknown error", box.Log());
    EXPECT_EQ("update init", run.out);
    ExpectTheLockFreeAfter(box);
}

// With no thread able to start at all (the IPC event loop, the worker, the toolkit's own),
// the updater still ends on its own and leaves the lock free.
TEST_P(CheckRunOnScreenTest, NoThreadAbleToStartStillEndsTheRun)
{
    Sandbox box;
    ASSERT_TRUE(box.Use(GetParam()));
    CheckWithin(box, {}, FailingThreads("all"));
    ExpectTheLockFreeAfter(box);
}

INSTANTIATE_TEST_SUITE_P(Screens, CheckRunOnScreenTest,
                         testing::Values(Screen::Headless, Screen::Xvfb), ScreenName);

TEST(CheckRunTest, AHostWithTheDefaultPoolAndALongDescriptionDoesNotCrashTheUpdater)
{
    Sandbox box;
    std::string info = Sandbox::UpdateInfo("2.1.0");
    info.replace(info.find("Faster"), 6, std::string(20 * 1024, 'F'));
    box.Serve(info);
    const Sandbox::Run run = box.CheckWithHost({}, {"--pool", "0"});
    EXPECT_EQ(0, run.status) << run.host << run.err;
    ASSERT_LE(1u, run.messages.size());
    EXPECT_EQ(ACTION, run.messages[0]);

    // With the stand-in's large pool the same request arrives whole.
    const Sandbox::Run whole = box.CheckWithHost({});
    ASSERT_EQ(2u, whole.messages.size());
    EXPECT_NE(std::string::npos, whole.messages[1].find(std::string(20 * 1024, 'F')));
}

TEST(CheckRunTest, SettingsReconciliation)
{
    const auto own = [](const std::string& version)
    { return Sandbox::Settings(version) + "<!-- user's own -->\n"; };
    const struct
    {
        const char* name;
        std::string before; // the per-user copy; empty: none
        bool replaced;
    } cases[] = {
        {"missing", "", true},
        {"older", own("2.0.0.9"), true},
        {"equal", own("2.0.1"), false},
        {"newer", own("2.0.2"), false},
        {"unreadable", "<update-settings><application>", true},
    };
    for (const auto& c : cases)
    {
        Sandbox box;
        TestFiles::MakeDirs(box.UpdateDir());
        const std::string& before = c.before;
        if (!before.empty())
            TestFiles::Write(box.UserSettings(), before);
        const long long modified = TestFiles::ModifiedNanos(box.UserSettings());
        const Sandbox::Run run = box.CheckWithHost({});
        EXPECT_EQ(0, run.status) << c.name;
        const std::string after = TestFiles::Read(box.UserSettings());
        if (c.replaced)
        {
            EXPECT_EQ(TestFiles::Read(box.BundleSettings()), after) << c.name;
        }
        else
        {
            EXPECT_EQ(before, after) << c.name;
            EXPECT_EQ(modified, TestFiles::ModifiedNanos(box.UserSettings())) << c.name;
        }
        // The offered 2.1.0 is newer than every installed version here.
        ASSERT_EQ(2u, run.messages.size()) << c.name;
    }
}

TEST(CheckRunTest, CommandLineForms)
{
    const unsigned short closed = LocalServer::FreePort();
    const std::string deadProxy =
        "ProxyHost=127.0.0.1,Port=" + std::to_string(closed) + ",Type=HTTP";
    const struct
    {
        std::vector<std::string> args;
        std::string second;
    } cases[] = {
        {{}, Request("2.1.0", "normal")},
        // The proxy text is used: its proxy is not listening.
        {{deadProxy}, "Error: NoConnection ###"},
        {{deadProxy, "ignored", "words"}, "Error: NoConnection ###"},
        // A word the parser takes for an option: check without proxy settings.
        {{"-x"}, Request("2.1.0", "normal")},
        {{"--" + deadProxy}, Request("2.1.0", "normal")},
        // Not the install command: handed over as (empty) proxy settings.
        {{"install", "/tmp/x.zip"}, Request("2.1.0", "normal")},
    };
    for (const auto& c : cases)
    {
        Sandbox box;
        const Sandbox::Run run = box.CheckWithHost(c.args);
        EXPECT_EQ(0, run.status) << run.host;
        EXPECT_EQ((std::vector<std::string>{ACTION, c.second}), run.messages)
            << (c.args.empty() ? "(no words)" : c.args[0]);
    }
}

// Under the leak checker this is also the regression for the start-up lock that was never
// released when start-up ended early.
TEST(CheckRunTest, InstallModeNeverContactsTheHostOrWritesTheLog)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"Install"}, {"Install", "/nonexistent/p.zip", "FORCE"}})
    {
        Sandbox box;
        const Sandbox::Run run = box.CheckWithHost(args);
        EXPECT_NE(std::string::npos, run.host.find("updater exited without connecting"))
            << run.host << run.err;
        EXPECT_TRUE(run.messages.empty());
        EXPECT_EQ("", run.out);
        EXPECT_EQ("temp/\n", TestFiles::Tree(box.UpdateDir()));
    }
}
