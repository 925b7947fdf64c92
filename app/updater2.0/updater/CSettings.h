#pragma once

#include <wx/string.h>
#include <wx/xml/xml.h>

#include <memory>

// The settings file "settings.xml": the installed application's name and version. Reading
// it repairs missing elements and writes the repair back once. Filled on the main thread at
// start-up; the check worker only reads the version.
class CSettings
{
public:
    static CSettings* Get();

    CSettings() = default;

    // Loads path and reads it; false when the file is missing, not well-formed (instance
    // unchanged) or not rooted at update-settings (document and path now hold that file).
    bool ReadFile(wxString path);

    wxString GetAppVersion() const { return m_appVersion; }
    wxString GetAppName() const { return m_appName; }
    void SetAppVersion(wxString version) { m_appVersion = version; }

    // Writes the current version into every application/version element of the file read
    // last. False when nothing was read or the root is not update-settings.
    bool SaveFile();

    // The text with the directory placeholders expanded.
    wxString ReplaceConstants(wxString text);

    // 0 when either file is missing or both versions are equal, 1 when a's version is
    // newer, 2 when older. Reads (and may repair) both files on a temporary instance.
    static int Compare(wxString a, wxString b);

    bool ParseXML(wxXmlDocument& doc);
    bool ParseXMLApplication(wxXmlNode* application);
    bool SaveXML(wxXmlDocument& doc);
    bool SaveXMLApplication(wxXmlNode* firstChild);

private:
    static wxXmlNode* AddElement(wxXmlNode* parent, const wxString& name);
    static wxXmlNode* AddTextElement(wxXmlNode* parent, const wxString& name, const wxString& text);

    wxString m_path;
    wxString m_appName;
    wxString m_appVersion;
    wxXmlDocument m_document;
    bool m_repaired = false;

    static std::unique_ptr<CSettings> sm_inst;
};
