#pragma once

#include <wx/string.h>

#include <cstdio>

// What this user's updater has accepted from signed update information: the highest serial
// seen, and the package that the last verified check offered (version, address and SHA-256).
// Kept in one file of the per-user update folder, rewritten through a temporary file and a
// rename. Used by the check worker, or by install mode, never by both at once.
class CTrustStore
{
public:
    explicit CTrustStore(const wxString& path);

    // This user's store: "trust.xml" in the per-user update folder.
    static wxString UserPath();

    // Reads the file; a missing one reads as serial 0 and no offer. False when a file is
    // there but cannot be read as a store.
    bool Load();

    unsigned long long GetSerial() const { return m_serial; }
    // Raises the serial to serial (never lowers it) and saves.
    bool RaiseSerial(unsigned long long serial);
    // Records the offered package and saves.
    bool RecordOffer(const wxString& version, const wxString& downloadUri, const wxString& sha256);

    // True when a package was offered and file, read from its current position to its end,
    // has the offered SHA-256.
    bool MatchesOffer(FILE* file) const;

    // Exactly 64 hexadecimal digits.
    static bool IsSha256(const wxString& text);

private:
    bool Save() const;

    wxString m_path;
    unsigned long long m_serial;
    wxString m_version;
    wxString m_downloadUri;
    wxString m_sha256;
};
