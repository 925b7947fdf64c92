#include "CUpdateClient.h"

#include <ace/Reactor.h>
#include <ace/TP_Reactor.h>

#include <wx/strconv.h>

CUpdateClient::CUpdateClient()
{
    reactor(new ACE_Reactor(new ACE_TP_Reactor(), true));
}

CUpdateClient::~CUpdateClient()
{
    delete reactor_;
    reactor_ = nullptr;
}

bool CUpdateClient::Send(const wxString& text)
{
    if (handler_ == nullptr || !handler_->is_connected())
        return false;
    const wxString message = text.BeforeFirst(wxT('\0'));
    wxCSConv utf8(wxFONTENCODING_UTF8);
    const wxCharBuffer bytes = message.mb_str(utf8);
    const size_t length = bytes.length();
    // A zero-byte message would read as the end of the connection at the host.
    if (length == 0)
        return false;
    // write_ipc answers 0 both for a message queued behind others and for one it dropped
    // after a failed send; only the latter leaves the stream broken.
    const int result = handler_->write_ipc(bytes.data(), static_cast<int>(length));
    return result >= 0 && !handler_->is_broken();
}
