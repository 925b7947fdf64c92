#pragma once

#include <wx/thread.h>

// Base of the updater's worker threads. A worker reaches the application only through
// PostEvent, which queues a CTaskEvent for the main thread; it never calls into it.
class CThread : public wxThread
{
public:
    explicit CThread(wxThreadKind kind);

    // Pause and resume hooks for the task controls; a worker that can pause overrides them.
    virtual void SuspendThread() {}
    virtual void ResumeThread() {}

    // Queues CTaskEvent(type, code, value) on the application; dropped when there is none.
    // Safe from any thread.
    static void PostEvent(int type, unsigned int code, unsigned long long value);
};
