#pragma once

#include <string>

// A publisher key pair made at test time with Debian's minisign (no password), and the
// detached signatures it makes.
class SigningKey
{
public:
    // Makes the pair as <dir>/<name>.pub and <dir>/<name>.key.
    bool Generate(const std::string& dir, const std::string& name);

    // Signs file into signature with the trusted comment; legacy: minisign's "Ed" format,
    // otherwise the prehashed default.
    bool Sign(const std::string& file, const std::string& signature,
              const std::string& trustedComment, bool legacy = false) const;

    const std::string& PublicKeyFile() const { return m_public; }
    const std::string& SecretKeyFile() const { return m_secret; }

private:
    std::string m_public;
    std::string m_secret;
};
