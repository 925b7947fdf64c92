#pragma once

#include <string>

// A private X server for tests that run the updater under a display: Xvfb on a display
// number it picks itself (never the caller's display), started on first use and stopped
// when the test process ends.
class XvfbDisplay
{
public:
    // The display's name (":N"), or "" when Xvfb could not be started.
    static std::string Name();
};
