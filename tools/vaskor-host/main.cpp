// vaskor-host: a stand-in for the host application, for integrators, tests and the demo.
#include "HostStandIn.h"

#include <ace/Init_ACE.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// Printed to standard output for --help and to standard error after an unknown or incomplete
// option.
const char USAGE[] =
    "usage: vaskor-host [options] [--] [updater [arguments...]]\n"
    "\n"
    "Listens for the updater on the IPC port with ACE's shared-memory stream acceptor,\n"
    "optionally starts the updater (with VASKOR_IPC_PORT set to the port), prints every\n"
    "message it receives, one line each, and ends with status 0 once the updater has\n"
    "disconnected. The first line printed is \"listening on port N\".\n"
    "\n"
    "options:\n"
    "  --port N          port to listen on (default: VASKOR_IPC_PORT or 10102; 0: any free)\n"
    "  --pool BYTES      initial shared-memory pool (default 1048576; 0: ACE's default)\n"
    "  --record DIR      also write each message's raw bytes to DIR/message-N.bin\n"
    "  --output FILE     send the started updater's standard output to FILE\n"
    "  --timestamps FILE append \"N arrival-time\" (CLOCK_MONOTONIC ns) per message to FILE\n"
    "  --close-after N   close the channel after N messages (0: once connected)\n"
    "  --send BYTES      send the updater a message of BYTES bytes once connected\n"
    "  --no-handshake    accept the TCP connection but never complete the handshake\n"
    "  --nagle           leave Nagle's algorithm on (ACE's default; the handshake then\n"
    "                    waits for the updater's acknowledgements)\n"
    "  --timeout S       seconds to wait for the updater to connect (default 120)\n"
    "  --help            this text\n";

// Consumes the next argument and accepts only a whole non-negative base-10 number: "12x" fails
// because end stops at the x, an empty word fails because end never moves, and "-5" fails the sign
// check.
bool number_argument(int argc, char** argv, int& i, long long& value)
{
    if (i + 1 >= argc)
        return false;
    char* end = nullptr;
    value = std::strtoll(argv[++i], &end, 10);
    return end != argv[i] && *end == '\0' && value >= 0;
}
} // namespace

int main(int argc, char** argv)
{
    HostStandIn::Options options;
    // Parsed before the arguments, so an explicit --port overrides it; a non-numeric value reads
    // as 0, meaning any free port.
    if (const char* port = std::getenv("VASKOR_IPC_PORT"))
        options.port = static_cast<unsigned short>(std::atoi(port));
    // The first word not starting with "--" begins the updater command, and it and every later
    // word, options included, become the command's arguments.
    for (int i = 1; i < argc; ++i)
    {
        const std::string word = argv[i];
        long long value = 0;
        if (word == "--help")
        {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (word == "--no-handshake")
            options.noHandshake = true;
        else if (word == "--nagle")
            options.nagle = true;
        else if (word == "--record" && i + 1 < argc)
            options.record = argv[++i];
        else if (word == "--output" && i + 1 < argc)
            options.childOutput = argv[++i];
        else if (word == "--timestamps" && i + 1 < argc)
            options.timestamps = argv[++i];
        else if (word == "--port" && number_argument(argc, argv, i, value) && value < 65536)
            options.port = static_cast<unsigned short>(value);
        else if (word == "--pool" && number_argument(argc, argv, i, value))
            options.pool = value;
        else if (word == "--close-after" && number_argument(argc, argv, i, value))
            options.closeAfter = static_cast<int>(value);
        else if (word == "--send" && number_argument(argc, argv, i, value))
            options.sendBytes = static_cast<long>(value);
        else if (word == "--timeout" && number_argument(argc, argv, i, value))
            options.timeout = static_cast<int>(value);
        else if (word == "--")
        {
            // Everything after "--" is the command, so an updater whose name starts with "--" can
            // still be given.
            options.command.assign(argv + i + 1, argv + argc);
            break;
        }
        else if (word.compare(0, 2, "--") == 0)
        {
            std::fprintf(stderr, "vaskor-host: unknown or incomplete option %s\n%s", argv[i],
                         USAGE);
            return 2;
        }
        else
        {
            options.command.assign(argv + i, argv + argc);
            break;
        }
    }
    // ACE is initialised before any ACE object exists, and the temporary HostStandIn is destroyed
    // before fini; run's result becomes the exit status: 0 normally, 2 for a listen, start or
    // accept failure, 3 when nothing connected in time.
    ACE::init();
    const int status = HostStandIn(options).run();
    ACE::fini();
    return status;
}
