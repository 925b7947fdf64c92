/*
 * Implements the host-connection callbacks as no-ops that each return 0.
 */
#include "CClientHandler.h"

CClientHandler::~CClientHandler() = default;

int CClientHandler::on_ipc_read(ACE_IPC_SAP&, const char*, int)
{
    return 0;
}

int CClientHandler::on_ipc_write(ACE_IPC_SAP&)
{
    return 0;
}

int CClientHandler::on_ipc_close(ACE_IPC_SAP&)
{
    return 0;
}
