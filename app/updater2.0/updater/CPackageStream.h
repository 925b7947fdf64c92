#pragma once

#include <wx/stream.h>

#include <vector>

// An update package read through a few large cached windows with pread. The ZIP reader
// goes back to the central directory for every entry (about six seeks per entry); over a
// stdio stream each seek throws its buffer away and costs a seek and a read. The file
// descriptor stays its owner's; its file position is never used.
class CPackageStream : public wxInputStream
{
public:
    explicit CPackageStream(int fd);

    wxFileOffset GetLength() const override { return m_length; }
    bool IsSeekable() const override { return true; }
    bool IsOk() const override { return m_length >= 0 && wxInputStream::IsOk(); }

protected:
    size_t OnSysRead(void* buffer, size_t size) override;
    wxFileOffset OnSysSeek(wxFileOffset position, wxSeekMode mode) override;
    wxFileOffset OnSysTell() const override { return m_position; }

private:
    struct Window
    {
        wxFileOffset start = -1;
        size_t length = 0;
        unsigned long long used = 0;
        std::vector<char> data;
    };

    // The window holding position, read in when none does; null when the read fails.
    const Window* Fetch(wxFileOffset position);

    int m_fd;
    wxFileOffset m_length;
    wxFileOffset m_position;
    unsigned long long m_clock;
    // Enough for the end of the central directory, the directory itself and the data being
    // read, so that going back and forth reads nothing twice.
    Window m_windows[6];
};
