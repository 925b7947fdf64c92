/*
 * Fills the proxy settings from comma-separated key=value pairs. Each known key overwrites its
 * field, so a key given twice keeps its last value, and text without a Type key leaves the type
 * unchanged.
 */
#include "CProxy.h"

#include <wx/tokenzr.h>

#include <cwchar>

CProxy::CProxy() : m_type(PROXY_NONE), m_port(0), m_authentication(false) {}

bool CProxy::Set(wxString& text)
{
    if (text.empty())
    {
        // Only the type is reset; host, port and credentials keep any earlier values.
        m_type = PROXY_NONE;
        return false;
    }
    wxStringTokenizer pairs(text, ",", wxTOKEN_STRTOK);
    while (pairs.HasMoreTokens())
    {
        const wxString pair = pairs.GetNextToken();
        const wxString key = pair.BeforeFirst('=');
        // Text after a second '=' is dropped, so "Password=a=b" gives "a"; a value cannot hold a
        // comma either, since pairs are split there.
        const wxString value = pair.AfterFirst('=').BeforeFirst('=');
        if (key.IsSameAs("ProxyHost", false))
            m_host = value;
        else if (key.IsSameAs("Port", false))
            m_port = ParsePort(value);
        else if (key.IsSameAs("Type", false))
            m_type = ParseType(value);
        else if (key.IsSameAs("Authentication", false))
            m_authentication = value == "true";
        else if (key.IsSameAs("UserName", false))
            m_userName = value;
        else if (key.IsSameAs("Password", false))
            m_password = value;
    }
    return true;
}

int CProxy::ParseType(const wxString& value)
{
    if (value.IsSameAs("HTTP", false))
        return PROXY_HTTP;
    if (value.IsSameAs("SOCKET4", false))
        return PROXY_SOCKET4;
    if (value.IsSameAs("SOCKET5", false))
        return PROXY_SOCKET5;
    return PROXY_NONE;
}

int CProxy::ParsePort(const wxString& value)
{
    // Read like the C library's wcstol: blanks and a sign first, then digits up to the
    // first other character; a value outside a port's range counts as no port.
    const long port = std::wcstol(value.wc_str(), nullptr, 10);
    // "8080x" gives 8080, while "abc" and "70000" give 0; an overflow that wcstol clamps to
    // LONG_MAX is out of range too.
    return port < 0 || port > 65535 ? 0 : static_cast<int>(port);
}
