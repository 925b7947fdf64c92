#pragma once

#include <wx/string.h>

// Error codes of EVT_TASK_ERROR.
enum
{
    ERROR_UNKNOWN = 0,
    ERROR_NOCONNECTION = 1,
    ERROR_SERVERERROR = 2,
    ERROR_NODISKSPACE = 3,
    ERROR_FILENOTFOUND = 4,
    ERROR_COPYFILE = 5,
    ERROR_DOWNLOADFILE = 6,
    ERROR_DELETEFILE = 7,
    ERROR_RUNFILE = 8,
    ERROR_CLOSEAPP = 9,
    ERROR_FILECORRUPT = 10,
    ERROR_NONEWVERSION = 11,
    ERROR_WRITEFILE = 12,
    ERROR_UNZIPFILE = 13
};

// The texts the updater sends to the host and writes for an error. A message is a header
// closed by " ###" followed by fields "Name:value###"; values go in unescaped.
class CHostMessage
{
public:
    static const wchar_t CHECK_VERSION_ACTION[];

    // The update request: offered version, description, download address, install kind.
    static wxString UpdateRequest(const wxString& version, const wxString& introduction,
                                  const wxString& downloadUri, bool force);

    // True for the codes of the error table (0 to 13).
    static bool IsKnownError(unsigned int code);
    // The log line of a known error code.
    static wxString ErrorLogLine(unsigned int code);
    // The host message of a known error code.
    static wxString ErrorMessage(unsigned int code);
};
