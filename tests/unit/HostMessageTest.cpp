/*
 * Unit tests that pin CHostMessage's exact texts: the update request, with each field followed by
 * "###", and the log line and host message of each listed error code, plus empty results for codes
 * outside the list.
 */
#include "CHostMessage.h"

#include <gtest/gtest.h>

TEST(HostMessageTest, TheUpdateRequestIsComposedExactly)
{
    EXPECT_EQ("Request: Update ###NewVersion:2.1.0###Description:Notes###"
              "DownloadURI:http://h/p.zip###Install:normal###",
              CHostMessage::UpdateRequest("2.1.0", "Notes", "http://h/p.zip", false));
    // Empty values still keep every field name, and force = true writes "Install:force".
    EXPECT_EQ("Request: Update ###NewVersion:###Description:###DownloadURI:###Install:force###",
              CHostMessage::UpdateRequest("", "", "", true));
    // Values go in as they are, "###" included.
    EXPECT_EQ("Request: Update ###NewVersion:1###Description:a###b###DownloadURI:u###"
              "Install:normal###",
              CHostMessage::UpdateRequest("1", "a###b", "u", false));
}

TEST(HostMessageTest, EveryErrorCodeHasItsLineAndMessage)
{
    // Each row pairs a code with its expected log line and message; ERROR_NONEWVERSION's message
    // is "CheckUpdate: no ###" rather than an "Error:" text.
    const struct
    {
        unsigned int code;
        const char* line;
        const char* message;
    } table[] = {
        {ERROR_UNKNOWN, "ERROR: unknown error", "Error: Unknown ###"},
        {ERROR_NOCONNECTION, "ERROR: no connection", "Error: NoConnection ###"},
        {ERROR_SERVERERROR, "ERROR: server error", "Error: ServerError ###"},
        {ERROR_NODISKSPACE, "ERROR: no disk space", "Error: NoDiskSpace ###"},
        {ERROR_FILENOTFOUND, "ERROR: file not found", "Error: FileNotFound ###"},
        {ERROR_COPYFILE, "ERROR: copy file", "Error: CopyFile ###"},
        {ERROR_DOWNLOADFILE, "ERROR: download file", "Error: DownloadFile ###"},
        {ERROR_DELETEFILE, "ERROR: delete file", "Error: DeleteFile ###"},
        {ERROR_RUNFILE, "ERROR: run file", "Error: RunFile ###"},
        {ERROR_CLOSEAPP, "ERROR: close application", "Error: CloseApp ###"},
        {ERROR_FILECORRUPT, "ERROR: file corrupt", "Error: FileCorrupt ###"},
        {ERROR_NONEWVERSION, "ERROR: No new version is found", "CheckUpdate: no ###"},
        {ERROR_WRITEFILE, "ERROR: write file", "Error: WriteFile ###"},
        {ERROR_UNZIPFILE, "ERROR: unzip file", "Error: UnzipFile ###"},
    };
    for (const auto& row : table)
    {
        EXPECT_TRUE(CHostMessage::IsKnownError(row.code));
        EXPECT_EQ(row.line, CHostMessage::ErrorLogLine(row.code));
        EXPECT_EQ(row.message, CHostMessage::ErrorMessage(row.code));
    }
    // Codes that are not in the table are unknown and give empty texts.
    EXPECT_FALSE(CHostMessage::IsKnownError(14));
    EXPECT_EQ("", CHostMessage::ErrorLogLine(14));
    EXPECT_EQ("", CHostMessage::ErrorMessage(0xFFFFFFFF));
}
