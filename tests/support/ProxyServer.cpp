/*
 * Starts one of three proxy programs as a child process on a loopback port and reports whether it
 * came up. Each Start variant picks a port, writes the program's configuration or argument list,
 * then hands the command to Launch. Launch polls until the port accepts a connection or the child
 * has exited. The chosen port and any log file path stay in members, so Port and Log can report
 * them after the start. Log falls back to the child's output when no log file path was set.
 */
#include "ProxyServer.h"

#include "LocalServer.h"
#include "TestFiles.h"
#include "Wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
bool Accepts(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}
} // namespace

bool ProxyServer::Launch(const std::vector<std::string>& argv)
{
    if (!m_process.Start(argv))
        return false;
    // The wait also ends when the child exits, so a proxy that failed at startup does not cost the
    // full five seconds; the final Accepts then separates a listening proxy from a dead one, and
    // settles the timeout case too.
    return Wait::Until([&]() { return Accepts(m_port) || !m_process.Running(); },
                       std::chrono::seconds(5)) &&
           Accepts(m_port);
}

bool ProxyServer::Start(Kind kind, const std::string& dir, const std::string& user,
                        const std::string& password)
{
    if (kind == TINYPROXY)
        return StartTinyproxy(dir, user, password);
    if (kind == MICROSOCKS)
        return StartMicrosocks(dir, user, password);
    // Any other Kind, that is DANTE, starts dante, which is given no user or password.
    return StartDante(dir);
}

const char* ProxyServer::Type(Kind kind)
{
    // Indexed by Kind's order (TINYPROXY 0, MICROSOCKS 1, DANTE 2), so a new Kind needs its text
    // here in the same position.
    static const char* const types[] = {"HTTP", "SOCKET5", "SOCKET4"};
    return types[kind];
}

bool ProxyServer::StartTinyproxy(const std::string& dir, const std::string& user,
                                 const std::string& password)
{
    m_port = LocalServer::FreePort();
    m_logFile = dir + "/tinyproxy.log";
    std::string config = "Port " + std::to_string(m_port) +
                         "\nListen 127.0.0.1\nTimeout 30\nLogLevel Connect\nMaxClients 20\n"
                         "Allow 127.0.0.1\nLogFile \"" +
                         m_logFile + "\"\n";
    // BasicAuth is written only for a non-empty user; an empty password is still written as given.
    if (!user.empty())
        config += "BasicAuth " + user + " " + password + "\n";
    TestFiles::Write(dir + "/tinyproxy.conf", config);
    return Launch({"tinyproxy", "-d", "-c", dir + "/tinyproxy.conf"});
}

bool ProxyServer::StartMicrosocks(const std::string& /*dir*/, const std::string& user,
                                  const std::string& password, unsigned short port)
{
    // Port 0 means ask LocalServer for a free port; any other value is used as it is.
    m_port = port != 0 ? port : LocalServer::FreePort();
    // microsocks gets no log file, so m_logFile keeps whatever an earlier start set, and stays
    // empty on a fresh object.
    std::vector<std::string> argv = {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(m_port)};
    if (!user.empty())
        argv.insert(argv.end(), {"-u", user, "-P", password});
    return Launch(argv);
}

bool ProxyServer::StartDante(const std::string& dir)
{
    m_port = LocalServer::FreePort();
    m_logFile = dir + "/danted.log";
    TestFiles::Write(dir + "/danted.conf",
                     "logoutput: " + m_logFile +
                         "\ninternal: 127.0.0.1 port = " + std::to_string(m_port) +
                         "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                         "user.privileged: root\nuser.unprivileged: nobody\n"
                         "client pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n log: connect\n}\n"
                         "socks pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n protocol: tcp\n"
                         " command: connect\n log: connect\n}\n");
    return Launch({"danted", "-f", dir + "/danted.conf", "-N", "1"});
}

std::string ProxyServer::Log()
{
    // A log path set by the tinyproxy or dante start wins; otherwise the child's output, read for
    // up to 200 ms, is joined with its standard error.
    if (!m_logFile.empty())
        return TestFiles::Read(m_logFile);
    return m_process.ReadAll(std::chrono::milliseconds(200)) + m_process.Stderr();
}
