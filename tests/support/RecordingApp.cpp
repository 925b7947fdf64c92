/*
 * Intercepts every event queued on the application object, keeps the type, code and value of the
 * CTaskEvents among them under a mutex, and hands out the accumulated list through Take.
 */
#include "RecordingApp.h"

#include "CTaskEvent.h"

#include <memory>

void RecordingApp::QueueEvent(wxEvent* event)
{
    // QueueEvent takes ownership in wx, so each event is deleted on return, whether it was
    // recorded or not.
    std::unique_ptr<wxEvent> owned(event);
    const CTaskEvent* task = dynamic_cast<const CTaskEvent*>(event);
    if (task == nullptr)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back({task->GetEventType(), task->m_code, task->m_value});
}

std::vector<RecordingApp::Posted> RecordingApp::Take()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<Posted> taken;
    // The swap leaves m_events empty, so each event is returned by one Take only.
    taken.swap(m_events);
    return taken;
}

RecordingApp& RecordingApp::Get()
{
    return *static_cast<RecordingApp*>(wxAppConsole::GetInstance());
}
