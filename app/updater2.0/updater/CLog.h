#pragma once

#include <wx/string.h>
#include <wx/thread.h>

#include <memory>

class wxFile;

// The updater's plain-text log: one file per run, each entry written as CR LF followed by
// its UTF-8 text. Entries go straight to the file; Log is safe from any thread.
class CLog
{
public:
    static CLog* Get();

    CLog();
    ~CLog();

    // Opens path for writing, truncating it. A failed open is kept as a closed file, so
    // later entries are dropped without a report. Main thread only.
    void CreateLog(wxString path, bool flag);

    // Appends one entry; does nothing before CreateLog and after CloseLog.
    void Log(wxString text);

    // Closes the file; later entries are ignored. Main thread only.
    void CloseLog();

private:
    std::unique_ptr<wxFile> m_file;
    bool m_flag;
    bool m_enabled;
    wxMutex m_lock;

    static std::unique_ptr<CLog> sm_inst;
};
