/*
 * Polling helpers: Until calls a condition at fixed intervals until it holds or a steady-clock
 * deadline passes, and ForFile uses it to wait for a path to exist.
 */
#include "Wait.h"

#include "TestFiles.h"

#include <thread>

bool Wait::Until(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                 std::chrono::milliseconds interval)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the deadline, so it is tried at least once even with a zero
    // limit, and once more after the last sleep.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

bool Wait::ForFile(const std::string& path, std::chrono::milliseconds limit)
{
    return Until([&]() { return TestFiles::Exists(path); }, limit);
}
