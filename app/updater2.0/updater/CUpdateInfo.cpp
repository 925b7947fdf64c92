/*
 * Reads the update information file into one lazily made shared instance. ReadFile loads the XML
 * through CXmlFile::Load, then ParseXML checks the root and hands each general and force child to
 * its own parser, which copies element text into the public fields. Values are only overwritten or
 * appended, so a second read keeps any field its file lacks and adds its forced versions to the
 * earlier list.
 */
#include "CUpdateInfo.h"

#include "CLog.h"
#include "CUpdateDirectory.h"
#include "CXmlFile.h"

std::unique_ptr<CUpdateInfo> CUpdateInfo::sm_inst;

CUpdateInfo* CUpdateInfo::Get()
{
    if (!sm_inst)
        sm_inst.reset(new CUpdateInfo());
    return sm_inst.get();
}

CUpdateInfo::CUpdateInfo() : m_directory(CUpdateDirectory::Get()), m_log(CLog::Get()) {}

bool CUpdateInfo::ReadFile(wxString path)
{
    const wxString name = m_directory->ExtractFileName(path);
    m_log->Log("Start parsing " + name);
    // A load failure returns at once without the outcome line; of the load failures, only a file
    // over the size limit leaves a toolkit log message.
    if (!LoadXML(path, m_document))
        return false;
    if (!ParseXML(m_document))
    {
        m_log->Log(name + " NOT succesfully parsed");
        return false;
    }
    m_log->Log(name + " succesfully parsed");
    return true;
}

bool CUpdateInfo::LoadXML(wxString path, wxXmlDocument& doc)
{
    return CXmlFile::Load(path, doc);
}

bool CUpdateInfo::ParseXML(wxXmlDocument& doc)
{
    const wxXmlNode* root = doc.GetRoot();
    if (root == nullptr || root->GetName() != "update-info")
    {
        m_log->Log("UPDATEFILE PARSE ERROR: updateinfo node not found");
        return false;
    }
    // Children other than general and force are skipped, including text and comment nodes. When
    // there are several general elements, all are parsed and the last value of each field wins.
    for (const wxXmlNode* child = root->GetChildren(); child != nullptr; child = child->GetNext())
    {
        if (CXmlFile::IsElement(child, "general"))
            ParseGeneral(child);
        else if (CXmlFile::IsElement(child, "force"))
            ParseForce(child);
    }
    return true;
}

void CUpdateInfo::ParseGeneral(const wxXmlNode* general)
{
    for (const wxXmlNode* child = general->GetChildren(); child != nullptr;
         child = child->GetNext())
    {
        if (CXmlFile::IsElement(child, "version"))
            m_version = child->GetNodeContent();
        else if (CXmlFile::IsElement(child, "introduction"))
            m_introduction = child->GetNodeContent();
        else if (CXmlFile::IsElement(child, "downloadURI"))
            m_downloadUri = child->GetNodeContent();
        else if (CXmlFile::IsElement(child, "sha256"))
            m_sha256 = child->GetNodeContent();
    }
}

void CUpdateInfo::ParseForce(const wxXmlNode* force)
{
    for (const wxXmlNode* valid = force->GetChildren(); valid != nullptr; valid = valid->GetNext())
    {
        if (!CXmlFile::IsElement(valid, "valid"))
            continue;
        // Only version elements nested inside valid count; a version placed directly under force
        // is ignored. Each is appended, so duplicates stay in the list.
        for (const wxXmlNode* version = valid->GetChildren(); version != nullptr;
             version = version->GetNext())
        {
            if (CXmlFile::IsElement(version, "version"))
                m_forceVersions.Add(version->GetNodeContent());
        }
    }
}
