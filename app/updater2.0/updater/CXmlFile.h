#pragma once

#include <wx/filefn.h>
#include <wx/string.h>

class wxXmlDocument;
class wxXmlNode;

// Loading and saving of the updater's small XML files, with the limits a faceless process
// needs: a size cap on what is read, and writes that never leave a file half-written.
class CXmlFile
{
public:
    // Files above this size are refused unread, so a hostile file cannot exhaust memory.
    static const wxFileOffset MAX_SIZE = 16 * 1024 * 1024;

    // Loads path as UTF-8 into doc (white-space-only text dropped). False when the file is
    // missing, unreadable, too large or not well-formed; the reader's report goes to the log
    // target.
    static bool Load(const wxString& path, wxXmlDocument& doc);

    // Writes doc (indentation step 1) to a temporary file beside path and renames it over
    // path. False, with path untouched, when path is not writable or any step fails.
    static bool Save(const wxXmlDocument& doc, const wxString& path);

    // Copies from over to the same way: a reader of to sees the old or the new file whole.
    static bool Copy(const wxString& from, const wxString& to);

    // True when path exists and must not be rewritten: no write bit, or no write access.
    static bool IsReadOnly(const wxString& path);

    // Removes the temporary files that a Save or Copy of path cut short by a kill leaves
    // beside it: path's name without its extension and six more letters or digits.
    static void RemoveLeftovers(const wxString& path);

    // True when node is an element named name.
    static bool IsElement(const wxXmlNode* node, const char* name);
};
