/*
 * Loads the publisher's minisign public keys from a folder and checks a signed update information
 * file against them. Check parses the signature, finds the key by its id, and verifies first the
 * data and then the trusted comment. Only after both pass does it read the serial and expiry from
 * that comment through ParseComment. Each failing step stops the check and leaves a short reason
 * for the caller.
 */
#include "CTrustedKeys.h"

#include "CUtility.h"

#include <wx/dir.h>
#include <wx/filename.h>

#include <cstdlib>
#include <sstream>

namespace
{
// A whole decimal number of at most 18 digits, so that it fits either result type.
bool ParseNumber(const std::string& text, unsigned long long& value)
{
    // For example, "999999999999999999" is accepted and the 19-digit "1000000000000000000" is
    // refused. The digit-only test also rejects the signs and leading spaces that strtoull would
    // otherwise accept.
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}
} // namespace

bool CTrustedKeys::Load(const wxString& directory)
{
    // Cleared first, so a failed reload leaves no keys rather than a mix of old and new ones.
    m_keys.clear();
    wxDir folder;
    if (!wxDir::Exists(directory) || !folder.Open(directory) || !CMinisign::Init())
        return false;
    wxString name;
    for (bool more = folder.GetFirst(&name, "*.pub", wxDIR_FILES); more;
         more = folder.GetNext(&name))
    {
        std::string text;
        CMinisign::PublicKey key;
        // A file that is too big or is not a key is skipped without notice. Duplicate key ids are
        // all stored, and Find returns the first of them.
        if (CUtility::ReadWholeFile(wxFileName(directory, name).GetFullPath(),
                                    CMinisign::MAX_KEY_FILE, text) &&
            CMinisign::ParsePublicKey(text, key))
            m_keys.push_back(key);
    }
    return !m_keys.empty();
}

const CMinisign::PublicKey* CTrustedKeys::Find(const CMinisign::KeyId& id) const
{
    for (const CMinisign::PublicKey& key : m_keys)
    {
        if (key.id == id)
            return &key;
    }
    return nullptr;
}

bool CTrustedKeys::Check(const std::string& data, const std::string& signatureText, long long now,
                         unsigned long long lowestSerial, unsigned long long& serial,
                         wxString& reason) const
{
    CMinisign::Signature signature;
    if (!CMinisign::ParseSignature(signatureText, signature))
    {
        reason = "malformed signature";
        return false;
    }
    const CMinisign::PublicKey* key = Find(signature.keyId);
    if (key == nullptr)
    {
        reason = "unknown key";
        return false;
    }
    // The comment is parsed only after its own signature passes, so the serial and expiry come
    // only from signed text.
    if (!CMinisign::VerifiesData(*key, signature, data))
    {
        reason = "bad signature";
        return false;
    }
    if (!CMinisign::VerifiesComment(*key, signature))
    {
        reason = "bad trusted comment";
        return false;
    }
    long long expires = 0;
    if (!ParseComment(signature.trustedComment, serial, expires))
    {
        reason = "no serial or expiry";
        return false;
    }
    // An expiry equal to now already counts as expired. serial has already received N by this
    // point, even when the check fails here or below.
    if (now >= expires)
    {
        reason = "expired";
        return false;
    }
    // An equal serial passes, so the same file can be accepted again; only a serial below
    // lowestSerial is refused.
    if (serial < lowestSerial)
    {
        reason = "replayed serial";
        return false;
    }
    return true;
}

bool CTrustedKeys::ParseComment(const std::string& comment, unsigned long long& serial,
                                long long& expires)
{
    bool hasSerial = false;
    bool hasExpiry = false;
    std::istringstream tokens(comment);
    std::string token;
    while (tokens >> token)
    {
        // A token without a colon gives an empty value, which fails ParseNumber. The last serial
        // token decides, and a later bad expires token clears an earlier good one; for example,
        // "serial:7 expires:99 expires:x" returns false.
        const size_t colon = token.find(':');
        const std::string name = token.substr(0, colon);
        const std::string value = colon == std::string::npos ? "" : token.substr(colon + 1);
        unsigned long long number = 0;
        if (name == "serial")
            hasSerial = ParseNumber(value, serial);
        else if (name == "expires" && ParseNumber(value, number))
        {
            expires = static_cast<long long>(number);
            hasExpiry = true;
        }
        else if (name == "expires")
            hasExpiry = false;
    }
    return hasSerial && hasExpiry;
}
