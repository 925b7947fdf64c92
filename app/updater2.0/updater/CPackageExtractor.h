#pragma once

#include "CPieceChannel.h"
#include "CZipArchive.h"

#include <wx/filefn.h>
#include <wx/string.h>

#include <functional>
#include <set>

class CEntryInflater;
class wxFFile;

// Unpacks an update package (a ZIP archive) into a directory, never writing outside it:
// entries with absolute names, ".." components or paths through a symbolic link stop the
// extraction, and link entries become plain files holding the link's text. Corrupt data (a
// read error or a CRC mismatch) stops it too, and the damaged file is not left in place of
// the target. Entries are inflated on a thread of its own and written on the calling thread,
// in archive order; a file already there that is unchanged is left as it is.
class CPackageExtractor
{
public:
    explicit CPackageExtractor(const wxString& directory);

    // Extracts every entry of package in archive order. True when the whole archive was
    // read and written; Script() then names the last "setup.sh" file entry, if any.
    bool Extract(const wxString& package);
    // The same from an open package, read whole whatever its file position.
    bool Extract(wxFFile& package);

    // Full path of the last file entry named "setup.sh", or empty.
    wxString Script() const { return m_script; }

    // True when name (an archive entry name) may be written below the directory: not
    // absolute, no ".." component.
    static bool IsSafeName(const wxString& name);

private:
    // Reads every entry of archive into channel, then the end; false once an entry cannot be
    // read or the channel refuses.
    bool ReadAll(CZipArchive& archive, CPieceChannel& channel);
    // Writes the pieces in the order they come; true when every entry was written and the
    // whole archive was read.
    bool WriteInOrder(CPieceChannel& channel);
    // Reads one entry into channel; false to stop.
    bool ReadEntry(const CZipArchive::Entry& entry, CEntryInflater& inflater,
                   CPieceChannel& channel);
    // Tells the writer that the entry cannot be taken; false.
    static bool Broken(CPieceChannel& channel, const wxString& name);
    // Writes one piece, on the calling thread; false to stop.
    bool Write(CPieceChannel::Piece& piece);
    // False when an existing component of name below the directory is a symbolic link.
    bool StaysInside(const wxString& name, bool includeLast);
    // Creates a file beside target under a name no entry takes, named in m_partial.
    int OpenPartial(const wxString& target);
    // Names m_partial beside target, tries make on it, and tries again under another name
    // while make fails with EEXIST; false, with m_partial empty, when no name could be made.
    bool MakePartial(const wxString& target, const std::function<bool(const wxString&)>& make);
    // Creates a file without a name in target's folder, or -1 where that cannot be done.
    int OpenUnnamed(const wxString& target) const;
    // Gives the finished m_out the target's name; false, leaving nothing, when that fails.
    bool Commit(const wxString& target);
    // Maps the regular file target for comparing when it has the entry's size; false when
    // there is none to compare.
    bool MapSame(const wxString& target, long long size);
    void UnmapSame();
    // True when piece holds the same bytes as the file being compared, at the same place.
    bool IsSame(const CPieceChannel::Piece& piece);
    // Switches the current file from comparing to writing; false when that fails.
    bool StartWriting(const wxString& target);

    wxString m_directory;
    // Whether a file without a name can be given one (through /proc/self/fd).
    bool m_canName;
    wxString m_script;
    // Folders below the directory already found to be real folders, not links.
    std::set<wxString> m_realFolders;
    wxString m_partialTag;
    unsigned long m_partials;
    // The file being written and its temporary name, empty while it has none.
    int m_out;
    wxString m_partial;
    // The file already there that is being compared, mapped, and how much of it matched.
    bool m_comparing;
    const char* m_same;
    size_t m_sameSize;
    size_t m_compared;
};
