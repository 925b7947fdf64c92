#pragma once

#include "ChildProcess.h"

#include <string>

// A real proxy from Debian's packages on a loopback port, started for one test:
// tinyproxy (HTTP CONNECT), microsocks (SOCKS5) or dante (SOCKS4).
class ProxyServer
{
public:
    // The proxy type of the updater's proxy text that each one serves.
    enum Kind
    {
        TINYPROXY,  // "HTTP"
        MICROSOCKS, // "SOCKET5"
        DANTE       // "SOCKET4", without authentication
    };

    // Starts the kind of proxy, as the Start functions below do.
    bool Start(Kind kind, const std::string& dir, const std::string& user = "",
               const std::string& password = "");
    // Its type in the updater's proxy text.
    static const char* Type(Kind kind);

    // Basic authentication when user is not empty.
    bool StartTinyproxy(const std::string& dir, const std::string& user = "",
                        const std::string& password = "");
    // User name and password authentication when user is not empty; on a free port unless
    // one is given.
    bool StartMicrosocks(const std::string& dir, const std::string& user = "",
                         const std::string& password = "", unsigned short port = 0);
    bool StartDante(const std::string& dir);

    unsigned short Port() const { return m_port; }
    // What the proxy logged so far: its log file, or its output.
    std::string Log();

private:
    bool Launch(const std::vector<std::string>& argv);

    ChildProcess m_process;
    unsigned short m_port = 0;
    std::string m_logFile;
};
