#pragma once

#include <wx/filefn.h>
#include <wx/string.h>

#include <memory>
#include <string>

class CUpdateDirectory;

// Small utilities; CompareVersions is the one rule by which the updater orders versions.
class CUtility
{
public:
    static CUtility* Get();

    CUtility();

    // 0 when equal, 1 when first is newer, 2 when first is older. Components are split on
    // "." and each is read as a number (leading blanks skipped, trailing letters ignored,
    // nothing readable counts 0); missing components count 0. Every component is compared,
    // however many there are. Keeps no state; safe on any thread.
    int CompareVersions(wxString first, wxString second);

    // The first of ".", ",", "_", "|", "-", " " that occurs in version, or an empty text.
    wxString FindVersionSeperator(wxString version);

    // The file's length in bytes, or -1 when it is missing or its length cannot be read.
    wxFileOffset GetFileSize(wxString path);

    // Reads the whole file into bytes; false when it cannot be read or is longer than
    // maximum. Keeps no state; safe on any thread.
    static bool ReadWholeFile(const wxString& path, size_t maximum, std::string& bytes);

    // path cut just before the last occurrence of separator's first character.
    wxString ExtractFilePath(wxString path, wxString separator);

private:
    CUpdateDirectory* m_directory;

    static std::unique_ptr<CUtility> sm_inst;
};
