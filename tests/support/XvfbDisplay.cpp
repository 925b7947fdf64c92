#include "XvfbDisplay.h"

#include "ChildProcess.h"

std::string XvfbDisplay::Name()
{
    // Destroyed at exit, which kills the server.
    static ChildProcess server;
    static std::string name;
    if (!name.empty() || server.Pid() > 0)
        return name;
    // Xvfb writes the number it chose to the descriptor named by -displayfd once it serves.
    std::string number;
    if (server.Start(
            {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"}) &&
        server.ReadLine(number, std::chrono::seconds(20)) && !number.empty())
        name = ":" + number;
    return name;
}
