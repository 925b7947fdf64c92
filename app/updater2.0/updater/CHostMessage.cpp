/*
 * Builds the text sent to the host: the update request from its fields, and for each error code a
 * log line and a message. Both come from a table indexed by the code, so its row order must match
 * the ERROR_ enum values.
 */
#include "CHostMessage.h"

const wchar_t CHostMessage::CHECK_VERSION_ACTION[] = L"Action: CheckVersion ###";

namespace
{
struct ErrorText
{
    const wchar_t* logLine;
    const wchar_t* message;
};

// Row n serves code n, from 0 to 13. An unknown code yields an empty string in both lookups.
const ErrorText ERROR_TEXTS[] = {
    {L"ERROR: unknown error", L"Error: Unknown ###"},
    {L"ERROR: no connection", L"Error: NoConnection ###"},
    {L"ERROR: server error", L"Error: ServerError ###"},
    {L"ERROR: no disk space", L"Error: NoDiskSpace ###"},
    {L"ERROR: file not found", L"Error: FileNotFound ###"},
    {L"ERROR: copy file", L"Error: CopyFile ###"},
    {L"ERROR: download file", L"Error: DownloadFile ###"},
    {L"ERROR: delete file", L"Error: DeleteFile ###"},
    {L"ERROR: run file", L"Error: RunFile ###"},
    {L"ERROR: close application", L"Error: CloseApp ###"},
    {L"ERROR: file corrupt", L"Error: FileCorrupt ###"},
    {L"ERROR: No new version is found", L"CheckUpdate: no ###"},
    {L"ERROR: write file", L"Error: WriteFile ###"},
    {L"ERROR: unzip file", L"Error: UnzipFile ###"},
};

wxString Field(const wchar_t* name, const wxString& value)
{
    return wxString(name) + ":" + value + "###";
}
} // namespace

wxString CHostMessage::UpdateRequest(const wxString& version, const wxString& introduction,
                                     const wxString& downloadUri, bool force)
{
    // Version "2.0" with force true gives "Request: Update
    // ###NewVersion:2.0###Description:…###DownloadURI:…###Install:force###".
    return wxString("Request: Update ###") + Field(L"NewVersion", version) +
           Field(L"Description", introduction) + Field(L"DownloadURI", downloadUri) +
           Field(L"Install", force ? "force" : "normal");
}

bool CHostMessage::IsKnownError(unsigned int code)
{
    return code < sizeof ERROR_TEXTS / sizeof ERROR_TEXTS[0];
}

wxString CHostMessage::ErrorLogLine(unsigned int code)
{
    return IsKnownError(code) ? ERROR_TEXTS[code].logLine : L"";
}

wxString CHostMessage::ErrorMessage(unsigned int code)
{
    return IsKnownError(code) ? ERROR_TEXTS[code].message : L"";
}
