/*
 * Holds the installed application's name and version, read from an update-settings XML file, and
 * writes a changed version back into that file. ReadFile loads the document into the instance.
 * ParseXML then walks it, adds any missing updateinfo, application, name or version element with
 * its default, and saves the file once when it added something. SaveFile rewrites every
 * application/version element with the current version and saves to the path read last. Get hands
 * out one lazily created shared instance, while Compare uses a temporary instance to compare the
 * versions of two files.
 */
#include "CSettings.h"

#include "CUpdateDirectory.h"
#include "CUtility.h"
#include "CXmlFile.h"

#include <wx/filefn.h>

std::unique_ptr<CSettings> CSettings::sm_inst;

namespace
{
const wchar_t DEFAULT_NAME[] = L"vaskor";
const wchar_t DEFAULT_VERSION[] = L"0.0.0.0";
const wchar_t UNKNOWN_NAME[] = L"Unknown application";
} // namespace

CSettings* CSettings::Get()
{
    if (!sm_inst)
        sm_inst.reset(new CSettings());
    return sm_inst.get();
}

bool CSettings::ReadFile(wxString path)
{
    // A missing file fails the load, which leaves the instance unchanged.
    wxXmlDocument loaded;
    if (!CXmlFile::Load(path, loaded))
        return false;
    // The document and path are replaced before parsing, so a file with the wrong root still
    // becomes the one that SaveFile and the repairs write to.
    m_document = loaded;
    m_path = path;
    return ParseXML(m_document);
}

wxXmlNode* CSettings::AddElement(wxXmlNode* parent, const wxString& name)
{
    // Appended: the constructor that takes a parent would put the node first.
    wxXmlNode* element = new wxXmlNode(wxXML_ELEMENT_NODE, name);
    parent->AddChild(element);
    return element;
}

wxXmlNode* CSettings::AddTextElement(wxXmlNode* parent, const wxString& name, const wxString& text)
{
    wxXmlNode* element = AddElement(parent, name);
    element->AddChild(new wxXmlNode(wxXML_TEXT_NODE, wxEmptyString, text));
    return element;
}

bool CSettings::ParseXML(wxXmlDocument& doc)
{
    wxXmlNode* root = doc.GetRoot();
    if (root == nullptr || root->GetName() != "update-settings")
        return false;
    // Reset here because ParseXMLApplication only ever sets it to true; a stale true left by an
    // earlier file would force another save.
    m_repaired = false;
    bool hasUpdateInfo = false;
    bool hasApplication = false;
    for (wxXmlNode* child = root->GetChildren(); child != nullptr; child = child->GetNext())
    {
        if (child->GetType() != wxXML_ELEMENT_NODE)
            continue;
        // Only the presence of updateinfo is checked, and its contents are left as they are. When
        // there are several application elements, each is parsed and the last one's name and
        // version win.
        if (child->GetName() == "updateinfo")
            hasUpdateInfo = true;
        else if (child->GetName() == "application")
            hasApplication = ParseXMLApplication(child);
    }
    if (!hasUpdateInfo)
    {
        wxXmlNode* updateInfo = AddElement(root, "updateinfo");
        AddTextElement(updateInfo, "servertimeout", "5000");
        m_repaired = true;
    }
    if (!hasApplication)
    {
        wxXmlNode* application = AddElement(root, "application");
        AddTextElement(application, "name", DEFAULT_NAME);
        AddTextElement(application, "version", DEFAULT_VERSION);
        m_appName = DEFAULT_NAME;
        m_appVersion = DEFAULT_VERSION;
        m_repaired = true;
    }
    // One write for all repairs; a read-only file keeps its bytes and the values stay.
    if (m_repaired)
        CXmlFile::Save(doc, m_path);
    return true;
}

bool CSettings::ParseXMLApplication(wxXmlNode* application)
{
    bool hasName = false;
    bool hasVersion = false;
    for (wxXmlNode* child = application->GetChildren(); child != nullptr; child = child->GetNext())
    {
        if (child->GetType() != wxXML_ELEMENT_NODE)
            continue;
        const wxString text = child->GetNodeContent();
        if (child->GetName() == "name")
        {
            hasName = true;
            // An element that is present but empty counts as found and is not rewritten; only the
            // value in memory takes the fallback. For example, an empty name reads as "Unknown
            // application", while a missing one gets "vaskor" written to the file.
            m_appName = text.empty() ? wxString(UNKNOWN_NAME) : text;
        }
        else if (child->GetName() == "version")
        {
            hasVersion = true;
            m_appVersion = text.empty() ? wxString(DEFAULT_VERSION) : text;
        }
    }
    if (!hasName)
    {
        AddTextElement(application, "name", DEFAULT_NAME);
        m_appName = DEFAULT_NAME;
        m_repaired = true;
    }
    if (!hasVersion)
    {
        AddTextElement(application, "version", DEFAULT_VERSION);
        m_appVersion = DEFAULT_VERSION;
        m_repaired = true;
    }
    return true;
}

bool CSettings::SaveFile()
{
    // SaveXML runs first so that the version in memory lands in the document. An empty path means
    // no file has loaded yet.
    if (m_path.empty() || !SaveXML(m_document))
        return false;
    return CXmlFile::Save(m_document, m_path);
}

bool CSettings::SaveXML(wxXmlDocument& doc)
{
    wxXmlNode* root = doc.GetRoot();
    if (root == nullptr || root->GetName() != "update-settings")
        return false;
    for (wxXmlNode* child = root->GetChildren(); child != nullptr; child = child->GetNext())
    {
        if (child->GetType() == wxXML_ELEMENT_NODE && child->GetName() == "application")
            SaveXMLApplication(child->GetChildren());
    }
    return true;
}

bool CSettings::SaveXMLApplication(wxXmlNode* firstChild)
{
    for (wxXmlNode* child = firstChild; child != nullptr; child = child->GetNext())
    {
        // Only version elements are touched, so the name is never written back. A version element
        // without a text node gets one appended.
        if (child->GetType() != wxXML_ELEMENT_NODE || child->GetName() != "version")
            continue;
        wxXmlNode* text = child->GetChildren();
        // Skips comments and other nodes to reach the first text or CDATA child. Only that node is
        // overwritten, so any further text nodes keep their old content.
        while (text != nullptr && text->GetType() != wxXML_TEXT_NODE &&
               text->GetType() != wxXML_CDATA_SECTION_NODE)
            text = text->GetNext();
        if (text != nullptr)
            text->SetContent(m_appVersion);
        else
            child->AddChild(new wxXmlNode(wxXML_TEXT_NODE, wxEmptyString, m_appVersion));
    }
    return true;
}

wxString CSettings::ReplaceConstants(wxString text)
{
    return CUpdateDirectory::Get()->ReplaceDirectoryConstants(text);
}

int CSettings::Compare(wxString a, wxString b)
{
    if (!wxFileExists(a) || !wxFileExists(b))
        return 0;
    // One scratch instance reads both files, b first and then a, and each ReadFile may save a
    // repair into its file. A file that fails to read gives an empty version.
    CSettings scratch;
    const wxString versionB = scratch.ReadFile(b) ? scratch.GetAppVersion() : wxString();
    const wxString versionA = scratch.ReadFile(a) ? scratch.GetAppVersion() : wxString();
    return CUtility::Get()->CompareVersions(versionA, versionB);
}
