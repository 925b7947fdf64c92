#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>
#include <wx/xml/xml.h>

#include <memory>

class CUpdateDirectory;
class CLog;

// The parsed update information file CheckUpdate.xml: the offered version, its description,
// the address of its package and the forced-version list. Filled by the check worker; the
// main thread reads it only after the worker's completion event.
class CUpdateInfo
{
public:
    static CUpdateInfo* Get();

    CUpdateInfo();

    // Loads and parses path, logging "Start parsing <name>" and the outcome. False when the
    // file cannot be loaded or its root is not update-info.
    bool ReadFile(wxString path);

    // Checks the root and copies the values out; never clears earlier results.
    bool ParseXML(wxXmlDocument& doc);

    // Loads path as UTF-8 into doc.
    bool LoadXML(wxString path, wxXmlDocument& doc);

    wxString m_version;
    wxString m_introduction;
    wxString m_downloadUri;
    // The package's SHA-256 in hexadecimal, which signed update information must carry.
    wxString m_sha256;
    wxArrayString m_forceVersions;

private:
    void ParseGeneral(const wxXmlNode* general);
    void ParseForce(const wxXmlNode* force);

    CUpdateDirectory* m_directory;
    CLog* m_log;
    wxXmlDocument m_document;

    static std::unique_ptr<CUpdateInfo> sm_inst;
};
