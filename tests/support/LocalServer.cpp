/*
 * Starts a server as a child and takes its port from the last word of the first line it prints.
 * Url and Port mean something only after a start has succeeded. The scheme stays "http" unless the
 * HTTPS start is used.
 */
#include "LocalServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

bool LocalServer::StartUpdateServer(const std::string& root, int stallSeconds)
{
    return StartAndReadPort({"python3", VASKOR_UPDATE_SERVER, "--root", root, "--stall-seconds",
                             std::to_string(stallSeconds)});
}

bool LocalServer::StartHttpsUpdateServer(const std::string& root, const std::string& certificate,
                                         const std::string& key)
{
    m_scheme = "https";
    return StartAndReadPort(
        {"python3", VASKOR_UPDATE_SERVER, "--root", root, "--tls", certificate, key});
}

bool LocalServer::StartAndReadPort(const std::vector<std::string>& argv,
                                   const ChildProcess::Environment& env)
{
    if (!m_process.Start(argv, env))
        return false;
    std::string line;
    if (!m_process.ReadLine(line, std::chrono::seconds(20)))
        return false;
    // For "listening on port 8123" this gives 8123. With no space, npos + 1 wraps to 0 and the
    // whole line is parsed. std::stoi throws on a line that is not a number.
    const size_t space = line.rfind(' ');
    m_port = static_cast<unsigned short>(std::stoi(line.substr(space + 1)));
    // A port of 0 counts as a failed start.
    return m_port != 0;
}

std::string LocalServer::Url(const std::string& path) const
{
    return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
}

unsigned short LocalServer::FreePort()
{
    // Binding to port 0 lets the system choose a port, and getsockname reads it back. Closing the
    // socket releases the port, though another process could still take it afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}
