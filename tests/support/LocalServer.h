#pragma once

#include "ChildProcess.h"

#include <string>

// A loopback server started for a test: the update server script, or any program whose
// first line of output names its port ("port N" or "listening on port N").
class LocalServer
{
public:
    // Starts the update server serving files below root.
    bool StartUpdateServer(const std::string& root, int stallSeconds = 600);
    // The same over HTTPS with a certificate and its key.
    bool StartHttpsUpdateServer(const std::string& root, const std::string& certificate,
                                const std::string& key);
    // Starts argv and reads the port from its first line.
    bool StartAndReadPort(const std::vector<std::string>& argv,
                          const ChildProcess::Environment& env = {});

    unsigned short Port() const { return m_port; }
    std::string Url(const std::string& path) const;
    ChildProcess& Process() { return m_process; }

    // A port on 127.0.0.1 that nothing listens on (bound, then released).
    static unsigned short FreePort();

private:
    ChildProcess m_process;
    unsigned short m_port = 0;
    std::string m_scheme = "http";
};
