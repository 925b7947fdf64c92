/*
 * Keeps a lazily created log whose file pointer is guarded by a mutex, so Log on the worker and
 * CreateLog or CloseLog on the main thread never touch it at once.
 */
#include "CLog.h"

#include <wx/file.h>
#include <wx/log.h>

std::unique_ptr<CLog> CLog::sm_inst;

CLog* CLog::Get()
{
    if (!sm_inst)
        sm_inst.reset(new CLog());
    return sm_inst.get();
}

CLog::CLog() : m_flag(false), m_enabled(true) {}

CLog::~CLog() = default;

void CLog::CreateLog(wxString path, bool flag)
{
    if (!m_enabled)
        return;
    wxLogNull quiet;
    std::unique_ptr<wxFile> file(new wxFile());
    // The file is created outside the lock, so Log callers never wait on it. The old file closes
    // when it is replaced below.
    file->Create(path, true, wxS_DEFAULT);
    wxMutexLocker guard(m_lock);
    m_file = std::move(file);
    m_flag = flag;
}

void CLog::Log(wxString text)
{
    static const char lineBreak[] = "\r\n";
    wxMutexLocker guard(m_lock);
    if (!m_file || !m_file->IsOpened())
        return;
    wxLogNull quiet;
    // The break comes first, so the file begins with CR LF and an empty text writes only the
    // break.
    m_file->Write(lineBreak, sizeof lineBreak - 1);
    const wxScopedCharBuffer bytes = text.utf8_str();
    if (bytes.length() > 0)
        m_file->Write(bytes.data(), bytes.length());
}

void CLog::CloseLog()
{
    wxMutexLocker guard(m_lock);
    m_file.reset();
}
