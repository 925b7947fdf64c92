#pragma once

#include <wx/app.h>

#include <condition_variable>
#include <mutex>
#include <vector>

// The application object of the test binaries: records every CTaskEvent queued on it, from
// any thread, in order, so that a test sees exactly what a worker posted.
class RecordingApp : public wxAppConsole
{
public:
    struct Posted
    {
        wxEventType type;
        unsigned int code;
        unsigned long long value;
        bool operator==(const Posted& other) const
        {
            return type == other.type && code == other.code && value == other.value;
        }
    };

    void QueueEvent(wxEvent* event) override;

    // Takes what has been recorded so far.
    std::vector<Posted> Take();

    static RecordingApp& Get();

private:
    std::mutex m_lock;
    std::vector<Posted> m_events;
};
