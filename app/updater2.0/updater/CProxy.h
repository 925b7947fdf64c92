#pragma once

#include <wx/string.h>

enum
{
    PROXY_HTTP = 0,
    PROXY_SOCKET4 = 1,
    PROXY_SOCKET5 = 2,
    PROXY_NONE = 3
};

// Proxy settings given on the command line as one text such as
// "ProxyHost=host,Port=8080,Type=HTTP,Authentication=true,UserName=u,Password=p".
// Filled once on the main thread before the check worker starts; read-only afterwards.
class CProxy
{
public:
    CProxy();

    // Parses text into the settings; keys and type names ignore case, nothing is trimmed,
    // unknown keys are ignored. False only for an empty text, which means no proxy.
    bool Set(wxString& text);

    int GetType() const { return m_type; }
    wxString GetHost() const { return m_host; }
    int GetPort() const { return m_port; }
    bool HasAuthentication() const { return m_authentication; }
    wxString GetUserName() const { return m_userName; }
    // The password; never to be written to the log or to a standard stream.
    wxString GetPassword() const { return m_password; }

private:
    static int ParseType(const wxString& value);
    static int ParsePort(const wxString& value);

    int m_type;
    wxString m_host;
    int m_port;
    bool m_authentication;
    wxString m_userName;
    wxString m_password;
};
