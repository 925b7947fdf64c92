#include "CTaskEvent.h"

// Defined in table order in one unit, so that a later type gets the larger number.
wxDEFINE_EVENT(EVT_TASK_START, CTaskEvent);
wxDEFINE_EVENT(EVT_TASK_COMPLETE, CTaskEvent);
wxDEFINE_EVENT(EVT_TASK_CONTROL, CTaskEvent);
wxDEFINE_EVENT(EVT_TASK_ERROR, CTaskEvent);
wxDEFINE_EVENT(EVT_UPDATE_FILEPROGRESS, CTaskEvent);
wxDEFINE_EVENT(EVT_UPDATE_TOTALROGRESS, CTaskEvent);
wxDEFINE_EVENT(EVT_DOWNLOAD_START, CTaskEvent);
wxDEFINE_EVENT(EVT_DOWNLOAD_COMPLETE, CTaskEvent);
wxDEFINE_EVENT(EVT_INTRO_UPDATE, CTaskEvent);
wxDEFINE_EVENT(EVT_UPDATE_GUI, CTaskEvent);

wxIMPLEMENT_DYNAMIC_CLASS(CTaskEvent, wxNotifyEvent);

CTaskEvent::CTaskEvent(wxEventType type, unsigned int code, unsigned long long value)
    : wxNotifyEvent(type, 0), m_code(code), m_value(value)
{
}

CTaskEvent::~CTaskEvent() = default;

wxEvent* CTaskEvent::Clone() const
{
    return new CTaskEvent(*this);
}
