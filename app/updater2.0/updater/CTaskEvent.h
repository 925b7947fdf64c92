#pragma once

#include <wx/event.h>

// Task ids: the code of EVT_TASK_COMPLETE and the state of the task sequence.
enum
{
    TASK_INIT = 0,
    TASK_CHECKVERSION = 1,
    TASK_REQUESTUPDATE = 2,
    TASK_INSTALL = 3
};

// Control codes: the code of EVT_TASK_CONTROL.
enum
{
    CONTROL_GOTOTASK = 0,
    CONTROL_NEXTTASK = 1,
    CONTROL_SUSPEND = 4,
    CONTROL_RESUME = 5,
    CONTROL_STOP = 6,
    CONTROL_EXIT = 7,
    CONTROL_SENDMESSAGE = 8
};

// The one event class of the updater. m_code says what happened, m_value carries its
// argument; both are read according to the event type.
class CTaskEvent : public wxNotifyEvent
{
public:
    CTaskEvent(wxEventType type = wxEVT_NULL, unsigned int code = 0, unsigned long long value = 0);
    CTaskEvent(const CTaskEvent& other) = default;
    ~CTaskEvent() override;

    // A heap copy holding every field, the inherited ones included; the framework queues it.
    wxEvent* Clone() const override;

    wxUint32 m_code;
    wxUint64 m_value;

private:
    wxDECLARE_DYNAMIC_CLASS(CTaskEvent);
};

typedef void (wxEvtHandler::*CTaskEventFunction)(CTaskEvent&);

// Binds a CTaskEvent type to a handler, for any window id, in a static event table.
#define EVT_TASK_HANDLER(type, func)                                                               \
    wx__DECLARE_EVT1(type, wxID_ANY, wxEVENT_HANDLER_CAST(CTaskEventFunction, func))

wxDECLARE_EVENT(EVT_TASK_START, CTaskEvent);
wxDECLARE_EVENT(EVT_TASK_COMPLETE, CTaskEvent);
wxDECLARE_EVENT(EVT_TASK_CONTROL, CTaskEvent);
wxDECLARE_EVENT(EVT_TASK_ERROR, CTaskEvent);
wxDECLARE_EVENT(EVT_UPDATE_FILEPROGRESS, CTaskEvent);
wxDECLARE_EVENT(EVT_UPDATE_TOTALROGRESS, CTaskEvent);
wxDECLARE_EVENT(EVT_DOWNLOAD_START, CTaskEvent);
wxDECLARE_EVENT(EVT_DOWNLOAD_COMPLETE, CTaskEvent);
wxDECLARE_EVENT(EVT_INTRO_UPDATE, CTaskEvent);
wxDECLARE_EVENT(EVT_UPDATE_GUI, CTaskEvent);
