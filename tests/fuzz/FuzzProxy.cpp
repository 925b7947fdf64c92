/*
 * Fuzzes CProxy::Set on the input as text and checks the fields it parsed.
 */
#include "CProxy.h"

#include "FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wxString text = FuzzSupport::Text(data, size);
    CProxy proxy;
    const bool result = proxy.Set(text);
    // Set succeeds exactly when the text is non-empty; type stays within 0 to 3, port within 0 to
    // 65535.
    if (result == text.empty() || proxy.GetType() < 0 || proxy.GetType() > 3 ||
        proxy.GetPort() < 0 || proxy.GetPort() > 65535)
        std::abort();
    // No value can hold a separator.
    if (proxy.GetHost().find_first_of(",=") != wxString::npos ||
        proxy.GetPassword().find_first_of(",=") != wxString::npos)
        std::abort();
    return 0;
}
