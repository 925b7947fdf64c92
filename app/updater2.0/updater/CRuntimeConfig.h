#pragma once

#include <wx/string.h>

// The run-time settings of the updater. Each has a build-time default and may be
// overridden by an environment variable of the same name, so that tests and staging can
// point the updater at loopback servers. Nothing else is read from the environment.
class CRuntimeConfig
{
public:
    // VASKOR_UPDATE_URL: the address of the update information file.
    static wxString GetUpdateUrl();

    // VASKOR_PROBE_HOST: "host" or "host:port"; the port is 80 when absent or not valid.
    static void GetProbeEndpoint(wxString& host, unsigned short& port);

    // VASKOR_IPC_PORT: the host application's IPC port; the default when not a valid port.
    static unsigned short GetIpcPort();

    // VASKOR_CA_FILE: a PEM bundle of the certificate authorities that HTTPS servers are
    // verified against instead of the system's; empty for the system's.
    static wxString GetCaFile();

    // Splits "host" or "host:port" into its parts; an invalid or missing port gives 80.
    static void SplitEndpoint(const wxString& endpoint, wxString& host, unsigned short& port);

    // A decimal port number from 1 to 65535, or 0 when the text is not one.
    static unsigned short ParsePort(const wxString& text);

private:
    static wxString Setting(const wxString& name, const wxString& fallback);
};
