#pragma once

#include <Tavix/IPC/IPCService>

#include <wx/object.h>

// The updater's end of the host connection. The updater only sends: whatever the host
// sends is read and ignored, and the end of the connection is noted silently.
class CClientHandler : public Tavix::IPC::Service::Memory::IClientService, public wxObject
{
public:
    ~CClientHandler() override;

    int on_ipc_read(ACE_IPC_SAP& peer, const char* data, int length) override;
    int on_ipc_write(ACE_IPC_SAP& peer) override;
    int on_ipc_close(ACE_IPC_SAP& peer) override;
};
