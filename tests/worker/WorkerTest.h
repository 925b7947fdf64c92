#pragma once

#include "CCheckVersion.h"
#include "CTaskEvent.h"

#include "LocalServer.h"
#include "RecordingApp.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <wx/string.h>

#include <string>
#include <vector>

class CProxy;
class CTrustedKeys;

// The real check worker against a real loopback update server: the updater's singletons
// point into a temporary home, and the test application records what the worker posts.
class WorkerTest : public testing::Test
{
protected:
    // A recorded value that only has to be there.
    static const unsigned long long ANY = ~0ULL;

    void SetUp() override;
    void TearDown() override;

    // An update information file offering a version, with a forced list and a package hash
    // when given.
    static std::string UpdateFile(const std::string& offered, const std::string& forced = "",
                                  const std::string& sha256 = "");
    // Serves content as the update information file.
    void Serve(const std::string& content);
    // The server's path of the update information file.
    std::string Served() const;
    // Points the worker at url; the probe goes to probePort, or to the server's port.
    void Point(const std::string& url, unsigned short probePort = 0);

    // Runs one worker to its end and returns what it posted.
    std::vector<RecordingApp::Posted> Run(const CProxy* proxy = nullptr, long stallSeconds = 0);

    // Progress events up to percent, then the outcome.
    static std::vector<RecordingApp::Posted> Expect(unsigned int lastPercent, wxEventType type,
                                                    unsigned int code, unsigned long long value);
    static void ExpectEvents(const std::vector<RecordingApp::Posted>& expected,
                             const std::vector<RecordingApp::Posted>& actual);

    std::string Log() const { return TestFiles::Read(m_temp + "update.txt"); }
    std::string LocalCopy() const { return m_temp + "CheckUpdate.xml"; }
    static wxString W(const std::string& path) { return wxString::FromUTF8(path.c_str()); }

    TempDir m_dir;
    std::string m_temp;
    LocalServer m_server;
    // The keys the worker checks signatures with; none by default.
    const CTrustedKeys* m_keys = nullptr;
};
