/*
 * Provides static XML file helpers. Load refuses missing or oversized files before parsing them as
 * UTF-8. Save and Copy write through a temporary file that only Commit puts in place, so a failed
 * write leaves the target as it was. RemoveLeftovers deletes stray files named after a target.
 */
#include "CXmlFile.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/xml/xml.h>

#include <sys/stat.h>

bool CXmlFile::Load(const wxString& path, wxXmlDocument& doc)
{
    if (!wxFileName::FileExists(path))
        return false;
    const wxULongLong size = wxFileName::GetSize(path);
    // A size that cannot be read counts as too large.
    if (size == wxInvalidSize || size > static_cast<unsigned long long>(MAX_SIZE))
    {
        wxLogError("%s: not read, larger than %lld bytes", path, MAX_SIZE);
        return false;
    }
    return doc.Load(path, "UTF-8");
}

bool CXmlFile::IsReadOnly(const wxString& path)
{
    struct stat info;
    // A file that cannot be examined, such as one not yet created, is not treated as read-only, so
    // Save may create it.
    if (::stat(path.fn_str(), &info) != 0)
        return false;
    // The mode bits count even for a user who could write anyway: a file marked read-only,
    // such as a bundle's copy, keeps its bytes.
    return (info.st_mode & 0222) == 0 || !wxFileName::IsFileWritable(path);
}

void CXmlFile::RemoveLeftovers(const wxString& path)
{
    const wxFileName target(path);
    wxDir folder(target.GetPath());
    if (!folder.IsOpened())
        return;
    const wxString stem = target.GetName();
    wxString name;
    // "?" matches any character, so each suffix is checked again. For ".../settings.xml" the stem
    // is "settings": "settingsA1b2C3" is removed, while "settings-1.bak" stays because it contains
    // characters other than letters and digits.
    for (bool more = folder.GetFirst(&name, stem + "??????", wxDIR_FILES); more;
         more = folder.GetNext(&name))
    {
        const wxString suffix = name.Mid(stem.length());
        if (suffix.length() == 6 &&
            suffix.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                     "0123456789") == wxString::npos)
            wxRemoveFile(wxFileName(target.GetPath(), name).GetFullPath());
    }
}

bool CXmlFile::IsElement(const wxXmlNode* node, const char* name)
{
    return node->GetType() == wxXML_ELEMENT_NODE && node->GetName() == name;
}

bool CXmlFile::Save(const wxXmlDocument& doc, const wxString& path)
{
    wxLogNull quiet;
    if (IsReadOnly(path))
        return false;
    wxTempFileOutputStream out(path);
    if (!out.IsOk() || !doc.Save(out, 1))
    {
        out.Discard();
        return false;
    }
    return out.Commit();
}

bool CXmlFile::Copy(const wxString& from, const wxString& to)
{
    wxLogNull quiet;
    wxFFileInputStream in(from, "rb");
    if (!in.IsOk())
        return false;
    wxTempFileOutputStream out(to);
    // Reading must stop at end of input rather than on an error, and out is checked again to catch
    // a write that failed.
    if (!out.IsOk() || in.Read(out).GetLastError() != wxSTREAM_EOF || !out.IsOk())
    {
        out.Discard();
        return false;
    }
    return out.Commit();
}
