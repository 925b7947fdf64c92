// Connects to a host on this machine and sends two messages back to back, as the updater
// does, and prints when the connection attempt began and when each send returned
// (CLOCK_MONOTONIC nanoseconds), one per line. Compared with the host's arrival times this
// shows the handshake's cost (connect to first message) and the delivery delay (Nagle's
// delay would be ~40 ms).
#include "CUpdateClient.h"

#include <ace/Init_ACE.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
long long Now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    ACE::init();
    int status = 1;
    {
        CUpdateClient client;
        const long long connecting = Now();
        if (client.connect(static_cast<unsigned int>(std::atoi(argv[1]))))
        {
            const bool first = client.Send("Action: CheckVersion ###");
            const long long firstSent = Now();
            const bool second = client.Send("CheckUpdate: no ###");
            const long long secondSent = Now();
            std::printf("%lld\n%lld\n%lld\n", connecting, firstSent, secondSent);
            status = first && second ? 0 : 1;
        }
        client.disconnect();
    }
    ACE::fini();
    return status;
}
