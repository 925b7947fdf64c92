#pragma once

#include "CProxy.h"
#include "CTaskEvent.h"
#include "CTrustedKeys.h"

#include <wx/app.h>
#include <wx/thread.h>

class ACE_Process_Mutex;
class CThread;
class CUpdateClient;
class wxFFile;

// The application object: start-up, the choice between checking for an update and
// installing a package, the task sequence of a check, and tear-down. Every handler runs on
// the main thread. Runs with or without a display.
class CUpdaterApp : public wxApp
{
public:
    CUpdaterApp();
    ~CUpdaterApp() override;

    // Tries the GUI and, when no display can be opened, goes on as a console application.
    bool Initialize(int& argc, wxChar** argv) override;
    wxAppTraits* CreateTraits() override;
    // Wakes the main loop for an event queued by the worker; safe from any thread.
    void WakeUpIdle() override;
    void OnEventLoopEnter(wxEventLoopBase* loop) override;
    void OnEventLoopExit(wxEventLoopBase* loop) override;

    // Start-up; false ends the process at once with a failure status.
    bool OnInit() override;
    // Tear-down; returns 0.
    int OnExit() override;

    // Starts task (-1: the task after the current one).
    void StartTask(int task);
    // Starts the version-check worker; false only when the worker object cannot be made.
    bool CheckVersion();

    void OnTaskStart(CTaskEvent& event);
    void OnTaskComplete(CTaskEvent& event);
    void OnTaskControl(CTaskEvent& event);
    // Logs the error's line, tells the host, and stops the task sequence.
    void OnError(CTaskEvent& event);

    // Unpacks the package next to itself and starts its setup.sh with the host application
    // directory and the script's directory; true when the script's process was started. With
    // publisher keys in the bundle, only the package the last verified check offered.
    bool Install(const wxString& path, bool force);

    // Dispatches CTaskEvent(type, code, value) synchronously; main thread only.
    void PostTaskEvent(int type, unsigned int code, unsigned long long value);

    // True when no display could be opened.
    bool IsHeadless() const { return m_headless; }

private:
    // Start-up steps in order; false ends the process.
    bool Start();
    void ReleaseLock();
    // Ends the main loop; a request made during start-up takes effect once the loop runs.
    void RequestExit();
    // Shows a start-up failure in a message box, or on standard error without a display.
    void ShowMessage(const wxString& text);
    // Parses the words after the program name; false when the parser refuses them.
    bool ParseCommandLine(wxArrayString& words);
    // True without publisher keys; with them, when package has the SHA-256 of the package
    // the last verified check offered.
    bool IsOffered(wxFFile& package) const;
    bool ConnectToHost();
    // The bundle's update resources ("Contents/Resources/update/"), found through the
    // directory of the start path.
    wxString BundleUpdateDirectory() const;
    void ReconcileSettings();
    void OpenLog();
    // Stops the worker by waiting for it, then deletes it.
    void StopWorker();
    bool Send(const wxString& text);

    CUpdateClient* m_client;
    int m_task;
    CThread* m_thread;
    bool m_installMode;
    CProxy m_proxy;
    // The publisher keys of the bundle; empty when it ships none.
    CTrustedKeys m_keys;
    bool m_forceUpdate;
    ACE_Process_Mutex* m_mutex;
    bool m_headless;
    bool m_exitRequested;
    // Whether the main loop runs; headless, a worker wakes it only then, under m_wakeLock,
    // since the toolkit publishes and tears down the console loop without a lock.
    bool m_loopRunning;
    wxMutex m_wakeLock;

    wxDECLARE_CLASS(CUpdaterApp);
    wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(CUpdaterApp);
