#pragma once

#include <wx/string.h>

class CProxy;

// The connectivity probe: one TCP connection attempt, nothing sent or received.
// Runs on the check worker; blocks it for at most PROBE_TIMEOUT seconds.
class CConnectionTest
{
public:
    static const long PROBE_TIMEOUT = 10;

    // True when the probe endpoint accepts a connection. With a proxy in use, the proxy's
    // own host and port are probed instead, since it may be the only way out.
    static bool IsConnected(const CProxy* proxy = nullptr);

    // True when host accepts a TCP connection on port. A name that does not resolve fails.
    static bool TestConnection(const wxString& host, unsigned short port);
};
