#pragma once

#include "CMinisign.h"

#include <wx/string.h>

#include <vector>

// The publisher keys that ship in the application bundle, and the check of a signed update
// information file against them. Loaded on the main thread, read-only afterwards.
class CTrustedKeys
{
public:
    // Reads every "*.pub" file of directory; files that are not a key are skipped. True when
    // at least one key was read.
    bool Load(const wxString& directory);

    bool IsEmpty() const { return m_keys.empty(); }

    // Accepts data when signatureText is a well-formed signature by a trusted key over data,
    // with a trusted comment that the same key signed and that carries "serial:N" and
    // "expires:T" tokens, T after now and N not below lowestSerial. serial receives N; reason
    // says why a file is refused ("malformed signature", "unknown key", "bad signature",
    // "bad trusted comment", "no serial or expiry", "expired", "replayed serial").
    bool Check(const std::string& data, const std::string& signatureText, long long now,
               unsigned long long lowestSerial, unsigned long long& serial, wxString& reason) const;

    // Reads the serial and expiry tokens from a trusted comment; other tokens are ignored.
    static bool ParseComment(const std::string& comment, unsigned long long& serial,
                             long long& expires);

private:
    const CMinisign::PublicKey* Find(const CMinisign::KeyId& id) const;

    std::vector<CMinisign::PublicKey> m_keys;
};
