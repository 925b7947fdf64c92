#include "Sandbox.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Starts an updater whose check stalls at the download, so that it holds the lock.
void StartStalledUpdater(Sandbox& box, LocalServer& host, ChildProcess& updater, TempDir& dir)
{
    ASSERT_TRUE(host.StartAndReadPort({VASKOR_HOST_BIN, "--port", "0", "--record", dir.Path()}));
    box.SetUpdateUrl(box.ServerUrl("/fault/stall-body"));
    ASSERT_TRUE(box.StartUpdater(updater, {}, {{"VASKOR_IPC_PORT", std::to_string(host.Port())}}));
    // Busy once the host has the first message: the download then stalls.
    for (int i = 0; i < 100 && !TestFiles::Exists(dir / "message-1.bin"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(TestFiles::Exists(dir / "message-1.bin"));
}
} // namespace

TEST(StartupTest, AMissingVaskor2FolderFailsWithItsMessageAndCreatesNothing)
{
    Sandbox box(false);
    ChildProcess updater;
    ASSERT_TRUE(box.StartUpdater(updater, {}));
    int status = 0;
    ASSERT_TRUE(updater.Wait(status, std::chrono::seconds(10)));
    EXPECT_NE(0, status);
    EXPECT_EQ("Create Folder failed.\n", updater.Stderr());
    EXPECT_EQ("", updater.ReadAll(std::chrono::seconds(1)));
    EXPECT_FALSE(TestFiles::Exists(box.Home() + "/Library"));
}

// Also a regression for the host stand-in, which took a timed-out accept for an error.
TEST(StartupTest, ASecondUpdaterLeavesAtOnceAndAKilledHolderFreesTheLock)
{
    Sandbox box;
    LocalServer host;
    ChildProcess first;
    TempDir received;
    StartStalledUpdater(box, host, first, received);

    LocalServer secondHost;
    ASSERT_TRUE(secondHost.StartAndReadPort({VASKOR_HOST_BIN, "--port", "0", "--timeout", "5"}));
    ChildProcess second;
    ASSERT_TRUE(
        box.StartUpdater(second, {}, {{"VASKOR_IPC_PORT", std::to_string(secondHost.Port())}}));
    int status = 0;
    ASSERT_TRUE(second.Wait(status, std::chrono::seconds(5)));
    EXPECT_NE(0, status);
    EXPECT_EQ("", second.Stderr());
    EXPECT_EQ("", second.ReadAll(std::chrono::seconds(1)));
    EXPECT_TRUE(first.Running());
    int hostStatus = 0;
    ASSERT_TRUE(secondHost.Process().Wait(hostStatus, std::chrono::seconds(10)));
    const std::string hostOutput = secondHost.Process().ReadAll(std::chrono::seconds(1));
    EXPECT_NE(std::string::npos, hostOutput.find("no connection"))
        << hostOutput << secondHost.Process().Stderr();

    first.Kill(9);
    ASSERT_TRUE(first.Wait(status, std::chrono::seconds(10)));
    box.SetUpdateUrl(box.ServerUrl(Sandbox::UPDATE_PATH));
    const Sandbox::Run run = box.CheckWithHost({});
    EXPECT_EQ(0, run.status) << run.host;
    EXPECT_EQ(2u, run.messages.size());
}

TEST(StartupTest, AStallingServerKeepsTheFirstUpdaterUndisturbed)
{
    Sandbox box;
    LocalServer host;
    ChildProcess first;
    TempDir received;
    StartStalledUpdater(box, host, first, received);
    ChildProcess second;
    ASSERT_TRUE(box.StartUpdater(second, {"Install", "/nonexistent.zip"}));
    int status = 0;
    ASSERT_TRUE(second.Wait(status, std::chrono::seconds(5)));
    EXPECT_TRUE(first.Running());
    EXPECT_FALSE(TestFiles::Exists(received / "message-2.bin"));
}
