#pragma once

// What several tests expect to see, written once: the server path of the update information
// file, the announcement to the host, and the log lines of a download.
struct Expected
{
    static const char UPDATE_PATH[];
    static const char ACTION[];
    // The log of a download and parse that succeeded.
    static const char LOG_DOWNLOADED[];
    // The log of a download that failed.
    static const char LOG_DOWNLOAD_FAILED[];
};
