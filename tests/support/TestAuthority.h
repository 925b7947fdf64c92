#pragma once

#include <string>

// A certificate authority made for one test with Debian's openssl, and the server
// certificates it issues, all kept in one folder.
class TestAuthority
{
public:
    explicit TestAuthority(const std::string& dir) : m_dir(dir) {}

    // Makes the authority's key and self-signed certificate.
    bool Create();
    // Issues a certificate and key named name for subjectAltName (such as "IP:127.0.0.1").
    bool Issue(const std::string& name, const std::string& altName);

    // The authority's certificate, as a PEM bundle for VASKOR_CA_FILE.
    std::string CaFile() const { return m_dir + "/ca.pem"; }
    std::string Certificate(const std::string& name) const { return m_dir + "/" + name + ".pem"; }
    std::string Key(const std::string& name) const { return m_dir + "/" + name + ".key"; }

private:
    std::string m_dir;
};
