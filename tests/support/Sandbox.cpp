#include "Sandbox.h"

#include "UpdateInfoFile.h"
#include "XvfbDisplay.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

Sandbox::Sandbox(bool withVaskor2, int stallSeconds)
{
    // With withVaskor2 false only the home folder itself is made, so the Vaskor2 support folder is
    // absent.
    TestFiles::MakeDirs(Home() + (withVaskor2 ? "/Library/Application Support/Vaskor2" : ""));
    TestFiles::MakeDirs(m_dir / "Applications/Vaskor.app/Contents/MacOS");
    ::symlink(VASKOR_UPDATER_BIN, Updater().c_str());
    TestFiles::Write(BundleSettings(), Settings("2.0.1"));
    Serve(UpdateInfo("2.1.0"));
    // If the server does not start, m_updateUrl and m_probe stay empty, and runs get empty
    // VASKOR_UPDATE_URL and VASKOR_PROBE_HOST.
    if (m_server.StartUpdateServer(m_dir / "www", stallSeconds))
    {
        m_updateUrl = m_server.Url(Expected::UPDATE_PATH);
        m_probe = "127.0.0.1:" + std::to_string(m_server.Port());
    }
}

std::string Sandbox::BundleSettings() const
{
    return m_dir / "Applications/Vaskor.app/Contents/Resources/update/settings.xml";
}

std::string Sandbox::Settings(const std::string& version)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update-settings>\n <application>\n"
           "  <name>vaskor</name>\n  <version>" +
           version +
           "</version>\n </application>\n <updateinfo>\n"
           "  <servertimeout>5000</servertimeout>\n </updateinfo>\n</update-settings>\n";
}

std::string Sandbox::UpdateInfo(const std::string& offered, const std::string& forced,
                                const std::string& sha256)
{
    return UpdateInfoFile::Text(offered, "Faster transfers.\nNew sharing panel.",
                                "http://127.0.0.1/Vaskor-" + offered + ".zip", forced, sha256);
}

void Sandbox::Serve(const std::string& content)
{
    TestFiles::Write(Served(), content);
}

std::string Sandbox::Served() const
{
    // The server is rooted at www, so this path mirrors Expected::UPDATE_PATH, and Serve changes
    // what the server answers there.
    return m_dir / ("www" + std::string(Expected::UPDATE_PATH));
}

void Sandbox::TrustKey(const std::string& publicKeyFile)
{
    // Keeps what follows the last '/'; with no '/', rfind gives npos, npos + 1 wraps to 0, and the
    // whole name is used.
    const std::string name = publicKeyFile.substr(publicKeyFile.rfind('/') + 1);
    TestFiles::Write(m_dir / ("Applications/Vaskor.app/Contents/Resources/update/keys/" + name),
                     TestFiles::Read(publicKeyFile));
}

ChildProcess::Environment Sandbox::Environment() const
{
    // WAYLAND_DISPLAY is always empty, so the only display a run is given is m_display, which is
    // empty unless Use chose Xvfb.
    return {{"HOME", Home()},
            {"DISPLAY", m_display},
            {"WAYLAND_DISPLAY", ""},
            {"VASKOR_UPDATE_URL", m_updateUrl},
            {"VASKOR_PROBE_HOST", m_probe}};
}

ChildProcess::Environment Sandbox::WithExtra(const ChildProcess::Environment& extra) const
{
    ChildProcess::Environment env = Environment();
    // Entries of extra replace same-named ones, e.g. extra {"HOME", "/x"} overrides the sandbox
    // home.
    for (const auto& entry : extra)
        env[entry.first] = entry.second;
    return env;
}

std::string ScreenName(const testing::TestParamInfo<Screen>& info)
{
    return info.param == Screen::Xvfb ? "Xvfb" : "Headless";
}

bool Sandbox::GiveTo(const std::string& path) const
{
    ChildProcess chown;
    int status = -1;
    // Ownership changes recursively to m_owner ("uid:gid"), with up to 30 s for chown; the 0755
    // mode applies only to path itself, not to what lies below it.
    return chown.Start({"chown", "-R", m_owner, path}) &&
           chown.Wait(status, std::chrono::seconds(30)) && status == 0 &&
           ::chmod(path.c_str(), 0755) == 0;
}

