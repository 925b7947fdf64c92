#pragma once

#include "CClientHandler.h"

#include <Tavix/IPC/IPCApp>

#include <wx/string.h>

// The updater's IPC client towards the host: connects on the host's port, sends UTF-8 text
// messages and runs its own reactor on an event-loop thread. Used on the main thread only.
class CUpdateClient : public Tavix::IPC::App::Memory::Client<CClientHandler>
{
public:
    // Creates the client's own thread-pool reactor.
    CUpdateClient();
    // Deletes the reactor; call disconnect() first.
    ~CUpdateClient() override;

    // Sends text up to its first zero character as one UTF-8 message. True when the
    // message was handed to the connection; false when not connected, when there is
    // nothing to send, or when the connection refused it.
    bool Send(const wxString& text);
};
