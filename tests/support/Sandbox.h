#pragma once

#include "ChildProcess.h"
#include "LocalServer.h"
#include "TestFiles.h"

#include <string>
#include <vector>

// A machine in a folder for end-to-end runs of the built updater: a home directory with
// "Library/Application Support/Vaskor2", a Vaskor.app bundle whose Contents/MacOS/updater
// is the built binary, the bundle's settings copy, and a local update server.
class Sandbox
{
public:
    static const char UPDATE_PATH[];

    struct Run
    {
        int status = -1;  // the updater's exit status
        std::string host; // what the host stand-in printed
        std::vector<std::string> messages;
        std::string out; // the updater's standard output
        std::string err; // the updater's standard error
    };

    // stallSeconds: how long the server's stalling answers stay silent before closing.
    explicit Sandbox(bool withVaskor2 = true, int stallSeconds = 600);

    std::string Home() const { return m_dir / "home"; }
    std::string Updater() const { return m_dir / "Applications/Vaskor.app/Contents/MacOS/updater"; }
    std::string UpdateDir() const
    {
        return Home() + "/Library/Application Support/Vaskor2/update/";
    }
    std::string UserSettings() const { return UpdateDir() + "settings.xml"; }
    std::string BundleSettings() const;
    std::string LogFile() const { return UpdateDir() + "temp/update.txt"; }
    std::string Log() const { return TestFiles::Read(LogFile()); }
    const std::string& Root() const { return m_dir.Path(); }

    static std::string Settings(const std::string& version);
    static std::string UpdateInfo(const std::string& offered, const std::string& forced = "");
    void Serve(const std::string& content);

    // The environment of a run: sandboxed home, no display, the local servers.
    ChildProcess::Environment Environment() const;
    void SetUpdateUrl(const std::string& url) { m_updateUrl = url; }
    void SetProbe(const std::string& endpoint) { m_probe = endpoint; }
    std::string ServerUrl(const std::string& path) { return m_server.Url(path); }

    // Runs the updater under the host stand-in, with extra stand-in options, and waits.
    Run CheckWithHost(const std::vector<std::string>& args,
                      const std::vector<std::string>& hostOptions = {});
    // Starts the updater alone (IPC port as given in env), without waiting.
    bool StartUpdater(ChildProcess& process, const std::vector<std::string>& args,
                      const ChildProcess::Environment& extra = {});

private:
    TempDir m_dir;
    LocalServer m_server;
    std::string m_updateUrl;
    std::string m_probe;
};
