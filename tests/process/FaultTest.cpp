#include "Sandbox.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace
{
const std::string ACTION = Expected::ACTION;

// A host stand-in started on its own, and an updater pointed at it.
struct HostAndUpdater
{
    TempDir received;
    LocalServer host;
    ChildProcess updater;

    // The host must run and report its port before the updater starts, because the port reaches
    // the updater only through VASKOR_IPC_PORT. The && skips the updater if the host fails.
    bool Start(Sandbox& box, const std::vector<std::string>& hostOptions = {})
    {
        std::vector<std::string> argv = {VASKOR_HOST_BIN, "--port", "0", "--record",
                                         received.Path()};
        argv.insert(argv.end(), hostOptions.begin(), hostOptions.end());
        return host.StartAndReadPort(argv) &&
               box.StartUpdater(updater, {}, {{"VASKOR_IPC_PORT", std::to_string(host.Port())}});
    }

    int Finish()
    {
        int status = -1;
        EXPECT_TRUE(updater.Wait(status, std::chrono::seconds(60)));
        return status;
    }
};

// A check that must still end normally after a fault: exit 0, the log holds the error line.
void ExpectCleanEnd(Sandbox& box, int status, const std::string& errorLine)
{
    EXPECT_EQ(0, status);
    const std::string log = box.Log();
    // std::min keeps substr in range. For a 5-byte log and a 20-byte line, it takes substr(0), so
    // the whole log is compared and the check fails instead of throwing.
    EXPECT_EQ(errorLine, log.substr(log.size() - std::min(log.size(), errorLine.size())));
}
} // namespace

TEST(FaultTest, TheHostKilledInTheMiddleOfACheck)
{
    Sandbox box(true, 2);
    box.SetUpdateUrl(box.ServerUrl("/fault/stall-body"));
    HostAndUpdater run;
    ASSERT_TRUE(run.Start(box));
    // The first recorded message shows the check is under way. The stalled body keeps it in the
    // download when the host dies.
    ASSERT_TRUE(Wait::ForFile(run.received / "message-1.bin", std::chrono::seconds(20)));
    run.host.Process().Kill(9);
    ExpectCleanEnd(box, run.Finish(), "\r\nERROR: server error");
}

TEST(FaultTest, AHostThatNeverCompletesTheHandshake)
{
    Sandbox box;
    HostAndUpdater run;
    ASSERT_TRUE(run.Start(box, {"--no-handshake"}));
    // With no handshake the updater must fail quietly. It prints nothing and leaves only temp/,
    // with no settings file or log.
    EXPECT_NE(0, run.Finish());
    EXPECT_EQ("", run.updater.ReadAll(std::chrono::seconds(1)));
    EXPECT_EQ("temp/\n", TestFiles::Tree(box.UpdateDir()));
}

TEST(FaultTest, ServerFaultsAreReportedAsServerErrors)
{
    for (const char* path :
         {"/fault/stall-body", "/fault/stall-headers", "/fault/close-mid-body", "/fault/endless"})
    {
        Sandbox box(true, 2);
        box.SetUpdateUrl(box.ServerUrl(path));
        const Sandbox::Run run = box.CheckWithHost({});
        EXPECT_EQ(0, run.status) << path;
        EXPECT_EQ((std::vector<std::string>{ACTION, "Error: ServerError ###"}), run.messages)
            << path;
    }
}

TEST(FaultTest, AProxyThatDropsTheTunnelOrIsNotThere)
{
    LocalServer dropper;
    ASSERT_TRUE(dropper.StartAndReadPort({"python3", VASKOR_UPDATE_SERVER, "--drop"}));
    const struct
    {
        unsigned short port;
        const char* message;
    } cases[] = {
        {dropper.Port(), "Error: ServerError ###"},
        {LocalServer::FreePort(), "Error: NoConnection ###"},
    };
    for (const auto& c : cases)
    {
        Sandbox box;
        // The proxy text is passed as the updater's only argument. A proxy that accepts and drops
        // gives ServerError, and a free port gives NoConnection.
        const Sandbox::Run run = box.CheckWithHost(
            {"ProxyHost=127.0.0.1,Port=" + std::to_string(c.port) + ",Type=HTTP"});
        EXPECT_EQ(0, run.status);
        EXPECT_EQ((std::vector<std::string>{ACTION, c.message}), run.messages);
    }
}

