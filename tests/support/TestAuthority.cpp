/*
 * Drives the openssl command line to make a self-signed test authority and server certificates
 * signed by it, all files under m_dir. Create must succeed before Issue, which signs with ca.key
 * and CaFile. Every certificate is valid for two days.
 */
#include "TestAuthority.h"

#include "ChildProcess.h"
#include "TestFiles.h"

namespace
{
// Succeeds only if openssl started, ended within 30 s and exited with 0.
bool Openssl(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {"openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess openssl;
    int status = -1;
    return openssl.Start(argv) && openssl.Wait(status, std::chrono::seconds(30)) && status == 0;
}

// Each key is a new P-256 elliptic-curve key; "-nodes" leaves it unencrypted, so no pass phrase is
// asked for.
const std::vector<std::string> NEW_KEY = {"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};
} // namespace

bool TestAuthority::Create()
{
    std::vector<std::string> arguments = {"req", "-x509", "-days",
                                          "2",   "-subj", "/CN=Vaskor test authority"};
    arguments.insert(arguments.end(), NEW_KEY.begin(), NEW_KEY.end());
    arguments.insert(arguments.end(), {"-keyout", m_dir + "/ca.key", "-out", CaFile()});
    return Openssl(arguments);
}

bool TestAuthority::Issue(const std::string& name, const std::string& altName)
{
    const std::string request = m_dir + "/" + name + ".csr";
    const std::string extensions = m_dir + "/" + name + ".ext";
    TestFiles::Write(extensions, "subjectAltName=" + altName + "\n");
    std::vector<std::string> arguments = {"req", "-subj", "/CN=" + name};
    arguments.insert(arguments.end(), NEW_KEY.begin(), NEW_KEY.end());
    arguments.insert(arguments.end(), {"-keyout", Key(name), "-out", request});
    // Two steps: a request with a new key, then the authority signs it with the extension file;
    // the second runs only if the first succeeded, and "-CAcreateserial" makes the serial file
    // when none exists.
    return Openssl(arguments) && Openssl({"x509", "-req", "-in", request, "-CA", CaFile(), "-CAkey",
                                          m_dir + "/ca.key", "-CAcreateserial", "-days", "2",
                                          "-extfile", extensions, "-out", Certificate(name)});
}
