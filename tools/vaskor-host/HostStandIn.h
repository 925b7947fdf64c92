#pragma once

#include <ace/MEM_Stream.h>

#include <string>
#include <sys/types.h>
#include <vector>

// A stand-in for the host application: listens on the IPC port with ACE's shared-memory
// stream acceptor, optionally starts the updater, prints every message it receives and
// ends when the updater has disconnected.
class HostStandIn
{
public:
    struct Options
    {
        unsigned short port = 10102;
        long long pool = 1024 * 1024; // 0: ACE's default pool
        std::string record;           // folder for the raw bytes of each message
        std::string childOutput;      // file for the started updater's standard output
        std::string timestamps;       // file for each message's arrival time
        int closeAfter = -1;          // close the channel after this many messages
        long sendBytes = 0;           // send a message of this size once connected
        bool noHandshake = false;     // accept TCP but never answer the handshake
        bool nagle = false;           // leave Nagle's algorithm on, as ACE does
        int timeout = 120;            // seconds to wait for a connection
        std::vector<std::string> command;
    };

    explicit HostStandIn(const Options& options);

    // Runs the whole session; the process's exit status.
    int run();

    // Prints one message as a line, and the fields of an update request.
    static void print_message(int number, const std::string& text);

private:
    int serve_without_handshake();
    bool start_command(unsigned short port);
    int finish(int status);
    void receive(ACE_MEM_Stream& stream);
    void record_message(int number, const char* data, size_t length) const;

    Options options_;
    pid_t child_;
};
