/*
 * Holds shared helpers for version strings, file sizes and paths, plus a static file reader with a
 * size limit. CompareVersions splits both versions with SplitComponents and reads each position
 * through ComponentValue, so a missing component counts as 0.
 */
#include "CUtility.h"

#include <wx/ffile.h>

#include "CUpdateDirectory.h"

#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/tokenzr.h>

#include <cwchar>
#include <vector>

std::unique_ptr<CUtility> CUtility::sm_inst;

namespace
{
std::vector<wxString> SplitComponents(const wxString& version)
{
    std::vector<wxString> parts;
    // Empty tokens are kept, so "1..2" gives three components, and the middle one reads as 0.
    wxStringTokenizer tokens(version, ".", wxTOKEN_RET_EMPTY_ALL);
    while (tokens.HasMoreTokens())
        parts.push_back(tokens.GetNextToken());
    return parts;
}

double ComponentValue(const std::vector<wxString>& parts, size_t index)
{
    if (index >= parts.size())
        return 0.0;
    return std::wcstod(parts[index].wc_str(), nullptr);
}
} // namespace

CUtility* CUtility::Get()
{
    if (!sm_inst)
        sm_inst.reset(new CUtility());
    return sm_inst.get();
}

CUtility::CUtility() : m_directory(CUpdateDirectory::Get()) {}

int CUtility::CompareVersions(wxString first, wxString second)
{
    const std::vector<wxString> a = SplitComponents(first);
    const std::vector<wxString> b = SplitComponents(second);
    const size_t count = std::max(a.size(), b.size());
    // Example: "1.10" against "1.9" compares 1 with 1, then 10 with 9, and returns 1, because
    // components are compared as numbers, not text. "1.2" and "1.2.0" return 0.
    for (size_t i = 0; i < count; ++i)
    {
        const double f = ComponentValue(a, i);
        const double s = ComponentValue(b, i);
        if (s > f)
            return 2;
        if (f > s)
            return 1;
    }
    return 0;
}

wxString CUtility::FindVersionSeperator(wxString version)
{
    static const wchar_t* const candidates[] = {L".", L",", L"_", L"|", L"-", L" "};
    // The order of the list decides, not the position in version: "1-2.3" gives "." even though
    // "-" comes first.
    for (const wchar_t* candidate : candidates)
    {
        if (version.Find(candidate) != wxNOT_FOUND)
            return candidate;
    }
    return wxEmptyString;
}

wxFileOffset CUtility::GetFileSize(wxString path)
{
    if (!wxFileExists(path))
        return -1;
    wxFile file(path, wxFile::read);
    if (!file.IsOpened())
        return -1;
    const wxFileOffset length = file.Length();
    return length == wxInvalidOffset ? -1 : length;
}

wxString CUtility::ExtractFilePath(wxString path, wxString separator)
{
    // The directories' split keeps the separator; this one ends just before it.
    const wxString kept = m_directory->ExtractFilePath(path, separator);
    // With an empty separator, or a result that does not end with the separator's character, path
    // is returned unchanged.
    if (separator.empty() || !kept.EndsWith(wxString(separator[0])))
        return path;
    return kept.Left(kept.length() - 1);
}

bool CUtility::ReadWholeFile(const wxString& path, size_t maximum, std::string& bytes)
{
    wxFFile file(path, "rb");
    if (!file.IsOpened())
        return false;
    const wxFileOffset length = file.Length();
    // The length is checked before any memory is taken, so an oversized file causes no allocation.
    // A short read also fails.
    if (length < 0 || static_cast<unsigned long long>(length) > maximum)
        return false;
    bytes.resize(static_cast<size_t>(length));
    // An empty file succeeds without any read.
    return bytes.empty() || file.Read(&bytes[0], bytes.size()) == bytes.size();
}
