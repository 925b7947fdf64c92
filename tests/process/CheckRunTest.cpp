#include "Sandbox.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
const std::string HEADER = "\r\nUPDATER LOG FILE\r\n================\r\n\r\n" +
                           std::string(53, '*') + "\r\nstarting task: TASK_CHECKVERSION";
const std::string DOWNLOADED = "\r\nnow downloading CheckUpdate.xml!\r\ndownload CheckUpdate.xml "
                               "successed!\r\nStart parsing CheckUpdate.xml\r\nCheckUpdate.xml "
                               "succesfully parsed\r\nanaly CheckUpdate.xml successed!";
const std::string ACTION = "Action: CheckVersion ###";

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

class CheckOutcomeTest : public testing::TestWithParam<Outcome>
{
};
} // namespace

// Under ThreadSanitizer this is also the regression for the worker waking a main loop that
// the toolkit was still creating (the worker starts before the loop runs).
TEST_P(CheckOutcomeTest, HostMessagesLogAndExit)
{
    const Outcome& c = GetParam();
    Sandbox box;
    box.Serve(Sandbox::UpdateInfo(c.offered, c.forced));
    const Sandbox::Run run = box.CheckWithHost({});
    EXPECT_EQ(0, run.status) << run.host << run.err;
    EXPECT_EQ(c.messages, run.messages);
    EXPECT_EQ(c.log, box.Log());
    EXPECT_EQ("update init", run.out);
    EXPECT_EQ("settings.xml\ntemp/\ntemp/update.txt\n", TestFiles::Tree(box.UpdateDir()));
    EXPECT_EQ(TestFiles::Read(box.BundleSettings()), TestFiles::Read(box.UserSettings()));
}

INSTANTIATE_TEST_SUITE_P(Outcomes, CheckOutcomeTest, testing::ValuesIn(OUTCOMES));

TEST(CheckRunTest, FailedChecksReportTheirErrors)
{
    const struct
    {
        const char* name;
        std::string message;
        std::string logTail;
        bool localCopyLeft;
    } cases[] = {
        {"no connection", "Error: NoConnection ###", "\r\nERROR: no connection", false},
        {"server error", "Error: ServerError ###",
         "\r\nnow downloading CheckUpdate.xml!\r\ndownload CheckUpdate.xml failed!\r\nERROR: "
         "server error",
         true},
        {"corrupt", "Error: FileCorrupt ###",
         "\r\nStart parsing CheckUpdate.xml\r\nUPDATEFILE PARSE ERROR: updateinfo node not found"
         "\r\nCheckUpdate.xml NOT succesfully parsed\r\nanaly CheckUpdate.xml failed!\r\nERROR: "
         "file corrupt",
         true},
    };
    for (const auto& c : cases)
    {
        Sandbox box;
        const std::string name = c.name;
        if (name == "no connection")
            box.SetProbe("127.0.0.1:" + std::to_string(LocalServer::FreePort()));
        else if (name == "server error")
            box.SetUpdateUrl("http://127.0.0.1:" + std::to_string(LocalServer::FreePort()) +
                             Sandbox::UPDATE_PATH);
        else
            box.SetUpdateUrl(box.ServerUrl("/fault/404"));
        const Sandbox::Run run = box.CheckWithHost({});
        EXPECT_EQ(0, run.status) << name << run.host;
        EXPECT_EQ((std::vector<std::string>{ACTION, c.message}), run.messages) << name;
        const std::string log = box.Log();
        EXPECT_EQ(0u, log.find(HEADER)) << name;
        EXPECT_EQ(c.logTail, log.substr(log.size() - std::min(log.size(), c.logTail.size())))
            << name;
        EXPECT_EQ(c.localCopyLeft, TestFiles::Exists(box.UpdateDir() + "temp/CheckUpdate.xml"))
            << name;
        EXPECT_EQ("update init", run.out) << name;
    }
}

TEST(CheckRunTest, WithoutAHostTheUpdaterEndsSilentlyBeforeSettingsAndLog)
{
    Sandbox box;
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

TEST(CheckRunTest, AHostThatClosesAfterTheFirstMessageDoesNotStopTheCheck)
{
    Sandbox box;
    const Sandbox::Run run = box.CheckWithHost({}, {"--close-after", "1"});
    EXPECT_EQ(0, run.status) << run.host;
    EXPECT_EQ(std::vector<std::string>{ACTION}, run.messages);
    EXPECT_EQ(HEADER + DOWNLOADED +
                  "\r\nCheck Version Complete!\r\ntask complete: TASK_CHECKVERSION",
              box.Log());
}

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
    const struct
    {
        const char* name;
        const char* user; // nullptr: no per-user copy; "broken": unreadable
        bool replaced;
    } cases[] = {
        {"missing", nullptr, true}, {"older", "2.0.0.9", true},     {"equal", "2.0.1", false},
        {"newer", "2.0.2", false},  {"unreadable", "broken", true},
    };
    for (const auto& c : cases)
    {
        Sandbox box;
        TestFiles::MakeDirs(box.UpdateDir());
        std::string before;
        if (c.user != nullptr)
        {
            before = std::string(c.user) == "broken"
                         ? "<update-settings><application>"
                         : Sandbox::Settings(c.user) + "<!-- user's own -->\n";
            TestFiles::Write(box.UserSettings(), before);
        }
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
