#pragma once

#include "ChildProcess.h"
#include "Expected.h"
#include "LocalServer.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Where a run's updater finds itself: with no display, or under the tests' own X server.
enum class Screen
{
    Headless,
    Xvfb
};

std::string ScreenName(const testing::TestParamInfo<Screen>& info);

// A machine in a folder for end-to-end runs of the built updater: a home directory with
// "Library/Application Support/Vaskor2", a Vaskor.app bundle whose Contents/MacOS/updater
// is the built binary, the bundle's settings copy, and a local update server.
class Sandbox
{
public:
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
    // The environment of a run that preloads module (one of the test's shims) with env.
    static ChildProcess::Environment Preloading(const std::string& module,
                                                ChildProcess::Environment env);
    // An update information file; with a package hash when sha256 is given.
    static std::string UpdateInfo(const std::string& offered, const std::string& forced = "",
                                  const std::string& sha256 = "");
    void Serve(const std::string& content);
    // Where the server's copy of the update information file lies.
    std::string Served() const;
    // Ships a publisher key (a minisign public-key file) in the bundle.
    void TrustKey(const std::string& publicKeyFile);

    // The environment of a run: sandboxed home, no display unless one is used, the local
    // servers.
    ChildProcess::Environment Environment() const;
    // Runs the updater under the tests' own X server or without a display; false when the
    // server could not be started.
    bool Use(Screen screen);
    void SetUpdateUrl(const std::string& url) { m_updateUrl = url; }
    void SetProbe(const std::string& endpoint) { m_probe = endpoint; }
    std::string ServerUrl(const std::string& path) { return m_server.Url(path); }

    // Runs later checks as another user (the test must run as root): the updater and the
    // host stand-in are copied into the sandbox, which is handed to that user.
    bool RunAs(const std::string& user);

    // Runs the updater under the host stand-in, with extra stand-in options and extra
    // environment, and waits.
    Run CheckWithHost(const std::vector<std::string>& args,
                      const std::vector<std::string>& hostOptions = {},
                      const ChildProcess::Environment& extra = {});
    // Starts the updater alone (IPC port as given in env), without waiting.
    bool StartUpdater(ChildProcess& process, const std::vector<std::string>& args,
                      const ChildProcess::Environment& extra = {});

private:
    ChildProcess::Environment WithExtra(const ChildProcess::Environment& extra) const;
    // Hands path and all below it to the sandbox's user.
    bool GiveTo(const std::string& path) const;

    TempDir m_dir;
    LocalServer m_server;
    std::string m_updateUrl;
    std::string m_probe;
    std::string m_display;
    std::string m_hostBin = VASKOR_HOST_BIN;
    // The command that runs a program as the sandbox's user; empty for the test's own.
    std::vector<std::string> m_runAs;
    std::string m_owner;
};
