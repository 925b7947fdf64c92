// Fifty updaters started at once: a scenario that strains the machine rather than one
// program's threads, kept in a binary of its own so that ThreadSanitizer's runs leave it out.
#include "Sandbox.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <memory>

// Fifty updaters share one IPC port and one update address. The test expects exactly 49 of them to
// end silently with a failure status while one keeps the lock, and exactly one connection to the
// host, whose first recorded message is the action.
TEST(CrowdTest, FiftyUpdatersAtOnceRunExactlyOneCheck)
{
    // The download stalls, so the one that gets the lock keeps it while the rest start.
    Sandbox box;
    // The stalled body keeps the updater that holds the lock downloading, so it cannot end before
    // the others have tried to start.
    box.SetUpdateUrl(box.ServerUrl("/fault/stall-body"));
    TempDir received;
    LocalServer host;
    ASSERT_TRUE(
        host.StartAndReadPort({VASKOR_HOST_BIN, "--port", "0", "--record", received.Path()}));
    const ChildProcess::Environment port = {{"VASKOR_IPC_PORT", std::to_string(host.Port())}};
    std::vector<std::unique_ptr<ChildProcess>> updaters;
    for (int i = 0; i < 50; ++i)
    {
        updaters.emplace_back(new ChildProcess());
        ASSERT_TRUE(box.StartUpdater(*updaters.back(), {}, port));
    }

    std::vector<bool> ended(updaters.size(), false);
    size_t endedCount = 0;
    int silentFailures = 0;
    std::string noisy;
    Wait::Until(
        [&]()
        {
            for (size_t i = 0; i < updaters.size(); ++i)
            {
                int status = 0;
                // A zero timeout makes the wait a poll, and ended[i] keeps a finished process from
                // being counted twice.
                if (ended[i] || !updaters[i]->Wait(status, std::chrono::milliseconds(0)))
                    continue;
                ended[i] = true;
                ++endedCount;
                const std::string out = updaters[i]->ReadAll(std::chrono::milliseconds(100));
                const std::string err = updaters[i]->Stderr();
                // A silent failure is a nonzero status with empty stdout and stderr. Any other
                // ending is kept in noisy, so the failure message can show it.
                if (status != 0 && out.empty() && err.empty())
                    ++silentFailures;
                else
                    noisy += "status " + std::to_string(status) + " out [" + out + "] err [" + err +
                             "]\n";
            }
            // The goal is 49 ends, not 50, because the lock holder stalls and never ends on its
            // own. The predicate is polled every 20 ms for up to 120 s.
            return endedCount >= updaters.size() - 1;
        },
        std::chrono::seconds(120), std::chrono::milliseconds(20));
    EXPECT_EQ(49u, endedCount);
    EXPECT_EQ(49, silentFailures) << noisy;
    ASSERT_TRUE(Wait::ForFile(received / "message-1.bin", std::chrono::seconds(30)));
    // Every updater gets signal 9, including those already ended. The host is then expected to
    // exit within 30 s.
    for (auto& updater : updaters)
        updater->Kill(9);
    int hostStatus = -1;
    ASSERT_TRUE(host.Process().Wait(hostStatus, std::chrono::seconds(30)));
    const std::string output = host.Process().ReadAll(std::chrono::seconds(1));
    int connections = 0;
    // The loop counts lines that are exactly "connected". For "connected\nx\n" it first compares
    // [0,9), matching, then [10,11), then stops at the size. On a last line with no newline, npos
    // minus at runs past the end, and compare stops at the string's end.
    for (size_t at = 0; at < output.size();)
    {
        const size_t end = output.find('\n', at);
        connections += output.compare(at, end - at, "connected") == 0;
        at = end == std::string::npos ? output.size() : end + 1;
    }
    EXPECT_EQ(1, connections) << output;
    EXPECT_EQ(Expected::ACTION, TestFiles::Read(received / "message-1.bin"));
}
