/*
 * Persists what the updater has accepted from signed update information: the highest serial seen,
 * and the version, address and SHA-256 of the last offered package. Load reads the XML file into
 * the members. RaiseSerial and RecordOffer change the members and rewrite the whole file through
 * Save. MatchesOffer hashes an opened package with libsodium and compares the result with the
 * recorded digest. Every save writes every member, so the store needs a Load before any change, or
 * the file loses what it held.
 */
#include "CTrustStore.h"

#include "CUpdateDirectory.h"
#include "CXmlFile.h"

#include <wx/filefn.h>
#include <wx/xml/xml.h>

#include <sodium.h>

#include <cctype>
#include <vector>

namespace
{
const char ROOT[] = "update-trust";
const char FILE_NAME[] = "trust.xml";
// Package files are hashed 256 KiB at a time, so memory use does not grow with their size.
const size_t CHUNK = 256 * 1024;

void AddText(wxXmlNode* parent, const wxString& name, const wxString& text)
{
    wxXmlNode* element = new wxXmlNode(wxXML_ELEMENT_NODE, name);
    element->AddChild(new wxXmlNode(wxXML_TEXT_NODE, wxEmptyString, text));
    parent->AddChild(element);
}
} // namespace

CTrustStore::CTrustStore(const wxString& path) : m_path(path), m_serial(0) {}

wxString CTrustStore::UserPath()
{
    return CUpdateDirectory::Get()->GetUpdateDirectory() + FILE_NAME;
}

bool CTrustStore::Load()
{
    // A first run has no file, and that reads as serial 0 with no offer rather than as an error.
    if (!wxFileExists(m_path))
        return true;
    wxXmlDocument document;
    if (!CXmlFile::Load(m_path, document) || document.GetRoot() == nullptr ||
        document.GetRoot()->GetName() != ROOT)
        return false;
    for (const wxXmlNode* child = document.GetRoot()->GetChildren(); child != nullptr;
         child = child->GetNext())
    {
        // A serial that is not a whole number fails the load, and members read before the failure
        // stay set. A later serial element overwrites an earlier one.
        if (CXmlFile::IsElement(child, "serial") && !child->GetNodeContent().ToULongLong(&m_serial))
            return false;
        if (!CXmlFile::IsElement(child, "offer"))
            continue;
        for (const wxXmlNode* field = child->GetChildren(); field != nullptr;
             field = field->GetNext())
        {
            if (CXmlFile::IsElement(field, "version"))
                m_version = field->GetNodeContent();
            else if (CXmlFile::IsElement(field, "downloadURI"))
                m_downloadUri = field->GetNodeContent();
            else if (CXmlFile::IsElement(field, "sha256"))
                m_sha256 = field->GetNodeContent();
        }
    }
    return true;
}

bool CTrustStore::Save() const
{
    wxXmlDocument document;
    wxXmlNode* root = new wxXmlNode(wxXML_ELEMENT_NODE, ROOT);
    document.SetRoot(root);
    AddText(root, "serial", wxString::Format("%llu", m_serial));
    // The offer element is written only when a digest is recorded, so an offer with an empty
    // digest disappears on the next save.
    if (!m_sha256.empty())
    {
        wxXmlNode* offer = new wxXmlNode(wxXML_ELEMENT_NODE, "offer");
        root->AddChild(offer);
        AddText(offer, "version", m_version);
        AddText(offer, "downloadURI", m_downloadUri);
        AddText(offer, "sha256", m_sha256);
    }
    return CXmlFile::Save(document, m_path);
}

bool CTrustStore::RaiseSerial(unsigned long long serial)
{
    // A lower serial leaves the stored one as it is but still rewrites the file; for example, 5
    // followed by 3 keeps 5.
    if (serial > m_serial)
        m_serial = serial;
    return Save();
}

bool CTrustStore::RecordOffer(const wxString& version, const wxString& downloadUri,
                              const wxString& sha256)
{
    m_version = version;
    m_downloadUri = downloadUri;
    // Stored in lower case because MatchesOffer compares it with sodium_bin2hex output, which is
    // lower-case hex.
    m_sha256 = sha256.Lower();
    return Save();
}

bool CTrustStore::IsSha256(const wxString& text)
{
    // crypto_hash_sha256_BYTES is 32, so this asks for exactly 64 characters, each an ASCII hex
    // digit of either case.
    if (text.length() != crypto_hash_sha256_BYTES * 2)
        return false;
    for (const wxUniChar c : text)
    {
        if (!c.IsAscii() || !std::isxdigit(static_cast<unsigned char>(c.GetValue())))
            return false;
    }
    return true;
}

bool CTrustStore::MatchesOffer(FILE* file) const
{
    // sodium_init must succeed before any hashing; calling it more than once is allowed.
    if (!IsSha256(m_sha256) || sodium_init() < 0)
        return false;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> buffer(CHUNK);
    size_t count = 0;
    while ((count = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
        crypto_hash_sha256_update(&state, buffer.data(), count);
    // A read error refuses the match instead of judging a partial hash.
    if (std::ferror(file))
        return false;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    const wxScopedCharBuffer offered = m_sha256.utf8_str();
    // sodium_memcmp takes the same time wherever the strings differ. The 64 compared bytes exist
    // in offered because IsSha256 allowed only ASCII characters.
    return sodium_memcmp(hex, offered.data(), sizeof digest * 2) == 0;
}
