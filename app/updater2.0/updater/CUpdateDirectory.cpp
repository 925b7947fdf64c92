/*
 * Works out the updater's folders from the executable's start path and the home directory, and
 * expands directory placeholders in text. Init must run before the getters and
 * ReplaceDirectoryConstants. The application and temporary directories are set only by a
 * successful CreateUpdateDirectory; until then they are empty, and their placeholders expand to
 * nothing. Get hands out one shared instance.
 */
#include "CUpdateDirectory.h"

#include "UpdaterConstants.h"

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/utils.h>

std::unique_ptr<CUpdateDirectory> CUpdateDirectory::sm_inst;

namespace
{
const wchar_t BUNDLE_MARK[] = L".app/";
const wchar_t BUNDLE_RESOURCES[] = L"Contents/Resources/";
} // namespace

CUpdateDirectory* CUpdateDirectory::Get()
{
    if (!sm_inst)
        sm_inst.reset(new CUpdateDirectory());
    return sm_inst.get();
}

bool CUpdateDirectory::Init()
{
    wxString startPath;
    const wxAppConsole* app = wxAppConsole::GetInstance();
    if (app != nullptr && app->argc > 0)
        startPath = app->argv[0];
    return Init(startPath, wxGetHomeDir());
}

bool CUpdateDirectory::Init(const wxString& startPath, const wxString& homeDirectory)
{
    // Either separator counts. "/Apps/X.app/Contents/MacOS/updater" gives
    // "/Apps/X.app/Contents/MacOS/", while both a file at the root and a bare name with no
    // separator give "/".
    const size_t cut = startPath.find_last_of(L"/\\");
    wxString directory;
    if (cut != wxString::npos)
        directory = cut == 0 ? wxString("/") : startPath.Left(cut);
    m_executableDirectory = directory == "/" ? directory : directory + "/";
    m_hostAppDirectory = m_executableDirectory;
    m_updateDirectory = homeDirectory + "/Library/Application Support/Vaskor2/update/";

    wxString bundle = m_executableDirectory;
    // The last ".app/" marks the bundle. With the path above, resources come from
    // "/Apps/X.app/Contents/Resources/update/res/" and the host application directory becomes
    // "/Apps/". Without a bundle, both fall back to the executable directory.
    const size_t mark = m_executableDirectory.rfind(BUNDLE_MARK);
    if (mark != wxString::npos)
    {
        bundle = m_executableDirectory.Left(mark + wxStrlen(BUNDLE_MARK));
        const size_t slash = m_executableDirectory.rfind('/', mark);
        if (slash != wxString::npos)
            m_hostAppDirectory = m_executableDirectory.Left(slash + 1);
    }
    m_resDirectory = bundle + BUNDLE_RESOURCES + "update/res/";
    m_langDirectory = bundle + BUNDLE_RESOURCES + "update/lang/";
    return true;
}

bool CUpdateDirectory::MakeDirectory(const wxString& path)
{
    if (wxDirExists(path))
        return true;
    // wxLogNull keeps wxMkdir from logging its own error; the return value still reports the
    // failure.
    wxLogNull quiet;
    return wxMkdir(path, 0777);
}

bool CUpdateDirectory::CreateUpdateDirectory()
{
    if (!MakeDirectory(m_updateDirectory))
        return false;
    m_tempDirectory = m_updateDirectory + "temp/";
    // Set only once the update directory exists, so after an early failure %app% and %updatertemp%
    // still expand to empty text.
    m_appDirectory = m_executableDirectory;
    return MakeDirectory(m_tempDirectory);
}

wxString CUpdateDirectory::GetAppFullPath() const
{
    return m_appDirectory + "Vaskor";
}

wxString CUpdateDirectory::ReplaceDirectoryConstants(wxString text) const
{
    text.Replace(DIRECTORY_APP, m_appDirectory);
    text.Replace(DIRECTORY_UPDATER, m_updateDirectory);
    text.Replace(DIRECTORY_UPDATERTEMP, m_tempDirectory);
    text.Replace(DIRECTORY_UPDATERRES, m_resDirectory);
    text.Replace(DIRECTORY_VASKOR_APP, m_hostAppDirectory);

    // A leading pair of backslashes is a network path and stays, and so does the rest.
    for (size_t pair = text.find(L"\\\\"); pair != wxString::npos && pair >= 2;
         pair = text.find(L"\\\\"))
        text.erase(pair, 1);
    return text;
}

wxString CUpdateDirectory::ExtractFilePath(wxString path, wxString separator)
{
    if (separator.empty())
        return path;
    // Only separator's first character is searched, from the end. For example, "a/b/c.txt" with
    // "/" gives "a/b/", and a path without that character comes back whole.
    const int at = path.Find(separator[0], true);
    return at == wxNOT_FOUND ? path : path.Left(at + 1);
}

wxString CUpdateDirectory::ExtractFileName(wxString path)
{
    // Both separators count, so "C:\dir\f.exe" gives "f.exe" and "/dir/f" gives "f".
    const size_t cut = path.find_last_of(L"/\\");
    return cut == wxString::npos ? path : path.Mid(cut + 1);
}
