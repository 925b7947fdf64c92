#include "Sandbox.h"
#include "Wait.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <ace/ACE.h>

#include <sys/sem.h>
#include <thread>
#include <unistd.h>

namespace
{
// Starts an updater whose check stalls at the download, so that it holds the lock.
void StartStalledUpdater(Sandbox& box, LocalServer& host, ChildProcess& updater, TempDir& dir)
{
    ASSERT_TRUE(host.StartAndReadPort({VASKOR_HOST_BIN, "--port", "0", "--record", dir.Path()}));
    box.SetUpdateUrl(box.ServerUrl("/fault/stall-body"));
    ASSERT_TRUE(box.StartUpdater(updater, {}, {{"VASKOR_IPC_PORT", std::to_string(host.Port())}}));
    // Busy once the host has the first message: the download then stalls.
    ASSERT_TRUE(Wait::ForFile(dir / "message-1.bin", std::chrono::seconds(5)));
}

// The updater ends with a failure status, with errors on standard error, nothing on
// standard output, and no folder made.
void ExpectAFailedStartThatCreatedNothing(Sandbox& box, ChildProcess& updater,
                                          const std::string& errors)
{
    int status = 0;
    ASSERT_TRUE(updater.Wait(status, std::chrono::seconds(10)));
    EXPECT_NE(0, status);
    EXPECT_EQ(errors, updater.Stderr());
    EXPECT_EQ("", updater.ReadAll(std::chrono::seconds(1)));
    EXPECT_FALSE(TestFiles::Exists(box.Home() + "/Library"));
}

// Runs a command under the tests' X server and returns what it printed, or "" when it
// failed.
std::string OnDisplay(const std::vector<std::string>& argv)
{
    ChildProcess command;
    if (!command.Start(argv, {{"DISPLAY", XvfbDisplay::Name()}}))
        return "";
    const std::string output = command.ReadAll(std::chrono::seconds(10));
    int status = -1;
    return command.Wait(status, std::chrono::seconds(10)) && status == 0 ? output : "";
}

// The id of the first visible window of the class, waiting for it up to ten seconds.
std::string WaitForWindow(const std::string& windowClass)
{
    std::string found;
    Wait::Until(
        [&]()
        {
            found = OnDisplay({"xdotool", "search", "--onlyvisible", "--class", windowClass});
            return !found.empty();
        },
        std::chrono::seconds(10), std::chrono::milliseconds(100));
    return found.substr(0, found.find('\n'));
}
} // namespace

TEST(StartupTest, UnderADisplayTheFailureIsAMessageBoxTheUpdaterWaitsFor)
{
    Sandbox box(false);
    ASSERT_TRUE(box.Use(Screen::Xvfb));
    ChildProcess updater;
    ASSERT_TRUE(box.StartUpdater(updater, {}));
    // The toolkit's message box has no title of its own; it carries the program's class.
    const std::string window = WaitForWindow("^Updater$");
    ASSERT_NE("", window) << updater.Stderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(updater.Running());

    TestFiles::MakeDirs(VASKOR_ARTEFACTS);
    const std::string shot = std::string(VASKOR_ARTEFACTS) + "/create-folder-failed.png";
    OnDisplay({"import", "-window", "root", shot});
    EXPECT_TRUE(TestFiles::Exists(shot));

    OnDisplay({"xdotool", "windowfocus", "--sync", window});
    OnDisplay({"xdotool", "key", "--clearmodifiers", "Return"});
    ExpectAFailedStartThatCreatedNothing(box, updater, "");
}

TEST(StartupTest, AMissingVaskor2FolderFailsWithItsMessageAndCreatesNothing)
{
    Sandbox box(false);
    ChildProcess updater;
    ASSERT_TRUE(box.StartUpdater(updater, {}));
    ExpectAFailedStartThatCreatedNothing(box, updater, "Create Folder failed.\n");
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
    box.SetUpdateUrl(box.ServerUrl(Expected::UPDATE_PATH));
    const Sandbox::Run run = box.CheckWithHost({});
    EXPECT_EQ(0, run.status) << run.host;
    EXPECT_EQ(2u, run.messages.size());
}

// Regression: the lock was made for its maker's user alone. The system keeps it after its
// holder is killed, and every other user's updater then printed "Permission denied" and left
// silently.
TEST(StartupTest, AnotherUsersUpdaterRunsAfterAKilledHolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "starting a second user's updater needs root";
    // The lock is a semaphore set that the system keeps; one left by an earlier run keeps the
    // mode it was made with, so this run starts without it.
    const int lock = ::semget(static_cast<key_t>(ACE::crc32("Vaskor_Updater")), 0, 0);
    if (lock != -1)
    {
        ASSERT_EQ(0, ::semctl(lock, 0, IPC_RMID));
    }
    Sandbox box;
    LocalServer host;
    ChildProcess first;
    TempDir received;
    StartStalledUpdater(box, host, first, received);
    first.Kill(9);
    int status = 0;
    ASSERT_TRUE(first.Wait(status, std::chrono::seconds(10)));

    box.SetUpdateUrl(box.ServerUrl(Expected::UPDATE_PATH));
    ASSERT_TRUE(box.RunAs("nobody"));
    const Sandbox::Run run = box.CheckWithHost({});
    EXPECT_EQ(0, run.status) << run.host << run.err;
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
