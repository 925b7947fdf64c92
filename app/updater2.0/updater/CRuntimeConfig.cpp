/*
 * Resolves the updater's run-time settings from environment variables, falling back to built-in
 * defaults when a variable is unset or empty. Endpoint and port text goes through SplitEndpoint
 * and ParsePort, which turn an invalid port into 0 so that callers put port 80 or the IPC default
 * in its place.
 */
#include "CRuntimeConfig.h"

#include "UpdaterConstants.h"

#include <wx/utils.h>

namespace
{
const unsigned short HTTP_PORT = 80;
}

wxString CRuntimeConfig::Setting(const wxString& name, const wxString& fallback)
{
    wxString value;
    // An empty variable counts as unset, so exporting it with no value cannot blank a default.
    if (!wxGetEnv(name, &value) || value.empty())
        return fallback;
    return value;
}

wxString CRuntimeConfig::GetUpdateUrl()
{
    return Setting("VASKOR_UPDATE_URL", UPDATE_VESION_XML);
}

void CRuntimeConfig::GetProbeEndpoint(wxString& host, unsigned short& port)
{
    SplitEndpoint(Setting("VASKOR_PROBE_HOST", DEFAULT_PROBE_HOST), host, port);
}

unsigned short CRuntimeConfig::GetIpcPort()
{
    const unsigned short port = ParsePort(Setting("VASKOR_IPC_PORT", wxEmptyString));
    return port != 0 ? port : DEFAULT_IPC_PORT;
}

wxString CRuntimeConfig::GetCaFile()
{
    return Setting("VASKOR_CA_FILE", DEFAULT_CA_FILE);
}

void CRuntimeConfig::SplitEndpoint(const wxString& endpoint, wxString& host, unsigned short& port)
{
    host = endpoint;
    port = HTTP_PORT;
    // The colon is searched from the end, so "a:b:8080" gives host "a:b" and port 8080. A port
    // that does not parse keeps 80, but the host still loses the text after the colon.
    const int colon = endpoint.Find(':', true);
    if (colon == wxNOT_FOUND)
        return;
    host = endpoint.Left(colon);
    const unsigned short parsed = ParsePort(endpoint.Mid(colon + 1));
    if (parsed != 0)
        port = parsed;
}

unsigned short CRuntimeConfig::ParsePort(const wxString& text)
{
    // Signed text and text longer than five characters are refused before converting. "70000" gets
    // past this test and is then refused by the range check below.
    if (text.empty() || text.length() > 5 || !text.IsNumber() || text[0] == '-' || text[0] == '+')
        return 0;
    unsigned long value = 0;
    if (!text.ToULong(&value) || value == 0 || value > 65535)
        return 0;
    return static_cast<unsigned short>(value);
}
