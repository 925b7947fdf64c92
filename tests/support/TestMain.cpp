// Test entry: a wx console application that records queued events, wx logging to standard
// error, sockets ready for worker threads.
#include "RecordingApp.h"

#include <gtest/gtest.h>

#include <wx/init.h>
#include <wx/log.h>
#include <wx/socket.h>

#include <clocale>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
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
