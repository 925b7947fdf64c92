#pragma once

#include <wx/string.h>

#include <memory>

// Derives, creates and hands out the updater's locations. Every path it hands out ends
// with '/'. Filled on the main thread at start-up, read-only afterwards.
class CUpdateDirectory
{
public:
    static CUpdateDirectory* Get();

    CUpdateDirectory() = default;

    // Derives the executable, host application, update, resource and language directories
    // from the process's start path (argv[0]) and the home directory. Always true.
    bool Init();
    // The same from a given start path and home directory.
    bool Init(const wxString& startPath, const wxString& homeDirectory);

    // Creates the update directory (its parent must exist) and its "temp" directory and
    // sets the application and temporary directories. False when either cannot be made.
    bool CreateUpdateDirectory();

    wxString GetUpdateDirectory() const { return m_updateDirectory; }
    wxString GetUpdaterTempDirectory() const { return m_tempDirectory; }
    wxString GetAppDirectory() const { return m_appDirectory; }
    wxString GetUpdaterExecutableDirectory() const { return m_executableDirectory; }
    wxString GetUpdaterResDirectory() const { return m_resDirectory; }
    wxString GetUpdaterLangDirectory() const { return m_langDirectory; }
    // The host application directory; the installer hands it to the installation script.
    wxString GetHostAppDirectory() const { return m_hostAppDirectory; }
    // The application directory followed by "Vaskor".
    wxString GetAppFullPath() const;

    // Expands %app%, %updater%, %updatertemp%, %updaterres% and %vaskor_app% (not
    // %approot%), then collapses doubled backslashes after the first two characters.
    wxString ReplaceDirectoryConstants(wxString text) const;

    // path up to and including the last occurrence of separator's first character.
    static wxString ExtractFilePath(wxString path, wxString separator);
    // The text after the last '/' or backslash.
    static wxString ExtractFileName(wxString path);

private:
    static bool MakeDirectory(const wxString& path);

    wxString m_hostAppDirectory;
    wxString m_updateDirectory;
    wxString m_executableDirectory;
    wxString m_appDirectory;
    wxString m_tempDirectory;
    wxString m_resDirectory;
    wxString m_langDirectory;

    static std::unique_ptr<CUpdateDirectory> sm_inst;
};