bool Sandbox::RunAs(const std::string& user)
{
    const passwd* account = ::getpwnam(user.c_str());
    // An unknown user returns false before any member changes.
    if (account == nullptr)
        return false;
    m_owner = std::to_string(account->pw_uid) + ":" + std::to_string(account->pw_gid);
    // setpriv sets real and effective uid and gid and drops supplementary groups; the trailing
    // "--" ends its options, so the host command follows untouched.
    m_runAs = {"setpriv", "--reuid=" + std::to_string(account->pw_uid),
               "--regid=" + std::to_string(account->pw_gid), "--clear-groups", "--"};
    m_hostBin = m_dir / "vaskor-host";
    std::error_code error;
    // The constructor's symlink must go first, because copy_file with default options fails when
    // the target exists.
    std::filesystem::remove(Updater(), error);
    return std::filesystem::copy_file(VASKOR_UPDATER_BIN, Updater(), error) &&
           std::filesystem::copy_file(VASKOR_HOST_BIN, m_hostBin, error) && GiveTo(Root());
}

bool Sandbox::Use(Screen screen)
{
    m_display = screen == Screen::Xvfb ? XvfbDisplay::Name() : std::string();
    return screen == Screen::Headless || !m_display.empty();
}

Sandbox::Run Sandbox::CheckWithHost(const std::vector<std::string>& args,
                                    const std::vector<std::string>& hostOptions,
                                    const ChildProcess::Environment& extra)
{
    TempDir received;
    // When running as another user, the record folder is handed to that user before the run;
    // failure returns a default Run with status -1.
    if (!m_owner.empty() && !GiveTo(received.Path()))
        return Run();
    // Order: m_runAs prefix (empty for the test's own user), host command, host options, "--",
    // then the updater and its arguments.
    std::vector<std::string> argv = m_runAs;
    const std::vector<std::string> hostCommand = {m_hostBin,           "--port",        "0",
                                                  "--record",          received.Path(), "--output",
                                                  received / "stdout", "--timeout",     "60"};
    argv.insert(argv.end(), hostCommand.begin(), hostCommand.end());
    argv.insert(argv.end(), hostOptions.begin(), hostOptions.end());
    argv.push_back("--");
    argv.push_back(Updater());
    argv.insert(argv.end(), args.begin(), args.end());

    ChildProcess host;
    Run run;
    if (!host.Start(argv, WithExtra(extra)))
        return run;
    int hostStatus = -1;
    // The Wait result is not checked, so output is gathered even from a host that overran its 120
    // s.
    host.Wait(hostStatus, std::chrono::seconds(120));
    run.host = host.ReadAll(std::chrono::seconds(5));
    run.err = host.Stderr();
    run.out = TestFiles::Read(received / "stdout");
    // "updater exited with status N", or "... without connecting, status N".
    const std::string marker = "status ";
    // rfind takes the last "status " in the host's output, e.g. "updater exited with status 3"
    // gives stoi("3") = 3; without the marker status stays -1.
    const size_t at = run.host.rfind(marker);
    if (at != std::string::npos)
        run.status = std::stoi(run.host.substr(at + marker.size()));
    // Collects message-1.bin, message-2.bin and so on, stopping at the first missing number, so a
    // gap ends the list.
    for (int n = 1; TestFiles::Exists(received / ("message-" + std::to_string(n) + ".bin")); ++n)
        run.messages.push_back(
            TestFiles::Read(received / ("message-" + std::to_string(n) + ".bin")));
    return run;
}

bool Sandbox::StartUpdater(ChildProcess& process, const std::vector<std::string>& args,
                           const ChildProcess::Environment& extra)
{
    std::vector<std::string> argv = {Updater()};
    argv.insert(argv.end(), args.begin(), args.end());
    return process.Start(argv, WithExtra(extra));
}

ChildProcess::Environment Sandbox::Preloading(const std::string& module,
                                              ChildProcess::Environment env)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The preloaded library comes before the sanitizer's runtime, which it does not use.
    env["LD_PRELOAD"] = module;
    // Appends to any inherited ASAN_OPTIONS, e.g. "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0"; with none set, the value starts with ':'.
    env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    return env;
}
