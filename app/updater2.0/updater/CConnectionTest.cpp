#include "CConnectionTest.h"

#include "CProxy.h"
#include "CRuntimeConfig.h"

#include <wx/socket.h>

bool CConnectionTest::IsConnected(const CProxy* proxy)
{
    // The probe goes where the transfer will: to the proxy, on the port libcurl takes for
    // it when none is given; with no proxy host there is no proxy to go through.
    if (proxy != nullptr && proxy->GetType() != PROXY_NONE && !proxy->GetHost().empty())
        return TestConnection(proxy->GetHost(),
                              static_cast<unsigned short>(
                                  proxy->GetPort() != 0 ? proxy->GetPort() : DEFAULT_PROXY_PORT));
    wxString host;
    unsigned short port = 0;
    CRuntimeConfig::GetProbeEndpoint(host, port);
    return TestConnection(host, port);
}

bool CConnectionTest::TestConnection(const wxString& host, unsigned short port)
{
    wxIPV4address address;
    // Without this check an unresolved name would leave the address at this machine.
    if (host.empty() || port == 0 || !address.Hostname(host) || !address.Service(port))
        return false;
    wxSocketClient socket(wxSOCKET_BLOCK);
    socket.SetTimeout(PROBE_TIMEOUT);
    const bool connected = socket.Connect(address, true);
    socket.Close();
    return connected;
}
