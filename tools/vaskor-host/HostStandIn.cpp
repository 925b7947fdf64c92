/*
 * Plays the host side of the updater's IPC channel: run opens a listener, either ACE's
 * shared-memory stream acceptor or, with noHandshake, a plain TCP acceptor, prints the bound port
 * and optionally forks the updater with that port in its environment. It then accepts one
 * connection and hands it to receive, which records, timestamps and prints each chunk read as a
 * numbered message until the peer disconnects or closeAfter is reached. child_ holds the updater's
 * pid, or -1 when none was started or it has already been reaped, and finish waits for it before
 * passing the caller's status on as the exit status.
 */
#include "HostStandIn.h"

#include <ace/INET_Addr.h>
#include <ace/MEM_Acceptor.h>
#include <ace/MEM_Addr.h>
#include <ace/SOCK_Acceptor.h>
#include <ace/SOCK_Stream.h>
#include <ace/Time_Value.h>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const char REQUEST_HEADER[] = "Request: Update ###";

// Makes newline, carriage return and backslash visible so each message prints on one line; the
// backslash is doubled so a literal backslash-n in the text differs from an escaped newline, e.g.
// "a\nb" becomes the four characters a, backslash, n, b.
std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// Waits for the child without blocking; true with its status once it has ended.
bool child_ended(pid_t child, int& status)
{
    if (child <= 0)
        return false;
    int raw = 0;
    if (::waitpid(child, &raw, WNOHANG) != child)
        return false;
    // A normal exit gives its own code; death by a signal gives 128 plus the signal number, so
    // SIGKILL (9) reports 137, the same convention finish uses.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
}
} // namespace

// child_ starts at -1 so finish and child_ended, which act only on a positive pid, do nothing
// until start_command forks.
HostStandIn::HostStandIn(const Options& options) : options_(options), child_(-1) {}

void HostStandIn::print_message(int number, const std::string& text)
{
    std::printf("message %d (%zu bytes): %s\n", number, text.size(), escaped(text).c_str());
    // sizeof counts the terminating NUL, hence the minus one; text shorter than the header
    // compares unequal and is not parsed.
    if (text.compare(0, sizeof REQUEST_HEADER - 1, REQUEST_HEADER) != 0)
        return;
    // Fields are "Name:value###"; values are not escaped, so a value may hold "###".
    size_t at = sizeof REQUEST_HEADER - 1;
    while (at < text.size())
    {
        size_t end = text.find("###", at);
        if (end == std::string::npos)
            end = text.size();
        const std::string field = text.substr(at, end - at);
        const size_t colon = field.find(':');
        if (colon != std::string::npos)
            std::printf("  %s: %s\n", field.substr(0, colon).c_str(),
                        escaped(field.substr(colon + 1)).c_str());
        at = end + 3;
    }
}

bool HostStandIn::start_command(unsigned short port)
{
    // With no command nothing is forked and child_ stays -1, so the host only listens.
    if (options_.command.empty())
        return true;
    child_ = ::fork();
    if (child_ < 0)
        return false;
    if (child_ == 0)
    {
        ::setenv("VASKOR_IPC_PORT", std::to_string(port).c_str(), 1);
        if (!options_.childOutput.empty() &&
            !std::freopen(options_.childOutput.c_str(), "w", stdout))
            ::_exit(127);
        // The pointers refer into the child's copy of options_, which lives until execvp replaces
        // the process.
        std::vector<char*> args;
        for (std::string& word : options_.command)
            args.push_back(&word[0]);
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        std::perror("vaskor-host: cannot start the updater");
        ::_exit(127);
    }
    return true;
}

int HostStandIn::finish(int status)
{
    if (child_ > 0)
    {
        int raw = 0;
        ::waitpid(child_, &raw, 0);
        const int code = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        std::printf("updater exited with status %d\n", code);
    }
    std::fflush(stdout);
    return status;
}

void HostStandIn::record_message(int number, const char* data, size_t length) const
{
    if (!options_.timestamps.empty())
    {
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // The file is reopened in append mode for every message, so lines from earlier runs
        // remain; the value is nanoseconds, e.g. 5 s and 20 ns give 5000000020.
        std::ofstream(options_.timestamps, std::ios::app)
            << number << ' ' << now.tv_sec * 1000000000LL + now.tv_nsec << '\n';
    }
    if (options_.record.empty())
        return;
    // Each message gets its own file, e.g. message 3 goes to record/message-3.bin, replacing any
    // file of that name.
    std::ofstream out(options_.record + "/message-" + std::to_string(number) + ".bin",
                      std::ios::binary);
    out.write(data, static_cast<std::streamsize>(length));
}

