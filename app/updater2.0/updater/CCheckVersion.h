#pragma once

#include "CThread.h"

#include <wx/arrstr.h>
#include <wx/string.h>

class CUpdateInfo;
class CUpdateDirectory;
class CUtility;
class CSettings;
class CProxy;
class CTrustedKeys;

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
    ~CCheckVersion() override;
    CCheckVersion(const CCheckVersion&) = delete;
    CCheckVersion& operator=(const CCheckVersion&) = delete;

    void OnExit() override;
    void SuspendThread() override;
    void ResumeThread() override;

    // The proxy settings of the application; set before Run, read-only on the worker.
    const CProxy* m_proxy;
    // The publisher keys of the bundle, or none: then the update information is taken
    // unsigned. Set before Run, read-only on the worker.
    const CTrustedKeys* m_keys;
    // How long a transfer may stay below 1 byte/s; STALL_SECONDS unless a test shortens it.
    long m_stallSeconds;

    // Queues CTaskEvent(type, code, value) on the application.
    static void PostEventToParent(int type, unsigned int code, unsigned long long value);

    // Fetches url into file when its scheme is exactly "http" or "https"; false for any
    // other scheme. HTTPS servers are verified against the system's or VASKOR_CA_FILE's
    // certificate authorities.
    bool DownloadFile(wxString url, wxString file, bool flag);

    // The libcurl transfer; non-zero on success. Sets m_responseCode, and m_transferError for
    // a failed HTTPS transfer.
    int Download(wxString url, wxString file);

    // The HTTP status of the last transfer (0 when none arrived).
    long m_responseCode;
    // Why the last HTTPS transfer failed, in libcurl's words; empty otherwise.
    wxString m_transferError;

    // libcurl's write callback: writes the block to stream, failing past MAX_DOWNLOAD.
    static size_t Callback_Write_Func(void* data, size_t size, size_t count, void* stream);

    // True when installed is named by the forced-version list: a single version, or a range
    // "low-high" split at the first "-" that includes both ends.
    bool IsForced(const wxArrayString& forced, const wxString& installed);

protected:
    ExitCode Entry() override;

private:
    void Progress(unsigned int percent, const wchar_t* stage);
    // Logs the failed download of name, and why when the transfer said, then posts the
    // server error.
    void DownloadFailed(const wxString& name);
    // Fetches the detached signature of url into file; false for a failed transfer.
    bool DownloadSignature(const wxString& url, const wxString& file);
    // Checks the downloaded file against its signature with the bundle's keys; reason says
    // why it is refused. serial receives the accepted serial.
    bool IsTrusted(const wxString& file, const wxString& signatureFile,
                   unsigned long long lowestSerial, unsigned long long& serial, wxString& reason);
    // Logs why the file was refused, then posts the file-corrupt error.
    void Reject(const wxString& reason);
    // Sets libcurl's proxy options from m_proxy; nothing when no proxy is in use.
    void ApplyProxy(void* curl) const;

    // The libcurl handle of every transfer of this check: the signature comes over the
    // connection, or at least the TLS session, of the file.
    void* m_curl;
    CUpdateInfo* m_updateInfo;
    CUpdateDirectory* m_directory;
    CUtility* m_utility;
    CSettings* m_settings;
    wxString m_progress;
};