TEST(FaultTest, NoWayToWriteTheLogOrTheDownload)
{
    Sandbox box;
    // Folders where the two files belong: neither can be opened for writing, even by root.
    TestFiles::MakeDirs(box.UpdateDir() + "temp/update.txt");
    TestFiles::MakeDirs(box.UpdateDir() + "temp/CheckUpdate.xml");
    const Sandbox::Run run = box.CheckWithHost({});
    EXPECT_EQ(0, run.status);
    // Even with both paths blocked, the run reports ServerError and still exits 0.
    EXPECT_EQ((std::vector<std::string>{ACTION, "Error: ServerError ###"}), run.messages);
    EXPECT_EQ("update init", run.out);
}

TEST(FaultTest, AnUpdaterKilledAtAnyMomentOfACheckLeavesNothingBroken)
{
    // The kill lands at spread-out moments of a check. Each round uses a fresh sandbox.
    for (int delay : {0, 15, 30, 50, 80, 120, 200})
    {
        Sandbox box;
        HostAndUpdater run;
        ASSERT_TRUE(run.Start(box));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        run.updater.Kill(9);
        int status = 0;
        ASSERT_TRUE(run.updater.Wait(status, std::chrono::seconds(10)));
        // The host of the killed run is stopped, and the next check starts its own through
        // CheckWithHost.
        run.host.Process().Kill(9);
        // The settings file is the bundle's copy or absent, never half of it.
        if (TestFiles::Exists(box.UserSettings()))
        {
            EXPECT_EQ(TestFiles::Read(box.BundleSettings()), TestFiles::Read(box.UserSettings()))
                << delay;
        }
        // The next check must run to the end with two messages. This shows that a killed updater
        // leaves no lock or state that blocks it.
        const Sandbox::Run next = box.CheckWithHost({});
        EXPECT_EQ(0, next.status) << "after a kill at " << delay << " ms: " << next.host;
        EXPECT_EQ(2u, next.messages.size()) << delay;
        EXPECT_EQ("settings.xml\ntemp/\ntemp/update.txt\n", TestFiles::Tree(box.UpdateDir()));
    }
}

TEST(FaultTest, AnUpdaterKilledDuringAnInstallLeavesTheNextInstallWorking)
{
    Sandbox box;
    const std::string stage = box.Root() + "/stage";
    TestFiles::Write(stage + "/setup.sh", "#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran.txt\"\n");
    // There are forty files of 512 KiB each, so an install lasts long enough to be killed
    // part-way. File i holds 'a' + i % 26, so file25 is all 'z', which the test checks.
    for (int i = 0; i < 40; ++i)
        TestFiles::Write(stage + "/data/file" + std::to_string(i) + ".bin",
                         std::string(512 * 1024, static_cast<char>('a' + i % 26)));
    const std::string target = box.Root() + "/downloads";
    TestFiles::MakeDirs(target);
    ChildProcess zip;
    ASSERT_TRUE(
        zip.Start({"zip", "-q", "-r", target + "/update.zip", "setup.sh", "data"}, {}, stage));
    int status = -1;
    ASSERT_TRUE(zip.Wait(status, std::chrono::seconds(60)));
    ASSERT_EQ(0, status);

    for (int delay : {5, 20, 40})
    {
        ChildProcess updater;
        ASSERT_TRUE(box.StartUpdater(updater, {"Install", target + "/update.zip"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        updater.Kill(9);
        ASSERT_TRUE(updater.Wait(status, std::chrono::seconds(10)));
        // A ran.txt left by the killed run is removed first, so only the next install's script can
        // create it.
        TestFiles::RemoveAll(target + "/ran.txt");
        ChildProcess next;
        ASSERT_TRUE(box.StartUpdater(next, {"Install", target + "/update.zip"}));
        ASSERT_TRUE(next.Wait(status, std::chrono::seconds(60)));
        EXPECT_TRUE(Wait::ForFile(target + "/ran.txt", std::chrono::seconds(10))) << delay;
        EXPECT_EQ(std::string(512 * 1024, 'z'), TestFiles::Read(target + "/data/file25.bin"));
    }
}
