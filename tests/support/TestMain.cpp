// Test entry: a wx console application that records queued events, wx logging to standard
// error, sockets ready for worker threads, SIGPIPE ignored.
#include "RecordingApp.h"

#include <gtest/gtest.h>

#include <wx/init.h>
#include <wx/log.h>
#include <wx/socket.h>

#include <csignal>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // As in the updater: a peer that vanished must give an error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    wxApp::SetInstance(new RecordingApp());
    if (!wxEntryStart(argc, argv))
        return 2;
    delete wxLog::SetActiveTarget(new wxLogStderr());
    wxSocketBase::Initialize();
    const int result = RUN_ALL_TESTS();
    wxSocketBase::Shutdown();
    wxEntryCleanup();
    return result;
}
