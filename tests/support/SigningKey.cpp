/*
 * Runs the minisign tool as a child process to make a key pair and detached signatures. Generate
 * stores the two file paths that Sign reads the secret key from, so Generate must come first.
 */
#include "SigningKey.h"

#include "ChildProcess.h"

namespace
{
// Prepends "-q" and succeeds only if minisign started, ended within 30 s and exited with 0.
bool Minisign(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {"minisign", "-q"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess minisign;
    int status = -1;
    return minisign.Start(argv) && minisign.Wait(status, std::chrono::seconds(30)) && status == 0;
}
} // namespace

bool SigningKey::Generate(const std::string& dir, const std::string& name)
{
    m_public = dir + "/" + name + ".pub";
    m_secret = dir + "/" + name + ".key";
    // "-W" makes the secret key without a password, so neither call needs input.
    return Minisign({"-G", "-W", "-p", m_public, "-s", m_secret});
}

bool SigningKey::Sign(const std::string& file, const std::string& signature,
                      const std::string& trustedComment, bool legacy) const
{
    // The trusted comment goes in as one argument; legacy adds "-l".
    std::vector<std::string> arguments = {"-S", "-s",      m_secret, "-m",          file,
                                          "-x", signature, "-t",     trustedComment};
    if (legacy)
        arguments.push_back("-l");
    return Minisign(arguments);
}
