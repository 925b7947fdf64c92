/*
 * Lets worker threads notify the application by queuing a CTaskEvent on it, or by dropping the
 * event when there is none.
 */
#include "CThread.h"

#include "CTaskEvent.h"

#include <wx/app.h>

CThread::CThread(wxThreadKind kind) : wxThread(kind) {}

void CThread::PostEvent(int type, unsigned int code, unsigned long long value)
{
    CTaskEvent event(type, code, value);
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (app == nullptr)
        return;
    app->AddPendingEvent(event);
}
