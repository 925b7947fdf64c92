#pragma once

#include "CThread.h"

#include <wx/arrstr.h>
#include <wx/string.h>

class CUpdateInfo;
class CUpdateDirectory;
class CUtility;
class CSettings;
class CProxy;

// The version check worker: probes the connection, downloads CheckUpdate.xml, parses it
// and decides between a forced update, a normal update and none. Every outcome reaches the
// application as one queued CTaskEvent; the worker never calls into the application.
class CCheckVersion : public CThread
{
public:
    // Largest update information file accepted; a longer body fails the download.
    static const long long MAX_DOWNLOAD = 16 * 1024 * 1024;
    // A transfer slower than 1 byte/s for this many seconds is abandoned.
    static const long STALL_SECONDS = 60;

    // Created joinable on the main thread, where the four singletons are obtained.
    explicit CCheckVersion(bool installMode);

    void OnExit() override;
    void SuspendThread() override;
    void ResumeThread() override;

    // The proxy settings of the application; set before Run, read-only on the worker.
    const CProxy* m_proxy;
    // How long a transfer may stay below 1 byte/s; STALL_SECONDS unless a test shortens it.
    long m_stallSeconds;

    // Queues CTaskEvent(type, code, value) on the application.
    static void PostEventToParent(int type, unsigned int code, unsigned long long value);

    // Fetches url into file when its scheme is exactly "http"; false for any other scheme.
    bool DownloadFile(wxString url, wxString file, bool flag);

    // The libcurl transfer; non-zero on success.
    int Download(wxString url, wxString file);

    // libcurl's write callback: writes the block to stream, failing past MAX_DOWNLOAD.
    static size_t Callback_Write_Func(void* data, size_t size, size_t count, void* stream);

    // True when installed is named by the forced-version list: a single version, or a range
    // "low-high" split at the first "-" that includes both ends.
    bool IsForced(const wxArrayString& forced, const wxString& installed);

protected:
    ExitCode Entry() override;

private:
    void Progress(unsigned int percent, const wchar_t* stage);
    // Sets libcurl's proxy options from m_proxy; nothing when no proxy is in use.
    void ApplyProxy(void* curl) const;

    CUpdateInfo* m_updateInfo;
    CUpdateDirectory* m_directory;
    CUtility* m_utility;
    CSettings* m_settings;
    wxString m_progress;
};
