/*
 * Fuzzes CHostMessage by splitting the input into version, description and address lines and
 * rebuilding the update request by hand.
 */
#include "CHostMessage.h"

#include "FuzzSupport.h"

#include <cstdlib>

// The request is exactly its pieces, in order, whatever the values hold.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wxString version;
    wxString rest;
    wxString introduction;
    wxString address;
    FuzzSupport::Split(FuzzSupport::Text(data, size), version, rest);
    FuzzSupport::Split(rest, introduction, address);
    // The first byte's low bit picks force or normal install; empty input gives normal.
    const bool force = size > 0 && (data[0] & 1) != 0;
    const wxString request = CHostMessage::UpdateRequest(version, introduction, address, force);
    const wxString expected = "Request: Update ###NewVersion:" + version +
                              "###Description:" + introduction + "###DownloadURI:" + address +
                              "###Install:" + (force ? "force" : "normal") + "###";
    if (request != expected)
        std::abort();
    // The second byte serves as an error code, or 0 when the input is shorter.
    const unsigned int code = size > 1 ? data[1] : 0;
    // A code counts as known exactly when it has a non-empty message.
    if (CHostMessage::IsKnownError(code) == CHostMessage::ErrorMessage(code).empty())
        std::abort();
    return 0;
}
