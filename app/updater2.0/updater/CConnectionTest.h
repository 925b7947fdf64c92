#pragma once

#include <wx/string.h>

class CProxy;

// The connectivity probe: one TCP connection attempt, nothing sent or received.
// Runs on the check worker; blocks it for at most PROBE_TIMEOUT seconds.
class CConnectionTest
{
public:
    static constexpr long PROBE_TIMEOUT = 10;
    // The port libcurl uses for a proxy given without one, whatever its type.
    static constexpr unsigned short DEFAULT_PROXY_PORT = 1080;

    // True when the probe endpoint accepts a connection. With a proxy host given, the
    // proxy's own host and port are probed instead, since it may be the only way out.
    static bool IsConnected(const CProxy* proxy = nullptr);

    // True when host accepts a TCP connection on port. A name that does not resolve fails.
    static bool TestConnection(const wxString& host, unsigned short port);
};