void HostStandIn::receive(ACE_MEM_Stream& stream)
{
    if (options_.sendBytes > 0)
    {
        const std::string payload(static_cast<size_t>(options_.sendBytes), 'x');
        if (stream.send(payload.data(), payload.size()) != static_cast<ssize_t>(payload.size()))
            std::printf("send of %ld bytes failed\n", options_.sendBytes);
    }
    // A closeAfter of 0 closes before any read; the default -1 never equals a message number,
    // which starts at 1, so reading goes on until recv returns 0 or an error.
    if (options_.closeAfter == 0)
    {
        std::printf("closing the channel\n");
        stream.close();
        return;
    }
    std::vector<char> buffer(1024 * 1024);
    for (int number = 1;; ++number)
    {
        // Each successful recv of up to 1 MiB is numbered and handled as one message.
        const ssize_t count = stream.recv(buffer.data(), buffer.size());
        if (count <= 0)
            break;
        record_message(number, buffer.data(), static_cast<size_t>(count));
        print_message(number, std::string(buffer.data(), static_cast<size_t>(count)));
        std::fflush(stdout);
        if (number == options_.closeAfter)
        {
            std::printf("closing the channel\n");
            stream.close();
            return;
        }
    }
    std::printf("disconnected\n");
    stream.close();
}

int HostStandIn::serve_without_handshake()
{
    ACE_SOCK_Acceptor acceptor;
    ACE_INET_Addr address(options_.port, ACE_LOCALHOST);
    if (acceptor.open(address, 1) == -1)
    {
        std::perror("vaskor-host: cannot listen");
        return 2;
    }
    // ACE's acceptor writes the pool file's name in two small writes; with Nagle on, the
    // second waits for the updater's delayed acknowledgement of the first (about 40 ms).
    // Accepted sockets inherit the option.
    int noDelay = options_.nagle ? 0 : 1;
    acceptor.set_option(IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    acceptor.get_local_addr(address);
    std::printf("listening on port %u\n", address.get_port_number());
    // Flushing before start_command keeps buffered output from being copied into the forked child
    // and printed twice.
    std::fflush(stdout);
    if (!start_command(address.get_port_number()))
        return 2;
    ACE_SOCK_Stream stream;
    ACE_Time_Value limit(options_.timeout);
    acceptor.accept(stream, nullptr, &limit);
    std::printf("accepted, never answering\n");
    std::fflush(stdout);
    int status = 0;
    // Polls the updater every 100 ms for up to timeout seconds, e.g. 1200 polls for the default
    // 120, ending early once it exits.
    for (int waited = 0; waited < options_.timeout * 10 && !child_ended(child_, status); ++waited)
        ::usleep(100 * 1000);
    return 0;
}

int HostStandIn::run()
{
    if (options_.noHandshake)
        return serve_without_handshake();
    ACE_MEM_Acceptor acceptor;
    // A pool of 0 leaves ACE's default buffer size in place.
    if (options_.pool > 0)
        acceptor.init_buffer_size(static_cast<ACE_OFF_T>(options_.pool));
    // The connector reaches its own "localhost", which may be ::1: listen on that name.
    ACE_MEM_Addr address(options_.port);
    if (acceptor.open(address, 1) == -1)
    {
        std::perror("vaskor-host: cannot listen");
        return 2;
    }
    ACE_MEM_Addr bound;
    // With port 0 the system picks a free port, so the bound address is read back to learn the one
    // actually in use.
    acceptor.get_local_addr(bound);
    const unsigned short port = bound.get_port_number();
    std::printf("listening on port %u\n", port);
    std::fflush(stdout);
    if (!start_command(port))
        return 2;

    ACE_MEM_Stream stream;
    // Accepts in 200 ms slices, five per second, so the total wait is timeout seconds while the
    // updater can still be checked between slices.
    for (int waited = 0; waited < options_.timeout * 5; ++waited)
    {
        ACE_Time_Value slice(0, 200 * 1000);
        if (acceptor.accept(stream, nullptr, &slice) != -1)
        {
            std::printf("connected\n");
            std::fflush(stdout);
            receive(stream);
            return finish(0);
        }
        int status = 0;
        // Only a timed-out or interrupted slice keeps the loop going; any other accept error ends
        // the run with status 2.
        if (errno != ETIME && errno != ETIMEDOUT && errno != EWOULDBLOCK && errno != EAGAIN &&
            errno != EINTR)
        {
            std::perror("vaskor-host: accept failed");
            return finish(2);
        }
        if (child_ended(child_, status))
        {
            std::printf("updater exited without connecting, status %d\n", status);
            // The child was already reaped by child_ended, so finish must not wait for it again.
            child_ = -1;
            return finish(0);
        }
    }
    std::printf("no connection within %d seconds\n", options_.timeout);
    return finish(3);
}
