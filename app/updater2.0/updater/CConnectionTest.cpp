#include "CConnectionTest.h"

#include "CProxy.h"
#include "CRuntimeConfig.h"

#include <wx/socket.h>

bool CConnectionTest::IsConnected(const CProxy* proxy)
{
    if (proxy != nullptr && proxy->GetType() != PROXY_NONE)
        return TestConnection(proxy->GetHost(), static_cast<unsigned short>(proxy->GetPort()));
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
